/*
 * Checks the conversion between numbers and text: format patterns, durations, integers in several
 * radixes, dates, and the eval function that picks a number out of a string. Pattern and duration
 * tests run once per locale, since the decimal sign must come from the pattern or the code and not
 * from the C library. The float formatter writes to a shared output buffer that has to be set
 * before the call and released afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/number_format.h"
#include "terminal/core/tests/expr_eval_support.h"

namespace {
std::string Format(int type, double value, const char* format) {
  // INTP_FormatNumber is not told the buffer size, so this has to be larger than the longest
  // result of the cases.
  char buf[512];
  INTP_FormatNumber(type, value, format, buf);
  return buf;
}

std::string FormatInt(int32_t value, int count, int flags) {
  char buf[40];
  INTP_FormatInt(buf, value, count, flags);
  return buf;
}

// Runs the checks under the C locale and, when installed, a German one (decimal comma in printf).
class NumberFormats : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The name is copied into a string because a later setlocale call may overwrite the text it
    // returned.
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << GetParam() << " not installed";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
  std::string saved_;
};

TEST_P(NumberFormats, Layouts) {
  // Type 1 is an integer and fills with zeros, type 2 a float and fills with blanks unless the
  // pattern has zeros; other types give ?typ?. A minus sign goes in front of the filled field, so
  // -3.14159 in ###.## becomes a sign, two blanks and 3.14.
  struct {
    int type;
    double value;
    const char* format;
    const char* text;
  } cases[] = {
      {2, 3.5, "##.#", " 3.5"},
      {2, 3.5, "##,#", " 3,5"},
      {1, 42, "#### V", "0042 V"},
      {2, -3.14159, "###.##", "-  3.14"},
      {2, 3.14159, "+###.##", "+  3.14"},   // a '+' before the placeholders is literal text
      {2, 3.14159, "00#.#", "003.1"},
      {2, 2.5, "U=##.# V", "U= 2.5 V"},
      {1, 7, "x", "x7"},           // no placeholder: one digit
      {3, 1, "##", "?typ?"},
      {1, -42, "####", "-0042"},
      {1, 1e12, "##########", "2147483647"},   // a float beyond the int range saturates
      {2, 1e308, "#.#", "10000000000000000109"},   // cut at 20 characters
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.type, c.value, c.format), c.text) << c.format;
}

TEST_P(NumberFormats, DurationsAndNumbersKeepThePoint) {
  char buf[32];
  // The unit follows the value: below a second it is ms, 120 becomes 2 min, but 90 stays in
  // seconds. Reading converts back to seconds and takes a bare number as seconds.
  INTP_FormatDuration(buf, sizeof buf, 0.25);
  EXPECT_STREQ(buf, "250 ms");
  INTP_FormatDuration(buf, sizeof buf, 90);
  EXPECT_STREQ(buf, "90 s");
  INTP_FormatDuration(buf, sizeof buf, 120);
  EXPECT_STREQ(buf, "2 min");
  INTP_FormatDuration(buf, sizeof buf, 1.5);
  EXPECT_STREQ(buf, "1.5 s");
  const char* p = "1.5 min";
  EXPECT_DOUBLE_EQ(INTP_ReadDurationAt(&p), 90.0);
  p = "20 ms";
  EXPECT_NEAR(INTP_ReadDurationAt(&p), 0.02, 1e-9);
  p = "7";
  EXPECT_DOUBLE_EQ(INTP_ReadDurationAt(&p), 7.0);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberFormats, ::testing::Values("C", "de_DE.UTF-8"));

TEST(NumberFormat, Integers) {
  // The count is for digits alone, so the sign comes on top. Flag 2 selects hexadecimal, 4 binary,
  // 8 adds the radix prefix and 1 a plus sign. Too large a count is limited: 15 gives 11 decimal
  // digits, and 12 gives 8 hexadecimal ones.
  EXPECT_EQ(FormatInt(-5, 3, 0), "-005");
  EXPECT_EQ(FormatInt(255, 2, 2 | 8), "$FF");
  EXPECT_EQ(FormatInt(5, 4, 4), "0101");
  EXPECT_EQ(FormatInt(5, 15, 0), "00000000005");
  EXPECT_EQ(FormatInt(5, 0, 1), "+5");
  EXPECT_EQ(FormatInt(INT32_MIN, 10, 0), "-2147483648");
  EXPECT_EQ(FormatInt(-1, 4, 4 | 8), "%1111");
  EXPECT_EQ(FormatInt(-1, 12, 2), "-00000001");   // hexadecimal keeps the sign ...
  EXPECT_EQ(FormatInt(-1, 12, 2 | 0x20), "FFFFFFFF");   // ... unless 0x20 asks for the bits
  EXPECT_EQ(FormatInt(12, 3, 8), "#012");
}

TEST(NumberFormat, FloatsNeverOverrunTheOutput) {
  char small[8];
  INTP_SetOutputBuffer(small, sizeof small);
  INTP_FormatFloat(511, 511, 0x11, 1e308);
  // The 8 bytes hold 7 characters and the terminator, although more than 500 were asked for.
  EXPECT_EQ(std::string(small).size(), 7u);
  char big[2000];
  INTP_SetOutputBuffer(big, sizeof big);
  INTP_FormatFloat(600, 600, 0, -1e308);
  EXPECT_EQ(big[0], '-');
  EXPECT_LT(std::string(big).size(), sizeof big);
  // Points the output back at the interpreter's own buffer before the local arrays go out of
  // scope.
  INTP_Init();
}

TEST(NumberFormat, ParseFormat) {
  NumberFormat nf;
  INTP_ParseNumberFormat("+ 0##.## m", 1, &nf);
  EXPECT_EQ(nf.sign, 1);
  EXPECT_EQ(nf.leadingZeros, 1);
  EXPECT_EQ(nf.digits, 5);
  // The width is the 5 placeholders plus the point; the sign, the blanks and the unit do not
  // count.
  EXPECT_EQ(nf.width, 6);
  EXPECT_EQ(nf.decimals, 2);
  EXPECT_EQ(nf.plainNumber, 1);
  INTP_ParseNumberFormat("\\b##", 0, &nf);
  EXPECT_EQ(nf.plainNumber, 0);
  INTP_ParseNumberFormat("a\\meter", 0, &nf);
  EXPECT_EQ(nf.plainNumber, 0);
  INTP_ParseNumberFormat("x0#", 0, &nf);   // a '0' inside a word is no placeholder
  EXPECT_EQ(nf.digits, 1);
}

TEST(NumberFormat, TextFunctions) {
  EXPECT_EQ(INTP_WildcardCompare("abc", "a*c", 0), 0);
  EXPECT_EQ(INTP_WildcardCompare("abc", "a?c", 0), 0);
  EXPECT_EQ(INTP_WildcardCompare("ABC", "abc", 1), 0);
  EXPECT_EQ(INTP_WildcardCompare("abc", "abd", 0), -1);
  // A star at the end needs at least one character to match, so "ab" sorts below "ab*" while
  // "abxyz" matches it.
  EXPECT_EQ(INTP_WildcardCompare("ab", "ab*", 0), -1);
  EXPECT_EQ(INTP_WildcardCompare("abd", "abc", 0), 1);
  EXPECT_EQ(INTP_WildcardCompare("abcx", "abc", 0), 1);
  EXPECT_EQ(INTP_WildcardCompare("abxyz", "ab*", 0), 0);
  EXPECT_EQ(INTP_WildcardCompare("abxyz", "ab*q", 0), -1);
  EXPECT_EQ(INTP_FindSubstring("x=12", "=", 0, 0), 0);   // a len of 0 shortens the pattern to nothing
  EXPECT_EQ(INTP_FindSubstring("x=12", "=", -1, 0), 1);
  // A length of 2 cuts the pattern to "=1"; -1 above uses all of it.
  EXPECT_EQ(INTP_FindSubstring("x=12", "=12", 2, 0), 1);
  EXPECT_EQ(INTP_FindSubstring(nullptr, "=", -1, 0), -1);
  EXPECT_EQ(INTP_LineLength("ab\r\ncd", 10), 2);
  EXPECT_EQ(INTP_AnsiToDosChar(228), 132);
  EXPECT_EQ(INTP_AnsiToDosChar('A'), 'A');
  char out[4];
  // The limit of 3 excludes the terminator, which takes the fourth byte.
  INTP_AnsiToDosString("\xe4\xf6\xfc\xdf", out, 3);
  EXPECT_STREQ(out, "\x84\x94\x81");
}

TEST(NumberFormat, IsoDates) {
  IntpIsoDate d;
  IntpIsoTime t;
  const char* saved = IntpCursor;
  IntpCursor = "2024-02-29T13:45:58";
  EXPECT_EQ(INTP_ReadIsoDateTime(&d, &t), 1);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 58);
  IntpCursor = "2024-02-29 13";
  EXPECT_EQ(INTP_ReadIsoDateTime(&d, &t), 0);   // the time needs its ':'
  IntpCursor = "2024-02";
  EXPECT_EQ(INTP_ReadIsoDateTime(&d, nullptr), 0);
  IntpCursor = saved;
}

TEST(NumberFormat, EvalPicksANumberOutOfAText) {
  // The number is read behind the start text, from at most 10 characters. The result carries both
  // forms, 12 as the integer and 12.5 as the double.
  EvalResult r = EvalSum("eval(\"U=12.5V\", \"U=\", 10)");
  EXPECT_EQ(r.value, 12);
  EXPECT_EQ(r.type, 2u);
  EXPECT_DOUBLE_EQ(r.d, 12.5);
  r = EvalSum("eval(\"5\", 0, 1, D, 9)");
  EXPECT_EQ(r.value, 9);   // start + 1 is not below the length 1
  r = EvalSum("eval(\"12345\", 1, 0, D, 3)");
  EXPECT_EQ(r.value, 3);   // a zero length leaves nothing to read
  // H reads the digits as hexadecimal and the semicolon ends them. The last argument is the
  // fallback, here 0, so 0x1F shows that the number was found.
  r = EvalSum("eval(\"id=1F;\", \"id=\", 4, H, 0)");
  EXPECT_EQ(r.value, 0x1F);
  r = EvalSum("eval(\"abc\", 99999999999, 4, I, 7)");
  EXPECT_EQ(r.value, 7);   // a start far beyond the text
  r = EvalSum("eval(\"abc\", \"zz\", 4, I, 7)");
  EXPECT_EQ(r.value, 7);   // start text not found
  LogSourceId = 2;
  r = EvalSum("eval()");
  EXPECT_EQ(r.type, 15u);
  LogSourceId = 0;
}
}  // namespace
