// can_intf_form.h — the CAN interface dialog: the adapter kind and its parameters, one tab per
// family. It edits the given settings record only on OK; Cancel leaves it as it was.
#pragma once
#include <QDialog>

#include "can/can_interface_settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TCanIntfForm1 : public QDialog {
  Q_OBJECT
public:
  explicit TCanIntfForm1(CanInterfaceSettings* settings = &CanIntfSettings, QWidget* parent = nullptr);

  QGroupBox* Rg_InterfaceType;
  QButtonGroup* InterfaceButtons;
  QCheckBox* Chk_UseDebugging;
  QPushButton *Btn_Ok, *Btn_Cancel, *Btn_Help;
  QTabWidget* PageControl1;
  QWidget *TS_NoInterface, *TS_CANvUDP, *TS_Esd_NTCAN, *TS_PeakCanLight, *TS_PeakCanUSB, *TS_PeakCanApi,
      *TS_KvaserCanLib, *TS_Vector;
  QCheckBox *Chk_CvUDP_Client, *Chk_CvUDP_Server;
  QLineEdit *Ed_VCAN_RemoteIP, *Ed_CvUDP_RemoteServerPort, *Ed_CvUDP_LocalServerPort;
  QComboBox* CB_LocalIPs;
  QLineEdit* Ed_NTCAN_net_no;
  QCheckBox *Chk_StartPCC, *Chk_StopPCC;
  QLineEdit *Ed_CanLightIO, *Ed_CanLightIRQ;
  QLineEdit* Ed_PcanApiNetName;
  QLineEdit *Ed_VectorChannelName, *Ed_VectorAccessMask;
  QPushButton* Btn_VectorOpenControlPanel;

  void FormShow();
  void Rg_InterfaceTypeClick();
  void Btn_OkClick();
  void Btn_HelpClick();
  void Btn_VectorOpenControlPanelClick();
  int SelectedItem() const;   // the radio item checked, -1 for none
  int UpdateCount() const { return updateCount; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  int updateCount = 0;
  CanInterfaceSettings* record;
};

// Shows the dialog for the program's settings and, after OK, applies them to the CAN layer: bus 0
// is opened again with the bit rates it had when it was open. Returns the dialog's result.
int CanIntfForm_ShowAndApply(QWidget* parent);
