// Pages designed for another screen size, adapted at the page switch: positions, sizes, the font and
// zoom of plain text, icon lines keeping their font, the right edge, and the don't-scale flag; and
// the line-window slots that a page switch closes.
#include <gtest/gtest.h>

#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/line_scaling.h"
#include "terminal/display/page_state.h"
#include "terminal/display/tests/golden_compare.h"
#include "tests/support/terminal_harness.h"

namespace {

void ShowOn(int width, int height, int page) {
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/scaled_pages.rxb";
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  TerminalConstants.display_width = uint16_t(width);
  TerminalConstants.display_height = uint16_t(height);
  UpdateLcdFromTerminalConstants();
  RequestFullRedraw();
  Harness_Tick(2);
  RequestPageSwitch(page, "test");
  Harness_Tick(4);
  ASSERT_EQ(CurrentPageNumber(), page);
}

const EEP_DisplDef& Line(int n) { return Page.lines[n].cmd.u.displ; }

TEST(ScaledPages, A320x240PageOn800x480) {
  ShowOn(800, 480, 1);
  EXPECT_EQ(Line(0).x, 250);
  EXPECT_EQ(Line(0).y, 100);
  EXPECT_EQ(Line(0).width, 250);
  EXPECT_EQ(Line(0).height, 100);
  // Font 2's 6 x 8 cell becomes 15 x 16: font 5 (8 x 16) at zoom 1 fills it best.
  EXPECT_EQ(Line(0).font, 5);
  EXPECT_EQ(Line(0).zoomX, 16);
  EXPECT_EQ(Line(0).zoomY, 16);
  // The icon line keeps its font; its zoom follows the screen.
  EXPECT_EQ(Line(1).font, 2);
  EXPECT_EQ(Line(1).zoomX, 40);
  EXPECT_EQ(Line(1).zoomY, 32);
  EXPECT_EQ(APPL_GetPage(1)->lines[0].u.displ.x, 100) << "the stored page keeps its design";
  // The polyline's points scale by 799 / 319 and 479 / 239 (rounded) and are written back into the format.
  EXPECT_STREQ(Line(3).format, "\\li(w=2;0,0,50,20,100,0)") << "the pen width scales too";
  EXPECT_STREQ(APPL_GetPage(1)->lines[3].u.displ.format, "\\li(0,0,20,10,40,0)");
  HarnessImage screen = Harness_Screen();
  CheckGoldenPicture("scaled_page_800x480_16bpp", screen.width, screen.height, screen.rgb);
  Harness_Shutdown();
}

TEST(ScaledPages, RightEdgeAndDontScaleFlag) {
  ShowOn(160, 120, 1);
  EXPECT_EQ(Line(2).x, 159);
  EXPECT_EQ(Line(2).y, 119);
  Harness_Shutdown();
  EXPECT_STREQ(Line(3).format, "\\li(0,0,10,5,20,0)") << "scaled down by 159 / 319 and 119 / 239";
  Harness_Shutdown();
  ShowOn(800, 480, 2);
  EXPECT_EQ(Line(0).x, 100);
  EXPECT_EQ(Line(0).width, 100);
  EXPECT_EQ(Line(0).font, 2);
  Harness_Shutdown();
}

// A line-window slot reserved but never filled is reported at the next page switch, once.
TEST(ScaledPages, OrphanedLineWindowIsReportedAtThePageSwitch) {
  ShowOn(320, 240, 1);
  ASSERT_NE(AllocLineWindow(), nullptr);
  RequestPageSwitch(2, "test");
  Harness_Tick(4);
  RequestPageSwitch(1, "test");
  Harness_Tick(4);
  int reports = 0;
  for (const std::string& l : Harness_LogLines())
    if (l.find("Orphaned window[0] on display page ?") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
  Harness_Shutdown();
}

TEST(ScaledPages, BestFontScores) {
  int font = 0, zx = 0, zy = 0;
  ASSERT_TRUE(FindBestFont(15, 16, &font, &zx, &zy));
  EXPECT_EQ(font, 5);
  EXPECT_EQ(zx, 1);
  EXPECT_EQ(zy, 1);
  ASSERT_TRUE(FindBestFont(32, 64, &font, &zx, &zy));
  EXPECT_EQ(font, 8) << "32 x 32 once wide, twice high: fewer cells win";
  EXPECT_EQ(zx, 1);
  EXPECT_EQ(zy, 2);
  EXPECT_FALSE(FindBestFont(3, 3, &font, &zx, &zy)) << "smaller than every cell";

}

}  // namespace
