// Frames of excluded identifiers never reach the trace history; the list survives the tool settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "terminal/can/can_frame.h"
#include "debug/trace_options.h"
#include "terminal/host/sim_host.h"
#include "platform/ini_file.h"
#include "shell/tool_settings.h"
#include "terminal/core/trace_history.h"
#include <unistd.h>
#include "tests/support/terminal_harness.h"

namespace {
CanFrame Frame(uint32_t id, uint8_t first) {
  CanFrame f{};
  f.id = id;
  f.length = 2;
  f.data[0] = first;
  f.data[1] = 0x5A;
  return f;
}

int CountTraced(const char* idText, const char* dataText) {
  int n = 0;
  for (const std::string& l : Harness_LogLines())
    if (l.find(idText) != std::string::npos && l.find(dataText) != std::string::npos) ++n;
  return n;
}
}  // namespace

// Frames reach the terminal the way the CAN simulator and the log replay hand them over (each is
// traced on its way in); the list comes from the tool settings file as at a start of the tool.
TEST(TraceExclusion, ExcludedIdentifiersNeverReachTheTrace) {
  std::string path = ::testing::TempDir() + "trace_excl_" + std::to_string(::getpid()) + ".ini";
  {
    std::ofstream ini(path);
    // 0x500 on CAN 1 (standard), an extended identifier, and 0x123 without bus bits (CAN 1 only).
    ini << "[ToolSettings]\nTraceExcludeCanID0=1280\nTraceExcludeCanID1=" << (0x18FF12FE | 0x20000000)
        << "\nTraceExcludeCanID2=291\n";
  }
  ToolSettingsRec saved = ToolSettings;
  std::string error;
  ASSERT_TRUE(Harness_LoadIni(path.c_str(), &error)) << error;
  ASSERT_EQ(Harness_Boot({}), 1);
  Harness_Tick(2);
  TraceHist_SetFilter(0xFF);
  // Excluded here, from the options: a clicked 0x444 on CAN 1 stays a standard identifier.
  TraceOpt_ExcludeClicked(0x444);
  struct Case {
    uint32_t id;
    uint8_t mark;
    bool traced;
  } cases[] = {{0x500, 0xA1, false}, {0x20000000 | 0x18FF12FE, 0xA2, false}, {0x123, 0xA3, false},
               {0x40000000 | 0x123, 0xA4, true}, {0x444, 0xA5, false}, {0x501, 0xA6, true},
               {0x20000500, 0xA7, true}};
  for (const Case& c : cases) {
    CanFrame f = Frame(c.id, c.mark);
    if (c.id & 0x20000000) f.flags |= CANFRAME_FLAG_EXTENDED;
    InjectCanFrameToTerminal(&f, 0);
  }
  Harness_Tick(2);
  for (const Case& c : cases) {
    char data[8], id[12];
    std::snprintf(data, sizeof data, "%02X 5A", c.mark);
    std::snprintf(id, sizeof id, (c.id & 0x20000000) ? "%08X" : " %03X ", c.id & 0x1FFFFFFF);
    EXPECT_EQ(CountTraced(id, data) > 0, c.traced) << std::hex << c.id;
  }
  Harness_Shutdown();
  ToolSettings = saved;
  std::remove(path.c_str());
}

TEST(TraceExclusion, AnIdentifierExcludedWhileRunningIsSavedWithTheToolSettings) {
  ToolSettingsRec saved = ToolSettings;
  ToolSettings.TraceExcludeCanID[0] = 0x300;
  ASSERT_EQ(Harness_Boot({}), 1);
  EXPECT_EQ(TraceHist_GetExcluded(0), 0x300);
  TraceHist_ExcludeCanId(0x20012345);
  IniFile ini;
  ToolSettings_Save(ini, "/x");
  Harness_Shutdown();
  ToolSettings = ToolSettingsRec{};
  ToolSettings_Load(ini, ToolSettingsLoadContext{});
  EXPECT_EQ(ToolSettings.TraceExcludeCanID[0], 0x300);
  EXPECT_EQ(ToolSettings.TraceExcludeCanID[1], 0x20012345);
  EXPECT_EQ(ToolSettings.TraceExcludeCanID[2], -1);
  ToolSettings = saved;
}
