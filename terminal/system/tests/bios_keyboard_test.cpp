/*
 * Checks the input message ring, the date, EEPROM and Morse routines and the keyboard scanner by
 * the values they give back. Readers take messages from one ring by a position: the shared default
 * one when nullptr is passed, or one the caller owns. Ring and KBD state outlive a test, so the
 * ring tests drain first and the keyboard fixture also runs KBD_Init. Time passes by scan counts
 * or the virtual clock, without real waiting.
 */
#include <gtest/gtest.h>

#include "tests/support/terminal_harness.h"

#include <vector>

#include "platform/clock.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"

namespace {
void DrainDefault() {
  BIOS_SkipMessages(nullptr);
}

}  // namespace

TEST(InputRing, OverflowKeepsOnlyTheNewest) {
  DrainDefault();
  // 64 posts bring the ring round to the reader's position, so a full lap reads as empty. With a
  // 65th post only that newest message, number 64, is left to read.
  for (int i = 0; i < 64; ++i) BIOS_PostMessage(1, MSG_KEYDOWN, i, 0);
  EXPECT_EQ(BIOS_GetMessage(nullptr, 0, 0), nullptr);
  DrainDefault();
  for (int i = 0; i < 65; ++i) BIOS_PostMessage(1, MSG_KEYDOWN, i, 0);
  auto msgs = Harness_TakeInputMessages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].param1, 64);
}

TEST(InputRing, RangeFilterConsumesOthersAndUngetOnlyTheLastRead) {
  DrainDefault();
  BIOS_PostMessage(1, MSG_PENMOVE, 1, 1);
  BIOS_PostMessage(1, MSG_KEYDOWN, 2, 0);
  BIOS_PostMessage(1, MSG_PENUP, 3, 3);
  BIOS_PostMessage(1, MSG_KEYDOWN, 4, 0);
  // The filter drops what it passes over: 1 and 2 are outside the range, 3 is returned, and the
  // next unfiltered read gives 4.
  InputMessage* pen = BIOS_GetMessage(nullptr, MSG_PENDOWN, MSG_PENUP);
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(pen->param1, 3);
  InputMessage* next = BIOS_GetMessage(nullptr, 0, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->param1, 4);
  // Message 3 is refused because 4 has been read since, and its flags stay 0. Message 4 is taken
  // back, gets flag 0x10 and comes out again at the same address.
  EXPECT_EQ(BIOS_UngetMessage(pen, 0x10), 0);
  EXPECT_EQ(pen->flags, 0u);
  EXPECT_EQ(BIOS_UngetMessage(next, 0x10), 1);
  InputMessage* again = BIOS_GetMessage(nullptr, 0, 0);
  ASSERT_EQ(again, next);
  EXPECT_EQ(again->flags, 0x10u);
  // A private reader keeps its own place.
  int32_t mine = 0;
  // Skipping moves this position past the older messages, so the next read gives 5. Reading it
  // here does not take it from the default reader.
  BIOS_SkipMessages(&mine);
  BIOS_PostMessage(1, MSG_ENCODER, 5, 0);
  EXPECT_EQ(BIOS_GetMessage(&mine, 0, 0)->param1, 5);
  EXPECT_EQ(BIOS_GetMessage(nullptr, 0, 0)->param1, 5);
}

TEST(Bios, DatesAndFormats) {
  EXPECT_EQ(BIOS_DateToMJD(1858, 11, 17), 0);
  EXPECT_EQ(BIOS_DateToMJD(1970, 1, 1), 40587);
  int y, m, d;
  BIOS_MJDToDate(40587, &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 19700101);
  BIOS_MJDToDate(BIOS_DateToMJD(2024, 2, 29), &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
  // 3723 seconds are 1:02:03, and 40 days after 1 January is 10 February. The letter count sets
  // the width, so YYY gives 970.
  struct Case { const char* tmpl; uint32_t secs; const char* text; } cases[] = {
      {nullptr, 0, "1970-01-01 00:00:00"}, {"DD MMm YY", 0, "01 Jan 70"}, {"MMM", 0, "JAN"},
      {"Mmm D, h:mm:ss", 86400 * 40 + 3723, "Feb 10, 1:02:03"}, {"YYY/M", 0, "970/1"}};
  char out[64];
  for (const auto& c : cases) {
    BIOS_FormatDateTime(c.tmpl, c.secs, out, sizeof out);
    EXPECT_STREQ(out, c.text) << (c.tmpl ? c.tmpl : "(null)");
  }
  // The size includes the terminator: 5 leaves room for four characters.
  BIOS_FormatDateTime(nullptr, 0, out, 5);
  EXPECT_STREQ(out, "1970");
  int32_t v = 5;
  // With the limits crossed, 10 before 3, the second one wins.
  BIOS_LimitInt(&v, 10, 3);
  EXPECT_EQ(v, 3);
}

TEST(Bios, EepromBoundsAndMorse) {
  BIOS_Init();
  EXPECT_EQ(BIOS_EepromReadByte(16384), 255);
  uint8_t data[4] = {1, 2, 3, 4}, back[4] = {};
  EXPECT_EQ(BIOS_EepromWrite(data, 16382, 4), 0);   // stops at the end
  EXPECT_EQ(BIOS_EepromRead(back, 16382, 2), 1);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(BIOS_RtcWriteRegister(256, 1), 0);

  Plat_UseVirtualClock(false);
  Plat_UseVirtualClock(true);
  uint8_t state[12] = {};
  // Decodes once per 10 ms of virtual time and keeps the last character reported, or 0. The state
  // array carries the signal from one call to the next.
  auto run = [&](int pressed, int ms) {
    int ch = 0;
    for (int t = 0; t < ms; t += 10) {
      Plat_AdvanceVirtualClock(10'000'000);
      if (int c = BIOS_MorseDecode(state, pressed)) ch = c;
    }
    return ch;
  };
  run(0, 10);
  // 100 ms down is a dot, 500 ms a dash; the 700 ms pause ends the letter, so dot dash gives 'a'.
  run(1, 100);
  run(0, 100);
  run(1, 500);
  EXPECT_EQ(run(0, 700), 'a');
  Plat_UseVirtualClock(false);
}

namespace {
struct KeyboardFixture : ::testing::Test {
  void SetUp() override {
    KBD_Init();
    DrainDefault();
  }
  std::vector<InputMessage> Scan(int ticks) {
    for (int i = 0; i < ticks; ++i) KBD_ScanMatrix();
    return Harness_TakeInputMessages();
  }
};
}  // namespace

TEST_F(KeyboardFixture, FifoHoldsSeven) {
  for (int k = 1; k <= 8; ++k) KBD_PutKey(k);
  // KBD_GetKey returns 0 when empty, which ends the loop; the eighth key was dropped.
  std::vector<int> got;
  while (int k = KBD_GetKey()) got.push_back(k);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(KeyboardFixture, HeldKeyRepeatsAfterDelayThenAtRate) {
  KBD_SetMatrixKey(17, 1);   // '0'
  std::vector<int> downs;
  for (int t = 0; t < 100; ++t)
    for (const auto& m : Scan(1))
      if (m.code == MSG_KEYDOWN) downs.push_back(t);
  // The first repeat comes 75 scans after the press, later ones 20 apart; the next, at 115, is
  // outside the loop.
  EXPECT_EQ(downs, (std::vector<int>{0, 75, 95}));
  KBD_SetMatrixKey(17, 0);
  auto msgs = Scan(1);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().code, MSG_KEYUP);
  EXPECT_EQ(msgs.back().param1, '0');
}

TEST_F(KeyboardFixture, EnterKeyOnlyRepeats) {
  KBD_SetMatrixKey(13, 1);
  int downs = 0, firstCode = 0;
  for (int t = 0; t < 80; ++t)
    for (const auto& m : Scan(1))
      if (m.code == MSG_KEYDOWN) ++downs, firstCode = m.param1;
  EXPECT_EQ(downs, 1);   // nothing at the press, one repeat after the delay
  EXPECT_EQ(firstCode, 13);
}

TEST_F(KeyboardFixture, ShiftKeysAndMatrixMessages) {
  KBD.shiftKey1 = 9;
  KBD.layout[1][17] = 'A';
  KBD_SetMatrixKey(9, 1);
  auto msgs = Scan(1);
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].code, MSG_KEYMATRIX);
  EXPECT_EQ(msgs[1].param1, 75);   // shift key alone: its plain code
  KBD_SetMatrixKey(17, 1);
  msgs = Scan(1);
  bool sawA = false;
  for (const auto& m : msgs) sawA |= m.code == MSG_KEYDOWN && m.param1 == 'A';
  EXPECT_TRUE(sawA);
  KBD_Init();
  DrainDefault();
  KBD.matrix[4] = 1;
  EXPECT_TRUE(Scan(1).size() >= 1);   // key 33 pressed: a key-down, but no matrix message
  KBD.matrix[4] = 0;
  // Each matrix byte holds eight keys counted from 1, so bit 0 of byte 3 is key 25.
  KBD.matrix[3] = 1;
  msgs = Scan(1);
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs[0].code, MSG_KEYMATRIX);
}

TEST_F(KeyboardFixture, EncoderButtonBeforeSteps) {
  KBD_PostEncoderEvent(3, 1, 1);
  auto msgs = Harness_TakeInputMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].code, MSG_ENCODER_DOWN);
  EXPECT_EQ(msgs[1].code, MSG_ENCODER);
  EXPECT_EQ(uint32_t(msgs[1].param1), 0x00010003u);
  KBD_SetEncoderMode(2);
  // Empties a key that may be waiting, so that the 80 read below comes from the handler.
  KBD_GetKey();
  InputMessage step = msgs[1];
  BIOS_DefaultMessageHandler(&step);
  EXPECT_EQ(KBD_GetKey(), 80);
}
