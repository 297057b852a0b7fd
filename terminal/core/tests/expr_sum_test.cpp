/*
 * Runs short expression texts through EvalSum and the INTP_ entry points and checks value, result
 * type, error code and the offset where reading stopped. In the expected types 1 is an integer, 2
 * a float, 3 a string, 0 a comment and 15 a failed evaluation. The evaluator leaves its results in
 * globals, which EvalSum collects and some string tests also read directly. LogSourceId is global
 * too and affects whether an error is told, so the tests that change it put it back to 0.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "terminal/core/expr_sum.h"
#include "terminal/core/log_call.h"
#include "terminal/core/tests/expr_eval_support.h"

namespace {
struct NumericCase {
  const char* text;
  int32_t value;
  uint32_t type;
  double d;      // checked for float results only
  int error;
};

// Addition and comparison do not follow C precedence here: "1 + 2 == 3" adds first and gives 1,
// but "3 == 1 + 2" is (3 == 1) + 2 = 2. For float rows value is the integer form of d, so 7.0 / 2
// expects 3 beside 3.5.
TEST(ExprSum, PrecedenceAndEdgeCases) {
  const NumericCase cases[] = {
      {"2 + 3 * 4", 14, 1, 0, 0},
      {"10 - 2 - 3", 5, 1, 0, 0},
      {"1 + 2 == 3", 1, 1, 0, 0},
      {"3 == 1 + 2", 2, 1, 0, 0},     // the comparison takes 1 first, then 2 is added
      {"7 / 2", 3, 1, 0, 0},
      {"7.0 / 2", 3, 2, 3.5, 0},
      {"7.0/0", 7, 2, 7.0, 0},        // a floating division by zero keeps the dividend
      {"-7 % 3", -1, 1, 0, 0},
      {"1 ? 5 : 6", 5, 1, 0, 0},
      {"0 ? 5 : 6 * 2", 12, 1, 0, 0},
      {"6 & 3", 2, 1, 0, 0},
      {"6 && 3", 1, 1, 0, 0},
      {"0 || 0", 0, 1, 0, 0},
      {"1 << 33", 2, 1, 0, 0},        // shift count modulo 32
      {"-8 >> 1", -4, 1, 0, 0},
      {"5 ^ 1", 4, 1, 0, 0},
      {"3 <> 4", 1, 1, 0, 0},
      {"3 != 3", 0, 1, 0, 0},
      {"2 <= 2", 1, 1, 0, 0},
      {"1.5 < 2", 1, 1, 0, 0},
      {"2 * 3 & 1 * 5", 4, 1, 0, 0},  // '&' takes the whole rest: (2*3) & (1*5)
      {"1 & 2 * 3", 0, 1, 0, 0},      // 1 & (2*3)
      {"1..5", 1, 2, 1.0, 0},         // the float stops before the range operator
      {"2e31", 2, 2, 2.0, 0},         // an exponent out of range is ignored
      {"2147483647 + 1", INT32_MIN, 1, 0, 0},
      {"-2147483647 - 1", INT32_MIN, 1, 0, 0},
      {"1e30 * 1e30", INT32_MAX, 2, 1e60, 0},   // the int of a huge float saturates
      {"5 % -1", 0, 1, 0, 0},
      {"'A' + 1", 66, 1, 0, 0},
      {"!0 + ~0", 0, 1, 0, 0},
      {"0x10 + $10 + %101 + #10", 16 + 16 + 5 + 10, 1, 0, 0},
      {"-(1 + 2)", -3, 1, 0, 0},
      {"- 2.5e1", -25, 2, -25.0, 0},
      {"(1 + 2) * 3", 9, 1, 0, 0},
      {"x < SelectMe>", 0, 1, 0, 0},
      {"REM a comment", 0, 0, 0, 0},
      {"// a comment", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EvalResult r = EvalSum(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.type, c.type) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    if (c.type == 2) {
      EXPECT_DOUBLE_EQ(r.d, c.d) << c.text;
    }
  }
}

// Mode 1 reads the digits as hexadecimal, so "10" is 16. In modes 1 and 4 the point is no part of
// the number: "3.9" in mode 4 gives the integer 3 and the cursor stays at offset 1, on the point.
TEST(ExprSum, IntegerModesStopAtThePoint) {
  EvalResult r = EvalSum("10", 1);
  EXPECT_EQ(r.value, 16);
  r = EvalSum("1.5", 1);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.stop, 1);
  r = EvalSum("3.9", 4);
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(r.type, 1u);
  EXPECT_EQ(r.stop, 1);
}

TEST(ExprSum, CommentOnlyAtTheVeryStart) {
  EXPECT_EQ(EvalSum("REM x").type, 0u);
  LogSourceId = 2;
  EvalResult r = EvalSum(" REM x");
  EXPECT_EQ(r.type, 1u);   // a blank first: REM is read as a (missing) variable, no comment
  LogSourceId = 0;
}

struct ErrorCase {
  const char* text;
  int error;
  int stop;   // where the cursor is left
};

// The offsets fix how much is consumed before giving up: "7 % 0 + 1" stops at 5, right behind the
// zero divisor, and leaves "+ 1" unread, whereas "1 + foo" has read the unknown name and stops at
// 7.
TEST(ExprSum, ErrorCodesAndTheirPositions) {
  LogSourceId = 2;   // the silent checks: nothing is reported, the codes are kept
  const ErrorCase cases[] = {
      {"7 / 0", 12, 5},
      {"7 % 0 + 1", 12, 5},
      {"1 ? 2", 2, 5},
      {"(3", 5, 2},
      {"foo + 1", 2, 3},          // unknown name
      {"1 + foo", 2, 7},
      {"\"ab\" == -5", 11, 10},    // a string compared with a number
      {"int 3", 4, 4},            // int needs its parenthesis
      {"var 3", 4, 4},
      {"var(\"X\"", 5, 7},
      {"obd", 15, 3},
      {"str(\"##\")", 2, 8},
      {"str(5)", 2, 4},
      {"sa 3", 6, 3},
      {"sa[3", 7, 4},
      {"rtc.foo", 2, 7},
      {"rtc.pack(1,2)", 2, 13},
      {"rot.x", 2, 4},
      {"var((0) ? \"X\") + 1", 10, 14},   // no text chosen: the operand is missing
  };
  for (const auto& c : cases) {
    EvalResult r = EvalSum(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.stop, c.stop) << c.text;
    EXPECT_EQ(r.value, 0) << c.text;
  }
  LogSourceId = 0;
}

// Only a missing operand and a string compared with a number are told; the other errors are kept
// for the caller, and an operand that failed is not told a second time as missing.
TEST(ExprSum, WhichErrorsAreTold) {
  LogSourceId = 1;
  const struct {
    const char* text;
    int error;
    const char* told;   // nullptr: nothing
  } cases[] = {
      {"7 / 0", 12, nullptr},
      {"7 % 0", 12, nullptr},
      {"1 ? 2", 2, nullptr},
      {"(7 / 0) + 1", 12, nullptr},
      {"dia.foo + 1", 10, "CalcProd: missing operand ."},   // an operand without value or error code
      {"\"ab\" == -5", 11, "CalcSum: Type conflict (expecting a string)."},
  };
  for (const auto& c : cases) {
    IntpFirstErrorText[0] = 0;
    EvalResult r = EvalSum(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    if (!c.told) EXPECT_STREQ(IntpFirstErrorText, "") << c.text;
    else EXPECT_NE(std::string(IntpFirstErrorText).find(c.told), std::string::npos) << c.text << ": " << IntpFirstErrorText;
  }
  LogSourceId = 0;
}

// Both operands are bad: 7 / 0 gives 12 and foo alone would give 2. The caller must see 12, the
// earlier cause.
TEST(ExprSum, TheFirstErrorWins) {
  LogSourceId = 2;
  EvalResult r = EvalSum("(7 / 0) + foo");
  EXPECT_EQ(r.error, 12);
  EXPECT_EQ(r.type, 15u);
  LogSourceId = 0;
}

TEST(ExprSum, Strings) {
  EvalResult r = EvalSum("\"ab\" + \"cd\" == \"abcd\"");
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(r.type, 1u);
  r = EvalSum("\"ab\" + \"cd\"");
  EXPECT_EQ(r.type, 3u);
  EXPECT_EQ(r.text, "abcd");
  r = EvalSum("(\"ab\" + \"cd\")");
  EXPECT_EQ(r.text, "abcd");
  r = EvalSum("\"ab\" != \"ab\"");
  EXPECT_EQ(r.value, 0);
  r = EvalSum("1 ? \"yes\" : \"no\"");
  EXPECT_EQ(std::string(IntpResultText), "yes");
  // The inner conditional alone would yield "c"; the text chosen by the outer one must survive the
  // reading of that unused branch.
  r = EvalSum("1 ? \"a\" : (0 ? \"b\" : \"c\")");
  EXPECT_EQ(std::string(IntpResultText), "a");
}

TEST(ExprSum, ConcatenationIsCutAt254) {
  std::string part(100, 'x');
  std::string text = "\"" + part + "\" + \"" + part + "\" + \"" + part + "\"";
  EvalResult r = EvalSum(text.c_str());
  EXPECT_EQ(r.type, 3u);
  EXPECT_EQ(r.text.size(), 254u);
}

// String results rotate through four buffers: the fifth evaluation returns the address of the
// first, while the second and fourth texts still read "b" and "d". Code that needs a text for
// longer must copy it.
TEST(ExprSum, FourStringResultsStayValid) {
  const char* texts[5];
  const char* words[] = {"\"a\"", "\"b\"", "\"c\"", "\"d\"", "\"e\""};
  for (int i = 0; i < 5; ++i) {
    EvalSum(words[i]);
    texts[i] = CalcSumText;
  }
  EXPECT_EQ(texts[0], texts[4]);
  EXPECT_STREQ(texts[1], "b");
  EXPECT_STREQ(texts[3], "d");
}

TEST(ExprSum, DeepNestingEndsWithAnError) {
  std::string text(100000, '(');
  EvalResult r = EvalSum(text.c_str());
  EXPECT_EQ(r.type, 15u);
  std::string bangs(100000, '!');
  r = EvalSum(bangs.c_str());
  EXPECT_NE(r.error, 0);
}

// In the 3-3-2 form red has the low three bits, green the next three and blue the top two, so #007
// becomes 0xC0. The high byte tells the forms apart: 0x01 for this one, 0x02 for rgb() with red in
// the lowest byte, 0x40 for negative numbers.
TEST(ExprSum, Colours) {
  struct {
    const char* text;
    uint32_t colour;
  } cases[] = {
      {"#777", 0x010000FF}, {"#700", 0x01000007}, {"#007", 0x010000C0}, {"rgb(1,2,3)", 0x02000000 + 1 + 2 * 256 + 3 * 65536},
      {"-1", 0x400000FF},   {"-2", 0x400000FE},   {"12", 12},           {"red", 4},
      {"whiteish", 0},      {"white,", 7},        {"rgb(1.9,0,0)", 0x02000001},   // a name is a whole word
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(INTP_ReadColorAt(&p), c.colour) << c.text;
  }
  EXPECT_STREQ(INTP_FormatColor(0x010000C0), "#007");
  EXPECT_STREQ(INTP_FormatColor(0x02000000 + 1 + 2 * 256 + 3 * 65536), "rgb(1,2,3)");
  EXPECT_STREQ(INTP_FormatColor(0x400000FF), "-1");
  EXPECT_STREQ(INTP_FormatColor(0x400000FE), "-2");
  // Without a form marker only the low byte counts: 0x123 becomes 0x23, which is 35.
  EXPECT_STREQ(INTP_FormatColor(0x123), "35");
  for (uint32_t bits = 0; bits < 256; ++bits) {   // every 3-3-2 colour reads back from its text
    uint32_t c = 0x01000000 | bits;
    const char* p = INTP_FormatColor(c);
    // The text is copied before it is read back, so the check does not depend on how long the
    // returned pointer stays valid.
    std::string text = p;
    const char* q = text.c_str();
    EXPECT_EQ(INTP_ReadColorAt(&q), c) << text;
  }
}

TEST(ExprSum, EntryPoints) {
  const char* p = "3 + 4, rest";
  EXPECT_EQ(INTP_EvalIntAt(&p), 7);
  EXPECT_STREQ(p, ", rest");
  p = "1.5 ms";
  EXPECT_DOUBLE_EQ(INTP_EvalNumberAt(&p), 1.5);
  p = "\"x\"";
  EXPECT_EQ(INTP_EvalNumberAt(&p), INTP_NO_DOUBLE);
  EXPECT_STREQ(p, "\"x\"");   // no number: the cursor stays

  ParseContext ctx;
  INTP_InitParseContext(&ctx, "\"a\" + 1");
  EXPECT_EQ(INTP_CtxEvalInt(&ctx), 0);
  EXPECT_EQ(ctx.error, 11);
  INTP_InitParseContext(&ctx, "xx");
  INTP_CtxEvalInt(&ctx);
  EXPECT_EQ(ctx.error, 2);

  int32_t type = 0;
  uintptr_t value = 0;
  p = "2.5";
  EXPECT_EQ(INTP_EvalExprAt(&p, &type, &value), 0);
  // A float result travels as its 32 bits in the integer value, not as a converted number, so the
  // bits are copied back into a float to compare.
  uint32_t bits = static_cast<uint32_t>(value);
  float f;
  std::memcpy(&f, &bits, 4);
  EXPECT_EQ(f, 2.5f);

  // The return codes are 121 for a first argument of 2, 22 for a null text and 0 for success. The
  // blank behind 6*7 is skipped, so end points at "x".
  const char* end = nullptr;
  EXPECT_EQ(INTP_EvalText(2, "1", &value, &end, &type), 121);
  EXPECT_EQ(INTP_EvalText(1, nullptr, &value, &end, &type), 22);
  EXPECT_EQ(INTP_EvalText(1, "6*7 x", &value, &end, &type), 0);
  EXPECT_EQ(value, 42u);
  EXPECT_STREQ(end, "x");
  LogSourceId = 0;
}

TEST(ExprSum, GermanLocaleKeepsThePoint) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale may reuse the memory behind its result at the next call, so the name is copied
  // before the locale is switched.
  std::string restore = saved ? saved : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  EvalResult r = EvalSum("1.25 * 2");
  EXPECT_DOUBLE_EQ(r.d, 2.5);
  std::setlocale(LC_NUMERIC, restore.c_str());
}
}  // namespace
