// terminal_options_forms.cpp — the general terminal options and the optional display setup dialogs.
#include "shell/gui/terminal_options_forms.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "terminal/host/sim_host.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"

// Both forms are built on first use by their Exec function and kept for the next call, so their
// controls outlive a closed dialog until DestroyTerminalOptionsForms.
TOpt1Form* Opt1Form = nullptr;
TDisplaySetupForm* DisplaySetupForm = nullptr;

namespace {
// Returns the pointer it got with its own type, so that a control can be created, named and stored
// in a member in one expression.
template <class T>
T* Named(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Creates the three buttons as children of the dialog and stores them through the caller's
// pointers. Cancel and Help are connected here, but OK is not: each form connects it to its own
// handler, which must check the input before the dialog may close. The returned row has no parent
// yet, so the caller has to add it to a layout.
QHBoxLayout* Buttons(QDialog* d, QPushButton** ok, const char* okName, QPushButton** cancel, QPushButton** help,
                     int helpTopic) {
  auto* row = new QHBoxLayout;
  *ok = Named(new QPushButton("OK", d), okName);
  *cancel = Named(new QPushButton("Cancel", d), "Btn_Cancel");
  *help = Named(new QPushButton("&Help", d), "Btn_Help");
  // The stretch comes first and takes up the spare width, which pushes the buttons to the right.
  row->addStretch();
  row->addWidget(*ok);
  row->addWidget(*cancel);
  row->addWidget(*help);
  QObject::connect(*cancel, &QPushButton::clicked, d, &QDialog::reject);
  // The topic is captured by value because the click comes long after this function has returned.
  QObject::connect(*help, &QPushButton::clicked, d, [helpTopic] { OpenHelpTopic(helpTopic); });
  return row;
}
}  // namespace

// Only builds the controls; their values come from FormShow each time the dialog is shown.
TOpt1Form::TOpt1Form(QWidget* parent) : QDialog(parent) {
  setObjectName("Opt1Form");
  setWindowTitle("General Terminal Options");
  auto* v = new QVBoxLayout(this);
  CB_EnableDebugging = Named(new QCheckBox("Enable Debugging", this), "CB_EnableDebugging");
  CB_EnableSystemMenu = Named(new QCheckBox("Enable System Menu", this), "CB_EnableSystemMenu");
  CB_ReadoutProtection =
      Named(new QCheckBox("Readout protection (for this application)", this), "CB_ReadoutProtection");
  Chk_BootupDisplay =
      Named(new QCheckBox("bootup display (show info while compiling, etc)", this), "Chk_BootupDisplay");
  Chk_Reserve = Named(new QCheckBox("Reserved", this), "Chk_Reserve");
  // The order in this list is the order on the screen, whatever the order of creation above.
  for (QCheckBox* b : {CB_EnableDebugging, CB_EnableSystemMenu, CB_ReadoutProtection, Chk_BootupDisplay, Chk_Reserve})
    v->addWidget(b);
  auto* key = new QHBoxLayout;
  key->addWidget(new QLabel("Key combination to enter KLV System Menu  :", this));
  Ed_SetupKeyCode = Named(new QLineEdit(this), "Ed_SetupKeyCode");
  Ed_SetupKeyCode->setMaximumWidth(80);
  key->addWidget(Ed_SetupKeyCode);
  key->addWidget(new QLabel("(Bit 0 = 1st key etc)", this));
  v->addLayout(key);
  // Each key adds the value of its bit: F1 is bit 0 and counts 1, F2 counts 2, F3 counts 4. So
  // F2+F3 is 2 + 4 = 6, and all three give 7.
  v->addWidget(new QLabel("Examples: 6 = F2+F3,  7=F1+F2+F3", this));
  v->addLayout(Buttons(this, &Btn_OK, "Btn_OK", &Btn_Cancel, &Btn_Help, 305));
  connect(Btn_OK, &QPushButton::clicked, this, &TOpt1Form::Btn_OKClick);
}

// The form is reused, so the fields are loaded on showing and not in the constructor; what was
// typed before a Cancel is replaced by the stored options.
void TOpt1Form::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Counterpart of Btn_OKClick: a new option needs a line in both, or it is shown without being
// stored, or stored without being shown.
void TOpt1Form::FormShow() {
  Opt1Fields f = Opt1_Show();
  CB_EnableSystemMenu->setChecked(f.enableSystemMenu);
  CB_EnableDebugging->setChecked(f.enableDebugging);
  CB_ReadoutProtection->setChecked(f.readoutProtection);
  Chk_Reserve->setChecked(f.reserved);
  Chk_BootupDisplay->setChecked(f.bootupDisplay);
  Ed_SetupKeyCode->setText(QString::fromStdString(f.keyCode));
}

// Collects all fields and lets Opt1_Apply judge them. An empty answer means they were taken, and
// any other text is the reason shown to the user. The key code is passed on as typed, without a
// check of its own here.
void TOpt1Form::Btn_OKClick() {
  Opt1Fields f;
  f.enableSystemMenu = CB_EnableSystemMenu->isChecked();
  f.enableDebugging = CB_EnableDebugging->isChecked();
  f.readoutProtection = CB_ReadoutProtection->isChecked();
  f.reserved = Chk_Reserve->isChecked();
  f.bootupDisplay = Chk_BootupDisplay->isChecked();
  f.keyCode = Ed_SetupKeyCode->text().toStdString();
  // What the terminal cannot hold is refused in the open dialog, naming the range.
  const std::string refused = Opt1_Apply(f);
  if (!refused.empty()) {
    ShowMsgBox(refused.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    // The key code is the only field with free text, so the cursor goes there for the correction.
    Ed_SetupKeyCode->setFocus();
    return;
  }
  // Reached only after Opt1_Apply took the values, so an Accepted result tells
  // ExecGeneralOptionsDialog that they are in place.
  accept();
}

TDisplaySetupForm::TDisplaySetupForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DisplaySetupForm");
  setWindowTitle("Optional Setup");
  auto* v = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  auto* lcd = Named(new QWidget(PageControl), "TS_LCD");
  auto* g = new QGridLayout(lcd);
  // Each entry holds the address of a member pointer, so the loop below can create the edit field
  // and store it in the form. The entries become grid rows in this order. The range is only a text
  // beside the field and does not limit what can be typed.
  struct Field {
    QLineEdit** edit;
    const char* name;
    const char* label;
    const char* range;
  } fields[] = {
      {&Ed_BrightnessByDay, "Ed_BrightnessByDay", "LCD backlight brightness in daytime (max)", "[ 0 ... 255,  typ. 200 ]"},
      {&Ed_BrightnessByNight, "Ed_BrightnessByNight", "LCD backlight brightness by night (min)", "[ 0 ... 255, typ. 40 ]"},
      {&Ed_LowPowerBrightness, "Ed_LowPowerBrightness", "LCD backlight brightness after activity timeout",
       "[ 0 ... 255, typ. 20 ]"},
      {&Ed_LightSensorValueHigh, "Ed_LightSensorValueHigh", "ambient light sensor value, HIGH (->day)",
       "[ 0 ... 255,  typ. 100 ]"},
      {&Ed_LightSensorValueLow, "Ed_LightSensorValueLow", "ambient light sensor value, LOW (->night)",
       "[ 0 ... 255,  typ. 10 ]"},
      {&Ed_LightOffTime, "Ed_LightOffTime", "LCD 'off time' (time until power-saving mode)",
       "[ 0 ... 65535 seconds; 0=none)"},
  };
  int r = 0;
  for (const Field& f : fields) {
    g->addWidget(new QLabel(f.label, lcd), r, 0);
    *f.edit = Named(new QLineEdit(lcd), f.name);
    (*f.edit)->setMaximumWidth(80);
    g->addWidget(*f.edit, r, 1);
    g->addWidget(new QLabel(f.range, lcd), r, 2);
    ++r;
  }
  PageControl->addTab(lcd, "LCD, Dimming");
  // This page and the wakeup page hold labels only, so FormShow and Btn_OkClick have nothing to
  // load or collect for them.
  auto* sound = Named(new QWidget(PageControl), "TS_Sound");
  auto* sv = new QVBoxLayout(sound);
  for (const char* t : {".. configuration of audio / sound not implemented here yet ..", "Keyboard \"click\" volume",
                        "Speaker volume (for analog wave audio output)",
                        "Microphone preamp gain (hardware dependent steps)"})
    sv->addWidget(new QLabel(t, sound));
  sv->addStretch();
  PageControl->addTab(sound, "Sound");
  auto* wake = Named(new QWidget(PageControl), "TS_Wakeup_Shutdown");
  auto* wv = new QVBoxLayout(wake);
  wv->addWidget(new QLabel(".. configuration of system wakeup / shutdown not implemented here yet ..", wake));
  wv->addStretch();
  PageControl->addTab(wake, "Wakeup / Shutdown");
  v->addWidget(PageControl);
  // Sits below the tabs and belongs to the dialog itself, so it stays visible whichever page is in
  // front.
  Chk_IncludeForDownload = Named(
      new QCheckBox("include these settings when downloading the configuration into the target system", this),
      "Chk_IncludeForDownload");
  v->addWidget(Chk_IncludeForDownload);
  v->addLayout(Buttons(this, &Btn_Ok, "Btn_Ok", &Btn_Cancel, &Btn_Help, 590));
  connect(Btn_Ok, &QPushButton::clicked, this, &TDisplaySetupForm::Btn_OkClick);
}

void TDisplaySetupForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Loads the values as texts, the form in which Btn_OkClick hands them back; a new field needs a
// line in both.
void TDisplaySetupForm::FormShow() {
  DisplaySetupFields f = DisplaySetup_Show();
  Chk_IncludeForDownload->setChecked(f.includeForDownload);
  Ed_BrightnessByDay->setText(QString::fromStdString(f.day));
  Ed_BrightnessByNight->setText(QString::fromStdString(f.night));
  Ed_LowPowerBrightness->setText(QString::fromStdString(f.lowPower));
  Ed_LightSensorValueHigh->setText(QString::fromStdString(f.sensorHigh));
  Ed_LightSensorValueLow->setText(QString::fromStdString(f.sensorLow));
  Ed_LightOffTime->setText(QString::fromStdString(f.offTime));
}

// Works as the OK handler of the general options: DisplaySetup_Apply gets the typed texts, and a
// non-empty answer is shown while the dialog stays open with the entries kept.
void TDisplaySetupForm::Btn_OkClick() {
  DisplaySetupFields f;
  f.includeForDownload = Chk_IncludeForDownload->isChecked();
  f.day = Ed_BrightnessByDay->text().toStdString();
  f.night = Ed_BrightnessByNight->text().toStdString();
  f.lowPower = Ed_LowPowerBrightness->text().toStdString();
  f.sensorHigh = Ed_LightSensorValueHigh->text().toStdString();
  f.sensorLow = Ed_LightSensorValueLow->text().toStdString();
  f.offTime = Ed_LightOffTime->text().toStdString();
  const std::string refused = DisplaySetup_Apply(f);
  if (!refused.empty()) {
    ShowMsgBox(refused.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    // The focus is left alone, as this code does not know which of the six fields was refused.
    return;
  }
  accept();
}

// Returns 1 only after OK with accepted values. The program then counts as modified even if the
// user changed nothing, and the Settings tab is shown anew with the options just stored.
int ExecGeneralOptionsDialog() {
  if (!Opt1Form) Opt1Form = new TOpt1Form;
  if (Opt1Form->exec() != QDialog::Accepted) return 0;
  MarkProgramModified();
  ShowSettingsTab(1);
  return 1;
}

// Same course as ExecGeneralOptionsDialog, but without a new display of the Settings tab.
int ExecOptionalSetupDialog() {
  if (!DisplaySetupForm) DisplaySetupForm = new TDisplaySetupForm;
  if (DisplaySetupForm->exec() != QDialog::Accepted) return 0;
  MarkProgramModified();
  return 1;
}

// The Exec functions create the forms without a parent, so they have to be deleted here. Deleting
// a null pointer does nothing, so a form that was not opened needs no check, and the reset
// pointers let a later Exec call build new forms.
void DestroyTerminalOptionsForms() {
  delete Opt1Form;
  Opt1Form = nullptr;
  delete DisplaySetupForm;
  DisplaySetupForm = nullptr;
}
