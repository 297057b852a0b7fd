// The tool side of the command protocol in this process, the simulated terminal in a harness
// process, talking over CAN-via-UDP on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "terminal/can/can_frame.h"
#include "link/cvudp.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/t3964r.h"
#include "serial_test_support.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "link/tests/can_udp_wire_test.h"
#include "link/tests/harness_process.h"
#include "platform/clock.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/device_io.h"
#include "tests/support/harness_child.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
constexpr int kGuardTicks = 12000;   // ten minutes: only a guard against a transfer that hangs

// One transfer: the harness terminal runs with `iniText` in its own process; `toolSetup` prepares
// this process's side before it boots; then this side sends demo.rxb over `medium` after the
// queries, and the terminal's --save must give the file back. The terminal runs until it has
// received the program (at most `ticks` ticks, a guard against hanging only): a loaded machine
// makes each frame's round trip slow, never the transfer wrong.
void SendProgramToHarness(const std::string& name, const std::string& iniText, const std::string& harnessArgs,
                          const std::function<void()>& toolSetup, const std::function<bool()>& linked,
                          int medium, int ticks, const std::function<void()>& pump = [] {}) {
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/link";
  std::string ini = dir + "/" + name + ".ini";
  std::string received = dir + "/" + name + ".rxb";
  std::string sent = dir + "/" + name + "_sent.rxb";
  std::ofstream(ini) << iniText;
  // The terminal runs until it has taken the whole program and the closing "!run!" (the ticks only
  // bound a broken run).
  std::vector<std::string> args = {"--ini", ini, "--realtime", "--until-transferred", "--ticks", std::to_string(ticks),
                                   "--save", received};
  std::istringstream extra(harnessArgs);
  for (std::string a; extra >> a;) args.push_back(a);
  HarnessChild terminal(args);
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();

  toolSetup();
  HarnessBootOptions boot;
  std::string app = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  boot.appFile = app.c_str();
  Harness_Boot(boot);
  Harness_UseRealTime();   // the peer runs in real time
  ASSERT_TRUE(SaveProgramFile(sent.c_str(), 0x7FFFDFFFu));
  // A CONNECT that went out before the peer listened is repeated every 5 s of this side's clock,
  // which runs only while this side ticks (a minute as guard).
  for (int t = 0; t < 1200 && !linked(); ++t) {
    Harness_Tick(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(linked());

  KLV_Prot_StartDriving(medium, 1, 2, 0);
  auto start = std::chrono::steady_clock::now();
  // This side serves its port until the terminal, having taken the closing "!run!", has ended,
  // however long a busy machine takes (the guard only ends a hang).
  while (!terminal.Ended() &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ticks * 50)) {
    pump();
    Harness_Tick(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(TransferSeq.state, SEQ_DONE);
  EXPECT_STREQ(PeerTerminalInfo.hardwareName, "TM-D");
  EXPECT_STREQ(PeerTerminalInfo.softwareName, "LUMORA");
  EXPECT_EQ(PeerTerminalInfo.softwareArtNr, SwId_ArticleNumber());
  EXPECT_EQ(PeerTerminalInfo.softwareStep, SwId_SoftwareStep());
  EXPECT_EQ(PeerTerminalInfo.version[1], SwId_VersionNumber(1));
  EXPECT_GT(TransferSeq.linesDone, 50);
  Harness_Shutdown();

  int status = terminal.Ended() ? terminal.Wait() : terminal.End();
  std::string out = terminal.Output();
  EXPECT_EQ(status, 0) << out;
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "terminal:\n%s\n", out.c_str());
  EXPECT_EQ(ReadProgramText(received), ReadProgramText(sent));
  for (const std::string& f : {ini, received, sent}) std::remove(f.c_str());
}

TEST(CommandProtocolLink, ProgramSentOverUdpIsImportedByTheTerminal) {
  uint16_t terminalPort = FreeUdpPort(), toolPort = FreeUdpPort();
  std::ostringstream ini;
  ini << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort=" << terminalPort
      << "\nAllowedPeers=127.0.0.1\n";
  SendProgramToHarness(
      "udp_link_" + std::to_string(terminalPort), ini.str(), "",
      [&] {
        const uint8_t loop[4] = {127, 0, 0, 1};
        KLV_Prot_SetUdpOverride(CVUDP_CLIENT, loop, terminalPort, loop, toolPort, "127.0.0.1");
      },
      [] { return KLV_Prot_CvUdpInstance()->linkState == CVUDP_CONNECTED; }, MEDIUM_UDP, kGuardTicks);
}

// The command port's CAN frames (8 bytes each, every one acknowledged) travel as CAN-via-UDP
// records between the processes: this side is the CAN-via-UDP server (the bus the tool sits on),
// the terminal's CAN adapter its client. What the terminal transmits reaches this side's protocol
// as received frames; what this side's protocol sends goes to the terminal as frames of the bus.
CanUdpWire wire;
// Hands what came over the wire to this side's protocol; also runs inside a sender's wait for an
// acknowledge, as the adapter's receive does.
int (*hostPump)() = nullptr;
int PumpWire() {
  wire.Deliver();
  return hostPump ? hostPump() : 0;
}
void PutOnWire(const CanFrame& frame) { wire.Send(frame); }

TEST(CommandProtocolLink, ProgramSentOverTheCanCommandPortIsImportedByTheTerminal) {
  uint16_t wirePort = FreeUdpPort();
  ASSERT_TRUE(wire.Open(wirePort));
  const std::string ini = CanUdpWire::TerminalIni(FreeUdpPort(), wirePort);
  ToolSettingsRec savedTool = ToolSettings;
  SendProgramToHarness(
      "can_link_" + std::to_string(wirePort), ini, "--log",
      [&] {
        // This side listens where the terminal answers and sends where it listens.
        ToolSettings.CanCmdPortRxId = 0x7F0;
        ToolSettings.CanCmdPortTxId = 0x7F1;
        KLV_Prot_SetTxObserver(PutOnWire);
      },
      [] {
        if (SimHostService.pumpCanAndTick != PumpWire) {
          hostPump = SimHostService.pumpCanAndTick;
          SimHostService.pumpCanAndTick = PumpWire;
        }
        return wire.udp.linkState == CVUDP_CONNECTED;
      },
      MEDIUM_CAN, kGuardTicks, [] { PumpWire(); });
  KLV_Prot_SetTxObserver(nullptr);
  CvUDP_ReleaseSlot(&wire.udp);   // closes the wire and frees its socket slot for later tests
  ToolSettings = savedTool;
  KLV_Prot_ConfigureCmdPort(0x7F1, 0x7F0);
}
// 3964R telegrams on a socat pty pair: the harness terminal carries its serial port 1 on one end,
// this side's serial port 1 the other, both with the 3964R procedure.
TEST(CommandProtocolLink, ProgramSentOver3964RIsImportedByTheTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  close(pty.peer);   // this side opens its end through the serial port
  pty.peer = -1;
  SendProgramToHarness(
      "serial_link_" + std::to_string(getpid()), "[ToolSettings]\n", "--serial " + pty.a + " --serial-prot 3 --log",
      [&] { SER_SetPortName(pty.b.c_str()); },
      [] {
        if (SER_GetProtocol(1) != 3) {
          SER_SetProtocol(1, 3);
          T3964R_Init(1);
        }
        return true;
      },
      MEDIUM_3964R, kGuardTicks);
  SER_SetProtocol(1, 0);
  SER_SetPortName("");
}

// A UDP socket on loopback that talks to the terminal's link at terminalPort (*to), waiting at most
// 100 ms for each datagram; *port (when asked for) is its own port.
int PeerSocket(uint16_t terminalPort, sockaddr_in* to, uint16_t* port) {
  int sock = LoopbackUdpSocket(port);
  *to = sockaddr_in{};
  to->sin_family = AF_INET;
  to->sin_port = htons(terminalPort);
  to->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{0, 100000};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return sock;
}

// A peer that sends the harness terminal a text without an application over CAN-via-UDP, line by
// line: the harness tells it as a load that failed (exit status and the reason), and its own
// application stays.
TEST(CommandProtocolLink, AProgramWithoutAnApplicationIsRefusedByTheHarness) {
  uint16_t terminalPort = FreeUdpPort();
  std::string dir = std::string(VISTREL_BINARY_DIR) + "/link/refused_" + std::to_string(terminalPort);
  std::ofstream(dir + ".ini") << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort="
                              << terminalPort << "\nAllowedPeers=127.0.0.1\n";
  HarnessChild terminal({std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", "--ini", dir + ".ini", "--realtime",
                         "--until-transferred", "--ticks", std::to_string(kGuardTicks), "--save", dir + ".rxb"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  sockaddr_in to{};
  int sock = PeerSocket(terminalPort, &to, nullptr);
  auto send = [&](const std::string& line) {
    std::string payload = line + "\r\n";
    std::vector<uint8_t> d = {6, 0, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    d.insert(d.end(), payload.begin(), payload.end());
    sendto(sock, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // The next command-port line the terminal sent that starts with `prefix`, within ~20 s.
  auto answer = [&](const std::string& prefix) {
    uint8_t buf[2048];
    for (int i = 0; i < 200; ++i) {
      ssize_t n = recv(sock, buf, sizeof buf, 0);
      if (n < 4 || buf[0] != 6) continue;
      std::string text(reinterpret_cast<char*>(buf + 4), size_t(n - 4));
      if (text.rfind(prefix, 0) == 0) return text.substr(0, text.find('\r'));
    }
    return std::string();
  };
  send("!comp_date!");
  ASSERT_NE(answer("!comp_date!="), "") << terminal.Output();
  send("!receive_program!");
  ASSERT_EQ(answer("!ready!"), "!ready!");
  for (const char* line : {"this is not an application", "foo=bar"}) {
    send(line);
    ASSERT_EQ(answer("\x10"), "\x10") << "each line is acknowledged before the next goes";
  }
  send("!finish_transfer!");
  EXPECT_EQ(answer("!transfer_finished!"), "!transfer_finished!,program not taken: it holds no record of an application");
  send("!run!");
  close(sock);
  EXPECT_EQ(terminal.Wait(), 1);
  std::string out = terminal.Output();
  EXPECT_NE(out.find("terminal_harness: Transfer via UDP: the program is not taken (it holds no record of an application)\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("run mode 1\n"), std::string::npos) << out;
  std::ifstream saved(dir + ".rxb");
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("pn=\"Overview\""), std::string::npos) << "the demo runs on";
  for (const char* ext : {".ini", ".rxb"}) std::remove((dir + ext).c_str());
}
// A peer of the terminal's UDP link (server mode) that connects and sends CAN records: the frames
// reach the application as frames of bus 3 (a receive monitor on bus 3 counts them); its shell lines
// reach the terminal's file-transfer shell, which answers over the link and lists at each line end.
TEST(CommandProtocolLink, CanRecordsAndShellLinesOverTheUdpLinkReachTheTerminal) {
  uint16_t terminalPort = FreeUdpPort();
  std::string ini = std::string(VISTREL_BINARY_DIR) + "/link/udp_can_" + std::to_string(terminalPort) + ".ini";
  std::ofstream(ini) << "[TerminalUdp]\nMode=2\nRemoteIp=0.0.0.0\nRemotePort=0\nLocalIp=127.0.0.1\nLocalPort="
                     << terminalPort << "\nAllowedPeers=127.0.0.1\n";
  HarnessChild terminal({std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", "--ini", ini, "--realtime", "--ticks",
                         std::to_string(kGuardTicks), "--cmd", "print crx3(0x123).cnt@0", "--cmd",
                         "print crx3(0x123).cnt@end", "--log"});
  ASSERT_TRUE(terminal.WaitRunning()) << terminal.Output();
  sockaddr_in to{};
  uint16_t myPort = 0;
  int sock = PeerSocket(terminalPort, &to, &myPort);
  auto block = [&](uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d = {type, 0, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    d.insert(d.end(), payload.begin(), payload.end());
    sendto(sock, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // CONNECT from a client: this side's address and port, then the terminal's.
  std::vector<uint8_t> connect = {1, 0, 254, 4, 127, 0, 0, 1};
  PutLe32(connect, myPort);
  connect.insert(connect.end(), {127, 0, 0, 1});
  PutLe32(connect, terminalPort);
  block(3, connect);
  uint8_t buf[2048];
  bool timestamp = false;
  for (int i = 0; i < 200 && !timestamp; ++i) timestamp = recv(sock, buf, sizeof buf, 0) >= 4 && buf[0] == 3;
  ASSERT_TRUE(timestamp) << "the terminal answers the CONNECT with its time stamp";
  // ten frames of identifier 0x123, two records a block
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> records;
    for (int r = 0; r < 2; ++r) {
      PutLe32(records, 0x123);
      PutLe32(records, 8);
      PutLe32(records, 0);
      for (int b = 0; b < 64; ++b) records.push_back(b < 8 ? uint8_t(i + b) : 0);
    }
    block(4, records);
  }
  auto line = [&](const std::string& text) {
    std::string payload = text + "\r\n";
    block(6, std::vector<uint8_t>(payload.begin(), payload.end()));
  };
  // The terminal's command-port text within ~20 s that holds `what` (acknowledges are skipped).
  auto answer = [&](const std::string& what) {
    std::string got;
    for (int i = 0; i < 200 && got.find(what) == std::string::npos; ++i) {
      ssize_t n = recv(sock, buf, sizeof buf, 0);
      if (n > 4 && buf[0] == 6) got.append(reinterpret_cast<char*>(buf + 4), size_t(n - 4));
    }
    return got;
  };
  // The frames came before the line: the terminal has taken them once it answers the line. Its
  // application decodes what was taken once per main pass, and the shell holds the application from
  // the moment it opens; the protocol runs several times a pass, so a shell opened at once could
  // leave the last frames undecoded. It opens a second later, twenty passes in real time.
  line("!comp_date!");
  EXPECT_NE(answer("!comp_date!="), "");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  line("!connect! xmodem");
  EXPECT_NE(answer("connected xmodem.").find("\r\nconnected xmodem.\r\n"), std::string::npos);
  line("list");
  EXPECT_NE(answer(" data_flash\r\n").find("d          0 "), std::string::npos);
  line("");
  EXPECT_NE(answer(" font_flash\r\n").find("d          0 "), std::string::npos) << "each line end lists one more";
  line("quit");
  close(sock);
  terminal.End();
  std::string out = terminal.Output();
  EXPECT_NE(out.find("print crx3(0x123).cnt : #10=$A"), std::string::npos) << out;
  std::remove(ini.c_str());
}

// An application's bit rate of bus 1 (the demo's can0_baud=500) reaches the adapter when the
// application is loaded, and the command cr sets up every bus with it again: the CAN-via-UDP
// adapter reports each set-up.
TEST(CommandProtocolLink, TheApplicationsBusRateReachesTheAdapterOnLoadAndOnCr) {
  std::string ini = std::string(VISTREL_BINARY_DIR) + "/link/bus_rates_" + std::to_string(FreeUdpPort()) + ".ini";
  std::ofstream(ini) << "[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=1\nCvUDP_RemoteIP=127.0.0.1\n"
                        "CvUDP_LocalIP=127.0.0.1\nCvUDP_remote_server_port="
                     << FreeUdpPort() << "\nCvUDP_local_server_port=" << FreeUdpPort() << "\n";
  HarnessChild terminal({std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", "--ini", ini, "--ticks", "12", "--log",
                         "--cmd", "cr@6"});
  EXPECT_EQ(terminal.Wait(), 0);
  std::string out = terminal.Output();
  std::vector<std::string> bus1;
  for (size_t at = out.find("CAN1 configured for "); at != std::string::npos; at = out.find("CAN1 configured for ", at + 1))
    bus1.push_back(out.substr(at - 9, out.find('\n', at) - at + 9));
  ASSERT_GE(bus1.size(), 3u) << out;
  for (const std::string& l : bus1) EXPECT_NE(l.find("500 kbps"), std::string::npos) << l;
  EXPECT_EQ(bus1.back().substr(0, 8), "0001.500") << "cr at tick 6 (300 ms after the run began) sets bus 1 up again";
  std::remove(ini.c_str());
}

}  // namespace
