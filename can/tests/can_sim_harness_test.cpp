// The simulator runs against a display application whose CAN-signal variables mirror its signals:
// what the signals carry arrives in the variables, through the terminal's own reception.
#include <gtest/gtest.h>

#include <string>

#include "can/can_simulator.h"
#include "tests/support/terminal_harness.h"

namespace {
TEST(CanSimHarness, SignalValuesArriveInTheMirroringVariables) {
  std::string dir = std::string(VISTREL_SOURCE_DIR) + "/can/tests/fixtures/";
  std::string app = dir + "cansim_mirror.rxb", csv = dir + "cansim_mirror.csv";
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  std::string error;
  ASSERT_TRUE(Harness_StartCanSim(csv.c_str(), &error)) << error;
  EXPECT_EQ(CanSim.signalCount, 6);
  uint32_t passed = CanSim.framesPassedOn;
  Harness_Tick(20);
  EXPECT_GT(CanSim.framesPassedOn, passed);
  struct Case { const char* name; const char* value; } cases[] = {
      {"IntelU", "36.5"}, {"Mx1", "99"}, {"Mx2", "68"}, {"ExtF", "-24.5"}, {"Far", "13330"},
  };
  for (const auto& c : cases) {
    std::string v;
    ASSERT_TRUE(Harness_ReadVariable(c.name, &v)) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  Harness_Shutdown();
  std::string missing = dir + "no_such_file.csv";
  ASSERT_EQ(Harness_Boot({}), 1);
  EXPECT_FALSE(Harness_StartCanSim(missing.c_str(), &error));
  EXPECT_NE(error.find("no_such_file.csv"), std::string::npos);
  Harness_Shutdown();
}
}  // namespace
