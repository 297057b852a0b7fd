/*
 * Checks the terminal's CAN driver on top of the UCAN layer: bus start, the receive identifier
 * list, DLC conversion and the way of frames in both directions. Received frames come from a UDP
 * peer that plays the gateway, wait in the link's queue and reach the driver through the layer,
 * either one by one into CanDrv_RxBuffer or through the receive handler on a main timer pass. Sent
 * frames go the other way and are read back from the peer as raw records. Driver and layer keep
 * their state in globals, so the fixture closes the layer and clears the list around the tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "can/can_interface_settings.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "terminal/core/log_call.h"
#include "tests/support/terminal_harness.h"

namespace {
// The layer is closed first and then given default settings, so a test starts without an interface
// and opens one itself if it needs it.
struct CanDriver : ::testing::Test {
  void SetUp() override {
    Log_Open();
    UCAN_Exit();
    CanInterfaceSettings none;
    UCAN_ApplySettings(&none);
    // The layer can keep an earlier text instead of writing a new one, so a leftover would spoil
    // the comparisons.
    UCAN_LastError[0] = 0;
    CanDrv_ClearRxIdList();
  }
  void TearDown() override { UCAN_Exit(); }
};
}  // namespace

TEST_F(CanDriver, BusOffBlocksAllBusesAndOddBusesStillReachTheLayer) {
  // SetUp does not reset the rates, so the test compares with a copy instead of fixed values.
  uint16_t before[4];
  std::memcpy(before, CanDrv_BusRate, sizeof before);
  // A rate of 0 switches the bus off and counts as success. The controller mark falls with it,
  // which is why sending on bus 1 fails below too.
  EXPECT_EQ(CanDrv_InitBus(0, 0, 1, 0, 80), 1);
  EXPECT_EQ(CanDrv_BusRate[0], 0);
  EXPECT_EQ(CanDrv_ControllerInitialised, 0);
  CanFrame f{};
  EXPECT_EQ(CanDrv_SendFrame(1, &f), 0);
  EXPECT_EQ(CanDrv_ReadFrame(0), 0);

  // Bus 5 lies outside the four rates, yet the call gets to the layer, whose text counts from 1
  // and so says CAN6.
  EXPECT_EQ(CanDrv_InitBus(5, 500, 1, 0, 80), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_Init: Unknown interface (CAN6) !");   // no interface: the text stays
  for (int bus = 1; bus < 4; ++bus) EXPECT_EQ(CanDrv_BusRate[bus], before[bus]);
}

TEST_F(CanDriver, ReceiveIdentifierList) {
  // The top two bits hold the bus and do not count in the list: 0x123 with bus 1 blocks a plain
  // 0x123, and the same entry is removed below with the bits of bus 2.
  EXPECT_EQ(CanDrv_AddRxId(0x123 | 0x40000000u), 1);
  EXPECT_EQ(CanDrv_AddRxId(0x123), 0);                 // same identifier on another bus
  EXPECT_EQ(CanDrv_DuplicateId, 1);
  // Fills the list: with 20 places this adds 0x201 to 0x213 after the first entry.
  for (uint32_t i = 1; i < CANDRV_RX_IDS; ++i) EXPECT_EQ(CanDrv_AddRxId(0x200 + i), 1);
  EXPECT_EQ(CanDrv_AddRxId(0x500), 0);                 // 21st
  // Tells the two refusals apart: 1 for an identifier already listed, 0 for a full list.
  EXPECT_EQ(CanDrv_DuplicateId, 0);
  EXPECT_EQ(CanDrv_RemoveRxId(0x123 | 0x80000000u), 1);
  // Later entries move up one place, so 0x213 goes from index 19 to 18 and the freed last place
  // reads -1.
  EXPECT_EQ(CanDrv_RxIdList[0], 0x201);
  EXPECT_EQ(CanDrv_RxIdList[18], 0x213);
  EXPECT_EQ(CanDrv_RxIdList[19], -1);
  EXPECT_EQ(CanDrv_RemoveRxId(0x123), 0);
  EXPECT_EQ(CanDrv_AddRxId(0x1FFFFFFF | CANID_EXTENDED), 1);
  EXPECT_EQ(CanDrv_RxIdList[19], int32_t(0x1FFFFFFF | CANID_EXTENDED));
}

TEST_F(CanDriver, DlcLengthsAndWordCopies) {
  struct Case { int dlc, length; } pairs[] = {{0, 0}, {8, 8}, {9, 12}, {10, 16}, {11, 20}, {12, 24}, {13, 32}, {14, 48}, {15, 64}};
  for (const auto& p : pairs) {
    EXPECT_EQ(CanDrv_DlcToLength(p.dlc), p.length);
    EXPECT_EQ(CanDrv_LengthToDlc(p.length), p.dlc);
  }
  // A length between two steps goes up to the next one: 13 bytes need DLC 10, which carries 16.
  EXPECT_EQ(CanDrv_LengthToDlc(13), 10);
  EXPECT_EQ(CanDrv_DlcToLength(16), 0);
  EXPECT_EQ(CanDrv_DlcToLength(-1), 0);
  EXPECT_EQ(CanDrv_LengthToDlc(65), 0);
  EXPECT_EQ(CanDrv_LengthToDlc(-3), 0);

  // Copies go by whole 32-bit words and stop at 64 bytes: 5 becomes 8, 200 becomes 64, a negative
  // length copies nothing. Both buffers therefore need room for the rounded length.
  struct CopyCase { int length, copied; } copies[] = {{5, 8}, {200, 64}, {0, 0}, {4, 4}, {-7, 0}};
  for (const auto& c : copies) {
    uint8_t src[64], dst[64];
    std::memset(src, 0xAB, sizeof src);
    std::memset(dst, 0, sizeof dst);
    CanDrv_CopyData(src, dst, c.length);
    // dst was zeroed, so the run of 0xAB bytes from its start is the number of bytes copied.
    int n = 0;
    while (n < 64 && dst[n] == 0xAB) ++n;
    EXPECT_EQ(n, c.copied) << c.length;
  }

  CanFrame f{};
  f.timeStamp = 77;
  f.id = 5;
  f.remote = 1;
  f.flags = 0xFF;
  f.data[0] = 3;
  // Sets the length to 8 and leaves time stamp and data alone, so whoever reuses a frame has to
  // fill in the data.
  CanDrv_ClearFrame(&f);
  EXPECT_EQ(f.id, 0u);
  EXPECT_EQ(f.length, 8);
  EXPECT_EQ(f.remote, 0);
  EXPECT_EQ(f.flags, 0);
  EXPECT_EQ(f.timeStamp, 77u);
  EXPECT_EQ(f.data[0], 3);
}

TEST_F(CanDriver, OpensBusesAndTradesFramesThroughTheLayer) {
  UdpPeer peer;
  ASSERT_TRUE(OpenLayerAsClientOf(peer, 40000));

  ASSERT_EQ(CanDrv_InitBus(0, 250, 2, 2000, 80), 1);
  EXPECT_EQ(CanDrv_ControllerInitialised, 1);
  EXPECT_EQ(CanDrv_BusRate[0], 250);
  EXPECT_EQ(CanDrv_Settings[0].kbitPerSec, 250);
  EXPECT_EQ(CanDrv_Settings[0].sjw, 2);
  EXPECT_EQ(CanDrv_Settings[0].samplePoint, 80);
  EXPECT_EQ(CanDrv_HasFdDataRate(0), 1);
  EXPECT_EQ(CanDrv_HasFdDataRate(1), 0);
  std::vector<uint8_t> timing = peer.ReceiveCommand(20);
  ASSERT_EQ(timing.size(), 20u);
  EXPECT_EQ(GetLe32(&timing[4]), 250u);

  // The filter is remembered; CAN-via-UDP does not apply it, the terminal software selects itself.
  CanDrv_SetRxFilter(0, 0x100, 0x700);
  EXPECT_EQ(CanDrv_GetRxFilterCode(), 0x100);
  EXPECT_EQ(CanDrv_GetRxFilterMask(), 0x700);
  std::vector<uint8_t> block;
  UdpPeer::AddRecord(block, 0x123, 1 | CVUDP_REC_FROM_BUS, 0);
  // 0x555 & 0x700 is 0x500 and misses the filter code 0x100, while 0x123 matches; both are read,
  // which shows the filter is not applied.
  UdpPeer::AddRecord(block, 0x555, 1 | CVUDP_REC_FROM_BUS, 0);
  peer.SendBlock(CVUDP_CAN_MSG, block);
  ASSERT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(UCAN_CvUdpInstance()) == 2; }));
  ASSERT_EQ(CanDrv_ReadFrame(0), 1);
  EXPECT_EQ(CanDrv_RxBuffer.id, 0x123u) << "the gateway's first bus is the terminal's bus 1";
  ASSERT_EQ(CanDrv_ReadFrame(0), 1);
  EXPECT_EQ(CanDrv_RxBuffer.id, 0x555u);
  EXPECT_EQ(CanDrv_ReadFrame(0), 0);

  CanDrv_ClearFrame(&CanDrv_TxBuffer);
  CanDrv_TxBuffer.id = 0x321;
  CanDrv_TxBuffer.length = 2;
  ASSERT_EQ(CanDrv_SendTxBuffer(0), 1);
  std::vector<uint8_t> rec = peer.ReceiveRecords();
  // One record: 12 bytes of header and 64 of data, whatever the frame's length.
  ASSERT_EQ(rec.size(), 76u);
  EXPECT_EQ(GetLe32(&rec[0]), 0x321u | 0x80000000u);   // the link's bus 2

  EXPECT_EQ(CanDrv_GetStatus(0), 0);
  CanBitTiming t;
  // Set to a wrong value first, so that the 0 below shows the failing call clears it.
  t.kbitPerSec = 9;
  EXPECT_EQ(CanDrv_GetBitTiming(0, &t), 0);
  EXPECT_EQ(t.kbitPerSec, 0);
}

namespace {
struct SeenFrame {
  uint32_t id, stamp, counter;
};
// Has no lock: the test counts on the handler running inside Harness_Tick, on its own thread.
std::vector<SeenFrame> seenByDriver;
void RecordFrame(const CanFrame* f) {
  uint32_t counter;
  std::memcpy(&counter, f->data, 4);
  seenByDriver.push_back({f->id, f->timeStamp, counter});
}
}  // namespace

// Ten thousand frames on two buses arrive between two passes of the main timer; the pass's burst of
// 10 ms ticks hands every one of them to the driver's receive handler, per bus in order.
TEST_F(CanDriver, EveryFrameBetweenTwoMainTimerTicksReachesTheReceiveHandler) {
  HarnessBootOptions options;
  options.run = false;
  ASSERT_EQ(Harness_Boot(options), 1);
  UdpPeer peer;
  ASSERT_TRUE(OpenLayerAsClientOf(peer, 40000));
  ASSERT_TRUE(WaitUntil([] { return UCAN_IsChannelOpen(0) == 1; }));
  ASSERT_EQ(CanDrv_InitBus(0, 500, 1, 0, 80), 1);
  // A pass before the clear, so that anything left from starting up is not counted.
  Harness_Tick(1);
  seenByDriver.clear();
  CanDrv_SetRxHandler(RecordFrame);
  const uint32_t lostBefore = UCAN_RxFramesLost(-1);

  const int total = 10000;
  CvUDP_Instance* link = UCAN_CvUdpInstance();
  uint32_t next[2] = {0, 0};
  for (int sent = 0; sent < total;) {
    std::vector<uint8_t> block;
    for (int r = 0; r < 10; ++r, ++sent) {
      // Integer division gives runs of three: sent 0, 1, 2 yield 0, 2, 4 (bus 0) and sent 3, 4, 5
      // yield 7, 9, 11 (bus 1).
      int bus = (sent * 7 / 3) & 1;   // an uneven mix of the link's two buses
      uint32_t n = next[bus]++;
      // The identifier holds only the low 11 bits of the number and repeats after 2048 frames, so
      // the full number goes into the data. Four frames in a row share a stamp.
      UdpPeer::AddRecord(block, (n & 0x7FF) | uint32_t(bus) << 16 | CANID_EXTENDED,
                         8 | CVUDP_REC_FROM_BUS | (bus ? CVUDP_REC_BUS_LO : 0), uint32_t(1000 + sent / 4));
      // The new record's data are the last 64 bytes of the block.
      std::memcpy(&block[block.size() - 64], &n, 4);
    }
    peer.SendBlock(CVUDP_CAN_MSG, block);
    if (sent % 200 == 0) {
      // Nothing is read meanwhile, so the queue must hold all frames sent so far. Waiting here
      // keeps the sender from overrunning the socket.
      ASSERT_TRUE(WaitUntil([&] { return CvUDP_RxQueueCount(link) == sent; }));
    }
  }
  EXPECT_TRUE(seenByDriver.empty()) << "nothing moves until the main timer's next pass";
  Harness_Tick(1);
  CanDrv_SetRxHandler(nullptr);
  // Shut down before the checks: a failing ASSERT leaves the test at once and would skip it.
  Harness_Shutdown();

  ASSERT_EQ(int(seenByDriver.size()), total);
  EXPECT_EQ(UCAN_RxFramesLost(-1), lostBefore);
  uint32_t expect[2] = {0, 0}, lastStamp = 0;
  for (const SeenFrame& f : seenByDriver) {
    int bus = CanId_Bus(f.id);   // the link's buses 2 and 3 are the terminal's first two
    ASSERT_TRUE(bus == 0 || bus == 1);
    // Each bus counts by itself, so a lost, doubled or swapped frame shows at the first wrong
    // number.
    ASSERT_EQ(f.counter, expect[bus]) << "bus " << bus;
    ASSERT_EQ(f.id & 0x7FF, expect[bus] & 0x7FF);
    ++expect[bus];
    ASSERT_GE(f.stamp, lastStamp);
    lastStamp = f.stamp;
  }
  EXPECT_EQ(expect[0] + expect[1], uint32_t(total));
  EXPECT_GT(expect[0], 0u);
  EXPECT_GT(expect[1], 0u);
}
