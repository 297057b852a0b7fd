// The system menu inside the running terminal: opened by the main task, stepped once per pass, keys
// through the key FIFO; its screens' texts read from the console capture, and goldens of two screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/main_task.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/var_update.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/can/can_frame.h"
#include "terminal/display/page_state.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_daq.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/test_screens.h"
#include "terminal/system/tests/system_screen_fixture.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_manager.h"
#include "tests/support/terminal_harness.h"

namespace {
// An error-history row: "(number)text".
std::string Numbered(int number, const char* text) {
  std::string row = "(";
  row += std::to_string(number);
  row += ')';
  row += text;
  return row;
}

// The arrow and function keys share their numbers with printable characters (0x48 is also 'H',
// 0x50 is also 'P'), so a test that presses a letter has to choose one outside these values; the
// letters pressed here are 'x' and 'n'.
constexpr int ENTER = 13, ESC = 27, F1 = 0x3B, F2 = 0x3C, UP = 0x48, DOWN = 0x50;

// Each test starts from a terminal that SetUp has booted and set to 320 x 240. A test that needs
// another application, or a terminal that does not run yet, first calls Harness_Shutdown and boots
// again. The display constants are global and outlive the fixture, so the fixture keeps the values
// it found and puts them back at the end.
class SysMenu : public ::testing::Test {
 protected:
  void Boot(const char* app = nullptr) {
    HarnessBootOptions options;
    std::string path;
    if (app) {
      // The options take only a pointer into this string, so it is declared outside the block and
      // lives until Harness_Boot has returned.
      path = std::string(VISTREL_SOURCE_DIR) + "/" + app;
      options.appFile = path.c_str();
    }
    // A failed ASSERT returns from Boot alone. Called from SetUp it also keeps the test body from
    // running, but a test that calls Boot itself would go on.
    ASSERT_EQ(Harness_Boot(options), 1);
    // The screens are checked on the 320 x 240 display (53 text columns, 30 rows).
    if (!width) {
      // Kept on the first boot only. A second Boot in the same test finds width set; without the
      // check it could take the 320 x 240 written below for the original size, and TearDown would
      // restore that.
      width = TerminalConstants.display_width;
      height = TerminalConstants.display_height;
      type = TerminalConstants.display_type;
    }
    // The constants are written first and then applied to the LCD state; TearDown uses the same
    // order.
    TerminalConstants.display_width = 320;
    TerminalConstants.display_height = 240;
    UpdateLcdFromTerminalConstants();
    Harness_Tick(2);
  }
  void SetUp() override { Boot(); }
  void TearDown() override {
    TerminalConstants.display_width = width;
    TerminalConstants.display_height = height;
    TerminalConstants.display_type = type;
    UpdateLcdFromTerminalConstants();
    Harness_Shutdown();
  }
  uint16_t width = 0, height = 0;
  decltype(TerminalConstants.display_type) type{};
  // Takes an entry point, which is not the number SysMenuState() reports: entry 9 leads to state
  // 35, 11 to 39 and 30 to 27, while 1 and 8 lead to states of the same number. The request is
  // served by the main task, so the menu is not open before the ticks have run.
  void Open(int entry = 1) {
    MainTask_SetSysMenuRequest(entry);
    Harness_Tick(2);
  }
  // Two passes a key by default; the tests that step a value many times in a row pass 1.
  void Press(int key, int ticks = 2) { PressKey(key, ticks); }
  void Choose(const char* label) { ChooseMenuItem(label); }
};

// State 0 means that no system screen is open. ENTER alone closes the menu because EXIT is the row
// selected when it opens.
TEST_F(SysMenu, MainMenuOpensDrawsAndClosesOnExit) {
  Open();
  ASSERT_EQ(SysMenuState(), 1);
  EXPECT_EQ(Menu_CaptureRow(0), "Main system menu (1)");
  EXPECT_EQ(Menu_CaptureRow(1), "EXIT !");
  EXPECT_EQ(Menu_CaptureRow(3), "Transfer via CAN = OFF/Auto");
  EXPECT_EQ(Menu_CaptureRow(4), "Other transfers ... \x10");
  Press(ENTER);
  EXPECT_EQ(SysMenuState(), 0);
  Open();
  Press(ESC);
  EXPECT_EQ(SysMenuState(), 0) << "ESC on the main menu closes it too";
}

// Choose searches the menu shown at that moment, so each step relies on the one before having
// arrived; the state checks in between show where a broken path went wrong.
TEST_F(SysMenu, ListsReturnToTheirMenuAndMenusToTheMainMenu) {
  Open();
  Choose("Diagnostics");
  ASSERT_EQ(SysMenuState(), 4);
  Choose("Error History");
  ASSERT_EQ(SysMenuState(), 8);
  Press(ESC);
  EXPECT_EQ(SysMenuState(), 4) << "back to the diagnostic menu";
  Choose("EXIT !");
  EXPECT_EQ(SysMenuState(), 1) << "the diagnostic menu's EXIT leads to the main menu";
  Choose("System Setup");
  ASSERT_EQ(SysMenuState(), 2);
  EXPECT_EQ(Menu_CaptureRow(0), "Setup Menu (1)");
  Choose("EXIT !");
  EXPECT_EQ(SysMenuState(), 1);
  Choose("Network Setup");
  EXPECT_EQ(SysMenuState(), 0) << "a screen the main task does not serve closes the menu";
}

TEST_F(SysMenu, SetupSubMenuAndTestMenuReachTheirScreens) {
  Open();
  Choose("System Setup");
  Choose("Display setup");
  EXPECT_EQ(Menu_CaptureRow(0), "Display Setup (1)");
  EXPECT_EQ(Menu_CaptureRow(5), "Bootup Displ=TRUE");
  Choose("EXIT !");
  // EXIT of the display sub-menu leads straight to the main menu (1), not back to the setup menu
  // (2).
  EXPECT_EQ(SysMenuState(), 1);
  Choose("System Test");
  ASSERT_EQ(SysMenuState(), 3);
  // Cleared first, so that the 1 expected further down can only come from leaving the LED test.
  HW_MarkLedsChangedByTest(0);
  Choose("LEDs");
  EXPECT_EQ(Menu_CaptureRow(0), "LED-Test");
  Press(F1, 2);
  EXPECT_EQ(HW_LedsChangedByTest(), 0) << "a pattern key stays in the test";
  Press('x', 2);
  EXPECT_EQ(Menu_CaptureRow(0), "Test Menu (6)");
  EXPECT_EQ(HW_LedsChangedByTest(), 1) << "leaving marks the LED table changed by the test";
  // Issue 39's audio screens plug in by command code.
  static int calls;
  // The hook is a plain function without captures, so its counter is static; it is set back here
  // because a static keeps its value when the test is repeated in one process.
  calls = 0;
  // The hook gets a true argument on its first call only, and its result says whether the screen
  // stays: calls 1 and 2 return 1, call 3 returns 0 and ends it. The ticks after Choose leave room
  // for a fourth call, so a count of exactly 3 also shows that an ended screen is not called
  // again.
  SysMenu_SetScreenHook(212, [](int first) -> int {
    ++calls;
    EXPECT_EQ(first, calls == 1);
    return calls < 3;
  });
  Choose("Audio I/O");
  Harness_Tick(3);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(SysMenuState(), 3);
  // Comes last because the counting hook for 212 would otherwise stay in the audio screen's place
  // for the tests that follow.
  TestScreens_Install();
}

TEST_F(SysMenu, UserCanScreenLimitsSamplePointAndJumpWidth) {
  Open();
  Choose("User Settings");
  ASSERT_EQ(SysMenuState(), 6);
  Choose("more CAN");
  ASSERT_EQ(SysMenuState(), 7);
  UserSettingsRec& u = APPL_UserSettings();
  // The values are written straight into the settings record, past the menu's own editing, so it
  // is the screen's pass that has to bring them into range: 150 becomes 99, a jump width of 0
  // becomes 1, and -4 becomes 0.
  u.canSam[0] = 150;
  u.canSjw[0] = 0;
  u.canSam[3] = -4;
  Harness_Tick(1);
  EXPECT_EQ(u.canSam[0], 99);
  EXPECT_EQ(u.canSjw[0], 1);
  EXPECT_EQ(u.canSam[3], 0);
  // Marked as changed by hand, so that the 0 after "Save and EXIT" is the work of that row.
  APPL_NvChanged() = 1;
  Choose("Save and EXIT");
  EXPECT_EQ(APPL_NvChanged(), 0);
  EXPECT_EQ(SysMenuState(), 6);
}

TEST_F(SysMenu, ClockScreenStepsFieldsAndCyclesTheGpsRate) {
  struct Case {
    // A step past a field's end wraps instead of stopping, and carries the remainder: 59 seconds
    // plus 10 is 69, less 60 gives 9. Fields 2 and 3 wrap through 0 (12 + 1 and 31 + 1 both give
    // 0), so 0 can appear there during an edit. The year takes a step of 1000 for its first digit.
    int field, value, step, expect;
  } cases[] = {{2, 12, 1, 0}, {4, 23, 1, 0}, {5, 0, -1, 59}, {6, 59, 10, 9}, {1, 2024, 1000, 3024}, {3, 31, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(SysMenu_DateFieldStep(c.field, c.value, c.step), c.expect) << c.field;

  // A known starting rate: the cycle below then runs 9600, 19200 and back to 4800.
  SysMenu_SetGpsBaud(4800);
  Open(9);
  ASSERT_EQ(SysMenuState(), 35);
  EXPECT_EQ(Menu_CaptureRow(0), " Real Time Clock (no chip)");
  Press(F2);
  EXPECT_EQ(SysMenu_GpsBaud(), 4800) << "the first press only marks the port";
  const int expected[] = {9600, 19200, 4800};
  for (int rate : expected) {
    Press(F2);
    EXPECT_EQ(SysMenu_GpsBaud(), rate);
  }
  // Edit: start at the year, walk its four digits to the month and step it; the rows show the edit.
  Press(ENTER);
  for (int i = 0; i < 5; ++i) Press(ENTER);   // the year's four digits, the month's first digit
  std::string date = Menu_CaptureRow(2);
  // The month is read from the row being edited, because the clock's date is not fixed by the
  // test. The cursor is on the month's second digit, so UP adds 1; December gives (12 + 1) % 13 =
  // 0, the same wrap through 0 as in the table above.
  int month = std::stoi(date.substr(5, 2));
  Press(UP);
  EXPECT_EQ(std::stoi(Menu_CaptureRow(2).substr(5, 2)), (month + 1) % 13) << Menu_CaptureRow(2);
  EXPECT_EQ(Menu_CaptureRow(2).substr(10), " (YYYY-MM-DD)");
  for (int i = 0; i < 2 + 2 + 2 + 2; ++i) Press(ENTER);
  // rfind with position 0 can match only at the start of the string, so a result of 0 means
  // "begins with". The same form is used for row texts throughout these tests.
  EXPECT_EQ(Menu_CaptureRow(0).rfind(" Real Time Clock", 0), 0u) << "written and shown again";
  Press(ESC);
  EXPECT_EQ(SysMenuState(), 0);
  EXPECT_EQ(SysDiag_JoystickCentre(), 1) << "a screen's end sets the joystick centre state";
}

// A value of two or more digits in edit mode: ENTER shows the on-screen keyboard on it, and the
// keys of the terminal (through the window system, as a user's keys come) step the value with UP
// and DOWN; the keyboard shows the stepped value.
TEST_F(SysMenu, EditedValuesStepWithUpAndDownWhileTheKeyboardShows) {
  Open();
  Choose("User Settings");
  Choose("more CAN");
  ASSERT_EQ(SysMenuState(), 7);
  UserSettingsRec& u = APPL_UserSettings();
  u.canSam[0] = 83;
  const Menu_Item* t = Menu_GetTable();
  int row = -1;
  // A table ends at the entry whose flags are 0. The row is found by its label, not by a fixed
  // index, so added rows do not break the test; 17 is the length of the label compared.
  for (int i = 0; t[i].flags && row < 0; ++i)
    if (t[i].text && std::strncmp(t[i].text, "CAN1 Sample Point", 17) == 0) row = i;
  ASSERT_GE(row, 0);
  Menu_Select(row);
  Harness_Tick(1);
  struct Step {
    int key;
    int expect;
  } steps[] = {{ENTER, 83}, {UP, 84}, {UP, 85}, {DOWN, 84}};
  // This row writes each step into the setting at once, so the record is checked after every key:
  // 83 on opening the edit, then 84, 85 and back to 84. The POWER-flag and nv rows behave
  // differently and store only when the edit is left.
  for (const Step& s : steps) {
    // Scheduled for the current tick and passed through the window system instead of going through
    // Press; four passes give the key time to travel that way.
    Harness_ScheduleKey(s.key, Harness_TickCount());
    Harness_Tick(4);
    EXPECT_EQ(u.canSam[0], s.expect) << s.key;
  }
  VKey_Control* vk = VKey_Default();
  // Both are checked with a fatal assertion because the lines below use the window and the edit
  // text.
  ASSERT_TRUE(vk && vk->hwnd);
  EXPECT_TRUE(MWin_IsWindowVisible(vk->hwnd)) << "the keyboard shows while the value is edited";
  EXPECT_EQ(std::string(vk->edit.text).find("84"), 0u) << vk->edit.text;
  Harness_ScheduleKey(ENTER, Harness_TickCount());
  Harness_Tick(4);
  EXPECT_FALSE(MWin_IsWindowVisible(vk->hwnd)) << "ENTER ends the edit";
  EXPECT_EQ(u.canSam[0], 84);
}

// "Restore BIOS defaults" asks its question one pass at a time: the terminal's time goes on while
// it waits, and the answer takes it back to the diagnostic menu.
TEST_F(SysMenu, TheBiosDefaultsQuestionLetsTheTerminalRunOn) {
  Open();
  Choose("Diagnostics");
  ASSERT_EQ(SysMenuState(), 4);
  int64_t before = Harness_ElapsedMs();
  Choose("Restore BIOS defaults");
  Harness_Tick(10);
  // Ten passes at 50 ms make 500 ms; the passes inside Choose come on top, hence "at least".
  EXPECT_GE(Harness_ElapsedMs() - before, 500);
  ASSERT_TRUE(GetDialogButton(1));
  EXPECT_TRUE(GetDialogButton(1)->visible) << "the question's No button shows";
  // The letter answers No, so the BIOS settings stay as they are and the test has nothing to
  // restore.
  Harness_ScheduleKey('n', Harness_TickCount());
  Harness_Tick(4);
  EXPECT_FALSE(GetDialogButton(1)->visible);
  EXPECT_EQ(SysMenuState(), 4);
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Diagnostic menu", 0), 0u) << Menu_CaptureRow(0);
}

// "Shutdown" of the Shutdown/Reboot menu tells the application as system.shutdown does: its
// OnSystemShutdown runs (reason 1, turned off by the operator) before the application stops.
TEST_F(SysMenu, ShutdownFromTheMenuRunsTheApplicationsShutdownHandler) {
  // The handler stores 100 + r, so one value proves two things: 101 means that it ran and that it
  // was given reason 1. The main part loops without end, so the script is still running when the
  // menu stops it.
  const char* script = "var\r\n  int reason;\r\nendvar\r\nproc OnSystemShutdown(int r)\r\n  reason := 100 + r;\r\n"
                       "endproc\r\nwhile( 1 )\r\n  wait_ms( 20 );\r\nendwhile\r\n";
  // The source has to be stored and closed before APPL_Reset, which is what compiles it here; the
  // check of "compiled" stops the test early if the script text is at fault.
  STOR_OpenScript("shutdown");
  ASSERT_EQ(STOR_AppendScript(script, int32_t(std::strlen(script))), 1);
  STOR_CloseScript();
  APPL_Reset(0x12, 0);
  ASSERT_EQ(GetScriptContext()->compiled, 1);
  SetRunMode(1);
  Harness_Tick(3);
  Open();
  Choose("Shutdown/Reboot");
  ASSERT_EQ(SysMenuState(), 44);
  // The row is chosen by index, and this check guards the index: if a row is added above, the test
  // fails here instead of pressing ENTER on another command.
  ASSERT_STREQ(Menu_GetTable()[2].text, "Shutdown");   // the title begins with the same word
  Menu_Select(2);
  Harness_Tick(1);
  Press(ENTER);
  int32_t ref = -1;
  const ScriptGlobalSlot* slot = LookupScriptVariable(GetScriptContext(), 0, "reason", &ref);
  ASSERT_NE(slot, nullptr);
  // The variable can still be read after the application has stopped, which is why the value is
  // looked up only now, next to the check that the run mode is 0.
  EXPECT_EQ(int32_t(slot->value.payload), 101);
  EXPECT_EQ(RunMode, 0);
}

// The rows that show and change the terminal's state: the POWER-flag row is a truth value that sets
// the terminal's flag, and the Run Mode row takes only the run modes 0..3, through SetRunMode.
TEST_F(SysMenu, PowerFlagAndRunModeRowsChangeTheTerminalThroughItsOwnFunctions) {
  Open();
  // Gives the first row whose label begins with the text, or -1 if there is none.
  auto row = [](const char* label) {
    const Menu_Item* t = Menu_GetTable();
    for (int i = 0; t[i].flags; ++i)
      if (t[i].text && std::strncmp(t[i].text, label, std::strlen(label)) == 0) return i;
    return -1;
  };
  // The selected row wherever the menu has scrolled it to in the display's font.
  auto selectedRow = [] {
    // Row 0 is the title and is left out; 80 is simply more rows than the display has. A row
    // counts as selected when its first column is drawn inverted.
    for (int r = 1; r < 80; ++r)
      if (Menu_CaptureInverted(r, 0)) return Menu_CaptureRow(r);
    return std::string();
  };
  ASSERT_FALSE(PowerGood);
  Menu_Select(row("POWER-flag"));
  Harness_Tick(2);
  EXPECT_EQ(selectedRow(), "POWER-flag  = FALSE");
  Press(ENTER);
  Press(UP);
  EXPECT_FALSE(PowerGood) << "applied when the edit is left";
  Press(ENTER);
  EXPECT_TRUE(PowerGood);
  EXPECT_EQ(selectedRow(), "POWER-flag  = TRUE");

  Menu_Select(row("Run Mode"));
  Harness_Tick(2);
  Press(ENTER);
  // Seven steps are enough to pass 3 from any of the four modes, so the result does not depend on
  // the mode the terminal started in. The five DOWN steps below do the same from 3 towards 0.
  for (int i = 0; i < 7; ++i) Press(UP, 1);
  Press(ENTER);
  EXPECT_EQ(RunMode, 3) << "no run mode beyond 3";
  EXPECT_EQ(selectedRow(), "Run Mode    =003");
  Press(ENTER);
  for (int i = 0; i < 5; ++i) Press(DOWN, 1);
  Press(ENTER);
  EXPECT_EQ(RunMode, 0) << "none below 0";
  Press(ENTER);
  Press(UP, 1);
  Press(ENTER);
  EXPECT_EQ(RunMode, 1);
  // TearDown does not reset this flag, so the test does it itself.
  SetPowerGoodFlag(0);
}

// The nv rows of the user settings show a value no application set as "(not set)"; stepping it
// edits from 0, and an edit left without a step keeps it unset.
TEST_F(SysMenu, UserSettingsShowUnsetNonVolatileValuesAsSuch) {
  UserSettingsRec& u = APPL_UserSettings();
  // Starts from a known state, as the values could have been set before. The -5 in nv[1] shows
  // that the sign takes one of the eight places: -0000005 against 00000000.
  for (int32_t& v : u.nv) v = APPL_NO_VALUE;
  u.nv[1] = -5;
  Open();
  Choose("User Settings");
  ASSERT_EQ(SysMenuState(), 6);
  // nv[0] stands in display row 6 and the others follow in order.
  auto row = [](int nv) { return Menu_CaptureRow(6 + nv); };
  EXPECT_EQ(row(0), "nv[0] = (not set)");
  EXPECT_EQ(row(1), "nv[1] = -0000005");
  // Choose also presses ENTER, so the row is already being edited. The 0 on the screen belongs to
  // the edit alone; the record keeps APPL_NO_VALUE until a step has been made and the edit is
  // left.
  Choose("nv[0]");
  EXPECT_EQ(row(0), "nv[0] = 00000000") << "edited from 0";
  Press(ENTER);
  EXPECT_EQ(u.nv[0], APPL_NO_VALUE) << "left without a step";
  EXPECT_EQ(row(0), "nv[0] = (not set)");
  Press(ENTER);
  Press(UP);
  Press(UP);
  Press(ENTER);
  EXPECT_EQ(u.nv[0], 2);
  EXPECT_EQ(row(0), "nv[0] = 00000002");
  // Puts the values back to unset and drops the changed mark, so that this test's edit is not left
  // waiting to be saved.
  for (int32_t& v : u.nv) v = APPL_NO_VALUE;
  APPL_NvChanged() = 0;
}

TEST_F(SysMenu, ActiveScreenRunsOncePerPassWhileTheTerminalKeepsRunning) {
  static int calls;
  calls = 0;
  // The comma expression counts the call and returns 1, so the screen never ends by itself.
  SysMenu_SetScreenHook(317, [](int) -> int { return ++calls, 1; });
  Open(30);   // the logger configuration entry
  ASSERT_EQ(SysMenuState(), 27);
  // Opening the screen has already called the hook, so only the calls made during the five ticks
  // are compared with the passes that ran.
  int before = calls;
  int ticks = Harness_TickCount();
  Harness_Tick(5);
  EXPECT_EQ(calls - before, Harness_TickCount() - ticks);
  // Removes the counting hook, so the logger screen is no longer replaced by it in later tests.
  SysMenu_SetScreenHook(317, nullptr);
}

TEST_F(SysMenu, ScriptKeepsRunningOnTheScriptScreens) {
  // SetUp has left a running terminal. This test wants one that is booted but not started, so that
  // the script can be stored and compiled before SetRunMode starts it; it calls Harness_Boot
  // directly because Boot has no option for that.
  Harness_Shutdown();
  HarnessBootOptions options;
  options.run = false;
  ASSERT_EQ(Harness_Boot(options), 1);
  const char* script = "var\r\n  int counter;\r\nendvar\r\nwhile( 1 )\r\n  counter := counter + 1;\r\n  wait_ms( 20 );\r\nendwhile\r\n";
  STOR_OpenScript("count");
  ASSERT_EQ(STOR_AppendScript(script, int32_t(std::strlen(script))), 1);
  STOR_CloseScript();
  APPL_Reset(0x12, 0);
  ASSERT_EQ(GetScriptContext()->compiled, 1);
  SetRunMode(1);
  // Looks the variable up anew on each call and gives -1 if the script has no such variable. Only
  // growth is checked, since the exact count depends on how the 20 ms waits fall into the passes.
  auto counter = [] {
    int32_t ref = -1;
    const ScriptGlobalSlot* s = LookupScriptVariable(GetScriptContext(), 0, "counter", &ref);
    return s ? int32_t(s->value.payload) : -1;
  };
  Harness_Tick(3);
  Open();
  Choose("Script:");
  ASSERT_EQ(SysMenuState(), 50);
  int32_t a = counter();
  Harness_Tick(4);
  EXPECT_GT(counter(), a);
  Choose("Variables");
  ASSERT_EQ(SysMenuState(), 51);
  EXPECT_EQ(Menu_CaptureRow(0), "Script variables (1)");
  EXPECT_EQ(Menu_CaptureRow(2).rfind("counter", 0), 0u) << Menu_CaptureRow(2);
  Choose("counter");
  ASSERT_EQ(SysMenuState(), 52);
  EXPECT_EQ(Menu_CaptureRow(2), "Name : counter");
  Choose("Start watching");
  // -1 stands for no watched variable, so any other value shows that the row took effect.
  EXPECT_NE(SysDiag_WatchedSlot(), -1);
}

// The resource list counts the source text; a reference on the value stack is followed to its value.
TEST_F(SysMenu, ScriptResourceAndStackListsShowSourceSizeAndReferences) {
  std::string script = "var\r\n  int a;\r\nendvar\r\n";
  // Brings the source to 1528 bytes: 23 for the declaration and 1505 for the comment line. That is
  // about 1.5 kByte, and the list has to show 2, not cut it down to 1.
  script += "// " + std::string(1500, 'x') + "\r\n";
  STOR_OpenScript("sizes");
  ASSERT_EQ(STOR_AppendScript(script.c_str(), int32_t(script.size())), 1);
  STOR_CloseScript();
  // The list is built directly, without opening its screen, and its rows are read from the dynamic
  // labels.
  SysDiag_BuildResourceList();
  EXPECT_STREQ(Menu_DynLabel(2), "Sourcecode  : 2 of 256 kByte");
  EXPECT_EQ(std::string(Menu_DynLabel(3)).rfind("Bytecode    : ", 0), 0u);

  ScriptContext* ctx = GetScriptContext();
  ScriptGlobalSlot* slot = Script_GlobalSlot(0);
  // The test overwrites the live script context, so the slot, the depth and three stack cells are
  // kept and put back below. No tick may run in between, or the terminal would work with the
  // made-up stack.
  ScriptGlobalSlot savedSlot = *slot;
  uint32_t savedDepth = ctx->depth;
  ScriptStackCell saved[3] = {ctx->stack[0], ctx->stack[1], ctx->stack[2]};
  slot->value = ScriptValue{ST_INT, 42};
  ctx->stack[0].value = ScriptValue{ST_INT, 7};
  // A reference holds an offset into the script's memory. This one leads to global slot 0, so the
  // list should show the slot's 42 with a star before its type; the next one points past the end
  // of that memory and must not be followed.
  ctx->stack[1].value = ScriptValue{STF_REF, Script_SlotOffset(0)};
  ctx->stack[2].value = ScriptValue{STF_REF, SCRIPT_SPACE_SIZE + 64};   // leads nowhere: shown as it stands
  ctx->depth = 3;
  SysDiag_BuildStackList();
  // Copied into strings so that the context can be restored before anything is checked. Labels 3
  // to 5 belong to stack cells 0 to 2.
  std::string rows[3] = {Menu_DynLabel(3), Menu_DynLabel(4), Menu_DynLabel(5)};
  ctx->depth = savedDepth;
  for (int i = 0; i < 3; ++i) ctx->stack[i] = saved[i];
  *slot = savedSlot;
  // The first eight characters come before the type and value and are not part of this check.
  EXPECT_EQ(rows[0].substr(8), "int 7") << rows[0];
  EXPECT_EQ(rows[1].substr(8), "*int 42") << rows[1];
  EXPECT_EQ(rows[2].substr(8).rfind(ScriptTypeShortName(STF_REF), 0), 0u) << "not followed: " << rows[2];
}

TEST_F(SysMenu, ErrorHistoryKeepsFiftyAndNumbersOn) {
  ErrHist_Clear();
  // The numbering goes on from whatever was logged earlier, so the expected numbers are counted
  // from here and not from 0.
  int32_t base = ErrHist_Sequence();
  // One more than the history holds: message 1 drops out, index 0 is then message 2 with number
  // base + 2, and index 49 is message 51.
  for (int i = 1; i <= 51; ++i) ErrHist_Add(2, ("message " + std::to_string(i)).c_str());
  EXPECT_EQ(ErrHist_Count(), 50);
  EXPECT_STREQ(ErrHist_GetEntry(0)->text, "message 2");
  EXPECT_EQ(ErrHist_GetEntry(0)->sequence, base + 2);
  EXPECT_EQ(ErrHist_GetEntry(49)->sequence, base + 51);
  // Set to a real entry first, so that the nullptr below must have been written by the call. An
  // index outside the history still returns an entry that can be read, with an empty text.
  const ErrHistEntry* out = ErrHist_GetEntry(0);
  EXPECT_STREQ(ErrHist_GetEntry(50, &out)->text, "");
  EXPECT_EQ(out, nullptr);
  EXPECT_STREQ(ErrHist_GetEntry(-1)->text, "");
  ErrHist_Clear();
  // A text of 100 characters is cut to 79. Its number is base + 52, the one after the 51 messages
  // above, although the history was cleared in between.
  ErrHist_Add(1, std::string(100, 'x').c_str());
  EXPECT_EQ(std::strlen(ErrHist_GetEntry(0)->text), 79u);
  EXPECT_EQ(ErrHist_GetEntry(0)->sequence, base + 52) << "clearing keeps the numbering";
  ErrHist_Clear();
  ErrHist_Add(1, "first");
  ErrHist_Add(6, "second");

  Open(8);
  ASSERT_EQ(SysMenuState(), 8);
  EXPECT_EQ(Menu_CaptureRow(0), "2 msgs, F1=erase");
  EXPECT_EQ(Menu_CaptureRow(2), Numbered(base + 54, "second"));
  // F1 has two meanings: it erases while there are messages and quits when the list is empty, as
  // the changed header says.
  Press(F1);
  EXPECT_EQ(ErrHist_Count(), 0);
  EXPECT_EQ(Menu_CaptureRow(0), "No messages, F1=quit");
  ErrHist_Add(2, "third");
  Harness_Tick(1);
  EXPECT_EQ(Menu_CaptureRow(1), Numbered(base + 55, "third")) << "new entries show at once";
  Press(ESC);
  EXPECT_EQ(SysMenuState(), 0);
}

TEST_F(SysMenu, TraceScreenLimitsItsOffsetAndOpensItsOptions) {
  TraceHist_Clear();
  for (int i = 0; i < 10; ++i) TraceHist_Printf(1, "line %d", i);
  Open(11);
  ASSERT_EQ(SysMenuState(), 39);
  // The next check needs more rows than the ten entries; on a display with fewer rows UP would
  // have something to scroll.
  EXPECT_GT(TraceHist_ViewRows(), 10);
  Press(UP);
  EXPECT_EQ(TraceHist_ViewOffset(), 0) << "fewer entries than rows: nothing to scroll";
  EXPECT_EQ(Menu_CaptureRow(0).rfind("Trace #", 0), 0u) << Menu_CaptureRow(0);
  const int rows = TraceHist_ViewRows();
  EXPECT_NE(Menu_CaptureRow(rows).find("line 9"), std::string::npos) << "the newest at the bottom";
  EXPECT_EQ(Menu_CaptureRow(1), "") << "a row without an entry stays empty";
  Press(0x3D);   // F3: options
  EXPECT_EQ(Menu_CaptureRow(0), "Trace History Options (1)");
  // Kept because the option row changes the trace's real filter; it is set back before the screen
  // is left.
  uint32_t filter = TraceHist_GetFilter();
  Menu_Select(4);   // "Show messages from CAN2"
  Press(0x4D);
  Harness_Tick(1);
  EXPECT_EQ(TraceHist_GetFilter(), filter ^ 2u);
  Press(ENTER);
  TraceHist_SetFilter(filter);
  Choose("Exit Trace Display");
  EXPECT_EQ(SysMenuState(), 0);

  // The header names the entries its rows show (1 = the oldest), scrolled to the newest and back to
  // the oldest: an empty history, one entry, fewer entries than rows, as many, more, a full ring. The
  // rows are those of the font the screen takes for its widest line, so each case reads them.
  const int written[] = {0, 1, rows - 3, rows, rows + 7, 300};
  // Turns any position into an index of the 256-entry ring. The oldest position is worked out by
  // subtraction and can be negative, where % alone would stay negative: -1 gives 255.
  auto entry = [](int index) {
    char buf[200];
    TraceHist_FormatEntry((index % 256 + 256) % 256, buf, sizeof buf);
    return std::string(buf);
  };
  for (int n : written) {
    TraceHist_Clear();
    for (int i = 0; i < n; ++i) TraceHist_Printf(1, "line %d", i);
    Open(11);
    ASSERT_EQ(SysMenuState(), 39);
    const int count = TraceHist_Count();
    // Builds the expected header; the numbers count from 1 for the oldest entry held, not from the
    // first ever written.
    auto header = [&](int first, int last) {
      if (count == 0) return std::string("No messages, F1=quit");
      return "Trace #" + std::to_string(first) + " .. " + std::to_string(last) + " of " + std::to_string(count) +
             "; F1=quit, F2=run";
    };
    const int newest = TraceHist_WritePos() - 1, oldest = TraceHist_WritePos() - count;
    int shown = TraceHist_ViewRows();
    // At the end the last screenful is named: with 7 entries more than rows, the first shown is
    // count - shown + 1 = 8. When the entries fit, max keeps the first at 1.
    EXPECT_EQ(Menu_CaptureRow(0), header(std::max(1, count - shown + 1), count)) << n << " written, at the end";
    // A row can be cut off at the display's edge, so the entry has to begin with the row's text
    // instead of being equal to it.
    EXPECT_EQ(entry(newest).rfind(Menu_CaptureRow(shown), 0), 0u) << n << ": " << Menu_CaptureRow(shown);
    // Makes count / 4 + 2 presses, which reaches the start as long as one UP moves the view by
    // four entries or more. For a short history the extra presses show that the view stops at the
    // oldest.
    for (int i = 0; i <= count / 4 + 1; ++i) Press(UP);
    shown = TraceHist_ViewRows();
    EXPECT_EQ(Menu_CaptureRow(0), header(1, std::min(shown, count))) << n << " written, at the start";
    // A history shorter than the screen sits at the bottom: with 28 rows and one entry, the oldest
    // is in row 28 - 1 + 1 = 28. Otherwise it is in row 1, just below the header.
    const std::string top = Menu_CaptureRow(std::max(1, shown - count + 1));
    EXPECT_EQ(entry(oldest).rfind(top, 0), 0u) << n << ": the oldest entry shows first, not " << top;
    Press(ESC);
    EXPECT_EQ(SysMenuState(), 0);
  }
  // Paused, the rows stay where they were while entries come in: the header counts them, but names
  // the entries still shown.
  TraceHist_Clear();
  for (int i = 0; i < 5; ++i) TraceHist_Printf(1, "line %d", i);
  Open(11);
  // Written while the screen is already open and paused: the total in the header goes to 8 while
  // the range stays at 1 .. 5.
  for (int i = 5; i < 8; ++i) TraceHist_Printf(1, "line %d", i);
  Harness_Tick(1);
  EXPECT_EQ(Menu_CaptureRow(0), "Trace #1 .. 5 of 8; F1=quit, F2=run");
  Press(UP);
  EXPECT_EQ(Menu_CaptureRow(0), "Trace #1 .. 5 of 8; F1=quit, F2=run") << "the redraw too";
  EXPECT_EQ(Menu_CaptureRow(TraceHist_ViewRows()).rfind(entry(4), 0), 0u) << Menu_CaptureRow(TraceHist_ViewRows());
  Press(DOWN);
  EXPECT_EQ(Menu_CaptureRow(0), "Trace #1 .. 8 of 8; F1=quit, F2=run") << "DOWN at the end takes the newest";
  Press(ESC);
}

// A CAN FD frame's row runs far past the screen: scrolled right, the screen reaches the row's end,
// its last byte or the " .." that says the line left bytes out.
TEST_F(SysMenu, TraceScreenScrollsToTheEndOfALongFrameRow) {
  TraceHist_Clear();
  const uint32_t filter = TraceHist_GetFilter();
  // The filter is opened for received CAN1 frames just long enough to record this one, then put
  // back.
  TraceHist_SetFilter(TRACE_CAN1_RX);
  CanFrame f{};
  f.id = 0x123;
  f.length = 64;
  f.flags = CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS;
  for (int i = 0; i < 64; ++i) f.data[i] = uint8_t(i);
  TraceHist_AddCanFrame(f);
  TraceHist_SetFilter(filter);
  char whole[200];
  TraceHist_FormatEntry(0, whole, sizeof whole);
  const std::string line = whole;
  Open(11);
  ASSERT_EQ(SysMenuState(), 39);
  const int row = TraceHist_ViewRows();
  // The captured row without its trailing blanks, so that it can be compared with the start or the
  // end of the whole line.
  auto shown = [&] {
    std::string r = Menu_CaptureRow(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  };
  ASSERT_EQ(line.rfind(shown(), 0), 0u) << shown();
  // Presses RIGHT until the visible text is the tail of the line. The number of presses is limited
  // by the line's length, and the loop also stops when three characters or fewer are left, so a
  // screen that scrolls too far fails the check below instead of looping.
  for (size_t i = 0; i < line.size() && shown().size() > 3 && line.compare(line.size() - shown().size(), std::string::npos, shown()) != 0; ++i)
    Press(0x4D);
  const std::string end = shown();
  ASSERT_GT(end.size(), 3u);
  EXPECT_EQ(line.compare(line.size() - end.size(), std::string::npos, end), 0) << "the row ends with the line's end: " << end;
  Press(ESC);
}

TEST_F(SysMenu, IntegrityFailureIsReportedOnceWithItsCaller) {
  EXPECT_EQ(CheckDataIntegrity(1, 10), 0) << "start-up and the reset leave every guard intact";
  ErrHist_Clear();
  // Only the first failure after this call is reported, so an earlier one must not be remembered
  // here.
  SysDiag_ClearIntegrityLatch();
  *SysDiag_GuardByte(3) = 0;
  EXPECT_EQ(CheckDataIntegrity(20, 77), 1);
  EXPECT_EQ(CheckDataIntegrity(7, 78), 1);
  ASSERT_EQ(ErrHist_Count(), 1);
  EXPECT_STREQ(ErrHist_GetEntry(0)->text, "Data integrity fail, caller=???, line=77");
  EXPECT_EQ(ErrHist_GetEntry(0)->errClass, 2);
  // Writes the damaged guard again, after which the check passes.
  SysDiag_SetCompilerGuards();
  EXPECT_EQ(CheckDataIntegrity(1, 80), 0);

  // The application defaults and a compilation write their guards again.
  *SysDiag_GuardByte(1) = 1;
  *SysDiag_GuardByte(4) = 1;
  // Has to repair both guards damaged above, 1 and 4; the compilation below does the same for
  // guard 3.
  KLV_Init(0);
  EXPECT_EQ(CheckDataIntegrity(1, 81), 0);
  *SysDiag_GuardByte(3) = 1;
  const char* source = "var\r\n  int a;\r\nendvar\r\n";
  EXPECT_EQ(CompileScript(source, int(std::strlen(source)), nullptr, 2), 0);
  EXPECT_EQ(CheckDataIntegrity(1, 82), 0);
  SysDiag_ClearIntegrityLatch();
  // A state word other than 0 fails the check even with the guards intact. It is set back to 0
  // below so that later checks pass.
  SysDiag_StateWord() = 5;
  EXPECT_EQ(CheckDataIntegrity(7, 90), 1);
  EXPECT_STREQ(ErrHist_GetEntry(1)->text, "Data integrity fail, caller=script, line=90");
  SysDiag_StateWord() = 0;
  EXPECT_STREQ(SysDiag_CallerName(15), "ETH_Task");
}

TEST_F(SysMenu, DiagnosticScreens) {
  SysDiag_DaqInfo info{1003, 100, 50, 0, 1234, 1, 0, 0.0f};
  // The age column is the time since the channel's last tick, here 0. After 480000 ticks, 12 s, it
  // shows dashes; after 400 ticks of 25 us it shows 10, in milliseconds.
  uint32_t now = 12 * 40000;   // 12 s of 25 us ticks later
  EXPECT_EQ(SysDiag_FormatDaqRow(2, info, now), "2  ana_in[3]     100   50    ---  1234");
  EXPECT_EQ(SysDiag_FormatDaqRow(2, info, 400), "2  ana_in[3]     100   50    10   1234");
  info.source = -1;
  EXPECT_EQ(SysDiag_FormatDaqRow(0, info, 0).substr(34), "(source n/a)");

  Open();
  Choose("Diagnostics");
  Choose("Data Acquisition");
  ASSERT_EQ(SysMenuState(), 33);
  EXPECT_EQ(Menu_CaptureRow(0), "Data Acquisition Unit (DAQ) Status");
  EXPECT_EQ(Menu_CaptureRow(2), "0  Unused        0     0     ---  (source n/a)");
  // More presses than the list has rows: the selection has to stop at the last one and not wrap
  // round.
  for (int i = 0; i < 12; ++i) Press(DOWN);
  EXPECT_TRUE(Menu_CaptureInverted(10, 0)) << "row 9, the exit row, is selected";
  Press(ENTER);
  EXPECT_EQ(SysMenuState(), 4);

  Choose("Struct Sizes");
  ASSERT_EQ(SysMenuState(), 15);
  EXPECT_EQ(SysDiag_StructPage(), 0);
  EXPECT_EQ(Menu_CaptureRow(3), "  MAX_PDO_CHANNELS      = 4");
  // The pages wrap at both ends: UP from page 0 gives 7, and DOWN from 7 gives 0 again.
  Press(UP);
  EXPECT_EQ(SysDiag_StructPage(), 7);
  Press(DOWN);
  EXPECT_EQ(SysDiag_StructPage(), 0);
  Press(ESC);
  EXPECT_EQ(SysMenuState(), 4);
}

// The memory, storage, channel and CAN-message lists show the terminal's tables; the DAQ screen
// shows a fed channel and plots it while its row is selected.
TEST_F(SysMenu, DiagnosticListsShowTheTerminalsTables) {
  EEP_VarDef* d = VAR_GetDef(0);
  std::snprintf(d->name, sizeof d->name, "%s", "Rpm");
  d->channel = VAR_CHANNEL_CAN_SIGNAL;
  d->dataType = CDT_UNSIGNED16;
  d->sig.type = 'U';
  d->sig.byteOrder = 'I';
  d->sig.nbits = 16;
  d->sig.factor = 1;
  d->sig.idWord = 0x123;
  d->sig.bus = 1;
  d->daqChannel = 0;
  // The variable's definition has to be complete before these calls, which build the name index,
  // the signal tables and the DAQ assignment from it.
  VAR_BuildNameIndex();
  CanSig_BuildTables(1);
  CanSig_BuildRxIdTable();
  VAR_AssignDaqChannels();
  DAQ_ClearBuffers();
  // One sample per millisecond, which the DAQ row shows as a rate of 1000.
  DAQ_SetInterval(0, 0.001f);
  uint32_t t = TIM_GetTicksLow();
  for (int i = 0; i < 20; ++i) {
    // The values 100, 110 and so on up to 290, low byte first to match the signal's byte order.
    // The last, 290 = 0x122, comes back as 22 01 in the CAN message list.
    uint8_t data[2] = {uint8_t((100 + 10 * i) & 0xFF), uint8_t((100 + 10 * i) >> 8)};
    // The frames are 200 ticks of 25 us, or 5 ms, apart. Twenty of them span 19 * 5 = 95 ms, which
    // at one sample per millisecond makes the 96 samples the DAQ row shows.
    ASSERT_EQ(CanRxFifoPut(0x123, t - 4000 + 200 * uint32_t(i), 2, data), 1);
    CanSig_DrainRxFifo();
  }

  ASSERT_EQ(STOR_InitIconMemory(), 1);
  // Gives the memory list a block of known size: its row shows 116, the 100 bytes asked for and 16
  // of header.
  void* block = MEM_Alloc(100);
  ASSERT_NE(block, nullptr);

  Open();
  Choose("Diagnostics");
  Choose("Data Acquisition");
  std::string row = Menu_CaptureRow(2);
  EXPECT_EQ(row.substr(0, 29), "0  Rpm           1000  96    ") << row;
  // Columns 29 to 33 are skipped because they hold the sample's age, which depends on how many
  // passes have run.
  EXPECT_EQ(row.substr(34), "290") << "the newest value";
  EXPECT_NE(Menu_CaptureScreen().find("Scroll to select a DAQ channel"), std::string::npos);
  Press(DOWN);   // channel 0's row: its live plot replaces the help text
  std::string last = Menu_CaptureRow(SysMenu_TextRows() - 1);
  EXPECT_EQ(last.rfind("min=100 max=290", 0), 0u) << last;
  // The plot's 320 ms are divided into ten parts of 32 ms.
  EXPECT_NE(last.find("  32.0 ms/div"), std::string::npos) << "320 pixels of 1 ms: " << last;
  EXPECT_EQ(Menu_CaptureScreen().find("Scroll to select"), std::string::npos);
  Press(ESC);

  Choose("Memory Node List");
  EXPECT_EQ(Menu_CaptureRow(0), "Nr Address  Size  Flags Gap");
  // The address between columns 2 and 11 is left out of the comparison, as it is not the same in
  // each run.
  EXPECT_EQ(Menu_CaptureRow(1).substr(0, 2) + Menu_CaptureRow(1).substr(11), "00 00000 $00  00000") << "top sentinel";
  EXPECT_EQ(Menu_CaptureRow(2).substr(12, 11), "00116 $00  ") << "the block of 100 bytes and its header";
  EXPECT_EQ(Menu_CaptureRow(3).substr(0, 3), "02 ");
  std::string screen = Menu_CaptureScreen();
  EXPECT_NE(screen.find(" MEM_avail.= " + std::to_string(MEM_avail())), std::string::npos) << screen;
  Press(ESC);

  Choose("Storage Directory");
  ASSERT_EQ(SysMenuState(), 10);
  EXPECT_EQ(Menu_CaptureRow(0), "Nr Name Address  RamI FlshI I.Size Medium Offset");
  EXPECT_EQ(Menu_CaptureRow(20).substr(0, 8), "19 PAGE ");
  EXPECT_EQ(Menu_CaptureRow(20).substr(17, 19), "00256 00256 098504 ") << Menu_CaptureRow(20);
  EXPECT_TRUE(Menu_CaptureInverted(1, 0));
  Press(DOWN);
  EXPECT_TRUE(Menu_CaptureInverted(2, 0));
  Press(ENTER);
  EXPECT_EQ(SysMenuState(), 10) << "ENTER stays";
  Press(ESC);

  Choose("Channels");
  EXPECT_EQ(Menu_CaptureRow(0), "Chann: 2*SDO, 4*PDO");
  EXPECT_EQ(Menu_CaptureRow(5), "CanId Flg Typ Dir Cycle Count D0 D1 D2 D3 D4 D5 D6 D7");
  EXPECT_EQ(Menu_CaptureRow(6).size(), 53u);
  Press(ESC);

  Choose("CAN Message List");
  EXPECT_EQ(Menu_CaptureRow(2), "00 00000123 0020 255  22 01 00 00 00 00 00 00");
  uint8_t data[2] = {0x44, 0x02};
  // This frame is not drained by hand; the terminal's own passes take it from the FIFO, raise the
  // count from 20 to 21 and redraw the row.
  ASSERT_EQ(CanRxFifoPut(0x123, TIM_GetTicksLow(), 2, data), 1);
  Harness_Tick(2);
  EXPECT_EQ(Menu_CaptureRow(2), "00 00000123 0021 255  44 02 00 00 00 00 00 00") << "redrawn when the table changes";
  Press(DOWN);
  EXPECT_TRUE(Menu_CaptureInverted(3, 0));
  Press(ESC);
  EXPECT_EQ(SysMenuState(), 4);
  // The variable, the signal tables, the DAQ setup and the icon memory belong to the terminal, and
  // TearDown does not clear them. The channels are assigned again only after the variable is gone,
  // so none stays tied to it.
  MEM_Free(block);
  STOR_RemoveIconMemory();
  VAR_ClearAll();
  CanSig_ResetTables();
  VAR_AssignDaqChannels();
  DAQ_SetInterval(0, 0);
  DAQ_ClearBuffers();
}

// Compares what the simulated display shows at this moment with the stored picture of that name,
// so the caller must have let the last redraw finish.
void CheckGolden(const char* name) {
  HarnessImage img = Harness_Screen();
  CheckGoldenPicture(name, img.width, img.height, img.rgb, "terminal/system/tests/golden");
}

TEST_F(SysMenu, MainMenuAndStructSizesGoldens) {
  // These hide the fixture's members of the same name and hold the 320 x 240 that Boot has set;
  // the fixture's own pair still holds the original size for TearDown.
  const uint16_t width = TerminalConstants.display_width, height = TerminalConstants.display_height;
  for (int size : {0, 1}) {
    TerminalConstants.display_width = uint16_t(size ? 800 : 320);
    TerminalConstants.display_height = uint16_t(size ? 480 : 240);
    UpdateLcdFromTerminalConstants();
    // The size has changed under a running terminal, so the whole display is drawn anew before the
    // menu opens on it.
    RequestFullRedraw();
    Harness_Tick(2);
    std::string suffix = size ? "_800x480" : "_320x240";
    Open();
    ASSERT_EQ(SysMenuState(), 1);
    Harness_Tick(1);
    CheckGolden(("sysmenu_main" + suffix).c_str());
    Choose("Diagnostics");
    Choose("Struct Sizes");
    Harness_Tick(1);
    CheckGolden(("sysmenu_struct_sizes" + suffix).c_str());
    // Steps back from the list through the diagnostic menu and the main menu, so that the next
    // size starts with the menu closed.
    Press(ESC);
    Choose("EXIT !");
    Choose("EXIT !");
    ASSERT_EQ(SysMenuState(), 0);
  }
  TerminalConstants.display_width = width;
  TerminalConstants.display_height = height;
  UpdateLcdFromTerminalConstants();
}

// Last: it loads the demo application, whose data stays in the terminal's storage for later boots.
TEST_F(SysMenu, PageBrowserWrapsAround) {
  Harness_Shutdown();
  Boot("examples/demo.rxb");
  int pages = APPL_PageCount();
  // With a single page, wrapping round could not be told from staying where it is.
  ASSERT_GT(pages, 1);
  std::string first = SysDiag_PageLineText(0, 0);
  EXPECT_TRUE(first.rfind("d ", 0) == 0 || first.rfind("g ", 0) == 0 || first.rfind("e ", 0) == 0) << first;
  int unused = 0;
  // Counts the lines reported as unused. Page 0 must have both kinds, so neither a page read as
  // empty nor one read as full passes.
  for (int line = 0; line < 150; ++line)
    unused += SysDiag_PageLineText(0, line) == "; line " + std::to_string(line) + ": unused";
  EXPECT_GT(unused, 0);
  EXPECT_LT(unused, 150);
  Open();
  Choose("Diagnostics");
  Choose("Browse Display Pages");
  ASSERT_EQ(SysMenuState(), 56);
  EXPECT_EQ(SysDiag_BrowsedPage(), 0);
  EXPECT_EQ(RunMode, 2) << "pages do not switch by themselves while browsing";
  Press(UP);
  EXPECT_EQ(SysDiag_BrowsedPage(), pages - 1);
  Press(DOWN);
  EXPECT_EQ(SysDiag_BrowsedPage(), 0);
  Press(ESC);
  // Leaving the browser sets the run mode from 2 back to 1, so the pages may switch by themselves
  // again.
  EXPECT_EQ(RunMode, 1);
  EXPECT_EQ(SysMenuState(), 4);
}

}  // namespace
