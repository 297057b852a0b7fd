// The whole road of a gateway's frames into the simulated terminal: the CAN interface set to
// CAN-via-UDP as the dialog stores it, a gateway on loopback that answers the layer's CONNECT and
// sends frames, the terminal's reception and the script's handler at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "can/can_interface_settings.h"
#include "can/tests/udp_peer.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "tests/support/terminal_harness.h"

namespace {
// CLIENT alone, or CLIENT and SERVER ticked (a client that also takes callers); the gateway packs one
// record or ten into a datagram.
TEST(GatewayToScript, EveryFrameReachesTheHandlerWithEitherClientSetting) {
  struct Case { int flags, perDatagram; } cases[] = {
      {CANINTF_CVUDP_CLIENT, 1},
      {CANINTF_CVUDP_CLIENT, 10},
      {CANINTF_CVUDP_CLIENT | CANINTF_CVUDP_SERVER, 1},
      {CANINTF_CVUDP_CLIENT | CANINTF_CVUDP_SERVER, 10},
  };
  const std::string app = std::string(VISTREL_SOURCE_DIR) + "/can/tests/fixtures/script_counts_frames.rxb";
  const std::string ini = ::testing::TempDir() + "gateway_to_script.ini";
  constexpr int kFrames = 74;
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", " + std::to_string(c.perDatagram) + " per datagram");
    UdpPeer gateway;
    std::ofstream(ini) << "[CanInterface]\nCanInterfaceType=1\nCvUDP_flags=" << c.flags
                       << "\nCvUDP_RemoteIP=127.0.0.1\nCvUDP_LocalIP=127.0.0.1\nCvUDP_remote_server_port="
                       << gateway.port << "\nCvUDP_local_server_port=" << FreeUdpPort() << "\n";
    std::string error;
    ASSERT_TRUE(Harness_LoadIni(ini.c_str(), &error)) << error;
    HarnessBootOptions boot;
    boot.appFile = app.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    Harness_UseRealTime();
    ASSERT_TRUE(gateway.Accept(40000));
    Harness_Tick(5);   // the script registers its identifier in its first pass; frames before it are not its
    for (int sent = 0; sent < kFrames;) {
      std::vector<uint8_t> block;
      for (int k = 0; k < c.perDatagram && sent < kFrames; ++k, ++sent)
        UdpPeer::AddRecord(block, 0x321, 8 | CVUDP_REC_FROM_BUS, 0, uint8_t(sent));
      gateway.SendBlock(CVUDP_CAN_MSG, block);
    }
    // The test command "print count" logs the script's count; asked after each pass until it is
    // complete (or the time is up), and once more after a pause, so that a frame too many shows too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string count;
    auto askCount = [&] {
      Harness_ScheduleCommand("print count", Harness_TickCount());
      Harness_Tick(1);
      count.clear();
      for (const std::string& line : Harness_LogLines())
        if (size_t at = line.find("print count : "); at != std::string::npos) count = line.substr(at + 14);
    };
    for (askCount(); count.rfind("#74=", 0) != 0 && std::chrono::steady_clock::now() < deadline; askCount())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Harness_Tick(4);
    askCount();
    EXPECT_EQ(count.rfind("#74=", 0), 0u) << count;
    Harness_Shutdown();
    UCAN_Exit();
    CanInterfaceSettings none;
    UCAN_ApplySettings(&none);
  }
}
}  // namespace
