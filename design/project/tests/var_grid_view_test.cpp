// How the Variables grid draws its rows and answers the pointer and the data type box.
#include "design/project/var_grid_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "candb/cdb_to_variable.h"
#include "design/pages/dialog_service.h"
#include "design/pages/tests/harness_dialogs_test.h"
#include "design/project/var_defs_grid.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_timer.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

namespace {

// Starts every test from the same four definitions. Grid row 0 is the header and row n shows
// definition n-1, so "1abc" on channel 255 is row 2 and the same name on channel 32 is row 3.
class VarGridView : public HarnessDialogsTest {
protected:
  void SetUp() override {
    HarnessDialogsTest::SetUp();
    // ASSERT failures in the base SetUp only return from that function, so the check here stops
    // this fixture from building on a terminal that did not start.
    if (HasFatalFailure()) return;
    VAR_ClearAll();
    TerminalConstants.max_nr_of_variables = 255;
    ToolSettings.ShowVarValuesInDefinitionTable = 0;
    DataBreakpoint = DataBreakpointRec{};
    std::memset(VarGridMarks, 0, sizeof VarGridMarks);
    Define(0, "Speed", 255);
    Define(1, "1abc", 255);
    Define(2, "1abc", 32);
    Define(3, "Torque", 255);
    // Define writes straight into the definition table, so the name index and the grid's cells
    // have to be rebuilt afterwards, in this order.
    VAR_BuildNameIndex();
    VarGrid_Fill();
  }
  void TearDown() override {
    ToolSettings.ShowVarValuesInDefinitionTable = 1;
    DataBreakpoint = DataBreakpointRec{};
    std::memset(VarGridMarks, 0, sizeof VarGridMarks);
    HarnessDialogsTest::TearDown();
  }
  static void Define(int n, const char* name, int channel) {
    EEP_VarDef& v = *VAR_GetDef(n);
    // Clears what an earlier definition left in the channel-specific fields. The strcpy after it
    // has no bound, so test names must fit the name field.
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.name, name);
    v.channel = static_cast<uint8_t>(channel);
    v.dataType = 4;
    v.access = 1;
    v.scaleFactor = v.scaleDivisor = 1;
    v.daqChannel = -1;
  }
};

TEST_F(VarGridView, BadNamesFramedRedExceptOnTheRoziVozChannel) {
  for (int col = 0; col < VarDefGrid.ColCount(); ++col) {
    EXPECT_TRUE(VarGrid_CellLook(col, 2).redFrame) << col;
    EXPECT_FALSE(VarGrid_CellLook(col, 3).redFrame) << col;
    EXPECT_FALSE(VarGrid_CellLook(col, 1).redFrame) << col;
  }
  EXPECT_FALSE(VarGrid_CellLook(1, 0).redFrame) << "the header";
}

TEST_F(VarGridView, ConversionMarksColourTheirRows) {
  // The marks are indexed by grid row, not by definition: entry 4 colours the row of definition 3.
  // A background of -1 is a row without a colour of its own.
  VarGridMarks[1] = VAR_MARK_UPDATED;
  VarGridMarks[4] = VAR_MARK_CREATED;
  EXPECT_EQ(VarGrid_CellLook(3, 1).background, 0xC0FFC0);
  EXPECT_EQ(VarGrid_CellLook(3, 4).background, 0xFFFFC0);
  EXPECT_EQ(VarGrid_CellLook(3, 3).background, -1);
}

TEST_F(VarGridView, BreakpointDotFollowsTheState) {
  std::strcpy(DataBreakpoint.name, "Torque");
  const struct { int state; int32_t dot; } cases[] = {{0, VARDOT_SILVER}, {1, VARDOT_YELLOW}, {2, VARDOT_RED}};
  for (const auto& c : cases) {
    DataBreakpoint.state = c.state;
    EXPECT_EQ(VarGrid_CellLook(0, 4).dot, c.dot) << c.state;
  }
  EXPECT_EQ(VarGrid_CellLook(1, 4).dot, -1) << "only the Nr column";
  EXPECT_EQ(VarGrid_CellLook(0, 1).dot, -1) << "another variable";
  // A second row of that name: the breakpoint watches the variable the terminal finds by the name,
  // and only its row has the dot.
  Define(4, "Torque", 255);
  VAR_BuildNameIndex();
  VarGrid_Fill();
  const int watched = VAR_FindByName("Torque") + 1;
  ASSERT_GE(watched, 4);
  // Compares two booleans: the dot is missing exactly where the row is not the watched one. The
  // test leaves open whether row 4 or 5 wins, as both are named "Torque".
  for (int row : {4, 5}) EXPECT_EQ(VarGrid_CellLook(0, row).dot == -1, row != watched) << row;
}

TEST_F(VarGridView, RightClickMakesTheRowCurrentAndTheTypeBoxAppliesTheGrid) {
  VarDefGrid.row = 1;
  VarGrid_RightButtonDown(3, 4);
  EXPECT_EQ(VarDefGrid.row, 4);
  EXPECT_EQ(VarDefGrid.col, 3);
  VarGrid_RightButtonDown(0, 0);
  EXPECT_EQ(VarDefGrid.row, 4) << "the header is not taken";

  int selected = -2;
  std::vector<std::string> items = VarGrid_DataTypeItems("F32", &selected);
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(selected, 8);
  EXPECT_EQ(items[12], "???");
  VarGrid_DataTypeItems("???", &selected);
  EXPECT_EQ(selected, 16) << "the last equal item";

  VarDefGrid.SetCell(VG_NAME, 1, "Velocity");   // a pending edit of another row
  VarGrid_DataTypeChosen("F32");
  // Row 4 is current since the right click, so definition 3 takes type 8, which is also the list
  // position of "F32" above.
  EXPECT_EQ(VAR_GetDef(3)->dataType, 8);
  EXPECT_STREQ(VAR_GetDef(0)->name, "Velocity") << "the whole grid is applied";
  VarDefGrid.row = 0;
  EXPECT_FALSE(VarGrid_DataTypeBoxShown());
}
TEST_F(VarGridView, PointerHintGoesToTheStatusLineUnlessItIsTaken) {
  // The hook's lambda captures nothing, so the string it writes needs static storage. The
  // assignment below resets it, because an initializer would run just once.
  static std::string status;
  status = "old";
  MainTimerHook = MainTimerHooks{};
  MainTimerHook.showStatusText = [](const char* t) { status = t; };
  VarDefGrid.SetCell(VG_NAME, 1, "Speed");
  VAR_GetVals(0)->intValue = 5;
  VAR_GetVals(0)->value = 5;
  MainTimer.statusMessageKind = 0;
  VarGrid_PointerOverCell("Speed*2", 1);
  EXPECT_EQ(status, "Speed*2 = 10");
  EXPECT_EQ(MainTimer.statusMessageKind, 2);
  VarGrid_PointerOverCell("12", 0);
  EXPECT_EQ(status, "") << "a plain number shows nothing and takes the hint away";
  EXPECT_EQ(MainTimer.statusMessageKind, 0);
  // A kind other than the hint's own 2 means another message holds the status line, so the pointer
  // must leave the text alone.
  MainTimer.statusMessageKind = 4;
  status = "breakpoint";
  VarGrid_PointerOverCell("Speed*2", 1);
  EXPECT_EQ(status, "breakpoint");
  MainTimer.statusMessageKind = 0;
  MainTimerHook = MainTimerHooks{};
}
}  // namespace
