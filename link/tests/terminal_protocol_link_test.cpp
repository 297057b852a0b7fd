// The tool side of the command protocol in this process, the simulated terminal in a harness
// process, talking over CAN-via-UDP on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "link/cvudp.h"
#include "link/sw_id_record.h"
#include "link/terminal_protocol.h"
#include "link/transfer_sequencer.h"
#include "platform/clock.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
std::string RunCapture(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// The file without its "; Saved:" time line.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string all, line;
  while (std::getline(in, line))
    if (line.rfind("; Saved:", 0) != 0) all += line + "\n";
  return all;
}

TEST(CommandProtocolLink, ProgramSentOverUdpIsImportedByTheTerminal) {
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/link";
  uint16_t terminalPort = FreeUdpPort(), toolPort = FreeUdpPort();
  std::string ini = dir + "/udp_link_" + std::to_string(terminalPort) + ".ini";
  std::string received = dir + "/udp_link_" + std::to_string(terminalPort) + ".rxb";
  {
    std::ofstream f(ini);
    f << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << terminalPort
      << "\nAllowedPeers=127.0.0.1\n";
  }
  std::string harness = std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness";
  auto terminal = std::async(std::launch::async, [&] {
    int status = 0;
    std::string out = RunCapture(harness + " --ini " + ini + " --realtime --ticks 600 --save " + received, &status);
    return std::make_pair(status, out);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const uint8_t loop[4] = {127, 0, 0, 1};
  KLV_Prot_SetUdpOverride(CVUDP_CLIENT, loop, terminalPort, loop, toolPort, "127.0.0.1");
  HarnessBootOptions boot;
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  boot.appFile = app.c_str();
  Harness_Boot(boot);
  Plat_UseVirtualClock(false);   // the peer runs in real time
  std::string sent = dir + "/udp_link_" + std::to_string(terminalPort) + "_sent.rxb";
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));
  ASSERT_TRUE(WaitUntil([] { return KLV_Prot_CvUdpInstance()->linkState == CVUDP_CONNECTED; }, 5000));

  KLV_Prot_StartDriving(MEDIUM_UDP, 1, 2, 0);
  auto start = std::chrono::steady_clock::now();
  while (TransferSeq.state != SEQ_DONE && std::chrono::steady_clock::now() - start < std::chrono::seconds(40)) {
    Harness_Tick(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(TransferSeq.state, SEQ_DONE);
  EXPECT_STREQ(PeerTerminalInfo.hardwareName, "TM-D");
  EXPECT_STREQ(PeerTerminalInfo.softwareName, "LUMORA");
  EXPECT_EQ(PeerTerminalInfo.softwareArtNr, SwId_ArticleNumber());
  EXPECT_EQ(PeerTerminalInfo.softwareStep, SwId_SoftwareStep());
  EXPECT_EQ(PeerTerminalInfo.version[1], SwId_VersionNumber(1));
  EXPECT_GT(TransferSeq.linesDone, 50);
  Harness_Shutdown();

  auto [status, out] = terminal.get();
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(ReadFile(received), ReadFile(sent));
  for (const std::string& f : {ini, received, sent}) std::remove(f.c_str());
}
}  // namespace
