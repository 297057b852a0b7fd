// user_can_form.h — the dialog for the terminal application's four CAN buses: bit rate, sample
// point, jump width, CAN FD data rate (only where the target can), transmit, terminator and, for
// CAN 3 and CAN 4, what the bus is attached to. The settings change only on OK.
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

class TUserCANform : public QDialog {
  Q_OBJECT
public:
  explicit TUserCANform(QWidget* parent = nullptr);
  QTabWidget* PageControl1;
  QWidget *TS_CAN12, *TS_CAN34;
  QComboBox *CB_CAN1_Baudrate, *CB_CAN2_Baudrate, *CB_CAN3_Baudrate, *CB_CAN4_Baudrate;
  QComboBox *CB_CAN1_SamplePoint, *CB_CAN2_SamplePoint, *CB_CAN3_SamplePoint, *CB_CAN4_SamplePoint;
  QComboBox *CB_CAN1_SJW, *CB_CAN2_SJW, *CB_CAN3_SJW, *CB_CAN4_SJW;
  QComboBox *Combo_CAN1_FD, *Combo_CAN2_FD, *Combo_CAN3_FD, *Combo_CAN4_FD;
  QLabel *Lab_CAN1_FD, *Lab_CAN2_FD, *Lab_CAN3_FD, *Lab_CAN4_FD;
  QCheckBox *Chk_CAN1_ActivateFlagsInConfig, *Chk_CAN2_ActivateFlagsInConfig;
  QCheckBox *Chk_CAN1_TxEnable, *Chk_CAN2_TxEnable, *Chk_CAN3_TxEnable, *Chk_CAN4_TxEnable;
  QCheckBox *Chk_CAN1_Terminator, *Chk_CAN2_Terminator;
  QComboBox *CB_CAN3_AssignedTo, *CB_CAN4_AssignedTo;
  QWidget *Pnl_CAN3, *Pnl_CAN4;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;

  int Execute();
  void FormShow();
  void Btn_OKClick();
  void Btn_HelpClick();
  void UpdateCanFlagAvailability();
  void CB_CAN3_AssignedToChange();
  void CB_CAN4_AssignedToChange();
  void UpdatePortPanels();

protected:
  void showEvent(QShowEvent* e) override;

private:
  QComboBox* baud[4];
  QComboBox* sam[4];
  QComboBox* sjw[4];
  QComboBox* fd[4];
  QLabel* fdLabel[4];
  QCheckBox* tx[4];
};
extern TUserCANform* UserCANform;

// Selects the item whose integer value is value, or none / the first / writes the value as text.
void SelectComboItemByValue(QComboBox* box, int value);
void SelectComboItemByValueOrFirst(QComboBox* box, int value);
void SelectComboItemOrSetText(QComboBox* box, int value);
