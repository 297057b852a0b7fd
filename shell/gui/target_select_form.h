// target_select_form.h — picking the hardware and software profile of the target, and asking for
// the CAN command port (bit rate, identifier pair, serial number) before a transfer over CAN.
#pragma once
#include <string>
#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TTargetSelectForm : public QDialog {
  Q_OBJECT
public:
  explicit TTargetSelectForm(QWidget* parent = nullptr);
  QListWidget* LB_HwProfName;
  QListWidget* LB_SwProfName;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;
  void Btn_HelpClick();
};
extern TTargetSelectForm* TargetSelectForm;

// 1 on OK, 0 on cancel. Both buffers hold at least 41 bytes; they preselect the lists and receive
// the chosen names on OK (a list without a selection leaves its buffer as it was).
int SelectTargetProfiles(char* hardwareName, char* softwareName);

class TCanBaudAnd2IdDlg : public QDialog {
  Q_OBJECT
public:
  explicit TCanBaudAnd2IdDlg(QWidget* parent = nullptr);
  QLabel *Label1, *Label2;
  QComboBox* CB_CanBaudrate;
  QLineEdit *Ed_RxCanId, *Ed_TxCanId;
  QLabel *IdInfo1, *IdInfo2;
  QLineEdit* Ed_SerialNr;
  QLabel* Lab_BottomLine;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;
  void Btn_HelpClick();
};
extern TCanBaudAnd2IdDlg* CanBaudAnd2IdDlg;   // set only while a call runs

// What the user confirmed in the dialog when its check refused it (so that the caller can say why
// and ask again): the texts of the identifier, bit rate and serial number fields.
struct CommandPortTyped {
  bool refused = false;
  std::string baud, rx, tx, serial;
};
// 1 when the user confirmed and the identifiers are valid and different, else 0. The four values
// may be null: their control stays empty and is not read back. A call while one runs returns 0.
// A `typed` that comes in refused shows its identifier texts as they were typed, for correction.
int ConfigureCanCommandPort(const char* caption, const char* label1, const char* label2, const char* idInfo1,
                            const char* idInfo2, const char* bottomLine, int32_t* bitRate, int32_t* rxId,
                            int32_t* txId, int32_t* serialNumber, CommandPortTyped* typed = nullptr);
