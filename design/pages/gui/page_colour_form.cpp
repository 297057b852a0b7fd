// page_colour_form.cpp — the colour template dialog over design/pages/day_night.
#include "design/pages/gui/page_colour_form.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/pages/day_night.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/graph_func_support_form.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"

namespace {
// The index order is shared by both name tables, the grid placement, the view read in FormShow and
// the texts handed over on OK. Entries 0 to 3 are page colours, day pair before night pair, and 4
// to 6 are button colours. Reordering one table alone would attach names to the wrong fields.
const char* const EditNames[7] = {"Ed_PageTextColor",       "Ed_PageBackgndColor",    "Ed_PageTextColorAtNight",
                                  "Ed_PageBackgndColorAtNight", "Ed_ButtonTextColour", "Ed_ButtonBackgndColour",
                                  "Ed_ButtonBackgndColour2"};
const char* const UpDownNames[7] = {"Ud_PageTextColor",       "Ud_PageBackgndColor",    "Ud_PageTextColorAtNight",
                                    "Ud_PageBackgndColorAtNight", "Ud_ButtonTextColour", "Ud_ButtonBackgndColour",
                                    "Ud_ButtonBackgndColour2"};

int ExecPageColourForm() {
  TPageColourForm form;
  form.FormShow();
  // With the standard values IDOK = 1 and IDCANCEL = 2, the caller gets 0 for OK and 1 for cancel,
  // so zero means accepted.
  return (form.exec() == QDialog::Accepted ? IDOK : IDCANCEL) - 1;
}
}  // namespace

TPageColourForm::TPageColourForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PageColourForm");
  setWindowTitle("Default Colours for New Display Pages");
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Day"), 0, 1);
  grid->addWidget(new QLabel("Night"), 0, 2);
  for (int i = 0; i < 7; ++i) {
    Edits[i] = new TColorEdit(this, EditNames[i]);
    Edits[i]->setToolTip("double click to select a colour");
    UpDowns[i] = new TColorUpDown(this, UpDownNames[i], -2, 15);
    auto* cell = new QHBoxLayout;
    cell->addWidget(Edits[i]);
    cell->addWidget(UpDowns[i]);
    // Page colours fill a two by two block column by column, and button colours continue below it
    // in the first column. For example, i = 1 gives row 2, column 1; i = 2 gives row 1, column 2;
    // i = 4 gives row 3, column 1. The row labels added after the loop rely on these rows.
    const int row = i < 4 ? 1 + i % 2 : i - 1;
    const int column = i < 4 ? 1 + i / 2 : 1;
    grid->addLayout(cell, row, column);
    connect(Edits[i], &QLineEdit::textChanged, this, [this] {
      // A change in one field redraws all seven, not just the sender.
      for (TColorEdit* e : Edits) ShowColorInEdit(e);
    });
    connect(Edits[i], &TColorEdit::doubleClicked, this, [this, i] {
      int colour = PageColourForm_PickerStart(Edits[i]->text().toStdString());
      // Cancelling the picker leaves the typed text as it was.
      if (!PickColor8("Select an KLV-compatible colour", &colour)) return;
      Edits[i]->setText(QString::fromStdString(PageColourForm_PickedText(colour)));
      // Setting an unchanged text emits no textChanged, so this explicit pass also covers picking
      // the colour already shown.
      for (TColorEdit* e : Edits) ShowColorInEdit(e);
    });
  }
  grid->addWidget(new QLabel("Default text color"), 1, 0);
  grid->addWidget(new QLabel("Default background color"), 2, 0);
  grid->addWidget(new QLabel("Button foreground color (frame, text)"), 3, 0);
  grid->addWidget(new QLabel("Button background color"), 4, 0);
  grid->addWidget(new QLabel("2nd background color (gradient fill)"), 5, 0);
  auto* v = new QVBoxLayout(this);
  v->addLayout(grid);
  v->addWidget(new QLabel("Double-click any edit field to open the colour selector dialog for that item ."));
  v->addWidget(new QLabel("Octal colour notation: #RGB, where R, G, B = single digits, range 0 ... 7 ."));
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK");
  ok->setObjectName("Btn_Ok");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("Btn_Cancel");
  auto* help = new QPushButton("&Help");
  help->setObjectName("Btn_Help");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  v->addLayout(buttons);
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(191); });
  // OK goes through Btn_OkClick rather than straight to accept, because the texts may be refused
  // and the dialog must then stay open.
  connect(ok, &QPushButton::clicked, this, [this] { Btn_OkClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads the fields from the tool settings. The constructor leaves them unfilled, so this has to
// run before exec. Each edit is coloured explicitly because a text equal to the present one sends
// no change signal.
void TPageColourForm::FormShow() {
  const PageColourFormView view = PageColourForm_Show(ToolSettings.HarmonizedColours);
  for (int i = 0; i < 7; ++i) {
    Edits[i]->setText(QString::fromStdString(view.text[i]));
    UpDowns[i]->SetPosition(view.upDown[i]);
    ShowColorInEdit(Edits[i]);
  }
}

void TPageColourForm::Btn_OkClick() {
  std::string texts[7];
  for (int i = 0; i < 7; ++i) texts[i] = Edits[i]->text().toStdString();
  // All seven texts are judged in one call, in the order of EditNames. An empty result means they
  // were taken; otherwise it is the message for the user.
  const std::string refused = PageColourForm_Ok(texts, ToolSettings.HarmonizedColours);
  if (!refused.empty()) {
    // The form stays open with what was typed, for the user to correct or cancel.
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(refused));
    return;
  }
  accept();
}

// Puts the label of the current mode in bold and the other in normal weight; any nonzero night
// counts as night. Labels are found by object name across all widgets of the application, so every
// open window follows, and a renamed label would silently stop following.
void ShowDayNightLabels(int night) {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* label = qobject_cast<QLabel*>(w);
    if (!label) continue;
    const bool day = label->objectName() == "Lab_PageAtDaylight", nightLabel = label->objectName() == "Lab_PageAtNight";
    if (!day && !nightLabel) continue;
    QFont font = label->font();
    font.setBold(night ? nightLabel : day);
    label->setFont(font);
  }
}

// Hands the dialog and the label update to the day/night code as plain function pointers, which is
// why both are free functions and not members of the form.
void InstallPageColourForm() {
  InstallGraphFuncSupportForm();
  DayNight_SetPageColourDialog(&ExecPageColourForm);
  DayNight_InstallTimerHook(&ShowDayNightLabels);
}
