#include <gtest/gtest.h>

#include <cstring>

#include "can/can_interface_settings.h"
#include "can/terminal_can_driver.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "terminal/core/log_call.h"

namespace {
struct CanDriver : ::testing::Test {
  void SetUp() override {
    Log_Open();
    UCAN_Exit();
    CanInterfaceSettings none;
    UCAN_ApplySettings(&none);
    UCAN_LastError[0] = 0;
    CanDrv_ClearRxIdList();
  }
  void TearDown() override { UCAN_Exit(); }
};
}  // namespace

TEST_F(CanDriver, BusOffBlocksAllBusesAndOddBusesStillReachTheLayer) {
  uint16_t before[4];
  std::memcpy(before, CanDrv_BusRate, sizeof before);
  EXPECT_EQ(CanDrv_InitBus(0, 0, 1, 0, 80), 1);
  EXPECT_EQ(CanDrv_BusRate[0], 0);
  EXPECT_EQ(CanDrv_ControllerInitialised, 0);
  CanFrame f{};
  EXPECT_EQ(CanDrv_SendFrame(1, &f), 0);
  EXPECT_EQ(CanDrv_ReadFrame(0), 0);

  EXPECT_EQ(CanDrv_InitBus(5, 500, 1, 0, 80), 0);
  EXPECT_STREQ(UCAN_LastError, "UCAN_Init: Unknown interface (CAN6) !");   // no interface: the text stays
  for (int bus = 1; bus < 4; ++bus) EXPECT_EQ(CanDrv_BusRate[bus], before[bus]);
}

TEST_F(CanDriver, ReceiveIdentifierList) {
  EXPECT_EQ(CanDrv_AddRxId(0x123 | 0x40000000u), 1);
  EXPECT_EQ(CanDrv_AddRxId(0x123), 0);                 // same identifier on another bus
  EXPECT_EQ(CanDrv_DuplicateId, 1);
  for (uint32_t i = 1; i < CANDRV_RX_IDS; ++i) EXPECT_EQ(CanDrv_AddRxId(0x200 + i), 1);
  EXPECT_EQ(CanDrv_AddRxId(0x500), 0);                 // 21st
  EXPECT_EQ(CanDrv_DuplicateId, 0);
  EXPECT_EQ(CanDrv_RemoveRxId(0x123 | 0x80000000u), 1);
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
  EXPECT_EQ(CanDrv_LengthToDlc(13), 10);
  EXPECT_EQ(CanDrv_DlcToLength(16), 0);
  EXPECT_EQ(CanDrv_DlcToLength(-1), 0);
  EXPECT_EQ(CanDrv_LengthToDlc(65), 0);
  EXPECT_EQ(CanDrv_LengthToDlc(-3), 0);

  struct CopyCase { int length, copied; } copies[] = {{5, 8}, {200, 64}, {0, 0}, {4, 4}, {-7, 0}};
  for (const auto& c : copies) {
    uint8_t src[64], dst[64];
    std::memset(src, 0xAB, sizeof src);
    std::memset(dst, 0, sizeof dst);
    CanDrv_CopyData(src, dst, c.length);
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
  CanInterfaceSettings s;
  s.interfaceType = CANINTF_CVUDP;
  s.cvudpFlags = CANINTF_CVUDP_CLIENT;
  std::strcpy(s.localIp, "127.0.0.1");
  s.localServerPort = FreeUdpPort();
  s.remoteServerPort = peer.port;
  UCAN_ApplySettings(&s);
  ASSERT_EQ(UCAN_Init(&s), 1);
  ASSERT_TRUE(peer.Accept(40000));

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
  UdpPeer::AddRecord(block, 0x555, 1 | CVUDP_REC_FROM_BUS, 0);
  peer.SendBlock(CVUDP_CAN_MSG, block);
  ASSERT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(UCAN_CvUdpInstance()) == 2; }));
  ASSERT_EQ(CanDrv_ReadFrame(0), 1);
  EXPECT_EQ(CanDrv_RxBuffer.id, 0x123 | 0x80000000u);
  ASSERT_EQ(CanDrv_ReadFrame(0), 1);
  EXPECT_EQ(CanDrv_RxBuffer.id, 0x555 | 0x80000000u);
  EXPECT_EQ(CanDrv_ReadFrame(0), 0);

  CanDrv_ClearFrame(&CanDrv_TxBuffer);
  CanDrv_TxBuffer.id = 0x321;
  CanDrv_TxBuffer.length = 2;
  ASSERT_EQ(CanDrv_SendTxBuffer(0), 1);
  std::vector<uint8_t> rec = peer.ReceiveRecords();
  ASSERT_EQ(rec.size(), 76u);
  EXPECT_EQ(GetLe32(&rec[0]), 0x321u);

  EXPECT_EQ(CanDrv_GetStatus(0), 0);
  CanBitTiming t;
  t.kbitPerSec = 9;
  EXPECT_EQ(CanDrv_GetBitTiming(0, &t), 0);
  EXPECT_EQ(t.kbitPerSec, 0);
}
