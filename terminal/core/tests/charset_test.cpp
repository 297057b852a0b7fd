/*
 * Checks the conversions between DOS, Windows and Unicode text, partly against rows that a Python
 * script prints and partly against hand-written byte sequences. Reference() hands the script's
 * lines to the first two tests; each takes the rows whose first word is its own, "B" for a single
 * byte or "S" for a UTF-16 string, and skips itself when there are none. The other tests carry
 * their expected values in the code. Encoded bytes are mostly compared as hex text, so that a
 * failure prints readable values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/core/charset.h"
#include "terminal/core/serial_port_list.h"

namespace {
// Reads two digits per byte, so "c3a4" gives C3 A4. A single digit left at the end is dropped, and
// an empty string gives no bytes.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The cast matters: a negative char would be widened to ffffff84 instead of 84, and the buffer has
// room for just two digits and the zero.
std::string ToHex(const char* data, int n) {
  std::string out;
  char two[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(data[i]));
    out += two;
  }
  return out;
}

// Lines of the reference script, run once; empty when python3 is not there.
const std::vector<std::string>& Reference() {
  // The static is filled by the first call, so both tests share one run of the script.
  static std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::string command = std::string("python3 ") + VISTREL_SOURCE_DIR + "/terminal/core/tests/charset_reference.py";
    // popen starts a shell, so without python3 the pipe still opens and simply delivers no lines.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) out.emplace_back(line);
    pclose(pipe);
    return out;
  }();
  return lines;
}

uint32_t Decode1(const char* bytes, int32_t encoding) {
  // The start value shows up in a failure if nothing was decoded. The second slot is spare, for a
  // zero that may follow the character.
  uint32_t cp[2] = {0xDEAD, 0xDEAD};
  STR_DecodeToUnicode(bytes, encoding, cp, nullptr, 1);
  return cp[0];
}

// Eight bytes are enough for one character, at most four bytes in UTF-8, and its terminator.
std::string EncodeHex(uint32_t cp, int32_t encoding) {
  char out[8];
  int n = STR_EncodeFromUnicode(&cp, 1, encoding, sizeof out, out);
  return ToHex(out, n);
}
}  // namespace

TEST(Charset, SingleByteSetsMatchPythonCodecs) {
  if (Reference().empty()) GTEST_SKIP() << "python3 not available";
  int bytesSeen = 0;
  for (const std::string& line : Reference()) {
    std::istringstream in(line);
    std::string kind, utf8;
    // ansi is negative where Windows-1252 assigns no character. The expected value is then 0x8000
    // plus the byte, so 0x8D gives 0x808D; only 0x81 has a value of its own.
    int b, dos, ansi;
    in >> kind;
    if (kind != "B") continue;
    in >> b >> dos >> ansi >> utf8;
    ++bytesSeen;
    char text[2] = {char(b), 0};
    // Byte 0 is counted but not decoded, because as text it is just the terminator.
    if (b == 0) continue;
    // Four control codes are expected as triangle symbols here, whatever the script's DOS column
    // says about them.
    uint32_t wantDos = b == 0x10 ? 0x25B6 : b == 0x11 ? 0x25C0 : b == 0x1E ? 0x25B2 : b == 0x1F ? 0x25BC : uint32_t(dos);
    EXPECT_EQ(Decode1(text, ceDOS), wantDos) << "byte " << b;
    EXPECT_EQ(Decode1(text, ceUnknown), wantDos) << "byte " << b;
    // The unassigned Windows-1252 positions decode to values no text holds.
    uint32_t wantAnsi = ansi >= 0 ? uint32_t(ansi)
                        : b == 0x81 ? 0x25AF
                                    : 0x8000u + uint32_t(b);
    EXPECT_EQ(Decode1(text, ceANSI), wantAnsi) << "byte " << b;
    // Only the upper half is converted back to bytes and through UTF-8.
    if (b >= 0x80) {
      EXPECT_EQ(EncodeHex(uint32_t(dos), ceDOS), ToHex(text, 1)) << "byte " << b;
      if (ansi >= 0) {
        EXPECT_EQ(EncodeHex(uint32_t(ansi), ceANSI), ToHex(text, 1)) << "byte " << b;
      }
      EXPECT_EQ(EncodeHex(uint32_t(dos), ceUnicode), utf8) << "byte " << b;
      std::vector<uint8_t> u = FromHex(utf8);
      // The decoder is given no length, so the text needs its own terminator.
      u.push_back(0);
      EXPECT_EQ(Decode1(reinterpret_cast<const char*>(u.data()), ceUnicode), uint32_t(dos)) << "byte " << b;
    }
  }
  // Catches a script that stopped halfway, which would otherwise pass with fewer rows.
  EXPECT_EQ(bytesSeen, 256);
}

TEST(Charset, Utf16ToUtf8MatchesPythonCodecs) {
  if (Reference().empty()) GTEST_SKIP() << "python3 not available";
  for (const std::string& line : Reference()) {
    std::istringstream in(line);
    std::string kind, utf16, utf8;
    in >> kind;
    if (kind != "S") continue;
    in >> utf16 >> utf8;
    std::vector<uint8_t> bytes = FromHex(utf16);
    std::vector<uint16_t> units;
    // The low byte comes first: E4 00 becomes 0x00E4. The shift binds tighter than the OR.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) units.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    units.push_back(0);
    char out[64];
    int n = UTL_Utf16ToUtf8(units.data(), out, sizeof out);
    EXPECT_EQ(ToHex(out, n), utf8);
    EXPECT_EQ(out[n], 0);
    // And back through the decoder.
    std::vector<uint8_t> u8 = FromHex(utf8);
    u8.push_back(0);
    uint32_t cps[16];
    int count = STR_DecodeToUnicode(reinterpret_cast<const char*>(u8.data()), ceUnicode, cps, nullptr, 16);
    char again[64];
    int m = STR_EncodeFromUnicode(cps, count, ceUnicode, sizeof again, again);
    EXPECT_EQ(ToHex(again, m), utf8);
  }
}

TEST(Charset, BrokenUtf8GivesReplacement) {
  // used is the number of bytes consumed. It also counts a character cut off by the end of the
  // text, which yields no output: E2 82 gives no character but uses 2.
  struct Case {
    const char* bytes;
    std::vector<uint32_t> want;
    int used;
  } cases[] = {
      {"\xC3\xA4", {0xE4}, 2},
      {"\xC0\x80", {0xFFFD}, 2},                    // overlong zero
      {"\xED\xA0\x80", {0xFFFD}, 3},                // surrogate
      {"\xE2\x82", {}, 2},                          // the text ends inside the character
      {"\xF4\x90\x80\x80", {0xFFFD}, 4},            // above U+10FFFF
      {"\xFF" "a", {0xFFFD, 'a'}, 2},               // starts no row
      {"\x80" "a", {0xFFFD, 'a'}, 2},               // stray continuation byte
      {"\xC3" "A", {0xFFFD, 'A'}, 2},               // the breaking byte is kept
      {"\xE2\x82\xAC", {0x20AC}, 3},
  };
  for (const auto& c : cases) {
    uint32_t out[8];
    int used = -1;
    int n = STR_DecodeToUnicode(c.bytes, ceUnicode, out, &used, 8);
    // Must be an ASSERT, because the loop below indexes want with n.
    ASSERT_EQ(n, int(c.want.size())) << ToHex(c.bytes, int(std::strlen(c.bytes)));
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.want[size_t(i)]);
    EXPECT_EQ(out[n], 0u);
    EXPECT_EQ(used, c.used);
  }
}

TEST(Charset, EncodingFallbacksAndBounds) {
  EXPECT_EQ(EncodeHex(0xE4, ceDOS), "84");
  EXPECT_EQ(EncodeHex(0xE4, ceANSI), "e4");
  EXPECT_EQ(EncodeHex(0x20AC, ceDOS), "ac");     // no DOS position: the low byte
  EXPECT_EQ(EncodeHex(0x20AC, ceUnicode), "e282ac");
  EXPECT_EQ(EncodeHex(0xD800, ceUnicode), "efbfbd");
  EXPECT_EQ(EncodeHex(0x110000, ceUnicode), "efbfbd");
  EXPECT_EQ(STR_AnsiToDosChar(0xE4), 0x84);
  EXPECT_EQ(STR_AnsiToDosChar(0x80), 168);      // the euro sign has no DOS position

  // Single-byte output is cut so that the terminator always fits.
  uint32_t text[5] = {'a', 'b', 'c', 'd', 'e'};
  char out[8];
  // Filling with X first shows that the terminator comes from the call and was not there before.
  std::memset(out, 'X', sizeof out);
  // The size counts the terminator, so 3 bytes hold two characters.
  EXPECT_EQ(STR_EncodeFromUnicode(text, 5, ceANSI, 3, out), 2);
  EXPECT_STREQ(std::string(out, 3).c_str(), "ab");
  // A 4-byte UTF-8 character that would leave no room for the terminator is not written.
  uint32_t emoji[2] = {'a', 0x1F600};
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(STR_EncodeFromUnicode(emoji, 2, ceUnicode, 5, out), 1);
  EXPECT_EQ(out[1], 0);
  // 32-bit units, least significant byte first, then four zero bytes.
  uint32_t units[1] = {0x1F600};
  char u32[8];
  // The result counts bytes of text, 4 for one unit, without the four zero bytes that fill the
  // rest of the 8.
  EXPECT_EQ(STR_EncodeFromUnicode(units, 1, ceCodeUnits32, 8, u32), 4);
  EXPECT_EQ(ToHex(u32, 8), "00f6010000000000");
  uint32_t back[4];
  EXPECT_EQ(STR_DecodeToUnicode(u32, ceCodeUnits32, back, nullptr, 4), 1);
  EXPECT_EQ(back[0], 0x1F600u);
}

TEST(Charset, Utf8SteppingAndCharAt) {
  // Three characters in four bytes. The literal is split because b is a hex digit and would be
  // read as part of the escape.
  const char* text = "a\xC3\xA4" "b";
  EXPECT_EQ(STR_Utf8CharCount(text, 100), 3);
  EXPECT_EQ(STR_Utf8CharCount(text, 2), 2);
  EXPECT_EQ(STR_Utf8CharOffset(text, 2), 3);
  const char* p = text;
  // The result is the number of steps that could not be made: 5 asked, 3 characters there, 2 left
  // over. The pointer stops on the terminator.
  EXPECT_EQ(STR_Utf8SkipChars(&p, 5), 2);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(STR_CharAt(text, ceUnicode, 1), 0xE4u);
  EXPECT_EQ(STR_CharAt(text, ceUnicode, 3), 0u);
  EXPECT_EQ(STR_CharAt("\x84", ceDOS, 0), 0xE4u);
  // A negative index and a null text both read as 0, like an index at the end.
  EXPECT_EQ(STR_CharAt("ab", ceANSI, -1), 0u);
  EXPECT_EQ(STR_CharAt(nullptr, ceANSI, 0), 0u);
}

TEST(Charset, BoundedCopyAndLength) {
  char buf[16];
  STR_CopyN(buf, "abcdefghi", 5);
  EXPECT_STREQ(buf, "abcd");
  STR_CopyN(buf, "ab", 5);
  EXPECT_STREQ(buf, "ab");
  // The length never looks past its bound: the text here has no terminator at all.
  char unterminated[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(STR_LengthN(unterminated, 4), 4);
  EXPECT_EQ(STR_LengthN("ab", 10), 2);
  // Reads two characters and adds the zero, so the source needs no terminator within that bound.
  STR_CopyN(buf, unterminated, 3);
  EXPECT_STREQ(buf, "wx");
}

TEST(Charset, DetectUrl) {
  // Result 1 is an address that begins with www, 2 one with a scheme, in either letter case. The
  // first match ends at the space, after 16 characters. An address with a comma or a second # is
  // refused whole and not cut there, and its length becomes 0.
  struct Case { const char* text; int result, length; } cases[] = {
      {"www.abc.de/x?a=1 rest", 1, 16},
      {"http://a.b/c#x#y", 0, 0},
      {"https://host.org/p, more", 0, 0},
      {"FTP://files.example/a\\b", 2, 23},
      {"http://a.b/x?q=1?r", 0, 0},
      {"http://a.b&c", 0, 0},
      {"mailto:a", 0, 0},
  };
  for (const auto& c : cases) {
    int length = -1;
    EXPECT_EQ(STR_DetectUrl(c.text, &length), c.result) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(Charset, Utf16Surrogates) {
  const uint16_t lonelyLow[] = {'a', 0xDC00, 'b', 0};
  const uint16_t lonelyHigh[] = {'a', 0xD83D, 'b', 0};
  char out[16];
  // The two halves differ: a lone low surrogate becomes U+FFFD, while a lone high one vanishes and
  // the character after it is kept.
  int n = UTL_Utf16ToUtf8(lonelyLow, out, sizeof out);
  EXPECT_EQ(ToHex(out, n), "61efbfbd62");
  n = UTL_Utf16ToUtf8(lonelyHigh, out, sizeof out);
  EXPECT_EQ(ToHex(out, n), "6162");
  // Output stops while fewer than 5 bytes of room are left.
  const uint16_t many[] = {'a', 'b', 'c', 'd', 'e', 'f', 0};
  // With 6 bytes, room is 6 before a, 5 before b and 4 before c, so two characters are written.
  n = UTL_Utf16ToUtf8(many, out, 6);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(out, "ab");
}

TEST(Charset, OneCharacterAtATime) {
  // valid tells broken bytes from a forbidden value: C3 followed by A is broken (0), while C0 80
  // is well formed but overlong (1). Both decode to U+FFFD. An empty text uses no bytes and counts
  // as valid.
  struct Case { const char* text; int32_t enc; uint32_t cp; int used, valid; } cases[] = {
      {"\x81", ceDOS, 0x00FC, 1, 1},          {"\x10", ceDOS, 0x25B6, 1, 1},
      {"\x80", ceANSI, 0x20AC, 1, 1},         {"\xC3\xBC", ceUnicode, 0x00FC, 2, 1},
      {"\xC3" "A", ceUnicode, 0xFFFD, 1, 0},  {"\xBF", ceUnicode, 0xFFFD, 1, 0},
      {"\xC0\x80", ceUnicode, 0xFFFD, 2, 1},  {"\xED\xA0\x80", ceUnicode, 0xFFFD, 3, 1},
      {"", ceUnicode, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // Start values that no row expects, so a result left unwritten fails.
    uint32_t cp = 1;
    int valid = -1;
    EXPECT_EQ(STR_DecodeChar(c.text, c.enc, &cp, &valid), c.used) << c.text;
    EXPECT_EQ(cp, c.cp) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
  char out[4] = {};
  EXPECT_EQ(STR_EncodeChar(0x00FC, ceDOS, out, 4), 1);
  EXPECT_EQ(uint8_t(out[0]), 0x81);
  EXPECT_EQ(STR_EncodeChar(0x20AC, ceANSI, out, 4), 1);
  EXPECT_EQ(uint8_t(out[0]), 0x80);
  EXPECT_EQ(STR_EncodeChar(0x20AC, ceUnicode, out, 2), 0) << "three bytes do not fit in two";
  EXPECT_EQ(STR_EncodeChar(0x20AC, ceUnicode, out, 4), 3);
}
