// The RTF builder byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "debug/rtf_buffer.h"

namespace {
// Couples an RTF_Buffer to its own memory and stream. A size below 256 makes the buffer run full
// early for the bounds tests; it must not exceed 256, the size of mem. b points into this object,
// so a copy would still work on the original's memory.
struct Builder {
  char mem[256];
  std::string stream;
  RTF_Buffer b;
  explicit Builder(int size = 256) { RTF_InitBuffer(&b, mem, size, &stream); }
  // Shows only what no flush has moved to the stream yet, cut by length and not by a terminator.
  std::string Text() const { return std::string(b.buffer, size_t(b.length)); }
};

TEST(RtfBuffer, AppendsEscapesAndPadsByVisibleColumn) {
  Builder t;
  RTF_AppendEscaped(&t.b, "a{b}\\c");
  EXPECT_EQ(t.Text(), "a\\{b\\}\\\\c");
  RTF_Flush(&t.b);
  EXPECT_EQ(t.stream, "a\\{b\\}\\\\c");
  EXPECT_EQ(t.b.length, 0);

  RTF_BeginLink(&t.b);
  RTF_Append(&t.b, "abc");
  RTF_EndLink(&t.b);
  RTF_PadToColumn(&t.b, 10);
  EXPECT_EQ(t.Text(), "\\cf9\\ul abc\\cf0\\ul0        ");
  EXPECT_EQ(t.b.length - t.b.markup, 10);

  // Escapes of visible text do not count as columns either.
  RTF_Flush(&t.b);
  RTF_AppendTextChar(&t.b, '{');
  RTF_AppendTextChar(&t.b, 0x81);
  RTF_PadToColumn(&t.b, 4);
  EXPECT_EQ(t.Text(), "\\{\\u252?  ");
}

TEST(RtfBuffer, TerminalCharactersBecomeUnicodeWords) {
  struct Case { uint8_t code; const char* want; } cases[] = {
      {0x81, "\\u252?"}, {16, "\\u9654?"}, {17, "\\u9664?"}, {30, "\\u9650?"}, {31, "\\u9660?"},
      {'A', "A"}, {'\\', "\\\\"}, {'}', "\\}"}};
  for (const Case& c : cases) {
    Builder t;
    RTF_AppendTextChar(&t.b, c.code);
    EXPECT_EQ(t.Text(), c.want) << int(c.code);
  }
  // A control word before asks for a separating blank; a \u word ends by itself.
  Builder t;
  RTF_SetStyle(&t.b, 0, 1);
  RTF_AppendTextChar(&t.b, 'x');
  RTF_SetStyle(&t.b, 1, 0);
  RTF_AppendTextChar(&t.b, 0x81);
  // Code 0 comes out as the blank at the end of the expected text.
  RTF_AppendCharEscaped(&t.b, 0);
  EXPECT_EQ(t.Text(), "\\b x\\b0\\u252? ");
}

TEST(RtfBuffer, ColourIndicesAndSwitches) {
  // The 256 colours follow the default entry 0 and 16 base colours, so they start at 17 and end at
  // 17 + 255 = 272.
  EXPECT_EQ(RTF_ColorIndex332(0xFFFF), 272);
  EXPECT_EQ(RTF_ColorIndex332(0x0000), 17);
  // White gives 0, the default entry; the other cases give one of the base entries 1 to 16.
  struct Case { uint16_t c; int want; } nearest[] = {
      {0x0010, 9}, {0x0000, 1}, {0xFFFF, 0}, {0x7BFF, 2}, {0xA514, 16}, {0x8410, 15}, {0x0400, 11}, {0xFFE0, 7}};
  for (const Case& c : nearest) EXPECT_EQ(RTF_NearestBaseColor(c.c), c.want) << std::hex << c.c;

  Builder t;
  // -1 equals no colour, so both words are written. 0xF800 becomes 17 + 7 = 24, as red is the
  // lowest part of the index; the highlight uses the nearest base colour, 7, and the field holds
  // one more.
  RTF_SetColors(&t.b, -1, 0xF800, 0xFFE0, -1);
  EXPECT_EQ(t.Text(), "\\highlight7\\cf24");
  EXPECT_EQ(t.b.highlight, 8);
  EXPECT_EQ(t.b.markup, 0);
  RTF_SetColors(&t.b, 0xF800, 0xF800, 0xFFE0, 0xFFE0);   // nothing changed: nothing written
  RTF_AppendTextChar(&t.b, 'z');
  EXPECT_EQ(t.Text(), "\\highlight7\\cf24 z");
  Builder s;
  RTF_SetStyle(&s.b, 0, 7);
  // Only bits that differ are written: 7 to 2 drops bold (1) and italic (4) and leaves underline
  // (2) on.
  RTF_SetStyle(&s.b, 7, 2);
  EXPECT_EQ(s.Text(), "\\b\\i\\ul\\b0\\i0");
}

TEST(RtfBuffer, BoundsAndPrintf) {
  Builder t(32);
  RTF_Append(&t.b, "0123456789");   // 22 bytes left: a printf still fits
  RTF_Printf(&t.b, "%s", "ab");
  EXPECT_EQ(t.Text(), "0123456789ab");
  Builder full(31);
  // The room left decides, not the length of the text: even two characters are dropped here.
  RTF_Append(&full.b, "0123456789");   // 21 bytes left, 20 usable: nothing is written
  RTF_Printf(&full.b, "%s", "ab");
  EXPECT_EQ(full.Text(), "0123456789");

  Builder small(6);
  RTF_Append(&small.b, "abcdefgh");
  EXPECT_EQ(small.b.length, 6);
  RTF_AppendChar(&small.b, 'x');
  EXPECT_EQ(small.b.length, 6);
  Builder esc(4);
  // After ab two bytes are left, yet the escaped backslash is not written, and the c behind it is
  // dropped too.
  RTF_AppendEscaped(&esc.b, "ab\\c");   // never ends in a lone backslash
  EXPECT_EQ(esc.Text(), "ab");

  Builder tail;
  // Escaping comes after formatting, so braces and backslashes from an argument are escaped as
  // well.
  RTF_PrintfEscaped(&tail.b, "x%sy", "{\\}");
  EXPECT_EQ(tail.Text(), "x\\{\\\\\\}y");

  // Without memory each call must do nothing, whatever size was given.
  RTF_Buffer none;
  RTF_InitBuffer(&none, nullptr, 100, nullptr);
  RTF_Append(&none, "abc");
  RTF_Printf(&none, "%d", 1);
  RTF_Flush(&none);
  EXPECT_EQ(none.length, 0);
}

TEST(RtfBuffer, HeadersHoldTheColourTables) {
  Builder t;
  RTF_WriteHeader(&t.b, "Courier New", 10);
  RTF_Flush(&t.b);
  EXPECT_EQ(t.stream.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Courier New;}}\r\n"
                           "{\\colortbl;\\red0\\green0\\blue0;\r\n\\red0\\green0\\blue255;\r\n", 0),
            0u);
  EXPECT_NE(t.stream.find("\\red192\\green192\\blue192;\r\n}\r\n\\viewkind4\\uc1\\pard\\sl-240\\slmult0\\f0\\fs20 "
                          "\\deflang1033\\pard\\sl-240\\slmult0\\plain\\cf1\\f2\\fs20 \r\n"),
            std::string::npos);
  // The header ends its last control word itself, so text after it needs no separating blank.
  EXPECT_EQ(t.b.pendingBlank, 0);

  Builder w;
  // The table is far larger than the 256 bytes of the buffer, so the header has to reach the
  // stream in pieces while it is written.
  RTF_WriteHeader256(&w.b, "Mono", 9);
  RTF_Flush(&w.b);
  size_t entries = 0;
  for (size_t at = 0; (at = w.stream.find("\\red", at)) != std::string::npos; ++at) ++entries;
  EXPECT_EQ(entries, 16u + 256u);
  EXPECT_NE(w.stream.find("\\red255\\green255\\blue255;\r\n}\r\n"), std::string::npos);   // entry 255 last
  EXPECT_NE(w.stream.find("\\red36\\green0\\blue0;"), std::string::npos);                 // entry 1
  EXPECT_TRUE(w.stream.size() > 2 && w.stream.substr(w.stream.size() - 6) == "\\fs18 ");
  EXPECT_NE(w.stream.find("\\sl-198\\"), std::string::npos);
}

TEST(RtfBuffer, ShortenWithDots) {
  EXPECT_EQ(ShortenWithDots(std::string("abcdef"), 4), "ab..");
  EXPECT_EQ(ShortenWithDots(std::string("abc"), 4), "abc");
  // A text exactly as long as the limit is shortened too, and a limit of 2, with room for the dots
  // only, changes nothing.
  EXPECT_EQ(ShortenWithDots(std::string("abcd"), 4), "ab..");
  EXPECT_EQ(ShortenWithDots(std::string("abcdef"), 2), "abcdef");
  char text[] = "abcdef";
  ShortenWithDots(text, 5);
  EXPECT_STREQ(text, "abc..");
}
}  // namespace
