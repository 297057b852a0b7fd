#include <gtest/gtest.h>

#include "tests/support/terminal_harness.h"

#include <vector>

#include "debug/emu_keys.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"

namespace {
struct EmuKeys : ::testing::Test {
  void SetUp() override {
    KBD_Init();
    KBD_InitVirtualKeyTable();
    BIOS_SkipMessages(nullptr);
    EmuWheel_Reset();
  }
};
}  // namespace

TEST_F(EmuKeys, FunctionKeyIsAMatrixKey) {
  EXPECT_EQ(KBD_OnWindowsKey(1, 112), 1);
  EXPECT_EQ(KBD.matrix[0], 1);
  EXPECT_TRUE(Harness_TakeInputMessages().empty());
  KBD_ScanMatrix();   // the terminal's scan has seen the press: a release counts at once
  EXPECT_EQ(KBD_OnWindowsKey(0, 112), 1);
  EXPECT_EQ(KBD.matrix[0], 0);
}

// A press and release that both fall between two scans of the terminal (a short tap, or a
// scripted key) is seen by the next scan as one press, and the release follows at the scan after.
TEST_F(EmuKeys, ATapBetweenTwoScansCountsOnce) {
  KBD_OnWindowsKey(1, 112);
  KBD_OnWindowsKey(0, 112);
  EXPECT_EQ(KBD.matrix[0], 1) << "the release waits for a scan";
  KBD_ScanMatrix();
  EXPECT_EQ(KBD.lastChar, 59) << "the scan took the key (F1)";
  EXPECT_EQ(KBD.matrix[0], 0);
  KBD_ScanMatrix();
  EXPECT_EQ(KBD.lastChar, 0) << "released at the following scan";
  // Pressed again before the scan: it stays pressed.
  KBD_OnWindowsKey(1, 112);
  KBD_OnWindowsKey(0, 112);
  KBD_OnWindowsKey(1, 112);
  KBD_ScanMatrix();
  EXPECT_EQ(KBD.matrix[0], 1);
}

TEST_F(EmuKeys, PageUpIsAKeyEventWithCodeZero) {
  EXPECT_EQ(KBD_OnWindowsKey(1, 33), 0);
  EXPECT_EQ(KBD_OnWindowsKey(0, 33), 0);
  auto m = Harness_TakeInputMessages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].code, MSG_KEYDOWN);
  EXPECT_EQ(m[0].param1, 0);
  EXPECT_EQ(m[1].code, MSG_KEYUP);
}

TEST_F(EmuKeys, ControlUpTurnsTheEncoderAndEnterIsItsButton) {
  KBD_OnWindowsKey(1, 17);
  BIOS_SkipMessages(nullptr);
  EXPECT_EQ(KBD_OnWindowsKey(1, 38), 1);
  EXPECT_EQ(KBD.matrix[1] & 0x04, 0);   // Up pressed no matrix key
  auto m = Harness_TakeInputMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].code, MSG_ENCODER);
  EXPECT_EQ(int16_t(m[0].param1 & 0xFFFF), -1);
  KBD_OnWindowsKey(0, 38);
  KBD_OnWindowsKey(0, 17);
  KBD_OnWindowsKey(1, 38);
  EXPECT_EQ(KBD.matrix[1] & 0x04, 0x04);   // position 10
  BIOS_SkipMessages(nullptr);
  EXPECT_EQ(KBD_OnWindowsKey(1, 13), 1);
  EXPECT_EQ(KBD.matrix[1] & 0x10, 0x10);   // position 12
  m = Harness_TakeInputMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].code, MSG_ENCODER_DOWN);
}

TEST_F(EmuKeys, WheelDeltasBecomeSteps) {
  struct Case { int delta, steps; } cases[] = {{60, 0}, {60, 1}, {240, 2}, {-120, -1}};
  for (const auto& c : cases) EXPECT_EQ(EmuWheel_Turn(c.delta), c.steps) << c.delta;
}

TEST_F(EmuKeys, HotSpotAndBuiltTable) {
  EXPECT_EQ(KBD_OnHotSpotKey(1, 59), 1);   // F1's code sits at position 0
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
  EXPECT_EQ(KBD_OnHotSpotKey(1, 0), 0);
  KBD_BuildVirtualKeyTable();
  KBD_OnHotSpotKey(0, 59);
  EXPECT_EQ(KBD_OnWindowsKey(1, 112), 1);   // F1 -> code 59 -> position 0
  EXPECT_EQ(KBD.matrix[0] & 1, 1);
}
