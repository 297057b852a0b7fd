// The event lines and other-commands grids of the current page with their buttons; the data work
// is in design/pages/event_grids.* and design/pages/commands_grid.*.
#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "design/pages/app_checks.h"
#include "design/pages/commands_grid.h"
#include "design/pages/display_line_insert.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/event_grids.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/display_line_panel.h"
#include "design/pages/gui/global_events_tab.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/project/global_search.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "terminal/core/app_data.h"
#include "terminal/host/sim_host.h"
#include "shell/breakpoint_place.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"

namespace {

// Raises the count that the handlers below test first, so changes made by the program are not
// taken for the user's. Being a count, it nests: a refresh called under another guard leaves the
// suppression in force.
struct Suppress {
  Suppress() { ++ChangeSuppressCount; }
  ~Suppress() { --ChangeSuppressCount; }
};

// Reads number, event and reaction from columns 0 to 2 as UTF-8. The row is the grid's own, where
// row 0 holds the headings.
EventGridRow EventRowOf(TStringGrid* g, int row) {
  return {g->Cell(0, row).toStdString(), g->Cell(1, row).toStdString(), g->Cell(2, row).toStdString()};
}

// The command text is read from the last column, which is column 2 with the type column shown and
// column 1 without it. Without that column the type is given as "cmd".
CommandGridRow CommandRowOf(TStringGrid* g, int row, bool showAll) {
  int last = g->ColCount() - 1;
  return {g->Cell(0, row).toStdString(), showAll ? g->Cell(1, row).toStdString() : std::string("cmd"),
          g->Cell(last, row).toStdString()};
}

// A line of the current page as it was when the typing into one of a grid's rows began: a row
// refused at the end of its edit puts this back, not what the keys before left (every key is
// written through at once, so the page shows the typing).
struct LineEditStart {
  bool active = false;
  int row = -1, page = -1, line = -1;
  EEP_Command saved{};
  void Note(int gridRow, int lineNr) {
    if (active && row == gridRow && page == CurrentPageNr && line == lineNr) return;
    // Line number and page are checked before the line is fetched. Without a line the note becomes
    // inactive, so Take later returns null and not an older copy.
    const EEP_Command* l = lineNr >= 0 && lineNr < MAX_COMMANDS_PER_PAGE && PageDesign_ValidPage(CurrentPageNr)
                               ? APPL_GetPageLine(CurrentPageNr, lineNr)
                               : nullptr;
    active = l != nullptr;
    if (l) {
      row = gridRow;
      page = CurrentPageNr;
      line = lineNr;
      saved = *l;
    }
  }
  // The line kept from the edit's start, once; null when the edit began elsewhere.
  const EEP_Command* Take(int gridRow, int lineNr) {
    // Compared before active is cleared, because the note is used up whether it matches or not.
    // The returned pointer leads into this object and holds its content until the next Note that
    // copies a line.
    const bool mine = active && row == gridRow && page == CurrentPageNr && line == lineNr;
    active = false;
    return mine ? &saved : nullptr;
  }
};
// One note for each grid, so typing in one does not displace the line kept for the other.
LineEditStart eventLineEdit, commandLineEdit;

// The button gets its parent when the row's layout is installed in a widget, so the row must be
// added to one.
QPushButton* AddButton(QHBoxLayout* row, const char* name, const char* caption) {
  auto* b = new QPushButton(caption);
  b->setObjectName(name);
  row->addWidget(b);
  return b;
}

template <class T>
T* Named(T* o, const char* name) {
  o->setObjectName(name);
  return o;
}

// "Find " and "find all": the global text search for the word under the pointer.
void FindGridWordGlobally() {
  // An empty word starts no search.
  if (GridWordUnderPointer[0]) GlobalTextSearch(GridWordUnderPointer, 4);
}

// The Variables grid's row (from 1) whose name equals the text, -1 none.
int VariableDefinitionRow(const QString& name) {
  if (name.isEmpty()) return -1;
  std::string wanted = name.toStdString();
  // Row 0 holds the headings and is skipped. The comparison is exact, including case, and the
  // first of several equal names wins.
  for (int row = 1; row < VarDefGrid.RowCount(); ++row)
    if (VarDefGrid.Cell(VG_NAME, row) == wanted) return row;
  return -1;
}

// Brings the main window's Variables tab to front with the variable's row selected.
void SwitchToVarDefinition(QWidget* from, const QString& name) {
  int row = VariableDefinitionRow(name);
  if (row < 1) return;
  // The tabs are found by object name in the top-level window, so renaming PC_Main or TS_Variables
  // would break the switch without a compile error. If either is not found, the cell is still
  // shown through the callback.
  QWidget* window = from->window();
  auto* tabs = window ? window->findChild<QTabWidget*>("PC_Main") : nullptr;
  QWidget* variables = tabs ? tabs->findChild<QWidget*>("TS_Variables") : nullptr;
  if (tabs && variables) tabs->setCurrentWidget(variables);
  if (GlobalSearchWindow.showVariableCell) GlobalSearchWindow.showVariableCell(row, VG_NAME);
}

}  // namespace

// The bits of parts choose the work: 0x01 rebuilds the rows, 0x04 the panel of the current line,
// 0x08 the column widths. The usual 0x77 includes the first two but not 0x08, so it leaves the
// widths as they are.
void TCurrentPageTabs::RefreshLocalEventsTab(int parts) {
  TStringGrid* g = SG_EventLines;
  // A rebuild during an open cell edit would replace the text under the user's cursor. Edits in
  // the grid write themselves through, so nothing is fetched here until the editor closes.
  if (g->Editing()) return;
  Suppress guard;
  if (parts & 0x01) {
    // The selected line stays selected.
    int keptLine = LineNrOfEventGridRow(g->Row()), keptCol = g->Col();
    // The kept number was read before the rebuild because it identifies a line where a row does
    // not: after an insertion above it, the line in row 3 may stand in row 4.
    auto rows = EventLinesGridRows(CurrentPageNr);
    g->SetColCount(3);
    // One row more than there are lines, for the headings. Entry r of the list therefore stands in
    // grid row r + 1.
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    g->SetCell(0, 0, "Nr");
    g->SetCell(1, 0, TranslateString("Event"));
    g->SetCell(2, 0, TranslateString("Reaction"));
    for (size_t r = 0; r < rows.size(); ++r) {
      g->SetCell(0, static_cast<int>(r) + 1, QString::fromStdString(rows[r].nr));
      g->SetCell(1, static_cast<int>(r) + 1, QString::fromStdString(rows[r].event));
      g->SetCell(2, static_cast<int>(r) + 1, QString::fromStdString(rows[r].reaction));
    }
    // Looks the kept line up by its number. If it is gone, no cell is selected here. A selection
    // in the number column moves to column 1. The guard silences the handler for the changed
    // selection, so the panel is brought up to date by the 0x04 part below.
    if (keptLine >= 0)
      for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].nr == std::to_string(keptLine)) g->SelectCell(keptCol > 0 ? keptCol : 1, static_cast<int>(r) + 1);
  }
  if (parts & 0x08) {
    auto w = EventGridColWidths(g->viewport()->width());
    for (int c = 0; c < 3; ++c) g->setColumnWidth(c, w[c]);
  }
  // The panel is made in WireEventAndCommandGrids, hence the test for it. This part comes after
  // the rows because it reads the selection they have just restored.
  if (parts & 0x04 && TC_EventDef) {
    int line = LineNrOfEventGridRow(g->Row());
    if (EventLinePanel(line).valid)
      ShowEventLineProps(line);
    else
      TC_EventDef->hide();
  }
  g->viewport()->update();
}

// Takes the same bits for rows and widths as RefreshLocalEventsTab, but has no panel to refresh.
// The number of columns depends on the check box: three with the type column, two without.
void TCurrentPageTabs::RefreshCommandsGrid(int parts) {
  TStringGrid* g = SG_GeneralCommands;
  if (g->Editing()) return;
  Suppress guard;
  // The check box is made while the grids are wired. Without it the short form with two columns is
  // used.
  bool showAll = Chk_ShowAllTypesOfDisplayCmds && Chk_ShowAllTypesOfDisplayCmds->isChecked();
  if (parts & 0x01) {
    auto rows = CommandsGridRows(CurrentPageNr, showAll);
    int cols = showAll ? 3 : 2;
    // The columns are set before any cell is written, as the text goes to column cols - 1: column
    // 2 with types shown, column 1 otherwise.
    g->SetColCount(cols);
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    g->SetCell(0, 0, "Nr");
    if (showAll) g->SetCell(1, 0, "Typ");
    g->SetCell(cols - 1, 0, "Command(s)");
    for (size_t r = 0; r < rows.size(); ++r) {
      int row = static_cast<int>(r) + 1;
      g->SetCell(0, row, QString::fromStdString(rows[r].nr));
      if (showAll) g->SetCell(1, row, QString::fromStdString(rows[r].type));
      g->SetCell(cols - 1, row, QString::fromStdString(rows[r].text));
    }
  }
  // The widths belong to column positions, and column 1 is the type in one form and the text in
  // the other. A change of form therefore needs this part together with 0x01.
  if (parts & 0x08) {
    g->setColumnWidth(0, 20);
    if (showAll) g->setColumnWidth(1, 24);
    g->setColumnWidth(g->ColCount() - 1, showAll ? 768 : 1550);
  }
}

// Fills the panel from the stored line. It shows the panel for a valid line but does not hide it
// for another, which is left to the callers.
void TCurrentPageTabs::ShowEventLineProps(int line) {
  Suppress guard;
  EventPanel p = EventLinePanel(line);
  if (p.valid) TC_EventDef->show();
  Lab_EventLineProperties->setText(QString::fromStdString(p.label));
  Chk_BrkOnLocalEvent->setChecked(p.breakpoint);
  ShowEventPanelTexts(p, ED_EventString, ED_ReactionString);
}

// Lets the event builder work on a copy of the panel's text for the current line. The line number
// is taken before the dialog opens, so the result goes to the line it was started for. Cancelling
// stores nothing, and the grids are refreshed only when the line took the text.
void TCurrentPageTabs::AddEventOrReaction(bool reaction) {
  if (ChangeSuppressCount > 0) return;
  int line = LineNrOfEventGridRow(SG_EventLines->Row());
  if (!EventLinePanel(line).valid) return;
  QString text = (reaction ? ED_ReactionString : ED_EventString)->text();
  if (!RunEventBuilderDialog(this, reaction, &text)) return;
  if (StoreBuiltEventLine(line, reaction, text.toStdString())) RefreshLocalEventsTab(0x77);
}

// Makes the panel, buttons and menu for both grids and connects them. The grids and the tabs
// TS_EventDefs and TS_DrawCommands must exist before the call, while the members made here are
// tested for by the refresh methods.
void TCurrentPageTabs::WireEventAndCommandGrids() {
  // Event lines: the panel of the current line, then the buttons.
  TStringGrid* ev = SG_EventLines;
  // Null if the tab's layout is of another kind. The panel and the button row are then created but
  // not placed.
  auto* v = qobject_cast<QVBoxLayout*>(TS_EventDefs->layout());
  TC_EventDef = new QWidget(TS_EventDefs);
  TC_EventDef->setObjectName("TC_EventDef");
  Lab_EventLineProperties = Named(new QLabel(TC_EventDef), "Lab_EventLineProperties");
  ED_EventString = Named(new QLineEdit(TC_EventDef), "ED_EventString");
  ED_ReactionString = Named(new QLineEdit(TC_EventDef), "ED_ReactionString");
  Btn_AddEvent = Named(new QPushButton(TranslateString("Add event..."), TC_EventDef), "Btn_AddEvent");
  Btn_AddReaction = Named(new QPushButton(TranslateString("Add reaction..."), TC_EventDef), "Btn_AddReaction");
  Chk_BrkOnLocalEvent = Named(new QCheckBox(TranslateString("Set breakpoint on this event"), TC_EventDef), "Chk_BrkOnLocalEvent");
  QPushButton* evExec =
      Named(new QPushButton(TranslateString("Execute Reaction now (TEST)"), TC_EventDef), "Btn_ExecLocalEvtNow");
  LayOutEventPanel(TC_EventDef, Lab_EventLineProperties, ED_EventString, Btn_AddEvent, Chk_BrkOnLocalEvent,
                   ED_ReactionString, Btn_AddReaction, evExec);
  // Stays hidden until ShowEventLineProps meets a valid line.
  TC_EventDef->hide();
  if (v) v->addWidget(TC_EventDef);
  auto* evRow = new QHBoxLayout;
  Lab_EventGridPos = Named(new QLabel, "Lab_EventGridPos");
  Lab_EventGridPos->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);   // a refusal must not widen the window
  evRow->addWidget(Lab_EventGridPos, 1);
  QPushButton* evNew = AddButton(evRow, "Btn_InsertEventDef", "New");
  QPushButton* evDel = AddButton(evRow, "Btn_DeleteEventDef", "Delete");
  QPushButton* evCopy = AddButton(evRow, "Btn_CopyEventDef", "Copy");
  QPushButton* evPaste = AddButton(evRow, "Btn_PasteEventDef", "Paste");
  QPushButton* evApply = AddButton(evRow, "Btn_ApplyEventDef", "Apply");
  QPushButton* evUndo = AddButton(evRow, "Btn_UndoEventDef", "Undo");
  QPushButton* evHelp = AddButton(evRow, "Btn_HelpEventDefs", "Help");
  if (v) v->addLayout(evRow);
  ev->SetRowsMovable(true);
  // Mouse events of a scrolling view arrive at its viewport, while keys and focus go to the grid
  // itself, so both are watched. Mouse tracking makes moves arrive without a pressed button.
  ev->viewport()->installEventFilter(this);
  ev->setMouseTracking(true);
  TS_EventDefs->installEventFilter(this);
  ev->installEventFilter(this);

  PM_LocalEvents = new QMenu(ev);
  PM_LocalEvents->setObjectName("PM_LocalEvents");
  MI_LocalEvents_FindAll = PM_LocalEvents->addAction(QString());
  MI_LocalEvents_FindAll->setObjectName("MI_LocalEvents_FindAll");
  SetComponentTag(MI_LocalEvents_FindAll, TAG_NO_TRANSLATE);   // its caption carries the word
  // The caption depends on the word at hand, so caption and enabled state are worked out anew each
  // time the menu opens.
  connect(PM_LocalEvents, &QMenu::aboutToShow, this, [this] {
    bool enabled = false;
    MI_LocalEvents_FindAll->setText(QString::fromStdString(LocalEventsFindAllCaption(&enabled)));
    MI_LocalEvents_FindAll->setEnabled(enabled);
  });
  connect(MI_LocalEvents_FindAll, &QAction::triggered, this, [] { FindGridWordGlobally(); });

  // Asks for the row when called, so the button handlers work on the line selected at the click
  // and not the one selected while wiring.
  auto currentEventLine = [ev] { return LineNrOfEventGridRow(ev->Row()); };
  // Runs at each change of a cell's text. The order matters: the old line is noted first, then the
  // row is written through, then a refusal is told, and last the panel follows the stored line.
  ev->CellEdited = [this, ev](int col, int row, const QString&) {
    if (ChangeSuppressCount > 0) return;
    Lab_EventGridPos->setText(QString("[%1, %2]").arg(col).arg(row));
    EventGridRow cells = EventRowOf(ev, row);
    // A row without a number has no line yet, so there is nothing to note. Writing it through may
    // create the line.
    bool wasEmpty = cells.nr.empty();
    if (!wasEmpty) eventLineEdit.Note(row, LineNrOfEventGridRow(row));
    std::string refused;
    int line = EventLinesGrid_SetEditText(row, cells, &refused);
    if (!refused.empty()) TellRefusal(Lab_EventGridPos, refused);
    if (wasEmpty && line >= 0) {
      Suppress guard;
      ev->SetCell(0, row, QString::number(line));
    }
    if (line < 0) TC_EventDef->hide();
    else ShowEventLineProps(line);
  };
  // A row that holds more than its line when the edit ends is refused as a whole: the line gets back
  // what it held before the typing, and the row shows that.
  ev->CellCommitted = [this, ev](int, int row, const QString&) {
    if (ChangeSuppressCount > 0) return;
    const EventGridRow cells = EventRowOf(ev, row);
    const int line = LineNrOfEventGridRow(row);
    // Take gives the line as it was before the typing, or null if no edit of this row was noted.
    // It also ends the note, so the next edit of the row starts with a fresh copy.
    const std::string refused = EventLinesGrid_EndEdit(row, cells, eventLineEdit.Take(row, line));
    if (refused.empty()) return;
    {
      Suppress guard;
      // The lines are read again after EventLinesGrid_EndEdit and matched by number, so the row
      // shows what the page now holds.
      for (const EventGridRow& kept : EventLinesGridRows(CurrentPageNr))
        if (kept.nr == cells.nr) {
          ev->SetCell(1, row, QString::fromStdString(kept.event));
          ev->SetCell(2, row, QString::fromStdString(kept.reaction));
        }
    }
    if (line >= 0) ShowEventLineProps(line);
    TellRefusal(Lab_EventGridPos, refused);
  };
  // The view's index counts data rows from 0 while the grid's rows count the heading, hence the 1
  // added: index 0 is grid row 1.
  connect(ev->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, ev](const QModelIndex& now) {
    if (ChangeSuppressCount > 0) return;
    int row = now.row() + 1;
    Lab_EventGridPos->setText(QString("[%1, %2]").arg(now.column()).arg(row));
    int line = LineNrOfEventGridRow(row);
    if (line < 0) {
      TC_EventDef->hide();
      return;
    }
    // The row is applied before the panel is filled, so the panel shows the line after that step.
    ApplyEventLinesGridRow(row, EventRowOf(ev, row));
    ShowEventLineProps(line);
    SetCurrentDisplayLine(line, 0);
  });
  // Collects the rows in the order the grid now shows them, with rows[0] being grid row 1, and
  // passes them on with both positions. The refresh afterwards reads the lines back from the page,
  // so the numbers shown are those of the result.
  ev->RowMoved = [this, ev](int from, int to) {
    if (ChangeSuppressCount > 0) return;
    Lab_EventGridPos->setText(QString("moved %1 to %2").arg(from).arg(to));
    std::vector<EventGridRow> rows;
    for (int r = 1; r < ev->RowCount(); ++r) rows.push_back(EventRowOf(ev, r));
    EventLinesGrid_RowMoved(rows, from, to);
    RefreshLocalEventsTab(0x01);
  };
  // Returns true when the cell was painted here and false for the heading row.
  ev->DrawCell = [this, ev](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    if (row < 1) return false;
    bool ok = false;
    // An empty number cell does not convert and counts as line -1, which gets no breakpoint dot.
    int line = ev->Cell(0, row).toInt(&ok);
    if (!ok) line = -1;
    int32_t bg = EventCellBackground(col, EventStatusOfRow(false, line), EventResumeMark(false, line));
    PaintPageGridCell(ev, p, rect, col, row, -1, -1, -1, bg, selected);
    // The dot has a radius of 5 and its centre lies 6 pixels inside the right edge: in a cell
    // ending at x = 40 it spans 29 to 39 and so stays within the cell.
    if (col == 0 && line >= 0 && EventBreakpointOn(CurrentPageNr, line)) {
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(Qt::red);
      p->drawEllipse(QPoint(rect.right() - 6, rect.center().y()), 5, 5);
    }
    return true;
  };
  // Event lines and commands are lines of the same page, so inserting or deleting one can change
  // the numbers in both grids.
  auto afterLineChange = [this] {
    RefreshLocalEventsTab(0x77);
    RefreshCommandsGrid(0x01);
  };
  // New and Paste share one function, and the flag tells whether the line comes from the clipboard
  // copy. The grids are refreshed only if a line was inserted.
  connect(evNew, &QPushButton::clicked, this, [currentEventLine, afterLineChange] {
    if (InsertEventLine(currentEventLine(), false)) afterLineChange();
  });
  connect(evPaste, &QPushButton::clicked, this, [currentEventLine, afterLineChange] {
    if (InsertEventLine(currentEventLine(), true)) afterLineChange();
  });
  connect(evDel, &QPushButton::clicked, this, [currentEventLine, afterLineChange] {
    if (DeleteEventLine(currentEventLine())) afterLineChange();
  });
  connect(evCopy, &QPushButton::clicked, this, [currentEventLine] { CopyEventLine(currentEventLine()); });
  connect(evApply, &QPushButton::clicked, this, [] { ApplyEventDefs(); });
  connect(evUndo, &QPushButton::clicked, this, [] { PageUndo_TabUndo([] { UndoEventDefs(); }); });
  connect(evHelp, &QPushButton::clicked, this, [] { OpenHelpTopic(137); });
  // Runs the text standing in the field now, even if the line has refused it.
  connect(evExec, &QPushButton::clicked, this, [this] { ExecuteReactionNow(ED_ReactionString->text().toStdString()); });
  connect(Chk_BrkOnLocalEvent, &QCheckBox::clicked, this, [this, currentEventLine](bool on) {
    // The grid is repainted for the dot right here, then the change counter is recorded as shown.
    SetEventBreakpointFromGrid(CurrentPageNr, currentEventLine(), on);
    SG_EventLines->viewport()->update();
    BreakpointChangesShown = BreakpointChangeCounter;
  });
  // A text the line does not take (too long, or of several lines) is told beside the grid.
  auto panelEdited = [this, currentEventLine](bool reaction, const QString& t) {
    const int line = currentEventLine();
    // Typing in the panel goes straight to the line, and the grid's rows follow if the line
    // changed. Otherwise the code below asks for a reason, comparing with the event or reaction
    // the line still holds. Without a reason nothing is told.
    if (EventLinePanelEdited(line, reaction, t.toStdString())) return RefreshLocalEventsTab(0x01);
    const EEP_Command* l = line >= 0 && PageDesign_ValidPage(CurrentPageNr) ? APPL_GetPageLine(CurrentPageNr, line) : nullptr;
    const std::string why = l ? EventTextRefusal(reaction, t.toStdString(), reaction ? l->u.evt.reaction : l->u.evt.event) : std::string();
    if (!why.empty()) TellRefusal(Lab_EventGridPos, why);
  };
  // textEdited reports typing but not setText, so filling the panel from a line does not write the
  // same text back.
  connect(ED_EventString, &QLineEdit::textEdited, this, [panelEdited](const QString& t) { panelEdited(false, t); });
  connect(ED_ReactionString, &QLineEdit::textEdited, this, [panelEdited](const QString& t) { panelEdited(true, t); });
  connect(Btn_AddEvent, &QPushButton::clicked, this, [this] { AddEventOrReaction(false); });
  connect(Btn_AddReaction, &QPushButton::clicked, this, [this] { AddEventOrReaction(true); });

  // Other commands.
  TStringGrid* cg = SG_GeneralCommands;
  cg->SetRowsMovable(true);
  auto* cgRow = new QHBoxLayout;
  Lab_CmdGridPos = Named(new QLabel, "Lab_CmdGridPos");
  Lab_CmdGridPos->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);   // a refusal must not widen the window
  cgRow->addWidget(Lab_CmdGridPos, 1);
  QPushButton* cgNew = AddButton(cgRow, "Btn_InsertCommandDef", "New");
  QPushButton* cgDel = AddButton(cgRow, "Btn_DeleteCommandDef", "Delete");
  QPushButton* cgCopy = AddButton(cgRow, "Btn_CopyCommandDef", "Copy");
  QPushButton* cgPaste = AddButton(cgRow, "Btn_PasteCommandDef", "Paste");
  QPushButton* cgApply = AddButton(cgRow, "Btn_ApplyCommandDef", "Apply");
  QPushButton* cgUndo = AddButton(cgRow, "Btn_UndoCommandDef", "Undo");
  QPushButton* cgHelp = AddButton(cgRow, "Btn_HelpCommandDefs", "Help");
  Chk_ShowAllTypesOfDisplayCmds = new QCheckBox("Show all types of display commands");
  Chk_ShowAllTypesOfDisplayCmds->setObjectName("Chk_ShowAllTypesOfDisplayCmds");
  if (auto* cv = qobject_cast<QVBoxLayout*>(TS_DrawCommands->layout())) {
    cv->addWidget(Chk_ShowAllTypesOfDisplayCmds);
    cv->addLayout(cgRow);
  }
  // Read at each use, since the row's columns and the functions that store it must agree on the
  // form shown.
  auto showAll = [this] { return Chk_ShowAllTypesOfDisplayCmds->isChecked(); };
  auto rowLine = [cg] { return LineNrOfCommandGridRow(cg->Row()); };
  cg->CellEdited = [this, cg, showAll](int col, int row, const QString&) {
    if (ChangeSuppressCount > 0) return;
    Lab_CmdGridPos->setText(QString("[%1, %2]").arg(col).arg(row));
    // Noted before the write, as for event lines. A row without a line needs no test of its own
    // here, because Note turns inactive for a negative number.
    commandLineEdit.Note(row, LineNrOfCommandGridRow(row));
    std::string refused;
    CommandsGrid_SetEditText(row, CommandRowOf(cg, row, showAll()), showAll(), &refused);
    if (!refused.empty()) TellRefusal(Lab_CmdGridPos, refused);
  };
  cg->CellCommitted = [this, cg, showAll](int, int row, const QString&) {
    if (ChangeSuppressCount > 0) return;
    const CommandGridRow cells = CommandRowOf(cg, row, showAll());
    const int line = LineNrOfCommandGridRow(row);
    const std::string refused = CommandsGrid_EndEdit(row, cells, showAll(), commandLineEdit.Take(row, line));
    if (refused.empty()) return;
    {
      Suppress guard;
      // Found by number and written to the last column, which holds the text in both forms of the
      // grid. The guard keeps the restored text from counting as a new edit.
      for (const CommandGridRow& kept : CommandsGridRows(CurrentPageNr, showAll()))
        if (kept.nr == cells.nr) cg->SetCell(cg->ColCount() - 1, row, QString::fromStdString(kept.text));
    }
    TellRefusal(Lab_CmdGridPos, refused);
  };
  connect(cg->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, cg, showAll](const QModelIndex& now) {
    if (ChangeSuppressCount > 0) return;
    int row = now.row() + 1;
    Lab_CmdGridPos->setText(QString("[%1, %2]").arg(now.column()).arg(row));
    int line = LineNrOfCommandGridRow(row);
    // Without a line there is nothing to apply, and the page's current line stays as it was.
    if (line < 0) return;
    ApplyCommandGridRow(row, CommandRowOf(cg, row, showAll()), showAll());
    SetCurrentDisplayLine(line, 0);
  });
  // Works like the move of event lines, but the type flag goes along because the rows were read in
  // that form.
  cg->RowMoved = [this, cg, showAll](int from, int to) {
    if (ChangeSuppressCount > 0) return;
    Lab_CmdGridPos->setText(QString("moved %1 to %2").arg(from).arg(to));
    std::vector<CommandGridRow> rows;
    for (int r = 1; r < cg->RowCount(); ++r) rows.push_back(CommandRowOf(cg, r, showAll()));
    CommandsGrid_RowMoved(rows, from, to, showAll());
    RefreshCommandsGrid(0x01);
  };
  // The characters of a command line that drew the screen element clicked last are underlaid.
  cg->DrawCell = [this, cg](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    if (row < 1) return false;
    // The marks count characters of the command text, so they are passed for the last column
    // alone. The other columns get -1.
    bool text = col == cg->ColCount() - 1;
    PaintPageGridCell(cg, p, rect, col, row, text ? LineTextMarks[5] : -1, text ? LineTextMarks[4] : -1,
                      text ? LineTextMarks[3] : -1, -1, selected);
    return true;
  };
  auto refreshed = [this] { RefreshCommandsGrid(0x01); };
  connect(cgNew, &QPushButton::clicked, this, [rowLine, showAll, refreshed] {
    if (InsertCommandLine(rowLine(), false, showAll())) refreshed();
  });
  connect(cgPaste, &QPushButton::clicked, this, [rowLine, showAll, refreshed] {
    if (InsertCommandLine(rowLine(), true, showAll())) refreshed();
  });
  connect(cgDel, &QPushButton::clicked, this, [rowLine, showAll, refreshed] {
    if (DeleteCommandLine(rowLine(), showAll())) refreshed();
  });
  connect(cgCopy, &QPushButton::clicked, this, [rowLine, showAll] { CopyCommandLine(rowLine(), showAll()); });
  connect(cgApply, &QPushButton::clicked, this, [] { ApplyCommandDefs(); });
  connect(cgUndo, &QPushButton::clicked, this, [] { PageUndo_TabUndo(Btn_UndoPageDispClick); });
  connect(cgHelp, &QPushButton::clicked, this, [] { OpenHelpTopic(160); });
  connect(Chk_ShowAllTypesOfDisplayCmds, &QCheckBox::toggled, this, [this, cg, rowLine, showAll](bool) {
    int line = rowLine();
    RefreshCommandsGrid(0x09);
    std::vector<CommandGridRow> rows;
    for (int r = 1; r < cg->RowCount(); ++r) rows.push_back(CommandRowOf(cg, r, showAll()));
    Suppress guard;
    cg->SelectCell(cg->ColCount() - 1, RowShowingLine(rows, line));
  });
}

// Fills the button row of the display lines grid and its two popups. Pop_DisplayLines must already
// exist, as items are added to it, while Pop_InsertDisplayLine is made here.
void TCurrentPageTabs::WireDisplayLineButtons(QHBoxLayout* buttons) {
  int at = 1;   // behind the position label
  auto add = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // Each button goes in at the next index, 1 to 5, so they keep the order of the calls and push
    // back whatever already stood behind the label.
    buttons->insertWidget(at++, b);
    return b;
  };
  QPushButton* insert = add("Btn_InsertDisplayLine", "New..");
  QPushButton* del = add("Btn_DeleteDisplayLine", "Delete");
  QPushButton* copy = add("Btn_CopyDisplayLine", "Copy");
  QPushButton* paste = add("Btn_PasteDisplayLine", "Paste");
  QPushButton* more = add("Btn_PopupDisplayLines", "More..");

  // The insert popup; the diagram, meter and canvas items and the simulator settings join it later
  // (in front of the separator, and behind it).
  Pop_InsertDisplayLine = new QMenu(this);
  Pop_InsertDisplayLine->setObjectName("Pop_InsertDisplayLine");
  auto afterInsert = [this] { RefreshCommandsGrid(0x01); };
  // Adds an item that runs its action and then refreshes the commands grid, which may list the new
  // lines. The action is captured by value because the parameter is gone by the time the item is
  // chosen.
  auto item = [this, afterInsert](QMenu* menu, const char* name, const char* caption, std::function<void()> run) {
    QAction* a = menu->addAction(TranslateString(caption), this, [run, afterInsert] {
      run();
      afterInsert();
    });
    a->setObjectName(name);
    return a;
  };
  item(Pop_InsertDisplayLine, "Pop_DL_InsertText", "Insert one new &TEXT line", [] { Pop_DL_InsertTextClick(); });
  item(Pop_InsertDisplayLine, "Pop_DL_InsertNDummyLines", "Insert &multiple new text lines", [] { InsertTextLines(false); });
  item(Pop_InsertDisplayLine, "Pop_DL_InsertMenu", "Insert men&u line(s)", [] { InsertTextLines(true); });
  item(Pop_InsertDisplayLine, "Pop_DL_InsertButton", "Insert a &Button", [] { Pop_DL_InsertButtonClick(); });
  QAction* icon = item(Pop_InsertDisplayLine, "Pop_DL_InsertIcon", "Insert an &Icon", [] { Pop_DL_InsertIconClick(); });
  item(Pop_InsertDisplayLine, "Pop_DL_InsertBargraph", "Insert a B&argraph", [] { Pop_DL_InsertBargraphClick(); });
  Pop_InsertDisplayLine->addSeparator()->setObjectName("Pop_DL_InsertSeparator");
  // Added without the helper, since it inserts no line and needs no refresh of the grid.
  QAction* mark = Pop_InsertDisplayLine->addAction(TranslateString("Mark edited object in &simulator"), this,
                                                   [] { Pop_DLMarkSelectionInSimulatorClick(); });
  mark->setObjectName("Pop_DLMarkSelectionInSimulator");
  mark->setCheckable(true);
  // Brings the items up to date at each opening. The tick follows MarkEditedLine, which the other
  // popup can switch too. The diagram item is looked up by name because it is added elsewhere, and
  // it is passed over while absent.
  connect(Pop_InsertDisplayLine, &QMenu::aboutToShow, this, [this, icon, mark] {
    bool enabled = false;
    icon->setText(QString::fromStdString(InsertIconItemCaption(&enabled)));
    icon->setEnabled(enabled);
    mark->setChecked(MarkEditedLine != 0);
    if (QAction* dia = Pop_InsertDisplayLine->findChild<QAction*>("Pop_DL_InsertDiagram"))
      dia->setEnabled(InsertDiagramItemEnabled());
  });
  connect(insert, &QPushButton::clicked, this, [this] {
    // Set before the menu opens: popup returns at once and the chosen item runs later, so the
    // source must already be in place.
    InsertMenuSource = INSERT_FROM_GRID;
    Pop_InsertDisplayLine->popup(QCursor::pos());
  });
  connect(del, &QPushButton::clicked, this, [] { Btn_DeleteDisplayLineClick(); });
  connect(copy, &QPushButton::clicked, this, [] { Btn_CopyDisplayLineClick(); });
  connect(paste, &QPushButton::clicked, this, [] { Btn_PasteDisplayLineClick(); });

  // The display-lines popup: the sort, the insert menu, the checks, and the searches and jumps that
  // start from the current line.
  auto popItem = [this](const char* name, const char* caption) {
    QAction* a = new QAction(TranslateString(caption), Pop_DisplayLines);
    a->setObjectName(name);
    Pop_DisplayLines->addAction(a);
    return a;
  };
  QAction* sort = popItem("SortbyYPosition1", "Sort display lines by &Y-Position");
  connect(sort, &QAction::triggered, this, [] { SortDisplayLinesByY(); });
  QAction* ins = popItem("PM_InsertDisplayLines", "&Insert..");
  connect(ins, &QAction::triggered, this, [this] {
    InsertMenuSource = INSERT_FROM_GRID;
    Pop_InsertDisplayLine->popup(QCursor::pos());
  });
  QAction* menuLinks = popItem("Pop_DLCheckMenuLinks", "Check && modify &Menu Links");
  connect(menuLinks, &QAction::triggered, this, [] { Pop_DLCheckMenuLinksClick(); });
  QAction* varRefs = popItem("Pop_DLCheckVarRefs", "Check && modify &VAR references");
  connect(varRefs, &QAction::triggered, this, [this] { Pop_DLCheckVARNamesClick(LineNrOfDisplayGridRow(SG_DisplayLines->Row())); });
  QAction* varDef = popItem("MI_DispLineFindVarDef", "&Switch to var-def");
  // The name comes from the field in the property panel when the item is chosen. A name without a
  // row in the Variables grid changes nothing.
  connect(varDef, &QAction::triggered, this, [this] { SwitchToVarDefinition(this, TC_DisplayLineProp->Ed_DisplMenuEventOrVarExpr->text()); });
  QAction* script = popItem("MI_DispLineFindScriptFunc", "Switch to script function");
  connect(script, &QAction::triggered, this, [] { ShowScriptProcedure(nullptr, ScriptFuncToShow, 0); });
  QAction* markItem = popItem("Pop_DLMarkEditedObject", "Mark edited object in &simulator");
  markItem->setCheckable(true);
  connect(markItem, &QAction::triggered, this, [] { Pop_DLMarkSelectionInSimulatorClick(); });
  QAction* find = popItem("DispLine_FindGlobally", "&Find (globally)");
  connect(find, &QAction::triggered, this, [] { FindGridWordGlobally(); });
  QAction* help = popItem("Pop_DLHelpOnDisplayCommands", "&Help on Display Commands");
  connect(help, &QAction::triggered, this, [] { OpenHelpTopic(129); });
  // Captures copies of the action pointers made above, so this must be connected after the last of
  // them is created. With changes suppressed, the captions and states of the last opening remain.
  connect(Pop_DisplayLines, &QMenu::aboutToShow, this, [=, this] {
    if (ChangeSuppressCount > 0) return;
    TStringGrid* g = SG_DisplayLines;
    int row = g->Row(), col = g->Col();
    bool lineRow = LineNrOfDisplayGridRow(row) >= 0;
    QString varExpr = TC_DisplayLineProp->Ed_DisplMenuEventOrVarExpr->text();
    DisplayLinesPopupItems items =
        DisplayLinesPopupState(lineRow, col, row >= 1 ? g->Cell(col, row).toStdString() : std::string(),
                               varExpr.toStdString(), TC_DisplayLineProp->ED_DisplFormatString->text().toStdString());
    find->setText(QString::fromStdString(items.findCaption));
    find->setEnabled(items.findEnabled);
    markItem->setChecked(items.markChecked);
    menuLinks->setText(QString::fromStdString(items.menuLinksCaption));
    menuLinks->setEnabled(items.menuLinksEnabled);
    varRefs->setText(QString::fromStdString(items.varRefsCaption));
    varRefs->setEnabled(items.varRefsEnabled);
    script->setText(QString::fromStdString(items.scriptCaption));
    script->setEnabled(items.scriptEnabled);
    varDef->setText(QString::fromStdString(items.varDefCaption));
    // Enabled by looking the name up in the Variables grid, the same test SwitchToVarDefinition
    // makes, so the item is offered just when a row exists to go to.
    varDef->setEnabled(VariableDefinitionRow(varExpr) >= 1);
  });
  connect(more, &QPushButton::clicked, this, [this] {
    // Opens at a fixed place in the top-level window, 40 pixels right and 140 down from its
    // corner, and not at the pointer as the insert menu does.
    QWidget* w = window();
    Pop_DisplayLines->popup(w->mapToGlobal(QPoint(40, 140)));
  });
}
