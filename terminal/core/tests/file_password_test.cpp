/*
 * Checks the password key, the scrambling of text lines with that key, and the bounded text
 * helpers. Key 0 stands for no password and leaves a line as it is; with the other keys tried
 * here, scrambling and unscrambling work in place, keep the length and undo each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/file_password.h"

TEST(FilePassword, KeysAreFifteenBitsAndZeroOnlyForNoPassword) {
  EXPECT_EQ(PWD_KeyFromPassword(""), 0);
  EXPECT_EQ(PWD_KeyFromPassword(nullptr), 0);
  for (const char* p : {"a", "b", "secret", "a much longer password of forty chars!!"}) {
    uint16_t k = PWD_KeyFromPassword(p);
    EXPECT_GT(k, 0) << p;
    EXPECT_LE(k, 32767) << p;
  }
  EXPECT_NE(PWD_KeyFromPassword("secret"), PWD_KeyFromPassword("Secret"));
}

TEST(FilePassword, EveryLineByteRoundTripsAndScrambledLinesStayPrintable) {
  std::string all;
  for (int c = 32; c < 256; ++c) all += char(c);
  std::string longLine;
  for (int i = 0; i < 4096; ++i) longLine += char(32 + (i * 7) % 224);
  for (uint16_t key : {uint16_t(1), uint16_t(12345), uint16_t(32767)}) {
    for (const std::string& plain : {all, longLine, std::string("x"), std::string("\"\\")}) {
      std::string buf = plain;
      // Room for 4096 characters plus the closing zero; the same buffer is both source and target
      // below.
      buf.resize(4097, 0);
      ScrambleTextLine(buf.c_str(), buf.data(), 4096, key);
      std::string scrambled(buf.c_str());
      ASSERT_EQ(scrambled.size(), plain.size());
      for (unsigned char c : scrambled) ASSERT_GE(c, 32);
      // Very short lines may come out unchanged, so a difference is asked only of the longer ones.
      if (plain.size() > 8) {
        EXPECT_NE(scrambled, plain);
      }
      UnscrambleTextLine(buf.c_str(), buf.data(), 4096, key);
      EXPECT_EQ(std::string(buf.c_str()), plain) << "key " << key;
    }
  }
  char out[16];
  ScrambleTextLine("plain", out, sizeof out, 0);
  EXPECT_STREQ(out, "plain");
  UnscrambleTextLine("plain", out, sizeof out, 0);
  EXPECT_STREQ(out, "plain");
}

TEST(FilePassword, ComparisonAndBoundedCopy) {
  EXPECT_TRUE(PWD_Equal("abc", "abc"));
  EXPECT_FALSE(PWD_Equal("abc", "abd"));
  EXPECT_FALSE(PWD_Equal("abc", "abcd"));
  EXPECT_FALSE(PWD_Equal("", "a"));
  EXPECT_TRUE(PWD_Equal(nullptr, ""));
  char dst[4] = {'x', 'x', 'x', 'x'};
  // A text that fills the field leaves no closing zero, so the result is read by its length, not
  // as a C string.
  PWD_CopyText("abcdef", dst, 4);
  EXPECT_EQ(std::string(dst, 4), "abcd");
  PWD_CopyText("ab", dst, 4);
  EXPECT_STREQ(dst, "ab");
  EXPECT_EQ(AskPassword(nullptr, nullptr, dst, nullptr), 0) << "no dialog: nothing confirmed";
}
