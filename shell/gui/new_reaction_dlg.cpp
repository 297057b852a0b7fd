/*
 * Builds an event reaction in ED_ReactionString, either by adding page switch commands or by
 * putting in the call of a script procedure. Each show runs FormActivate, which parses the present
 * text, refills the page and procedure lists and selects what the text already names, so the
 * caller fills the field before showing the window. Add works on the tab in front: a page switch
 * goes through AddPageSwitchPiece with the length limit, while a script choice replaces the whole
 * text through BuildScriptCall. Clicking a procedure takes the same script path without Add.
 */
#include "shell/gui/new_reaction_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "design/pages/page_design_state.h"
#include "shell/event_dialogs.h"
#include "shell/gui/dialog_parts.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/translation.h"

using namespace dialog_parts;

TNewReactionDlg* NewReactionDlg;

TNewReactionDlg::TNewReactionDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("NewReactionDlg");
  setWindowTitle("Define an Event-Reaction");
  ED_ReactionString = new QLineEdit(this);
  ED_ReactionString->setObjectName("ED_ReactionString");
  Btn_Add = NamedButton(this, "Btn_Add", "Add !");
  Btn_Add->setDefault(true);
  Mem_InfoBox = new QPlainTextEdit(this);
  Mem_InfoBox->setObjectName("Mem_InfoBox");
  Mem_InfoBox->setReadOnly(true);
  Mem_InfoBox->setMaximumHeight(70);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto tab = [this](const char* name, const char* caption) {
    auto* w = new QWidget;
    w->setObjectName(name);
    PageControl1->addTab(w, caption);
    return w;
  };
  TS_PageSwitch = tab("TS_PageSwitch", "Page Switch");
  TS_Script = tab("TS_Script", "Script");
  TS_OtherCommands = tab("TS_OtherCommands", "Other commands");

  LB_SwitchCommands = NamedList(TS_PageSwitch, "LB_SwitchCommands", ReactionSwitchItems, 6);
  LB_SwitchCommands->setFont(FixedFont());
  CB_PageNames = new QComboBox(TS_PageSwitch);
  CB_PageNames->setObjectName("CB_PageNames");
  SetComponentTag(CB_PageNames, TAG_NO_TRANSLATE);   // the application's own page names
  auto* pageRow = new QHBoxLayout(TS_PageSwitch);
  pageRow->addWidget(LB_SwitchCommands, 2);
  pageRow->addWidget(CB_PageNames, 1, Qt::AlignTop);

  Mem_ScriptEventInfo = new QPlainTextEdit(TS_Script);
  Mem_ScriptEventInfo->setObjectName("Mem_ScriptEventInfo");
  Mem_ScriptEventInfo->setReadOnly(true);
  Mem_ScriptEventInfo->setMaximumHeight(80);
  LB_ScriptProcsAndFunctions = NamedList(TS_Script, "LB_ScriptProcsAndFunctions", nullptr, 0);
  auto* scriptCol = new QVBoxLayout(TS_Script);
  scriptCol->addWidget(Mem_ScriptEventInfo);
  scriptCol->addWidget(LB_ScriptProcsAndFunctions, 1);

  Btn_OK = NamedButton(this, "Btn_OK", "OK");
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "Help");

  auto* v = new QVBoxLayout(this);
  auto* defRow = new QHBoxLayout;
  defRow->addWidget(NamedLabel(this, "Label_ReactionString", "Reaction-Def.:"));
  defRow->addWidget(ED_ReactionString, 1);
  v->addLayout(defRow);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(Btn_Add);
  addRow->addWidget(Mem_InfoBox, 1);
  v->addLayout(addRow);
  v->addWidget(PageControl1, 1);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  resize(560, 420);

  connect(Btn_Add, &QPushButton::clicked, this, &TNewReactionDlg::Btn_AddClick);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TNewReactionDlg::Btn_HelpClick);
  // itemClicked comes from the mouse, not from rows selected in code or with the arrow keys.
  // FormActivate can therefore select a procedure without rewriting the reaction, and a choice
  // made by keyboard is taken over with Add.
  connect(LB_ScriptProcsAndFunctions, &QListWidget::itemClicked, this,
          &TNewReactionDlg::LB_ScriptProcsAndFunctionsClick);
}

void TNewReactionDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

void TNewReactionDlg::FormActivate() {
  Updating = 1;
  // Only the first 1023 characters, without trailing blanks, are parsed for the preselection. The
  // field itself keeps its full text.
  const std::string reaction = StripTrailingBlanksOf(ED_ReactionString->text().left(1023).toStdString());
  const ReactionPreselect pre = ParseReactionPreselect(reaction);
  const int limit = ReactionLengthLimit();
  // Never cut a longer reaction the caller put there; Add keeps to the limit.
  ED_ReactionString->setMaxLength(std::max(limit, int(ED_ReactionString->text().size())));
  Mem_InfoBox->setPlainText(QString::fromUtf8(
      TranslateString("First select an event reaction method from any list box, then append it with the ADD-Button.")));
  Mem_ScriptEventInfo->setPlainText(QString::fromUtf8(TranslateString(
      "A 'reaction' can also be written in the script language.\r\nPick an already existing procedure from the list "
      "below,\r\nor implement your own on the main window's 'Script' tab.")));
  SelectRow(LB_SwitchCommands, pre.command);

  const std::vector<std::string> pages = ReactionPageNames();
  CB_PageNames->clear();
  for (const std::string& p : pages) CB_PageNames->addItem(QString::fromStdString(p));
  // The combo box was filled from the same vector in the same order, so an index into pages is
  // also its row. Without a recognised switch command no page is chosen.
  CB_PageNames->setCurrentIndex(pre.command >= 0 ? LastNameBeginningText(pages, pre.pageText) : -1);

  const std::vector<std::string> procs = ScriptProcedureNames();
  LB_ScriptProcsAndFunctions->clear();
  for (const std::string& p : procs) LB_ScriptProcsAndFunctions->addItem(QString::fromStdString(p));
  // proc indexes both procs and the list rows. It stays -1 when the reaction names no procedure,
  // which also leaves the list without a selection.
  int proc = pre.hasProcedure ? LastNameWithPrefix(procs, pre.procedureText) : -1;
  SelectRow(LB_ScriptProcsAndFunctions, proc);
  // Replaces the general hint set above, so it has to come after it.
  if (proc >= 0) ShowProcedureInfo(QString::fromStdString(procs[proc]));
  // The Script tab opens only if the named procedure was found in the list; in every other case
  // the Page Switch tab comes to the front.
  PageControl1->setCurrentWidget(proc >= 0 ? TS_Script : TS_PageSwitch);
  Updating = 0;
}

void TNewReactionDlg::Btn_AddClick() {
  NewPiece.clear();
  Mem_InfoBox->clear();
  if (PageControl1->currentWidget() == TS_PageSwitch) {
    std::string reaction = ED_ReactionString->text().toStdString(), info;
    const std::string before = reaction;
    // The piece is added to a local copy, so a refusal leaves the field as it was. The info text
    // is shown in both cases.
    if (AddPageSwitchPiece(reaction, SelectedRow(LB_SwitchCommands), CB_PageNames->currentText().toStdString(),
                           ReactionLengthLimit(), info)) {
      // The maximum goes up before setText, which would otherwise cut the text. It is never
      // lowered here.
      ED_ReactionString->setMaxLength(std::max(ED_ReactionString->maxLength(), int(reaction.size())));
      ED_ReactionString->setText(QString::fromStdString(reaction));
      Btn_OK->setFocus();
    }
    Mem_InfoBox->setPlainText(QString::fromStdString(info));
  } else if (PageControl1->currentWidget() == TS_Script) {
    int row = SelectedRow(LB_ScriptProcsAndFunctions);
    // With no row selected the reaction stays unchanged.
    if (row >= 0) BuildScriptCall(LB_ScriptProcsAndFunctions->item(row)->text());
  }
}

void TNewReactionDlg::LB_ScriptProcsAndFunctionsClick(QListWidgetItem* item) {
  if (Updating || !item) return;
  Updating = 1;
  BuildScriptCall(item->text());
  Updating = 0;
}

// Asks the free function of the same name for the call text and puts it in place of the whole
// reaction, so NewPiece and the field hold the same string. The field's maximum grows if the call
// is longer, so the call is not cut.
void TNewReactionDlg::BuildScriptCall(const QString& name) {
  const std::string call = ::BuildScriptCall(name.toStdString().c_str());
  NewPiece = QString::fromStdString(call);
  ED_ReactionString->setMaxLength(std::max(ED_ReactionString->maxLength(), int(call.size())));
  ED_ReactionString->setText(NewPiece);
  ShowProcedureInfo(name);
}

void TNewReactionDlg::ShowProcedureInfo(const QString& name) {
  const std::string n = name.toStdString();
  int line = FindScriptProcedureLine(nullptr, n.c_str());
  const char* declaring = line >= 0 ? GetScriptEditorLine(line) : nullptr;
  Mem_InfoBox->setPlainText(QString::fromStdString(ProcedureInfo(n.c_str(), declaring)));
}

// The topic follows the tab in front: 145 for Script, 150 for the others.
void TNewReactionDlg::Btn_HelpClick() { OpenHelpTopic(PageControl1->currentWidget() == TS_Script ? 145 : 150); }
