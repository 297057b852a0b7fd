// Every frame the simulated terminal sends (the script's can_transmit, a cyclic CAN-signal message)
// reaches the configured bus, the trace history, the terminal's CAN logger and the harness's record
// of sent frames (--frames), with time stamps of the CAN layer's clock; frames received from a
// CAN-via-UDP gateway land on the buses the application names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "terminal/can/can_frame.h"
#include "can/can_interface_settings.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_logger.h"
#include "terminal/core/terminal_start.h"
#include "tests/support/terminal_harness.h"

namespace {
std::string loggerFolder;

class SentFrames : public ::testing::TestWithParam<bool> {   // with a CAN-via-UDP gateway, or no adapter
protected:
  std::string app;
  void SetUp() override {
    std::string base = ::testing::TempDir() + "sent_frames_" + std::to_string(getpid());
    app = base + ".rxb";
    loggerFolder = base + "_log";
    std::filesystem::remove_all(loggerFolder);
    std::filesystem::create_directories(loggerFolder);
    std::ofstream(loggerFolder + "/logger.clc", std::ios::binary)
        << "[Common]\r\n[CanLoggerConfig]\r\nReceiveAll=1\r\nInitTrigger=2\r\nPretrig10ms=1000\r\n";
    std::ofstream(app) << "Description=\"frames\"\nEncryption=0\nt display_type=1\n"
                          "v vn=\"TxSig\",ch=30,dt=7,fl=4,bn=1,ty=U,fb=0,nb=16,bo=I,cy=100,dv=4660,id=801\n"
                          "v vn=\"RxBus1\",ch=30,dt=17,bn=1,ty=U,fb=0,nb=16,bo=I,id=1024\n"
                          "v vn=\"RxBus2\",ch=30,dt=17,bn=2,ty=U,fb=0,nb=16,bo=I,id=1024\n"
                          "p0 pn=\"P\",dw=320,dh=240\nd xp=8,yp=8,fs=\"x\"\n"
                          "\\___begin_script___\n"
                          "can_tx_msg.id = 0x123\ncan_tx_msg.len = 2\ncan_tx_msg.b[0] = 0xAB\ncan_transmit\n"
                          "\\___end_script___\n";
  }
  void TearDown() override {
    Harness_RecordSentFrames(false);
    Harness_Shutdown();
    SimHostService.canLoggerFolder = nullptr;
    CanIntfSettings = CanInterfaceSettings{};
    UCAN_ApplySettings(&CanIntfSettings);
    UCAN_Exit();
    CvUDP_ReleaseSlot(UCAN_CvUdpInstance());   // the gateway's socket slot, for the tests after this one
    std::remove(app.c_str());
    std::filesystem::remove_all(loggerFolder);
  }
  static bool SentLine(const std::string& frame) {
    for (const std::string& s : Harness_SentFrames())
      if (s.substr(s.find(' ') + 1) == frame) return true;
    return false;
  }
  static int TracedSent(uint32_t id) {
    int n = 0;
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      TraceHist_Entry e;
      if (!TraceHist_ReadEntry(i, &e) || (e.type & 0xF) != TRACE_KIND_CANFRAME) continue;
      CanFrame f;
      std::memcpy(&f, e.payload, sizeof f);
      if ((f.id & CANID_MASK) == id && (f.flags & CANFRAME_FLAG_SENT)) ++n;
    }
    return n;
  }
};

TEST_P(SentFrames, ReachBusTraceLoggerAndTheRecordWithRealTimeStamps) {
  bool gateway = GetParam();
  UdpPeer peer;
  if (gateway) {
    CanIntfSettings.interfaceType = CANINTF_CVUDP;
    CanIntfSettings.cvudpFlags = CANINTF_CVUDP_CLIENT;
    std::strcpy(CanIntfSettings.localIp, "127.0.0.1");
    CanIntfSettings.localServerPort = FreeUdpPort();
    CanIntfSettings.remoteServerPort = peer.port;
  } else {
    CanIntfSettings = CanInterfaceSettings{};
  }
  UCAN_ApplySettings(&CanIntfSettings);
  HarnessBootOptions boot;
  boot.appFile = app.c_str();
  ASSERT_EQ(Harness_Boot(boot), 1);
  if (gateway) {
    ASSERT_TRUE(peer.Accept(40000));
  }
  SimHostService.canLoggerFolder = [] { return loggerFolder.c_str(); };
  SetPowerGoodFlag(1);   // the logger writes only while the terminal's power is good
  CanLogInit();   // as an application reset would, now with the test's folder
  TraceHist_SetFilter(TRACE_CAN1_RX | TRACE_CAN1_TX | TRACE_CAN2_RX | TRACE_CAN2_TX);
  Harness_RecordSentFrames(true);
  ASSERT_TRUE(Harness_ScheduleCanFrame("555#01", Harness_TickCount() + 2));   // a frame given as --can
  Harness_Tick(12);

  if (gateway) {
    // Records of the gateway: the link's bus 2 is the terminal's bus 1, bus 3 (flag bit 28) its bus 2.
    std::vector<uint8_t> block;
    UdpPeer::AddRecord(block, 0x400, 2 | CVUDP_REC_FROM_BUS, 0, 0x21);
    UdpPeer::AddRecord(block, 0x400, 2 | CVUDP_REC_FROM_BUS | CVUDP_REC_BUS_LO, 0, 0x31);
    peer.SendBlock(CVUDP_CAN_MSG, block);
    ASSERT_TRUE(WaitUntil([] { return CvUDP_RxQueueCount(UCAN_CvUdpInstance()) == 2; }, 60000));
    Harness_Tick(4);
    std::string v1, v2;
    ASSERT_TRUE(Harness_ReadVariable("RxBus1", &v1));
    ASSERT_TRUE(Harness_ReadVariable("RxBus2", &v2));
    EXPECT_EQ(v1, std::to_string(0x2221));
    EXPECT_EQ(v2, std::to_string(0x3231));
    // On the bus: both sent frames, as records of the link's bus 2.
    std::vector<uint32_t> ids;
    for (std::vector<uint8_t> rec = peer.ReceiveRecords(5); !rec.empty(); rec = peer.ReceiveRecords(5))
      for (size_t at = 0; at + 76 <= rec.size(); at += 76) {
        ids.push_back(GetLe32(&rec[at]));
        EXPECT_NE(GetLe32(&rec[at + 8]), 0u) << "the record carries the send time";
      }
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x123u | 0x80000000u), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x321u | 0x80000000u), ids.end());
  }
  EXPECT_TRUE(SentLine("123#AB00")) << "can_transmit";
  EXPECT_TRUE(SentLine("321#3412")) << "the cyclic signal message";
  EXPECT_GE(TracedSent(0x123), 1);
  EXPECT_GE(TracedSent(0x321), 2) << "sent every 100 ms";

  CanLogHalt();
  SetPowerGoodFlag(0);
  Harness_RecordSentFrames(false);
  Harness_Shutdown();
  ASSERT_TRUE(CanLogOpenForReading("canlg000.cld"));
  CanLogMessage m;
  bool sawTx = false, sawCyclic = false, sawInjected = false;
  while (CanLogReadRecord(&m)) {
    uint32_t id = m.id & CANID_MASK;
    if (id != 0x123 && id != 0x321 && id != 0x555) continue;
    EXPECT_NE(m.tim, 0u) << std::hex << id;
    sawTx |= id == 0x123;
    sawCyclic |= id == 0x321;
    sawInjected |= id == 0x555;
  }
  CanLogCloseReading();
  EXPECT_TRUE(sawTx);
  EXPECT_TRUE(sawCyclic);
  EXPECT_TRUE(sawInjected);
}

INSTANTIATE_TEST_SUITE_P(Adapter, SentFrames, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "CanViaUdp" : "None"; });
}  // namespace
