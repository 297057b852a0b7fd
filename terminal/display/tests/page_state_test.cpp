// The page on screen: switching by number and name, reason 1 against the tool's own rendering
// (reason 17), the update interval, redraws of marked or changed lines only, 100 ms countdowns,
// and the object areas every drawn line leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/app_file_reader.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/diagram.h"
#include "terminal/display/message_box.h"
#include "terminal/script/builtin_names.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/system/keyboard.h"
#include "terminal/display/tests/page_test_support.h"
#include "tests/support/terminal_harness.h"

namespace {

int TraceLinesWith(const char* text) {
  int n = 0;
  for (const std::string& l : Harness_LogLines()) n += l.find(text) != std::string::npos;
  return n;
}

class PageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshPages();
    MakePage(0, "main");
    MakePage(1, "second");
    MakePage(2, "third");
    DefineVar(0, "COUNT", 4);
    VAR_BuildNameIndex();
    AddLine(0, 0, 10, 10, "Main page");
    AddLine(1, 0, 10, 10, "Value ####", "COUNT");
    AddLine(2, 0, 10, 10, "Third");
    ProtState.flags100ms = 0;
    ProtState.pageUpdateMsCountdown = 0;
    Log_Open();
    TraceHist_Clear();
    RunMode = 1;
  }
  void TearDown() override { Log_Close(); }

  // Scribbles over line 0 of the page so that a redraw shows.
  static void Scribble() {
    LCD_SetFgColor(Color565(4));
    LCD_FillBox(10, 10, 60, 17, 0xFF, 0xFF);
  }
  static bool Scribbled() { return CountPixels(0, 10, 10, 60, 17, Color565(4)) > 0; }
};

TEST_F(PageStateTest, SwitchesByNumberAndByNameAndRefusesMissingPages) {
  EXPECT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EXPECT_EQ(CurrentPageNumber(), 1);
  EXPECT_EQ(SwitchToPage(PAGE_REASON_APP, APPL_FindPageByName("third")), 1);
  EXPECT_EQ(CurrentPageNumber(), 2);
  EXPECT_EQ(SwitchToPage(PAGE_REASON_APP, 7), 0) << "outside the page count";
  EXPECT_EQ(SwitchToPage(PAGE_REASON_APP, 3), 0) << "a slot whose stored number differs";
  EXPECT_EQ(SwitchToPage(PAGE_REASON_APP, -1), 0);
  EXPECT_EQ(CurrentPageNumber(), 2) << "the old page stays";
  EXPECT_EQ(ReferenceText(10, 10, "Third"), [] {
    SwitchToPage(PAGE_REASON_APP, 2);
    return Snapshot();
  }());
}

// Loading another application takes the page on screen with the old pages: a diagram read before
// the new application shows a page is not scaled by the old page's design size, and the old page's
// lines are gone.
TEST_F(PageStateTest, ANewApplicationKeepsNothingOfTheOldPageOnScreen) {
  FreshPages(160, 80);
  MakePage(0, "small");
  AddLine(0, 0, 10, 10, "Small");
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  FreshLcd(320, 240, 16);
  ClearApplication();
  EXPECT_EQ(CurrentPageNumber(), -1);
  EXPECT_EQ(Page.lines[0].cmd.type, 0);
  const char* saved = IntpCursor;
  IntpCursor = "\\dia(300,200,0,0,0,0,10)";
  EXPECT_EQ(DIA_Parse(&Diagram, DiaChannels, 10, 20, 300, 200, "", 0), 1);
  IntpCursor = saved;
  EXPECT_EQ(Diagram.width, 300);
  EXPECT_EQ(Diagram.height, 200);
}

TEST_F(PageStateTest, ReasonOneTracesAndReasonSeventeenRendersQuietly) {
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  SetPageSwitchReasonText("menu");
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EXPECT_EQ(TraceLinesWith(" Switched from page  0  to page  1 (\"second\"), reason: menu"), 1);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 2), 1);
  EXPECT_EQ(TraceLinesWith("to page  2"), 0);
  EXPECT_EQ(RunMode, 1) << "run mode restored after the tool's rendering";
  EXPECT_EQ(Page.updateCount, 1);
  // Reason 17 keeps the values the application fetched; reason 1 starts them afresh.
  SetVar(0, 5);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EXPECT_EQ(Page.values[0].intValue, 5);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 1), 1);
  EXPECT_EQ(Page.values[0].intValue, 5);
}

TEST_F(PageStateTest, OnlyTheApplicationsSwitchDrainsTheKeys) {
  KBD_Init();
  KBD_PutKey(13);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 1), 1);
  EXPECT_TRUE(KBD_KeyAvailable()) << "the tool's rendering leaves the keys alone";
  APPL_GetPage(2)->header.flags |= PFL_KEEP_KEYS;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 2), 1);
  EXPECT_TRUE(KBD_KeyAvailable()) << "the page asks to keep the keys";
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  EXPECT_FALSE(KBD_KeyAvailable());
}

// The keyboard's scan sees the matrix first (a release before the scan that saw its press waits
// for that scan), then the display language reads the key states.
static void ScanAndUpdateKeyStates() {
  KBD_ScanMatrix();
  UpdateKeyStates();
}

TEST_F(PageStateTest, KeyStatesFollowTheMatrix) {
  KBD_Init();
  if (KBD_GetKeyCount() < 10) GTEST_SKIP() << "the terminal model has fewer than ten matrix keys";
  ScanAndUpdateKeyStates();
  KBD_SetMatrixKey(1, 1);
  KBD_SetMatrixKey(10, 1);
  ScanAndUpdateKeyStates();
  EXPECT_EQ(KeyDown(0), 1);
  EXPECT_EQ(KeyDown(9), 1);
  EXPECT_EQ(TakeKeyPressed(0), 0) << "keys 0..7 report no presses";
  EXPECT_EQ(TakeKeyPressed(9), 1);
  EXPECT_EQ(TakeKeyPressed(9), 0) << "cleared when read";
  KBD_SetMatrixKey(1, 0);
  KBD_SetMatrixKey(10, 0);
  ScanAndUpdateKeyStates();
  EXPECT_EQ(KeyDown(0), 0);
  EXPECT_EQ(TakeKeyReleased(0), 1);
  EXPECT_EQ(TakeKeyReleased(9), 1);
  EXPECT_EQ(TakeKeyReleased(9), 0);
  EXPECT_EQ(KeyDown(16), 0);
}

TEST_F(PageStateTest, ShiftKeysMoveMatrixKeysOntoTheUpperKeys) {
  KBD_Init();
  const uint16_t savedCount = KBD.keyCount;
  KBD.keyCount = 8;
  struct {
    int shift1, shift2;
    std::vector<int> held;          // 1-based matrix keys
    std::vector<int> down;          // display-language keys that read down
  } cases[] = {
      {0, 0, {1, 3}, {0, 2}},
      {1, 0, {1, 3, 6}, {6, 8, 11}},   // bits 2..5 to keys 8..11, bits 0..1 to keys 6..7
      {0, 2, {2, 3}, {13, 14}},        // bits 0..3 of the low byte to keys 12..15
      {1, 2, {1, 2}, {}},              // the first shift moved bits 0..1 to 6..7: nothing left for 12..15
  };
  for (const auto& c : cases) {
    KBD.shiftKey1 = uint8_t(c.shift1);
    KBD.shiftKey2 = uint8_t(c.shift2);
    for (int k = 1; k <= 8; ++k) KBD_SetMatrixKey(k, 0);
    ScanAndUpdateKeyStates();
    for (int k : c.held) KBD_SetMatrixKey(k, 1);
    ScanAndUpdateKeyStates();
    for (int k = 0; k < 16; ++k) {
      bool expected = std::find(c.down.begin(), c.down.end(), k) != c.down.end();
      EXPECT_EQ(KeyDown(k), expected ? 1 : 0) << "shift " << c.shift1 << "/" << c.shift2 << ", key " << k;
    }
  }
  // With more than eight matrix keys the high byte owns keys 8..15, also under the first shift.
  KBD.keyCount = 12;
  KBD.shiftKey1 = 1;
  KBD.shiftKey2 = 0;
  for (int k = 1; k <= 12; ++k) KBD_SetMatrixKey(k, 0);
  ScanAndUpdateKeyStates();
  KBD_SetMatrixKey(1, 1);
  KBD_SetMatrixKey(3, 1);
  KBD_SetMatrixKey(10, 1);
  ScanAndUpdateKeyStates();
  EXPECT_EQ(KeyDown(8), 0);
  EXPECT_EQ(KeyDown(9), 1);
  EXPECT_EQ(KeyDown(6), 1);
  KBD.shiftKey1 = KBD.shiftKey2 = 0;
  KBD.keyCount = savedCount;
  KBD_Init();
  ScanAndUpdateKeyStates();
}

// Page flag bit 3 with input waiting shows the page number only. While pages are flipped the box
// stays on top of the page; once the input is taken it goes when its one-second countdown has run out.
TEST_F(PageStateTest, APageNumberBoxGivesWayAfterItsCountdown) {
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  APPL_GetPage(2)->header.flags |= PFL_NO_UPDATE_KEYS_FULL;
  // Three encoder steps that the page's rot.lb has not taken yet.
  const uint8_t savedUse = RotaryRefs.used;
  RotaryRefs.used = 4;
  RotaryRefs.leftStep = KBD_GetEncoderPosition() + 3;
  ASSERT_EQ(PendingUserInput(), 3);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 2), 1);
  EXPECT_EQ(PageNumberBoxShown(), 1);
  EXPECT_EQ(PageNumberBoxCountdown(), 10);
  EXPECT_EQ(Page.updateCount, 0) << "only the number is shown";
  RotaryRefs.leftStep = KBD_GetEncoderPosition();
  UpdatePage(1);
  EXPECT_EQ(PageNumberBoxShown(), 0) << "the page's first, complete update covers the box";
  ShowPageNumberBox();   // as the main task does while input keeps coming
  for (int i = 0; i < 9; ++i) {
    ProtState.flags100ms |= 2;
    UpdatePage(1);
    ASSERT_EQ(PageNumberBoxShown(), 1) << "after " << i + 1 << " tenths";
  }
  ProtState.flags100ms |= 2;
  UpdatePage(1);
  EXPECT_EQ(PageNumberBoxCountdown(), 0);
  EXPECT_EQ(PageNumberBoxShown(), 0);
  EXPECT_EQ(Snapshot(), ReferenceText(10, 10, "Third")) << "the box removed by a complete redraw";
  RotaryRefs.used = savedUse;
  APPL_GetPage(2)->header.flags &= int16_t(~PFL_NO_UPDATE_KEYS_FULL);
}

// pe is 1 until the page's events have run once, pr while the page is drawn whole; puc and pur
// count the updates since the page was entered.
TEST_F(PageStateTest, PageEntryNamesFollowTheUpdateCycle) {
  for (int line : {5, 6}) {
    EEP_Command* c = APPL_GetPageLine(1, line);
    c->type = LINE_EVENT;
    std::snprintf(c->u.evt.event, sizeof c->u.evt.event, "%s", line == 5 ? "pe" : "pr");
    std::snprintf(c->u.evt.reaction, sizeof c->u.evt.reaction, "nv[%d] = nv[%d] + 1", line - 5, line - 5);
  }
  APPL_UserSettings().nv[0] = APPL_UserSettings().nv[1] = 0;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EXPECT_EQ(APPL_UserSettings().nv[0], 1) << "pe: the first event pass only";
  EXPECT_EQ(APPL_UserSettings().nv[1], 1) << "pr: the pass of the complete first update";
  EXPECT_EQ(EvalSum("pe").value, 0);
  EXPECT_EQ(EvalSum("pr").value, 0);
  RequestFullRedraw();
  EXPECT_EQ(EvalSum("pr").value, 1);
  UpdatePage(1);
  UpdatePage(1);
  EXPECT_EQ(EvalSum("puc").value, 3);
  EXPECT_EQ(EvalSum("pur").value, 300) << "under 100 ms since entry counts as one tenth of a second";
  for (int line : {5, 6}) APPL_GetPageLine(1, line)->type = LINE_UNUSED;
}

TEST_F(PageStateTest, LinesRedrawOnlyWhenMarkedOrTheirValueChanged) {
  SetVar(0, 1);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  Scribble();
  UpdatePage(1);
  EXPECT_TRUE(Scribbled()) << "update interval 0: evaluated, but the value did not change";
  SetVar(0, 2);
  UpdatePage(1);
  EXPECT_FALSE(Scribbled()) << "changed value redrawn";
  Scribble();
  MarkLineForRedraw(0);
  MarkLineForRedraw(150);
  MarkLineForRedraw(-1);
  UpdatePage(1);
  EXPECT_FALSE(Scribbled()) << "marked line redrawn";
  Scribble();
  Page.lines[0].cmd.u.displ.flags |= LFL_ALWAYS_REDRAW;
  UpdatePage(1);
  EXPECT_FALSE(Scribbled()) << "the line asks to be redrawn always";
}

TEST_F(PageStateTest, ValuesAreFetchedAtTheUpdateIntervalInMilliseconds) {
  APPL_GetPage(1)->header.updateTime = 200;
  SetVar(0, 1);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EXPECT_EQ(ProtState.pageUpdateMsCountdown, 200);
  SetVar(0, 2);
  for (int i = 0; i < 19; ++i) PROT_10msTick();
  UpdatePage(1);
  EXPECT_EQ(Page.values[0].intValue, 1) << "190 ms: not yet";
  PROT_10msTick();
  UpdatePage(1);
  EXPECT_EQ(Page.values[0].intValue, 2) << "200 ms: fetched and drawn";
  EXPECT_EQ(Page.values[0].shownInt, 2);
}

TEST_F(PageStateTest, CountdownsRunInHundredMillisecondSteps) {
  SetVar(0, 5);
  IntpPeakHoldTime = 40;   // pktime, 100 ms units
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  IntpPeakHoldTime = 20;
  int16_t hold = Page.values[0].maxHold;
  ASSERT_EQ(hold, 40) << "a new maximum is held for pktime";
  for (int i = 0; i < 100; ++i) {
    PROT_10msTick();
    UpdatePage(1);
  }
  EXPECT_EQ(hold - Page.values[0].maxHold, 10) << "one step per 100 ms over one second";
}

TEST_F(PageStateTest, DayAndNightColoursRequestAFullRedraw) {
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  EXPECT_EQ(CountPixels(0, 0, 0, 0, 0, Color565(7)), 1);
  SelectDayNightColors(3);
  EXPECT_EQ(DayNightMode(), 1);
  UpdatePage(1);
  EXPECT_EQ(CountPixels(0, 0, 0, 0, 0, Color565(0)), 1) << "night background";
  SelectDayNightColors(0);
}

TEST_F(PageStateTest, AMovedLineRedrawsThePage) {
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  Page.lines[0].cmd.u.displ.y = 50;
  UpdatePage(1);
  EXPECT_EQ(Snapshot(), ReferenceText(10, 50, "Main page"));
}

// A script that paints the background itself takes the erase event; the page then leaves the
// screen as the script left it.
TEST_F(PageStateTest, AnEraseHandlerThatTakesTheEventKeepsTheBackground) {
  ScriptResetRuntime();
  ScriptContext* ctx = GetScriptContext();
  ScriptResetStores();
  ScriptHeap_Reset();
  std::string src =
      "var\n int keep;\n int offered;\nendvar\n"
      "func OnEraseBackgnd(int param)\n offered := offered + 1;\n return keep;\nendfunc\n";
  ASSERT_EQ(CompileScript(src.c_str(), int(src.size()), nullptr, 2), 0);
  ctx->running = 1;
  ctx->call.initDone = 1;
  auto global = [](const char* name) -> ScriptGlobalSlot* {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
      if (strcmp(Script_GlobalSlot(i)->name, name) == 0) return Script_GlobalSlot(i);
    return nullptr;
  };
  auto set = [&](const char* name, uint32_t v) { global(name)->value.payload = v; };
  auto paintAndSwitch = [](int page) {
    LCD_SetFgColor(Color565(4));
    LCD_FillBox(200, 100, 230, 120, 0xFF, 0xFF);
    return SwitchToPage(PAGE_REASON_APP, page);
  };
  auto painted = [] { return CountPixels(0, 200, 100, 230, 120, Color565(4)); };
  set("keep", 1);
  ASSERT_EQ(paintAndSwitch(1), 1);
  EXPECT_GT(painted(), 0) << "taken: the background stays";
  set("keep", 0);
  ASSERT_EQ(paintAndSwitch(2), 1);
  EXPECT_EQ(painted(), 0) << "not taken: the page clears its background";
  EXPECT_EQ(global("offered")->value.payload, 2u);
  ctx->compiled = 0;
  ctx->running = 0;
}

TEST_F(PageStateTest, ScanPagesAreFoundCyclically) {
  EXPECT_EQ(FindNextScanPage(0), -1);
  APPL_GetPage(0)->header.flags |= PFL_PAGE_SCAN;
  EXPECT_EQ(FindNextScanPage(0), 0) << "only the current page";
  APPL_GetPage(2)->header.flags |= PFL_PAGE_SCAN;
  EXPECT_EQ(FindNextScanPage(0), 2);
  EXPECT_EQ(FindNextScanPage(2), 0);
  EXPECT_EQ(FindPrevScanPage(0), 2);
  SetPageScanInterval(30);
  EXPECT_EQ(RestartPageScanTimer(), 30);
  EXPECT_EQ(ProtState.pageScanCountdown, 60);
  SetPageScanInterval(0);
}

// The event flags belong to the page on screen; a page switch keeps the breakpoint marks of each
// page in the table and brings them back with the page.
TEST_F(PageStateTest, EventBreakpointMarksSurviveAPageSwitch) {
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EVT_SetLocalBreakMark(3, 1);   // as the tool marks an event line of the page shown
  SetEventBreakpointBit(1, 5, 1);
  EXPECT_TRUE(EVT_LocalFlags(5) & EVF_BREAK_MARK) << "the bit of the page shown is set at once";
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 2), 1);
  EXPECT_FALSE(EVT_LocalFlags(3) & EVF_BREAK_MARK);
  EXPECT_FALSE(EVT_LocalFlags(5) & EVF_BREAK_MARK);
  EXPECT_EQ(GetEventBreakpointBit(1, 3), 1);
  EXPECT_EQ(EVT_TakeFlagsChanged(), 1);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 1), 1);
  EXPECT_TRUE(EVT_LocalFlags(3) & EVF_BREAK_MARK);
  EXPECT_TRUE(EVT_LocalFlags(5) & EVF_BREAK_MARK);
  EVT_SetLocalBreakMark(3, 0);
  SetEventBreakpointBit(1, 5, 0);
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  EXPECT_EQ(GetEventBreakpointBit(1, 3), 0) << "a cleared mark is saved too";
}

TEST(PageHelpersTest, BreakpointBitsAndLimits) {
  SetEventBreakpointBit(3, 7, 1);
  SetEventBreakpointBit(255, 149, 1);
  SetEventBreakpointBit(256, 0, 1);
  SetEventBreakpointBit(0, 150, 1);
  EXPECT_EQ(GetEventBreakpointBit(3, 7), 1);
  EXPECT_EQ(GetEventBreakpointBit(3, 8), 0);
  EXPECT_EQ(GetEventBreakpointBit(255, 149), 1);
  EXPECT_EQ(GetEventBreakpointBit(256, 0), 0);
  EXPECT_EQ(GetEventBreakpointBit(1, 0), 0) << "page 0 line 150 is not page 1 line 0";
  SetEventBreakpointBit(3, 7, 0);
  EXPECT_EQ(GetEventBreakpointBit(3, 7), 0);
  int v = 5;
  LimitInt(&v, 10, 20);
  EXPECT_EQ(v, 10);
  LimitInt(&v, 30, 20);
  EXPECT_EQ(v, 20) << "minimum above maximum gives the maximum";
}

TEST_F(PageStateTest, EveryDrawnLineRegistersItsAreaAndAClickFindsIt) {
  EEP_DisplDef& boxed = AddLine(0, 1, 100, 100, "Box");
  boxed.width = 50;
  boxed.height = 20;
  AddLine(0, 2, 10, 200, "A\\c4B");
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
  int count = ObjectAreaCount();
  EXPECT_EQ(count, 4) << "line 0's run, line 1's box (its run at offset 0 shares the key), line 2's two runs";
  const ObjectArea* a = GetObjectArea(FindObjectAreaAt(12, 12));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->objectId, 0);
  EXPECT_EQ(a->x1, 10);
  EXPECT_EQ(a->x2, 10 + 9 * 6 - 1);
  a = GetObjectArea(FindObjectAreaAt(140, 115));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->objectId, 1);
  EXPECT_EQ(a->subItem, 0) << "the whole box";
  a = GetObjectArea(FindObjectAreaAt(17, 203));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->objectId, 2);
  EXPECT_EQ(a->subItem, 4) << "the run after the colour command";
  EXPECT_EQ(FindObjectAreaAt(300, 5), -1);
  EXPECT_EQ(Page.touch[1].x1, 100);
  EXPECT_EQ(Page.touch[1].x2, 150);
  MarkAllForRedraw();
  UpdatePage(1);
  EXPECT_EQ(ObjectAreaCount(), count) << "a redraw updates its entries";
  ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 2), 1);
  EXPECT_EQ(ObjectAreaCount(), 1) << "a new page starts a new table";
}

TEST(ObjectAreaTest, FillsWithoutGapsAndStopsWhenFull) {
  ClearObjectAreas();
  for (int i = 0; i < MAX_OBJECT_AREAS; ++i) EXPECT_EQ(RegisterObjectArea(i, 0, i, 0, 1, i), i);
  EXPECT_EQ(RegisterObjectArea(0, 0, 1, 1, 2, 0), -1) << "full";
  EXPECT_EQ(RegisterObjectArea(5, 5, 1, 1, 1, 7), 7) << "updated in place even when full";
  const ObjectArea* a = GetObjectArea(7);
  EXPECT_EQ(a->x1, 5);
  EXPECT_EQ(a->x2, 1) << "corners kept as given";
  EXPECT_EQ(FindObjectAreaById(2), -1);
  EXPECT_EQ(FindObjectAreaById(1), 0);
  ClearObjectAreas();
  EXPECT_EQ(ObjectAreaCount(), 0);
}

// Areas are found again by their id and sub-item through a hash: the table must end as a plain
// walk through it would leave it, with ids and sub-items that repeat, collide and go negative,
// up to a full table and beyond.
TEST(ObjectAreaTest, FindsEntriesAgainAsAWalkThroughTheTableWould) {
  struct Entry {
    int x1, y1, x2, y2, id, sub;
  };
  uint32_t seed = 7;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, int(seed >> 8); };
  for (int range : {3, 40, 400, 5000}) {
    SCOPED_TRACE(range);
    ClearObjectAreas();
    std::vector<Entry> model;
    for (int i = 0; i < 3 * MAX_OBJECT_AREAS; ++i) {
      Entry e{next() % 800, next() % 480, next() % 800, next() % 480, next() % range - range / 4, next() % range - 2};
      int want = -1;
      for (size_t n = 0; n < model.size(); ++n)
        if (model[n].id == e.id && model[n].sub == e.sub) want = int(n);
      if (want < 0 && model.size() < size_t(MAX_OBJECT_AREAS)) {
        want = int(model.size());
        model.push_back(e);
      }
      if (want >= 0) model[size_t(want)] = e;
      ASSERT_EQ(RegisterObjectArea(e.x1, e.y1, e.x2, e.y2, e.id, e.sub), want) << i;
    }
    ASSERT_EQ(ObjectAreaCount(), int(model.size()));
    for (size_t n = 0; n < model.size(); ++n) {
      const ObjectArea* a = GetObjectArea(int(n));
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->objectId, model[n].id);
      EXPECT_EQ(a->subItem, model[n].sub);
      EXPECT_EQ(a->x1, model[n].x1);
      EXPECT_EQ(a->y2, model[n].y2);
    }
  }
  ClearObjectAreas();
}

}  // namespace
