/*
 * Shows the global events in a grid with an edit panel below it, and hands each change to the
 * functions of event_grids.h, which do the storing. Changes come in by typing in a cell, typing in
 * the panel, moving a row, or through the builder and catalog dialogs; afterwards the views
 * concerned are filled again from the stored events. Filling can raise the same signals as a
 * user's edit, so ChangeSuppressCount is held above zero meanwhile and the handlers of the grid
 * return early. Grid row 0 is the heading, so grid row r stands for event slot r - 1.
 * RefreshGlobalEventsTab takes a bit mask of the parts to renew.
 */
#include "design/pages/gui/global_events_tab.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/pages/dialog_service.h"
#include "design/pages/event_grids.h"
#include "design/pages/global_event_catalog.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "shell/gui/new_event_dialog.h"
#include "shell/gui/new_reaction_dlg.h"
#include "shell/help_topics.h"
#include "terminal/system/audio.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"

// line is a full copy and not a pointer, since the typing reaches the slot before the edit ends.
// row tells which grid row the copy belongs to, so that a copy taken for one row is not put back
// into another.
struct TGlobalEventsTab::EditStart {
  bool active = false;
  int row = -1;
  EEP_Command line{};
};

namespace {

// Counts instead of setting a flag, because the guards nest: RefreshGlobalEventsTab holds one
// while ShowGlobalEventProps takes its own, so the count runs 0, 1, 2, 1, 0 and the inner end does
// not let the handlers loose too early.
struct Suppress {
  Suppress() { ++ChangeSuppressCount; }
  ~Suppress() { --ChangeSuppressCount; }
};

// Takes the texts as the grid shows them, which during an edit may differ from what the slot
// holds.
EventGridRow RowOf(TStringGrid* g, int row) {
  return {g->Cell(0, row).toStdString(), g->Cell(1, row).toStdString(), g->Cell(2, row).toStdString()};
}

// Unpacks red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8000 gives 255,
// 128, 0. Negative values mean "no colour" to DrawCell and must be sorted out before the call.
QColor Rgb(int32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

// Loops until the user cancels or the text is accepted. After a refusal *text already holds the
// refused text, so a caller may use it only when the result is true. The run mode stays at 0
// afterwards; it is not put back here as TGlobalEventExpert::Execute does.
bool RunEventBuilderDialog(QWidget* parent, bool reaction, QString* text) {
  SetRunMode(0);
  AUDIO_W32_StopThreads();
  RefreshAllTabs(0x77);
  // A text longer than the event or reaction holds is refused with the reason and the builder
  // opened again with it: never kept cut, never dropped without a word.
  const std::string kept = text->toStdString();
  for (;;) {
    if (reaction) {
      TNewReactionDlg dlg(parent);
      dlg.ED_ReactionString->setText(*text);
      if (dlg.exec() != QDialog::Accepted) return false;
      *text = dlg.ED_ReactionString->text();
    } else {
      TNewEventDialog dlg(parent);
      dlg.ED_EventString->setText(*text);
      if (dlg.exec() != QDialog::Accepted) return false;
      *text = dlg.ED_EventString->text();
    }
    // kept is the text the builder was first opened with, not the last refused attempt, so every
    // round is judged against the same starting text. An empty answer means that the text is
    // accepted.
    const std::string why = EventTextRefusal(reaction, text->toStdString(), kept.c_str());
    if (why.empty()) return true;
    Dialogs().MessageBox(why.c_str(), nullptr, MB_ICONWARNING);
  }
}

// Builds one check box for each catalog entry. The place in checks is the only tie between a box
// and its function, so boxes must be appended in catalog order: ticking just the third box hands
// over a vector in which only element 2 is true.
TGlobalEventExpert::TGlobalEventExpert(QWidget* parent) : QDialog(parent) {
  setObjectName("TGlobalEventExpert");
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(TranslateString("Select some functions which shall be coded in the GLOBAL EVENTS of your application")));
  for (const CatalogFunction& f : GlobalEventCatalog()) {
    auto* c = new QCheckBox(TranslateString(f.caption));
    // The caption changes with the language; the object name comes straight from the catalog and
    // does not.
    c->setObjectName(f.checkBox);
    v->addWidget(c);
    checks.push_back(c);
  }
  auto* note = new QHBoxLayout;
  note->addWidget(new QLabel(TranslateString("You can modify the generated code later if you are familiar with the ")));
  auto* link = new QPushButton(TranslateString("event definition language ."));
  link->setObjectName("Lab_InterpreterCommands");
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setStyleSheet("color: blue; text-decoration: underline; text-align: left;");
  connect(link, &QPushButton::clicked, this, [] { OpenHelpTopic(130); });
  note->addWidget(link);
  note->addStretch();
  v->addLayout(note);
  auto* noOverwrite = new QLabel(TranslateString("If a particular event definition already exists in your application, it will be overwritten !"));
  noOverwrite->setObjectName("Lab_NoOvrwrt");
  v->addWidget(noOverwrite);
  v->addWidget(new QLabel(TranslateString("Click CANCEL if you don't want to add any of the selected functions to your application .")));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  connect(box, &QDialogButtonBox::helpRequested, this, [] { OpenHelpTopic(136); });
  // The dialog closes with Accepted even if some functions could not be added. They are reported
  // first, and the caller still has to refresh the grid for those that were.
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    std::vector<bool> checked;
    for (QCheckBox* c : checks) checked.push_back(c->isChecked());
    CatalogResult r = GlobalEventCatalogOk(checked);
    lastReport = QString::fromStdString(CatalogNotAddedMessage(r));
    if (!lastReport.isEmpty()) QMessageBox::warning(this, windowTitle(), lastReport);
    accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(box);
  setWindowTitle(TranslateString("Global Event Catalog"));
}

// The former run mode is kept in a local variable and put back whichever way the dialog ends, so a
// terminal that was stopped before stays stopped.
int TGlobalEventExpert::Execute() {
  uint8_t mode = RunMode;
  SetRunMode(0);
  int result = exec();
  SetRunMode(mode);
  return result;
}

namespace {
// Not an owner: it points to the tab built last, for callers that have no pointer to it, and is
// null when there is none.
TGlobalEventsTab* TheGlobalEventsTab;
}  // namespace

int ExecuteGlobalEventCatalog() {
  if (!TheGlobalEventsTab) return QDialog::Rejected;
  ApplyPageEditorChanges(0);
  int r = TheGlobalEventsTab->GlobalEventExpert->Execute();
  // A cancelled catalog has written no events, so the grid is filled again only after OK.
  if (r == QDialog::Accepted) TheGlobalEventsTab->RefreshGlobalEventsTab(0x77);
  return r;
}

// Has to be defined in this file, where EditStart is a complete type, because the unique_ptr
// deletes one. The comparison keeps the end of an older tab from clearing the pointer to a newer
// one.
TGlobalEventsTab::~TGlobalEventsTab() {
  if (TheGlobalEventsTab == this) TheGlobalEventsTab = nullptr;
}

// Creates the widgets, lays them out, names them, connects the handlers and only then fills the
// grid, since the first fill already touches the panel's label, edits and check box.
TGlobalEventsTab::TGlobalEventsTab(QWidget* parent) : QWidget(parent), editStart_(std::make_unique<EditStart>()) {
  TheGlobalEventsTab = this;
  setObjectName("TS_GlobalEvents");
  SG_GlobalEvents = new TStringGrid(this, "SG_GlobalEvents", 3, 2);
  SG_GlobalEvents->SetRowsMovable(true);
  SG_GlobalEvents->SetColumnReadOnly(0);   // the event's number: the row's place, not a field
  Lab_GlobalEventGridPos = new QLabel(this);
  // A refusal shown there is long: it must not widen the window.
  Lab_GlobalEventGridPos->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Chk_BrkOnGlobalEvent = new QCheckBox(TranslateString("Set breakpoint on this event"), this);
  Btn_ExecGlobalEvtNow = new QPushButton(TranslateString("Execute Reaction now (TEST)"), this);
  Btn_DeleteGlobalEvent = new QPushButton(TranslateString("Delete"), this);
  Btn_ApplyGlobalEvent = new QPushButton(TranslateString("Apply"), this);
  Btn_UndoGlobalEvent = new QPushButton(TranslateString("Undo"), this);
  Btn_GlobalEventCatalog = new QPushButton(TranslateString("from Catalog.."), this);
  Btn_InsertGlobalEvent = new QPushButton(TranslateString("Insert"), this);
  Btn_HelpGlobalEvents = new QPushButton(TranslateString("Help"), this);
  GlobalEventExpert = new TGlobalEventExpert(this);
  TC_GlobalEvents = new QWidget(this);
  TC_GlobalEvents->setObjectName("TC_GlobalEvents");
  Lab_GlobalEventProperties = new QLabel(TC_GlobalEvents);
  ED_GlobalEventString = new QLineEdit(TC_GlobalEvents);
  ED_GlobalReactionString = new QLineEdit(TC_GlobalEvents);
  Btn_AddGlobalEvent = new QPushButton(TranslateString("Add event..."), TC_GlobalEvents);
  Btn_AddGlobalReaction = new QPushButton(TranslateString("Add reaction..."), TC_GlobalEvents);
  // The breakpoint box and the test button were created as children of the tab; adding them to the
  // panel's layout makes them children of TC_GlobalEvents.
  LayOutEventPanel(TC_GlobalEvents, Lab_GlobalEventProperties, ED_GlobalEventString, Btn_AddGlobalEvent,
                   Chk_BrkOnGlobalEvent, ED_GlobalReactionString, Btn_AddGlobalReaction, Btn_ExecGlobalEvtNow);
  auto* v = new QVBoxLayout(this);
  v->addWidget(SG_GlobalEvents, 1);
  v->addWidget(TC_GlobalEvents);
  auto* row = new QHBoxLayout;
  row->addWidget(Lab_GlobalEventGridPos, 1);
  for (QWidget* w : std::initializer_list<QWidget*>{Btn_InsertGlobalEvent, Btn_DeleteGlobalEvent, Btn_GlobalEventCatalog,
                                                    Btn_ApplyGlobalEvent, Btn_UndoGlobalEvent, Btn_HelpGlobalEvents})
    row->addWidget(w);
  v->addLayout(row);
  const std::pair<QObject*, const char*> names[] = {
      {Lab_GlobalEventProperties, "Lab_GlobalEventProperties"}, {ED_GlobalEventString, "ED_GlobalEventString"},
      {ED_GlobalReactionString, "ED_GlobalReactionString"},     {Btn_AddGlobalEvent, "Btn_AddGlobalEvent"},
      {Btn_AddGlobalReaction, "Btn_AddGlobalReaction"},         {Btn_InsertGlobalEvent, "Btn_InsertGlobalEvent"},
      {Btn_HelpGlobalEvents, "Btn_HelpGlobalEvents"},           {Chk_BrkOnGlobalEvent, "Chk_BrkOnGlobalEvent"},
      {Btn_ExecGlobalEvtNow, "Btn_ExecGlobalEvtNow"},           {Btn_DeleteGlobalEvent, "Btn_DeleteGlobalEvent"},
      {Btn_ApplyGlobalEvent, "Btn_ApplyGlobalEvent"},           {Btn_UndoGlobalEvent, "Btn_UndoGlobalEvent"},
      {Btn_GlobalEventCatalog, "Btn_GlobalEventCatalog"},       {Lab_GlobalEventGridPos, "Lab_GlobalEventGridPos"}};
  for (const auto& [o, name] : names)
    if (o->objectName().isEmpty()) o->setObjectName(name);

  TStringGrid* g = SG_GlobalEvents;
  // Worked out anew at each call, so the handlers that copy it follow the selection: grid row 3
  // gives slot 2, while the heading or no row gives -1.
  auto slot = [g] { return g->Row() >= 1 ? g->Row() - 1 : -1; };
  // Runs while the user types. The text goes to the slot at once, and the panel below is refilled
  // from the slot so that both views agree.
  g->CellEdited = [this, g](int col, int r, const QString&) {
    if (ChangeSuppressCount > 0) return;
    // The copy must be taken before GlobalEventsGrid_SetEditText touches the slot. Later
    // keystrokes in the same row find it active and keep the first one, so it stays the state
    // before the typing.
    if (!editStart_->active || editStart_->row != r) {
      const EEP_Command* e = r >= 1 && r - 1 < MAX_GLOBAL_EVENT_DEFS ? APPL_GetGlobalEvent(r - 1) : nullptr;
      if (e) *editStart_ = {true, r, *e};
    }
    std::string refused;
    GlobalEventsGrid_SetEditText(r, RowOf(g, r), &refused);
    Lab_GlobalEventGridPos->setText(refused.empty() ? QString("[%1, %2]").arg(col).arg(r) : QString::fromStdString(refused));
    ShowGlobalEventProps(GetCurrentGlobalEvent(r));
  };
  // A cell that holds more than its slot when the edit ends is refused as a whole: the slot gets back
  // what it held before the typing, and the grid shows that.
  g->CellCommitted = [this, g](int, int r, const QString&) {
    if (ChangeSuppressCount > 0) return;
    // Read before active is cleared. An edit that ended without a keystroke has no copy, and a
    // null pointer is passed on instead.
    const bool started = editStart_->active && editStart_->row == r;
    editStart_->active = false;
    const std::string refused = GlobalEventsGrid_EndEdit(r, RowOf(g, r), started ? &editStart_->line : nullptr);
    if (refused.empty()) return;
    RefreshGlobalEventsTab(0x01);
    {
      // The row being edited is not refilled by the refresh: its cells show what the slot kept.
      Suppress guard;
      const std::vector<EventGridRow> rows = GlobalEventsGridRows();
      if (r - 1 < int(rows.size())) {
        g->SetCell(1, r, QString::fromStdString(rows[size_t(r - 1)].event));
        g->SetCell(2, r, QString::fromStdString(rows[size_t(r - 1)].reaction));
      }
    }
    ShowGlobalEventProps(GetCurrentGlobalEvent(r));
    Lab_GlobalEventGridPos->setText(QString::fromStdString(refused));
  };
  // Reads all rows in the order the grid now shows and hands them over with both positions. The
  // refill afterwards also renews column 0, since a number belongs to the place and not to the
  // event that moved.
  g->RowMoved = [this, g](int from, int to) {
    if (ChangeSuppressCount > 0) return;
    Lab_GlobalEventGridPos->setText(QString("moved %1 to %2").arg(from).arg(to));
    std::vector<EventGridRow> rows;
    for (int r = 1; r < g->RowCount(); ++r) rows.push_back(RowOf(g, r));
    GlobalEventsGrid_RowMoved(rows, from, to);
    RefreshGlobalEventsTab(0x01);
  };
  // Paints the whole cell itself and returns true; the heading row returns false and is not
  // painted here.
  g->DrawCell = [g](QPainter* p, const QRect& rect, int col, int r, bool selected) {
    if (r < 1) return false;
    bool ok = false;
    // The event's index is read from the number cell and not derived from r. A cell without a
    // number gives -1, which also rules out the breakpoint disc below.
    int index = g->Cell(0, r).toInt(&ok);
    if (!ok) index = -1;
    int32_t bg = EventCellBackground(col, EventStatusOfRow(true, index), EventResumeMark(true, index));
    // The selection colour wins over the status colour; a negative bg means that the event has
    // none and the ordinary base colour is used.
    QColor fill = selected ? g->palette().color(QPalette::Highlight)
                           : (bg >= 0 ? Rgb(bg) : g->palette().color(QPalette::Base));
    p->fillRect(rect, fill);
    p->setPen(selected ? g->palette().color(QPalette::HighlightedText) : g->palette().color(QPalette::Text));
    p->drawText(rect.adjusted(2, 1, -1, -1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, g->Cell(col, r));
    if (col == 0 && index >= 0 && EventBreakpointOn(-1, index)) {
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(Qt::red);
      // The centre lies 6 pixels left of the cell's right edge with a radius of 5: with the edge
      // at 39 the disc spans 28 to 38 and leaves one pixel free.
      p->drawEllipse(QPoint(rect.right() - 6, rect.center().y()), 5, 5);
    }
    return true;
  };
  connect(g->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, g](const QModelIndex& now) {
    if (ChangeSuppressCount > 0) return;
    // The model does not count the heading, so model row 0 is grid row 1. Without a current cell
    // now.row() is -1, r becomes 0 and nothing is applied.
    int r = now.row() + 1;
    Lab_GlobalEventGridPos->setText(QString("[%1, %2]").arg(now.column()).arg(r));
    if (r >= 1) {
      ApplyGlobalEventsGridRow(r, RowOf(g, r));
      ShowGlobalEventProps(GetCurrentGlobalEvent(r));
    }
  });
  // A text the slot does not take (too long, or of several lines) is told beside the grid.
  auto panelEdited = [this, slot](bool reaction, const QString& t) {
    // Only the grid (0x01) is refilled. Refilling the panel too would call setText on the box
    // being typed in and throw its cursor to the end at each keystroke.
    if (GlobalEventPanelEdited(slot(), reaction, t.toStdString())) return RefreshGlobalEventsTab(0x01);
    const EEP_Command* e = slot() >= 0 ? APPL_GetGlobalEvent(slot()) : nullptr;
    // Asked only after the change was not taken. It may be empty, for instance when no slot is
    // selected, and then the label is left alone.
    const std::string why = e ? EventTextRefusal(reaction, t.toStdString(), reaction ? e->u.evt.reaction : e->u.evt.event) : std::string();
    if (!why.empty()) Lab_GlobalEventGridPos->setText(QString::fromStdString(why));
  };
  // textEdited comes only from the user's typing and not from setText, so filling the panel does
  // not lead back here.
  connect(ED_GlobalEventString, &QLineEdit::textEdited, this, [panelEdited](const QString& t) { panelEdited(false, t); });
  connect(ED_GlobalReactionString, &QLineEdit::textEdited, this, [panelEdited](const QString& t) { panelEdited(true, t); });
  connect(Btn_AddGlobalEvent, &QPushButton::clicked, this, [this] { AddGlobalEventOrReaction(false); });
  connect(Btn_AddGlobalReaction, &QPushButton::clicked, this, [this] { AddGlobalEventOrReaction(true); });
  // Opens both builders in turn; cancelling the first does not skip the second. Both work on the
  // same line, because the first call leaves its row selected.
  connect(Btn_InsertGlobalEvent, &QPushButton::clicked, this, [this] {
    AddGlobalEventOrReaction(false);
    AddGlobalEventOrReaction(true);
  });
  connect(Btn_HelpGlobalEvents, &QPushButton::clicked, this, [] { OpenHelpTopic(137); });
  // clicked is not raised by setChecked, so showing another event does not set its breakpoint
  // anew. The repaint is needed because the disc is drawn by DrawCell and no cell text changes.
  connect(Chk_BrkOnGlobalEvent, &QCheckBox::clicked, this, [g, slot](bool on) {
    SetEventBreakpointFromGrid(-1, slot(), on);
    g->viewport()->update();
  });
  // Runs the text as it stands in the edit box, not one read back from the slot.
  connect(Btn_ExecGlobalEvtNow, &QPushButton::clicked, this,
          [this] { ExecuteReactionNow(ED_GlobalReactionString->text().toStdString()); });
  connect(Btn_DeleteGlobalEvent, &QPushButton::clicked, this, [this, slot] {
    if (DeleteGlobalEvent(slot())) RefreshGlobalEventsTab(0x77);
  });
  connect(Btn_ApplyGlobalEvent, &QPushButton::clicked, this, [] { ApplyGlobalEvents(); });
  connect(Btn_UndoGlobalEvent, &QPushButton::clicked, this, [this] {
    if (UndoGlobalEvents()) RefreshGlobalEventsTab(0x77);
  });
  connect(Btn_GlobalEventCatalog, &QPushButton::clicked, this, [this] {
    if (GlobalEventExpert->Execute() == QDialog::Accepted) RefreshGlobalEventsTab(0x77);
  });
  SG_GlobalEvents->viewport()->installEventFilter(this);
  // Includes 0x08, the column widths, which the 0x77 used after changes leaves out.
  RefreshGlobalEventsTab(0x0F);
}

void LayOutEventPanel(QWidget* owner, QLabel* label, QLineEdit* event, QPushButton* addEvent, QWidget* breakpoint,
                      QLineEdit* reaction, QPushButton* addReaction, QWidget* test) {
  auto* panel = new QGridLayout(owner);
  panel->addWidget(label, 0, 0);
  panel->addWidget(new QLabel(TranslateString("Event"), owner), 0, 1);
  panel->addWidget(event, 0, 2);
  panel->addWidget(addEvent, 0, 3);
  panel->addWidget(breakpoint, 0, 4);
  panel->addWidget(new QLabel(TranslateString("Reaction"), owner), 1, 1);
  panel->addWidget(reaction, 1, 2);
  panel->addWidget(addReaction, 1, 3);
  panel->addWidget(test, 1, 4);
  // Only the column of the two edit boxes takes up spare width.
  panel->setColumnStretch(2, 1);
}

void ShowEventPanelTexts(const EventPanel& p, QLineEdit* event, QLineEdit* reaction) {
  // The limits must be set before the texts: QLineEdit cuts a text to its maximum length, so a
  // limit left from another event could shorten this one. A limit of 0 or less falls back to 128,
  // and an invalid panel keeps the former limits.
  if (p.valid) {
    event->setMaxLength(p.maxEvent > 0 ? p.maxEvent : 128);
    reaction->setMaxLength(p.maxReaction > 0 ? p.maxReaction : 128);
  }
  event->setText(QString::fromStdString(p.event));
  reaction->setText(QString::fromStdString(p.reaction));
}

// Takes a slot counted from 0, not a grid row. When the slot yields no valid panel, both edits are
// disabled.
void TGlobalEventsTab::ShowGlobalEventProps(int slot) {
  Suppress guard;
  EventPanel p = GlobalEventPanel(slot);
  Chk_BrkOnGlobalEvent->setChecked(p.breakpoint);
  Lab_GlobalEventProperties->setText(QString::fromStdString(p.label));
  for (QLineEdit* e : {ED_GlobalEventString, ED_GlobalReactionString}) e->setEnabled(p.valid);
  ShowEventPanelTexts(p, ED_GlobalEventString, ED_GlobalReactionString);
}

// Finds the slot, runs the builder with the panel's present text and stores the result only if the
// dialog ended with OK.
void TGlobalEventsTab::AddGlobalEventOrReaction(bool reaction) {
  if (ChangeSuppressCount > 0) return;
  int slot = GetCurrentGlobalEvent(SG_GlobalEvents->Row());
  if (slot < 0) {
    // No line chosen yet (the tab just shown): the event is built for the first free line, which
    // is selected, instead of the button doing nothing.
    for (int row = 1; row < SG_GlobalEvents->RowCount() && slot < 0; ++row)
      if (SG_GlobalEvents->Cell(1, row).trimmed().isEmpty() && SG_GlobalEvents->Cell(2, row).trimmed().isEmpty()) {
        // Selecting the cell raises currentChanged, whose handler fills the panel for this row, so
        // the text read below belongs to the line just chosen.
        SG_GlobalEvents->SelectCell(1, row);
        slot = GetCurrentGlobalEvent(row);
      }
    // Every line holds an event or a reaction, so there is no free place.
    if (slot < 0) return;
  }
  // Copied before the builder runs, because the builder refreshes all tabs first and the edit box
  // may be refilled.
  QString text = (reaction ? ED_GlobalReactionString : ED_GlobalEventString)->text();
  if (!RunEventBuilderDialog(this, reaction, &text)) return;
  if (StoreBuiltGlobalEvent(slot, reaction, text.toStdString())) RefreshGlobalEventsTab(0x77);
}

// Bit 0x01 refills the rows, 0x04 the panel and 0x08 the column widths; 0x77 therefore means rows
// and panel. The order matters: the panel is filled for the row selected after the refill.
void TGlobalEventsTab::RefreshGlobalEventsTab(int parts) {
  TStringGrid* g = SG_GlobalEvents;
  // Filling now would overwrite the cell being typed into, so the whole refresh is dropped, not
  // postponed.
  if (g->Editing()) return;
  Suppress guard;
  if (parts & 0x01) {
    int keptRow = g->Row(), keptCol = g->Col();
    auto rows = GlobalEventsGridRows();
    g->SetColCount(3);
    // One row more than there are events, for the heading.
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    g->SetCell(0, 0, "Nr");
    g->SetCell(1, 0, TranslateString("Event"));
    g->SetCell(2, 0, TranslateString("Reaction"));
    for (size_t r = 0; r < rows.size(); ++r) {
      g->SetCell(0, static_cast<int>(r) + 1, QString::fromStdString(rows[r].nr));
      g->SetCell(1, static_cast<int>(r) + 1, QString::fromStdString(rows[r].event));
      g->SetCell(2, static_cast<int>(r) + 1, QString::fromStdString(rows[r].reaction));
    }
    // The former selection is restored if its row still exists. A selection in the number column
    // moves to the event column, which can be edited.
    if (keptRow >= 1 && keptRow < g->RowCount()) g->SelectCell(keptCol > 0 ? keptCol : 1, keptRow);
  }
  if (parts & 0x08) {
    auto w = EventGridColWidths(g->viewport()->width());
    for (int c = 0; c < 3; ++c) g->setColumnWidth(c, w[c]);
  }
  if (parts & 0x04) ShowGlobalEventProps(GetCurrentGlobalEvent(g->Row()));
  // Done whatever the bits say: status colours and breakpoint discs are drawn from outside the
  // grid's texts and can change without them.
  g->viewport()->update();
}

void TGlobalEventsTab::SelectGlobalEventCell(int row, int col) {
  TStringGrid* g = SG_GlobalEvents;
  RefreshGlobalEventsTab(0x01);   // the events may have changed since the grid was filled
  // Checked after the refill, which may have changed the number of rows. Note the order of the
  // arguments: row first here, column first in SelectCell.
  if (row < 1 || row >= g->RowCount() || col < 0 || col >= g->ColCount()) return;
  g->SelectCell(col, row);
  g->setFocus();
}

void TGlobalEventsTab::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  RefreshGlobalEventsTab(0x08);
}

// Only watches and never swallows the event. Setting column widths can itself resize the viewport
// when a scroll bar comes or goes; the test of ChangeSuppressCount keeps that from starting
// another refresh.
bool TGlobalEventsTab::eventFilter(QObject* watched, QEvent* e) {
  // The column widths follow the grid's visible width.
  if (watched == SG_GlobalEvents->viewport() && e->type() == QEvent::Resize && ChangeSuppressCount == 0)
    RefreshGlobalEventsTab(0x08);
  return QWidget::eventFilter(watched, e);
}
