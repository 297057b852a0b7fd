// The CAN logger tests' fixture: a fresh logger folder per test, a virtual clock, and helpers that
// feed frames and read the FIFO back.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"

class CanLoggerTest : public ::testing::Test {
 public:
  static inline uint32_t Now = 1;
  static inline std::string Folder;
  static std::string PathOf(const char* name) { return Folder + "/" + name; }

 protected:
  void SetUp() override {
    Log_Open();
    Folder = (std::filesystem::temp_directory_path() /
              ("canlog_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .string();
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    SimHostService.canLoggerFolder = [] { return Folder.c_str(); };
    Now = 1;
    CanLogSetClock([] { return Now; });
    SetPowerGoodFlag(1);
    CanLogFile.fileIndex = 0;
    CanLogFile.firstFileDone = 0;
    CanLogInit();
    // Only the logger's first start empties the identifier table; applying the (default, empty)
    // configuration drops what earlier tests added, and a second start gives back the fresh state.
    CanLogApplyConfig();
    CanLogInit();
  }
  void TearDown() override {
    CanLogCloseReading();
    CanLogCloseFile(0);
    SetPowerGoodFlag(0);   // off again, as a terminal starts
    CanLogSetClock(nullptr);
    SimHostService.canLoggerFolder = nullptr;
    CanLogConfig_Defaults();
    CanLogCfgLoaded = 0;
    std::filesystem::remove_all(Folder);
  }

  // Writes logger.clc with the lines given for the [CanLoggerConfig] section and starts the logger
  // from it, as the terminal does at start-up.
  static void LoadConfig(const std::string& lines) {
    std::ofstream(PathOf("logger.clc"), std::ios::binary) << "[Common]\r\n[CanLoggerConfig]\r\n" << lines;
    CanLogInit();
    ASSERT_TRUE(CanLogConfigLoaded());
    CanLogHdlr();
  }

  static void RxData(uint32_t id, uint32_t time, const uint8_t* data, int length, uint8_t flags = 0) {
    CanFrame f{};
    f.id = id;
    f.timeStamp = time;
    f.length = uint8_t(length);
    f.flags = flags;
    for (int i = 0; i < length && i < 64; ++i) f.data[i] = data[i];
    CanLogReceiveFrame(&f);
  }
  static void Rx(uint32_t id, uint32_t time) {
    uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RxData(id, time, d, 8);
  }

  // The FIFO's units as short names: event letters, frame identifiers in hex, "0xNN" otherwise.
  static std::vector<std::string> DrainKinds() {
    std::vector<std::string> out;
    uint8_t u[16];
    while (CanLogFifoGet(u)) {
      char text[16];
      if (u[0] < 0x40) std::snprintf(text, sizeof text, "%X", CanLogGet32(u + 4) & 0x1FFFFFFF);
      else if (u[0] < 0x80) std::snprintf(text, sizeof text, "%c%c%c", u[1], u[2], u[3]);
      else std::snprintf(text, sizeof text, "0x%02X", u[0]);
      out.push_back(text);
    }
    return out;
  }
  static int CountFrames() {
    int n = 0;
    uint8_t u[16];
    while (CanLogFifoGet(u))
      if (u[0] < 0x40) ++n;
    return n;
  }
};
