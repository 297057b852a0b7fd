// terminal_options_forms.h — the two small dialogs of the terminal's general options
// ("General Terminal Options": system menu, debugging, readout protection, boot-up display, key
// combination) and of the optional display setup (backlight and light sensor). The fields' logic is
// Opt1_Show / Opt1_Apply and DisplaySetup_Show / DisplaySetup_Apply of design/project/settings_tab.h.
#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

class TOpt1Form : public QDialog {
  Q_OBJECT
public:
  explicit TOpt1Form(QWidget* parent = nullptr);
  QCheckBox *CB_EnableDebugging, *CB_EnableSystemMenu, *CB_ReadoutProtection, *Chk_BootupDisplay, *Chk_Reserve;
  QLineEdit* Ed_SetupKeyCode;
  QPushButton *Btn_OK, *Btn_Cancel, *Btn_Help;
  void FormShow();
  void Btn_OKClick();

protected:
  void showEvent(QShowEvent* e) override;
};
extern TOpt1Form* Opt1Form;

class TDisplaySetupForm : public QDialog {
  Q_OBJECT
public:
  explicit TDisplaySetupForm(QWidget* parent = nullptr);
  QTabWidget* PageControl;
  QLineEdit *Ed_BrightnessByDay, *Ed_BrightnessByNight, *Ed_LowPowerBrightness, *Ed_LightSensorValueHigh,
      *Ed_LightSensorValueLow, *Ed_LightOffTime;
  QCheckBox* Chk_IncludeForDownload;
  QPushButton *Btn_Ok, *Btn_Cancel, *Btn_Help;
  void FormShow();
  void Btn_OkClick();

protected:
  void showEvent(QShowEvent* e) override;
};
extern TDisplaySetupForm* DisplaySetupForm;

// Run the dialogs (made on first use); on OK the application counts as modified. 1 on OK.
int ExecGeneralOptionsDialog();
int ExecOptionalSetupDialog();
// Deletes both dialogs with the tool's other windows; the next use makes them again.
void DestroyTerminalOptionsForms();
