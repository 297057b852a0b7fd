// The window system inside the running terminal: the F1 hold through the key matrix and the main
// task's timers, and the shutdown request of the virtual keyboard.
#include <gtest/gtest.h>

#include "terminal/core/main_task.h"
#include "terminal/display/shutdown_window.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_input.h"
#include "terminal/system/keyboard.h"
#include "tests/support/terminal_harness.h"

namespace {

struct TerminalWindows : ::testing::Test {
  void SetUp() override {
    HarnessBootOptions boot;
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_Tick(5);
  }
  void TearDown() override { Harness_Shutdown(); }
  static bool ShutdownShown() { return MWin_IsWindowVisible(&Shutdown_Default()->window) != 0; }
  // F1 is the first key of the matrix; each tick is 50 ms.
  static void HoldF1(int ticks) {
    KBD.matrix[0] |= 1;
    Harness_Tick(ticks);
    KBD.matrix[0] &= uint8_t(~1);
    Harness_Tick(4);
  }
};

TEST_F(TerminalWindows, HoldingF1OpensTheShutdownWindowOnlyAfterThreeSeconds) {
  ASSERT_EQ(Shutdown_Default()->window.ctx.marker, GFX_MARKER);
  HoldF1(40);   // 2 s
  EXPECT_FALSE(ShutdownShown());
  HoldF1(64);   // 3.2 s
  EXPECT_TRUE(ShutdownShown());
  EXPECT_EQ(MWin_FocusIsWithin(&Shutdown_Default()->window), 1);
}

TEST_F(TerminalWindows, ShutdownKeyOfTheKeyboardOpensTheWindowThroughTheMainTask) {
  VKey_Control* vk = VKey_Default();
  VKey_Show(vk, 3);
  WindowManagerRequest = 0;
  int row = -1, col = -1;
  for (int r = 0; r < vk->rows; ++r)
    for (int c = 0; c < vk->columns; ++c)
      if (VKey_KeyAt(vk->layout, vk->portrait, r, c).code == 518) row = r, col = c;
  ASSERT_GE(row, 0);
  MWin_SendMessage(&vk->window, MWM_ENC_STEP, row - vk->selRow, 1);   // the encoder walks to the key
  MWin_SendMessage(&vk->window, MWM_ENC_STEP, col - vk->selCol, 0);
  ASSERT_EQ(VKey_KeyAt(vk->layout, vk->portrait, vk->selRow, vk->selCol).code, 518);
  MWin_SendMessage(&vk->window, MWM_ENC_DOWN, 0, 0);
  MWin_SendMessage(&vk->window, MWM_ENC_UP, 0, 0);
  EXPECT_EQ(MWin_IsWindowVisible(&vk->window), 0);
  Harness_Tick(2);
  EXPECT_TRUE(ShutdownShown());
}

}  // namespace
