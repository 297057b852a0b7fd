// A page operated through the headless harness: touching a bar sets its variable, clicking a
// check button toggles its variable, and a button's reaction runs in the next event pass.
#include <gtest/gtest.h>

#include <string>

#include "terminal/display/bar_graph.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

class OperablePage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string app = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/fixtures/operable.rxb";
    HarnessBootOptions boot;
    boot.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_Tick(2);
  }
  void TearDown() override { Harness_Shutdown(); }
  static std::string Var(const char* name) {
    std::string v;
    EXPECT_TRUE(Harness_ReadVariable(name, &v)) << name;
    return v;
  }
  static void Touch(int x, int y) {
    Harness_ScheduleTouch(x, y, Harness_TickCount());
    Harness_Tick(3);
  }
};

TEST_F(OperablePage, TouchingTheBarSetsItsVariable) {
  Touch(50, 25);
  EXPECT_EQ(Var("Level"), "50");
  Touch(0, 30);
  EXPECT_EQ(Var("Level"), "0");
  Touch(99, 20);
  EXPECT_EQ(Var("Level"), "99");
  Touch(150, 25);   // beside the bar
  EXPECT_EQ(Var("Level"), "99");
}

TEST_F(OperablePage, ValuesOutsideTheBarsRangeAreNotAssigned) {
  Touch(50, 25);
  BargraphStruct* bar = BAR_ForLine(0);
  ASSERT_NE(bar, nullptr);
  BAR_HandleTouch(bar, 4, 150, 0);   // 150 pixels along a 100-pixel bar: beyond the maximum
  BAR_HandleTouch(bar, 4, -10, 0);
  EXPECT_EQ(Var("Level"), "50");
  BAR_HandleTouch(bar, 1, 10, 0);    // the pointer left the bar
  EXPECT_EQ(Var("Level"), "50");
}

TEST_F(OperablePage, ClickingACheckButtonFlipsItsVariable) {
  EXPECT_EQ(Var("Light"), "0");
  Touch(20, 70);
  EXPECT_EQ(Var("Light"), "1");
  Touch(20, 70);
  EXPECT_EQ(Var("Light"), "0");
}

TEST_F(OperablePage, AButtonsReactionRunsInTheNextEventPass) {
  Harness_ScheduleTouch(120, 70, Harness_TickCount());
  Harness_Tick(1);
  EXPECT_EQ(Var("Count"), "0") << "pen down only";
  Harness_Tick(2);
  EXPECT_EQ(Var("Count"), "1");
  Harness_Tick(3);
  EXPECT_EQ(Var("Count"), "1") << "one click, one run";
}

}  // namespace
