/*
 * Checks string helpers that work on a cursor owned by the caller. The scanners and matchers move
 * it past what they accept, and a failed match leaves it where it was, leading blanks included.
 * The builders append at a write cursor below an exclusive end pointer and keep the text
 * terminated, cutting whatever does not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/keyword_helpers.h"

namespace {
// Lookups get no entry count, so the null name has to close the table. Order matters for prefix
// matches, as ON stands before On_the_fly.
const KeywordTableEntry onOff[] = {{"OFF", 0}, {"ON", 1}, {"On_the_fly", 7}, {nullptr, -1}};
}

TEST(KeywordHelpers, NumbersAtACursor) {
  int32_t v = 99;
  EXPECT_EQ(STR_ScanInt("  -42x", &v), 5);
  EXPECT_EQ(v, -42);
  EXPECT_EQ(STR_ScanInt("x12", &v), 0);
  // Without a number the output is still overwritten with 0, so only the returned length of 0
  // shows the failure.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(STR_ScanInt(nullptr, &v), 0);
  EXPECT_EQ(STR_ToInt(" +17"), 17);

  const char* p = "-12ab";
  EXPECT_EQ(STR_ReadInt(&p), -12);
  EXPECT_STREQ(p, "ab");
  p = "aBcDeF";
  EXPECT_EQ(STR_ReadHexDigits(&p, 4), 0xABCDu);
  EXPECT_STREQ(p, "eF");

  // The separator is the caller's choice: with a point, "7,5" ends before the comma. The exponent
  // 200 is consumed but not applied, leaving 1.
  struct Case { const char* text; char separator; double value; const char* rest; } doubles[] = {
      {"3,25e2;", ',', 325, ";"}, {"1e200 ", '.', 1, " "}, {" -0.5", '.', -0.5, ""},
      {"2.5e+1", '.', 25, ""},    {"7,5", '.', 7, ",5"},
  };
  for (const auto& c : doubles) {
    p = c.text;
    EXPECT_DOUBLE_EQ(STR_ReadDouble(&p, c.separator), c.value) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
  p = "123x";
  EXPECT_EQ(STR_SkipDigits(&p), 3);
}

TEST(KeywordHelpers, HexOutput) {
  char buf[9];
  STR_Hex12(buf, 0x1ABC);
  EXPECT_STREQ(buf, "ABC");
  STR_HexByte(buf, 0x0F);
  EXPECT_STREQ(buf, "0F");
  STR_Hex16(buf, 0x12345);
  EXPECT_STREQ(buf, "2345");
  STR_Hex32(buf, 0xDEADBEEF);
  EXPECT_STREQ(buf, "DEADBEEF");
}

TEST(KeywordHelpers, Comparisons) {
  EXPECT_EQ(STR_CompareNoCaseN("abc", "ABD", 2), 0);
  EXPECT_EQ(STR_CompareNoCaseN("abc", "ABD", 3), 'C' - 'D');
  EXPECT_EQ(STR_CompareNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(STR_CompareNoCase("ab", "abc"), 0);
  EXPECT_EQ(STR_CompareN("abc", "abd", 2), 0);
  // Unlike strncmp, a count of 0 does not make two texts equal.
  EXPECT_NE(STR_CompareN("abc", "Abc", 0), 0);
}

TEST(KeywordHelpers, MatchersAndSkippers) {
  const char* p = "\t \"a\\\"b\" rest";
  STR_SkipSpaces(&p);
  EXPECT_EQ(STR_SkipQuoted(&p), 6);
  EXPECT_STREQ(p, " rest");
  p = "\"open";
  EXPECT_EQ(STR_SkipQuoted(&p), 0);
  EXPECT_STREQ(p, "\"open");

  p = "a \"x;y\" ;z";
  // The last argument 1 hides delimiters inside quotes, so the search passes x;y and returns 9,
  // the delimiter included. With 0 it stops at the quoted one.
  EXPECT_EQ(STR_SkipPastDelimiter(&p, ";", 1), 9);
  EXPECT_STREQ(p, "z");
  p = "a \"x;y\" ;z";
  STR_SkipPastDelimiter(&p, ";", 0);
  EXPECT_STREQ(p, "y\" ;z");

  p = " \tabc";
  EXPECT_EQ(STR_AcceptText(&p, "ab"), 4);
  EXPECT_STREQ(p, "c");
  p = "HeLLo";
  EXPECT_EQ(STR_AcceptTextNoCase(&p, "hell"), 4);
  p = " word_x";
  EXPECT_EQ(STR_AcceptWord(&p, "word"), 0);
  EXPECT_STREQ(p, " word_x");
  p = " a=b";
  // The word check applies after a letter, not after the equals sign, so the b may follow
  // directly.
  EXPECT_EQ(STR_AcceptWord(&p, "a="), 1);
  EXPECT_STREQ(p, "b");
  EXPECT_EQ(STR_LastChar("abcdef", 3), 'c');
  EXPECT_EQ(STR_LastChar("", 3), 0);
}

TEST(KeywordHelpers, KeywordTables) {
  const char* p = " on rest";
  EXPECT_EQ(STR_LookupKeywordNoCase(&p, onOff), 1);
  EXPECT_STREQ(p, " rest");
  p = " one";
  EXPECT_EQ(STR_LookupKeywordNoCase(&p, onOff), -1);
  EXPECT_STREQ(p, " one");   // the blanks stay unskipped without a match
  p = "ONE";
  // The case-sensitive lookup asks for no word end, unlike the one above: ON matches the start of
  // ONE.
  EXPECT_EQ(STR_LookupKeyword(&p, onOff), 1);
  EXPECT_STREQ(p, "E");
  p = "on";
  EXPECT_EQ(STR_LookupKeyword(&p, onOff), -1);
  p = "offset";
  EXPECT_EQ(STR_LookupKeywordPrefixNoCase(&p, onOff), 0);
  EXPECT_STREQ(p, "set");
  p = "";
  EXPECT_EQ(STR_LookupKeywordNoCase(&p, onOff), -1);
  EXPECT_STREQ(STR_KeywordForValue(onOff, 7), "On_the_fly");
  EXPECT_EQ(STR_KeywordForValue(onOff, 5), nullptr);
}

TEST(KeywordHelpers, StringBuilderStaysInsideItsBuffer) {
  char buf[8];
  std::memset(buf, 'Z', sizeof buf);
  char* cur = buf;
  const char* end = buf + 6;   // the last two bytes must never be touched
  STR_AppendString(&cur, end, "abc");
  EXPECT_EQ(STR_AppendChar(&cur, end, 'd'), 1);
  // With 4 characters written and the end at 6, only the e fits beside the terminator; the result
  // 0 reports the cut.
  EXPECT_EQ(STR_AppendN(&cur, end, "efg", 3), 0);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(cur, buf + 5);
  EXPECT_EQ(STR_AppendChar(&cur, end, 'x'), 0);   // one byte left: nothing written
  STR_AppendPrintf(&cur, end, "%d", 123);
  STR_AppendInt(&cur, end, -5);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(buf[6], 'Z');
  EXPECT_EQ(buf[7], 'Z');

  char wide[32] = "ab";
  cur = wide;
  // Padding starts behind the text already in the buffer, not at the cursor, so "ab" survives and
  // 8 blanks follow.
  STR_PadToWidth(&cur, wide + sizeof wide, 10);
  EXPECT_STREQ(wide, "ab        ");
  EXPECT_EQ(cur, wide + 10);
  STR_AppendInt(&cur, wide + sizeof wide, INT32_MIN);
  STR_AppendChar(&cur, wide + sizeof wide, ' ');
  STR_AppendHex(&cur, wide + sizeof wide, 0xBEEF, 3);
  STR_AppendPrintf(&cur, wide + sizeof wide, "%s", "!");
  EXPECT_STREQ(wide, "ab        -2147483648 EEF!");

  char small[4] = "abc";
  cur = small;
  STR_SeekEnd(&cur, small + 2);
  // The cursor stops one short of the end even inside a longer text, which keeps a place for the
  // terminator.
  EXPECT_EQ(cur, small + 1);
  cur = small;
  STR_PadToWidth(&cur, small + sizeof small, 10);
  EXPECT_EQ(cur, small + 3);
  EXPECT_STREQ(small, "abc");
}
