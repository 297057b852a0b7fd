/*
 * Boots the terminal inside the test process through the harness calls and checks what it does
 * from outside: ticks, log lines, screen image, input messages, CAN reception and windows. Each
 * test boots, steps virtual time with Harness_Tick and ends with Harness_Shutdown, because the
 * terminal's state is global and the next test boots it again. Scheduled input takes effect during
 * a later Harness_Tick, so the tests schedule first, tick, and then look at the result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "tests/support/terminal_harness.h"

TEST(Harness, BootsWithoutApplicationAndRunsInVirtualTime) {
  HarnessBootOptions options;
  ASSERT_EQ(Harness_Boot(options), 1);
  // The counter need not be zero after the boot, so only the difference counts: 100 harness ticks
  // make 5000 ms, which is 50 ms each, or 500 steps of 10 ms.
  uint32_t ticksAtBoot = TIM_Get10msTicks();
  Harness_Tick(100);
  EXPECT_EQ(RunMode, 1);
  EXPECT_EQ(Harness_ElapsedMs(), 5000);
  EXPECT_EQ(TIM_Get10msTicks() - ticksAtBoot, 500u);
  auto lines = Harness_LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Harness: terminal started") != std::string::npos; }));
  HarnessImage img = Harness_Screen();
  EXPECT_EQ(img.rgb.size(), size_t(img.width) * img.height * 3);
  Harness_Shutdown();
}

#include "terminal/system/bios.h"

TEST(Harness, ScheduledKeyAndTouchReachTheInputRing) {
  HarnessBootOptions options;
  Harness_Boot(options);
  int32_t reader = 0;                  // the terminal's own pump reads the default reader
  BIOS_SkipMessages(&reader);
  Harness_ScheduleKey(59, 1);          // F1 sits in the key matrix
  Harness_ScheduleTouch(10, 20, 2);
  Harness_Tick(5);
  // Key messages are stored as code * 1000 + key number so that a press of another key cannot pass
  // for key 59; the pen messages are stored as the bare code.
  std::vector<int> codes;
  while (InputMessage* m = BIOS_GetMessage(&reader, 0, 0)) codes.push_back(m->code == MSG_KEYDOWN || m->code == MSG_KEYUP ? m->code * 1000 + m->param1 : m->code);
  auto has = [&](int v) { return std::find(codes.begin(), codes.end(), v) != codes.end(); };
  EXPECT_TRUE(has(MSG_KEYDOWN * 1000 + 59));
  EXPECT_TRUE(has(MSG_KEYUP * 1000 + 59));
  EXPECT_TRUE(has(MSG_PENDOWN));
  EXPECT_TRUE(has(MSG_PENUP));
  Harness_Shutdown();
}

#include "terminal/can/can_frame.h"
#include "can/ucan_layer.h"

TEST(Harness, VariablesAndReceivedFrames) {
  HarnessBootOptions options;
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  options.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(options), 1);
  std::string value;
  EXPECT_TRUE(Harness_ReadVariable("Speed", &value));
  EXPECT_FALSE(Harness_ReadVariable("NoSuchVariable", &value));
  EXPECT_FALSE(Harness_ScheduleCanFrame("123#0", 1));       // odd number of hex digits
  EXPECT_FALSE(Harness_ScheduleCanFrame("#01", 1));
  EXPECT_FALSE(Harness_ScheduleCanFrame("12G#01", 1));
  ASSERT_TRUE(Harness_ScheduleCanFrame("18FF12FE#AABB", 1));
  // Taken after scheduling and before the tick, so the difference of one belongs to the frame
  // scheduled above, and the three refused ones added nothing.
  int received = UCAN_RxCount;
  Harness_Tick(2);
  EXPECT_EQ(UCAN_RxCount, received + 1) << "the frame reached the terminal's reception";
  Harness_Shutdown();
}

#include "terminal/core/main_task.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/system/help_viewer.h"

// What the process does after the terminal ended (another terminal, a test of a single module) gets
// the keys: no window of the ended terminal keeps the focus or comes back with the next screen update.
TEST(Harness, ShutdownTakesTheTerminalsWindowsAlong) {
  HarnessBootOptions options;
  ASSERT_EQ(Harness_Boot(options), 1);
  HelpWnd_ShowPage(2, nullptr);
  Harness_Tick(2);
  MWin_Window* help = MWin_FindWindowByClass("HelpWnd");
  ASSERT_NE(help, nullptr);
  ASSERT_EQ(MWin_FocusIsWithin(help), 1) << "the help viewer is open on the running terminal";
  Harness_Shutdown();
  EXPECT_EQ(MWin_IsRunning(), 0);
  EXPECT_EQ(MWin_GetFocus(), nullptr);
  // A fresh window manager and one screen update give a leftover window the chance to come back
  // before the last checks.
  MWin_Init();
  LCD_Update();
  EXPECT_EQ(MWin_FindWindowByClass("HelpWnd"), nullptr);
  EXPECT_EQ(MWin_GetFocus(), nullptr);
  MWin_Terminate();
}
