// The terminal's CAN-via-UDP status box shows only where the terminal runs CAN via UDP and the
// start-up information is on, with the peer the settings name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/message_box.h"
#include "tests/support/terminal_harness.h"

namespace {
// Whether the box showed in any tick of the first two seconds, and its last text.
bool BoxInFirstTwoSeconds(std::string* text) {
  bool shown = false;
  for (int tick = 0; tick < 40; ++tick) {
    Harness_Tick(1);
    std::string t = TimedMessageText();
    if (t.find("CAN via UDP") != std::string::npos) {
      shown = true;
      *text = t;
    }
  }
  return shown;
}

TEST(CvUdpStatusBox, OnlyWhenInUseAndAskedForWithTheConfiguredPeer) {
  const std::string demo = VISTREL_SOURCE_DIR "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  // The terminal's own settings, not a link an earlier test set up, and no box an earlier terminal
  // left counting down.
  KLV_Prot_ClearUdpOverride();
  CloseTimedMessage();
  std::string text;
  ASSERT_EQ(Harness_Boot(boot), 1);
  EXPECT_FALSE(BoxInFirstTwoSeconds(&text)) << "the default settings do not use CAN via UDP: " << text;
  Harness_Shutdown();

  struct Case {
    uint32_t mode;
    int startupInfo;
    bool box;
  } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
  const int savedInfo = TermConfig.showStartupInfo;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.startupInfo));
    CloseTimedMessage();
    ASSERT_EQ(Harness_Boot(boot), 1);
    UserSettingsRec& u = APPL_UserSettings();
    u.cvudpMode = c.mode;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(u.remoteIp, loopback, 4);
    u.remotePort = 47311;
    TermConfig.showStartupInfo = c.startupInfo;
    APPL_Reset(0, 0);   // opens the link with these settings
    text.clear();
    EXPECT_EQ(BoxInFirstTwoSeconds(&text), c.box) << text;
    if (c.box) {
      EXPECT_NE(text.find("IP: 127.0.0.1:47311"), std::string::npos) << text;
    }
    u.cvudpMode = 0;
    APPL_Reset(0, 0);
    Harness_Shutdown();
  }
  TermConfig.showStartupInfo = savedInfo;
}
}  // namespace
