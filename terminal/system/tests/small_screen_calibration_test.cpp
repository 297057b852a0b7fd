// The touch calibration on a screen of 128 x 64 at each colour depth: its dialog button never
// covers a row of its texts, before the targets are touched (Cancel) and after (OK beside the line
// that asks for it), and the texts are there whole.
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/terminal_screens.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/tests/system_screen_fixture.h"

namespace {

class SmallScreenCalibration : public SystemMenuAtDepthTest {
 protected:
  SmallScreenCalibration() : SystemMenuAtDepthTest("smallcal_", 128, 64) {}
  // The texts as the text screen holds them (rows joined), and the pixel box of every row and
  // column that holds a character, checked against the visible dialog buttons.
  std::string Texts() {
    std::string all;
    for (int r = 0; r < 16; ++r) all += Menu_CaptureRow(r);
    return all;
  }
  void ExpectNoButtonOverText() {
    LCD_LookupGlyph(' ', nullptr, nullptr);
    const int cw = LcdState.font.cellWidth, ch = LcdState.font.cellHeight;
    ASSERT_GT(cw, 0);
    for (int n = 0; n < 4; ++n) {
      const DialogButton* b = GetDialogButton(n);
      if (!b || !b->visible) continue;
      EXPECT_LE(b->x + b->width, 128) << "button " << n << " on the screen";
      EXPECT_LE(b->y + b->height, 64) << "button " << n << " on the screen";
      for (int r = 0; r < 16; ++r) {
        const std::string row = Menu_CaptureRow(r);
        for (int c = 0; c < int(row.size()); ++c) {
          if (row[size_t(c)] == ' ') continue;
          const int x1 = c * cw, y1 = r * ch, x2 = x1 + cw - 1, y2 = y1 + ch - 1;
          const bool covered = x1 < b->x + b->width && x2 >= b->x && y1 < b->y + b->height && y2 >= b->y;
          EXPECT_FALSE(covered) << "button \"" << b->caption << "\" covers '" << row[size_t(c)] << "' of row " << r
                                << ": " << row;
          if (covered) return;
        }
      }
    }
  }
};

TEST_P(SmallScreenCalibration, ButtonLeavesTheTextsFree) {
  Choose("System Setup");
  Choose("Display setup");
  Choose("Touchscreen Calibration");
  Harness_Tick(2);
  const std::string texts = Texts();
  for (const char* t : {"Touchscreen Calibration", "CX1=00800 CX2=31752", "F2,C : Clear calibration, try again"})
    EXPECT_NE(texts.find(t), std::string::npos) << t << " in " << texts;
  ASSERT_TRUE(GetDialogButton(0)->visible);
  EXPECT_STREQ(GetDialogButton(0)->caption, "Cancel");
  ExpectNoButtonOverText();

  // Each target held for more than a second, then released: the candidate is offered with OK.
  const int xs[4] = {15, 112, 15, 112}, ys[4] = {7, 7, 56, 56};
  int tick = Harness_TickCount() + 1;
  for (int i = 0; i < 4; ++i, tick += 30) {
    Harness_SchedulePointer(1, xs[i], ys[i], tick);
    Harness_SchedulePointer(0, xs[i], ys[i], tick + 25);
  }
  Harness_Tick(tick - Harness_TickCount() + 2);
  EXPECT_NE(Texts().find("Press ENTER/OK to continue"), std::string::npos) << Texts();
  ASSERT_TRUE(GetDialogButton(0)->visible);
  EXPECT_STREQ(GetDialogButton(0)->caption, "OK");
  ExpectNoButtonOverText();
}

INSTANTIATE_TEST_SUITE_P(Depths, SmallScreenCalibration, ::testing::Values(1, 4, 8, 16),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "bpp"; });

}  // namespace
