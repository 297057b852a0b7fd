#include <gtest/gtest.h>

#include <algorithm>

#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "tests/support/terminal_harness.h"

TEST(Harness, BootsWithoutApplicationAndRunsInVirtualTime) {
  HarnessBootOptions options;
  ASSERT_EQ(Harness_Boot(options), 1);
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
