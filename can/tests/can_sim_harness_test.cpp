// The simulator runs against a display application whose CAN-signal variables mirror its signals:
// what the signals carry arrives in the variables, through the terminal's own reception.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "can/can_simulator.h"
#include "can/peak_adapter.h"
#include "can/tests/standin_fixture.h"
#include "platform/clock.h"
#include "terminal/system/can_test.h"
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

// A message whose signals end past byte 8 goes out as a CAN FD frame of the next length a DLC can
// state, filled with zeros; the simulated terminal takes in the same frame that the bus carries.
TEST(CanSimHarness, MessagesGoOutAtTheCanFdLengthsTheBusCarries) {
  struct Case { int id, bytes, length; } cases[] = {
      {0x201, 1, 1}, {0x208, 8, 8}, {0x209, 9, 12}, {0x20B, 11, 12}, {0x20C, 12, 12},
      {0x20D, 13, 16}, {0x221, 33, 48}, {0x23E, 62, 64}, {0x240, 64, 64},
  };
  std::string csv = ::testing::TempDir() + "cansim_fd_lengths_" + std::to_string(getpid()) + ".csv";
  {
    std::ofstream out(csv, std::ios::binary);
    out << "CANSimulatorOptions=3\nUpdateInterval_ms=100\n# CAN Signal Definitions: Name, Value, Stimulus, "
           "Cycle/ms, MessageID, BusNr, LSBit, nBits, ByteOrder, DataType, Factor, Offset, Min, Max, Multiplexer\n";
    // Each message's one signal fills its last byte with 0xA5.
    for (const Case& c : cases)
      out << "\"S" << c.id << "\",,\"165\",100,\"0x" << std::hex << c.id << std::dec << "\",1," << (c.bytes - 1) * 8
          << ",8,\"I\",\"U\",1,0,0,255,\"\",0,\n";
  }
  ASSERT_EQ(Harness_Boot({}), 1);
  std::string error;
  ASSERT_TRUE(Harness_StartCanSim(csv.c_str(), &error)) << error;
  CanTest_Reset();
  CanTest_Active = 1;   // the CAN-Bus-Test screen's ring: what the terminal received
  Harness_RecordSentFrames(true);
  Harness_Tick(6);
  CanTest_Active = 0;
  std::vector<CanFrame> received;
  for (CanTestEntry e; CanTest_Pop(&e);)
    if (e.direction == 1) received.push_back(e.frame);
  std::vector<std::string> onBus = Harness_SentFrames();
  Harness_RecordSentFrames(false);
  Harness_Shutdown();
  std::remove(csv.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const CanFrame* f = nullptr;
    for (const CanFrame& r : received)
      if (int(r.id & CANID_MASK) == c.id) f = &r;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->length, c.length);
    EXPECT_EQ((f->flags & CANFRAME_FLAG_FD) != 0, c.length > 8);
    std::string hex;
    for (int i = 0; i < f->length; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X", f->data[i]);
      hex += b;
      EXPECT_EQ(f->data[i], i == c.bytes - 1 ? 0xA5 : 0) << "byte " << i;
    }
    char id[8];
    std::snprintf(id, sizeof id, "%03X#", unsigned(c.id));
    bool carried = false;
    for (const std::string& line : onBus) {
      size_t at = line.find(' ');
      if (line.compare(at + 1, std::string::npos, id + hex) == 0) carried = true;
    }
    EXPECT_TRUE(carried) << "the bus did not carry " << id << hex;
  }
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
