/*
 * Drives the terminal's UDP channels through the same expression evaluator and command interpreter
 * that an application's text goes through, then compares results with the channel table. A fixture
 * boots the terminal for each test and turns text into a value or an error code. The tests go from
 * parsing and buffer access, to the defaults of an opened channel, to a real exchange over
 * loopback, where received datagrams are counted only once the channels are polled.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/net/udp_channels.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
class UdpChannels_ : public ::testing::Test {
protected:
  void SetUp() override {
    Harness_Boot({});
    Harness_Tick(1);
  }
  void TearDown() override { Harness_Shutdown(); }
  // Value and error code of an expression.
  static int32_t Eval(const char* text, int* error) {
    // The evaluator reads from this global cursor, so it is put back afterwards. The error code is
    // cleared first, or an earlier failure would be taken for this expression's.
    const char* saved = IntpCursor;
    IntpCursor = text;
    IntpErrorCode = 0;
    int32_t v = CalcSum(0);
    *error = IntpErrorCode;
    IntpCursor = saved;
    return v;
  }
  static int Run(const std::string& text) {
    IntpErrorCode = 0;
    INTP_RunCommandText(text.c_str(), 0);
    return IntpErrorCode;
  }
  static bool Logged(const std::string& part) {
    for (const std::string& l : Harness_LogLines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(UdpChannels_, ExpressionsAndTheirErrors) {
  struct Case { const char* text; int32_t value; int error; } cases[] = {
      {"udp[4].tcnt", 0, 17},
      {"udp[1.tcnt", 0, 7},
      {"udp.tcnt", 0, 0},
      {"udp.rd.len", 0, 0},
      {"udp.td.w[1]", 0, 0},       // beyond the length
      {"udp.td.q", 0, 19},
      {"udp.conn(mp=5000)", 0, 2},  // only as a command
  };
  for (const Case& c : cases) {
    int error = 0;
    EXPECT_EQ(Eval(c.text, &error), c.value) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // The refused length changes nothing the next lines use: the accepted length of 4 bounds the
  // accesses below.
  EXPECT_EQ(Run("udp.td.len = 1473"), 13);
  EXPECT_EQ(Run("udp.td.len = 4"), 0);
  // The write at index -1 is accepted without an error but stores nothing readable: it reads back
  // as 0 below.
  EXPECT_EQ(Run("udp.td.b[0] = 0x12 : udp.td.b[1] = 0x34 : udp.td.b[-1] = 0x77"), 0);
  int error = 0;
  // Bytes 12 34 read low byte first through w (0x3412) and high byte first through mw (0x1234).
  EXPECT_EQ(Eval("udp.td.w[0]", &error), 0x3412);
  EXPECT_EQ(Eval("udp.td.mw[0]", &error), 0x1234);
  EXPECT_EQ(Eval("udp.td.b[-1]", &error), 0);
  EXPECT_EQ(Eval("udp.td.dw[0]", &error), 0x3412);
  EXPECT_EQ(Run("udp.conn()"), 2);
  EXPECT_TRUE(Logged("Unknown token in udp.conn command, near )."));
}

TEST_F(UdpChannels_, ConnDefaultsToOwnAddressAndBroadcastPeer) {
  uint16_t port = FreeUdpPort();
  ASSERT_EQ(Run("udp.conn(mp=" + std::to_string(port) + ")"), 0);
  // A command without an index works on channel 0.
  const UdpChannel& ch = UdpChannels[0];
  EXPECT_EQ(ch.open, 1);
  EXPECT_EQ(ch.localPort, port);
  uint32_t own = WSock_GetOwnIP(-1);
  EXPECT_EQ(std::memcmp(ch.localIp, &own, 4), 0);
  const uint8_t broadcast[4] = {255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(ch.remoteIp, broadcast, 4), 0);
  EXPECT_EQ(ch.remotePort, 0);
  UdpChan_Close(0);
}

// A channel sends to a python UDP socket on loopback, which sends a datagram back; a page event's
// commands do the same as the test commands here.
TEST_F(UdpChannels_, DatagramsBothWaysWithAPythonPeer) {
  uint16_t mine = FreeUdpPort();
  std::string script =
      "import socket,sys\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "s.bind(('127.0.0.1',0))\n"
      "print(s.getsockname()[1],flush=True)\n"
      "s.settimeout(5)\n"
      "d,a=s.recvfrom(2000)\n"
      "s.sendto(b'\\x01\\x02' + d, a)\n"
      "print(d.hex(),flush=True)\n";
  // Inside the shell's double quotes, quotes and backslashes need a backslash of their own, so
  // that Python still sees \x01 and not a changed escape.
  FILE* peer = popen(("python3 -c \"" + std::string([&] {
                        std::string q;
                        for (char c : script) {
                          if (c == '"' || c == '\\') q += '\\';
                          q += c;
                        }
                        return q;
                      }()) + "\"").c_str(),
                     "r");
  ASSERT_NE(peer, nullptr);
  int peerPort = 0;
  // Blocks until the peer prints its port, which it does after binding, so the datagram sent below
  // finds a bound socket.
  ASSERT_EQ(std::fscanf(peer, "%d", &peerPort), 1);
  ASSERT_EQ(Run("udp[2].conn(ma=127.0.0.1, mp=" + std::to_string(mine) + ", ra=127.0.0.1, rp=" +
                std::to_string(peerPort) + ")"),
            0);
  ASSERT_EQ(Run("udp[2].send(\"hi\", 0x33)"), 0);
  char hex[64] = "";
  ASSERT_EQ(std::fscanf(peer, "%63s", hex), 1);
  EXPECT_STREQ(hex, "686933");
  // Waits for the peer to exit; it replies before printing the hex, so the reply has been sent by
  // now.
  pclose(peer);
  int error = 0;
  EXPECT_EQ(Eval("udp[2].tcnt", &error), 1);
  ASSERT_TRUE(WaitUntil([] {
    UdpChan_Poll();
    return UdpChannels[2].received == 1;
  }));
  EXPECT_EQ(Eval("udp[2].rcvd", &error), 1);
  // Two prefix bytes plus the three sent: 01 02 68 69 33, hence 0x33 at index 4.
  EXPECT_EQ(Eval("udp[2].rd.len", &error), 5);
  EXPECT_EQ(Eval("udp[2].rd.mw[0]", &error), 0x0102);
  EXPECT_EQ(Eval("udp[2].rd.b[4]", &error), 0x33);
  EXPECT_EQ(Run("udp[2].rcvd = 0"), 0);
  EXPECT_EQ(UdpChannels[2].received, 0);
  UdpChan_Close(2);
}
}  // namespace
