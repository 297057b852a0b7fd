// The event lines and other-commands grids as the user meets them, offscreen, on the demo application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/gui/current_page_tabs.h"
#include "design/pages/gui/string_grid.h"
#include "link/terminal_constants.h"
#include "shell/gui/tests/gui_test_support.h"
#include "shell/main_window_state.h"
#include "design/pages/gui/tests/current_page_tabs_fixture.h"
#include "tests/support/terminal_harness.h"

namespace {

class PageLineGridsWindow : public CurrentPageTabsFixture {
protected:
  void SetUp() override {
    CurrentPageTabsFixture::SetUp();
    if (HasFatalFailure()) return;
    SetCurrentPageNr(0);
    EEP_Command* l = APPL_GetPageLine(0, 140);
    std::memset(l, 0, sizeof *l);
    l->type = LINE_EVENT;
    std::strcpy(l->u.evt.event, "pe");
    std::strcpy(l->u.evt.reaction, "x=1");
    QApplication::processEvents();
  }
};

TEST_F(PageLineGridsWindow, EventCellsShowLongNamesAndStoreCodes) {
  tabs->RefreshLocalEventsTab(0x0F);
  TStringGrid* g = tabs->SG_EventLines;
  int row = -1;
  for (int r = 1; r < g->RowCount(); ++r)
    if (g->Cell(0, r) == "140") row = r;
  ASSERT_GT(row, 0);
  EXPECT_EQ(g->Cell(1, row), "page_enter");
  // What the cell editor does on every keystroke.
  g->SetCell(1, row, "timer2 && (y>1)");
  ASSERT_TRUE(g->CellEdited);
  g->CellEdited(1, row, "timer2 && (y>1)");
  EXPECT_STREQ(APPL_GetPageLine(0, 140)->u.evt.event, "t2 && (y>1)");
}

TEST_F(PageLineGridsWindow, ShowAllListsEverySlot) {
  tabs->RefreshCommandsGrid(0x09);
  EXPECT_EQ(tabs->SG_GeneralCommands->ColCount(), 2);
  tabs->Chk_ShowAllTypesOfDisplayCmds->setChecked(true);
  EXPECT_EQ(tabs->SG_GeneralCommands->ColCount(), 3);
  int slotCount = TerminalConstants.max_commands_per_page < 150 ? TerminalConstants.max_commands_per_page : 150;
  EXPECT_EQ(tabs->SG_GeneralCommands->RowCount(), slotCount + 1);
}

}  // namespace

#include "design/pages/event_grids.h"
#include "design/pages/gui/global_events_tab.h"
#include "link/sim_host.h"

namespace {

TEST_F(PageLineGridsWindow, GlobalEventsTabDeleteUndoAndCatalog) {
  TerminalConstants.max_global_events = 5;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  TGlobalEventsTab tab(nullptr);
  TStringGrid* g = tab.SG_GlobalEvents;
  EXPECT_EQ(g->RowCount(), 6);
  g->SetCell(1, 1, "page_enter");
  g->CellEdited(1, 1, "page_enter");
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  tab.RefreshGlobalEventsTab(0x01);
  EXPECT_EQ(g->Cell(1, 1), "page_enter");
  g->SelectCell(1, 1);
  tab.Btn_DeleteGlobalEvent->click();
  EXPECT_NE(APPL_GetGlobalEvent(0)->type, LINE_EVENT);
  tab.Btn_UndoGlobalEvent->click();
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  EXPECT_EQ(g->Cell(1, 1), "page_enter");
  // Breakpoint from the check box.
  g->SelectCell(1, 1);
  tab.Chk_BrkOnGlobalEvent->click();
  EXPECT_TRUE(EventBreakpointOn(-1, 0));
  tab.Chk_BrkOnGlobalEvent->click();
  EXPECT_FALSE(EventBreakpointOn(-1, 0));
  ASSERT_EQ(tab.GlobalEventExpert->checks.size(), 5u);
}

}  // namespace
