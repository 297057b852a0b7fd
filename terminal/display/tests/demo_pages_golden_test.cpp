// The demo application's pages as the headless harness shows them after three seconds, compared with
// their reviewed pictures: every page at 16 bpp and the page of inline commands at 1 bpp.
#include <gtest/gtest.h>

#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/page_state.h"
#include "terminal/display/tests/golden_compare.h"
#include "tests/support/terminal_harness.h"

namespace {

void ShowDemoPage(int page, int depth, const char* golden) {
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  if (depth) {
    TerminalConstants.display_type = depth;
    UpdateLcdFromTerminalConstants();
    RequestFullRedraw();
  }
  RequestPageSwitch(page, "harness");
  Harness_Tick(60);   // three seconds: the link-status box of the start has expired by then
  EXPECT_EQ(CurrentPageNumber(), page);
  HarnessImage screen = Harness_Screen();
  CheckGoldenPicture(golden, screen.width, screen.height, screen.rgb);
  Harness_Shutdown();
}

TEST(DemoPagesGolden, OverviewAt16Bpp) { ShowDemoPage(0, 0, "demo_overview_16bpp"); }
TEST(DemoPagesGolden, BarsPageTextPartsAt16Bpp) { ShowDemoPage(1, 0, "demo_bars_16bpp"); }
TEST(DemoPagesGolden, TextArrayPageAt16Bpp) { ShowDemoPage(2, 0, "demo_texts_16bpp"); }
TEST(DemoPagesGolden, InlineCommandsAt16Bpp) { ShowDemoPage(3, 0, "demo_display_16bpp"); }
TEST(DemoPagesGolden, InlineCommandsAt1Bpp) { ShowDemoPage(3, 1, "demo_display_1bpp"); }

}  // namespace
