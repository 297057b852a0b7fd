/*
 * Brings the place of a breakpoint to the front: the event and data variants turn their position
 * into one BreakpointPlace, and a common routine switches tabs, selects page and line and repaints
 * the marks. The main timer reaches these functions through the hooks filled in at the end.
 * Without a main window nothing is shown.
 */
#include "shell/gui/main_breakpoints.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTabWidget>

#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/page_design_state.h"
#include "terminal/host/sim_host.h"
#include "shell/breakpoint_place.h"
#include "shell/gui/main_form.h"
#include "design/pages/gui/string_grid.h"
#include "shell/gui/variables_tab.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"

namespace {
// The Global Events tab, when the window has one.
QWidget* GlobalEventsTab() { return MainForm ? MainForm->PC_Main->findChild<QWidget*>("TS_GlobalEvents") : nullptr; }

void Repaint(QAbstractItemView* grid) {
  if (grid) grid->viewport()->update();
}
}  // namespace

void MainForm_RepaintEventGrids() {
  // Noted before the window test, so a change counts as shown even while no window exists.
  BreakpointChangesShown = BreakpointChangeCounter;
  if (!MainForm) return;
  if (QWidget* global = GlobalEventsTab())
    for (QAbstractItemView* grid : global->findChildren<QAbstractItemView*>()) Repaint(grid);
  if (MainForm->CurrentPageTabs) Repaint(MainForm->CurrentPageTabs->SG_EventLines);
}

void MainForm_ShowBreakpointPlace(const BreakpointPlace& place) {
  if (!MainForm) return;
  // Handlers that test this counter ignore the program's own tab switches; no path may return
  // before the matching decrement.
  ++ChangeSuppressCount;
  if (place.tab == BreakpointPlace::GLOBAL_EVENTS) {
    if (QWidget* global = GlobalEventsTab()) MainForm->PC_Main->setCurrentWidget(global);
  } else if (place.tab == BreakpointPlace::PAGE_EVENTS && MainForm->CurrentPageTabs) {
    TCurrentPageTabs* tabs = MainForm->CurrentPageTabs;
    MainForm->PC_Main->setCurrentWidget(MainForm->TS_Pages);
    // The page comes first, because the row is then selected in the current page's grid; a
    // negative page keeps the current one.
    if (place.page >= 0) SelectCurrentPage(place.page, 0);
    tabs->PC_CurrentPage->setCurrentWidget(tabs->TS_EventDefs);
    if (place.line >= 0) {
      int row = FindEventGridRow(place.line);
      if (row >= 0) tabs->SelectGridRow(GRID_EVENT_LINES, row, false);
    }
    if (place.variablesGrid && MainForm->VariablesTab) Repaint(MainForm->VariablesTab->SG_VarDefs);
  }
  MainForm_RepaintEventGrids();
  --ChangeSuppressCount;
}

void MainForm_ShowEventBreakpoint() { MainForm_ShowBreakpointPlace(EventBreakpointPlace()); }

void MainForm_ShowDataBreakpointLocation(int globalEvent, int page, int line) {
  MainForm_ShowBreakpointPlace(DataBreakpointPlace(globalEvent, page, line));
}

// Must run before the hooks are copied into the global table; the main window calls it just ahead
// of that.
void MainBreakpoints_AddHooks(MainTimerHooks& h) {
  h.showEventBreakpoint = MainForm_ShowEventBreakpoint;
  h.showDataBreakpointLocation = MainForm_ShowDataBreakpointLocation;
  h.repaintEventGrids = MainForm_RepaintEventGrids;
  h.showTransferItem = [](const char* text) {
    if (MainForm) MainForm->Pnl_Status4->setText(QString::fromUtf8(text));
  };
}
