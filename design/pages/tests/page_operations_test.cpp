// Pages created, deleted, copied, pasted and renamed; lines inserted and deleted within the limits,
// with their log lines and boxes.
#include <cstdio>
#include <cstring>

#include "design/pages/tests/page_test_support.h"
#include "link/page_helpers.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_console.h"

namespace {

using PageOperations = PageTest;

// P0 to P4 fill slots 0 to 4. A page made at 2 pushes P2, P3 and P4 to slots 3, 4 and 5, and the
// pageNr inside each record has to follow, or a record would name the slot it came from. The new
// page takes its default name from its own number and becomes the current page.
TEST_F(PageOperations, CreateNewPageInsertsAndMovesThePagesBehind) {
  UsePages(0, 4);
  // The problem flags lie in a table of their own beside the page records, so the insert must
  // shift them as well: the mark on P3 is expected at [4][7], and the row of the new page starts
  // empty.
  LineProblemFlags[3][7] = 0x10;
  EXPECT_EQ(CreateNewPage(2, 0), 2);
  const char* names[] = {"P0", "P1", "page2", "P2", "P3", "P4"};
  for (int page = 0; page < 6; ++page) {
    EXPECT_EQ(PageName(page), names[page]);
    EXPECT_EQ(APPL_GetPage(page)->header.pageNr, page);
  }
  EXPECT_EQ(LineProblemFlags[4][7], 0x10u);
  EXPECT_EQ(LineProblemFlags[2][7], 0u);
  EXPECT_EQ(CurrentPageNr, 2);
  EXPECT_TRUE(UpdateRequestFlags & UPD_PAGE_CONTENTS);
  EXPECT_EQ(APPL_GetPage(2)->header.designWidth, TerminalConstants.display_width);
  // Equal default colours of the template are made readable.
  EXPECT_EQ(APPL_GetPage(2)->header.textColorDay, 0u);
  EXPECT_EQ(APPL_GetPage(2)->header.bgColorDay, 7u);

  // With -1 no position is asked for: slots 0 to 5 are used by now, so the page lands in 6 and
  // nothing moves.
  EXPECT_EQ(CreateNewPage(-1, 0), 6);
}

// The fixture starts with a table of 10 pages, and P0 to P9 fill it. Both ways of creating a page
// fail here, but the box comes from the menu handler, not from CreateNewPage.
TEST_F(PageOperations, FullPageTableLogsTheLimitAndOnlyTheMenuShowsABox) {
  UsePages(0, 9);
  NewPage1Click();
  EXPECT_TRUE(Logged("Error: Cannot create a new page, all 10 pages used."));
  EXPECT_TRUE(Logged(" Self-defined limit of 'Number of Pages' on the Settings tab, Terminal Settings: 10"));
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, "Cannot create a new page.\r\nAll available pages are already used.");

  // The box count stays at 1 after the direct call, and P3 still in slot 3 shows that the refusal
  // comes before pages are shifted.
  EXPECT_EQ(CreateNewPage(3, 0), -1);
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(PageName(3), "P3");

  // 49 selects the German texts. The language goes back to 1 right after the call, since the
  // logged line keeps the wording it was written with.
  SetLanguage(49);
  LogPageCountLimit();
  SetLanguage(1);
  EXPECT_TRUE(Logged(" Selbstdefinierte 'Anzahl Display-Seiten' unter 'Einstellungen .. Terminal-Einstellungen': 10"));
}

// Deleting page 2 closes the gap: P3 and P4 move to slots 2 and 3 and slot 4 becomes empty. The
// buffer keeps the deleted record together with its former number, and pasting does not use it up.
TEST_F(PageOperations, DeletedPageStaysInTheBufferAndComesBackTwice) {
  UsePages(0, 4);
  OverviewSelectedPage = 2;
  Pop_DeletePageClick();
  const char* after[] = {"P0", "P1", "P3", "P4", ""};
  for (int page = 0; page < 5; ++page) EXPECT_EQ(PageName(page), after[page]);
  EXPECT_EQ(APPL_GetPage(3)->header.pageNr, 3);
  EXPECT_EQ(PageBufferNr, 2);
  EXPECT_EQ(std::string(PageBuffer.header.name), "P2");

  OverviewLastClickHit = 0;   // paste into the first free slot
  // Cleared so that the checks below count what the paste itself causes, not what the deletion
  // left behind.
  view.headerRefreshes = view.displayRefreshes = 0;
  PendingDisplayPage = -1;
  Pop_InsertPageFromBufferClick();
  EXPECT_EQ(PageName(4), "P2");
  EXPECT_EQ(APPL_GetPage(4)->header.pageNr, 4);
  // The page's tabs and the simulated display show the inserted page, not the empty one made first.
  EXPECT_GT(view.headerRefreshes, 0);
  EXPECT_GT(view.displayRefreshes, 0);
  EXPECT_EQ(PendingDisplayPage, 4);
  // P2 is back in slot 4, so the second copy goes to slot 5 under a generated name. The buffer's
  // own record is renamed too, while a search for "P2" still finds slot 4.
  Pop_InsertPageFromBufferClick();
  EXPECT_TRUE(Logged("Warning: Page \"P2\" already exists. Inserted page renamed."));
  EXPECT_EQ(PageName(5).rfind("page", 0), 0u);
  EXPECT_EQ(std::string(PageBuffer.header.name), PageName(5));
  EXPECT_EQ(FindPageByName("P2"), 4);

  // 10 is the first index behind a ten-page table and -1 lies before it. Both calls return 0 and
  // name the index in the log.
  EXPECT_EQ(DeletePage(10), 0);
  EXPECT_TRUE(Logged("Error: illegal page index (10). Cannot delete."));
  EXPECT_EQ(CopyPageToBuffer(-1), 0);
  EXPECT_TRUE(Logged("Error: illegal page index (-1). Cannot copy."));

  // The buffer counts as empty by its number alone; the record in PageBuffer is still filled at
  // this point.
  PageBufferNr = -1;
  Pop_InsertPageFromBufferClick();
  EXPECT_TRUE(Logged("Error: No display page in buffer. Cannot paste."));
}

// A pasted page whose name marks a system page ("-...") takes the last slot, not the first free one;
// with fewer slots than that the paste is refused rather than put elsewhere.
TEST_F(PageOperations, PastedSystemPageGoesToTheLastSlot) {
  UsePages(0, 4);
  OverviewSelectedPage = 1;
  ASSERT_EQ(CopyPageToBuffer(1), 1);
  OverviewLastClickHit = 0;
  // The name is changed in the buffer and not in the page table, so P1 stays in slot 1 and "-sys"
  // can be found there only after a paste has worked.
  std::snprintf(PageBuffer.header.name, sizeof PageBuffer.header.name, "%s", "-sys");
  Pop_InsertPageFromBufferClick();
  // InsertedPageName is set even for a refused paste, so it tells what was tried; the search on
  // the next line tells what was stored.
  EXPECT_STREQ(InsertedPageName, "-sys");
  EXPECT_EQ(FindPageByName("-sys"), -1);
  EXPECT_TRUE(Logged("Error: Cannot create a new page"));

  // Raising the page count makes slot 255 available, and the same paste now succeeds there.
  // "Plain" has no leading "-" and takes slot 5, the first one behind P0 to P4.
  APPL_GeneralSettings().nr_display_pages = MAX_DISPLAY_PAGES_WOS;
  Pop_InsertPageFromBufferClick();
  EXPECT_EQ(FindPageByName("-sys"), 255);
  std::snprintf(PageBuffer.header.name, sizeof PageBuffer.header.name, "%s", "Plain");
  Pop_InsertPageFromBufferClick();
  EXPECT_STREQ(InsertedPageName, "Plain");
  EXPECT_EQ(FindPageByName("Plain"), 5);
}

TEST_F(PageOperations, RenameAsksAgainForANameInUse) {
  UsePages(0, 2);
  // Round 1 proposes a free name and the user types a taken one, says No; round 2 takes it anyway.
  dialogs.strings = {{IDOK, "P1", 0}, {IDOK, "P1", 0}};
  dialogs.boxes = {{IDNO, "", 0}, {IDYES, "", 0}};
  OverviewSelectedPage = 0;
  view.headerRefreshes = 0;
  Pop_RenamePageClick();
  EXPECT_EQ(PageName(0), "P1");
  EXPECT_GT(view.headerRefreshes, 0) << "the page's title and header show the new name at once";
  // Two rounds of one name prompt and one question each make four dialogs, in the order prompt,
  // box, prompt, box.
  ASSERT_EQ(dialogs.asked.size(), 4u);
  EXPECT_EQ(dialogs.asked[0].caption, "Rename display page");
  EXPECT_EQ(dialogs.asked[0].text, "Old name: \"P0\"");
  EXPECT_EQ(dialogs.asked[0].style, 16);   // the edit's maximum length
  EXPECT_EQ(dialogs.asked[1].text, "The page name \"P1\" is already used.\r\nIgnore this problem and use the name anyway ?");
  EXPECT_EQ(RunMode, 0);

  dialogs.asked.clear();
  dialogs.strings = {{IDOK, "Fresh", 0}};
  // The dialog writes straight into the name it is given: OK stores the text and returns true,
  // cancel returns false and leaves the name as it was.
  EXPECT_TRUE(EditPageNameDialog(APPL_GetPage(2)->header.name));
  EXPECT_EQ(PageName(2), "Fresh");
  dialogs.strings = {{IDCANCEL, "", 0}};
  EXPECT_FALSE(EditPageNameDialog(APPL_GetPage(2)->header.name));
  EXPECT_EQ(PageName(2), "Fresh");

  // A terminal whose names hold 8 letters: the prompt and the dialog both take 8 (12 were taken).
  const int32_t room = TerminalConstants.max_page_name_length;
  TerminalConstants.max_page_name_length = 8;
  dialogs.asked.clear();
  dialogs.strings = {{IDOK, "TwelveLetter", 0}};
  EXPECT_TRUE(EditPageNameDialog(APPL_GetPage(2)->header.name));
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked[0].style, 8);
  EXPECT_LE(PageName(2).size(), 8u);
  TerminalConstants.max_page_name_length = room;
}

// InsertPageLine and DeletePageLine take no page number and work on the current page. Page 1 is
// chosen because it has a used page on either side.
class PageLines : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    UsePages(0, 2);
    SetCurrentPageNr(1);
  }
};

TEST_F(PageLines, InsertingMovesTheGroupAndKeepsEventsAtTheEnd) {
  struct Case {
    const char* what;
    int insertAt, type;
    std::vector<int> displayLines, events;
    std::vector<std::pair<int, std::string>> expect;   // line -> text afterwards
  } cases[] = {
      {"display line into 0..5", 3, LINE_DISPLAY, {0, 1, 2, 3, 4, 5}, {}, {{2, "L2"}, {3, "new"}, {4, "L3"}, {6, "L5"}}},
      {"event before 140..149", 145, LINE_EVENT, {}, {140, 141, 142, 143, 144, 145, 146, 147, 148, 149},
       {{139, "E140"}, {144, "E145"}, {145, ""}, {146, "E146"}}},
      // The free slot lies behind the requested line: the event takes the free slot, line 10 stays.
      {"event before the free tail", 10, LINE_EVENT, {0, 1, 2, 10}, {}, {{10, "L10"}, {149, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty page; lines left by the case before would change where the
    // free slots are.
    APPL_ClearPages();
    UsePages(0, 2);
    for (int l : c.displayLines) SetLine(1, l, LINE_DISPLAY, l * 16);
    for (int l : c.events) SetLine(1, l, LINE_EVENT);
    // Without a record to copy, a display line gets the text "new" and an event an empty one,
    // which is what the table expects.
    ASSERT_EQ(InsertPageLine(c.insertAt, c.type, nullptr), 1);
    for (const auto& [line, text] : c.expect) EXPECT_EQ(LineText(1, line), text) << "line " << line;
    int placed = c.type == LINE_EVENT && c.insertAt == 10 ? 149 : c.insertAt;
    EXPECT_EQ(APPL_GetPageLine(1, placed)->type, c.type);
  }

  // Display lines 0..2 and events 3..5: no free line before the events.
  APPL_ClearPages();
  UsePages(0, 2);
  for (int l = 0; l < 3; ++l) SetLine(1, l, LINE_DISPLAY);
  for (int l = 3; l < 6; ++l) SetLine(1, l, LINE_EVENT);
  EXPECT_EQ(InsertPageLine(2, LINE_DISPLAY, nullptr), 0);
  EXPECT_EQ(LineText(1, 3), "E3");
}

TEST_F(PageLines, AllLinesUsedReportsAndChangesNothing) {
  for (int l = 0; l < 150; ++l) SetLine(1, l, LINE_DISPLAY);
  LineProblemFlags[1][3] = 2;
  EXPECT_EQ(InsertPageLine(3, LINE_DISPLAY, nullptr), 0);
  EXPECT_TRUE(Logged("Error: Cannot insert a new line, all lines used."));
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text, "Cannot insert a new command line.\r\nAll available lines on this page are used.");
  EXPECT_EQ(LineText(1, 3), "L3");
  EXPECT_EQ(LineProblemFlags[1][3], 2u);

  // With a limit of 100 the valid lines are 0 to 99, so 100 is the first to be refused, and the
  // log names the line and page.
  TerminalConstants.max_commands_per_page = 100;
  EXPECT_EQ(InsertPageLine(100, LINE_COMMAND, nullptr), 0);
  EXPECT_TRUE(Logged("Error: Cannot insert command line 100 into page 1"));
}

TEST_F(PageLines, ProblemFlagsTravelWithTheirLines) {
  for (int l = 0; l < 4; ++l) SetLine(1, l, LINE_DISPLAY);
  LineProblemFlags[1][2] = 8;
  ASSERT_EQ(InsertPageLine(1, LINE_DISPLAY, nullptr), 1);
  EXPECT_EQ(LineProblemFlags[1][3], 8u);
  EXPECT_EQ(LineProblemFlags[1][1], 0u);
  ASSERT_EQ(DeletePageLine(1, LINE_DISPLAY, 0), 1);
  EXPECT_EQ(LineProblemFlags[1][2], 8u);
  EXPECT_EQ(LineText(1, 4), "");
}

// A deleted line is an edit like any other: the exit and the loading of another file ask to save it.
TEST_F(PageLines, DeletingALineMarksTheApplicationModified) {
  for (int l = 0; l < 3; ++l) SetLine(1, l, LINE_DISPLAY);
  APPL_Modified() = 0;
  ProgramModified = 0;
  ASSERT_EQ(DeletePageLine(1, LINE_DISPLAY, 0), 1);
  EXPECT_EQ(APPL_Modified(), 1);
  EXPECT_EQ(ProgramModified, 1);
  APPL_Modified() = 0;
  // MAX_COMMANDS_PER_PAGE is one more than the last line index, so this delete fails the range
  // check.
  EXPECT_EQ(DeletePageLine(MAX_COMMANDS_PER_PAGE, LINE_DISPLAY, 0), 0);
  EXPECT_EQ(APPL_Modified(), 0) << "a refused delete changed nothing";
}

TEST_F(PageLines, NewTextLinesFollowTheLowestLineAndStayOnScreen) {
  struct Case {
    int height, step;
  } cases[] = {{240, 16}, {64, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    TerminalConstants.display_height = c.height;
    // Passes the new height on to the LCD, whose LCD_GetWindowMaxY gives the limit used below.
    UpdateLcdFromTerminalConstants();
    APPL_ClearPages();
    UsePages(0, 2);
    SetLine(1, 0, LINE_DISPLAY, 16);
    ASSERT_EQ(InsertPageLine(1, LINE_DISPLAY, nullptr), 1);
    EXPECT_EQ(APPL_GetPageLine(1, 1)->u.displ.y, 16 + c.step);
    for (int l = 2; l < 12; ++l) ASSERT_EQ(InsertPageLine(l, LINE_DISPLAY, nullptr), 1);
    EXPECT_EQ(APPL_GetPageLine(1, 11)->u.displ.y, std::min(16 + 11 * c.step, LCD_GetWindowMaxY() - 8));
    EXPECT_EQ(LCD_GetWindowMaxY(), c.height - 1);
  }
  TerminalConstants.display_height = 240;
  UpdateLcdFromTerminalConstants();
}

TEST_F(PageLines, DeletingChecksTheTypeAndFillsTheBuffer) {
  for (int l = 0; l < 6; ++l) SetLine(1, l, LINE_DISPLAY);
  SetLine(1, 147, LINE_EVENT);
  SetLine(1, 148, LINE_EVENT);
  SetLine(1, 149, LINE_EVENT);

  EXPECT_EQ(DeletePageLine(5, LINE_COMMAND, 0), 0);
  EXPECT_TRUE(Logged("Error: Cannot/must not delete line of type 1 (dec)."));
  // 254 stands for no particular type and lets the delete go through whatever the line holds. The
  // last argument, 1, puts the deleted line into LineBuffer.
  EXPECT_EQ(DeletePageLine(5, 254, 1), 1);
  EXPECT_EQ(LineText(1, 5), "");
  EXPECT_EQ(LineBuffer.lastType, LINE_DISPLAY);
  EXPECT_EQ(std::string(LineBuffer.slot[0].u.displ.format), "L5");

  ASSERT_EQ(DeletePageLine(148, LINE_EVENT, 1), 1);   // the events before it close up towards the end
  EXPECT_EQ(LineText(1, 147), "");
  EXPECT_EQ(LineText(1, 148), "E147");
  EXPECT_EQ(LineText(1, 149), "E149");

  EXPECT_EQ(DeletePageLine(150, 254, 0), 0);
  EXPECT_TRUE(Logged("Error: Cannot delete line nr 150 on page 1."));
  SetCurrentPageNr(20);
  EXPECT_EQ(DeletePageLine(0, 254, 0), 0);
  EXPECT_TRUE(Logged("Error: Cannot delete line on page 20."));
}

TEST_F(PageLines, NoPageAsksBeforeCreatingOne) {
  SetCurrentPageNr(5);   // a free slot
  dialogs.boxes = {{IDNO, "", 0}};
  EXPECT_EQ(InsertPageLine(0, LINE_DISPLAY, nullptr), 0);
  EXPECT_EQ(dialogs.asked.back().text, "No page present. Do you want to create one ?");
  dialogs.boxes = {{IDYES, "", 0}};
  // Yes creates the page in slot 5 and the same call then inserts the line. After No the slot
  // stayed free, so the question comes again.
  EXPECT_EQ(InsertPageLine(0, LINE_DISPLAY, nullptr), 1);
  EXPECT_EQ(PageName(5), "page5");
  EXPECT_EQ(APPL_GetPageLine(5, 0)->type, LINE_DISPLAY);

  // Number 10 lies behind the table, so a page could not be created there; the call logs the limit
  // instead of asking.
  SetCurrentPageNr(10);
  EXPECT_EQ(InsertPageLine(0, LINE_DISPLAY, nullptr), 0);
  EXPECT_TRUE(Logged("Error: Maximum page number exceeded (10)."));
}

}  // namespace
