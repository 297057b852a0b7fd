// The check of the whole display application: duplicate names, placeholders, global reactions, the
// question before sending and the correction rounds.
#include <cstring>

#include "design/pages/app_checks.h"
#include "design/pages/page_overview.h"
#include "design/pages/tests/page_test_support.h"
#include "link/page_checks.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "terminal/display/display_line.h"

namespace {

// Fixture whose corrector stands in for the correction dialogs: it records each call and returns a
// preset answer, so a test can see which correction was asked for, and at which page and line,
// without a user.
class AppChecks : public PageTest {
protected:
  struct Corrector : AppCheckCorrector {
    std::vector<std::string> calls;
    // Cancel by default, so an interactive check ends at its first correction unless the test sets
    // IDOK.
    int answer = IDCANCEL;
    // Value of OverviewRendering during the latest call, -1 until there is one; a test compares it
    // with the value after the check.
    int renderingSeen = -1;
    int EditMenuLinks(int page, int line, bool) override {
      calls.push_back("links " + std::to_string(page) + " " + std::to_string(line));
      renderingSeen = OverviewRendering;
      return answer;
    }
    int ReplaceVariables(int page, const char*, bool, int line, int mode) override {
      calls.push_back("vars " + std::to_string(page) + " " + std::to_string(line) + " " + std::to_string(mode));
      renderingSeen = OverviewRendering;
      // A correction: the placeholder becomes a plain number.
      if (answer == IDOK) std::strcpy(APPL_GetPageLine(page, line)->u.displ.varName, "1");
      return answer;
    }
  } corrector;

  void SetUp() override {
    PageTest::SetUp();
    AppChecks_SetCorrector(&corrector);
    OverviewRendering = 0;
    ToolSettings.EditorAlertOnDifferentScreenSize = 0;
  }
  void TearDown() override {
    // The corrector is a member of this fixture, so the pointer to it must not outlive the test.
    AppChecks_SetCorrector(nullptr);
    PageTest::TearDown();
  }
  // Pages 0..last, each with one plain display line.
  static void PagesWithLines(int last) {
    UsePages(0, last);
    for (int page = 0; page <= last; ++page) SetLine(page, 0, LINE_DISPLAY, 10);
  }
  static void SetVar(int page, int line, const char* var) {
    SetLine(page, line, LINE_DISPLAY, 20);
    std::strcpy(APPL_GetPageLine(page, line)->u.displ.varName, var);
  }
  // Zeroes the whole record first, so nothing of an earlier event remains beside the condition and
  // the given reaction.
  static void SetGlobalReaction(int n, const char* reaction) {
    EEP_Command* e = APPL_GetGlobalEvent(n);
    std::memset(e, 0, sizeof *e);
    e->type = LINE_EVENT;
    std::strcpy(e->u.evt.event, "always");
    std::strcpy(e->u.evt.reaction, reaction);
  }
  // Keeps only the message boxes, in the order they were asked; text prompts such as the rename
  // question are left out.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : dialogs.asked)
      if (r.kind == "box") texts.push_back(r.text);
    return texts;
  }
};

TEST_F(AppChecks, CleanApplicationPassesSilently) {
  PagesWithLines(3);
  int faulty = -1;
  // Preset to a text, and the count above to -1, so that the results below prove the check wrote
  // both even with nothing to report.
  char first[256] = "x";
  EXPECT_TRUE(CheckDisplayPages(false, &faulty, first, false));
  EXPECT_EQ(faulty, 0);
  EXPECT_STREQ(first, "");
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(AppChecks, SecondPageOfADuplicateNameIsReportedAndRenamed) {
  PagesWithLines(3);
  NamePage(1, "Main");
  NamePage(3, "Main");
  SetLine(1, 0, LINE_DISPLAY, 10);
  SetLine(3, 0, LINE_DISPLAY, 10);
  int faulty = 0;
  char first[256];
  EXPECT_FALSE(CheckDisplayPages(false, &faulty, first, false));
  // Two pages share the name but only one counts as faulty: page 1 keeps it, and page 3 is the one
  // renamed below.
  EXPECT_EQ(faulty, 1);
  EXPECT_STREQ(first, "Duplicate page name: \"Main\"");

  // Interactive: a taken name is asked again, a free one is written; the second round is clean.
  dialogs.strings.push_back({IDOK, "P2"});
  dialogs.strings.push_back({IDOK, "Menu"});
  // The first box is answered with yes to check again, the second is the note that the second
  // round found nothing.
  dialogs.boxes.push_back({IDYES});
  dialogs.boxes.push_back({IDOK});
  ProgramModified = 0;
  EXPECT_TRUE(CheckDisplayPages(true, nullptr, nullptr, false));
  EXPECT_EQ(PageName(1), "Main");
  EXPECT_EQ(PageName(3), "Menu");
  EXPECT_TRUE(ProgramModified);
  ASSERT_GE(dialogs.asked.size(), 2u);
  EXPECT_EQ(dialogs.asked[0].caption, "Duplicate page name detected");
  EXPECT_EQ(dialogs.asked[0].text, "Please rename this DUPLICATE page");
  const auto boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Before correction, 1 faulty display page has detected.\r\n"
                      "Check again to make sure all errors have been removed ?");
  EXPECT_EQ(boxes[1], "No faulty pages detected.");
  EXPECT_EQ(OverviewRendering, 0);

  // Cancel in the rename ends the check at once.
  NamePage(3, "Main");
  SetLine(3, 0, LINE_DISPLAY, 10);
  dialogs.asked.clear();
  // No new name is scripted here, so the prompt counts as cancelled and not even the box with the
  // number of faulty pages follows.
  EXPECT_FALSE(CheckDisplayPages(true, nullptr, nullptr, false));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(AppChecks, PlaceholdersAreBadReferencesAndCorrectedInRounds) {
  PagesWithLines(2);
  SetVar(2, 4, "<Sel>");
  int faulty = 0;
  char first[256];
  EXPECT_FALSE(CheckDisplayPages(false, &faulty, first, false));
  EXPECT_EQ(faulty, 1);
  EXPECT_STREQ(first, "Bad VAR reference(s) on page \"P2\"");
  EXPECT_EQ(LineProblemFlags[2][4], PAGE_MARK_PLACEHOLDER);
  EXPECT_EQ(LineProblemFlags[2][0], 0u);

  // Cancel in the dialog ends the check; the flag is back.
  OverviewRendering = 5;
  EXPECT_FALSE(CheckDisplayPages(true, nullptr, nullptr, false));
  EXPECT_EQ(corrector.calls, std::vector<std::string>{"vars 2 4 0"});
  EXPECT_EQ(corrector.renderingSeen, 0);
  EXPECT_EQ(OverviewRendering, 5);
  EXPECT_EQ(PendingDisplayPage, 2);

  // OK corrects; the question "check again" leads to a clean round.
  corrector.answer = IDOK;
  dialogs.boxes.push_back({IDYES});
  dialogs.boxes.push_back({IDOK});
  // In round one the corrector writes "1" over the placeholder; the yes starts round two, which
  // finds no fault and leaves the line's flag at zero.
  EXPECT_TRUE(CheckDisplayPages(true, nullptr, nullptr, false));
  EXPECT_EQ(BoxTexts().back(), "No faulty pages detected.");
  EXPECT_EQ(LineProblemFlags[2][4], 0u);
}

TEST_F(AppChecks, BadMenuLinkOpensTheLinkAssistant) {
  PagesWithLines(1);
  // No page here is called "Nowhere". As the line also gets the menu flag, it is reported as a bad
  // menu item and not as a bad VAR reference.
  SetVar(1, 3, "g(\"Nowhere\")");
  APPL_GetPageLine(1, 3)->u.displ.flags |= LFL_MENU_ITEM;
  int faulty = 0;
  char first[256];
  EXPECT_FALSE(CheckDisplayPages(false, &faulty, first, false));
  EXPECT_STREQ(first, "Bad menu item(s) on page \"P1\"");
  // Tests the one bit, so the line may carry other marks as well.
  EXPECT_TRUE(LineProblemFlags[1][3] & PAGE_MARK_MENU_LINK);
  EXPECT_FALSE(CheckDisplayPages(true, nullptr, nullptr, false));
  EXPECT_EQ(corrector.calls, std::vector<std::string>{"links 1 3"});
}

TEST_F(AppChecks, FaultyGlobalReactionAloneIsOnlyANote) {
  PagesWithLines(1);
  SetGlobalReaction(5, "nosuchcmd(3)");
  dialogs.boxes.push_back({IDOK});
  // No display page is faulty, so the result stays true; the broken reaction only adds its line to
  // the closing box and to the log.
  EXPECT_TRUE(CheckDisplayPages(true, nullptr, nullptr, true));
  const auto boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the text after the colon open.
  EXPECT_EQ(boxes[0].rfind("No faulty pages detected.\r\n Problem in global event #5 : ", 0), 0u) << boxes[0];
  EXPECT_TRUE(Logged("Problem in global event #5 : "));
}

TEST_F(AppChecks, ConfirmFaultyPagesCountsInItsQuestion) {
  struct Case {
    int faultyPages;
    int answer;
    const char* text;
    bool result;
  } cases[] = {
      {0, 0, nullptr, true},
      {1, IDYES, "There is 1 faulty display page in your application.\r\nFirst error:\r\n"
                 "   Bad VAR reference(s) on page \"P0\" .\r\n Proceed anyway ?", true},
      {2, IDNO, "There are 2 faulty display pages in your application.\r\nFirst error:\r\n"
                "   Bad VAR reference(s) on page \"P0\" .\r\n Proceed anyway ?", false},
  };
  for (const Case& c : cases) {
    PagesWithLines(2);
    // Fills pages 0 to faultyPages - 1, so the first error names P0 in both faulty rows. The count
    // rises from row to row, so a placeholder left by an earlier row could not change the result.
    for (int page = 0; page < c.faultyPages; ++page) SetVar(page, 5, "<SelectMe>");
    dialogs.asked.clear();
    dialogs.boxes.push_back({c.answer});
    EXPECT_EQ(ConfirmFaultyPages("Send"), c.result) << c.faultyPages;
    if (!c.text) {
      EXPECT_TRUE(BoxTexts().empty());
      // With no faulty page no question is asked, so the queued answer is still there and would be
      // taken by the next row.
      dialogs.boxes.clear();
      continue;
    }
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], c.text);
    EXPECT_EQ(dialogs.asked[0].caption, "Send");
  }
}

}  // namespace

namespace {

TEST_F(AppChecks, AssistantItemsAndThePopupOpenTheDialogsForTheirPage) {
  PagesWithLines(2);
  SetVar(1, 4, "<Sel>");
  // Taken before SetLine fills the slot and used after it, so this relies on the line keeping its
  // address.
  EEP_Command* menu = APPL_GetPageLine(2, 6);
  SetLine(2, 6, LINE_DISPLAY, 30);
  menu->u.displ.flags |= LFL_MENU_ITEM;
  std::strcpy(menu->u.displ.varName, "g\"P0\"");

  SetCurrentPageNr(1);
  Menu_CheckVarRefsOnCurrentPageClick();
  Menu_ModifyLinksOnCurrentPageClick();
  EXPECT_EQ(SelectedPageCopyNr, 1);
  EXPECT_EQ(OverviewSelectedPage, 1);

  // The popup offers the link check only for a page with menu lines, and names the page to rename.
  OverviewPopupState s = Popup_AllPagesPopup();
  EXPECT_FALSE(s.checkLinksEnabled);
  EXPECT_EQ(s.checkLinksCaption, "(no menu lines to check)");
  EXPECT_EQ(s.renameCaption, "&Rename page \"P1\"");
  SetCurrentPageNr(2);
  s = Popup_AllPagesPopup();
  EXPECT_TRUE(s.checkLinksEnabled);
  EXPECT_EQ(s.checkLinksCaption, "Check && Modify &Menu Links");
  Pop_OV_CheckMenuLinksClick();
  Pop_OV_CheckVARrefsClick();

  // An unconnected display line gets the placeholder before the dialog opens at it.
  SetLine(0, 3, LINE_DISPLAY, 40);
  SetCurrentPageNr(0);
  PickVariableForDisplayLine(3);
  EXPECT_STREQ(APPL_GetPageLine(0, 3)->u.displ.varName, "<SelectMe>");
  EXPECT_EQ(CurrentDisplayLine, 3);
  // From the display-lines popup: at the first bad reference, else at the grid's line.
  SetCurrentPageNr(1);
  Pop_DLCheckVARNamesClick(0);
  SetCurrentPageNr(2);
  Pop_DLCheckVARNamesClick(6);
  // All calls of this test in order: the first four come from the menu and the popup and pass line
  // -1, for the page as a whole; the last three name a line.
  EXPECT_EQ(corrector.calls, (std::vector<std::string>{"vars 1 -1 0", "links 1 -1", "links 2 -1", "vars 2 -1 0",
                                                        "vars 0 3 0", "vars 1 4 0", "vars 2 6 0"}));

  // "Find page name" makes the picked page current.
  dialogs.lists.push_back({IDOK, "", 1});
  Pop_FindPageNameClick();
  // Page 2 was current before, so the change comes from the picked list entry, index 1.
  EXPECT_EQ(CurrentPageNr, 1);
  EXPECT_EQ(dialogs.asked.back().caption, "Select a display page");
}

}  // namespace
