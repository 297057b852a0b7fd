// Panels on a page through the harness: border geometry, a panel narrower than a cell, a scroll
// that redraws the panel once, a blinking cursor that redraws once per phase, and the panel page
// golden.
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/tick_timer.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/text_screen.h"
#include "tests/support/terminal_harness.h"

namespace {

// The cells an area drew in the ticks that follow (its count is cleared before).
int DrawnDuring(int area, int ticks) {
  auto* a = const_cast<PanelArea*>(TextScreen_Area(area));
  a->cellsDrawn = 0;
  Harness_Tick(ticks);
  return a->cellsDrawn;
}

class PanelPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/panel_page.rxb";
    TextScreen_Reset();   // what earlier runs in this process left on the text screen
    HarnessBootOptions boot;
    boot.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_Tick(20);
  }
  void TearDown() override { Harness_Shutdown(); }
};

TEST_F(PanelPage, BordersNarrowPanelsAndGolden) {
  const PanelArea* a = TextScreen_Area(0);
  ASSERT_NE(a, nullptr);
  // 200 x 100 with bo=2 and bi=1: the cells lie inside 194 x 94 pixels.
  EXPECT_EQ(a->innerX1, 10 + 3);
  EXPECT_EQ(a->innerY1, 20 + 3);
  EXPECT_EQ(a->innerX2 - a->innerX1 + 1, 194);
  EXPECT_EQ(a->innerY2 - a->innerY1 + 1, 94);
  EXPECT_GT(a->columnsShown, 0);
  const PanelArea* narrow = TextScreen_Area(2);
  EXPECT_EQ(narrow->columnsShown, 0) << "narrower than one cell: nothing shown";
  EXPECT_EQ(narrow->cellsDrawn, 0);
  HarnessImage screen = Harness_Screen();
  CheckGoldenPicture("panel_page_16bpp", screen.width, screen.height, screen.rgb);
}

TEST_F(PanelPage, ScrollingRedrawsThePanelOnceAndOnlyChangesLater) {
  const PanelArea* a = TextScreen_Area(1);
  EXPECT_EQ(DrawnDuring(1, 3), 0) << "nothing changed, nothing drawn";
  TextPanel[1].scrollY = 1;
  int whole = 0;
  int drawn = DrawnDuring(1, 1);
  whole = a->rowsShown * a->columnsShown;
  ASSERT_GT(whole, 0);
  EXPECT_GE(drawn, whole);
  EXPECT_EQ(DrawnDuring(1, 3), 0) << "once";
  TextScreen.cells[TextScreen.columns * 2 + 5].bChar = 'Z';
  InvalidateTextScreens();
  EXPECT_EQ(DrawnDuring(1, 1), 1 + 1) << "the changed cell and the cursor's cell";
}

TEST_F(PanelPage, ABlinkingCursorRedrawsOncePerPhase) {
  TextScreen.cursorShape = csUnderscore | csBlinking;
  int redraws = 0;
  uint8_t phase = TimState.blinkPhase;
  int changes = 0;
  DrawnDuring(0, 1);
  for (int i = 0; i < 60; ++i) {   // three seconds
    if (DrawnDuring(0, 1) > 0) ++redraws;
    if (TimState.blinkPhase != phase) ++changes, phase = TimState.blinkPhase;
  }
  EXPECT_GE(changes, 2);
  EXPECT_LE(redraws, changes + 1) << "no redraw between blink phases";
  EXPECT_GE(redraws, changes - 1);
}

// The column numbers are the page editor's test pattern: a running terminal whose script printed
// nothing shows its panel empty, also when the page was first drawn before the terminal ran.
TEST(PanelUnprinted, ShowsNoTestPatternOnTheRunningTerminal) {
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/panel_unprinted.rxb";
  TextScreen_Reset();
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Harness_Tick(20);
  const PanelArea* a = TextScreen_Area(0);
  ASSERT_NE(a, nullptr);
  ASSERT_GT(a->columnsShown, 0);
  HarnessImage screen = Harness_Screen();
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &screen.rgb[size_t(y * screen.width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  const int background = pixel(a->innerX1, a->innerY1);
  int other = 0;
  for (int y = a->innerY1; y <= a->innerY2; ++y)
    for (int x = a->innerX1; x <= a->innerX2; ++x) other += pixel(x, y) != background;
  EXPECT_EQ(other, 0) << "pixels of characters in a panel nothing was printed to";
  Harness_Shutdown();
}

}  // namespace
