// The start-up of a fresh installation says nothing alarming: with the default settings (no CAN
// interface) and with CAN-via-UDP (the interface without hardware) the Errors tab holds no line of
// error level once the tool is up, nor a line meant for developers (the trace keeps those).
#include <gtest/gtest.h>

#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "can/can_simulator.h"
#include "can/ucan_layer.h"
#include "gui_test_support.h"
#include "shell/gui/main_form.h"
#include "shell/gui/msg_box_window.h"
#include "shell/gui/program_entry.h"
#include "shell/main_timer.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/flash_manager.h"
#include "terminal/core/trace_history.h"
#include "terminal/protocol/terminal_protocol.h"
#include "tests/support/loopback_udp.h"

namespace {
const std::string kDemo = VISTREL_SOURCE_DIR "/examples/demo.rxb";

std::string StartAndReadErrorsTab(const std::string& settings, std::string* trace = nullptr) {
  TraceHist_Clear();   // the lines of this start only
  APPL_SetFileName("");   // a fresh installation: no application file from an earlier test
  ToolSettings = ToolSettingsRec();   // nor settings an earlier test left (a serial port, say)
  std::ofstream(ToolSettings_Path()) << settings;
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  // A first start formats the ramdisk; a later start in this process finds it made already.
  FormatDrive(3, "ramdisk", 3, 0, 0);
  for (int i = 0; i < 20; ++i) MainForm->Timer1Timer();   // the start-up steps and a few normal passes
  MainForm->ShowLogLines();
  std::string text = MainForm->RichEd_ErrorsAndMessages->toPlainText().toStdString();
  for (int i = TraceHist_GetFirstIndex(); trace && i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char line[300];
    TraceHist_FormatEntry(i, line, sizeof line);
    *trace += std::string(line) + "\n";
  }
  DestroyApplicationForms();
  UCAN_Exit();
  return text;
}
}  // namespace

TEST(StartupLog, NoErrorLineWithoutInterfaceOrWithCanViaUdp) {
  std::string folder = UseTemporaryUserFolders("startup-log");
  MsgBoxWindow_Install();
  const std::string udp = "[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=1\nCvUDP_RemoteIP=127.0.0.1\n"
                          "CvUDP_LocalIP=127.0.0.1\nCvUDP_local_server_port=" + std::to_string(FreeUdpPort()) +
                          "\nCvUDP_remote_server_port=" + std::to_string(FreeUdpPort()) + "\n";
  struct Case {
    const char* name;
    std::string settings;
    const char* told;   // the one line that says how CAN stands
  } cases[] = {{"default settings", "", "No CAN interface selected: the simulated terminal runs without a CAN bus."},
               {"CAN-via-UDP", udp, "CAN1 configured for "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string trace;
    std::string log = StartAndReadErrorsTab(c.settings, &trace);
    EXPECT_NE(log.find(c.told), std::string::npos) << log;
    EXPECT_EQ(log.find("FormatDrive("), std::string::npos) << log;
    EXPECT_NE(trace.find("FormatDrive(dn=3, \"ramdisk\""), std::string::npos) << trace;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      EXPECT_EQ(line.find(" E: "), std::string::npos) << line;
      start = end + 1;
    }
  }
  std::filesystem::remove_all(folder);
}

// What a start takes over: a file named on the command line (a double click in the file manager)
// becomes a recent file once it loaded, and the CAN simulator window opens again when it was open
// at the end of the last session.
TEST(StartupLog, CommandLineFileIsRecentAndTheSimulatorWindowComesBack) {
  std::string folder = UseTemporaryUserFolders("startup-recent");
  MsgBoxWindow_Install();
  std::ofstream(ToolSettings_Path()) << "[LastSession]\nCANSimulatorOptions=5\n";
  ReadEarlySettings(ToolSettings_Path());
  MainForm_SetCommandLineArgument(QString::fromStdString(kDemo));
  CreateApplicationForms();
  MainForm->Timer1->stop();
  for (int i = 0; i < 10; ++i) MainForm->Timer1Timer();
  EXPECT_EQ(ToolSettings.RecentFile[0], kDemo);
  EXPECT_EQ(CanSim_IsWindowVisible(), 1);
  MainForm_SetCommandLineArgument("");
  DestroyApplicationForms();
  for (std::string& r : ToolSettings.RecentFile) r.clear();
  ToolSettings.CANSimulatorOptions = 1;
  std::filesystem::remove_all(folder);
}

// The simulated terminal answers on the command port the settings file names: a tool that waits for
// pushes from another tool mirrors the port (it receives on 0x7F0 and answers on 0x7F1), and the
// terminal takes that from the file at the start, not the defaults.
TEST(StartupLog, SimulatedTerminalTakesTheCommandPortOfTheSettingsFile) {
  std::string folder = UseTemporaryUserFolders("startup-cmd-port");
  MsgBoxWindow_Install();
  struct Case {
    const char* name;
    std::string settings;
    uint32_t answersOn;
  } cases[] = {{"default settings", "", 2032},
               {"mirrored", "[ToolSettings]\nCanCmdPortRxId=2032\nCanCmdPortTxId=2033\n", 2033},
               {"other pair", "[ToolSettings]\nCanCmdPortRxId=1536\nCanCmdPortTxId=1537\n", 1537}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KLV_Prot_ConfigureCmdPort(0x7FF, 0x7FE);   // what an earlier start left
    StartAndReadErrorsTab(c.settings);
    EXPECT_EQ(KLV_Prot_CmdPortTxId(), c.answersOn);
  }
  std::filesystem::remove_all(folder);
}
