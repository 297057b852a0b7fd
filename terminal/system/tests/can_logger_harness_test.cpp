// The logger inside the running terminal: frames received by the terminal reach the logger through
// the CAN driver's frame hook and land in a log file of the logger folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_logger.h"
#include "tests/support/terminal_harness.h"

namespace {

std::string folder;

// A fresh logger folder of the given name whose configuration logs every frame received, and the
// terminal booted with it.
void BootWithLoggerFolder(const std::string& name) {
  folder = (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/logger.clc", std::ios::binary)
      << "[Common]\r\n[CanLoggerConfig]\r\nReceiveAll=1\r\nInitTrigger=2\r\nPretrig10ms=1000\r\n";
  ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
  SimHostService.canLoggerFolder = [] { return folder.c_str(); };
}

// The logger runs on the terminal's power-good flag: while it is clear (as at start) nothing is
// logged and no file is written; once the flag is set the frames land in a log file.
TEST(CanLoggerInTerminal, ReceivedFramesLandInALogFileOnlyWhileThePowerIsGood) {
  BootWithLoggerFolder("canlog_harness");
  if (HasFatalFailure()) return;
  ASSERT_FALSE(PowerGood);
  CanLogInit();   // as an application reset would, now with the test's folder
  ASSERT_TRUE(Harness_ScheduleCanFrame("321#01", Harness_TickCount() + 1));
  Harness_Tick(10);
  EXPECT_EQ(CanLogState(), 0) << "stopped while the power is not good";
  EXPECT_FALSE(CanLogFile.open);
  EXPECT_FALSE(std::filesystem::exists(folder + "/canlg000.cld"));

  SetPowerGoodFlag(1);
  CanLogInit();
  ASSERT_TRUE(Harness_ScheduleCanFrame("123#1122334455667788", Harness_TickCount() + 1));
  ASSERT_TRUE(Harness_ScheduleCanFrame("18FEF100#AABB", Harness_TickCount() + 2));
  Harness_Tick(10);
  EXPECT_EQ(CanLogState(), CANLOG_TRIGGERED);
  EXPECT_GE(CanLogCount.received, 2u);
  std::string name = CanLogFile.openName;
  EXPECT_FALSE(name.empty()) << "a file is open in the triggered state";
  // Clearing the terminal's flag (the snooper's "Clear PWR-flag", the display's power=0) stops it.
  SetPowerGoodFlag(0);
  Harness_Tick(2);
  EXPECT_EQ(CanLogState(), 0);
  EXPECT_FALSE(CanLogFile.open);
  Harness_Shutdown();
  ASSERT_TRUE(CanLogOpenForReading("canlg000.cld"));
  CanLogMessage m;
  std::vector<uint32_t> ids;
  while (CanLogReadRecord(&m)) ids.push_back(m.id & 0x3FFFFFFF);
  CanLogCloseReading();
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x123, 0x18FEF100 | 0x20000000}));
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}

// CAN FD frames of 12 and 64 bytes received between classic frames: a unit of the log file holds 8
// data bytes, so the longer frames are left out and the log names how many; the classic frames
// come back whole, and no frame comes back cut to 8 bytes.
TEST(CanLoggerInTerminal, CanFdFramesOfMoreThanEightBytesAreLeftOutWithAWord) {
  BootWithLoggerFolder("canlog_fd");
  if (HasFatalFailure()) return;
  SetPowerGoodFlag(1);
  CanLogInit();
  auto hex = [](int length) {
    std::string h;
    for (int i = 0; i < length; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", (0xA0 + i) & 0xFF);
      h += b;
    }
    return h;
  };
  // identifier, data length; the harness sends a frame of more than 8 bytes as a CAN FD frame
  const std::vector<std::pair<std::string, int>> frames = {
      {"123", 8}, {"124", 12}, {"125", 2}, {"18FEF100", 64}, {"126", 0}, {"127", 64}, {"18FEF101", 5}};
  int tick = Harness_TickCount() + 1;
  for (const auto& [id, length] : frames) ASSERT_TRUE(Harness_ScheduleCanFrame((id + "#" + hex(length)).c_str(), tick++));
  Harness_Tick(20);
  ASSERT_EQ(CanLogState(), CANLOG_TRIGGERED);
  std::string name = CanLogFile.openName;
  ASSERT_FALSE(name.empty());
  SetPowerGoodFlag(0);
  Harness_Tick(2);
  ASSERT_FALSE(CanLogFile.open);
  std::string logged;
  for (const std::string& l : Harness_LogLines()) logged += l + "\n";
  Harness_Shutdown();

  ASSERT_TRUE(CanLogOpenForReading(name.c_str()));
  CanLogMessage m;
  std::vector<std::string> back;
  while (CanLogReadRecord(&m)) {
    char id[16];
    std::snprintf(id, sizeof id, (m.id & 0x20000000) ? "%08X" : "%03X", unsigned(m.id & 0x1FFFFFFF));
    std::string data;
    for (uint32_t i = 0; i < m.len && i < 8; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", m.data[i]);
      data += b;
    }
    back.push_back(std::string(id) + "#" + data + " dlc " + std::to_string(m.len));
  }
  CanLogCloseReading();
  std::vector<std::string> expected;
  int leftOut = 0;
  for (const auto& [id, length] : frames) {
    if (length > 8) ++leftOut;
    else expected.push_back(id + "#" + hex(length) + " dlc " + std::to_string(length));
  }
  EXPECT_EQ(back, expected);
  EXPECT_NE(logged.find(std::to_string(leftOut) + " CAN FD frames of more than 8 bytes left out of the recording " + name),
            std::string::npos)
      << logged;
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}

// The tool ends while the logger writes: the shut-down finalises the open file (end record and
// header), so that the next start appends behind the records instead of rewriting the file.
TEST(CanLoggerInTerminal, AnOpenLogFileIsFinalisedAtShutDown) {
  BootWithLoggerFolder("canlog_exit");
  if (HasFatalFailure()) return;
  SetPowerGoodFlag(1);
  CanLogInit();
  ASSERT_TRUE(Harness_ScheduleCanFrame("123#1122334455667788", 3));
  Harness_Tick(10);
  ASSERT_EQ(CanLogState(), CANLOG_TRIGGERED);
  ASSERT_TRUE(CanLogFile.open);
  std::string name = CanLogFile.openName;
  auto finalised = [] {
    int n = 0;
    for (const std::string& line : Harness_LogLines())
      n += line.find("Writing updated BINARY logfile header before closing") != std::string::npos;
    return n;
  };
  int before = finalised();
  ExitSimulatorHost();   // the tool's shut-down step for the simulated terminal
  EXPECT_FALSE(CanLogFile.open);
  EXPECT_EQ(finalised(), before + 1);
  SetPowerGoodFlag(0);
  Harness_Shutdown();
  ASSERT_TRUE(CanLogOpenForReading(name.c_str()));
  CanLogMessage m;
  int frames = 0;
  while (CanLogReadRecord(&m)) ++frames;
  CanLogCloseReading();
  EXPECT_EQ(frames, 1);
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}

// A request to read the saved configuration again (an application reset, a system.exec waiting for
// the logger) is served by the next handler pass: a logger.clc written since is read, and a
// system.exec waiting in its logger phase goes on.
TEST(CanLoggerInTerminal, TheSavedConfigurationIsReadAgainOnRequest) {
  folder = (std::filesystem::temp_directory_path() / ("canlog_reload_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1);
  SimHostService.canLoggerFolder = [] { return folder.c_str(); };
  CanLogInit();
  EXPECT_EQ(CanLogCfgLoaded, 0) << "no saved configuration yet";
  std::ofstream(folder + "/logger.clc", std::ios::binary) << "[Common]\r\n[CanLoggerConfig]\r\nReceiveAll=1\r\n";
  SysExec_SetPhase(5);
  CanLog_RequestConfigReload();
  CanLogHdlr();
  EXPECT_EQ(CanLogCfgLoaded, 1);
  EXPECT_EQ(SysExecPhase, 6);
  SysExec_SetPhase(0);
  Harness_Shutdown();
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}

}  // namespace
