/*
 * Gives the global search the functions that bring a found place to the front of the main window.
 * Each one shows the tab that holds the table, selects the cell or row and, for the grids handled
 * here, moves the keyboard focus there. The functions capture nothing and look the main window up
 * at each jump, so they do nothing while it does not exist.
 */
#include "shell/gui/search_hit_jumps.h"

#include <QTabWidget>
#include <QTableView>

#include "candb/gui/candb_tab_frame.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/global_events_tab.h"
#include "design/pages/gui/icons_text_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "design/project/global_search.h"
#include "shell/gui/main_form.h"
#include "shell/gui/variables_tab.h"

namespace {
// The tab page of the main window that holds w (w itself or one of its ancestors).
void ShowTabOf(QWidget* w) {
  // Climbs from the widget through its parents until one of them is a page of the main tab
  // control; when none is, the tab in front stays.
  if (!MainForm || !w) return;
  QTabWidget* tabs = MainForm->PC_Main;
  for (QWidget* p = w; p; p = p->parentWidget())
    if (tabs->indexOf(p) >= 0) {
      tabs->setCurrentWidget(p);
      return;
    }
}

TIconsTab* IconsTab() {
  // Found by object name and then checked by type, so the result is null when the page is missing
  // or is of another class.
  return MainForm ? dynamic_cast<TIconsTab*>(MainForm->PC_Main->findChild<QWidget*>("TS_Icons")) : nullptr;
}
TGlobalEventsTab* GlobalEventsTab() { return MainForm ? MainForm->PC_Main->findChild<TGlobalEventsTab*>() : nullptr; }

// A column of the current page's grid in the row SelectLineInPageGrids chose.
void SelectPageGridColumn(TStringGrid* g, int subTab, int col) {
  if (!MainForm || !g) return;
  // The page and its sub-tab are brought forward before the cell is selected and focused, since a
  // hidden grid cannot take the keyboard focus.
  MainForm->CurrentPageTabs->ShowCurrentPageTab();
  MainForm->CurrentPageTabs->ShowSubTab(subTab, false);
  // Row 0 is the heading, so a column is selected only when a real line has been chosen and the
  // column exists.
  if (g->Row() >= 1 && col < g->ColCount()) g->SelectCell(col, g->Row());
  g->setFocus();
}
}  // namespace

void InstallSearchHitJumps(TMainForm* form) {
  if (!form) return;
  GlobalSearchWindowHooks& w = GlobalSearchWindow;
  w.showCdbCell = [](int row, int col) {
    if (!MainForm) return;
    ShowTabOf(MainForm->TS_CANdb);
    MainForm->CdbTab->SG_CdbSignalTableSelectCell(row, col);
    MainForm->CdbTab->SG_CdbSignalTable->setFocus();
  };
  w.showVariableCell = [](int row, int col) {
    if (!MainForm) return;
    ShowTabOf(MainForm->TS_Variables);
    TStringGrid* g = MainForm->VariablesTab->SG_VarDefs;
    if (row < g->RowCount()) g->SelectCell(col, row);
    g->setFocus();
  };
  w.showIconRow = [](int row) {
    TIconsTab* icons = IconsTab();
    if (!icons) return;
    ShowTabOf(icons);
    // The hit counts icon rows from 1 and the icon table from 0, so row 1 selects index 0.
    icons->SelectIconCell(row - 1, 1);
  };
  w.showGlobalEventCell = [](int row, int col) {
    TGlobalEventsTab* events = GlobalEventsTab();
    if (!events) return;
    ShowTabOf(events);
    events->SelectGlobalEventCell(row, col);
  };
  w.showEventLineCell = [](int col) {
    if (MainForm) SelectPageGridColumn(MainForm->CurrentPageTabs->SG_EventLines, SUBTAB_EVENT_DEFS, col);
  };
  w.showDisplayLineCell = [](int col) {
    if (MainForm) SelectPageGridColumn(MainForm->CurrentPageTabs->SG_DisplayLines, SUBTAB_DISPLAY_LINES, col);
  };
  w.showPageHeaderTab = [] {
    if (!MainForm) return;
    MainForm->CurrentPageTabs->ShowCurrentPageTab();
    MainForm->CurrentPageTabs->ShowSubTab(SUBTAB_PAGE_HEADER, true);
  };
}
