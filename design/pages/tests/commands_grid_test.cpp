// The other-commands grid: listed rows in both modes, raw record edits, row moves, the line buffer.
#include <cstring>

#include "design/pages/commands_grid.h"
#include "design/pages/tests/page_test_support.h"

namespace {

class CommandsGrid : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 0);
    SetCurrentPageNr(0);
    std::memset(&LineBuffer, 0, sizeof LineBuffer);
  }
};

TEST_F(CommandsGrid, RowsInBothModesAndRecordEdits) {
  auto rows = CommandsGridRows(0, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].nr.empty());
  SetLine(0, 0, LINE_DISPLAY, 16);
  SetLine(0, 1, LINE_COMMAND);
  SetLine(0, 149, LINE_EVENT);
  APPL_GetPageLine(0, 2)->type = 7;
  rows = CommandsGridRows(0, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].nr, "1");
  EXPECT_EQ(rows[0].text, "C1");
  rows = CommandsGridRows(0, true);
  ASSERT_EQ(rows.size(), 150u);
  EXPECT_EQ(rows[0].type, "d");
  EXPECT_NE(rows[0].text.find("yp=16"), std::string::npos) << rows[0].text;
  EXPECT_EQ(rows[2].type, "?");
  EXPECT_EQ(rows[3].text, "unused");
  EXPECT_EQ(rows[149].type, "e");
  EXPECT_NE(rows[149].text.find("E149"), std::string::npos);

  // Line 149 is edited like any other; an unused slot and an unknown type do not change.
  ProgramModified = 0;
  CommandGridRow last = rows[149];
  last.text = "ev=\"pe\",re=\"x=1\"";
  EXPECT_EQ(CommandsGrid_SetEditText(150, last, true), 1);
  EXPECT_STREQ(APPL_GetPageLine(0, 149)->u.evt.event, "pe");
  EXPECT_STREQ(APPL_GetPageLine(0, 149)->u.evt.reaction, "x=1");
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(CommandsGrid_SetEditText(4, {"3", "", "cmd x"}, true), 0);
  EXPECT_EQ(APPL_GetPageLine(0, 3)->type, 0);
  EXPECT_EQ(CommandsGrid_SetEditText(3, {"2", "?", "cmd x"}, true), 0);
  // A malformed key list changes the display line only as far as it is read.
  EXPECT_EQ(CommandsGrid_SetEditText(1, {"0", "d", "xp=33,yp=(,"}, true), 1);
  EXPECT_EQ(APPL_GetPageLine(0, 0)->type, LINE_DISPLAY);
  EXPECT_EQ(APPL_GetPageLine(0, 0)->u.displ.x, 33);
  EXPECT_EQ(ApplyCommandGridRow(5, {"", "cmd", "x"}, false), 0);
  EXPECT_TRUE(Logged("Error#701: Illegal string grid index (5)"));
}

// A command longer than its line is refused whole, also when the keys wrote its start through:
// the end of the edit puts back the line of the edit's start (643 characters were stored as 255).
TEST_F(CommandsGrid, ACommandLongerThanItsLineIsRefusedAtTheEndOfItsEdit) {
  SetCurrentPageNr(0);
  SetLine(0, 1, LINE_COMMAND);
  const EEP_Command atStart = *APPL_GetPageLine(0, 1);
  const size_t room = sizeof atStart.u.cmd.text - 1;
  std::string command;
  while (command.size() < 643) command += "Level=Level+1;";
  command.resize(643);
  CommandGridRow cells{"1", "cmd", ""};
  std::string refused;
  for (size_t n : {room - 1, room, room + 1, command.size()}) {
    cells.text = command.substr(0, n);
    refused.clear();
    CommandsGrid_SetEditText(1, cells, false, &refused);
    EXPECT_EQ(refused.empty(), n <= room) << n << ": " << refused;
  }
  EXPECT_EQ(std::strlen(APPL_GetPageLine(0, 1)->u.cmd.text), room) << "the keys wrote through up to the room";
  const std::string why = CommandsGrid_EndEdit(1, cells, false, &atStart);
  EXPECT_NE(why.find("643 characters are more than the " + std::to_string(room)), std::string::npos) << why;
  EXPECT_EQ(std::memcmp(APPL_GetPageLine(0, 1), &atStart, sizeof atStart), 0);
}

TEST_F(CommandsGrid, RowMovesRotateTheTexts) {
  for (int k = 0; k < 6; ++k) SetLine(0, k, LINE_COMMAND);
  auto rows = CommandsGridRows(0, false);
  CommandGridRow moved = rows[1];
  rows.erase(rows.begin() + 1);
  rows.insert(rows.begin() + 4, moved);
  CommandsGrid_RowMoved(rows, 2, 5, false);
  const char* expected[] = {"C0", "C2", "C3", "C4", "C1", "C5"};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(rows[k].nr, std::to_string(k));
    EXPECT_EQ(LineText(0, k), expected[k]) << k;
  }
}

TEST_F(CommandsGrid, BufferAndShowAllToggle) {
  SetLine(0, 0, LINE_COMMAND);
  SetLine(0, 1, LINE_DISPLAY);
  SetLine(0, 149, LINE_EVENT);
  // Outside show-all mode display and event lines are refused.
  EXPECT_EQ(CopyCommandLine(1, false), 0);
  EXPECT_EQ(DeleteCommandLine(149, false), 0);
  EXPECT_TRUE(Logged("Error: Current line is no \"command\" line."));
  // Copy an event in show-all mode, New gives an empty event, Paste the copied one.
  ASSERT_EQ(CopyCommandLine(149, true), 1);
  EXPECT_EQ(LineBuffer.lastType, LINE_EVENT);
  ASSERT_EQ(InsertCommandLine(-1, false, true), 1);
  ASSERT_EQ(DeleteCommandLine(148, false), 0);
  EXPECT_EQ(APPL_GetPageLine(0, 148)->type, LINE_EVENT);
  EXPECT_STREQ(APPL_GetPageLine(0, 148)->u.evt.event, "");
  ASSERT_EQ(InsertCommandLine(-1, true, true), 1);
  EXPECT_STREQ(APPL_GetPageLine(0, 147)->u.evt.event, "E149");
  // New outside show-all mode inserts a command line.
  ASSERT_EQ(InsertCommandLine(0, false, false), 1);
  EXPECT_EQ(APPL_GetPageLine(0, 0)->type, LINE_COMMAND);
  EXPECT_EQ(LineText(0, 1), "C0");

  auto all = CommandsGridRows(0, true);
  auto cmds = CommandsGridRows(0, false);
  EXPECT_EQ(RowShowingLine(cmds, 1), 2);
  EXPECT_EQ(RowShowingLine(all, 1), 2);
  EXPECT_EQ(RowShowingLine(cmds, 2), 1);   // a display line is not listed
}

}  // namespace
