/*
 * Sets up CAN process-data channels and checks how variable values are packed into frame bytes,
 * taken out again, matched to received identifiers and sent on a timer. A variable belongs to a
 * channel through its definition, which stores the channel index plus 10; the tests then look at
 * the shared PdoChannels entry and at the variable's values. The fixture cases boot without an
 * application file and write straight into the tables, while the last case boots a changed
 * application file and judges the recorded frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/var_update.h"
#include "tests/support/terminal_harness.h"

namespace {
class PdoChannel : public ::testing::Test {
protected:
  void SetUp() override {
    Harness_Boot({});
    Harness_Tick(1);
    // Recording starts after the first pass, so frames sent while starting up stay out of the
    // counts.
    Harness_RecordSentFrames(true);
  }
  void TearDown() override {
    Harness_RecordSentFrames(false);
    Harness_Shutdown();
  }
  static void Define(int n, int channel, int nbits, int firstBit, int factor, int dataType = CDT_UNSIGNED8) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::snprintf(d->name, sizeof d->name, "PDOVAR%d", n);
    d->channel = uint8_t(10 + channel);
    d->dataType = uint8_t(dataType);
    d->u.pdo.nbits = uint8_t(nbits);
    d->u.pdo.firstBit = uint8_t(firstBit);
    d->scaleFactor = factor;
  }
  static void Channel(int ch, uint32_t id, int flags, int type, int eventMs) {
    EEP_PdoChnl* c = APPL_GetPdoChannel(ch);
    c->pr = id;
    c->fl = uint8_t(flags);
    c->tt = uint8_t(type);
    c->cy = uint16_t(eventMs);
    // Registration follows the field writes, so that received frames are matched against the new
    // identifier.
    KLV_Prot_RegisterRxIds(1);
  }
};

TEST_F(PdoChannel, BitsArePackedAndUnpacked) {
  Define(3, 0, 4, 12, 1);
  VAR_GetVals(3)->rawOutput = 5;
  VAR_GetVals(3)->flags |= VARF_TX_PENDING;
  ASSERT_EQ(PDO_EncodeVariable(3), 1);
  // Bit 12 is bit 4 of byte 1, so the value lands in the upper half: 5 << 4 = 0x50.
  EXPECT_EQ(PdoChannels[0].frame.data[1], 0x50);
  // Encoding moves the pending mark from the variable to its channel: changed is set and
  // VARF_TX_PENDING cleared.
  EXPECT_EQ(PdoChannels[0].changed, 1);
  EXPECT_EQ(VAR_GetVals(3)->flags & VARF_TX_PENDING, 0);
  ASSERT_EQ(PDO_DecodeVariable(3), 1);
  EXPECT_EQ(VAR_GetVals(3)->rawValue, 5);
  EXPECT_EQ(PDO_EncodeVariable(255), 0);

  // In the first case the upper half of 0xD0 is 13, which as a signed 4-bit value is 13 - 16 = -3.
  // In the second, 0x34 0xF2 read low byte first is 0xF234, cut to 12 bits 0x234.
  struct Case { int nbits, firstBit, factor; std::vector<uint8_t> data; int32_t raw; } cases[] = {
      {4, 12, -1, {0, 0xD0}, -3},                    // a negative factor marks a signed value
      {12, 20, 1, {0, 0, 0x34, 0xF2}, 0x234},         // from bytes 2 and 3, the bit offset 4 not applied
      {8, 8, 1, {0, 0x9A}, 0x9A},
      {32, 0, 1, {1, 2, 3, 4}, 0x04030201},
  };
  for (const Case& c : cases) {
    Define(4, 1, c.nbits, c.firstBit, c.factor);
    // The cases share channel 1, so bytes left by the one before must go first.
    std::memset(PdoChannels[1].frame.data, 0, 8);
    std::memcpy(PdoChannels[1].frame.data, c.data.data(), c.data.size());
    ASSERT_EQ(PDO_DecodeVariable(4), 1);
    EXPECT_EQ(VAR_GetVals(4)->rawValue, c.raw) << c.nbits << "@" << c.firstBit;
  }
  // A stored 30 means index 20; decoding reports 0 for it.
  VAR_GetDef(5)->channel = 30;
  EXPECT_EQ(PDO_DecodeVariable(5), 0);
}

TEST_F(PdoChannel, ReceivedFrameOnAnEnabledChannelIsTaken) {
  Channel(2, 0x182, 1, 255, 0);
  Define(6, 2, 8, 0, 1);
  CanFrame f{};
  f.id = 0x182;
  f.length = 8;
  f.data[0] = 0x42;
  EXPECT_EQ(HandleCanRxMsg(&f), 1);
  EXPECT_EQ(PdoChannels[2].newData, 255);
  EXPECT_EQ(PdoChannels[2].msgCounter, 1);
  // Besides the channel's own marks, reception reaches the variables mapped to that channel.
  EXPECT_EQ(VAR_GetVals(6)->pdoReceived, 1u);
  f.id = 0x183;
  EXPECT_EQ(HandleCanRxMsg(&f), 0);
}

TEST_F(PdoChannel, EventTimerReloadAndStoppedTerminal) {
  // The countdown fits 10 ms units rounded up: 25 ms gives 3, and 3 ms still gives 1, not 0.
  struct Case { int eventMs; int ticks; } cases[] = {{25, 3}, {3, 1}};
  for (const Case& c : cases) {
    Channel(0, 0x201, 2, 254, c.eventMs);
    RunMode = 1;
    KLV_Prot_SendDuePdos();
    EXPECT_EQ(PdoChannels[0].eventCountdown, c.ticks) << c.eventMs;
    EXPECT_EQ(PdoChannels[0].sent, 255);
  }
  EXPECT_EQ(Harness_SentFrames().size(), 2u);
  RunMode = 0;
  // With RunMode 0 a pending request is used up without a frame: both marks are cleared and the
  // message counter still advances, so nothing old waits for the next start.
  PdoChannels[0].sendRequest = 1;
  PdoChannels[0].changed = 1;
  uint16_t counter = PdoChannels[0].msgCounter;
  KLV_Prot_SendDuePdos();
  EXPECT_EQ(Harness_SentFrames().size(), 2u);
  EXPECT_EQ(PdoChannels[0].sendRequest, 0);
  EXPECT_EQ(PdoChannels[0].changed, 0);
  EXPECT_EQ(PdoChannels[0].msgCounter, counter + 1);
}

// From the application file on: transmit PDO 4 with bit 0 of its flags carries the status frame
// (run mode, 0, page, first two key bytes) every pass; pdo[n].id= and pdo[n].cyc= on a transmit
// channel hold from the next send on, not only from the next reset.
TEST(PdoFromApplication, StatusFrameAndChangedIdentifierAndEventTime) {
  std::string demo;
  {
    std::ifstream f(std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb", std::ios::binary);
    demo.assign(std::istreambuf_iterator<char>(f), {});
  }
  size_t at = demo.find("t touch_panel_s=1");
  ASSERT_NE(at, std::string::npos);
  // c10 and c13 are channels 0 and 3 under the offset of 10; 385 is 0x181 and 1000 is 0x3E8.
  demo.insert(at, "t max_pdo_channels=4\nc10 pr=385,fl=2,tt=255,td=0,cy=100\nc13 pr=1000,fl=3,tt=255,td=0,cy=0\n");
  std::string path = ::testing::TempDir() + "pdo_status.rxb";
  std::ofstream(path, std::ios::binary) << demo;
  ASSERT_EQ(Harness_Boot({path.c_str()}), 1);
  Harness_RecordSentFrames(true);
  // The second argument is the tick at which the command runs, the same count that opens each
  // recorded frame's text.
  Harness_ScheduleCommand("pdo[0].id=0x182", 4);
  Harness_ScheduleCommand("pdo[0].cyc=500", 6);
  Harness_Tick(20);
  std::vector<std::string> channel0, status;
  for (const std::string& f : Harness_SentFrames()) {
    if (f.find(" 3E8#") != std::string::npos) status.push_back(f);
    else channel0.push_back(f);
  }
  // every 100 ms with 0x181 up to tick 4, then 0x182; from tick 6 every 500 ms
  std::vector<std::string> expected = {"0 181#0000000000000000", "2 181#0000000000000000", "4 182#0000000000000000",
                                       "6 182#0000000000000000", "16 182#0000000000000000"};
  // A pass is 50 ms, so 100 ms is 2 ticks and 500 ms is 10. The send at tick 6 was still due by
  // the old time and reloads with the new one, giving 16; the next, at 26, lies beyond the 20
  // ticks run.
  EXPECT_EQ(channel0, expected);
  ASSERT_EQ(status.size(), 20u) << "one status frame each pass";
  EXPECT_EQ(status[5], "5 3E8#0100000000000000") << "run mode 1, page 0, no key";
  Harness_RecordSentFrames(false);
  Harness_Shutdown();
}

}  // namespace
