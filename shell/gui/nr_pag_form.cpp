/*
 * Lets the user divide the memory between display pages and text lines and shows what remains for
 * icons. Each change of the two edits runs ShowFreeMemory, which puts the result of the shared
 * calculation into the disabled icon field. The arrows write into the edits, and typed numbers
 * move the arrows along. OK only checks the numbers and closes the dialog; the settings change
 * when ApplyToSettings is called.
 */
#include "shell/gui/nr_pag_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "terminal/core/terminal_constants.h"
#include "shell/gui/dialog_parts.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/target_dialogs.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"

using namespace dialog_parts;

TNrPagForm* NrPagForm;

namespace {
// An up-down control beside an edit field: only its arrows show, each step writes the edit.
QSpinBox* UpDown(QWidget* owner, const char* name, QLineEdit* buddy) {
  auto* s = new QSpinBox(owner);
  s->setObjectName(name);
  // Only the arrows show: the number itself is typed in the edit beside it.
  s->setFixedWidth(22);
  // Tab goes on to the next number: keys typed into the hidden spin text would be cut to the arrows'
  // range and written into the edit without a word.
  s->setFocusPolicy(Qt::NoFocus);
  if (auto* inner = s->findChild<QLineEdit*>()) inner->setVisible(false);
  QObject::connect(s, &QSpinBox::valueChanged, buddy, [buddy](int v) { buddy->setText(QString::number(v)); });
  // Typing moves the arrows' starting point along.
  QObject::connect(buddy, &QLineEdit::textChanged, s, [s](const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Text that is no number, such as an empty field, leaves the arrows at the last valid value,
    // and the next step starts from there.
    if (!ok) return;
    // Without the blocker setValue would send valueChanged and write the clamped number over the
    // user's typing. With a range of 1 to 50, typing 99 moves the arrows to 50 while the edit
    // keeps 99 for the check on OK.
    const QSignalBlocker quiet(s);
    s->setValue(v);
  });
  return s;
}
}  // namespace

TNrPagForm::TNrPagForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("NrPagForm");
  setWindowTitle("KLV memory distribution");
  Ed_NrDisplayPages = new QLineEdit(this);
  Ed_NrDisplayPages->setObjectName("Ed_NrDisplayPages");
  Ud_NrDisplayPages = UpDown(this, "Ud_NrDisplayPages", Ed_NrDisplayPages);
  Ed_NrTextLines = new QLineEdit(this);
  Ed_NrTextLines->setObjectName("Ed_NrTextLines");
  Ud_NrTextLines = UpDown(this, "Ud_NrTextLines", Ed_NrTextLines);
  Ed_IconMemory = new QLineEdit(this);
  Ed_IconMemory->setObjectName("Ed_IconMemory");
  Ed_IconMemory->setEnabled(false);
  Mem_PageNrInfo = new QPlainTextEdit(this);
  Mem_PageNrInfo->setObjectName("Mem_PageNrInfo");
  Mem_PageNrInfo->setReadOnly(true);
  Mem_PageNrInfo->setMaximumHeight(60);
  Btn_OK = NamedButton(this, "Btn_OK", "OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "Help");

  auto* g = new QGridLayout;
  g->addWidget(new QLabel("max. number of display pages"), 0, 0);
  g->addWidget(Ed_NrDisplayPages, 0, 1);
  g->addWidget(Ud_NrDisplayPages, 0, 2);
  g->addWidget(new QLabel("max. number of text messages"), 1, 0);
  g->addWidget(Ed_NrTextLines, 1, 1);
  g->addWidget(Ud_NrTextLines, 1, 2);
  g->addWidget(new QLabel("size of icon memory (bytes)"), 2, 0);
  g->addWidget(Ed_IconMemory, 2, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(g);
  v->addWidget(Mem_PageNrInfo);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  // The size is taken from the finished layout, so this has to follow the setup above; the width
  // is at least 420.
  setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
  setProperty("HelpContext", 410);

  connect(Btn_OK, &QPushButton::clicked, this, &TNrPagForm::Btn_OKClick);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TNrPagForm::Btn_HelpClick);
  connect(Ed_NrDisplayPages, &QLineEdit::textChanged, this, &TNrPagForm::Ed_NrDisplayPagesChange);
  connect(Ed_NrTextLines, &QLineEdit::textChanged, this, &TNrPagForm::Ed_NrTextLinesChange);
}

void TNrPagForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TNrPagForm::FormShow() {
  Updating = 0;
  const GeneralSettingsRec& g = APPL_GeneralSettings();
  // A new range can clamp the arrows' value and so write into the edit. The stored number is put
  // into the edit after that and wins. The upper end is kept from falling below the lower one.
  Ud_NrDisplayPages->setRange(1, std::max(1, int(TerminalConstants.max_display_pages_without_specials)));
  Ed_NrDisplayPages->setText(QString::number(g.nr_display_pages));
  Ud_NrTextLines->setRange(0, std::max(0, int(TerminalConstants.max_nr_of_text_lines)));
  {
    // A stored number outside the range is clamped in the arrows only; the blocker keeps the
    // clamped value out of the edit.
    const QSignalBlocker quiet(Ud_NrTextLines);
    Ud_NrTextLines->setValue(g.nr_text_lines);
  }
  Ed_NrTextLines->setText(QString::number(g.nr_text_lines));
  {
    const QSignalBlocker quiet(Ud_NrDisplayPages);
    Ud_NrDisplayPages->setValue(g.nr_display_pages);
  }
  Mem_PageNrInfo->setPlainText(QString::fromUtf8(SelectLanguageText(MemoryDistributionHint)));
  // setText sends no signal when the text stays the same, and a change of the first edit is
  // calculated with the old second number. This last call shows the result for both stored
  // numbers.
  ShowFreeMemory();
}

// Passes the edits' texts to the free function of the same name. While Updating is above zero the
// change handlers do not start another calculation.
int TNrPagForm::ComputeFreeMemory() {
  ++Updating;
  int free = ::ComputeFreeMemory(Ed_NrDisplayPages->text().toStdString(), Ed_NrTextLines->text().toStdString());
  --Updating;
  return free;
}

void TNrPagForm::ShowFreeMemory() { Ed_IconMemory->setText(QString::number(ComputeFreeMemory())); }

void TNrPagForm::Ed_NrDisplayPagesChange() {
  if (Updating == 0) ShowFreeMemory();
}

void TNrPagForm::Ed_NrTextLinesChange() {
  if (Updating == 0) ShowFreeMemory();
}

void TNrPagForm::Btn_OKClick() {
  const std::string pagesText = Ed_NrDisplayPages->text().toStdString(), linesText = Ed_NrTextLines->text().toStdString();
  // A number the target cannot hold is refused with its range; the dialog stays for a correction.
  const std::string refusal = MemoryDistributionRefusal(pagesText, linesText);
  if (!refusal.empty()) {
    ShowMsgBox(refusal.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    return;
  }
  // Each number can be in its range while both together need too much, which shows as a negative
  // remainder. A remainder of exactly 0 is accepted.
  if (ComputeFreeMemory() < 0) {
    ShowMsgBox("You cannot use these settings ! Reduce the number of pages or the number of text lines.", nullptr,
               MB_OK | MB_ICONERROR);
    return;
  }
  // Pages and text lines in use beyond the new numbers are not saved any more: asked, never dropped
  // without a word.
  int32_t pages = 0, lines = 0;
  ParseIntegerText(pagesText, &pages);
  ParseIntegerText(linesText, &lines);
  const std::string drops = MemoryDistributionDrops(pages, lines);
  if (!drops.empty()) {
    const std::string question = "In use and not saved with these settings:\r\n" + drops + "\r\nUse these settings anyway ?";
    // Any answer but Yes leaves the dialog open with the numbers as typed.
    if (ShowMsgBox(question.c_str(), nullptr, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }
  accept();
}

void TNrPagForm::Btn_HelpClick() { OpenHelpTopic(510); }

// Takes the numbers from the edits without checking them again, so it belongs after an accepted
// dialog. With withTextLines false the stored number of text lines stays as it is.
void TNrPagForm::ApplyToSettings(bool withTextLines) {
  GeneralSettingsRec& g = APPL_GeneralSettings();
  ParseIntegerText(Ed_NrDisplayPages->text().toStdString(), &g.nr_display_pages);
  if (withTextLines) ParseIntegerText(Ed_NrTextLines->text().toStdString(), &g.nr_text_lines);
}
