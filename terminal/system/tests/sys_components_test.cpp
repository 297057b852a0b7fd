// The display language's sys. component in the running terminal: values, commands and syntax errors.
#include <gtest/gtest.h>

#include "can/ucan_layer.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tests/expr_eval_support.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/host/sim_host.h"
#include <filesystem>
#include <fstream>
#include "terminal/system/sys_components.h"
#include "tests/support/log_since.h"
#include "tests/support/terminal_harness.h"

namespace {

// Boots a terminal for each test and shuts it down after. If the boot fails, the assertion in
// SetUp skips the test body, but TearDown still runs.
class SysComponents : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(Harness_Boot(HarnessBootOptions{}), 1); }
  void TearDown() override { Harness_Shutdown(); }
};

TEST_F(SysComponents, ValuesRightAfterStart) {
  HW_InitPorts();   // the housekeeping values as the start-up leaves them
  EXPECT_EQ(EvalSum("sys.temp").value, 200);
  EXPECT_EQ(EvalSum("sys.vsup").value, 120);
  EXPECT_EQ(EvalSum("sys.vcap").value, 0);
  // The command accepts a volume above the range and limits it, so 500 reads back as 100.
  EXPECT_EQ(INTP_RunCommandText("sys.audio_vol=500", 0), 0);
  EXPECT_EQ(EvalSum("sys.audio_vol").value, 100);
  // One receive counter stands behind sys.can, sys.can1 and sys.can2, so a single write shows up
  // in all three.
  UCAN_RxCount = 1234;
  EXPECT_EQ(EvalSum("sys.can2.rcnt").value, 1234);
  EXPECT_EQ(EvalSum("sys.can1.rcnt").value, 1234);
  EXPECT_EQ(EvalSum("sys.can.r").value, 1234) << "the letters after .r may be left out";
  EXPECT_EQ(INTP_RunCommandText("sys.alight=77", 0), 0);
  EXPECT_EQ(EvalSum("sys.alight").value, 77);
  EXPECT_EQ(EvalSum("sys.show_icons").value, 1);
  EXPECT_EQ(INTP_RunCommandText("sys.show_icons(3,4)", 0), 0);
  EXPECT_EQ(SysIconBar[0], 3);
  EXPECT_EQ(SysIconBar[1], 4);
  // No tick runs before the check, so the countdown still holds its full 50.
  EXPECT_EQ(INTP_RunCommandText("sys.t_shutdown(50)", 0), 0);
  EXPECT_EQ(SysShutdownCountdown, 50);
}

TEST_F(SysComponents, SyntaxErrorsAndTheMenu) {
  // Menu, off and reset work as commands but have no value to read, so evaluating them is an
  // error. The last name shows that a known name with an extra letter is refused, not cut short.
  for (const char* text : {"sys.xyz", "sys.menu", "sys.off", "sys.reset", "sys", "sys.tempx"}) {
    EvalResult r = EvalSum(text);
    EXPECT_EQ(r.error, 2) << text;
    EXPECT_EQ(r.type, 15u) << text;
  }
  MainTask_SetSysMenuRequest(-1);
  EXPECT_EQ(INTP_RunCommandText("sys.menu=3", 0), 0);
  EXPECT_EQ(MainTask_GetSysMenuRequest(), 3);
  // Put back to -1, since the 3 of the real command would otherwise hide whether the dry run wrote
  // a request.
  MainTask_SetSysMenuRequest(-1);
  INTP_RunCommandText("sys.menu=5", INTP_CHECK_ONLY);
  EXPECT_EQ(MainTask_GetSysMenuRequest(), -1) << "a dry run opens nothing";
  Harness_Tick(1);
}

// The commands take the value assigned to them (sys.off=1 as a display line writes it) without a
// word about a read-only value.
TEST_F(SysComponents, OffAndResetTakeAnAssignedValue) {
  for (const char* text : {"sys.off=1", "sys.reset=1", "sys.off", "sys.reset"}) {
    // Run mode and reset request are set afresh on each pass; a result left by the previous
    // command could otherwise satisfy the check.
    SetRunMode(1);
    ResetRequests.appReset = 0;
    const int before = LogMark();
    EXPECT_EQ(INTP_RunCommandText(text, 0), 0) << text;
    for (const std::string& line : LogLinesSince(before))
      EXPECT_EQ(line.find("READ-ONLY"), std::string::npos) << text << ": " << line;
    // A match at position 0 means the text begins with sys.off, which covers the form with a value
    // and the one without.
    if (std::string(text).rfind("sys.off", 0) == 0) EXPECT_EQ(RunMode, 0) << text;
    else EXPECT_EQ(ResetRequests.appReset, 1) << text;
    Harness_Tick(2);
  }
}

TEST_F(SysComponents, ResetStopsTheLoggerAndResetsTheApplication) {
  // Static, so the lambda below can use it without a capture and the pointer it returns stays
  // valid. The process id keeps test processes running side by side out of each other's folder.
  static std::string folder =
      (std::filesystem::temp_directory_path() / ("sysreset_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the configuration is completely
  // written before CanLogInit runs.
  std::ofstream(folder + "/logger.clc", std::ios::binary)
      << "[Common]\r\n[CanLoggerConfig]\r\nReceiveAll=1\r\nInitTrigger=2\r\nPretrig10ms=1000\r\n";
  SimHostService.canLoggerFolder = [] { return folder.c_str(); };
  CanLogInit();
  ASSERT_EQ(CanLog_IsRunning(), 1);
  // Marker and request are cleared, so the 111 and the 1 checked below can only come from the
  // command.
  BIOS_WriteRtcRamMarker(0);
  ResetRequests.appReset = 0;
  EXPECT_EQ(INTP_RunCommandText("sys.reset", 0), 0);
  // These three effects are checked before any tick: the command itself stops the logger, writes
  // the marker and files the request, and only the later ticks carry the reset out.
  EXPECT_EQ(CanLog_IsRunning(), 0);
  EXPECT_EQ(BIOS_ReadRtcRamMarker(), 111);
  EXPECT_EQ(ResetRequests.appReset, 1);
  Harness_Tick(2);
  EXPECT_EQ(ResetRequests.appReset, 0) << "the main timer performed the reset";
  // The logger is halted and the folder hook removed before the folder is deleted.
  CanLogHalt();
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}

}  // namespace
