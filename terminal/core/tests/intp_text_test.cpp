/*
 * Runs the interpreter's text readers on short inputs and checks both the value returned and the
 * place where reading stopped. Many of the readers share the global IntpCursor, so AtText sets it
 * for one case at a time; the others take the address of a caller's cursor and are tried on a
 * local pointer. Errors go to globals as well, and the first one sticks, so tests that touch them
 * clear them by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {
// Points the global cursor at a text for one reader and puts it back afterwards.
struct AtText {
  const char* saved;
  // The initialiser copies the old cursor before the body overwrites it, so nested uses unwind in
  // the right order.
  explicit AtText(const char* text) : saved(IntpCursor) { IntpCursor = text; }
  ~AtText() { IntpCursor = saved; }
};
}  // namespace

TEST(IntpText, ErrorTexts) {
  EXPECT_STREQ(INTP_ErrorText(0), "no error");
  EXPECT_STREQ(INTP_ErrorText(129), "internal error - SORRY !");
  EXPECT_STREQ(INTP_ErrorText(6), "missing ' [ '");
  EXPECT_STREQ(INTP_ErrorText(63), "Warning: Loop variable not specified after 'next'");
  EXPECT_STREQ(INTP_ErrorText(70), "'if' without 'endif'");
  EXPECT_STREQ(INTP_ErrorText(86), "'proc' without 'endproc'");
  EXPECT_STREQ(INTP_ErrorText(29), "unknown error code (29)");
  EXPECT_STREQ(INTP_ErrorText(200), "unknown error code (200)");
  EXPECT_STREQ(INTP_ErrorText(255), "unknown error code (255)");
  int known = 0;
  // Counts the codes that have a text of their own. Comparing 18 characters covers just the fixed
  // words of the fallback and leaves out the number in parentheses. Adding or removing an error
  // text changes the expected total.
  for (int code = 0; code < 256; ++code)
    if (std::strncmp(INTP_ErrorText(code), "unknown error code", 18) != 0) ++known;
  EXPECT_EQ(known, 107);
}

TEST(IntpText, InitResetsTheInterpreterState) {
  // Every global checked below for its reset starts with a value that differs from the reset one,
  // so a field that INTP_Init forgets shows up.
  IntpErrorCode = 5;
  IntpLocation = {3, 4, 5};
  IntpReportsOff = 1;
  IntpInputValue = {7, 1.5, "x", 3};
  std::strcpy(IntpFirstErrorText, "old");
  INTP_Init();
  EXPECT_EQ(IntpCursor, IntpResultText);
  EXPECT_EQ(IntpOutCursor, IntpResultText);
  EXPECT_EQ(IntpErrorCode, 0);
  EXPECT_EQ(IntpLocation.globalEvent, -1);
  EXPECT_EQ(IntpLocation.line, -1);
  EXPECT_EQ(IntpReportsOff, 0);
  EXPECT_EQ(IntpInputValue.d, INTP_NO_DOUBLE);
  EXPECT_EQ(IntpInputValue.text, nullptr);
  EXPECT_EQ(IntpFirstErrorText[0], 0);
  INTP_SetError(2);
  INTP_SetError(3);
  EXPECT_EQ(IntpErrorCode, 2);   // the first error wins
  // The error code outlives this test, and while it is set a later INTP_SetError would not be
  // recorded.
  IntpErrorCode = 0;
}

TEST(IntpText, ReadInt) {
  // With flags 0 the prefix picks the radix: 0x and $ hexadecimal, % binary, # decimal. Flag 1
  // reads bare digits as hexadecimal, so 1F gives 31, and flag 2 as binary, so 101 gives 5.
  // Clamping applies to decimal numbers; hexadecimal ones keep their low 32 bits, which is why
  // 0x1FFFFFFFF also gives -1.
  struct Case { const char* text; int flags; int32_t value; const char* rest; } cases[] = {
      {" -0x1F,", 0, -31, ","}, {"%101", 0, 5, ""}, {"#12", 0, 12, ""}, {"1F", 1, 31, ""},
      {"101", 2, 5, ""},        {"$ff", 0, 255, ""}, {"+-7", 0, -7, ""}, {"12a", 0, 12, "a"},
      // Numbers beyond 32 bits are read whole and clamped, never wrapped.
      {"99999999999999", 0, INT32_MAX, ""}, {"-99999999999999", 0, INT32_MIN, ""}, {"4294967296", 0, INT32_MAX, ""},
      {"3000000000", 0, INT32_MAX, ""},    {"0xFFFFFFFF", 0, -1, ""},                {"0x1FFFFFFFF", 0, -1, ""},
      {"#99999999999999999999999", 0, INT32_MAX, ""},
  };
  for (const auto& c : cases) {
    AtText at(c.text);
    EXPECT_EQ(INTP_ReadInt(c.flags), c.value) << c.text;
    EXPECT_STREQ(IntpCursor, c.rest) << c.text;
  }
}

// The wide reading of the same numbers: whether 32 bits hold them as INTP_ReadInt gives them, and
// their whole value otherwise, at each limit of the range.
TEST(IntpText, ReadIntWideAtTheLimits) {
  // A hexadecimal number fits as a bit pattern: 0xFFFFFFFF fits although its wide value is
  // 4294967295, while the same number in decimal does not. Beyond 64 bits both wide readings
  // saturate, the double at the unsigned limit and the integer at INT64_MAX.
  struct Case { const char* text; int fits; double wide; int64_t value64; } cases[] = {
      {"2147483646", 1, 2147483646.0, 2147483646},    {"2147483647", 1, 2147483647.0, 2147483647},
      {"2147483648", 0, 2147483648.0, 2147483648LL},  {"-2147483648", 1, -2147483648.0, -2147483648LL},
      {"-2147483649", 0, -2147483649.0, -2147483649LL}, {"4294967295", 0, 4294967295.0, 4294967295LL},
      {"4294967296", 0, 4294967296.0, 4294967296LL},  {"0xFFFFFFFF", 1, 4294967295.0, 4294967295LL},
      {"0x100000000", 0, 4294967296.0, 4294967296LL}, {"99999999999999", 0, 99999999999999.0, 99999999999999LL},
      {"99999999999999999999", 0, 18446744073709551615.0, INT64_MAX},
  };
  for (const auto& c : cases) {
    {
      AtText at(c.text);
      double wide = 0;
      // Neither answer is -1, so a reader that leaves the flag unwritten fails the comparison.
      int fits = -1;
      int32_t v = INTP_ReadIntWide(0, &wide, &fits);
      EXPECT_EQ(fits, c.fits) << c.text;
      EXPECT_EQ(wide, c.wide) << c.text;
      // Goes through 64 bits because 4294967295.0 is outside the int32_t range and converting it
      // directly would be undefined. Masked and narrowed, it becomes -1, the value INTP_ReadInt
      // gives.
      if (fits) EXPECT_EQ(v, int32_t(int64_t(c.wide) & 0xFFFFFFFF)) << c.text;
      EXPECT_EQ(*IntpCursor, 0) << c.text;
    }
    // The first reader has used up the text, so the cursor is set to its start again for the
    // 64-bit reader.
    AtText at(c.text);
    EXPECT_EQ(INTP_ReadInt64(0), c.value64) << c.text;
  }
}

TEST(IntpText, ReadDecimalClampsNeverWraps) {
  // The count covers digits alone, not blanks or a sign: "-3000000000" has 11 characters and 10
  // digits. Counting goes on after the value has been clamped, so 99999999999999 reports 14.
  struct Case { const char* text; int32_t value; int digits; } cases[] = {
      {"3000000000", 2147483647, 10}, {"-3000000000", INT32_MIN, 11 - 1}, {"  +42", 42, 2},
      {"2147483648", 2147483647, 10}, {"-2147483648", INT32_MIN, 10},
      {"4294967297", INT32_MAX, 10}, {"99999999999999", INT32_MAX, 14}, {"-99999999999999", INT32_MIN, 14},
  };
  for (const auto& c : cases) {
    AtText at(c.text);
    int32_t digits = -1;
    EXPECT_EQ(INTP_ReadDecimal(&digits), c.value) << c.text;
    EXPECT_EQ(digits, c.digits) << c.text;
  }
}

TEST(IntpText, ReadFloat) {
  // A point followed by another point is not taken, so "1..5" stops after the 1. Exponent digits
  // are consumed but not counted, and the exponent 31 is passed over without being applied,
  // leaving 2.
  struct Case { const char* text; double value; int digits; const char* rest; } cases[] = {
      {"1..5", 1, 1, "..5"},
      {"1.05", 1.05, 3, ""},
      {"2e31", 2, 1, ""},
      {"-2.5e-1", -0.25, 2, ""},
      {"3.14159265358979", 3.14159265358979, 15, ""},
      {"x", 0, 0, "x"},
  };
  for (const auto& c : cases) {
    AtText at(c.text);
    EXPECT_NEAR(INTP_ReadFloat(), c.value, 1e-12) << c.text;
    // The reader leaves its digit count in a global. A count of 0 tells text without a number,
    // such as "x", from a real zero.
    EXPECT_EQ(IntpDigitCount, c.digits) << c.text;
    EXPECT_STREQ(IntpCursor, c.rest) << c.text;
  }
}

TEST(IntpText, ReadUnsignedAndHex) {
  {
    AtText at("0x1g");
    // The 0x prefix overrides the radix passed in; in plain radix 10 the reading would end at the
    // x with 0.
    EXPECT_EQ(INTP_ReadUnsigned(10), 1u);
  }
  {
    AtText at("789");
    EXPECT_EQ(INTP_ReadUnsigned(8), 7u);   // a digit at or above the radix ends the number
  }
  {
    AtText at("  0x1A2b z");
    int32_t count = 0;
    EXPECT_EQ(INTP_ReadHexCounted(&count), 0x1A2Bu);
    // The count takes in the prefix but not the leading blanks: 0x1A2b is 6 characters with 4
    // digits.
    EXPECT_EQ(count, 6);
  }
  const char* p = " $C0 ";
  EXPECT_EQ(INTP_ReadHexAt(&p), 0xC0u);
  EXPECT_STREQ(p, " ");
  uint8_t bytes[4];
  const char* end = nullptr;
  EXPECT_EQ(INTP_ParseHexBytes("01 a2  FF:33", bytes, 4, &end), 3);
  EXPECT_EQ(bytes[1], 0xA2);
  EXPECT_STREQ(end, ":33");
  // The capacity ends this reading, and the end pointer stands on the first pair not stored, so a
  // caller can go on from there.
  EXPECT_EQ(INTP_ParseHexBytes("0102030405", bytes, 2, &end), 2);
  EXPECT_STREQ(end, "030405");
  p = "5g";
  EXPECT_EQ(INTP_NextHexDigitAt(&p), 5);
  // A character that is no hexadecimal digit is returned as itself and still consumed. At the end
  // of the text the result is 0 and the cursor stays on the terminator.
  EXPECT_EQ(INTP_NextHexDigitAt(&p), 'g');
  EXPECT_EQ(INTP_NextHexDigitAt(&p), 0);
  EXPECT_EQ(*p, 0);
  // Three bytes take 8 characters plus the terminator, exactly 9. The fourth byte no longer fits
  // and is left out whole.
  char dump[9];
  const uint8_t data[] = {1, 0xAB, 0xFF, 4};
  INTP_HexDump(data, 4, dump, sizeof dump);
  EXPECT_STREQ(dump, "01 AB FF");
}

TEST(IntpText, AcceptorsAndMatchers) {
  {
    AtText at("  = 5");
    EXPECT_EQ(INTP_SkipAssign(), 1);
  }
  // A doubled equals sign is a comparison, so it must not be taken as an assignment, not even
  // after a colon. The context variant below differs: it takes := from ":==" and leaves the last
  // sign.
  for (const char* text : {"==", ":==", "x"}) {
    AtText at(text);
    EXPECT_EQ(INTP_SkipAssign(), 0) << text;
  }
  ParseContext ctx;
  INTP_InitParseContext(&ctx, " :==");
  EXPECT_EQ(ctx.guard1, 0xAB);
  EXPECT_EQ(ctx.guard2, 0xCD);
  EXPECT_EQ(INTP_CtxTakeAssign(&ctx), 1);
  EXPECT_STREQ(ctx.cursor, "=");
  INTP_InitParseContext(&ctx, "  Then_x");
  EXPECT_EQ(INTP_CtxAcceptKeywordNoCase("THEN", &ctx), 1);   // '_' does not join the word here
  EXPECT_STREQ(ctx.cursor, "_x");

  const char* p = " BOOLEAN";
  // The keyword must end where the word ends. On failure the cursor goes back in front of the
  // blank as well, so the caller can try the next keyword.
  EXPECT_EQ(INTP_AcceptKeywordAt("BOOL", &p), 0);
  EXPECT_STREQ(p, " BOOLEAN");
  p = "++x";
  EXPECT_EQ(INTP_AcceptIncrementAt(&p), 1);
  p = "+++";
  EXPECT_EQ(INTP_AcceptIncrementAt(&p), 0);
  p = "  abc";
  EXPECT_EQ(INTP_AcceptTextAt(&p, "abd"), 0);
  EXPECT_STREQ(p, "  abc");

  // Two characters decide here: // starts a comment, a single = is an assignment, and ! counts
  // only with = after it.
  struct Case { const char* text; int op; } ops[] = {{"+1", 1}, {"//c", 0}, {"/2", 1}, {"==", 1}, {"!=", 1},
                                                      {"=", 0}, {"!x", 0}, {"|", 1}, {"a", 0}};
  for (const auto& c : ops) EXPECT_EQ(INTP_IsOperatorStart(c.text), c.op) << c.text;
}

TEST(IntpText, ParenthesesAndArguments) {
  // The text starts inside an open parenthesis. The quoted one is ignored and the pair around b is
  // nested, so the last one closes.
  const char* p = "a, \")\" , (b)) tail";
  EXPECT_EQ(INTP_SkipPastClosingParen(&p), 1);
  EXPECT_STREQ(p, " tail");
  p = "(\"";
  EXPECT_EQ(INTP_SkipPastClosingParen(&p), 0);
  EXPECT_EQ(*p, 0);

  char buf[8];
  {
    AtText at("f(1,2), next");
    EXPECT_EQ(INTP_CopyArgText(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "f(1,2)");
    EXPECT_STREQ(IntpCursor, ", next");
  }
  {
    // The copy is cut at 7 characters plus terminator, but the cursor still moves over the whole
    // argument to the parenthesis that ends it.
    AtText at("\"a,)\" + averyverylongname)");
    EXPECT_EQ(INTP_CopyArgText(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "\"a,)\" +");
    EXPECT_STREQ(IntpCursor, ")");
  }
  {
    AtText at("");
    EXPECT_EQ(INTP_CopyArgText(buf, sizeof buf), 0);
  }
}

TEST(IntpText, NamesAndStrings) {
  char buf[9];
  // Only an escaped quote or backslash loses its backslash; \x keeps it. The limit of 8 excludes
  // the terminator, hence the ninth byte of the buffer, and the rest of an overlong name is
  // consumed unseen.
  struct Case { const char* text; int result; const char* stored; const char* rest; } cases[] = {
      {" \"a\\\"b\\\\c\\x\" z", 1, "a\"b\\c\\x", " z"},
      {"\xB0" "C rest", 1, "\xB0" "C", " rest"},
      {"(x", 0, "", "(x"},
      {"\"\"", 1, "", ""},
      {"\"open", 1, "open", ""},
      {"name_with%_long_tail", 1, "name_wit", ""},
  };
  for (const auto& c : cases) {
    AtText at(c.text);
    EXPECT_EQ(INTP_ReadNameOrString(buf, 8), c.result) << c.text;
    EXPECT_STREQ(buf, c.stored) << c.text;
    EXPECT_STREQ(IntpCursor, c.rest) << c.text;
  }
  const char* p = " \xA0_id3x+";
  char ident[4];
  // Here the size includes the terminator, so 3 characters are stored, while the result is the
  // full length of _id3x.
  EXPECT_EQ(INTP_ReadIdentAt(&p, ident, sizeof ident), 5);
  EXPECT_STREQ(ident, "_id");
  EXPECT_STREQ(p, "+");

  char escaped[8];
  // The escaped quote needs two characters plus the terminator. With one character left before the
  // terminator the pair is dropped rather than split.
  INTP_EscapeText("ab\"", escaped, 4);
  EXPECT_STREQ(escaped, "ab");
  // Escaping is the reader's inverse: what it writes between quotes reads back as the text, and a
  // backslash the reader keeps as it stands (a character code such as \x1B) is not doubled.
  const struct {
    // A backslash is doubled where the reader would otherwise act on it: before another backslash,
    // before a quote, or at the end, where it would escape the closing quote.
    const char *text, *written;
  } texts[] = {{"a\"b\\c", "a\\\"b\\c"}, {"\\x1B", "\\x1B"}, {"\\\\", "\\\\\\\\"}, {"end\\", "end\\\\"},
               {"\\\"", "\\\\\\\""}, {"", ""}};
  for (const auto& t : texts) {
    char buf[40], back[40];
    INTP_EscapeText(t.text, buf, sizeof buf);
    EXPECT_STREQ(buf, t.written) << t.text;
    const std::string quoted = std::string("\"") + buf + "\"";
    IntpCursor = quoted.c_str();
    INTP_ReadNameOrString(back, sizeof back - 1);
    EXPECT_STREQ(back, t.text) << quoted;
  }
  // The tail is three backslashes and a t. The first two become one and \t is not translated, so
  // two backslashes and the t remain.
  char text[] = "x\\ny\\r\\\\\\t";
  INTP_UnescapeCrLf(text);
  EXPECT_STREQ(text, "x\ny\r\\\\t");
  char trim[] = "ab  ";
  INTP_TrimTrailingBlanks(trim);
  EXPECT_STREQ(trim, "ab");
  INTP_DeleteChar(trim);
  EXPECT_STREQ(trim, "b");
  EXPECT_EQ(INTP_TextLength("abcdef", 4), 4);
}

TEST(IntpText, DataTypeNames) {
  struct Case { const char* text; int code; } cases[] = {
      {"BOOLEAN", 1}, {"BOOL", 1}, {"uint16_t", 6}, {"W", 6}, {"DOMAIN", 15}, {"XYZ", -1},
      {" INT16 x", 3}, {"F64", 17}, {"???", 0}, {"I32", 4}, {"Ix", -1},
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(INTP_ParseDataTypeName(&p), c.code) << c.text;
  }
  EXPECT_STREQ(INTP_DataTypeName(15), "???");
  EXPECT_STREQ(INTP_DataTypeName(17), "F64");
  EXPECT_STREQ(INTP_DataTypeName(0), "UNKNOWN");
}

TEST(IntpText, NonBreakingSpaceIsSkippedAndReported) {
  Log_Open();
  TraceHist_Clear();
  IntpFirstErrorText[0] = 0;
  {
    // The blank before the 7 also ends the hexadecimal escape; without it the compiler would read
    // the 7 as part of the character code.
    AtText at(" \xA0 7");
    EXPECT_EQ(INTP_SkipSpaces(), '7');
  }
  EXPECT_NE(std::string(IntpFirstErrorText).find("non breaking spaces"), std::string::npos);
  EXPECT_EQ(std::string(IntpFirstErrorText).rfind("INTP: ", 0), 0u);
  Log_Close();
  IntpFirstErrorText[0] = 0;
}
