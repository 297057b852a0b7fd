/*
 * Tests how a running terminal evaluates event conditions, runs their reactions and turns touches,
 * keys and other input messages into actions. Most reactions light a numbered led, and TakeLed
 * reads and clears it, so a check asks whether the reaction has run since the last look. Some
 * tests call HandleEvents or ProcessSystemEvents for a single step, others let Harness_Tick run
 * whole ticks with scheduled input. Lines are written into a page first and then shown, because
 * touches are matched against the lines as drawn.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/page_state.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "tests/support/terminal_harness.h"

namespace {
// Boots a terminal for each test. Breakpoints, constants and the window request are global, so
// what a test changes has to be put back for the next one.
struct EventsTest : ::testing::Test {
  void SetUp() override {
    WindowManagerRequest = 0;   // a shutdown window a pen-morse test asked for would take the touches
    HarnessBootOptions options;
    Harness_Boot(options);
    APPL_GeneralSettings().nr_display_pages = 4;
    // Each page gets its index as its number, so that "g 2" in a reaction leads to page index 2.
    for (int p = 0; p < 4; ++p) APPL_GetPage(p)->header.pageNr = p;
    Show(0);
    SetEventBreakpoint(-1, -1, 0);
  }
  void TearDown() override {
    SetEventBreakpoint(-1, -1, 0);
    // One test lowers this limit; restoring it here works even if that test stops early.
    TerminalConstants.max_global_events = 100;
    Harness_Shutdown();
    KLV_Init(1);
  }
  // Shows the page with its lines as they stand and draws it once, so that its lines have touch areas.
  static void Show(int page) {
    SwitchToPage(1, page);
    ClearPendingPageSwitch();
    UpdatePage(1);
  }
  static void GlobalEvent(int n, const char* condition, const char* reaction) {
    EEP_Command* e = APPL_GetGlobalEvent(n);
    e->type = LINE_EVENT;
    std::snprintf(e->u.evt.event, sizeof e->u.evt.event, "%s", condition);
    std::snprintf(e->u.evt.reaction, sizeof e->u.evt.reaction, "%s", reaction);
  }
  // Overwrites the line's type and texts in the page. Condition and reaction are cut to the size
  // of their fields.
  static void LocalEvent(int page, int line, const char* condition, const char* reaction) {
    EEP_Command* e = APPL_GetPageLine(page, line);
    e->type = LINE_EVENT;
    std::snprintf(e->u.evt.event, sizeof e->u.evt.event, "%s", condition);
    std::snprintf(e->u.evt.reaction, sizeof e->u.evt.reaction, "%s", reaction);
  }
  // Returns the line so that a test can add flags, access and a command or variable before it
  // calls Show.
  static EEP_Command* DisplayLine(int page, int line, int x, int y, int w, int h, const char* format) {
    EEP_Command* d = APPL_GetPageLine(page, line);
    d->type = LINE_DISPLAY;
    d->u.displ.x = static_cast<int16_t>(x);
    d->u.displ.y = static_cast<int16_t>(y);
    d->u.displ.width = static_cast<int16_t>(w);
    d->u.displ.height = static_cast<int16_t>(h);
    std::snprintf(d->u.displ.format, sizeof d->u.displ.format, "%s", format);
    return d;
  }
  // A second call returns false until the reaction runs again, which lets tests count or compare
  // passes.
  static bool TakeLed(int n) {
    bool set = IntpLeds[n].pattern != 0;
    IntpLeds[n] = {};
    return set;
  }
};

TEST_F(EventsTest, GlobalEventsAreLevelTriggered) {
  GlobalEvent(0, "1", "led(1,1)");
  GlobalEvent(1, "0", "led(2,1)");
  // The reaction has to run in all three passes, although the condition does not change between
  // them.
  for (int pass = 0; pass < 3; ++pass) {
    HandleEvents(1);
    EXPECT_TRUE(TakeLed(1)) << pass;
    EXPECT_FALSE(TakeLed(2));
  }
  EXPECT_EQ(EVT_GlobalFlags(0) & EVF_TRUE, EVF_TRUE);
  EXPECT_EQ(EVT_GlobalFlags(1) & EVF_TRUE, 0);
}

TEST_F(EventsTest, OnlyTheConfiguredNumberOfGlobalEventsIsEvaluated) {
  // With a limit of 10 the events 0 to 9 are evaluated, so 9 is the last to run and 10 is left
  // out.
  TerminalConstants.max_global_events = 10;
  GlobalEvent(9, "1", "led(9,1)");
  GlobalEvent(10, "1", "led(10,1)");
  HandleEvents(1);
  EXPECT_TRUE(TakeLed(9));
  EXPECT_FALSE(TakeLed(10));
}

TEST_F(EventsTest, LocalEventsRunAfterGlobalOnesFromTheLastLineDown) {
  // All three reactions set the same timer, so its value tells which ran last. Lines taken upwards
  // would leave 7, and a global event after the local ones 5.
  GlobalEvent(0, "1", "ts1(5)");
  LocalEvent(0, 3, "1", "ts1(7)");
  LocalEvent(0, 1, "1", "ts1(9)");
  Show(0);
  HandleEvents(1);
  EXPECT_EQ(ProtState.userTimers[1], 9);   // the global event first, then line 3, line 1 last
}

TEST_F(EventsTest, KeyPressedEventFiresOnceAndSwitchesPages) {
  LocalEvent(0, 0, "kb0", "led(4,1): g 2");
  Show(0);
  Harness_Tick(2);
  EXPECT_FALSE(TakeLed(4));
  Harness_ScheduleKey(59, Harness_TickCount());   // F1
  int fired = 0;
  // Counts over eight ticks, so a key that fired the event a second time would show. The reaction
  // holds two commands separated by a colon, and both must take effect.
  for (int i = 0; i < 8; ++i) {
    Harness_Tick(1);
    fired += TakeLed(4) ? 1 : 0;
  }
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(CurrentPageNumber(), 2);
}

TEST_F(EventsTest, TouchOnAButtonRunsItsActionInTheNextPass) {
  DisplayLine(0, 5, 10, 10, 60, 20, "\\btn(60,20,$02,\"Go\",0,led(6,1))");
  Show(0);
  // The button covers x from 10 to 69 and y from 10 to 29, so this touch lies inside it. Four
  // ticks leave time for the pen to go down and up and for the pass that runs the action.
  Harness_ScheduleTouch(20, 15, Harness_TickCount());
  Harness_Tick(4);
  EXPECT_TRUE(TakeLed(6));
  Harness_ScheduleTouch(200, 200, Harness_TickCount());   // outside the button
  Harness_Tick(4);
  EXPECT_FALSE(TakeLed(6));
}

// The pen going down on a button shows it pressed at once, before any page update; going up
// (elsewhere) it is drawn unpressed by the next update.
TEST_F(EventsTest, APressedButtonIsDrawnAtOnce) {
  const auto depth = TerminalConstants.display_type;
  TerminalConstants.display_type = 16;
  UpdateLcdFromTerminalConstants();
  // The destructor puts the display type back even when an assertion leaves the test early, and
  // updates the LCD settings that depend on it.
  struct Restore {
    decltype(TerminalConstants.display_type) depth;
    ~Restore() {
      TerminalConstants.display_type = depth;
      UpdateLcdFromTerminalConstants();
    }
  } restore{depth};
  DisplayLine(0, 5, 10, 10, 60, 20, "\\btn(60,20,$01,\"Go\",0,led(6,1))");
  Show(0);
  std::vector<uint8_t> up = Harness_Screen().rgb;
  // Code 2 is the pen going down on the line. The screen is read again without a page update in
  // between.
  HandleDisplayLineTouch(0, 5, 2, 0, 5, 10);
  std::vector<uint8_t> down = Harness_Screen().rgb;
  EXPECT_NE(down, up) << "drawn pressed without an update";
  // Code 1 ends the press without a click. Only the update that follows redraws the button.
  HandleDisplayLineTouch(0, 5, 1, 0, 0, 0);
  UpdatePage(1);
  EXPECT_EQ(Harness_Screen().rgb, up) << "and unpressed again";
}

TEST_F(EventsTest, ButtonWithAHotKeyOnlyRecordsTheKey) {
  DisplayLine(0, 5, 10, 10, 60, 20, "\\btn(60,20,$02,\"Go\",65,led(7,1))");
  Show(0);
  int dx = 0, dy = 0;
  // The offsets are relative to the line's corner at 10,10: 15 gives 5 and 12 gives 2.
  ASSERT_EQ(FindTouchedLine(15, 12, &dx, &dy), 5);
  EXPECT_EQ(dx, 5);
  EXPECT_EQ(dy, 2);
  HandleDisplayLineTouch(1, 5, 2, 0, 0, 0);
  // Code 4 completes the click. It only stores key 65; the action waits for HandleEvents, which
  // then sets the pending key back to -1.
  HandleDisplayLineTouch(1, 5, 4, 0, 0, 0);
  EXPECT_EQ(IntpPendingButtonKey, 65);
  EXPECT_FALSE(TakeLed(7));
  HandleEvents(1);
  EXPECT_TRUE(TakeLed(7));
  EXPECT_EQ(IntpPendingButtonKey, -1);
}

TEST_F(EventsTest, TouchOnMenuAndTouchLines) {
  EEP_Command* menu = DisplayLine(0, 3, 10, 10, 80, 16, "Start");
  // Flag 0x02 makes a menu line, whose varName holds a command that a touch runs. Flag 0x08 below
  // makes a touch line, which takes the focus and goes into editing.
  menu->u.displ.flags = 0x02;
  std::snprintf(menu->u.displ.varName, sizeof menu->u.displ.varName, "%s", "led(13,1)");
  EEP_Command* touch = DisplayLine(0, 4, 10, 60, 80, 16, "Value ##");
  touch->u.displ.flags = 0x08;
  touch->u.displ.access = 1;   // a line takes the focus when it shows digits and may be changed
  std::snprintf(touch->u.displ.varName, sizeof touch->u.displ.varName, "%s", "5");
  Show(0);
  Harness_ScheduleTouch(20, 15, Harness_TickCount());
  Harness_Tick(4);
  EXPECT_TRUE(TakeLed(13));
  Harness_ScheduleTouch(20, 65, Harness_TickCount());
  Harness_Tick(4);
  EXPECT_EQ(Page.selectedLine, 4);
  EXPECT_EQ(Page.editState, 1);
}

TEST_F(EventsTest, PenDownOnOneLineAndUpOnAnotherIsNoClick) {
  DisplayLine(0, 5, 10, 10, 60, 20, "\\btn(60,20,$02,\"A\",0,led(8,1))");
  DisplayLine(0, 6, 10, 40, 60, 20, "\\btn(60,20,$02,\"B\",0,led(9,1))");
  Show(0);
  BIOS_PostMessage(1, MSG_PENDOWN, 20, 15);
  BIOS_PostMessage(1, MSG_PENUP, 20, 45);
  // The first pass takes in the pen messages and the second would run an action they had caused.
  // The press began on A and ended on B, so neither may run.
  HandleEvents(1);
  HandleEvents(1);
  EXPECT_FALSE(TakeLed(8));
  EXPECT_FALSE(TakeLed(9));
  // No pressed state may stay behind on the first button.
  EXPECT_EQ(EVT_LineRunFlags(5) & 0x06, 0);
}

TEST_F(EventsTest, BreakpointOnAGlobalEventStopsBeforeItsReaction) {
  for (int i = 4; i <= 6; ++i) {
    char reaction[16];
    std::snprintf(reaction, sizeof reaction, "led(%d,1)", i);
    GlobalEvent(i, "1", reaction);
  }
  LocalEvent(0, 0, "1", "led(12,1)");
  Show(0);
  std::memset(IntpLeds, 0, sizeof IntpLeds);
  SetEventBreakpoint(-1, 5, 1);
  HandleEvents(1);
  EXPECT_TRUE(TakeLed(4));
  EXPECT_FALSE(TakeLed(5));
  EXPECT_FALSE(TakeLed(6));
  EXPECT_FALSE(TakeLed(12));   // the local events wait as well
  EXPECT_EQ(DisplayBreakResume.halted, 1);
  // The pass goes on at event 6, so the reaction of event 5 is left out for this pass.
  EXPECT_EQ(DisplayBreakResume.nextIndex, 6);
  EXPECT_EQ(DisplayBreakResume.where, 1);
  EXPECT_EQ(EventBreakpointState(), 2);

  HandleEvents(1);                 // still halted: nothing runs
  EXPECT_FALSE(TakeLed(4));
  EXPECT_FALSE(TakeLed(6));
  // Without removing the breakpoint, the next whole pass would halt at event 5 again.
  SetEventBreakpoint(-1, 5, 0);
  INTP_ResumeDisplayBreak();
  HandleEvents(1);                 // resumes after the halted event
  EXPECT_FALSE(TakeLed(4));
  EXPECT_FALSE(TakeLed(5));
  EXPECT_TRUE(TakeLed(6));
  EXPECT_TRUE(TakeLed(12));
  HandleEvents(1);                 // and then passes are whole again
  EXPECT_TRUE(TakeLed(4));
  EXPECT_TRUE(TakeLed(5));
}

TEST_F(EventsTest, BreakpointOnALocalEventStopsTheLinesBelow) {
  LocalEvent(0, 9, "1", "led(1,1)");
  LocalEvent(0, 8, "1", "led(2,1)");
  LocalEvent(0, 7, "1", "led(3,1)");
  Show(0);
  std::memset(IntpLeds, 0, sizeof IntpLeds);
  SetEventBreakpoint(0, 8, 1);
  HandleEvents(1);
  EXPECT_TRUE(TakeLed(1));
  EXPECT_FALSE(TakeLed(2));
  EXPECT_FALSE(TakeLed(3));
  EXPECT_EQ(EVT_LocalFlags(8) & EVF_HALTED, EVF_HALTED);
  EXPECT_EQ(DisplayBreakResume.where, 2);
}

TEST_F(EventsTest, TestCommandWindowLineSetsAVariable) {
  std::snprintf(VAR_GetDef(0)->name, MAX_VAR_NAME_LENGTH + 1, "%s", "Level");
  // The name is set directly in the definition, so the index has to be rebuilt before a command
  // can find it.
  VAR_BuildNameIndex();
  std::snprintf(IntpCommandLine1, sizeof IntpCommandLine1, "%s", "Level = 42");
  Harness_Tick(2);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 42);
  // The line is emptied once it has run, so it is not executed again in the next tick.
  EXPECT_EQ(IntpCommandLine1[0], 0);
}

TEST_F(EventsTest, PenMorseNeedsToBeEnabled) {
  int32_t reader = 0;
  // Moves the reader past older messages, so that only keys produced by this test are counted.
  BIOS_SkipMessages(&reader);
  // The r comes before the S that enables pen morse, so it must not produce a key.
  BIOS_PostMessage(16, MSG_MORSE, 'r', 0);
  ProcessSystemEvents(1);
  int keys = 0;
  while (InputMessage* m = BIOS_GetMessage(&reader, MSG_KEYDOWN, MSG_KEYUP)) keys += m->param1 == 13;
  EXPECT_EQ(keys, 0);
  BIOS_PostMessage(16, MSG_MORSE, 'S', 0);
  BIOS_PostMessage(16, MSG_MORSE, 'r', 0);
  ProcessSystemEvents(1);
  while (InputMessage* m = BIOS_GetMessage(&reader, MSG_KEYDOWN, MSG_KEYUP)) keys += m->param1 == 13;
  EXPECT_EQ(keys, 2);   // key down and key up
}

TEST_F(EventsTest, UnclaimedKeysAndEncoderStepsReachTheKeyFifo) {
  // Empties the fifo, since keys left from earlier would shift the expected order.
  while (KBD_GetKey()) {
  }
  KBD_SetEncoderMode(2);
  BIOS_PostMessage(1, MSG_KEYDOWN, 0x141, 0);       // the low byte is the key
  BIOS_PostMessage(1, MSG_KEYUP, 0x41, 0);
  // The low 16 bits, FFFF, are -1 as a signed number. In encoder mode 2 that step back arrives as
  // key 72, and pressing the encoder as 13. The key-up message adds nothing.
  BIOS_PostMessage(512, MSG_ENCODER, 0x0005FFFF, 0); // one step back
  BIOS_PostMessage(512, MSG_ENCODER_DOWN, 0, 1);
  BIOS_PostMessage(512, MSG_ENCODER_UP, 0, 0);
  ProcessSystemEvents(1);
  EXPECT_EQ(KBD_GetKey(), 0x41);
  EXPECT_EQ(KBD_GetKey(), 72);
  EXPECT_EQ(KBD_GetKey(), 13);
  EXPECT_EQ(KBD_GetKey(), 0);
  KBD_SetEncoderMode(0);
}

TEST_F(EventsTest, UnhandledGestureBecomesReadable) {
  BIOS_PostMessage(16, MSG_GESTURE, 1234, 0);
  ProcessSystemEvents(1);
  EXPECT_EQ(IntpGestureCode, 1234);
}

TEST_F(EventsTest, MenuItemHotKeyRunsItsCommand) {
  EEP_Command* d = DisplayLine(0, 7, 0, 0, 10, 10, "Menu");
  d->u.displ.flags = 0x02;
  // On a menu line, access holds the hot key.
  d->u.displ.access = 'x';
  std::snprintf(d->u.displ.varName, sizeof d->u.displ.varName, "%s", "led(11,1)");
  Show(0);
  EXPECT_EQ(INTP_HandleKey('y'), 0);
  EXPECT_EQ(INTP_HandleKey('x'), 1);
  EXPECT_TRUE(TakeLed(11));

  std::snprintf(IntpCommandLine1, sizeof IntpCommandLine1, "%s", "mi(7)");   // focus the menu line
  Harness_Tick(2);
  EXPECT_EQ(Page.selectedLine, 7);
  // Returns 0 because the key only changes the edit state here; 1 means that a menu command was
  // run.
  EXPECT_EQ(INTP_HandleKey(13), 0);   // Enter selects first
  EXPECT_EQ(Page.editState, 1);
  EXPECT_EQ(INTP_HandleKey(13), 1);   // then runs the selected menu line
  EXPECT_TRUE(TakeLed(11));
  EXPECT_EQ(INTP_HandleKey(27), 0);
  EXPECT_EQ(Page.editState, 0);
}
}  // namespace
