// The simulator runs against a display application whose CAN-signal variables mirror its signals:
// what the signals carry arrives in the variables, through the terminal's own reception.
#include <gtest/gtest.h>

#include <string>

#include "can/can_simulator.h"
#include "can/peak_adapter.h"
#include "can/tests/standin_fixture.h"
#include "platform/clock.h"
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

// An adapter the CAN layer was started on by someone else is not the terminal's: a boot starts its
// CAN on the tool's own settings, so the simulator's clock moves with virtual time alone.
TEST(CanSimHarness, BootAfterAnAdapterStartKeepsTheTerminalsClock) {
  Log_Open();
  ASSERT_EQ(InitWith(StandinSettings(CANINTF_PCAN_API2)), 1) << UCAN_LastError;
  UCAN_Exit();
  ASSERT_EQ(Harness_Boot({}), 1);
  uint32_t start = UCAN_GetTimeStamp();
  for (int step = 1; step <= 30; ++step) {
    Plat_AdvanceVirtualClock(100'000'000);
    ASSERT_EQ(UCAN_GetTimeStamp() - start, uint32_t(step) * 4000) << "after " << step * 100 << " ms";
  }
  Harness_Shutdown();
  PEAK_Unload();
}
}  // namespace
