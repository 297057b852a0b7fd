/*
 * Checks the UCAN layer, which joins the CAN interfaces behind one set of calls, without any CAN
 * hardware. Frames enter as injected text, as LIN reports or as datagrams from a UDP peer in the
 * gateway's role; they pass through the receive ring and are read with UCAN_GetRxFrame. Datagram
 * frames first wait in the link's own queue until a poll moves them into the ring. Losses, log
 * lines and time stamps are followed along this path, partly on a virtual clock. The layer's state
 * is global, so the fixture empties the ring and resets texts, counters and hooks for each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "can/can_interface_settings.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"

namespace {
// Global because the hooks are lambdas without captures, which cannot reach members of the
// fixture.
int rxHookCalls, txHookCalls;

struct UcanLayer : ::testing::Test {
  void SetUp() override {
    Log_Open();
    // Most waits here need real time to pass, so a virtual clock left on by an earlier test is
    // switched off.
    Plat_UseVirtualClock(false);
    UCAN_Exit();
    CanInterfaceSettings none;
    UCAN_ApplySettings(&none);
    CanFrame f;
    // The ring can still hold frames of an earlier test, which would be read ahead of the new
    // ones.
    while (UCAN_GetRxFrame(0, &f)) {
    }
    UCAN_LastError[0] = 0;
    // Starts at 0 so that a test can compare the count directly.
    UCAN_RxRingDropped = 0;
    UCAN_RxHook = [](CanFrame*) { ++rxHookCalls; };
    UCAN_TxHook = [](CanFrame*) { ++txHookCalls; };
    rxHookCalls = txHookCalls = 0;
  }
  void TearDown() override {
    UCAN_Exit();
    UCAN_RxHook = UCAN_TxHook = nullptr;
    Plat_UseVirtualClock(false);
  }
  static CanInterfaceSettings ClientOf(uint16_t port) {
    CanInterfaceSettings s;
    s.interfaceType = CANINTF_CVUDP;
    s.cvudpFlags = CANINTF_CVUDP_CLIENT;
    std::strcpy(s.localIp, "127.0.0.1");
    // The layer gets a free port of its own, since peer and layer run on the same machine.
    s.localServerPort = FreeUdpPort();
    s.remoteServerPort = port;
    return s;
  }
  // The layer as client of the peer, connected.
  static bool Connect(UdpPeer& peer, uint32_t rate) {
    CanInterfaceSettings s = ClientOf(peer.port);
    UCAN_ApplySettings(&s);
    // The order matters: the layer has to open its side before the peer can accept it, and the
    // channel counts as open only some time after the peer's answer, hence the wait.
    if (!UCAN_Init(&s)) return false;
    if (!peer.Accept(rate)) return false;
    return WaitUntil([] { return UCAN_IsChannelOpen(0) == 1; });
  }
};
}  // namespace

TEST_F(UcanLayer, InitResultsAndTexts) {
  // Types 7 and 6 expect a failed load, so these rows hold only where the driver libraries cannot
  // be found.
  struct Case { int type; int result; const char* text; } cases[] = {
      {0, 0, "No interface selected, cannot initialize \"UCAN\" !"},
      {3, 0, "UCAN_Init failed, why ?"},
      {9, 0, "UCAN_Init failed, why ?"},
      {7, 0, "UCAN_Init: FAILED loading Kvaser's CANLIB32 !"},
      {6, 0, "UCAN_Init: PCAN-USB-LIGHT driver (PCAN_USB.DLL) not loaded !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    CanInterfaceSettings s;
    s.interfaceType = c.type;
    UCAN_ApplySettings(&s);
    EXPECT_EQ(UCAN_Init(&s), c.result);
    EXPECT_STREQ(UCAN_LastError, c.text);
    EXPECT_EQ(UCAN_IsInitialised(), 0);
  }
  CanInterfaceSettings s;
  s.interfaceType = 3;
  UCAN_ApplySettings(&s);
  UCAN_Init(&s);
  // Unlike an illegal bus index, this error replaces the text left by UCAN_Init.
  EXPECT_EQ(UCAN_InitCtrl(0, 500, 0), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_Init: Unknown interface (CAN1) !");
}

TEST_F(UcanLayer, NoInterfaceButGatewayServerOpens) {
  CanInterfaceSettings s;
  // The interface type stays at its default. The server alone makes UCAN_Init return 1, while the
  // text about the missing interface is written all the same.
  s.cvudpFlags = CANINTF_CVUDP_SERVER;
  std::strcpy(s.localIp, "127.0.0.1");
  s.localServerPort = FreeUdpPort();
  UCAN_ApplySettings(&s);
  EXPECT_EQ(UCAN_Init(&s), 1);
  EXPECT_STREQ(UCAN_LastError, "No interface selected, cannot initialize \"UCAN\" !");
  EXPECT_EQ(UCAN_CvUdpInstance()->mode, CVUDP_SERVER);
  EXPECT_EQ(UCAN_CvUdpInstance()->localPort, s.localServerPort);
}

TEST_F(UcanLayer, IllegalBusKeepsAnEarlierText) {
  CanFrame f{};
  for (int bus : {4, -1}) {
    // Cleared in each round because a text already there is kept, as the second half of the test
    // shows.
    UCAN_LastError[0] = 0;
    EXPECT_EQ(UCAN_Transmit(bus, &f), 0);
    EXPECT_EQ(std::string(UCAN_LastError), "UCAN_Transmit: Illegal bus-index (" + std::to_string(bus) + ", allowed: 0..3) !");
  }
  std::strcpy(UCAN_LastError, "earlier");
  EXPECT_EQ(UCAN_Transmit(4, &f), 0);
  EXPECT_STREQ(UCAN_LastError, "earlier");
  EXPECT_EQ(f.flags & CANFRAME_FLAG_SENT, 0);
}

// CAN-via-UDP has no controller: its bit rate is the one the bus was opened with; before that
// there is none to tell.
TEST_F(UcanLayer, CanViaUdpTellsTheRateItWasOpenedWith) {
  CanInterfaceSettings s;
  s.interfaceType = CANINTF_CVUDP;
  UCAN_ApplySettings(&s);
  // Odd starting values, so that 0 and the empty text below prove that the failing call wrote its
  // outputs.
  int rate = 123, fd = 5;
  char text[60] = "x";
  EXPECT_EQ(UCAN_GetBaudrate(0, &rate, &fd, sizeof text, text), 0);
  EXPECT_EQ(rate, 0);
  EXPECT_EQ(fd, 0);
  EXPECT_STREQ(text, "");
  EXPECT_STREQ(UCAN_LastError, "UCAN_GetBaudrate: not supported !");
  UCAN_InitCtrl(0, 250, 0);   // no peer: nothing is sent, the rate is still the bus's
  EXPECT_EQ(UCAN_GetBaudrate(0, &rate, &fd, sizeof text, text), 1);
  EXPECT_EQ(rate, 250);
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(UCAN_GetBaudrate(1, &rate, &fd, sizeof text, text), 0) << "bus 2 was not opened";
  UCAN_Exit();
  EXPECT_EQ(UCAN_GetBaudrate(0, &rate, &fd, sizeof text, text), 0) << "gone with the link";
  EXPECT_EQ(UCAN_SetRcvID(0, 0x100, 0x700), 0);
}

TEST_F(UcanLayer, TextFramesAreInjected) {
  // Numbers are hexadecimal, with or without 0x or $. The first word "abc" is passed over like
  // "can", although its letters are hex digits. A comma ends the reading, and data stop at eight
  // bytes, so the last row loses its 8 and 9.
  struct Case { const char* text; uint32_t id; std::vector<uint8_t> data; } cases[] = {
      {"1A2 01 02 FF", 0x1A2, {1, 2, 0xFF}},
      {"can 123 4", 0x123, {4}},
      {"abc 12", 0x12, {}},
      {"123,4", 0x123, {}},
      {" \r\n0x80000010 $7 1 2 3 4 5 6 7 8 9", 0x80000010, {7, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    UCAN_InjectTextFrame(c.text);
    CanFrame f;
    ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
    EXPECT_EQ(f.id, c.id);
    EXPECT_EQ(std::vector<uint8_t>(f.data, f.data + f.length), c.data);
  }
  UCAN_InjectTextFrame("can only words");
  EXPECT_EQ(UCAN_RxRingCount(), 0);
}

// A companion tool's frame text whose data byte is wider than a byte, or whose identifier word is
// wider than 32 bits, is not injected and is logged with its text (1FF was the byte FF).
TEST_F(UcanLayer, TextFramesWithNumbersBeyondTheirFieldAreToldNotInjected) {
  // The rows sit on the limits: FF fits a byte and 100 needs nine bits; FFFFFFFF fits the
  // identifier and 100000000 needs 33.
  struct Case { const char* text; bool injected; } cases[] = {
      {"123 FF 00", true},   {"123 100 00", false}, {"123 01 100000000", false},
      {"FFFFFFFF 01", true}, {"100000000 01", false},
  };
  // Counts the log lines that hold both the refusal and the text in question.
  auto told = [](const char* text) {
    int n = 0;
    // The history is a ring: the index wraps at TRACEHIST_SIZE and the end index lies one past the
    // newest entry, so the loop must test for inequality and not for less-than.
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      char line[320];
      TraceHist_FormatEntry(i, line, sizeof line);
      n += std::strstr(line, "is not injected") && std::strstr(line, text);
    }
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without this, lines from the row before would be counted again.
    TraceHist_Clear();
    UCAN_InjectTextFrame(c.text);
    CanFrame f;
    EXPECT_EQ(UCAN_GetRxFrame(0, &f), c.injected ? 1 : 0);
    EXPECT_EQ(told(c.text), c.injected ? 0 : 1);
  }
}

TEST_F(UcanLayer, FullRingDropsAndCountsInjections) {
  const int extra = 45;
  for (int i = 0; i < UCAN_RX_RING_SIZE + extra; ++i) {
    char text[32];
    // The number in the identifier shows which frames were kept: on reading, the oldest must come
    // out complete and in order, and the last 45 must be missing.
    std::snprintf(text, sizeof text, "%X %X", 0x40000000 + i, i & 0xFF);   // bus 1
    UCAN_InjectTextFrame(text);
  }
  EXPECT_EQ(UCAN_RxRingCount(), UCAN_RX_RING_SIZE);
  EXPECT_EQ(UCAN_RxRingDropped.load(), extra);
  EXPECT_EQ(UCAN_RxFramesLost(1), uint32_t(extra));
  CanFrame f;
  for (int i = 0; i < UCAN_RX_RING_SIZE; ++i) {
    ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
    ASSERT_EQ(f.id, uint32_t(0x40000000 + i));
  }
  EXPECT_EQ(UCAN_GetRxFrame(0, &f), 0);
  // A dropped frame does not reach the hook.
  EXPECT_EQ(rxHookCalls, UCAN_RX_RING_SIZE);
}

TEST_F(UcanLayer, LossesAreLoggedAtMostOncePerSecondPerBus) {
  // Time now moves only when the test advances it, which makes the one-second limit exact.
  Plat_UseVirtualClock(true);
  auto lossLines = [] {
    std::vector<std::string> lines;
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      char text[320];
      TraceHist_FormatEntry(i, text, sizeof text);
      // Keeps the line from "CAN bus" on, so whatever stands before it does not enter the
      // comparison.
      if (const char* p = std::strstr(text, "CAN bus")) lines.emplace_back(p);
    }
    return lines;
  };
  auto inject = [](int count) {
    // The top bits 10 mean bus 2, which the log calls CAN bus 3.
    for (int i = 0; i < count; ++i) UCAN_InjectTextFrame("80000123 1");   // bus 2
  };
  // With the ring full, each further frame is a loss. The test reads nothing until its end, so the
  // ring stays full throughout.
  inject(UCAN_RX_RING_SIZE);
  TraceHist_Clear();
  uint32_t lostBefore = UCAN_RxFramesLost(2);
  // These five are logged by the next poll at once. The three after them fall into the same
  // second: they are held back at 999 ms and logged at 1000 ms, as 3 and not as a total of 8.
  inject(5);
  UCAN_PollRx(255);
  inject(3);
  UCAN_PollRx(255);
  Plat_AdvanceVirtualClock(999'000'000);
  UCAN_PollRx(255);
  EXPECT_EQ(lossLines(), std::vector<std::string>{"CAN bus 3: 5 frames lost (receive queue full)"});
  Plat_AdvanceVirtualClock(1'000'000);
  UCAN_PollRx(255);
  EXPECT_EQ(lossLines(), (std::vector<std::string>{"CAN bus 3: 5 frames lost (receive queue full)",
                                                   "CAN bus 3: 3 frames lost (receive queue full)"}));
  EXPECT_EQ(UCAN_RxFramesLost(2) - lostBefore, 8u);
  CanFrame f;
  while (UCAN_GetRxFrame(0, &f)) {
  }
}

TEST_F(UcanLayer, LinFramesUseBusThree) {
  // Two bytes more than a frame takes here, so that the cut to eight shows.
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  UCAN_InjectLinFrame(0x3C, 10, data, 1234);
  CanFrame f;
  ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
  // Bus 3 is 11 in the top two bits, which gives 0xC0000000, plus identifier 0x3C.
  EXPECT_EQ(f.id, 0xC000003Cu);
  EXPECT_EQ(f.length, 8);
  EXPECT_EQ(f.data[7], 8);
  EXPECT_EQ(f.timeStamp, 1234u);
  uint16_t tx = UCAN_TxCount;
  // A report without data counts as no transmission: neither the hook nor the counter moves.
  UCAN_ReportLinTransmit(0x10, 0, data, 0);
  EXPECT_EQ(txHookCalls, 0);
  UCAN_ReportLinTransmit(0x10, 2, data, 0);
  EXPECT_EQ(txHookCalls, 1);
  // The counter has 16 bits and may wrap between the readings. The cast keeps the difference
  // right: from 65535 to 0 is 1.
  EXPECT_EQ(uint16_t(UCAN_TxCount - tx), 1);
}

TEST_F(UcanLayer, ClockCountsTicksOf25Microseconds) {
  Plat_UseVirtualClock(true);
  EXPECT_EQ(UCAN_GetTimeStamp(), 0u);
  Plat_AdvanceVirtualClock(1'000'000);
  // 1,000,000 ns divided by 25,000 ns is 40.
  EXPECT_EQ(UCAN_GetTimeStamp(), 40u);
  Plat_AdvanceVirtualClock(25'000);
  EXPECT_EQ(UCAN_GetTimeStamp(), 41u);
  Plat_AdvanceVirtualClock(24'999);
  // One nanosecond short of the next tick: the stamp rounds down.
  EXPECT_EQ(UCAN_GetTimeStamp(), 41u);
  // In milliseconds: 1,049,999 ns cut to whole 100 ns steps is 1,049,900 ns.
  EXPECT_NEAR(UCAN_QueryClock(), 1.0499, 1e-6);   // the counter's 100 ns steps
  // The 64-bit factor is needed, as an hour in nanoseconds does not fit an int.
  Plat_AdvanceVirtualClock(int64_t(3600) * 1'000'000'000);
  // An hour has 3600 x 40,000 = 144,000,000 ticks; the 41 from before are added.
  EXPECT_EQ(UCAN_GetTimeStamp(), 144'000'041u);
}

TEST_F(UcanLayer, FramesFromTheGatewayReachTheRingInOrder) {
  UdpPeer peer;
  ASSERT_TRUE(Connect(peer, 1'000'000));   // the gateway counts microseconds
  EXPECT_EQ(UCAN_InitCtrl(1, 500, 0), 1);
  std::vector<uint8_t> timing = peer.ReceiveCommand(20);
  ASSERT_EQ(timing.size(), 20u);
  EXPECT_EQ(timing[2], 3);                  // bus 1 of the layer is bus 3 of the link
  EXPECT_EQ(GetLe32(&timing[4]), 500u);
  EXPECT_EQ(UCAN_ControllerOk(), 1);

  uint16_t rxBefore = UCAN_RxCount;
  std::vector<uint8_t> block;
  // Stamps are in the gateway's microseconds: 1,000,000 is one second and must come out as 40,000
  // ticks of 25 microseconds. The last argument is the first data byte, from which the others
  // count up.
  UdpPeer::AddRecord(block, 0x123, 2 | CVUDP_REC_FROM_BUS, 1'000'000, 0x10);
  UdpPeer::AddRecord(block, 0x1ABCDEF | CANID_EXTENDED, CVUDP_REC_REMOTE, 2'000'000);
  UdpPeer::AddRecord(block, 0x7FF, 16 | CVUDP_REC_FD | CVUDP_REC_BRS | CVUDP_REC_BUS_LO, 3'000'000, 0x20);
  peer.SendBlock(CVUDP_CAN_MSG, block);
  // Datagrams arrive in their own time; polling before all three are in the queue would make the
  // counts below depend on luck.
  ASSERT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(UCAN_CvUdpInstance()) == 3; }));

  // The poll moves every waiting frame; a second one finds nothing more and still reports frames.
  EXPECT_EQ(UCAN_PollRx(255), 1);
  EXPECT_EQ(UCAN_PollRx(255), 1);
  EXPECT_EQ(UCAN_RxRingCount(), 3);
  EXPECT_EQ(CvUDP_RxQueueCount(UCAN_CvUdpInstance()), 0);

  // The link's buses 2 and 3 (a record with flag bit 28) are the layer's buses 0 and 1.
  struct Expect { uint32_t id; uint32_t stamp; uint8_t flags, remote, length, first; } expect[] = {
      {0x123, 40'000, 0, 0, 2, 0x10},
      {0x1ABCDEF | CANID_EXTENDED, 80'000, CANFRAME_FLAG_EXTENDED | CANFRAME_FLAG_REMOTE, 1, 0, 0},
      {0x7FF | 0x40000000u, 120'000, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS, 0, 16, 0x20},
  };
  for (const auto& e : expect) {
    CanFrame f;
    ASSERT_EQ(UCAN_GetRxFrame(0, &f), 1);
    EXPECT_EQ(f.id, e.id);
    EXPECT_EQ(f.timeStamp, e.stamp);
    EXPECT_EQ(f.flags, e.flags);
    EXPECT_EQ(f.remote, e.remote);
    // An ASSERT, since the loop below runs over this length.
    ASSERT_EQ(f.length, e.length);
    for (int i = 0; i < f.length; ++i) EXPECT_EQ(f.data[i], uint8_t(e.first + i));
  }
  EXPECT_EQ(uint16_t(UCAN_RxCount - rxBefore), 3);
  EXPECT_EQ(rxHookCalls, 3);
}

TEST_F(UcanLayer, TransmitGoesToTheGatewayMarkedForItsBus) {
  UdpPeer peer;
  // The peer's clock runs at 40,000 per second, the same 25 microsecond tick as the layer's.
  ASSERT_TRUE(Connect(peer, 40000));
  uint16_t txBefore = UCAN_TxCount;
  TraceHist_Clear();
  // Lets through only sent frames of the second bus and the link's datagrams, so that one
  // transmission gives one entry of each kind.
  TraceHist_SetFilter(TRACE_CAN2_TX | TRACE_CVUDP_TRAFFIC);
  CanFrame f{};
  f.id = 0x42 | 0x40000000u;
  f.length = 3;
  f.data[0] = 9;
  ASSERT_EQ(UCAN_Transmit(1, &f), 1);
  EXPECT_TRUE(f.flags & CANFRAME_FLAG_SENT);
  EXPECT_EQ(f.id, 0x42 | 0x40000000u) << "the caller's frame keeps the layer's bus";
  EXPECT_EQ(uint16_t(UCAN_TxCount - txBefore), 1);
  EXPECT_EQ(txHookCalls, 1);
  int frames = 0, datagrams = 0;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
    TraceHist_Entry e;
    // An entry that cannot be read is left out, and e is not used for it.
    if (!TraceHist_ReadEntry(i, &e)) continue;
    // The low four bits of the type tell the kind of entry.
    frames += (e.type & 0xF) == TRACE_KIND_CANFRAME;
    datagrams += (e.type & 0xF) == TRACE_KIND_DATAGRAM;
  }
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(datagrams, 1);
  // Bus 1 of the layer is the link's bus 3: the gateway's second bus (flag bit 28); bus 0 its first.
  std::vector<uint8_t> rec = peer.ReceiveRecords();
  ASSERT_EQ(rec.size(), 76u);
  EXPECT_EQ(GetLe32(&rec[0]), 0x42 | 0xC0000000u);
  // The flags word carries the length in its low bits, here 3, next to the marks for direction and
  // bus.
  EXPECT_EQ(GetLe32(&rec[4]), 3 | CVUDP_REC_TRANSMIT | CVUDP_REC_BUS_LO);
  EXPECT_EQ(rec[12], 9);
  // Replaces the whole identifier, so the bus bits are gone as well; length and data stay for the
  // second transmission.
  f.id = 0x43;
  ASSERT_EQ(UCAN_Transmit(0, &f), 1);
  rec = peer.ReceiveRecords();
  ASSERT_EQ(rec.size(), 76u);
  EXPECT_EQ(GetLe32(&rec[0]), 0x43 | 0x80000000u);
  EXPECT_EQ(GetLe32(&rec[4]), 3 | CVUDP_REC_TRANSMIT);
}

namespace {
// Sends records with extended identifiers first, first + 1, ... on the link's bus 2, ten to a
// datagram, pacing the sender so that the socket never overflows: what the link cannot take is
// then dropped by the link itself, where it is counted.
bool SendNumberedRecords(UdpPeer& peer, uint32_t first, int count) {
  CvUDP_Instance* link = UCAN_CvUdpInstance();
  // Each record that arrives is either queued or counted as dropped, so the sum of both grows by
  // one per record even when the queue is full. Waiting for the queue count alone would hang
  // there.
  int64_t before = int64_t(CvUDP_RxQueueCount(link)) + link->rxQueueDropped.load();
  for (int sent = 0; sent < count;) {
    std::vector<uint8_t> block;
    for (int r = 0; r < 10 && sent < count; ++r, ++sent)
      UdpPeer::AddRecord(block, (first + uint32_t(sent)) | CANID_EXTENDED, 8 | CVUDP_REC_FROM_BUS, 0);
    peer.SendBlock(CVUDP_CAN_MSG, block);
    // The wait after the last datagram lets the caller check the counters as soon as this returns.
    if (sent % 200 == 0 || sent == count) {
      if (!WaitUntil([&] { return int64_t(CvUDP_RxQueueCount(link)) + link->rxQueueDropped.load() - before == sent; }))
        return false;
    }
  }
  return true;
}
}  // namespace

TEST_F(UcanLayer, FullLinkQueueDropsCountsAndReportsOncePerSecond) {
  UdpPeer peer;
  ASSERT_TRUE(Connect(peer, 40000));
  CvUDP_Instance* link = UCAN_CvUdpInstance();
  TraceHist_Clear();
  // The loss counts may hold losses of earlier tests, so only the differences are compared.
  const uint32_t bus0Before = UCAN_RxFramesLost(0), allBefore = UCAN_RxFramesLost(-1);
  const int extra = 45;
  ASSERT_TRUE(SendNumberedRecords(peer, 0, CVUDP_RX_QUEUE_SIZE + extra));
  EXPECT_EQ(link->rxQueueDropped.load(), extra);
  EXPECT_EQ(UCAN_RxFramesLost(0) - bus0Before, uint32_t(extra)) << "the link's bus 2 is the layer's bus 0";
  EXPECT_EQ(UCAN_RxFramesLost(-1) - allBefore, uint32_t(extra));

  // The poll empties the link into the ring and reports the loss once.
  EXPECT_EQ(UCAN_PollRx(255), 1);
  // A full link queue must fill the ring exactly and leave nothing behind, so this check needs
  // both to have the same size.
  EXPECT_EQ(UCAN_RxRingCount(), UCAN_RX_RING_SIZE);
  EXPECT_EQ(CvUDP_RxQueueCount(link), 0);
  // With the ring full, new frames wait in the link instead of being lost.
  ASSERT_TRUE(SendNumberedRecords(peer, CVUDP_RX_QUEUE_SIZE + extra, 10));
  EXPECT_EQ(UCAN_PollRx(255), 1);
  // The poll leaves what the ring has no room for, and the loss count below stays at 45.
  EXPECT_EQ(CvUDP_RxQueueCount(link), 10);
  EXPECT_EQ(UCAN_RxFramesLost(-1) - allBefore, uint32_t(extra));

  uint32_t expect = 0;
  CanFrame f;
  while (UCAN_GetRxFrame(0, &f)) {
    ASSERT_EQ(f.id & CANID_MASK, expect) << "frames keep their order across the ring and the link";
    // The numbers jump once: after CVUDP_RX_QUEUE_SIZE - 1 come the 45 lost ones, then the ten
    // sent later. These were still in the link, yet the same loop reads them without another poll.
    expect = expect + 1 == uint32_t(CVUDP_RX_QUEUE_SIZE) ? CVUDP_RX_QUEUE_SIZE + extra : expect + 1;
  }
  EXPECT_EQ(expect, uint32_t(CVUDP_RX_QUEUE_SIZE + extra + 10));

  int lines = 0;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
    char text[320];
    TraceHist_FormatEntry(i, text, sizeof text);
    if (std::strstr(text, "frames lost")) {
      ++lines;
      // The 45 in the text is the value of extra and has to change with it.
      EXPECT_NE(std::strstr(text, "CAN bus 1: 45 frames lost (receive queue full)"), nullptr) << text;
    }
  }
  // Two polls but one line: the second found no new loss to report.
  EXPECT_EQ(lines, 1);
}

namespace {
int TracedFrames() {
  int frames = 0;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
    TraceHist_Entry e;
    if (TraceHist_ReadEntry(i, &e)) frames += (e.type & 0xF) == TRACE_KIND_CANFRAME;
  }
  return frames;
}
}  // namespace

// The transfer thread sends the command port's frames through the layer while the GUI thread
// starts and ends transfers (run mode 3 and back) and changes the identifiers the trace leaves out:
// the log reads both for every frame it is given, on the thread that sends it.
TEST_F(UcanLayer, FramesSentOnAnotherThreadWhileTheRunModeChanges) {
  UdpPeer peer;
  ASSERT_TRUE(Connect(peer, 40000));
  TraceHist_Clear();
  TraceHist_SetFilter(TRACE_CAN1_TX);
  // Atomic because both threads use them: stop ends the sender, sent tells this thread how far it
  // has come.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    CanFrame f{};
    f.id = 0x7F0;
    f.length = 8;
    while (!stop.load()) {
      // UCAN_Transmit marks the frame it is given as sent, so each round starts from a fresh copy.
      CanFrame copy = f;
      if (UCAN_Transmit(0, &copy) == 1) sent.fetch_add(1);
      std::this_thread::yield();
    }
  });
  // Goes on until both are met, 200 changes and 100 sent frames, so that the two threads really
  // overlap.
  for (int i = 0; i < 200 || sent.load() < 100; ++i) {
    // Odd rounds set mode 3, even ones mode 0. The exclusion changes every second round, so four
    // rounds meet all four combinations of the two.
    SetRunMode(i % 2 ? 3 : 0);
    // The trace options' excluded identifiers change on the GUI thread as well.
    if (i % 4 == 0) TraceHist_ExcludeCanId(0x7F0);
    if (i % 4 == 2) TraceHist_IncludeCanId(0x7F0);
    std::this_thread::yield();
  }
  stop = true;
  // The sender uses this function's locals by reference and must have ended before they go. An
  // ASSERT that left before this line would destroy a running thread, which ends the program.
  sender.join();
  // The loop may have stopped with the identifier excluded, which would hide the frame expected
  // below.
  TraceHist_IncludeCanId(0x7F0);
  // Whatever it met, the log goes on as the run mode says now.
  CanFrame f{};
  f.id = 0x7F0;
  // In mode 3 the frame is sent but leaves no entry; back in mode 0 the same frame leaves one.
  SetRunMode(3);
  TraceHist_Clear();
  ASSERT_EQ(UCAN_Transmit(0, &f), 1);
  EXPECT_EQ(TracedFrames(), 0) << "a frame of a transfer";
  SetRunMode(0);
  ASSERT_EQ(UCAN_Transmit(0, &f), 1);
  EXPECT_EQ(TracedFrames(), 1);
  // Filter and run mode are global; the test leaves them at 0 for those that follow.
  TraceHist_SetFilter(0);
}
