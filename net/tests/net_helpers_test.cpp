// Fixed-point texts, the change hashes and IPv4 texts of the network helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "net/net_helpers.h"

namespace {

TEST(FloatToFixedText, WidthsRoundingAndOverflow) {
  const struct {
    double value;
    int before, after, size;
    const char* text;
  } cases[] = {
      {3.14159, 0, 2, 32, "3.14"},   {2.5, 3, 0, 32, "003"},     {-0.25, 1, 1, 32, "-0.3"},
      {-0.04, 1, 1, 32, "0.0"},      {0.999, 0, 2, 32, "1.00"},  {12.5, 0, 9, 32, "12.5000000"},
      {-7, 4, 0, 32, "-0007"},       {123.456, 0, 1, 6, "123.5"}, {123.456, 0, 1, 5, ""},
  };
  for (const auto& c : cases) {
    char buffer[32];
    int n = FloatToFixedText(buffer, c.size, c.before, c.after, c.value);
    EXPECT_STREQ(buffer, c.text) << c.value;
    EXPECT_EQ(n, *c.text ? int(strlen(c.text)) : -1) << c.value;
  }
  char buffer[8];
  EXPECT_EQ(FloatToFixedText(buffer, sizeof buffer, 0, 2, NAN), -1);
  EXPECT_EQ(FloatToFixedText(buffer, sizeof buffer, 0, 2, INFINITY), -1);
}

TEST(MurmurHash, ChangesWithEveryByteAndTheSeed) {
  EXPECT_EQ(MurmurHash2("", 0, 0), 0u);
  EXPECT_EQ(MurmurHash2("hello", 5, 0), 0xE56129CBu);
  std::string text = "The quick brown fox";
  uint32_t h = MurmurHash2(text.data(), int(text.size()), 7);
  for (size_t i = 0; i < text.size(); ++i) {
    std::string t = text;
    t[i] ^= 1;
    EXPECT_NE(MurmurHash2(t.data(), int(t.size()), 7), h) << i;
  }
  EXPECT_NE(MurmurHash2(text.data(), int(text.size()), 8), h);
  EXPECT_EQ(MurmurHashString("abc", 3), MurmurHash2("abc", 3, 3));
  EXPECT_EQ(MurmurHashString(nullptr, 5), MurmurHash2(nullptr, 0, 0));
}

TEST(IPv4Text, WritesAndParses) {
  char text[20];
  const uint8_t local[4] = {127, 0, 0, 1}, other[4] = {10, 1, 200, 3};
  EXPECT_STREQ(NET_IPv4ToText(local, text, sizeof text), "localhost");
  EXPECT_STREQ(NET_IPv4ToText(other, text, sizeof text), "10.1.200.3");
  EXPECT_STREQ(NET_IPv4ToText(other, text, 6), "10.1.");
  const struct {
    const char* input;
    int count;
    uint8_t bytes[4];
    const char* rest;
  } cases[] = {
      {"localhost:80", 4, {127, 0, 0, 1}, ":80"},
      {"10.0.0.300x", 4, {10, 0, 0, 44}, "x"},
      {"1.2", 2, {1, 2, 9, 9}, ""},
      {"7.", 1, {7, 9, 9, 9}, "."},
      {"x", 0, {9, 9, 9, 9}, "x"},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const auto& c = cases[k];
    uint8_t a[4] = {9, 9, 9, 9};
    const char* p = c.input;
    EXPECT_EQ(NET_ParseIPv4(&p, a), c.count) << c.input;
    EXPECT_STREQ(p, c.rest) << c.input;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], c.bytes[i]) << c.input << " byte " << i;
  }
  uint8_t a[4] = {};
  const char* p = "4294967551.0.0.1";   // 2^32 + 255: only the low byte counts
  EXPECT_EQ(NET_ParseIPv4(&p, a), 4);
  EXPECT_EQ(a[0], 255);
}

}  // namespace
