/*
 * Checks the parsers that read data bytes, conditional texts, string expressions and button texts
 * from the shared cursor IntpCursor. AtText places a text under that cursor for one scope, and
 * Bytes and Choice wrap a single parse each; INTP_ReadStringExprAt is handed its own cursor
 * instead. Button texts are also formatted and parsed again to show that nothing is lost on the
 * way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/intp_text.h"
#include "terminal/core/string_expr.h"

namespace {
// Points the shared cursor at a text and puts the old position back at the end of the scope. Only
// the pointer is kept, so the text must outlive the object.
struct AtText {
  const char* saved;
  explicit AtText(const char* text) : saved(IntpCursor) { IntpCursor = text; }
  ~AtText() { IntpCursor = saved; }
};

// len is the limit the parser is given; it must not exceed the 64 bytes of buf.
std::vector<uint8_t> Bytes(const char* text, int len = 64) {
  AtText at(text);
  uint8_t buf[64];
  int n = INTP_ParseDataBytes(buf, len);
  return std::vector<uint8_t>(buf, buf + n);
}

std::string Choice(const char* text) {
  AtText at(text);
  char out[64];
  int enc = 0;
  INTP_ReadConditionalText(out, 63, 0, &enc);
  return out;
}

TEST(StringExpr, DataByteLists) {
  // Plain numbers are read as hex, so 12 gives 0x12, but "#" switches to decimal for what follows
  // too: the last 20 is decimal.
  EXPECT_EQ(Bytes("12, 0x34, #10, 20"), (std::vector<uint8_t>{0x12, 0x34, 10, 20}));
  // An m in the suffix puts the high byte first; without it the low byte comes first.
  EXPECT_EQ(Bytes("0x1234.mw, 0x1234.w"), (std::vector<uint8_t>{0x12, 0x34, 0x34, 0x12}));
  EXPECT_EQ(Bytes("(1.5).flt"), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0x3F}));
  EXPECT_EQ(Bytes("1.dbl_m"), (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  // The suffix .m without a size yields no byte, and parsing goes on with the next item.
  EXPECT_EQ(Bytes("1.m, 2"), (std::vector<uint8_t>{2}));
  EXPECT_EQ(Bytes("0x11223344.l", 3), (std::vector<uint8_t>{0x44, 0x33, 0x22}));
  EXPECT_EQ(Bytes("0x11223344.ml"), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Bytes("\"AB\", 1"), (std::vector<uint8_t>{'A', 'B', 1}));
  EXPECT_EQ(Bytes("\"ABCDEF\"", 3), (std::vector<uint8_t>{'A', 'B', 'C'}));
  EXPECT_EQ(Bytes(""), (std::vector<uint8_t>{}));
}

TEST(StringExpr, ConditionalTexts) {
  EXPECT_EQ(Choice("\"plain\""), "plain");
  EXPECT_EQ(Choice("(0) ? \"one\" : (1) ? \"two\" : \"other\""), "two");
  EXPECT_EQ(Choice("(0) ? \"one\" : (0) ? \"two\" : \"other\""), "other");
  // The value in parentheses is matched against the numbers before each text; the "?" straight
  // after it may be left out, as the next line shows.
  EXPECT_EQ(Choice("(2) ? 1 ? \"one\" : 2 ? \"two\" : \"other\""), "two");
  EXPECT_EQ(Choice("(2) 1 ? \"one\" : 2 ? \"two\" : \"other\""), "two");
  EXPECT_EQ(Choice("(5) ? 1 ? \"one\" : \"other\""), "other");
  EXPECT_EQ(Choice("(1) ? \"first\" : (1) ? \"second\" : \"other\""), "first");
}

TEST(StringExpr, StringExpressions) {
  char out[8];
  int enc = 0;
  {
    AtText at("\"abc\" + \"defgh\" + \"x\"");
    EXPECT_EQ(INTP_ReadStringExpr(out, 7, 0, &enc), 1);
    EXPECT_STREQ(out, "abcdefg");   // cut at the capacity
  }
  {
    AtText at("word rest");
    EXPECT_EQ(INTP_ReadStringExpr(out, 7, 2, &enc), 1);   // an unquoted word taken literally
    EXPECT_STREQ(out, "word");
  }
  {
    AtText at("(1+2)");
    EXPECT_EQ(INTP_ReadStringExpr(out, 7, 0, &enc), 0);
  }
  const char* p = "\"q\" tail";
  // The caller's pointer moves past the string and the space after it.
  EXPECT_EQ(INTP_ReadStringExprAt(&p, out, 7, &enc), 1);
  EXPECT_STREQ(p, "tail");
}

TEST(StringExpr, ButtonTexts) {
  ButtonTextChoice choice;
  {
    AtText at("(a==1) ? \"One\" : (b) ? Two : (c > 2) ? \"Three\" : \"Else\"");
    EXPECT_EQ(INTP_ParseButtonTexts(&choice), 1);
  }
  EXPECT_STREQ(choice.conditions[0], "a==1");
  EXPECT_STREQ(choice.texts[1], "Two");
  EXPECT_STREQ(choice.conditions[2], "c > 2");
  EXPECT_STREQ(choice.defaultText, "Else");
  char buf[200];
  EXPECT_EQ(INTP_FormatButtonTexts(&choice, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "(a==1)?\"One\":(b)?\"Two\":(c > 2)?\"Three\":\"Else\"");
  {
    AtText at(buf);
    ButtonTextChoice again;
    EXPECT_EQ(INTP_ParseButtonTexts(&again), 1);
    // Comparing whole structures also covers unused entries, so the parser must fill them the same
    // way each time.
    EXPECT_EQ(std::memcmp(&again, &choice, sizeof choice), 0);
  }
  {
    AtText at("(a) ? \"x\" : (b) ? \"y\"");
    EXPECT_EQ(INTP_ParseButtonTexts(&choice), 0);
  }
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(INTP_FormatButtonTexts(&choice, buf, 8), 0);
  EXPECT_EQ(buf[0], 'Z');
  char small[20];
  // The formatter is told 16 of the 20 bytes, so byte 16 is a guard that must keep its Z.
  std::memset(small, 'Z', sizeof small);
  EXPECT_EQ(INTP_FormatButtonTexts(&choice, small, 16), 0);
  EXPECT_EQ(small[16], 'Z');
  EXPECT_LT(std::strlen(small), 16u);
}
}  // namespace
