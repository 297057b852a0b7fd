// The event grids: stored and shown texts, widths, rows, write-back, the global table's Delete and
// Undo, event lines created from the empty row, colours, the breakpoint and the tried reaction.
#include <cstring>

#include "design/pages/event_grids.h"
#include "design/pages/tests/page_test_support.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"

namespace {

using EventGrids = PageTest;

// Calls the event grids' and panels' functions directly and checks what reaches the event tables,
// with no window drawn. Typed text is coded on its way into a slot of the global table or a line
// of a page, and read back through the row and panel functions. Tests share global state such as
// TerminalConstants, ProgramModified and ChangeSuppressCount, so each sets what it depends on
// before acting. The last two tests boot a running demo application instead, because a tried
// reaction and a breakpoint take effect only as the terminal ticks.
TEST_F(EventGrids, EventTextsAreStoredCodedAndShownLong) {
  struct Case { const char* typed; const char* stored; const char* shown; } cases[] = {
      {"page_enter", "pe", "page_enter"},
      {"timer0 && (x>0)", "t0 && (x>0)", "t0 && (x>0)"},
      {"str(\"page_enter\")", "str(\"page_enter\")", "str(\"page_enter\")"},
      {"kd", "kd", "kd"},
  };
  for (const Case& c : cases) {
    char stored[MAX_EVENT_STRING_LEN + 1];
    // Coding shortens a name inside a longer expression but leaves quoted text alone. Showing does
    // not reverse that everywhere: "pe" becomes "page_enter" again, while "t0 && (x>0)" stays
    // short.
    StoreEventText(c.typed, stored);
    EXPECT_STREQ(stored, c.stored) << c.typed;
    EXPECT_EQ(EventTextShown(stored), c.shown) << c.typed;
  }
  // A text longer than the field is not stored at all: a cut would leave a broken expression.
  char stored[MAX_EVENT_STRING_LEN + 1] = "kept";
  EXPECT_FALSE(StoreEventText(std::string(300, 'a'), stored));
  EXPECT_STREQ(stored, "kept");
  // A reaction has room for 128 characters, so 129 is the first length refused.
  EXPECT_FALSE(StoreReactionText(std::string(129, 'a'), stored));
  EXPECT_STREQ(stored, "kept");
}

TEST_F(EventGrids, ColumnWidths) {
  EXPECT_EQ(EventGridColWidths(500), (std::array<int, 3>{26, 150, 302}));
  // At 500 and 1200 the columns add up to 22 less than the grid's width. At 200 they add up to 346
  // and overrun it, as the text columns do not shrink to fit.
  EXPECT_EQ(EventGridColWidths(200), (std::array<int, 3>{26, 80, 240}));
  EXPECT_EQ(EventGridColWidths(1200), (std::array<int, 3>{26, 300, 852}));
}

TEST_F(EventGrids, GlobalRowsWriteBackDeleteAndUndo) {
  TerminalConstants.max_global_events = 0;
  // A table of size zero still yields one row, with an empty number.
  ASSERT_EQ(GlobalEventsGridRows().size(), 1u);
  EXPECT_TRUE(GlobalEventsGridRows()[0].nr.empty());

  TerminalConstants.max_global_events = 10;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  ProgramModified = 0;
  // Selecting a free slot writes nothing; typing into it makes an event and marks the program.
  EXPECT_EQ(ApplyGlobalEventsGridRow(3, {"2", "", ""}), 0);
  EXPECT_EQ(APPL_GetGlobalEvent(2)->type, 0);
  // Grid rows count from 1 and slots from 0, so row 1 writes slot 0.
  EXPECT_EQ(GlobalEventsGrid_SetEditText(1, {"0", "page_enter", "a=1"}), 1);
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  GlobalEventsGrid_SetEditText(2, {"1", "timer1", "b=2"});
  auto rows = GlobalEventsGridRows();
  // The row count follows max_global_events, not the two events in use.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].event, "page_enter");
  EXPECT_EQ(rows[1].nr, "1");
  // Beyond the table and row 0.
  EXPECT_EQ(ApplyGlobalEventsGridRow(11, {"10", "x", "y"}), 0);
  EXPECT_EQ(ApplyGlobalEventsGridRow(0, {"", "x", "y"}), 0);
  EXPECT_TRUE(Logged("Error#801: Illegal string grid index (0)"));

  ProgramModified = 0;
  ASSERT_EQ(DeleteGlobalEvent(0), 1);
  EXPECT_EQ(ProgramModified, 1);
  // Deleting closes the gap: the event of slot 1 moves down to slot 0 and the last slot becomes
  // free.
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "t1");
  EXPECT_EQ(APPL_GetGlobalEvent(MAX_GLOBAL_EVENT_DEFS - 1)->type, 0);
  ASSERT_EQ(UndoGlobalEvents(), 1);
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "pe");
  EXPECT_STREQ(APPL_GetGlobalEvent(1)->u.evt.event, "t1");

  // A row move rotates the texts among the slots; the numbers stay.
  rows = GlobalEventsGridRows();
  std::swap(rows[0], rows[1]);
  // The handler expects rows already in their new order, hence the swap first. It then renumbers
  // them in place, so the row that carried "1" reads "0" again, and writes the texts to the slots.
  GlobalEventsGrid_RowMoved(rows, 1, 2);
  EXPECT_EQ(rows[0].nr, "0");
  EXPECT_STREQ(APPL_GetGlobalEvent(0)->u.evt.event, "t1");
  EXPECT_STREQ(APPL_GetGlobalEvent(1)->u.evt.event, "pe");
}

TEST_F(EventGrids, LocalRowsNewLinesAndBuffer) {
  UsePages(0, 0);
  SetCurrentPageNr(0);
  SetLine(0, 3, LINE_EVENT);
  SetLine(0, 120, LINE_EVENT);
  auto rows = EventLinesGridRows(0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].nr, "120");
  EXPECT_EQ(rows[1].nr, "3");

  ProgramModified = 0;
  EventGridRow edited{"3", "page_quit", "c=1"};
  // The result is the number of the line written, here 3, unlike the global grid's plain 1.
  EXPECT_EQ(EventLinesGrid_SetEditText(2, edited), 3);
  EXPECT_STREQ(APPL_GetPageLine(0, 3)->u.evt.event, "pq");
  EXPECT_EQ(ProgramModified, 1);
  EXPECT_EQ(PendingDisplayPage, 0);
  EXPECT_EQ(ApplyEventLinesGridRow(4, {"", "x", ""}), 0);
  EXPECT_TRUE(Logged("Error#701: Illegal string grid index (4)"));

  // Copy, delete into the buffer, paste back.
  ASSERT_EQ(CopyEventLine(3), 1);
  EXPECT_STREQ(LineBuffer.slot[2].u.evt.event, "pq");
  ASSERT_EQ(DeleteEventLine(120), 1);
  ASSERT_EQ(DeleteEventLine(3), 1);
  // The list is empty now; the one row left is the blank one for a new event.
  EXPECT_EQ(EventLinesGridRows(0).size(), 1u);
  ASSERT_EQ(InsertEventLine(-1, true), 1);
  rows = EventLinesGridRows(0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].nr, "149");
  EXPECT_EQ(rows[0].event, "page_quit");

  // The empty row of an empty list gets line max_commands_per_page - 1.
  ASSERT_EQ(DeleteEventLine(149), 1);
  // A lower limit shows that the new line's number follows the setting: 99 here, not 149 as
  // before.
  TerminalConstants.max_commands_per_page = 100;
  EventGridRow empty = EventLinesGridRows(0)[0];
  ASSERT_TRUE(empty.nr.empty());
  empty.event = "always";
  EXPECT_EQ(EventLinesGrid_SetEditText(1, empty), 99);
  // The new number is also written into the caller's row, which until then named no line.
  EXPECT_EQ(empty.nr, "99");
  EXPECT_STREQ(APPL_GetPageLine(0, 99)->u.evt.event, "1");

  ChangeSuppressCount = 1;
  EXPECT_EQ(DeleteEventLine(99), 0);
  EXPECT_TRUE(Logged("Problem: Cannot modify during update."));
  ChangeSuppressCount = 0;
}

// Every key of a cell is written through; a reaction that grows beyond its 128 characters is
// refused at the end of the edit and the line gets back what it held when the typing began, not
// the first 128 characters that earlier keys left.
TEST_F(EventGrids, LocalRowRefusedAtTheEndOfItsEditKeepsTheLineOfItsStart) {
  UsePages(0, 0);
  SetCurrentPageNr(0);
  SetLine(0, 3, LINE_EVENT);
  // This has to be a copy, not a pointer, because each key below overwrites the line in place.
  const EEP_Command atStart = *APPL_GetPageLine(0, 3);
  std::string reaction = "Level=1";
  while (reaction.size() < 175) reaction += ";Level=Level+1";
  // "Level=1" has 7 characters and twelve pieces of 14 bring it to exactly 175, so the resize
  // matters only if those texts change.
  reaction.resize(175);
  EventGridRow cells{"3", EventTextShown(atStart.u.evt.event), ""};
  // Each pass hands over the whole text so far, as typing does. From the 129th character on, the
  // line keeps its first 128.
  for (size_t n = 1; n <= reaction.size(); ++n) {
    cells.reaction = reaction.substr(0, n);
    EventLinesGrid_SetEditText(1, cells);
  }
  EXPECT_EQ(std::strlen(APPL_GetPageLine(0, 3)->u.evt.reaction), 128u) << "the keys wrote through up to the room";
  // The check must use the cell's 175 characters, since the line holds only 128 and would pass.
  // The result is the reason for refusal, or empty when the edit is accepted.
  const std::string why = EventLinesGrid_EndEdit(1, cells, &atStart);
  EXPECT_NE(why.find("175 characters are more than the 128"), std::string::npos) << why;
  EXPECT_EQ(std::memcmp(APPL_GetPageLine(0, 3), &atStart, sizeof atStart), 0);
  cells.reaction = "Level=2";
  EventLinesGrid_SetEditText(1, cells);
  EXPECT_EQ(EventLinesGrid_EndEdit(1, cells, &atStart), "");
  EXPECT_STREQ(APPL_GetPageLine(0, 3)->u.evt.reaction, "Level=2");
}

TEST_F(EventGrids, PanelsShowEditAndTakeTheBuildersText) {
  TerminalConstants.max_global_events = 4;
  TerminalConstants.max_event_string_length = 60;
  std::memset(APPL_GetGlobalEvent(0), 0, sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS);
  // Row 0 belongs to no slot and gives -1; row 3 gives slot 2.
  EXPECT_EQ(GetCurrentGlobalEvent(0), -1);
  EXPECT_EQ(GetCurrentGlobalEvent(3), 2);
  EXPECT_FALSE(GlobalEventPanel(1).valid) << "a free slot";
  ProgramModified = 0;
  EXPECT_EQ(GlobalEventPanelEdited(1, false, "x"), 0) << "the edit boxes of a free slot are disabled";
  // "Add event..." makes the slot an event, "Add reaction..." fills its reaction.
  ASSERT_EQ(StoreBuiltGlobalEvent(1, false, "page_enter"), 1);
  ASSERT_EQ(StoreBuiltGlobalEvent(1, true, "g(2)"), 1);
  EXPECT_EQ(ProgramModified, 1);
  EventPanel p = GlobalEventPanel(1);
  EXPECT_TRUE(p.valid);
  EXPECT_EQ(p.label, "1");
  EXPECT_EQ(p.event, "page_enter");
  EXPECT_EQ(p.reaction, "g(2)");
  EXPECT_EQ(p.maxEvent, 60);
  // With four events allowed the slots are 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(StoreBuiltGlobalEvent(4, false, "pe"), 0) << "beyond max_global_events";
  // "Add reaction..." on a free slot keeps the confirmed reaction: the slot becomes an event.
  ASSERT_EQ(StoreBuiltGlobalEvent(2, true, "g(3)"), 1);
  EXPECT_TRUE(GlobalEventPanel(2).valid);
  EXPECT_EQ(GlobalEventPanel(2).reaction, "g(3)");
  EXPECT_EQ(GlobalEventPanelEdited(1, false, "timer3"), 1);
  EXPECT_STREQ(APPL_GetGlobalEvent(1)->u.evt.event, "t3");
  // Page -1 stands for the global table; a local event is named by its page number.
  SetEventBreakpointFromGrid(-1, 1, true);
  EXPECT_TRUE(GlobalEventPanel(1).breakpoint);
  SetEventBreakpointFromGrid(-1, 1, false);

  // Local: the reaction from the builder is coded as well; panel edits show at the next tick.
  SetCurrentPageNr(0);
  SetLine(0, 7, LINE_EVENT);
  EXPECT_FALSE(EventLinePanel(6).valid);
  ASSERT_EQ(StoreBuiltEventLine(7, true, "never"), 1);
  EXPECT_STREQ(APPL_GetPageLine(0, 7)->u.evt.reaction, "0");
  // Page 0 is a valid value, so the marker starts at -1 to make the request visible.
  PendingDisplayPage = -1;
  ASSERT_EQ(EventLinePanelEdited(7, true, "y=1"), 1);
  EXPECT_EQ(PendingDisplayPage, 0);
  EXPECT_EQ(EventLinePanel(7).reaction, "y=1");
  ++ChangeSuppressCount;
  // The refusal also matters further down: had "y=2" been stored, Apply would have confirmed it
  // and Undo could not return "y=1".
  EXPECT_EQ(EventLinePanelEdited(7, true, "y=2"), 0);
  --ChangeSuppressCount;

  // Apply confirms the page for the Undo of the tab.
  ApplyEventDefs();
  EXPECT_EQ(SelectedPageCopyNr, 0);
  // Writing straight into the page leaves the confirmed copy as it was, so only that copy can
  // bring back "y=1".
  std::strcpy(APPL_GetPageLine(0, 7)->u.evt.reaction, "y=3");
  ASSERT_EQ(UndoEventDefs(), 1);
  EXPECT_STREQ(APPL_GetPageLine(0, 7)->u.evt.reaction, "y=1");
}

TEST_F(EventGrids, ColoursAndBreakpointDot) {
  // The cases fix which mark wins. In the number column 0x20 beats the resume mark, which beats
  // 0x01. The event column ignores both 0x20 and the resume mark and gives -1.
  struct Case { int col; uint8_t status; bool resume; int32_t colour; } cases[] = {
      {EGC_NR, 0x20, true, 0xFFC0C0},   {EGC_NR, 0x01, true, 0xFFFF00},   {EGC_NR, 0x01, false, 0xC0FFC0},
      {EGC_EVENT, 0x11, false, 0xFFC0C0}, {EGC_EVENT, 0x20, true, -1},     {EGC_REACTION, 0x21, false, 0xC0FFC0},
      {EGC_REACTION, 0x20, false, 0xFFC0C0}, {EGC_REACTION, 0x00, true, 0xFFFF00}, {EGC_NR, 0, false, -1},
  };
  // The cast makes a failure print the status as a number; a uint8_t would appear as a character.
  for (const Case& c : cases) EXPECT_EQ(EventCellBackground(c.col, c.status, c.resume), c.colour) << c.col << " " << int(c.status);

  SetEventBreakpointFromGrid(-1, 4, true);
  EXPECT_TRUE(EventBreakpointOn(-1, 4));
  // A breakpoint belongs to page and number together, so number 4 on page 0 stays off.
  EXPECT_FALSE(EventBreakpointOn(0, 4));
  SetEventBreakpointFromGrid(-1, 4, false);
  EXPECT_FALSE(EventBreakpointOn(-1, 4));
}

class EventGridsRunning : public ::testing::Test {
protected:
  void SetUp() override {
    HarnessBootOptions options;
    demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    options.appFile = demo.c_str();
    ASSERT_EQ(Harness_Boot(options), 1);
    ChangeSuppressCount = 0;
    TerminalConstants.max_global_events = 100;
  }
  void TearDown() override { Harness_Shutdown(); }
  std::string demo;
};

TEST_F(EventGridsRunning, TestReactionRunsOnceAtTheNextPassAndBlankDoesNothing) {
  ExecuteReactionNow("   ");
  Harness_Tick(2);
  EXPECT_EQ(PendingTestReaction[0], 0);
  ExecuteReactionNow(std::string("Speed:=77") + std::string(100, ' '));
  // The 9 characters of the command and 100 blanks make 109, cut to 80; the command survives
  // because it comes first.
  EXPECT_EQ(std::strlen(PendingTestReaction), 80u);
  Harness_Tick(1);
  std::string value;
  ASSERT_TRUE(Harness_ReadVariable("Speed", &value));
  EXPECT_EQ(value.substr(0, 2), "77");
  // The pass that runs the reaction also empties the text, so the next pass finds nothing to
  // repeat.
  EXPECT_EQ(PendingTestReaction[0], 0);
}

TEST_F(EventGridsRunning, BreakpointSetInTheGridHaltsTheEventScan) {
  // A free slot is searched for so that the demo's own events are not overwritten.
  int slot = -1;
  for (int i = 0; i < MAX_GLOBAL_EVENT_DEFS && slot < 0; ++i)
    if (APPL_GetGlobalEvent(i)->type != LINE_EVENT) slot = i;
  ASSERT_GE(slot, 0);
  // "always" needs no input to fire, so the scan is sure to reach the breakpoint within the ticks
  // below.
  ASSERT_EQ(GlobalEventsGrid_SetEditText(slot + 1, {std::to_string(slot), "always", "Speed:=5"}), 1);
  SetEventBreakpointFromGrid(-1, slot, true);
  ASSERT_EQ(RunMode, 1);
  Harness_Tick(3);
  EXPECT_EQ(EventBreakpoint.state, 2);
  EXPECT_STREQ(EventBreakpoint.reaction, "Speed:=5");
  EXPECT_EQ(DisplayBreakResume.halted, 1);
  EXPECT_EQ(DisplayBreakResume.where, 1);
}

}  // namespace
