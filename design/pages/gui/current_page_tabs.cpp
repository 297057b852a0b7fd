#include "design/pages/gui/current_page_tabs.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "design/pages/display_line_record.h"
#include "design/pages/gui/string_grid.h"
#include "shell/main_window_state.h"

namespace {
QWidget* SubTab(QTabWidget* pc, const char* name, const char* caption) {
  auto* page = new QWidget(pc);
  page->setObjectName(name);
  pc->addTab(page, caption);
  return page;
}

// A sub-tab with its grid and, where it has one, the Undo button below.
TStringGrid* GridTab(QWidget* tab, const char* name, const QStringList& titles, QPushButton* undo) {
  auto* grid = new TStringGrid(tab, name, static_cast<int>(titles.size()), 1);
  for (int col = 0; col < titles.size(); ++col) grid->SetCell(col, 0, titles[col]);
  auto* v = new QVBoxLayout(tab);
  v->addWidget(grid, 1);
  if (undo) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(undo);
    v->addLayout(row);
  }
  return grid;
}
}  // namespace

TCurrentPageTabs::TCurrentPageTabs(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_CurrentPageDefs");
  PC_CurrentPage = new QTabWidget(this);
  PC_CurrentPage->setObjectName("PC_CurrentPage");
  TS_PageEditor = SubTab(PC_CurrentPage, "TS_PageEditor", "Graphic Editor");
  TS_PageHeader = SubTab(PC_CurrentPage, "TS_PageHeader", "Display Page Header");
  TS_DisplayLines = SubTab(PC_CurrentPage, "TS_DisplayLines", "Display Lines");
  TS_EventDefs = SubTab(PC_CurrentPage, "TS_EventDefs", "Event Definitions");
  TS_DrawCommands = SubTab(PC_CurrentPage, "TS_DrawCommands", "Other Commands");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(PC_CurrentPage);

  Btn_UndoPageHeader = new QPushButton("Undo", TS_PageHeader);
  Btn_UndoPageHeader->setObjectName("Btn_UndoPageHeader");
  auto* header = new QVBoxLayout(TS_PageHeader);
  header->addStretch();
  header->addWidget(Btn_UndoPageHeader, 0, Qt::AlignRight);
  Btn_UndoPageDisp = new QPushButton("Undo", TS_DisplayLines);
  Btn_UndoPageDisp->setObjectName("Btn_UndoPageDisp");

  SG_DisplayLines = GridTab(TS_DisplayLines, "SG_DisplayLines",
                            {"Nr", "Name", "X", "Y", "W", "H", "Text / Display Cmd", "Var/Expr", "Acc/Hk", "DrawMode",
                             "Color", "Zoom X,Y", "Font", "base", "flags", "ID"},
                            Btn_UndoPageDisp);
  SG_EventLines = GridTab(TS_EventDefs, "SG_EventLines", {"Nr", "Event", "Reaction"}, nullptr);
  SG_GeneralCommands = GridTab(TS_DrawCommands, "SG_GeneralCommands", {"Nr", "Command"}, nullptr);

  connect(Btn_UndoPageHeader, &QPushButton::clicked, this, [] { Btn_UndoPageHeaderClick(); });
  connect(Btn_UndoPageDisp, &QPushButton::clicked, this, [] { Btn_UndoPageDispClick(); });
  connect(PC_CurrentPage, &QTabWidget::currentChanged, this, [this] {
    PC_CurrentPageChange();
    if (PC_CurrentPage->currentWidget() == TS_EventDefs) TS_EventDefsEnter();
  });
  PageDesign_SetView(this);
}

TCurrentPageTabs::~TCurrentPageTabs() {
  if (&PageDesign_View() == this) PageDesign_SetView(nullptr);
}

TStringGrid* TCurrentPageTabs::Grid(int grid) const {
  switch (grid) {
    case GRID_DISPLAY_LINES: return SG_DisplayLines;
    case GRID_EVENT_LINES: return SG_EventLines;
    case GRID_COMMANDS: return SG_GeneralCommands;
    default: return nullptr;
  }
}

void TCurrentPageTabs::TS_EventDefsEnter() {
  if (ChangeSuppressCount <= 0) RefreshLocalEventsTab(0x77);
}

int TCurrentPageTabs::GridRowCount(int grid) {
  TStringGrid* g = Grid(grid);
  return g ? g->RowCount() : 0;
}

std::string TCurrentPageTabs::GridCell(int grid, int col, int row) {
  TStringGrid* g = Grid(grid);
  return g ? g->Cell(col, row).toStdString() : std::string();
}

int TCurrentPageTabs::GridSelectedRow(int grid) {
  TStringGrid* g = Grid(grid);
  return g ? g->Row() : -1;
}

void TCurrentPageTabs::SelectGridRow(int grid, int row, bool focus) {
  TStringGrid* g = Grid(grid);
  if (!g) return;
  g->SelectCell(g->Col() < 0 ? 0 : g->Col(), row);
  if (focus) g->setFocus();
}

bool TCurrentPageTabs::DisplayGridEditing() { return SG_DisplayLines->Editing(); }

int TCurrentPageTabs::ShownSubTab() {
  QWidget* w = PC_CurrentPage->currentWidget();
  if (w == TS_PageEditor) return SUBTAB_GRAPHIC_EDITOR;
  if (w == TS_PageHeader) return SUBTAB_PAGE_HEADER;
  if (w == TS_DisplayLines) return SUBTAB_DISPLAY_LINES;
  if (w == TS_EventDefs) return SUBTAB_EVENT_DEFS;
  if (w == TS_DrawCommands) return SUBTAB_OTHER_COMMANDS;
  return SUBTAB_NONE;
}

void TCurrentPageTabs::ShowSubTab(int tab, bool focus) {
  QWidget* pages[] = {TS_PageEditor, TS_PageHeader, TS_DisplayLines, TS_EventDefs, TS_DrawCommands};
  if (tab < 0 || tab > 4) return;
  PC_CurrentPage->setCurrentWidget(pages[tab]);
  if (focus) pages[tab]->setFocus();
}

void TCurrentPageTabs::ShowCurrentPageTab() {
  if (ShowMainPageTab) ShowMainPageTab();
}

void TCurrentPageTabs::RefreshOtherTabs(int parts) {
  if (RefreshOtherMainTabs) RefreshOtherMainTabs(parts);
}

void TCurrentPageTabs::SetDisplayLinesGridCol(int col) {
  int row = SG_DisplayLines->Row();
  if (row >= 1) SG_DisplayLines->SelectCell(col, row);
}
