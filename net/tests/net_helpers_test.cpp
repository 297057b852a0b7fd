// Fixed-point and decimal texts, the change hashes, substring searches and the text-building cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "terminal/net/net_helpers.h"

namespace {

// Exercises small text and memory helpers, each called directly on local buffers. The number
// formatters fill a buffer of given size and report the length or a failure value. The append
// functions share one cursor and one end pointer, so a call continues where the one before
// stopped, and the return value tells how much was added. The hash and search tests only read
// their input.
TEST(FloatToFixedText, RightAlignedWithSignAndRounding) {
  // before is the least width of the part ahead of the point, sign included. Halves round away
  // from zero, and a value that rounds to zero shows a blank instead of its minus sign. At most 7
  // decimals are written. The format 1, 2 is refused with size 7; with size 8 it is accepted, and
  // a longer number is cut to 7 characters.
  const struct {
    double value;
    int before, after, size;
    const char* text;   // "" = -1
  } cases[] = {
      {-0.004, 1, 2, 16, " 0.00"},  {3.14159, 1, 3, 16, "3.142"},   {3e9, 1, 2, 16, ""},
      {2.5, 3, 0, 16, "  3"},       {-7, 4, 0, 16, "  -7"},         {-12.5, 2, 1, 16, "-12.5"},
      {-0.25, 1, 1, 16, "-0.3"},    {0.999, 1, 2, 16, "1.00"},      {12.5, 1, 9, 16, "12.5000000"},
      {1.5, 1, 2, 7, ""},           {1.5, 4, 3, 8, ""},             {123456.78, 1, 2, 8, "123456."},
      {-2147483647.0, 1, 0, 16, "-2147483647"},                    {0.0001, 1, 4, 16, "0.0001"}, {0.25, 1, 1, 16, "0.3"},
  };
  for (const auto& c : cases) {
    char buffer[32] = "junk";
    int n = FloatToFixedText(buffer, c.size, c.before, c.after, c.value);
    // An empty expected text stands for the failure value -1; the buffer is then not looked at.
    EXPECT_EQ(n, *c.text ? int(strlen(c.text)) : -1) << c.value;
    if (n >= 0) {
      EXPECT_STREQ(buffer, c.text) << c.value;
    }
  }
  char buffer[16];
  EXPECT_EQ(FloatToFixedText(buffer, sizeof buffer, 1, 2, NAN), -1);
  EXPECT_EQ(FloatToFixedText(buffer, sizeof buffer, 1, 2, INFINITY), -1);
  EXPECT_EQ(FloatToFixedText(nullptr, 16, 1, 2, 1.0), -1);
}

TEST(UIntToDecText, WidthAndFit) {
  char b[16];
  EXPECT_EQ(UIntToDecText(42, b, sizeof b, 5), 5);
  EXPECT_STREQ(b, "   42");
  EXPECT_EQ(UIntToDecText(4294967295u, b, sizeof b, 0), 10);
  EXPECT_STREQ(b, "4294967295");
  strcpy(b, "keep");
  EXPECT_EQ(UIntToDecText(12345, b, 5, 0), 0);   // five digits and the terminator need 6
  // When the number does not fit, the result is 0 and the old text stays untouched.
  EXPECT_STREQ(b, "keep");
}

TEST(MurmurHash, PublishedValuesAndSensitivity) {
  EXPECT_EQ(MurmurHash2("", 0, 0), 0u);
  EXPECT_EQ(MurmurHash2("hello", 5, 0), 0xE56129CBu);
  // Unaligned data hashes like aligned data.
  char buffer[16] = "xhello";
  EXPECT_EQ(MurmurHash2(buffer + 1, 5, 0), 0xE56129CBu);
  std::string text = "The quick brown fox";
  uint32_t h = MurmurHash2(text.data(), int(text.size()), 7);
  // Flips the lowest bit of each character in turn. The 19 characters are four blocks of 4 and a
  // tail of 3, so whole blocks and leftover bytes are both covered.
  for (size_t i = 0; i < text.size(); ++i) {
    std::string t = text;
    t[i] ^= 1;
    EXPECT_NE(MurmurHash2(t.data(), int(t.size()), 7), h) << i;
  }
  EXPECT_EQ(MurmurHashString("abc", 3), MurmurHashString("abc", 3));
  EXPECT_NE(MurmurHashString("abc", 3), MurmurHashString("abd", 3));
  // A null text hashes like an empty one whatever length is passed with it.
  EXPECT_EQ(MurmurHashString(nullptr, 5), MurmurHashString("", 0));
}

TEST(FindSubstring, CaseWindowAndControlCharacters) {
  const char* s = "xABCx";
  EXPECT_EQ(FindSubstringEx(s, "abc", 5, 1), s + 1);
  EXPECT_EQ(FindSubstringEx(s, "abc", 5, 0), nullptr);
  EXPECT_EQ(FindSubstringEx(s, "ABC", 3, 0), nullptr);   // the match must lie in the first 3 characters
  EXPECT_EQ(FindSubstringEx(s, "ABC", 4, 0), s + 1);
  EXPECT_EQ(FindSubstringEx(s, "BCx", 0, 2), s + 2);     // n <= 0 with bit 1: up to 255, cut at the end
  EXPECT_EQ(FindSubstringEx("ab", "abc", 10, 2), nullptr);
  // Returns the place behind the match: found at 1, three characters long, so 4.
  EXPECT_EQ(FindSubstringEnd(s, "abc", 5, 1), s + 4);
  // Here the third argument is the length of the word sought, 0 meaning all of it, not the size of
  // the window as in the calls above.
  EXPECT_EQ(FindSubstringPos("hello world", "WORLD", 0, 1), 6);
  EXPECT_EQ(FindSubstringPos("hello\nworld", "world", 0, 0), -1);   // a control character ends the search
  EXPECT_EQ(FindSubstringPos("hello", "lox", 2, 0), 3);             // only "lo" is sought
}

TEST(TextCursor, AppendsKeepRoomAndTerminate) {
  char b[12];
  // The fill marks bytes that were never written, which the checks at the end of the buffer depend
  // on.
  memset(b, '#', sizeof b);
  char* cur = b;
  const char* end = b + sizeof b;
  EXPECT_EQ(HttpSrv_AppendInt(&cur, end, -7, 4), 4);
  EXPECT_STREQ(b, "  -7");
  // "-7" needs two places and the width allows one: nothing is written and the cursor stays.
  EXPECT_EQ(HttpSrv_AppendInt(&cur, end, -7, 1), 0);
  EXPECT_STREQ(b, "  -7");
  // The cursor stands at 4, so five letters fill places 4 to 8, the terminator goes to 9, and 10
  // and 11 stay free.
  EXPECT_EQ(HttpSrv_AppendText(&cur, end, "abcdefghij"), 5);   // 12 bytes: 2 kept free, 1 terminator
  EXPECT_STREQ(b, "  -7abcde");
  EXPECT_EQ(HttpSrv_AppendChar(&cur, end, 'z'), 0);
  EXPECT_EQ(HttpSrv_AppendInt(&cur, end, 5, 0), 0);
  EXPECT_EQ(b[10], '#');   // the last two bytes are never written
  EXPECT_EQ(b[11], '#');

  char big[64];
  cur = big;
  HttpSrv_AppendPrintf(&cur, big + sizeof big, "%d-%s", 12, "x");
  HttpSrv_AppendCrLf(&cur, big + sizeof big);
  HttpSrv_AppendTextN(&cur, big + sizeof big, "hello", 2);
  EXPECT_STREQ(big, "12-x\r\nhe");

  char pad[16] = "abc";
  EXPECT_EQ(HttpSrv_PadWithBlanks(pad, 6), pad + 6);
  EXPECT_STREQ(pad, "abc   ");
  strcpy(pad, "abcdefgh");
  // A text longer than the width is cut so that its last column is still a blank: three letters
  // and one blank for width 4.
  HttpSrv_PadWithBlanks(pad, 4);
  EXPECT_STREQ(pad, "abc ");

  char html[12];
  // An entity is written whole or not at all, so the output never ends in half of one.
  EXPECT_EQ(HttpSrv_EscapeHtml("a<b>&", html, sizeof html), 6);   // "&gt;" would pass the limit
  EXPECT_STREQ(html, "a&lt;b");
  // Exactly three capitals are required: a lower-case letter may follow, a fourth capital may not.
  EXPECT_EQ(HttpSrv_IsThreeCapitals("ABCd"), 1);
  EXPECT_EQ(HttpSrv_IsThreeCapitals("ABCD"), 0);
  EXPECT_EQ(HttpSrv_IsThreeCapitals("AB"), 0);
  // Memory filled with FF counts as not set, just like memory filled with zeros; a single other
  // byte is enough for 1.
  EXPECT_EQ(MemIsSet("\xFF\xFF\xFF\xFF", 4), 0);
  EXPECT_EQ(MemIsSet("\0\0\0\0", 4), 0);
  EXPECT_EQ(MemIsSet("\0\0\x01\0", 4), 1);
}

}  // namespace
