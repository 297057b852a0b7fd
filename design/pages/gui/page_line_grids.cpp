// The event lines and other-commands grids of the current page with their buttons; the data work
// is in design/pages/event_grids.* and design/pages/commands_grid.*.
#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/pages/commands_grid.h"
#include "design/pages/display_line_insert.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/event_grids.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "design/pages/page_design_state.h"
#include "link/sim_host.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"

namespace {

struct Suppress {
  Suppress() { ++ChangeSuppressCount; }
  ~Suppress() { --ChangeSuppressCount; }
};

EventGridRow EventRowOf(TStringGrid* g, int row) {
  return {g->Cell(0, row).toStdString(), g->Cell(1, row).toStdString(), g->Cell(2, row).toStdString()};
}

CommandGridRow CommandRowOf(TStringGrid* g, int row, bool showAll) {
  int last = g->ColCount() - 1;
  return {g->Cell(0, row).toStdString(), showAll ? g->Cell(1, row).toStdString() : std::string("cmd"),
          g->Cell(last, row).toStdString()};
}

QPushButton* AddButton(QHBoxLayout* row, const char* name, const char* caption) {
  auto* b = new QPushButton(caption);
  b->setObjectName(name);
  row->addWidget(b);
  return b;
}

}  // namespace

void TCurrentPageTabs::RefreshLocalEventsTab(int parts) {
  TStringGrid* g = SG_EventLines;
  if (g->Editing()) return;
  Suppress guard;
  if (parts & 0x01) {
    auto rows = EventLinesGridRows(CurrentPageNr);
    g->SetColCount(3);
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    g->SetCell(0, 0, "Nr");
    g->SetCell(1, 0, "Event");
    g->SetCell(2, 0, "Reaction");
    for (size_t r = 0; r < rows.size(); ++r) {
      g->SetCell(0, static_cast<int>(r) + 1, QString::fromStdString(rows[r].nr));
      g->SetCell(1, static_cast<int>(r) + 1, QString::fromStdString(rows[r].event));
      g->SetCell(2, static_cast<int>(r) + 1, QString::fromStdString(rows[r].reaction));
    }
  }
  if (parts & 0x08) {
    auto w = EventGridColWidths(g->viewport()->width());
    for (int c = 0; c < 3; ++c) g->setColumnWidth(c, w[c]);
  }
  if (parts & 0x04 && Chk_BrkOnLocalEvent) {
    int line = LineNrOfEventGridRow(g->Row());
    Chk_BrkOnLocalEvent->setChecked(EventBreakpointOn(CurrentPageNr, line));
  }
  g->viewport()->update();
}

void TCurrentPageTabs::RefreshCommandsGrid(int parts) {
  TStringGrid* g = SG_GeneralCommands;
  if (g->Editing()) return;
  Suppress guard;
  bool showAll = Chk_ShowAllTypesOfDisplayCmds && Chk_ShowAllTypesOfDisplayCmds->isChecked();
  if (parts & 0x01) {
    auto rows = CommandsGridRows(CurrentPageNr, showAll);
    int cols = showAll ? 3 : 2;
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
  if (parts & 0x08) {
    g->setColumnWidth(0, 20);
    if (showAll) g->setColumnWidth(1, 24);
    g->setColumnWidth(g->ColCount() - 1, showAll ? 768 : 1550);
  }
}

void TCurrentPageTabs::WireEventAndCommandGrids() {
  // Event lines.
  TStringGrid* ev = SG_EventLines;
  auto* evRow = new QHBoxLayout;
  QPushButton* evNew = AddButton(evRow, "Btn_InsertEventDef", "New");
  QPushButton* evDel = AddButton(evRow, "Btn_DeleteEventDef", "Delete");
  QPushButton* evCopy = AddButton(evRow, "Btn_CopyEventDef", "Copy");
  QPushButton* evPaste = AddButton(evRow, "Btn_PasteEventDef", "Paste");
  QPushButton* evExec = AddButton(evRow, "Btn_ExecLocalEvtNow", "Execute Reaction now (TEST)");
  Chk_BrkOnLocalEvent = new QCheckBox("Set breakpoint on this event");
  Chk_BrkOnLocalEvent->setObjectName("Chk_BrkOnLocalEvent");
  evRow->addWidget(Chk_BrkOnLocalEvent);
  evRow->addStretch();
  if (auto* v = qobject_cast<QVBoxLayout*>(TS_EventDefs->layout())) v->addLayout(evRow);
  auto currentEventLine = [ev] { return LineNrOfEventGridRow(ev->Row()); };
  ev->CellEdited = [this, ev](int, int row, const QString&) {
    EventGridRow cells = EventRowOf(ev, row);
    bool wasEmpty = cells.nr.empty();
    int line = EventLinesGrid_SetEditText(row, cells);
    if (wasEmpty && line >= 0) ev->SetCell(0, row, QString::number(line));
  };
  ev->RowMoved = [this, ev](int from, int to) {
    std::vector<EventGridRow> rows;
    for (int r = 1; r < ev->RowCount(); ++r) rows.push_back(EventRowOf(ev, r));
    EventLinesGrid_RowMoved(rows, from, to);
    RefreshLocalEventsTab(0x01);
  };
  ev->DrawCell = [this, ev](QPainter* p, const QRect& rect, int col, int row, bool selected) {
    if (row < 1) return false;
    bool ok = false;
    int line = ev->Cell(0, row).toInt(&ok);
    if (!ok) line = -1;
    int32_t bg = EventCellBackground(col, EventStatusOfRow(false, line), EventResumeMark(false, line));
    PaintPageGridCell(ev, p, rect, col, row, -1, -1, -1, bg, selected);
    if (col == 0 && line >= 0 && EventBreakpointOn(CurrentPageNr, line)) {
      p->setPen(QPen(Qt::black, 1));
      p->setBrush(Qt::red);
      p->drawEllipse(QPoint(rect.right() - 6, rect.center().y()), 5, 5);
    }
    return true;
  };
  connect(evNew, &QPushButton::clicked, this, [this, currentEventLine] {
    if (InsertEventLine(currentEventLine(), false)) { RefreshLocalEventsTab(0x77); RefreshCommandsGrid(0x01); }
  });
  connect(evPaste, &QPushButton::clicked, this, [this, currentEventLine] {
    if (InsertEventLine(currentEventLine(), true)) { RefreshLocalEventsTab(0x77); RefreshCommandsGrid(0x01); }
  });
  connect(evDel, &QPushButton::clicked, this, [this, currentEventLine] {
    if (DeleteEventLine(currentEventLine())) { RefreshLocalEventsTab(0x77); RefreshCommandsGrid(0x01); }
  });
  connect(evCopy, &QPushButton::clicked, this, [currentEventLine] { CopyEventLine(currentEventLine()); });
  connect(evExec, &QPushButton::clicked, this, [ev] {
    int row = ev->Row();
    if (row >= 1) ExecuteReactionNow(ev->Cell(2, row).toStdString());
  });
  connect(Chk_BrkOnLocalEvent, &QCheckBox::clicked, this, [this, currentEventLine](bool on) {
    SetEventBreakpointFromGrid(CurrentPageNr, currentEventLine(), on);
    SG_EventLines->viewport()->update();
  });

  // Other commands.
  TStringGrid* cg = SG_GeneralCommands;
  auto* cgRow = new QHBoxLayout;
  QPushButton* cgNew = AddButton(cgRow, "Btn_InsertCommandDef", "New");
  QPushButton* cgDel = AddButton(cgRow, "Btn_DeleteCommandDef", "Delete");
  QPushButton* cgCopy = AddButton(cgRow, "Btn_CopyCommandDef", "Copy");
  QPushButton* cgPaste = AddButton(cgRow, "Btn_PasteCommandDef", "Paste");
  Chk_ShowAllTypesOfDisplayCmds = new QCheckBox("Show all types of display commands");
  Chk_ShowAllTypesOfDisplayCmds->setObjectName("Chk_ShowAllTypesOfDisplayCmds");
  cgRow->addWidget(Chk_ShowAllTypesOfDisplayCmds);
  cgRow->addStretch();
  if (auto* v = qobject_cast<QVBoxLayout*>(TS_DrawCommands->layout())) v->addLayout(cgRow);
  auto showAll = [this] { return Chk_ShowAllTypesOfDisplayCmds->isChecked(); };
  auto rowLine = [cg] { return LineNrOfCommandGridRow(cg->Row()); };
  cg->CellEdited = [cg, showAll](int, int row, const QString&) {
    CommandsGrid_SetEditText(row, CommandRowOf(cg, row, showAll()), showAll());
  };
  cg->RowMoved = [this, cg, showAll](int from, int to) {
    std::vector<CommandGridRow> rows;
    for (int r = 1; r < cg->RowCount(); ++r) rows.push_back(CommandRowOf(cg, r, showAll()));
    CommandsGrid_RowMoved(rows, from, to, showAll());
    RefreshCommandsGrid(0x01);
  };
  connect(cgNew, &QPushButton::clicked, this, [rowLine, showAll] { InsertCommandLine(rowLine(), false, showAll()); });
  connect(cgPaste, &QPushButton::clicked, this, [rowLine, showAll] { InsertCommandLine(rowLine(), true, showAll()); });
  connect(cgDel, &QPushButton::clicked, this, [rowLine, showAll] { DeleteCommandLine(rowLine(), showAll()); });
  connect(cgCopy, &QPushButton::clicked, this, [rowLine, showAll] { CopyCommandLine(rowLine(), showAll()); });
  connect(Chk_ShowAllTypesOfDisplayCmds, &QCheckBox::toggled, this, [this, cg, rowLine, showAll](bool) {
    int line = rowLine();
    RefreshCommandsGrid(0x09);
    std::vector<CommandGridRow> rows;
    for (int r = 1; r < cg->RowCount(); ++r) rows.push_back(CommandRowOf(cg, r, showAll()));
    Suppress guard;
    cg->SelectCell(cg->ColCount() - 1, RowShowingLine(rows, line));
  });
}

void TCurrentPageTabs::WireDisplayLineButtons(QHBoxLayout* buttons) {
  int at = 1;   // behind the position label
  auto add = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    buttons->insertWidget(at++, b);
    return b;
  };
  QPushButton* insert = add("Btn_InsertDisplayLine", "New..");
  QPushButton* del = add("Btn_DeleteDisplayLine", "Delete");
  QPushButton* copy = add("Btn_CopyDisplayLine", "Copy");
  QPushButton* paste = add("Btn_PasteDisplayLine", "Paste");
  QPushButton* more = add("Btn_PopupDisplayLines", "More..");

  Pop_InsertDisplayLine = new QMenu(this);
  Pop_InsertDisplayLine->setObjectName("Pop_InsertDisplayLine");
  auto afterInsert = [this] { RefreshCommandsGrid(0x01); };
  Pop_InsertDisplayLine->addAction(TranslateString("Insert one new &TEXT line"), this, [afterInsert] {
    Pop_DL_InsertTextClick();
    afterInsert();
  });
  Pop_InsertDisplayLine->addAction(TranslateString("Insert &multiple new text lines"), this, [afterInsert] {
    InsertTextLines(false);
    afterInsert();
  });
  Pop_InsertDisplayLine->addAction(TranslateString("Insert men&u line(s)"), this, [afterInsert] {
    InsertTextLines(true);
    afterInsert();
  });
  Pop_InsertDisplayLine->addAction(TranslateString("Insert a &Button"), this, [afterInsert] {
    Pop_DL_InsertButtonClick();
    afterInsert();
  });
  QAction* icon = Pop_InsertDisplayLine->addAction(TranslateString("Insert an &Icon"), this, [afterInsert] {
    Pop_DL_InsertIconClick();
    afterInsert();
  });
  Pop_InsertDisplayLine->addAction(TranslateString("Insert a B&argraph"), this, [afterInsert] {
    Pop_DL_InsertBargraphClick();
    afterInsert();
  });
  Pop_InsertDisplayLine->addSeparator();
  QAction* mark = Pop_InsertDisplayLine->addAction(TranslateString("Mark edited object in &simulator"), this,
                                                   [] { Pop_DLMarkSelectionInSimulatorClick(); });
  mark->setObjectName("Pop_DLMarkSelectionInSimulator");
  mark->setCheckable(true);
  connect(Pop_InsertDisplayLine, &QMenu::aboutToShow, this, [icon, mark] {
    bool enabled = false;
    icon->setText(QString::fromStdString(InsertIconItemCaption(&enabled)));
    icon->setEnabled(enabled);
    mark->setChecked(MarkEditedLine != 0);
  });
  connect(insert, &QPushButton::clicked, this, [this] {
    InsertMenuSource = INSERT_FROM_GRID;
    Pop_InsertDisplayLine->popup(QCursor::pos());
  });
  connect(del, &QPushButton::clicked, this, [] { Btn_DeleteDisplayLineClick(); });
  connect(copy, &QPushButton::clicked, this, [] { Btn_CopyDisplayLineClick(); });
  connect(paste, &QPushButton::clicked, this, [] { Btn_PasteDisplayLineClick(); });

  // The display-lines popup: the sort, the insert menu and the searches that start from the line.
  QAction* sort = new QAction(TranslateString("Sort display lines by &Y-Position"), Pop_DisplayLines);
  connect(sort, &QAction::triggered, this, [] { SortDisplayLinesByY(); });
  QAction* ins = new QAction(TranslateString("&Insert.."), Pop_DisplayLines);
  connect(ins, &QAction::triggered, this, [this] {
    InsertMenuSource = INSERT_FROM_GRID;
    Pop_InsertDisplayLine->popup(QCursor::pos());
  });
  QAction* find = new QAction(TranslateString("&Find (globally)"), Pop_DisplayLines);
  find->setObjectName("Pop_DLFindGlobally");
  QAction* markItem = new QAction(TranslateString("Mark edited object in &simulator"), Pop_DisplayLines);
  markItem->setObjectName("Pop_DLMarkEditedObject");
  markItem->setCheckable(true);
  connect(markItem, &QAction::triggered, this, [] { Pop_DLMarkSelectionInSimulatorClick(); });
  Pop_DisplayLines->addActions({sort, ins, markItem, find});
  connect(Pop_DisplayLines, &QMenu::aboutToShow, this, [this, find, markItem] {
    TStringGrid* g = SG_DisplayLines;
    int row = g->Row(), col = g->Col();
    bool lineRow = LineNrOfDisplayGridRow(row) >= 0;
    DisplayLinesPopupItems items = DisplayLinesPopupState(lineRow, col, row >= 1 ? g->Cell(col, row).toStdString() : std::string(),
                                                          std::string(), std::string());
    find->setText(QString::fromStdString(items.findCaption));
    find->setEnabled(items.findEnabled);
    markItem->setChecked(items.markChecked);
  });
  connect(more, &QPushButton::clicked, this, [this] {
    QWidget* w = window();
    Pop_DisplayLines->popup(w->mapToGlobal(QPoint(40, 140)));
  });
}
