#include <gtest/gtest.h>

#include <vector>

#include "debug/edited_object_mark.h"
#include "terminal/core/app_data.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/page_design_state.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/sim_selection.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/system/touch.h"

namespace {
std::vector<int> dialogs;

class SimSelectionTest : public ::testing::Test {
protected:
  LcdEmuMouseState mouse;
  void SetUp() override {
    Log_Open();
    InitSimulatorHost();
    SetDefaultTerminalConstants();
    TerminalConstants.display_width = 320;
    TerminalConstants.display_height = 240;
    TerminalConstants.touch_panel_s = 0;
    RunMode = 0;
    SimSelection_Reset();
    SimSelectionHook = SimSelectionHooks{};
    SimSelectionHook.elementKind = [](int) { return 2; };   // every line is a button
    SimSelectionHook.openElementDialog = [](int kind) { dialogs.push_back(kind); };
    dialogs.clear();
    ClearObjectAreas();
    for (int n = 0; n < 3; ++n) {
      Page.lines[n].cmd.type = LINE_DISPLAY;
      Page.lines[n].cmd.u.displ.x = static_cast<int16_t>(10 + n);
      Page.lines[n].cmd.u.displ.y = 10;
      RegisterObjectArea(10 + n, 10, 60, 40, n, 0);   // three overlapping elements
    }
    CurrentDisplayLine = -1;
    MarkEditedLineRequest = 1;
  }
  void TearDown() override {
    SimSelectionHook = SimSelectionHooks{};
    RunMode = 0;
    TerminalConstants.touch_panel_s = 0;
    MarkEditedLineRequest = 0;
    ClearObjectAreas();
    TOUCH_Init();   // a click that went to the terminal may have left its pen down
    Log_Close();
  }
  int Click(int x, int y) {
    mouse.pressX = mouse.heldX = x;
    mouse.pressY = mouse.heldY = y;
    mouse.clickPending = 1;
    mouse.buttonHeld = 0;
    SyncSelectionFromSimulator(&mouse);
    return CurrentDisplayLine;
  }
};

TEST_F(SimSelectionTest, RepeatedClicksStepThroughOverlappingElements) {
  EXPECT_EQ(Click(20, 20), 2);
  EXPECT_EQ(Click(21, 21), 1);
  EXPECT_EQ(Click(20, 20), 0);
  EXPECT_EQ(Click(20, 20), 2);   // round again
  EXPECT_EQ(Click(22, 20), 1);
  // More than 5 pixels away: from the topmost again.
  EXPECT_EQ(Click(30, 25), 2);
  EXPECT_EQ(mouse.clickPending, 0);
  // The mark follows the found element.
  SimSelection_UpdateMark(1);
  EXPECT_EQ(EditedObjectMark.on, 1);
  EXPECT_EQ(EditedObjectMark.x1, 12);
  EXPECT_EQ(EditedObjectMark.x2, 60);
  SimSelection_UpdateMark(0);
  EXPECT_EQ(EditedObjectMark.on, 0);
  // A click on nothing keeps the line and forgets the area.
  EXPECT_EQ(Click(200, 200), 2);
  EXPECT_EQ(SimSelection.lastArea, -1);
}

TEST_F(SimSelectionTest, DraggingMovesTheLineWithinTheDisplay) {
  ASSERT_EQ(Click(20, 20), 2);
  mouse.buttonHeld = 1;
  mouse.moved = 1;
  mouse.heldX = 25;
  mouse.heldY = 23;
  SyncSelectionFromSimulator(&mouse);   // the drag starts at the line's position
  EXPECT_EQ(SimSelection.dragging, 1);
  mouse.moved = 1;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(Page.lines[2].cmd.u.displ.x, 12 + 5);
  EXPECT_EQ(Page.lines[2].cmd.u.displ.y, 10 + 3);
  mouse.heldX = 2000;
  mouse.heldY = -500;
  mouse.moved = 1;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(Page.lines[2].cmd.u.displ.x, 320);
  EXPECT_EQ(Page.lines[2].cmd.u.displ.y, 0);
  mouse.buttonHeld = 0;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(SimSelection.dragging, 0);
}

// A click whose mouse wobbles and comes back (a page flip by its "Next >" text, say) leaves the line
// where it was, and the application unchanged.
TEST_F(SimSelectionTest, ADragBackToItsPlaceChangesNothing) {
  ASSERT_EQ(Click(20, 20), 2);
  APPL_Modified() = 0;
  ProgramModified = 0;
  mouse.buttonHeld = 1;
  for (int x : {22, 20}) {   // away and back: the drag starts, then the line would go where it is
    mouse.heldX = x;
    mouse.moved = 1;
    SyncSelectionFromSimulator(&mouse);
  }
  EXPECT_EQ(Page.lines[2].cmd.u.displ.x, 12);
  EXPECT_EQ(APPL_Modified(), 0);
  mouse.heldX = 23;
  mouse.moved = 1;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(Page.lines[2].cmd.u.displ.x, 15);
  EXPECT_EQ(APPL_Modified(), 1);
  mouse.buttonHeld = 0;
  SyncSelectionFromSimulator(&mouse);
  APPL_Modified() = 0;
}

TEST_F(SimSelectionTest, DoubleClickOpensTheButtonDialogOnlyWhenStopped) {
  ASSERT_EQ(Click(20, 20), 2);
  mouse.doubleClick = 1;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(dialogs, std::vector<int>{2});
  RunMode = 1;
  mouse.doubleClick = 1;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(dialogs, std::vector<int>{2});   // no dialog while running
  EXPECT_EQ(RunMode, 2);                     // the lines stay put while edited
  EXPECT_EQ(mouse.doubleClick, 0);
}

TEST_F(SimSelectionTest, RunningTouchTerminalGetsTheClick) {
  TerminalConstants.touch_panel_s = 1;
  RunMode = 1;
  mouse.pressX = mouse.heldX = 20;
  mouse.pressY = mouse.heldY = 20;
  mouse.clickPending = 1;
  mouse.buttonHeld = 1;
  SyncSelectionFromSimulator(&mouse);
  EXPECT_EQ(CurrentDisplayLine, -1);
  EXPECT_EQ(mouse.penDown, 1);   // a pen down went to the terminal
  EXPECT_EQ(mouse.clickPending, 0);
  EXPECT_EQ(SimSelection.lastArea, -1);
}
}  // namespace
