// "Send application to terminal" from the Transfer menu over CAN-via-UDP on 127.0.0.1 to a harness
// terminal in its own process: the terminal saves what it received, which equals the application.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "design/pages/dialog_service.h"
#include "design/project/transfer_menu.h"
#include "link/cvudp.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/transfer_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "platform/locks.h"
#include "shell/main_timer.h"
#include "shell/msg_box.h"
#include "shell/please_wait.h"
#include "terminal/core/tick_timer.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "tests/support/log_since.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"
#include "link/tests/transfer_supervision.h"

namespace {
using namespace std::chrono;

// The file without its save-time comment line.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all, line;
  while (std::getline(in, line))
    if (line.rfind("; Saved:", 0) != 0) all += line + "\n";
  return all;
}

steady_clock::time_point nextTick;
int PumpRealTime() {
  auto now = steady_clock::now();
  for (int i = 0; i < 5 && now >= nextTick; ++i) {
    nextTick += milliseconds(10);
    TIM_10msTick();
  }
  if (now - nextTick > milliseconds(100)) nextTick = now;
  return 0;
}

class TransferMenuLink : public ::testing::Test {
protected:
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/design";
  ScriptedDialogs dialogs;
  std::vector<std::string> boxes;
  static TransferMenuLink* current;

  void BootTool() {
    // The tool's own link stays as the demo has it (off): the transfer opens one to the Remote IP.
    KLV_Prot_ClearUdpOverride();
    HarnessBootOptions boot;
    static std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
    boot.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Plat_UseVirtualClock(false);
    InitSimulatorHost();
    nextTick = steady_clock::now();
    SimHostService.pumpCanAndTick = PumpRealTime;
    current = this;
    SimHostService.messageBox = [](const char* text, const char*) { current->boxes.push_back(text); };
    Dialogs_Install(&dialogs);
    ToolSettings.TransferMedium = 7;
  }
  void TearDown() override {
    if (RunMode >= 3 && RunMode <= 5) StopTransfer();   // one that never ended
    Dialogs_Install(nullptr);
    SimHostService.pumpCanAndTick = nullptr;
    SimHostService.messageBox = nullptr;
    Harness_Shutdown();
  }
};
TransferMenuLink* TransferMenuLink::current;

TEST_F(TransferMenuLink, SendApplicationReachesTheHarnessTerminalOverUdp) {
  uint16_t terminalPort = FreeUdpPort();
  std::string ini = dir + "/menu_link_" + std::to_string(terminalPort) + ".ini";
  std::string received = dir + "/menu_link_" + std::to_string(terminalPort) + ".rxb";
  std::string sent = dir + "/menu_link_" + std::to_string(terminalPort) + "_sent.rxb";
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort="
                     << terminalPort << "\nAllowedPeers=127.0.0.1\n";
  // The terminal runs until the transfer is done (the ticks only bound a broken run).
  HarnessChild terminal({"--ini", ini, "--realtime", "--until-transferred", "--ticks", "6000", "--save", received});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  BootTool();
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));

  // The connection parameters as the user sets them: no local address, the terminal's address.
  ToolSettings.LocalIP = "";
  ToolSettings.RemoteIP = "127.0.0.1:" + std::to_string(terminalPort);
  EXPECT_TRUE(Transfer1Click().sendEnabled);
  ASSERT_EQ(Menu_SendToTerminalClick(), 1);
  EXPECT_EQ(RunMode, 3);
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_TRUE(boxes.empty());

  int questions = 0;
  EXPECT_EQ(SuperviseTransfer(seconds(180), TQ_YES, &questions), SEQ_DONE);
  int status = terminal.Wait();
  EXPECT_EQ(status, 0) << terminal.Output();
  // The terminal took the program: its saved application is the one sent (the save-time line aside).
  EXPECT_EQ(ReadFile(received), ReadFile(sent));
  // The simulated terminal has its own (switched-off) link back.
  EXPECT_EQ(KLV_Prot_CvUdpInstance()->mode & (CVUDP_CLIENT | CVUDP_SERVER), 0);
  for (const std::string& f : {ini, received, sent}) std::remove(f.c_str());
}

// Where nothing listens the link's CONNECTs stay unanswered: after its time-out the transfer gives
// up, logs why and what to try next, and leaves the message for the user. An address that is none
// ends the command at once, saying why.
TEST_F(TransferMenuLink, SendWithoutAListenerEndsWithAMessage) {
  BootTool();
  ToolSettings.LocalIP = "";
  ToolSettings.RemoteIP = "127.0.0.1:" + std::to_string(FreeUdpPort());
  const int logAt = LogMark();
  ASSERT_EQ(Menu_SendToTerminalClick(), 1);
  int questions = 0;
  EXPECT_EQ(SuperviseTransfer(seconds(180), TQ_NO, &questions), SEQ_DONE);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(RunMode, 0);
  EXPECT_STREQ(TransferFatalMessage, "Transfer aborted; please read the notes on the tabsheet 'ERRORS and MESSAGES' !");
  const std::vector<std::string> log = LogLinesSince(logAt);
  auto logged = [&](const char* text) {
    for (const std::string& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("over UDP within 15 seconds (nothing listens there ?)"));
  EXPECT_TRUE(logged("Info: Transfer via UDP **ABORTED**"));
  EXPECT_TRUE(logged("The transfer has been aborted without success ."));
  // Over UDP the terminal is reached by its address, not picked by its serial number.
  EXPECT_TRUE(logged("please check the terminal's IP address and port"));
  EXPECT_FALSE(logged("SERIAL NUMBER"));

  ToolSettings.RemoteIP = "not an address";
  EXPECT_EQ(Menu_SendToTerminalClick(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Invalid IP (not an address) ?");
  EXPECT_NE(RunMode, 3);
  EXPECT_FALSE(PleaseWait_Active);

  // The main timer shows the message the transfer left as the tool's own word: the terminal said
  // nothing.
  static std::vector<std::string> shown;
  shown.clear();
  MsgBox_SetPresenter([](const MsgBoxRequest& r) {
    shown.push_back(r.caption + ": " + r.text);
    return IDOK;
  });
  MainTimer_Init(nullptr, "");
  MainTimer.startupStep = 1000;   // the boot made the start-up's steps
  MainTimer_Tick();
  MsgBox_SetPresenter(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Error during transfer: Transfer aborted; please read the notes on the tabsheet 'ERRORS and MESSAGES' !");
  EXPECT_STREQ(TransferFatalMessage, "");
}

}  // namespace
