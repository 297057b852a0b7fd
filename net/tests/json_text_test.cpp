// The cursor-based JSON reader and writer and the IPv4 texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "terminal/net/json_text.h"
#include "terminal/core/charset.h"

namespace {

// Checks JSON functions that work directly on text, without building a tree. Readers take a
// position in the text and return a value, or a pointer to where it starts; the skipping and
// string functions also move the caller's cursor, so calls can be chained. The writer moves a
// cursor through a bounded buffer, and one test reads its output back. The last test covers IPv4
// addresses, parsed and formatted in the same cursor style. Tests are mostly tables of input,
// expected value and remaining text.
TEST(JsonFindKey, ExactNamesModesAndMalformedMembers) {
  const char* object = "{\"Port\":8080}";
  const char* v = JSON_FindKey(object, "Port", 0, nullptr);
  ASSERT_NE(v, nullptr);
  // The result points into the object's own text and is not cut at the end of the value, so the
  // caller reads on with one of the readers.
  EXPECT_EQ(std::string(v), "8080}");
  // A name has to match in full: neither a shorter name sought nor a shorter name present is
  // accepted.
  EXPECT_EQ(JSON_FindKey(object, "Por", 0, nullptr), nullptr);
  EXPECT_EQ(JSON_FindKey("{\"Nam\":1}", "Name", 0, nullptr), nullptr);
  // Nested objects are passed whole; a malformed member ends the search.
  v = JSON_FindKey(" { \"a\" : {\"b\":1, \"c\":[1,2]} , \"b\" : \"x\" }", "b", 0, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], '"');
  // "tru" is no valid value, so the search gives up there and never reaches b.
  EXPECT_EQ(JSON_FindKey("{\"a\":tru,\"b\":1}", "b", 0, nullptr), nullptr);
  EXPECT_EQ(JSON_FindKey("{\"a\":1,,\"b\":1}", "b", 0, nullptr), nullptr);
  EXPECT_EQ(JSON_FindKey("[1]", "b", 0, nullptr), nullptr);
  // Bare names and indexed members.
  EXPECT_EQ(JSON_FindKey("{a:1,b:2}", "b", 0, nullptr), nullptr);
  // With this mode unquoted text is accepted as a value too; x1 has to be skipped before b can be
  // found.
  v = JSON_FindKey("{a:x1,b:2}", "b", JSON_MODE_BARE_NAMES, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], '2');
  // With the index mode this is an input: only the member with subscript 3 counts, blanks around
  // the brackets allowed.
  int32_t index = 3;
  v = JSON_FindKey("{\"v[1]\":1,\"v\" [ 3 ]:33}", "v", JSON_MODE_INDEX, &index);
  ASSERT_NE(v, nullptr);   // "v[1]" is a name of its own; "v" [ 3 ] is the member sought
  EXPECT_EQ(JSON_ReadInt(v, 0), 33);
  v = JSON_FindKey("{v[1]:1,v [ 3 ]:33}", "v", JSON_MODE_INDEX | JSON_MODE_BARE_NAMES, &index);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(JSON_ReadInt(v, 0), 33);
  // A negative index accepts any subscript, and the one found is written back: v[1] comes first,
  // so index becomes 1.
  index = -1;
  v = JSON_FindKey("{v[1]:1,v[3]:33}", "v", JSON_MODE_INDEX | JSON_MODE_BARE_NAMES, &index);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(index, 1);
}

TEST(JsonReadString, EscapesEncodingsAndFullBuffer) {
  // The same escape gives one byte E9 in the ANSI encoding and the two UTF-8 bytes C3 A9 in the
  // other. An unknown escape such as \q yields its letter. Unquoted text ends at the comma, and a
  // string without a closing quote ends with the text.
  const struct {
    const char* json;
    int32_t encoding;
    const char* text;
  } cases[] = {
      {"\"a\\\"b\\\\c\\/d\"", ceANSI, "a\"b\\c/d"},
      {"\"\\u00E9\"", ceANSI, "\xE9"},
      {"\"\\u00e9\"", ceUnicode, "\xC3\xA9"},
      {"\"\xC3\xA9t\xC3\xA9\"", ceANSI, "\xE9t\xE9"},   // raw UTF-8 converted into the target
      {"\"\xC3\xA9\"", ceUnicode, "\xC3\xA9"},
      {"\"\\q\\t\"", ceANSI, "q\t"},
      {"  name_1,", ceANSI, "name_1"},
      {"\"open", ceANSI, "open"},
  };
  for (const auto& c : cases) {
    char b[40];
    const char* p = c.json;
    int n = JSON_ReadString(&p, b, sizeof b, c.encoding);
    EXPECT_STREQ(b, c.text) << c.json;
    EXPECT_EQ(n, int(strlen(c.text))) << c.json;
  }
  // 45 characters against a 40-byte buffer: 39 are kept and the last byte is the terminator.
  std::string long45 = "\"" + std::string(45, 'x') + "\"";
  const char* p = long45.c_str();
  char b[40];
  EXPECT_EQ(JSON_ReadString(&p, b, sizeof b, ceANSI), 39);
  EXPECT_EQ(strlen(b), 39u);
  EXPECT_EQ(p - long45.c_str(), 41);   // the 40th character passed, the cursor inside the string
}

TEST(JsonNumbers, IntegerAndFloatReaders) {
  // The integer reader applies the exponent before it drops the fraction, so "-0.5e1" gives -5 and
  // "25e-1" gives 2. It cuts towards zero and holds too large values at 2147483647. Quoted numbers
  // and booleans are read as numbers, and null yields the caller's default.
  const struct {
    const char* text;
    int32_t asInt;
    double asFloat;
  } cases[] = {
      {"\"12\"", 12, 12.0}, {"2e3", 2000, 2000.0}, {"-7.9", -7, -7.9}, {"1.5e3", 1500, 1500.0},
      {"null", -99, -99.0}, {"0.5", 0, 0.5},       {"-0.25", 0, -0.25}, {"12.75", 12, 12.75},
      {"1e2", 100, 100.0},  {"true", 1, 1.0},      {"false", 0, 0.0},   {"25e-1", 2, 2.5},
      {"99999999999", 2147483647, 99999999999.0}, {"-0.5e1", -5, -5.0},
      {"99999999999e9", 2147483647, 99999999999e9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSON_ReadInt(c.text, -99), c.asInt) << c.text;
    // The tolerance grows with the value: about 1e-9 near zero and about 100 for 99999999999.
    EXPECT_NEAR(JSON_ReadFloat(c.text, -99.0), c.asFloat, 1e-9 * (1 + std::fabs(c.asFloat))) << c.text;
  }
}

TEST(JsonSkipValue, TypesAndDelimiters) {
  // Mode 1 allows bare words as values, but not ones that begin like a literal, as "truex" and
  // "nothing" do, and not bare member names inside an object. Objects tolerate a missing comma
  // between members; arrays do not. In each failing row the cursor stays at the start, so rest
  // equals the full length.
  const struct {
    const char* text;
    int mode, type, rest;   // rest: characters left behind the value
  } cases[] = {
      {"true", 0, JSON_TRUE, 0},          {"true}", 0, JSON_TRUE, 1},      {"truex", 0, JSON_NONE, 5},
      {"truex", 1, JSON_NONE, 5},         {"nothing", 1, JSON_NONE, 7},    {"value", 1, JSON_BARE_NAME, 0},
      {" -12.5e3,", 0, JSON_NUMBER, 1},   {"[1, [2], {\"a\":3}]", 0, JSON_ARRAY, 0},
      {"[1 2]", 0, JSON_NONE, 5},         {"[,1]", 0, JSON_NONE, 4},       {"{\"a\":1 \"b\":2}", 0, JSON_OBJECT, 0},
      {"{a:1}", 1, JSON_NONE, 5},         {"\"x\\\"y\"z", 0, JSON_STRING, 1}, {"[1,", 0, JSON_NONE, 3},
      {"", 0, JSON_NONE, 0},
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    int type = -1;
    int n = JSON_SkipValue(&p, c.mode, &type);
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(n > 0, c.type != JSON_NONE) << c.text;
    EXPECT_EQ(int(strlen(p)), c.rest) << c.text;
  }
  const char* p = " 5 , 6";
  // Steps over the value, the blank behind it and the comma, and leaves the cursor right after the
  // comma.
  EXPECT_EQ(JSON_SkipValueThenChar(&p, ','), 1);
  EXPECT_STREQ(p, " 6");
}

TEST(JsonWriteString, EscapesAndStaysInside) {
  char b[64];
  char* cur = b;
  JSON_WriteString(&cur, b + sizeof b, "a\"b\\c\nd\x01");
  EXPECT_STREQ(b, "\"a\\\"b\\\\c\\nd\\u0001\"");
  cur = b;
  // A null text is written as an empty string, so the output stays valid JSON.
  JSON_WriteString(&cur, b + sizeof b, nullptr);
  EXPECT_STREQ(b, "\"\"");
  // Cut short, the string still closes and never splits an escape.
  char small[8];
  cur = small;
  JSON_WriteString(&cur, small + sizeof small, "ab\"cdef");
  // Seven characters and the terminator fill the 8 bytes. A further letter would take the place of
  // the closing quote, so d is dropped. The cursor ends on the terminator.
  EXPECT_STREQ(small, "\"ab\\\"c\"");
  EXPECT_EQ(cur, small + 7);
  // What is written reads back to the same text.
  const char* original = "tab\there \"quoted\" back\\slash";
  cur = b;
  JSON_WriteString(&cur, b + sizeof b, original);
  const char* p = b;
  char back[64];
  JSON_ReadString(&p, back, sizeof back, ceANSI);
  EXPECT_STREQ(back, original);
}

TEST(IpText, ParseAndFormat) {
  const struct {
    const char* text;
    int count;
    uint8_t bytes[4];
    const char* rest;
  } cases[] = {
      {"192.168.0.7:8080", 4, {192, 168, 0, 7}, ":8080"},
      {"10.1", 2, {10, 1, 9, 9}, ""},
      {"localhost", 4, {127, 0, 0, 1}, ""},
      {"localhostx", 0, {9, 9, 9, 9}, "localhostx"},
      {"300.1.1.1", 0, {9, 9, 9, 9}, "300.1.1.1"},
      {"1.2.256.4", 2, {1, 2, 9, 9}, "256.4"},
      {"1.-2", 1, {1, 9, 9, 9}, "-2"},
      {"x", 0, {9, 9, 9, 9}, "x"},
  };
  for (const auto& c : cases) {
    uint8_t a[4] = {9, 9, 9, 9};
    const char* p = c.text;
    EXPECT_EQ(IP_ParseAddress(&p, a), c.count) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
    EXPECT_EQ(memcmp(a, c.bytes, 4), 0) << c.text;
  }
  char text[20];
  const uint8_t local[4] = {127, 0, 0, 1}, other[4] = {10, 0, 0, 2}, wide[4] = {255, 255, 255, 255};
  EXPECT_STREQ(IP_FormatAddress(local, text, sizeof text), "localhost");
  EXPECT_STREQ(IP_FormatAddress(other, text, sizeof text), "10.0.0.2");
  // An 8-byte buffer holds seven characters and the terminator, so the address is cut short
  // without an error.
  EXPECT_STREQ(IP_FormatAddress(wide, text, 8), "255.255");
}

}  // namespace
