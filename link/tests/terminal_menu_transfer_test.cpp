// Programs carried between two simulated terminals by the transfers of their system menus: one
// terminal in a harness process of its own, the other in this process, over RS-232 with 3964R on a
// socat pty pair and over CAN-via-UDP on loopback. The files are compared byte for byte (blank lines
// included), except the "; Saved:" line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/cvudp.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "link/tests/harness_process.h"
#include "platform/clock.h"
#include "serial_test_support.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
constexpr int kGuardTicks = 12000;   // ten minutes: only a guard against a transfer that hangs

class MenuTransfer : public ::testing::Test {
protected:
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/link/menu_" + std::to_string(getpid()) + "_";
  std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";

  void TearDown() override {
    Harness_Shutdown();
    SER_SetPortName("");
    for (const char* f : {"orig.rxb", "peer.rxb", "sent.rxb", "back.rxb", "udp.ini"}) std::remove((dir + f).c_str());
  }
  // The terminal of the other process, run until its transfer has ended; returned once it runs.
  static std::unique_ptr<HarnessChild> StartHarness(const std::string& args) {
    std::vector<std::string> all = {"--realtime", "--until-transferred", "--ticks", std::to_string(kGuardTicks)};
    std::istringstream words(args);
    for (std::string w; words >> w;) all.push_back(w);
    auto child = std::make_unique<HarnessChild>(all);
    EXPECT_TRUE(child->WaitRunning()) << child->Output();
    return child;
  }
  // One 50 ms main-timer tick of this side's terminal in real time, with the 10 ms ticks and the
  // reception pumped in between as they fall due (a key held for two ticks is then seen).
  static void RealTimeTick() {
    Harness_Tick(1);
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < next) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
    }
  }
  // This side's terminal in real time, as the other one runs, until `done` and the other process ended.
  static bool RunUntil(HarnessChild& other, const std::function<bool()>& done) {
    Harness_UseRealTime();
    for (int t = 0; t < kGuardTicks; ++t) {
      if (other.Ended() && done()) return true;
      RealTimeTick();
    }
    return false;
  }
  // A program this side received, finished, and the sender's "!run!" that ended transfer mode.
  static std::function<bool()> Received(int before) {
    return [before] { return ProgramsReceived.load() != before && RunMode != 3; };
  }
  // This side's own sending is done and its last telegram has gone out.
  static bool Sent() {
    return TransferSeq.driving && TransferSeq.state == SEQ_DONE && RunMode != 3 && T3964R_Instance().state() == 0;
  }
  void SaveOriginal() {
    int status = 0;
    std::string out = RunCapture(HarnessPath() + " " + demo + " --ticks 2 --save " + dir + "orig.rxb 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
  }
};

// "Send prg to RS232 (MASTER)" of the terminal over there puts its program into this terminal,
// which waits in "Transfer via RS232 (SLAVE)"; then this one sends it back with its own MASTER
// entry to a fresh terminal waiting in SLAVE.
TEST_F(MenuTransfer, ProgramGoesToThePeerAndBackOver3964R) {
  SaveOriginal();
  {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    close(pty.peer);
    pty.peer = -1;
    SER_SetPortName(pty.b.c_str());
    Harness_Boot({});
    int before = ProgramsReceived.load();
    ScheduleMenuChoice(4, MENU_RS232_SLAVE);
    auto sender = StartHarness(" " + demo + " --serial " + pty.a + MenuChoiceArgs(40, MENU_RS232_MASTER) + " --log");
    bool got = RunUntil(*sender, Received(before));
    int status = sender->Wait();
    std::string out = sender->Output();
    if (!got) {
      std::string mine;
      for (const std::string& l : Harness_LogLines()) mine += l + "\n";
      FAIL() << "run mode " << int(RunMode) << " state " << TransferSeq.state << "\nthis side:\n" << mine << "\nother side:\n" << out;
    }
    EXPECT_EQ(status, 0) << out;
    ASSERT_TRUE(SaveProgramFile((dir + "peer.rxb").c_str(), SAVE_ALL_BUT_FONT_DATA));
    EXPECT_EQ(ReadProgramText(dir + "peer.rxb"), ReadProgramText(dir + "orig.rxb")) << out;
    EXPECT_EQ(RunMode, 1) << "\"!run!\" ends the transfer with the application running";
    Harness_Shutdown();
  }
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);
  pty.peer = -1;
  SER_SetPortName(pty.b.c_str());
  HarnessBootOptions boot;
  std::string peer = dir + "peer.rxb";
  boot.appFile = peer.c_str();
  Harness_Boot(boot);
  ASSERT_TRUE(SaveProgramFile((dir + "sent.rxb").c_str(), SAVE_ALL_BUT_FONT_DATA));   // as this side sends it
  auto receiver = StartHarness(" --serial " + pty.a + MenuChoiceArgs(4, MENU_RS232_SLAVE) + " --save " + dir + "back.rxb");
  ScheduleMenuChoice(Harness_TickCount() + 4, MENU_RS232_MASTER);
  ASSERT_TRUE(RunUntil(*receiver, Sent));
  int status = receiver->Wait();
  std::string out = receiver->Output();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(ReadProgramText(dir + "back.rxb"), ReadProgramText(dir + "sent.rxb"));
}

// Over CAN-via-UDP the terminal over there waits after its menu entry "XMODEM / YMODEM via TCP" (its
// network transfer); this side, a tool, first reads the terminal's program and then sends it back.
TEST_F(MenuTransfer, ProgramGoesToThePeerAndBackOverCanViaUdp) {
  SaveOriginal();
  uint16_t terminalPort = FreeUdpPort(), toolPort = FreeUdpPort();
  std::ofstream(dir + "udp.ini") << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort="
                                 << terminalPort << "\nAllowedPeers=127.0.0.1\n";
  auto terminal = StartHarness(" " + demo + " --ini " + dir + "udp.ini" + MenuChoiceArgs(4, MENU_VIA_TCP) + " --save " +
                               dir + "back.rxb");
  const uint8_t loop[4] = {127, 0, 0, 1};
  KLV_Prot_SetUdpOverride(CVUDP_CLIENT, loop, terminalPort, loop, toolPort, "127.0.0.1");
  Harness_Boot({});
  Harness_UseRealTime();
  // This side's CONNECT repeats every 5 s of its ticks until the terminal over there listens.
  for (int t = 0; t < 1200 && KLV_Prot_CvUdpInstance()->linkState != CVUDP_CONNECTED; ++t) RealTimeTick();
  ASSERT_EQ(KLV_Prot_CvUdpInstance()->linkState, CVUDP_CONNECTED);

  // Read: the terminal answers "!send_program!" with its program.
  int before = ProgramsReceived.load();
  ClearApplication();
  KLV_Prot_StartDriving(MEDIUM_UDP, 1, 1, 0);
  for (int t = 0; t < kGuardTicks && ProgramsReceived.load() == before; ++t) RealTimeTick();
  ASSERT_NE(ProgramsReceived.load(), before);
  ASSERT_TRUE(SaveProgramFile((dir + "peer.rxb").c_str(), SAVE_ALL_BUT_FONT_DATA));
  EXPECT_EQ(ReadProgramText(dir + "peer.rxb"), ReadProgramText(dir + "orig.rxb"));

  // And back: the program this side holds now goes to the terminal, which ends with it.
  for (int i = 0; i < 10; ++i) RealTimeTick();   // this side's own end of the reading
  KLV_Prot_StartDriving(MEDIUM_UDP, 1, 2, 0);
  ASSERT_TRUE(RunUntil(*terminal, [] { return TransferSeq.state == SEQ_DONE; }));
  int status = terminal->Wait();
  std::string out = terminal->Output();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(ReadProgramText(dir + "back.rxb"), ReadProgramText(dir + "orig.rxb"));
}
}  // namespace
