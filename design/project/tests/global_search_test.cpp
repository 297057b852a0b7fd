// The global text search: its two matching rules, the sections it walks, the hit list and the jumps.
#include "design/project/global_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "can/can_simulator.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "shell/msg_box.h"
#include "terminal/core/app_data.h"
#include "tests/support/terminal_harness.h"

namespace {

// Stands in for the editor's script so a search can read lines that a test assigns directly.
// ScriptLine does no bounds check, so an index must stay below ScriptLineCount.
class ScriptView : public PageDesignView {
public:
  std::vector<std::string> lines;
  int ScriptLineCount() override { return static_cast<int>(lines.size()); }
  std::string ScriptLine(int i) override { return lines[static_cast<size_t>(i)]; }
};

// Has to live outside the fixture because the goToSignal hook is a lambda without captures. -1
// means no jump yet, since 0 is a valid signal index.
int signalShown = -1;

class GlobalSearch : public ::testing::Test {
protected:
  ScriptedDialogs dialogs;
  ScriptView view;
  std::vector<std::string> listed;

  // Boots first, as all later steps work on the terminal's global data; a failed boot ends the
  // set-up there. Pages and variables are then emptied so that a test's hits come from what it
  // writes itself.
  void SetUp() override {
    HarnessBootOptions boot;
    boot.run = false;
    ASSERT_EQ(Harness_Boot(boot), 1);
    APPL_ClearPages();
    VAR_ClearAll();
    APPL_GeneralSettings().nr_display_pages = 4;
    for (int page = 0; page < 2; ++page) {
      EEP_PageDef* p = APPL_GetPage(page);
      p->header.pageNr = page;
      snprintf(p->header.name, sizeof p->header.name, "Page%d", page);
    }
    PageDesign_Reset();
    PageDesign_SetView(&view);
    Dialogs_Install(&dialogs);
    // Without a showHitList hook the hits are offered through the installed dialogs, which the
    // event name test relies on; the tests that set the hook keep that dialog away.
    GlobalSearchWindow = GlobalSearchWindowHooks{};
    CanSim_Init();
    signalShown = -1;
    CanSimWindow.goToSignal = [](int n) { signalShown = n; };
  }
  // The globals hold pointers to view and dialogs, which are members of this fixture, so they must
  // be detached before it is destroyed.
  void TearDown() override {
    CanSimWindow = CanSimWindowHooks{};
    GlobalSearchWindow = GlobalSearchWindowHooks{};   // a hit list of a test here would take the next test's search
    Dialogs_Install(nullptr);
    PageDesign_SetView(nullptr);
    Harness_Shutdown();
  }
  void Display(int page, int line, const char* expr, const char* format) {
    EEP_Command* l = APPL_GetPageLine(page, line);
    l->type = LINE_DISPLAY;
    std::snprintf(l->u.displ.varName, sizeof l->u.displ.varName, "%s", expr);
    std::snprintf(l->u.displ.format, sizeof l->u.displ.format, "%s", format);
  }
  // Takes the command itself rather than a page and line, so it serves global events and page
  // lines alike.
  void Event(EEP_Command* l, const char* event, const char* reaction) {
    l->type = LINE_EVENT;
    std::snprintf(l->u.evt.event, sizeof l->u.evt.event, "%s", event);
    std::snprintf(l->u.evt.reaction, sizeof l->u.evt.reaction, "%s", reaction);
  }
};

TEST(SearchTextMatches, ReferenceAndPlainRules) {
  struct Case { const char* pattern; const char* text; int flags; int found; };
  // Flags 5 is the reference rule: case counts, quoted text is skipped, and a letter or digit may
  // not follow the name, though one may precede it. Flags 4 finds the pattern anywhere in any
  // case. In the third row's second case the escaped quote does not close the string, so Speed
  // still lies inside it.
  const Case cases[] = {
      {"Speed", "Speed*2", 5, 1},          {"Speed", "MySpeed", 5, 1},
      {"Speed", "SpeedMax", 5, 0},         {"Speed", "Speed2", 5, 0},
      {"Speed", "\"Speed\" km/h", 5, 0},   {"Speed", "\"a\\\"Speed\" x", 5, 0},
      {"Speed", "speed", 5, 0},            {"speed", "SPEED", 4, 1},
      {"speed", "\"Speed\"", 4, 1},        {"", "Speed", 4, 0},
      {"Speed", "Spe", 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchTextMatches(c.pattern, c.text, c.flags), c.found) << c.pattern << " in " << c.text;
}

TEST_F(GlobalSearch, ReferencesOfAVariableAcrossElementsScriptAndSimulator) {
  std::strcpy(VAR_GetDef(0)->name, "Speed");
  Display(1, 0, "Speed*2", "A ###");
  Display(1, 1, "MySpeed", "B ###");
  Display(1, 2, "SpeedMax", "C ###");
  // Only the format mentions Speed, and within quotes, so the reference search passes over this
  // line while the plain one counts it.
  Display(1, 3, "X", "\"Speed\" ###");
  // Under the reference rule the bare Speed in the second line is no hit; in the script the name
  // counts here with its display. prefix.
  view.lines = {"  display.Speed=5;", "Speed=5;"};
  std::snprintf(CanSim.stimulus[2], CANSIM_STIMULUS_SIZE, "display.Speed+1");
  GlobalSearchWindow.showHitList = [](const char*, const char*, const std::vector<std::string>&, int) {};
  RunGlobalTextSearch("Speed", 5);
  const std::vector<std::string> expected = {
      "Display Variable, index 0",
      "Display Element, page 1, line 0",
      "Display Element, page 1, line 1",
      "Script sourcecode, line 0    : display.Speed=5;",
      "CAN simulator, signal #3",
  };
  EXPECT_EQ(GlobalSearchList, expected);
  EXPECT_EQ(GlobalSearchHitCount, 5);

  // The plain search ignores case and strings.
  RunGlobalTextSearch("speed", 4);
  EXPECT_EQ(GlobalSearchHitCount, 8);   // the variable, four elements, two script lines, the signal

  // The simulator's signal #3 is signal 2, counted from 0.
  RunGlobalTextSearch("Speed", 5);
  // Hits are numbered from 0, so 4 is the fifth entry. The returned 2 is not the signal index, as
  // the script hit returns it too; signalShown proves the jump.
  EXPECT_EQ(GoToSearchHit(4), 2);
  EXPECT_EQ(signalShown, 2);
  EXPECT_EQ(GoToSearchHit(3), 2);   // the script line
  EXPECT_EQ(GoToSearchHit(5), 0);   // no such hit
}

TEST_F(GlobalSearch, LongEventNameAlsoFindsItsShortFormAndJumpsToThePage) {
  Event(APPL_GetGlobalEvent(4), "pe", "beep");
  Event(APPL_GetPageLine(1, 9), "pe", "x=1");
  Event(APPL_GetPageLine(1, 10), "kd", "x=2");
  // Queued before the search because the dialog is answered during that call. Choice 1, counted
  // from 0, is the second hit, the local event on page 1.
  dialogs.lists = {{IDOK, "", 1}};
  EXPECT_EQ(RunGlobalTextSearch("page_enter", 4), 2);
  const std::vector<std::string> expected = {"Global Event, line 4", "Local Event, page 1, line 9"};
  EXPECT_EQ(GlobalSearchList, expected);
  ASSERT_FALSE(dialogs.asked.empty());
  EXPECT_EQ(dialogs.asked.back().caption, "Occurrences of string 'page_enter'");
  EXPECT_EQ(CurrentPageNr, 1) << "the chosen local event's page is shown";
}

TEST_F(GlobalSearch, HitsBeyondAHundredAreListedButNotRecorded) {
  // Names run from Speed0 to Speed100. The digits after the name would fail the reference rule,
  // hence the plain search below.
  for (int k = 0; k < 101; ++k) std::snprintf(VAR_GetDef(k)->name, sizeof VAR_GetDef(k)->name, "Speed%d", k);
  GlobalSearchWindow.showHitList = [](const char*, const char*, const std::vector<std::string>&, int) {};
  RunGlobalTextSearch("speed", 4);
  EXPECT_EQ(GlobalSearchHitCount, 101);
  ASSERT_EQ(GlobalSearchList.size(), 101u);
  EXPECT_EQ(GlobalSearchList[100], "Display Variable, index 100");
  // Entry 100 is in the list but has no recorded target, so the jump is refused; 99 is the last
  // that works.
  EXPECT_EQ(GoToSearchHit(100), 0);
  EXPECT_EQ(GoToSearchHit(99), 2);
}

TEST_F(GlobalSearch, NoHitShowsTheBoxAndAnEmptyList) {
  EXPECT_EQ(RunGlobalTextSearch("Nowhere", 5), 0);
  EXPECT_TRUE(GlobalSearchList.empty());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].kind, "box");
  EXPECT_EQ(dialogs.asked[0].text, "No reference found for 'Nowhere'\r\n - at least not in the display application.");
  EXPECT_EQ(GoToSearchHit(0), 0);
}
}  // namespace
