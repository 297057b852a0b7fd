// CAN messages as text, the display language's CAN message reader and the key-name reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/can_msg_expr.h"
#include "terminal/script/script_can_text.h"

namespace {

tCANmsg Msg(uint32_t id, uint32_t len, std::initializer_list<uint8_t> data, uint32_t tim = 0) {
  tCANmsg m{};
  m.id = id;
  m.len = len;
  m.tim = tim;
  int i = 0;
  for (uint8_t b : data) m.b[i++] = b;
  return m;
}

std::string Text(const tCANmsg& m, int flags, int escape = 0, int size = 100, int32_t offset = 0) {
  char buffer[100];
  if (!CanMsgToText(reinterpret_cast<const uint8_t*>(&m), escape, flags, size, buffer, offset)) return "(none)";
  return buffer;
}

TEST(CanMsgText, TraceLinesAndBraceTextsAsWritten) {
  struct Case {
    tCANmsg msg;
    int flags, escape;
    const char* text;
  } cases[] = {
      {Msg(0x123, 2, {0x01, 0xAB}, 40000), 0x100, 0, "    1.0000 1 123       Rx   d 2 01 AB"},
      {Msg(0x18FF0000 | CANMSG_ID_EXTENDED | 0x40000000, 8 | CANMSG_LEN_TX, {1, 2, 3, 4, 5, 6, 7, 8}, 1),
       0x100, 0, "    0.0000 2 18FF0000x Tx   d 8 01 02 03 04 05 06 07 08"},
      {Msg(0x7FF, 3 | CANMSG_LEN_RTR, {}), 0x100, 0, "    0.0000 1 7FF       Rx   r 3 xx xx xx"},
      // A CAN FD message is a CANFD line (bit-rate switch, error state, DLC code, data length); the
      // record holds 8 bytes. Without data it stays a classic line: the form's readers take a CANFD
      // line of length 0 for a remote frame.
      {Msg(0x10, 12 | CANMSG_LEN_FDF, {9}), 0x100, 0, "    0.0000 CANFD 1 Rx 10 0 0 8 8 09 00 00 00 00 00 00 00"},
      {Msg(0x1ABCDEF | CANMSG_ID_EXTENDED, 1 | CANMSG_LEN_FDF | CANMSG_LEN_BRS | CANMSG_LEN_ESI | CANMSG_LEN_TX, {0xFE}),
       0x100, 0, "    0.0000 CANFD 1 Tx 01ABCDEFx 1 1 1 1 FE"},
      {Msg(0x10, CANMSG_LEN_FDF, {}), 0x100, 0, "    0.0000 1 010       Rx   d 0"},
      {Msg(0x123, 2, {0x01, 0xAB}), 0, 0, "{ 00000123 2 01 AB}"},
      {Msg(0x123, 0, {}), 0, 2, "\\{ 00000123 0\\}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.msg, c.flags, c.escape), c.text);
  // The time stamp counts from the offset, as unsigned ticks.
  EXPECT_EQ(Text(Msg(0x1, 0, {}, 80000), 0x100, 0, 100, 40000).substr(0, 10), "    1.0000");
  // Too small a buffer writes nothing.
  EXPECT_EQ(Text(Msg(0x1, 0, {}), 0x100, 0, 79), "(none)");
  EXPECT_EQ(Text(Msg(0x1, 0, {}), 0, 0, 39), "(none)");
}

TEST(CanMsgText, BothFormsReadBackWhatWasWritten) {
  const tCANmsg msgs[] = {
      Msg(0x123, 2, {0x01, 0xAB}, 40000),
      Msg(0x18FF0000 | CANMSG_ID_EXTENDED | 0xC0000000, 8 | CANMSG_LEN_TX, {1, 2, 3, 4, 5, 6, 7, 0xFF}, 123400),
      Msg(0x7FF, 3 | CANMSG_LEN_RTR, {}, 400),
      Msg(0x0, 0, {}, 0),
      Msg(0x10 | 0x40000000, 8 | CANMSG_LEN_FDF | CANMSG_LEN_BRS, {1, 2, 3, 4, 5, 6, 7, 8}, 4000),
      Msg(0x1ABCDEF | CANMSG_ID_EXTENDED, 3 | CANMSG_LEN_FDF | CANMSG_LEN_ESI | CANMSG_LEN_TX, {0xA, 0xB, 0xC}, 40),
  };
  for (int flags : {0, 0x100}) {
    for (const tCANmsg& m : msgs) {
      std::string text = Text(m, flags);
      const char* cursor = text.c_str();
      tCANmsg back{};
      ASSERT_EQ(CanMsgFromText(&cursor, &back, flags), 1) << text;
      EXPECT_EQ(*cursor, 0) << text;
      EXPECT_EQ(back.id, m.id) << text;
      // The brace form carries only the length; the trace line also the direction and remote flags.
      EXPECT_EQ(back.len, flags ? m.len : (m.len & 0xFF)) << text;
      EXPECT_EQ(std::memcmp(back.b, m.b, 8), 0) << text;
      if (flags) {
        EXPECT_EQ(back.tim, m.tim) << text;
      }
    }
  }
}

TEST(CanMsgText, MalformedTextsAreRefusedWithTheCursorKept) {
  struct Case {
    const char* text;
    int flags;
  } cases[] = {
      {"", 0},
      {"{ 123 }", 0},                          // no length
      {"{ 123 2 01 }", 0},                     // one byte short
      {"{ 123 2 01 0G }", 0},
      {"{ 123 2 01 02", 0},                    // no closing brace
      {"123 2 01 02}", 0},
      {"1.0 1 123 Rx d 2 01", 0x100},          // one byte short
      {"1.0 5 123 Rx d 0", 0x100},             // no bus 5
      {"1.0 1 123 Qx d 0", 0x100},
      {"1.0 1 123 Rx z 0", 0x100},
      {"1.0 1 Rx d 0", 0x100},                 // no identifier
      {"x 1 123 Rx d 0", 0x100},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    tCANmsg m = Msg(1, 1, {1});
    EXPECT_EQ(CanMsgFromText(&cursor, &m, c.flags), 0) << c.text;
    EXPECT_EQ(cursor, c.text) << c.text;
  }
  // Lengths above 8 are cut to the record's 8 bytes.
  const char* text = "{ 123 12 01 02 03 04 05 06 07 08 }";
  tCANmsg m{};
  const char* cursor = text;
  ASSERT_EQ(CanMsgFromText(&cursor, &m, 0), 1);
  EXPECT_EQ(m.len, 8u);
}

struct FrameRead {
  int ok;
  CanFrame frame;
  std::string rest;
};
FrameRead ReadFrame(const char* text) {
  FrameRead r{};
  const char* saved = IntpCursor;
  IntpCursor = text;
  IntpErrorCode = 0;
  r.ok = StringToCan(&r.frame);
  r.rest = IntpCursor;
  IntpCursor = saved;
  IntpErrorCode = 0;
  return r;
}

TEST(StringToCan, IdentifierSuffixRemoteFlagAndDataBytes) {
  FrameRead a = ReadFrame("7FF.s, 1, 2");
  ASSERT_EQ(a.ok, 1);
  EXPECT_EQ(a.frame.id, 0x7FFu);
  EXPECT_EQ(a.frame.remote, 0);
  ASSERT_EQ(a.frame.length, 2);
  EXPECT_EQ(a.frame.data[0], 1);
  EXPECT_EQ(a.frame.data[1], 2);

  FrameRead b = ReadFrame("18FF0000.x r");
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(b.frame.id, 0x18FF0000u | CANMSG_ID_EXTENDED);
  EXPECT_EQ(b.frame.remote, 1);
  EXPECT_EQ(b.frame.length, 0);

  // Hexadecimal mode reads no fraction: the point is skipped and 5 becomes the first data byte.
  FrameRead c = ReadFrame("1.5, 1");
  ASSERT_EQ(c.ok, 1);
  EXPECT_EQ(c.frame.id, 1u);
  ASSERT_EQ(c.frame.length, 2);
  EXPECT_EQ(c.frame.data[0], 5);
  EXPECT_EQ(c.frame.data[1], 1);

  EXPECT_EQ(ReadFrame("\"7FF\", 1").ok, 0);
  EXPECT_EQ(StringToCan(nullptr), 0);
  // No more than 8 data bytes are taken.
  FrameRead d = ReadFrame("100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
  EXPECT_EQ(d.frame.length, 8);
}

// The tool's commands (test command, CAN simulator) read messages the same way, with a suffix after a
// hexadecimal identifier too, and extend identifiers above 11 bits on their own.
TEST(ParseCanMsgExpr, SuffixesAfterHexadecimalIdentifiersAndTheToolsRules) {
  struct Case {
    const char* text;
    int ok;
    uint32_t id;
    int length;
  } cases[] = {
      {"0x18FEF100.x, 1, 2", 1, 0x18FEF100u | CANID_EXTENDED, 2},
      {"18FEF100.x 1", 1, 0x18FEF100u | CANID_EXTENDED, 1},
      {"0x7F1.s, 41,42", 1, 0x7F1u, 2},
      {"0x18FEF100, 1", 1, 0x18FEF100u | CANID_EXTENDED, 1},
      {"123", 1, 0x123u, 0},
      {"0x123.x", 1, 0x123u | CANID_EXTENDED, 0},
      {"0x40000000, 1", 0, 0, 0},
      {"\"junk\"", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const char* saved = IntpCursor;
    IntpCursor = c.text;
    IntpErrorCode = 0;
    CanFrame frame{};
    EXPECT_EQ(ParseCanMsgExpr(&frame), c.ok) << c.text;
    IntpCursor = saved;
    if (!c.ok) continue;
    EXPECT_EQ(frame.id, c.id) << c.text;
    EXPECT_EQ(frame.length, c.length) << c.text;
  }
}

TEST(KeyNames, NamesIgnoreCaseAndNumbersMayCarryAHash) {
  struct Case {
    const char* text;
    int code;
    int used;
  } cases[] = {{"enter", 13, 5},  {"Enter", 13, 5}, {"ENTER)", 13, 5}, {"ENTERX", -1, 0}, {"#65", 65, 3},
               {"65", 65, 2},     {"F12", 70, 3},   {"NR_5", '5', 4},  {"a_to_z", 17, 6}, {"?", -1, 0}};
  for (const Case& c : cases) {
    ParseContext ctx{};
    INTP_InitParseContext(&ctx, c.text);
    EXPECT_EQ(ReadKeyNameOrNumber(&ctx), c.code) << c.text;
    EXPECT_EQ(ctx.cursor - c.text, c.used) << c.text;
  }
  const char* saved = IntpCursor;
  IntpCursor = "7x";
  EXPECT_EQ(ReadOptionalDigit(), 7);
  EXPECT_EQ(ReadOptionalDigit(), 0);
  EXPECT_STREQ(IntpCursor, "x");
  IntpCursor = saved;
}

}  // namespace
