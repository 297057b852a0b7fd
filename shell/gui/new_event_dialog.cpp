/*
 * Assembles an event definition piece by piece: the tab in front and the choices made in the form
 * give one piece, which Add appends to the text in ED_EventString. Each show runs FormActivate,
 * which refills the lists and preselects what the present definition names, so the caller's text
 * must be in the field before the window is shown. Btn_AddClick collects the choices in an
 * EventSelection and leaves the wording and the length check to AddEventPiece. Focus changes pass
 * through eventFilter and set the hint in Mem_InfoBox, while Updating silences the change handlers
 * as the form is filled.
 */
#include "shell/gui/new_event_dialog.h"

#include <QComboBox>
#include <algorithm>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "terminal/core/terminal_constants.h"
#include "shell/event_dialogs.h"
#include "shell/gui/dialog_parts.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/translation.h"

using namespace dialog_parts;

TNewEventDialog* NewEventDialog;

TNewEventDialog::TNewEventDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("NewEventDialog");
  setWindowTitle("Assemble an Event-Definition");
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto tab = [this](const char* name, const char* caption) {
    auto* w = new QWidget;
    w->setObjectName(name);
    PageControl1->addTab(w, caption);
    return w;
  };
  // The order of these calls sets the tab indexes, which Btn_AddClick and SelectFromDefinition
  // compare with the EVT_TAB_ constants. A tab put in between would shift them, and Add would read
  // the wrong list.
  TS_Key = tab("TS_Key", "Keyboard");
  TS_Timer = tab("TS_Timer", "Timer");
  TS_Can = tab("TS_Can", "CAN Status");
  TS_Compare = tab("TS_Compare", "Comparison");
  TS_Other = tab("TS_Other", "Other");

  LB_KeyEvents = NamedList(TS_Key, "LB_KeyEvents", EventKeyItems, 4);
  // Starts empty, as FormActivate fills in the function keys at each show.
  LB_KeyNames = NamedList(TS_Key, "LB_KeyNames", nullptr, 0);
  auto* keyRow = new QHBoxLayout(TS_Key);
  keyRow->addWidget(LB_KeyEvents, 3);
  keyRow->addWidget(LB_KeyNames, 1);
  LB_TimerEvents = NamedList(TS_Timer, "LB_TimerEvents", EventTimerItems, 5);
  (new QVBoxLayout(TS_Timer))->addWidget(LB_TimerEvents);
  LB_CanEvents = NamedList(TS_Can, "LB_CanEvents", EventCanItems, 5);
  (new QVBoxLayout(TS_Can))->addWidget(LB_CanEvents);
  LB_OtherEvents = NamedList(TS_Other, "LB_OtherEvents", EventOtherItems, 2);
  (new QVBoxLayout(TS_Other))->addWidget(LB_OtherEvents);

  ED_Arg1 = new QLineEdit(TS_Compare);
  ED_Arg1->setObjectName("ED_Arg1");
  CB_VarNames = new QComboBox(TS_Compare);
  CB_VarNames->setObjectName("CB_VarNames");
  SetComponentTag(CB_VarNames, TAG_NO_TRANSLATE);   // the application's variable names, "--none--" first
  LB_CompareOperators = NamedList(TS_Compare, "LB_CompareOperators", EventCompareItems, 6);
  ED_Arg2 = new QLineEdit(TS_Compare);
  ED_Arg2->setObjectName("ED_Arg2");
  auto* cmp = new QGridLayout(TS_Compare);
  cmp->addWidget(ED_Arg1, 0, 0);
  cmp->addWidget(CB_VarNames, 1, 0);
  cmp->addWidget(LB_CompareOperators, 0, 1, 3, 1);
  cmp->addWidget(ED_Arg2, 0, 2);

  for (QListWidget* l : {LB_KeyEvents, LB_KeyNames, LB_TimerEvents, LB_CanEvents, LB_CompareOperators, LB_OtherEvents})
    l->setFont(FixedFont());

  Btn_Add = NamedButton(this, "Btn_Add", "Add !");
  Btn_Add->setDefault(true);
  Mem_InfoBox = new QPlainTextEdit(this);
  Mem_InfoBox->setObjectName("Mem_InfoBox");
  Mem_InfoBox->setReadOnly(true);
  Mem_InfoBox->setMaximumHeight(70);
  ED_EventString = new QLineEdit(this);
  ED_EventString->setObjectName("ED_EventString");
  Btn_OK = NamedButton(this, "Btn_OK", "OK");
  Btn_Cancel = NamedButton(this, "Btn_Cancel", "Cancel");
  Btn_Help = NamedButton(this, "Btn_Help", "Help");

  auto* v = new QVBoxLayout(this);
  v->addWidget(PageControl1);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(Btn_Add);
  addRow->addWidget(Mem_InfoBox, 1);
  v->addLayout(addRow);
  auto* defRow = new QHBoxLayout;
  defRow->addWidget(NamedLabel(this, "Label_EventString", "Event-Def. :"));
  defRow->addWidget(ED_EventString, 1);
  v->addLayout(defRow);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  resize(560, 400);

  connect(Btn_Add, &QPushButton::clicked, this, &TNewEventDialog::Btn_AddClick);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Btn_Help, &QPushButton::clicked, this, &TNewEventDialog::Btn_HelpClick);
  connect(CB_VarNames, &QComboBox::currentIndexChanged, this, &TNewEventDialog::CB_VarNamesChange);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TNewEventDialog::PageControl1Change);
  // Gaining the focus is an event and not a signal of these widgets, so the dialog watches them as
  // their event filter. A widget missing here gets no hint even if eventFilter has a branch for
  // it.
  for (QWidget* w : std::initializer_list<QWidget*>{ED_Arg1, ED_Arg2, LB_CompareOperators, ED_EventString, LB_KeyEvents,
                                                    LB_KeyNames, LB_TimerEvents, LB_OtherEvents, LB_CanEvents})
    w->installEventFilter(this);
}

void TNewEventDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

bool TNewEventDialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn) {
    if (watched == ED_Arg1) ED_Arg1Enter();
    else if (watched == ED_Arg2) ED_Arg2Enter();
    else if (watched == LB_CompareOperators) LB_CompareOperatorsEnter();
    else if (watched == ED_EventString) ED_EventStringEnter();
    else if (watched == LB_KeyEvents) LB_KeyEventsEnter();
    else if (watched == LB_KeyNames) LB_KeyNamesEnter();
    else if (watched == LB_TimerEvents) LB_TimerEventsEnter();
    else if (watched == LB_OtherEvents) LB_OtherEventsEnter();
    else if (watched == LB_CanEvents) LB_CanEventsEnter();
  }
  // The event is passed on and not swallowed, so the widget still handles its own focus.
  return QDialog::eventFilter(watched, e);
}

void TNewEventDialog::Info(const char* text) { Mem_InfoBox->setPlainText(QString::fromUtf8(TranslateString(text))); }

void TNewEventDialog::FormActivate() {
  // Filling CB_VarNames changes its index, as the first item added to an empty combo box becomes
  // the current one. Without this guard CB_VarNamesChange would copy that name over ED_Arg1, and a
  // tab change in SelectFromDefinition would replace the hint.
  Updating = 1;
  // The field never cuts a longer definition that the caller put there; Add keeps to the limit.
  ED_EventString->setMaxLength(std::max<int>({TerminalConstants.max_event_string_length, int(ED_EventString->text().size()), 1}));
  Info("First select an event from any list box, then append the event with the ADD-Button.");
  LB_KeyNames->clear();
  // Row 0 shows F1, row 1 shows F2 and so on. The keyName values used for preselection and for Add
  // are these rows, not the key numbers.
  for (int i = 1; i <= EVENT_KEY_NAME_COUNT; ++i) LB_KeyNames->addItem(QString::asprintf("F%d", i));
  CB_VarNames->clear();
  for (const std::string& name : EventVariableChoices()) CB_VarNames->addItem(QString::fromStdString(name));
  // With no entry current, picking any name, even the first, changes the index and so reaches
  // CB_VarNamesChange.
  CB_VarNames->setCurrentIndex(-1);
  SelectFromDefinition(QString::fromStdString(EventDefinitionCodes(ED_EventString->text().toStdString())));
  Updating = 0;
}

// Clears the event lists, then asks the free function of the same name for the tab and row that
// fit the definition. When it finds none the result is false, the lists stay without a selection
// and the tab in front stays where it was. The operator list and the operands are not touched.
bool TNewEventDialog::SelectFromDefinition(const QString& definition) {
  for (QListWidget* l : {LB_KeyEvents, LB_KeyNames, LB_TimerEvents, LB_CanEvents, LB_OtherEvents}) SelectRow(l, -1);
  EventPreselect p = ::SelectFromDefinition(definition.toStdString().c_str());
  if (p.tab < 0) return false;
  PageControl1->setCurrentIndex(p.tab);
  QListWidget* list = p.tab == EVT_TAB_KEY     ? LB_KeyEvents
                      : p.tab == EVT_TAB_TIMER ? LB_TimerEvents
                      : p.tab == EVT_TAB_CAN   ? LB_CanEvents
                                               : LB_OtherEvents;
  SelectRow(list, p.item);
  // A function key is selected only for a key event and only if its row exists; otherwise the list
  // keeps the cleared state from above.
  if (p.tab == EVT_TAB_KEY && p.keyName >= 0 && p.keyName < LB_KeyNames->count()) SelectRow(LB_KeyNames, p.keyName);
  return true;
}

void TNewEventDialog::Btn_AddClick() {
  NewPiece.clear();
  Mem_InfoBox->clear();
  EventSelection s;
  s.tab = PageControl1->currentIndex();
  s.keyEvent = SelectedRow(LB_KeyEvents);
  s.keyName = SelectedRow(LB_KeyNames);
  // listItem is filled only on the three tabs with a single event list and keeps its default on
  // the others. The key rows, the operator and the operands are read whatever tab is in front.
  if (s.tab == EVT_TAB_TIMER) s.listItem = SelectedRow(LB_TimerEvents);
  if (s.tab == EVT_TAB_CAN) s.listItem = SelectedRow(LB_CanEvents);
  if (s.tab == EVT_TAB_OTHER) s.listItem = SelectedRow(LB_OtherEvents);
  s.compareOperator = SelectedRow(LB_CompareOperators);
  s.leftOperand = ED_Arg1->text().toStdString();
  s.rightOperand = ED_Arg2->text().toStdString();
  std::string definition = ED_EventString->text().toStdString(), info;
  // The old length marks where the new piece begins: if 2 bytes grow to 7, NewPiece gets the 5
  // from index 2 on.
  const size_t before = definition.size();
  // AddEventPiece works on a local copy, so after a refusal the field still holds the old
  // definition and only the info text changes.
  if (AddEventPiece(definition, s, TerminalConstants.max_event_string_length, info)) {
    NewPiece = QString::fromStdString(definition.substr(before));
    // QLineEdit cuts a text longer than its maximum, so the maximum is raised before setText. A
    // maximum of 40 and a definition of 43 give 43, and a larger maximum is kept. size() counts
    // UTF-8 bytes, which are never fewer than the characters of the QString, so the text fits.
    ED_EventString->setMaxLength(std::max<int>(ED_EventString->maxLength(), int(definition.size())));
    ED_EventString->setText(QString::fromStdString(definition));
    Mem_InfoBox->setPlainText(QString::fromStdString(info));
    // After a successful Add the focus goes to OK; after a refusal it stays put, so the user can
    // correct the choice.
    Btn_OK->setFocus();
  } else {
    Mem_InfoBox->setPlainText(QString::fromStdString(info));
  }
}

// Replaces the whole left operand with the chosen name; anything typed there before is lost.
void TNewEventDialog::CB_VarNamesChange() {
  if (Updating) return;
  ED_Arg1->setText(CB_VarNames->currentText());
}

// Switching tabs leaves all selections and the definition alone; only the hint changes.
void TNewEventDialog::PageControl1Change() {
  if (Updating) return;
  Info("First select an event from the list boxes, then append the event with the ADD-Button.");
}

void TNewEventDialog::Btn_HelpClick() { OpenHelpTopic(140); }

void TNewEventDialog::ED_Arg1Enter() { Info("You may type a value here or select a variable from the combo box."); }
void TNewEventDialog::ED_Arg2Enter() { Info("You may type a value or an expression here."); }
void TNewEventDialog::LB_CompareOperatorsEnter() { Info("Select an operator to compare the operands."); }
void TNewEventDialog::ED_EventStringEnter() { Info("You may edit parts of the event definition here."); }
void TNewEventDialog::LB_KeyEventsEnter() {
  Info("Select a keyboard event type here. The 'Key in Buffer'-event is the best way to switch pages. Use the help "
       "button for more info.");
}
void TNewEventDialog::LB_KeyNamesEnter() {
  Info("Define which function key you want to use. Use the help button for more info.");
}
void TNewEventDialog::LB_TimerEventsEnter() {
  Info("Select a timer which shall generate an event. Use the help button for more info.");
}
void TNewEventDialog::LB_OtherEventsEnter() {
  Info("Select one of the \"other\" events. Use the help button for more info.");
}
void TNewEventDialog::LB_CanEventsEnter() {
  Info("Use the CAN-events to check the CAN-controller's status register.You may program a special page to show CAN "
       "failure.You should define CAN-events as global events only.");
}
