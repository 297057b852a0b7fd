// The current page and line: selection with its update bits, the pending switch, Undo, the line
// lookups, clicks on the simulated display and the graphic editor's copy.
#include <cstring>

#include "candb/candb_browser.h"
#include "debug/object_marks.h"
#include "design/pages/tests/page_test_support.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

namespace {

// Selects pages and lines through the free functions of the page design state and reads the result
// back from globals such as CurrentPageNr, PendingDisplayPage and UpdateRequestFlags. A test first
// fills application lines, then sets fields of the view object (sub-tab, grids, editor copy),
// makes the call and compares. Page edits go straight into the application's records through
// APPL_GetPage and APPL_GetPageLine, so Undo and the editor copy are judged by what ends up in
// those records. Because the globals carry over from call to call, a test resets the ones it is
// about to compare.
class PageDesignState : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 4);
  }
};

TEST_F(PageDesignState, SelectingTheShownPageAgainOnlyMovesTheCursorUnlessForced) {
  SelectCurrentPage(2, 0);
  EXPECT_EQ(CurrentPageNr, 2);
  EXPECT_EQ(CurrentPageNumber(), 2);
  EXPECT_EQ(SelectedPageCopyNr, 2);

  // Zeroed before each call so that the bits compared come from that call alone: the same page
  // unforced gives one bit, while a forced call or another page adds UPD_PAGE_SWITCHED.
  UpdateRequestFlags = 0;
  SelectCurrentPage(2, 0);
  EXPECT_EQ(UpdateRequestFlags, UPD_CURRENT_PAGE);
  UpdateRequestFlags = 0;
  SelectCurrentPage(2, 1);
  EXPECT_EQ(UpdateRequestFlags, UPD_CURRENT_PAGE | UPD_PAGE_SWITCHED);
  UpdateRequestFlags = 0;
  SelectCurrentPage(3, 0);
  EXPECT_EQ(UpdateRequestFlags, UPD_CURRENT_PAGE | UPD_PAGE_SWITCHED);
  EXPECT_EQ(CurrentPageNumber(), 3);
  EXPECT_EQ(ChangeSuppressCount, 0);
}

TEST_F(PageDesignState, PendingSwitchWinsAndIllegalPagesAreRefused) {
  SelectCurrentPage(1, 0);
  // While a switch to page 3 is pending, a request for 5 is dropped and one for 3 goes through.
  // The value -1 below means that nothing is pending.
  PendingDisplayPage = 3;
  SelectCurrentPage(5, 0);
  EXPECT_EQ(CurrentPageNr, 1);
  SelectCurrentPage(3, 0);
  EXPECT_EQ(CurrentPageNr, 3);

  PendingDisplayPage = -1;
  SelectCurrentPage(10, 0);   // the page count is 10
  EXPECT_EQ(CurrentPageNr, 3);
  // One entry in total, so the request for page 5 above was dropped without a dialog, while the
  // page number out of range is reported.
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, "illegal page number.");

  view.editing = true;   // a cell editor of the display-lines grid is open
  SelectCurrentPage(1, 0);
  EXPECT_EQ(CurrentPageNr, 3);
}

TEST_F(PageDesignState, UndoOnTheDisplayLinesTabSwapsWithTheCopy) {
  SetLine(2, 0, LINE_DISPLAY);
  SelectCurrentPage(2, 0);
  std::strcpy(APPL_GetPageLine(2, 0)->u.displ.format, "edited");

  // Undo exchanges page and copy: the first click brings back "L0" and puts "edited" into the
  // copy, the second brings "edited" back.
  Btn_UndoPageDispClick();
  EXPECT_EQ(LineText(2, 0), "L0");
  EXPECT_EQ(PendingDisplayPage, 2);
  EXPECT_EQ(std::string(Page.lines[0].cmd.u.displ.format), "L0");   // the simulator shows the undone page
  Btn_UndoPageDispClick();
  EXPECT_EQ(LineText(2, 0), "edited");

  // The header's Undo keeps its copy, so it can be repeated.
  KeepUndoCopyOfCurrentPage();
  // The copy was taken while the name was still "P2". An exchanging Undo would bring back
  // "renamed" on the second click; here both clicks give "P2".
  std::strcpy(APPL_GetPage(2)->header.name, "renamed");
  Btn_UndoPageHeaderClick();
  EXPECT_EQ(PageName(2), "P2");
  std::strcpy(APPL_GetPage(2)->header.name, "again");
  Btn_UndoPageHeaderClick();
  EXPECT_EQ(PageName(2), "P2");
}

TEST_F(PageDesignState, UndoAfterDeletingAnEarlierPageRestoresTheRightPage) {
  SetLine(3, 0, LINE_DISPLAY);
  SelectCurrentPage(3, 0);
  std::strcpy(APPL_GetPageLine(3, 0)->u.displ.format, "edited");
  ASSERT_EQ(DeletePage(1), 1);   // page 3 is now in slot 2
  // The copy's page number has to follow its page from slot 3 to slot 2. Left at 3, Undo would
  // write page P3 into the wrong slot.
  EXPECT_EQ(SelectedPageCopyNr, 2);
  SetCurrentPageNr(2);

  Btn_UndoPageDispClick();
  EXPECT_EQ(PageName(2), "P3");
  EXPECT_EQ(LineText(2, 0), "L0");
  EXPECT_EQ(PageName(1), "P2");   // the page that now follows the deleted one is untouched

  // A deleted page leaves no copy that could land on another page.
  PendingDisplayPage = -1;
  // The Undo above leaves a pending switch to page 2, and that would make this request for page 1
  // be refused; hence the reset to -1 first.
  SelectCurrentPage(1, 0);
  ASSERT_EQ(DeletePage(1), 1);
  EXPECT_EQ(SelectedPageCopyNr, -1);
}

TEST_F(PageDesignState, ModifiedEditorCopyGoesBackToItsOwnSlotBeforeASwitch) {
  view.subTab = SUBTAB_GRAPHIC_EDITOR;
  view.editorCopy = new EEP_PageDef;
  SetLine(1, 0, LINE_DISPLAY);
  SelectCurrentPage(1, 0);
  // The selection has loaded page 1 into the editor's copy. The edit below goes into that copy,
  // not into the application, until the next switch stores it.
  ASSERT_EQ(view.editorPage, 1);
  std::strcpy(view.editorCopy->lines[0].u.displ.format, "drawn in the editor");
  view.editorModified = true;

  // The copy must be stored under editorPage, still 1 here, before the current page becomes 4.
  // Stored afterwards, it would overwrite page 4, whose name is compared below.
  SelectCurrentPage(4, 0);
  EXPECT_EQ(LineText(1, 0), "drawn in the editor");
  EXPECT_EQ(PageName(4), "P4");
  EXPECT_EQ(view.editorPage, 4);
  EXPECT_EQ(ProgramModified, 1);
}

TEST_F(PageDesignState, GridLookupsReadColumnZero) {
  view.SetGridLines(GRID_DISPLAY_LINES, {0, 3, 7});
  view.grid[GRID_DISPLAY_LINES][2][0] = " 3";
  view.SetGridLines(GRID_EVENT_LINES, {149});
  view.grid[GRID_EVENT_LINES].push_back({"x"});
  struct Case {
    int grid, row, line;
  } rows[] = {{GRID_DISPLAY_LINES, 0, -1}, {GRID_DISPLAY_LINES, 2, 3}, {GRID_DISPLAY_LINES, 3, 7},
              {GRID_DISPLAY_LINES, 4, -1}, {GRID_EVENT_LINES, 1, 149},  {GRID_EVENT_LINES, 2, -1}};
  for (const Case& c : rows) EXPECT_EQ(LineNrOfGridRow(c.grid, c.row), c.line) << c.grid << "/" << c.row;
  EXPECT_EQ(FindDisplayLineGridRow(7), 3);
  EXPECT_EQ(FindDisplayLineGridRow(5), -1);
  EXPECT_EQ(FindEventGridRow(149), 1);

  view.subTab = SUBTAB_DISPLAY_LINES;
  view.selected[GRID_DISPLAY_LINES] = 3;
  EXPECT_EQ(GetSelectedGridLineNr(), 7);
  view.subTab = SUBTAB_PAGE_HEADER;
  EXPECT_EQ(GetSelectedGridLineNr(), -1);

  // The grids are tried in order: display lines, events, other commands.
  view.subTab = SUBTAB_PAGE_HEADER;
  EXPECT_TRUE(SelectLineInPageGrids(149));
  EXPECT_EQ(view.subTab, SUBTAB_EVENT_DEFS);
  EXPECT_EQ(view.selected[GRID_EVENT_LINES], 1);
  EXPECT_FALSE(SelectLineInPageGrids(50));
}

TEST_F(PageDesignState, RefreshAllTabsAndShowingAPage) {
  UpdateRequestFlags = 0;
  CANdbTabRefreshRequest = 0;
  // A count left at 3 must drop to 0 at once, not by one, or change handling would stay suppressed
  // after the refresh.
  ChangeSuppressCount = 3;
  RefreshAllTabs(0x13);
  EXPECT_EQ(UpdateRequestFlags, 0x13u);
  EXPECT_EQ(ChangeSuppressCount, 0);
  EXPECT_EQ(CANdbTabRefreshRequest, 1);
  EXPECT_GT(view.headerRefreshes, 0);

  EXPECT_EQ(ShowPageInEditor(256), 0);
  // Showing the page that is pending completes the switch, so the pending number falls back to -1.
  PendingDisplayPage = 4;
  EXPECT_EQ(ShowPageInEditor(4), 1);
  EXPECT_EQ(CurrentPageNr, 4);
  EXPECT_EQ(CurrentPageNumber(), 4);
  EXPECT_EQ(PendingDisplayPage, -1);
}

TEST_F(PageDesignState, ScriptEditorLinesAreBoundedCopies) {
  view.script = {"proc Main", std::string(600, 'x')};
  EXPECT_EQ(GetScriptEditorLineCount(), 2);
  EXPECT_STREQ(GetScriptEditorLine(0), "proc Main");
  // 600 characters are cut to 511, which with the terminating zero makes 512 bytes. Indexes
  // outside the script give an empty string, so a caller can read the result without a null check.
  EXPECT_EQ(std::strlen(GetScriptEditorLine(1)), 511u);
  EXPECT_STREQ(GetScriptEditorLine(-1), "");
  EXPECT_STREQ(GetScriptEditorLine(2), "");
}

TEST_F(PageDesignState, ClickOnTheSimulatedDisplaySelectsTheLineAndItsTextRange) {
  EEP_Command* l = APPL_GetPageLine(2, 4);
  InitDisplayLineWithText(l, "Speed \\fc(4)red");
  l->u.displ.x = 10;
  l->u.displ.y = 20;
  SetLine(2, 5, LINE_EVENT);
  view.SetGridLines(GRID_DISPLAY_LINES, {4});
  view.subTab = SUBTAB_PAGE_HEADER;
  SelectCurrentPage(2, 0);
  ASSERT_GE(FindObjectAreaById(4), 0);

  int area = FindObjectAreaAt(12, 22);
  // The point lies 2 pixels right of and below the line's origin at (10, 20), hence inside its
  // first text.
  ASSERT_GE(area, 0);
  const ObjectArea* a = GetObjectArea(area);
  ASSERT_EQ(a->objectId, 4);
  EXPECT_EQ(SelectScreenElementAt(12, 22), 1);
  EXPECT_EQ(LineTextMarks[0], 4);
  EXPECT_EQ(LineTextMarks[1], a->subItem);
  EXPECT_GE(LineTextMarks[2], LineTextMarks[1]);
  // The text has 15 characters: 6 for "Speed " with its blank, 6 for the color command and 3 for
  // "red". So 14 is the index of the last one, the highest end a mark may have.
  EXPECT_LE(LineTextMarks[2], 14);
  EXPECT_EQ(LineTextMarks[3], -1);
  EXPECT_EQ(view.subTab, SUBTAB_DISPLAY_LINES);
  EXPECT_EQ(view.selected[GRID_DISPLAY_LINES], 1);
  EXPECT_EQ(PageGridsRepaintRequest, 1);

  // An event line has no row in any grid: its mark is set, nothing is selected.
  EXPECT_EQ(SelectLineFromScreenElement(5, -1), 0);
  // The marks lie in groups that start with the line number: display lines at index 0, events at
  // index 6. Marking the event also clears the display line's group to -1.
  EXPECT_EQ(LineTextMarks[6], 5);
  EXPECT_EQ(LineTextMarks[0], -1);
  EXPECT_EQ(SelectLineFromScreenElement(150, 0), 0);

  SetCurrentDisplayLine(4, 1);
  EXPECT_EQ(CurrentDisplayLine, 4);
  // The index is looked up anew by line number, since an object area's index is not the line
  // number.
  EXPECT_EQ(CurrentObjectAreaIndex, FindObjectAreaById(4));
  EXPECT_EQ(LcdEmuMarking.selectedObject, CurrentObjectAreaIndex) << "the emulator shows the selected line";
}

}  // namespace
