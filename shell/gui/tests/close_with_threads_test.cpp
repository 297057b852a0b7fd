// Closing the tool while its threads run: the serial I/O thread on a pseudo terminal, the CAN-via-UDP
// receive thread of a client link on 127.0.0.1 and the replay timer thread playing a log in a loop. Under the sanitizers the close must end both without a report,
// and the settings file is written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "can/can_interface_settings.h"
#include "can/can_replay.h"
#include "can/ucan_layer.h"
#include "gui_test_support.h"
#include "link/cvudp.h"
#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "shell/gui/can_replay_form.h"
#include "shell/gui/main_form.h"
#include "shell/gui/program_entry.h"
#include "shell/program_start.h"
#include "shell/tool_settings.h"

namespace {
uint16_t FreeLoopbackUdpPort() {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

TEST(CloseWithThreads, SerialUdpAndReplayThreadsEndWithTheTool) {
  std::string folder = UseTemporaryUserFolders("close_with_threads");
  std::string log = folder + "/loop.asc";
  {
    std::ofstream out(log);
    out << "date x\nbase hex  timestamps absolute\n";
    for (int i = 0; i < 50; ++i) out << 0.002 * i << " 1 123 Rx d 1 0" << i % 10 << "\n";
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);

  ToolSettings = ToolSettingsRec();
  ReadEarlySettings(ToolSettings_Path());
  CreateApplicationForms();
  MainForm->Timer1->stop();
  std::filesystem::remove(ToolSettings_Path());

  SER_SetPortName(slave.c_str());
  ASSERT_EQ(SER_Init(1, 19200, 0), 1);
  ASSERT_TRUE(SerialThreadRunning());
  CanInterfaceSettings can;
  can.interfaceType = CANINTF_CVUDP;
  can.cvudpFlags = CANINTF_CVUDP_CLIENT;
  std::strcpy(can.localIp, "127.0.0.1");
  can.localServerPort = FreeLoopbackUdpPort();
  can.remoteServerPort = FreeLoopbackUdpPort();
  UCAN_ApplySettings(&can);
  ASSERT_EQ(UCAN_Init(&can), 1);
  ASSERT_NE(UCAN_CvUdpInstance()->slot, nullptr);   // socket and receive thread
  ASSERT_EQ(UCAN_CvUdpInstance()->linkState, CVUDP_CONNECTING);
  ASSERT_EQ(CanReplay_OpenFile(log.c_str()), 1);
  ASSERT_NE(CanReplayForm, nullptr);
  CanReplayForm->Chk_LoopMode->setChecked(true);
  const uint32_t playedBefore = CanReplay_PlayedPerChannel[0];
  CanReplay_Play();
  const char* hello = "hello";
  SER_SendString(1, hello, 5);
  // Both threads at work: the text has come out at the other end of the line, frames are played.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string arrived;
  ASSERT_TRUE(WaitUntil([&] {
    char buffer[64];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) arrived.append(buffer, size_t(n));
    return arrived.find(hello) != std::string::npos && CanReplay_PlayedPerChannel[0] != playedBefore;
  })) << "arrived: \"" << arrived << "\"";

  EXPECT_TRUE(MainForm->close());
  EXPECT_FALSE(SerialThreadRunning());
  EXPECT_FALSE(CanReplay_FileOpen());
  EXPECT_EQ(UCAN_CvUdpInstance()->linkState, CVUDP_CLOSED);   // the receive thread was joined
  EXPECT_TRUE(std::filesystem::exists(ToolSettings_Path()));
  DestroyApplicationForms();
  close(master);
  std::filesystem::remove_all(folder);
}

}  // namespace
