#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/can/can_signals.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/terminal_protocol.h"
#include "shell/help_topics.h"
#include "shell/main_timer.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "shell/main_window_state.h"
#include "shell/run_commands.h"
#include "shell/test_command.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/device_io.h"
#include "tests/support/terminal_harness.h"

namespace {
class TestCommand : public ::testing::Test {
protected:
  void SetUp() override {
    Harness_Boot({});
    Harness_Tick(2);
  }
  void TearDown() override {
    ChangeSuppressCount = 0;
    Harness_Shutdown();
  }
  static std::vector<std::string> LogsWith(const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& l : Harness_LogLines())
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(TestCommand, HelpWithAndWithoutAWord) {
  std::vector<std::string> opened;
  Help_SetDesktopOpener([&](const std::string& url) { return opened.push_back(url), 1; });
  RegisterHelp(nullptr, "/h", HelpTopicTable(), 1);
  ASSERT_EQ(ExecuteTestCommand("help"), 1);
  // The keyword lookup: the word as anchor, then as a command, then as a function.
  ASSERT_EQ(ExecuteTestCommand("HELP be"), 1);
  ASSERT_EQ(ExecuteTestCommand("help isin"), 1);
  int before = HelpTopicsRequested();
  ASSERT_EQ(ExecuteTestCommand("help goto"), 1);
  EXPECT_EQ(HelpTopicsRequested(), before + 3);
  EXPECT_EQ(opened, (std::vector<std::string>{"file:///h/vistr_01.htm#interpreter", "file:///h/vistr_01.htm#icmd_be",
                                               "file:///h/vistr_01.htm#ifunc_isin"}));
  UnregisterHelp();
  Help_SetDesktopOpener(nullptr);
}

TEST_F(TestCommand, RunAndStopByTheirFirstCharacters) {
  for (const char* run : {"run", "RUN", "Run", "running"}) {
    SetRunMode(0);
    ASSERT_EQ(ExecuteTestCommand(run), 1);
    EXPECT_EQ(RunMode, 1) << run;
  }
  ExecuteTestCommand("stop");
  EXPECT_EQ(RunMode, 0);
}

TEST_F(TestCommand, PrintLogsValueAndType) {
  ExecuteTestCommand("print 1+2");
  EXPECT_EQ(LogsWith("print 1+2 : #3=$3").size(), 1u);
  ExecuteTestCommand("print \"ab\"");
  EXPECT_EQ(LogsWith("(string)").size(), 1u);
}

TEST_F(TestCommand, SimulatedReception) {
  uint8_t c;
  while (SER_GetRxChar(&c)) {}
  ExecuteTestCommand("sim_rx serial1 \"abc\"");
  std::string got;
  while (SER_GetRxChar(&c)) got += char(c);
  EXPECT_EQ(got, "abc");

  // A frame of the command port is the protocol's; any other goes on into the signal FIFO. The port's
  // identifier is set here: tool settings read by another test may have moved it.
  KlvProt.cmdPortEnabled = 1;
  KlvProt.cmdPortRxId = 0x7F1;
  int fifo = CanSig_FifoCount();
  ExecuteTestCommand("sim_rx 0x7F1, 41,42");
  EXPECT_EQ(CanSig_FifoCount(), fifo);
  EXPECT_EQ(KlvProt.rxLength, 2);
  ExecuteTestCommand("sim_rx 0x123, 01");
  EXPECT_EQ(CanSig_FifoCount(), fifo + 1);
  ExecuteTestCommand("sim_rx \"junk\"");
  EXPECT_EQ(LogsWith("Error: sim_rx: Could not convert string into CAN-Message .").size(), 1u);
}

// A simulated frame counts on the Errors tab's RX counter and, while received frames are shown,
// is traced as received and marked " [SIM]" (never with the error flag). The data bytes may stand
// apart by blanks (the test-command window's own example); a line with more than 8 bytes or with
// text that is no byte is refused with a warning.
TEST_F(TestCommand, SimulatedFramesAreCountedTracedAndReadWhole) {
  KlvProt.cmdPortRxId = 0x7F1;
  ToolSettings.ShowRxFrames = 1;
  const struct {
    const char* line;
    const char* id;     // as the frame line shows it
    const char* data;   // null: refused
  } cases[] = {
      {"sim_rx #385 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF  0xFF", "CAN1 0x181", " FF FF FF FF FF FF FF FF "},
      {"sim_rx 0x123, 1,2,3", "CAN1 0x123", " 01 02 03 "},
      {"sim_rx 0x124 1,2 3 // a comment", "CAN1 0x124", " 01 02 03 "},
      {"sim_rx 0x125 1 + 2 \"AB\" 4.mw", "CAN1 0x125", " 03 41 42 00 04 "},
      {"sim_rx 0x126 r", "CAN1 0x126", "r"},
      {"sim_rx 0x127 1 2 3 4 5 6 7 8 9", nullptr, nullptr},
      {"sim_rx 0x128 1 2 zz", nullptr, nullptr},
      {"sim_rx 385 FF FF", nullptr, nullptr},   // bytes without "0x" read as unknown names: never sent as 00 00
      {"sim_rx 12,r,2", "CAN1 0x012", "r"},     // the remote form as written: "r," before its data list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = MainTimer.rxFrames;
    const size_t refusals = LogsWith("Could not convert string into CAN-Message").size();
    ASSERT_EQ(ExecuteTestCommand(c.line), 1);
    if (!c.data) {
      EXPECT_EQ(MainTimer.rxFrames, before);
      EXPECT_EQ(LogsWith("Could not convert string into CAN-Message").size(), refusals + 1);
      EXPECT_TRUE(LogsWith(std::string("CAN1 ") + (c.line + 7)).empty());
      continue;
    }
    EXPECT_EQ(MainTimer.rxFrames, before + 1);
    const std::vector<std::string> traced = LogsWith(c.id);
    ASSERT_EQ(traced.size(), 1u);
    const std::string& line = traced[0];
    EXPECT_NE(line.find(c.data), std::string::npos) << line;
    EXPECT_NE(line.find(" [SIM]"), std::string::npos) << line;
    EXPECT_EQ(line.find(" E "), std::string::npos) << line;
  }
  // A typed command's messages name no place of the application, whatever the interpreter ran last.
  IntpLocation = IntpLocationRec{-1, 0, 149};
  ExecuteTestCommand("sim_rx 0x130 NoSuchName");
  const std::vector<std::string> told = LogsWith("NoSuchName");
  ASSERT_FALSE(told.empty());
  for (const std::string& l : told) EXPECT_EQ(l.find("(page 0, line 149)"), std::string::npos) << l;
  EXPECT_EQ(IntpLocation.line, 149) << "the interpreter's place is given back";
  // Not shown while received frames are off; counted still.
  ToolSettings.ShowRxFrames = 0;
  const int before = MainTimer.rxFrames;
  ExecuteTestCommand("sim_rx 0x129, 1");
  EXPECT_TRUE(LogsWith("CAN1 0x129").empty());
  EXPECT_EQ(MainTimer.rxFrames, before + 1);
}

TEST_F(TestCommand, InterpreterLinesAndTheSuppressionCounter) {
  ExecuteTestCommand("udp.td.len = 3");
  int error = 0;
  const char* saved = IntpCursor;
  IntpCursor = "udp.td.len";
  EXPECT_EQ(CalcSum(0), 3);
  IntpCursor = saved;
  (void)error;
  // The serial port's protocol by its name (case-sensitive; an unknown name changes nothing).
  for (const char* line : {"ser.prot=\"LINES\"", "ser.prot=\"lines\"", "ser1.prot=\"NOPE\""}) {
    ExecuteTestCommand(line);
    EXPECT_EQ(SER_GetProtocol(1), 2) << line;
  }
  IntpCursor = "ser.prot";
  CalcSum(0);
  EXPECT_STREQ(IntpResultText, "LINES");
  IntpCursor = saved;
  ChangeSuppressCount = 1;
  EXPECT_EQ(ExecuteTestCommand("udp.td.len = 5"), 0);
  EXPECT_EQ(ExecuteTestCommand("stop"), 0);
  EXPECT_EQ(RunMode, 1);
}

TEST_F(TestCommand, RunResetsTheNmtState) {
  NmtState = 5;
  RunCommand();
  const char* saved = IntpCursor;
  IntpCursor = "nmt.s";
  EXPECT_EQ(CalcSum(0), 0);
  IntpCursor = saved;
}
}  // namespace
