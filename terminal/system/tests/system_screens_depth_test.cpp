// System screens entered through the menu on a 320 x 240 screen at each colour depth, as the
// emulator shows them: the touch calibration keeps its texts, dialog buttons are drawn with their
// captions whole, the contrast curve and its help fit the screen; and the Diagnostic menu keeps
// its font after the version information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/terminal_screens.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/tests/system_screen_fixture.h"

namespace {

class SystemScreensAtDepth : public SystemMenuAtDepthTest {
 protected:
  SystemScreensAtDepth() : SystemMenuAtDepthTest("sysdepth_") {}
  // Pixels in a rectangle whose colour differs from the reference point's.
  static int Ink(const HarnessImage& img, int x1, int y1, int x2, int y2, int refX, int refY) {
    auto at = [&](int x, int y) { return &img.rgb[size_t(y * img.width + x) * 3]; };
    const uint8_t* ref = at(refX, refY);
    int ink = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) ink += std::memcmp(at(x, y), ref, 3) != 0;
    return ink;
  }
  static bool Same(const HarnessImage& img, int xa, int ya, int xb, int yb) {
    return std::memcmp(&img.rgb[size_t(ya * img.width + xa) * 3], &img.rgb[size_t(yb * img.width + xb) * 3], 3) == 0;
  }
};

TEST_P(SystemScreensAtDepth, TouchCalibrationKeepsItsTexts) {
  Choose("System Setup");
  Choose("Display setup");
  Choose("Touchscreen Calibration");
  // The texts stand in the middle band, the targets in the corners; the top middle is background.
  Harness_Tick(2);
  const int first = Ink(Harness_Screen(), 60, 90, 260, 140, 160, 2);
  EXPECT_GT(first, 300) << "the calibration texts are drawn";
  for (int second = 1; second <= 2; ++second) {
    Harness_Tick(20);
    EXPECT_GT(Ink(Harness_Screen(), 60, 90, 260, 140, 160, 2), first / 2) << "still shown after " << second << " s";
  }
}

TEST_P(SystemScreensAtDepth, ClockScreenShowsThreeWholeButtons) {
  Choose("System Setup");
  Choose("Date and Time");
  Harness_Tick(2);
  HarnessImage img = Harness_Screen();
  const char* captions[3] = {"F1 : SET", "F2 : GPS->RTC", "F3 : Quit"};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(captions[n]);
    const DialogButton* b = GetDialogButton(n);
    ASSERT_TRUE(b && b->visible);
    EXPECT_STREQ(b->caption, captions[n]);
    const uint8_t* font = LCD_BuiltinFont(b->font);
    ASSERT_NE(font, nullptr);
    EXPECT_GE(b->width, int(std::strlen(captions[n])) * font[6] + 6) << "the caption fits";
    // Frame and face differ, and the caption is drawn across the middle of the face.
    EXPECT_FALSE(Same(img, b->x + 1, b->y + b->height / 2, b->x + 3, b->y + 3)) << "the frame";
    EXPECT_GT(Ink(img, b->x + 4, b->y + 4, b->x + b->width - 5, b->y + b->height - 5, b->x + 3, b->y + 3), 20)
        << "the caption";
  }
  EXPECT_FALSE(GetDialogButton(3)->visible) << "no empty fourth button";
}

TEST_P(SystemScreensAtDepth, ContrastCurveAndHelpFitTheScreen) {
  Choose("System Setup");
  Choose("Display setup");
  Choose("LCD-Contrast Table");
  Harness_Tick(3);
  HarnessImage img = Harness_Screen();
  ASSERT_EQ(img.width, 320);
  // The background is white below the title; the title stands at the left, the value at the right.
  EXPECT_GT(Ink(img, 0, 0, 140, 15, 200, 100), 400) << "the title";
  EXPECT_GT(Ink(img, 180, 0, 319, 15, 200, 100), 300) << "the temperature and PWM";
  EXPECT_GT(Ink(img, 8, 20, 311, 170, 200, 100), 200) << "the curve";
  EXPECT_GT(Ink(img, 0, 190, 319, 239, 200, 100), 500) << "the help texts";
}

TEST_P(SystemScreensAtDepth, DiagnosticMenuKeepsItsFontAfterTheVersionInformation) {
  Choose("Diagnostics");
  Harness_Tick(2);
  HarnessImage before = Harness_Screen();
  const uint8_t* font = LcdState.font.current;
  Choose("Show version info");
  Harness_Tick(5);
  Press(27, 4);
  ASSERT_NE(Menu_CaptureRow(0).find("Diagnostic menu"), std::string::npos);
  EXPECT_EQ(LcdState.font.current, font);
  // The title and the first items look as they did.
  HarnessImage after = Harness_Screen();
  const size_t rows = size_t(3 * 8 * after.width * 3);
  EXPECT_TRUE(std::equal(after.rgb.begin(), after.rgb.begin() + long(rows), before.rgb.begin()));
}

INSTANTIATE_TEST_SUITE_P(Depths, SystemScreensAtDepth, ::testing::Values(1, 4, 8, 16),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "bpp"; });

}  // namespace
