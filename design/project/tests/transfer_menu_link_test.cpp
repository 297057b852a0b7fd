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
#include "shell/tool_settings.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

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

TEST(TransferMenuLink, SendApplicationReachesTheHarnessTerminalOverUdp) {
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/design";
  uint16_t terminalPort = FreeUdpPort(), toolPort = FreeUdpPort();
  std::string ini = dir + "/menu_link_" + std::to_string(terminalPort) + ".ini";
  std::string received = dir + "/menu_link_" + std::to_string(terminalPort) + ".rxb";
  std::string sent = dir + "/menu_link_" + std::to_string(terminalPort) + "_sent.rxb";
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort="
                     << terminalPort << "\nAllowedPeers=127.0.0.1\n";
  // The terminal runs until the transfer is done (the ticks only bound a broken run).
  HarnessChild terminal({"--ini", ini, "--realtime", "--ticks", "2400", "--save", received});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();

  const uint8_t loop[4] = {127, 0, 0, 1};
  KLV_Prot_SetUdpOverride(CVUDP_CLIENT, loop, terminalPort, loop, toolPort, "127.0.0.1");
  HarnessBootOptions boot;
  static std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  Plat_UseVirtualClock(false);
  InitSimulatorHost();
  nextTick = steady_clock::now();
  SimHostService.pumpCanAndTick = PumpRealTime;
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));
  ASSERT_TRUE(WaitUntil(
      [] {
        Harness_Tick(1);
        return KLV_Prot_CvUdpInstance()->linkState == CVUDP_CONNECTED;
      },
      60000));

  ScriptedDialogs dialogs;
  Dialogs_Install(&dialogs);
  ToolSettings.TransferMedium = 7;
  EXPECT_TRUE(Transfer1Click().sendEnabled);
  ASSERT_EQ(Menu_SendToTerminalClick(), 1);
  EXPECT_EQ(RunMode, 3);
  EXPECT_TRUE(dialogs.asked.empty());

  // The main timer's part: answer questions with Yes, end the transfer when the sequencer is done.
  int state = -1;
  auto end = steady_clock::now() + seconds(120);   // a guard against a hang only
  while (steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(20));
    if (TransferHost.questionState == TQ_ASKED) {
      TransferHost.questionState = TQ_YES;
      CriticalSectionGuard guard(TransferLock);
      ServeTransferQuestion();
    }
    if (TransferSeq.restoreRunMode >= 0 || (RunMode != 3 && TransferHost.threadAlive)) {
      state = TransferSeq.state;
      StopTransfer();
      break;
    }
  }
  EXPECT_EQ(state, SEQ_DONE);
  int status = terminal.End();
  EXPECT_EQ(status, 0) << terminal.Output();
  EXPECT_EQ(ReadFile(received), ReadFile(sent));

  Dialogs_Install(nullptr);
  SimHostService.pumpCanAndTick = nullptr;
  Harness_Shutdown();
  for (const std::string& f : {ini, received, sent}) std::remove(f.c_str());
}

}  // namespace
