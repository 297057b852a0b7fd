/*
 * Checks how the script's typed values are converted, printed, compared, joined and assigned. A
 * value is a type word plus a 32-bit payload: scalars sit in the payload itself, while strings and
 * doubles keep their contents in a heap block that the payload refers to. Tests that create such
 * blocks therefore release them, and several finish by counting the blocks still in use. Tables of
 * cases feed the longer tests, and the expected figures pin down the edges: truncation,
 * saturation, narrowing, missing blocks and mixed text encodings.
 */
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_fixture.h"

namespace {
// Copies the bit pattern rather than the number, because a float travels in the payload as raw
// bits: 1.5f becomes 0x3FC00000, where a cast would give 1.
uint32_t Bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
float FloatOf(const ScriptValue& v) {
  float f;
  memcpy(&f, &v.payload, 4);
  return f;
}
// Encoding marks that are OR-ed into the type word of a string. They are 1, 2 and 3 shifted left
// by 20 bits; ConvertStringEncoding takes the same numbers unshifted.
constexpr uint32_t DOS = 0x100000, ANSI = 0x200000, UTF8 = 0x300000;
}  // namespace

using ScriptConversionTest = ScriptStoreTest;

TEST_F(ScriptConversionTest, ScalarsToIntAndDouble) {
  // The type decides how much of the payload counts and whether it is signed: a byte of 300 reads
  // as 300 - 256 = 44, and 0xFFFF is -1 as INT16 but 65535 as WORD. Floats are cut toward zero,
  // infinities stop at the ends of the int range and NaN becomes 0. A DWORD with all bits set
  // reads as -1 even as a double, and a reference yields its own payload, not what it points to.
  struct Case { uint32_t type; uint32_t payload; int32_t asInt; double asDouble; } cases[] = {
      {ST_INT, uint32_t(INT_MIN), INT_MIN, double(INT_MIN)},
      {ST_FLOAT, Bits(-2.7f), -2, double(-2.7f)},
      {ST_FLOAT, Bits(NAN), 0, NAN},
      {ST_FLOAT, Bits(INFINITY), INT_MAX, INFINITY},
      {ST_FLOAT, Bits(-INFINITY), INT_MIN, -INFINITY},
      {ST_INT16, 0xFFFF, -1, -1},
      {ST_WORD, 0xFFFF, 65535, 65535},
      {ST_BYTE, 300, 44, 44},
      {ST_CHAR, 0x1C1, 0xC1, 0xC1},
      {ST_DWORD, 0xFFFFFFFF, -1, -1},
      {ST_BOOL, 1, 1, 1},
      {ST_COLOR, 0xF800, 0xF800, 0xF800},
      {ST_ANY, 5, 0, 0},
      {STF_REF, 0x40, 0x40, 0x40},
  };
  for (const Case& c : cases) {
    ScriptValue v{c.type, c.payload};
    EXPECT_EQ(ScriptVal_AsInt(&v), c.asInt) << "type " << c.type;
    double d = ScriptVal_AsDouble(&v);
    // NaN is unequal to itself, so an equality check would fail on the right result.
    if (std::isnan(c.asDouble)) EXPECT_TRUE(std::isnan(d));
    else EXPECT_EQ(d, c.asDouble) << "type " << c.type;
  }
  EXPECT_EQ(ScriptVal_AsInt(nullptr), 0);
}

TEST_F(ScriptConversionTest, StringsAndDoublesToNumbers) {
  // Reading stops at the first character that does not fit, and text without a number gives 0. The
  // integer reader stops at the 'e' of "1e3" and returns 1, where the double reader returns 1000.
  // One past INT_MAX comes out as INT_MIN, unlike an infinite float, which saturates.
  struct Case { const char* text; int32_t asInt; double asDouble; } cases[] = {
      {"-12abc", -12, -12}, {"3.75", 3, 3.75}, {"", 0, 0}, {"abc", 0, 0}, {"+7", 7, 7},
      {"1e3", 1, 1000}, {"2147483648", INT_MIN, 2147483648.0},
  };
  for (const Case& c : cases) {
    ScriptValue v{0, 0};
    ScriptVal_SetString(&v, c.text, 0, OWNER_TEMP);
    EXPECT_EQ(ScriptVal_AsInt(&v), c.asInt) << c.text;
    EXPECT_DOUBLE_EQ(ScriptVal_AsDouble(&v), c.asDouble) << c.text;
    // Each round owns a string block; without this release the block count at the end of the test
    // would not be 0.
    ScriptVal_Release(&v);
  }
  // The same text gives 7 through ScriptVal_AsDouble in the table above, so the two readers are
  // not interchangeable.
  ScriptValue plus{0, 0};
  ScriptVal_SetString(&plus, "+7", 0, OWNER_TEMP);
  EXPECT_EQ(ScriptVal_AsDoublePrecise(&plus), 0.0);   // the double reader takes no '+'
  ScriptVal_Release(&plus);
  // A string with payload 0 has no block. It reads as 0 and needs no release.
  ScriptValue empty{ST_STRING, 0};
  EXPECT_EQ(ScriptVal_AsInt(&empty), 0);
  ScriptValue d{0, 0};
  // Doubles outside the int range saturate in the same way as floats. The second SetDouble reuses
  // the variable, so one release at the end is enough.
  ScriptVal_SetDouble(&d, -1e300);
  EXPECT_EQ(ScriptVal_AsInt(&d), INT_MIN);
  ScriptVal_SetDouble(&d, NAN);
  EXPECT_EQ(ScriptVal_AsInt(&d), 0);
  ScriptVal_Release(&d);
  // A double without its block counts as 0.0 here, although its text form in the next test is
  // "NAN".
  ScriptValue noBlock{ST_DOUBLE, 0};
  EXPECT_EQ(ScriptVal_AsDouble(&noBlock), 0.0);
  EXPECT_EQ(UsedBlocks(), 0);
}

TEST_F(ScriptConversionTest, ScalarTexts) {
  ScriptValue dbl{0, 0};
  // The table rows made from dbl carry the same payload, so dbl has to stay alive until the loop
  // is over and is released once.
  ScriptVal_SetDouble(&dbl, 1.0 / 3);
  // The size limits the digits: the same third prints with 8 digits for 16 bytes and with 16
  // digits for 20. Flag 1 quotes and escapes a character. A bool prints as a word for 1 but as a
  // number for 7, and a colour gets its name if it has one: 31 << 11 is clRed, while 30 << 11
  // falls back to RGB with red scaled to 247.
  struct Case { ScriptValue v; int size; int flags; const char* text; } cases[] = {
      {{ST_INT, uint32_t(INT_MIN)}, 20, 0, "-2147483648"},
      {{ST_FLOAT, Bits(1.5f)}, 20, 0, "1.500000"},
      {{ST_INT16, 0x8000}, 20, 0, "-32768"},
      {{ST_DWORD, 0xFFFFFFFF}, 20, 0, "4294967295"},
      {{ST_BOOL, 1}, 20, 0, "TRUE"},
      {{ST_BOOL, 7}, 20, 0, "7"},
      {{ST_COLOR, 31u << 11}, 20, 0, "clRed"},
      {{ST_COLOR, 30u << 11}, 20, 0, "RGB(247,0,0)"},
      {{ST_COLOR, 0x400000FE}, 20, 0, "clTransparent"},
      {{ST_CHAR, 'A'}, 20, 0, "A"},
      {{ST_CHAR, '\''}, 20, 1, "'\\''"},
      {{ST_CHAR, 0}, 20, 1, "'\\0'"},
      {{ST_DOUBLE, 0}, 20, 0, "NAN"},
      {dbl, 16, 0, "0.33333333"},
      {dbl, 20, 0, "0.3333333333333333"},
      {{SCRIPT_CODEADDR, 0x1234}, 20, 0, "c:01234"},
      {{ST_TIMER, 0}, 20, 0, "??"},
  };
  for (const Case& c : cases) {
    char buf[40];
    ScriptVal_ScalarToText(&c.v, buf, c.size, c.flags);
    EXPECT_STREQ(buf, c.text);
  }
  char small[9];
  EXPECT_EQ(ScriptVal_ScalarToText(&cases[0].v, small, sizeof small, 0), 0);
  EXPECT_STREQ(small, "??");
  ScriptVal_Release(&dbl);
}

TEST_F(ScriptConversionTest, StringComparison) {
  // The texts differ first at index 90 and then also at index 79, so a comparison limited to a
  // shorter prefix would wrongly report them as equal.
  std::string a(100, 'x'), b(100, 'x');
  b[90] = 'y';
  EXPECT_LT(ScriptStr_Compare(a.c_str(), 0, b.c_str(), 0), 0);   // the whole texts count
  b[79] = 'y';
  EXPECT_LT(ScriptStr_Compare(a.c_str(), 0, b.c_str(), 0), 0);
  // A null text equals another null text and sorts before "a".
  EXPECT_EQ(ScriptStr_Compare(nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(ScriptStr_Compare(nullptr, 0, "a", 0), -1);
  EXPECT_EQ(ScriptStr_Compare("a", 0, nullptr, 0), 1);
  EXPECT_EQ(ScriptStr_Compare("ab", 0, "abc", 0), -1);
  // Texts with different marks are compared by character, not by byte: the one-byte and the
  // two-byte form of the same letter are equal.
  EXPECT_EQ(ScriptStr_Compare("\xE4", ANSI, "\xC3\xA4", UTF8), 0);   // a-umlaut both ways
  EXPECT_EQ(ScriptStr_Compare("\x84", DOS, "\xE4", ANSI), 0);
  // As a signed byte 0xE4 is -28, which sorts before 'a' with 97.
  EXPECT_LT(ScriptStr_Compare("\xE4", ANSI, "a", ANSI), 0);           // signed bytes
  EXPECT_EQ(ScriptStr_Compare("\xFF", UTF8, "\xE4", ANSI), 1);        // undecodable
}

TEST_F(ScriptConversionTest, EncodingConversions) {
  char out[64];
  // Encodings are 1 for DOS, 2 for ANSI, 3 for UTF-8 and 0 for unmarked. An undecodable byte
  // becomes 0xFD in ANSI, equal to the low byte of U+FFFD, and decoding goes on with the next
  // character, so the 'z' after 0xFF survives. With equal encodings nothing is decoded, which is
  // why malformed bytes pass unchanged.
  struct Case { const char* in; int from; int to; const char* out; } cases[] = {
      {"\xE4\x80", 2, 3, "\xC3\xA4\xE2\x82\xAC"},    // a-umlaut, euro sign
      {"\xC3\xA4\xE2\x82\xAC", 3, 2, "\xE4\x80"},
      {"\x84\x10", 1, 3, "\xC3\xA4\xE2\x96\xB6"},    // DOS a-umlaut, arrow glyph
      {"\xC3\xA4", 3, 1, "\x84"},
      {"\xC0\x80", 3, 2, "\xFD"},                    // overlong NUL decodes to U+FFFD, no ANSI byte
      {"\xED\xA0\x80", 3, 3, "\xED\xA0\x80"},        // same encoding: plain copy
      {"\xFFz", 3, 3, "\xFFz"},
      {"\xFFz", 3, 2, "\xFDz"},
      {"plain", 0, 3, "plain"},
  };
  for (const Case& c : cases) {
    ConvertStringEncoding(c.in, c.from, out, sizeof out, c.to);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // A null source still leaves a terminated, empty result, so the caller can print the buffer
  // without checking.
  EXPECT_EQ(ConvertStringEncoding(nullptr, 1, out, sizeof out, 3), 0);
  EXPECT_STREQ(out, "");
  // 100 letters would grow to 200 bytes. With room for 16 the result is cut, the returned count
  // stays at 12 or less and the terminator still fits.
  std::string longText(100, '\xE4');
  EXPECT_LE(ConvertStringEncoding(longText.c_str(), 2, out, 16, 3), 12);
  EXPECT_LT(strlen(out), 16u);
  // Source and destination are the same buffer while the text grows from 2 to 3 bytes. Writing
  // directly would overwrite the 'x' before it was read.
  strcpy(out, "\xE4x");
  ConvertStringEncoding(out, 2, out, sizeof out, 3);
  EXPECT_STREQ(out, "\xC3\xA4x");
  // Counts bytes without the terminator: 2 + 2 + 1 = 5.
  EXPECT_EQ(ScriptStrUtf8Size(ANSI, "\xE4\xE4z"), 5);
  EXPECT_EQ(ScriptStrUtf8Size(UTF8, "\xC3\xA4"), 2);
}

TEST_F(ScriptConversionTest, SetStringLengthsAndConcatenation) {
  std::string big(40000, 'q');
  ScriptValue v{0, 0};
  // The last argument is the number of characters to take: -1 takes the whole text, 0 gives an
  // empty string and 3 the first three. Even with -1 a string ends at 32767 characters, so 40000
  // are cut.
  ASSERT_EQ(ScriptVal_SetStringN(&v, "old", 0, OWNER_TEMP, -1), 1);
  ASSERT_EQ(ScriptVal_SetStringN(&v, big.c_str(), 0, OWNER_TEMP, 0), 1);
  EXPECT_STREQ(ScriptVal_Text(&v), "");
  ASSERT_EQ(ScriptVal_SetStringN(&v, big.c_str(), 0, OWNER_TEMP, -1), 1);
  EXPECT_EQ(strlen(ScriptVal_Text(&v)), 32767u);
  ScriptVal_SetStringN(&v, "abcdef", ANSI, OWNER_TEMP, 3);
  EXPECT_STREQ(ScriptVal_Text(&v), "abc");
  EXPECT_EQ(v.type, ST_STRING | ANSI);

  // Joining different encodings converts both sides to UTF-8, since neither one-byte set can be
  // assumed to hold the other's characters. Two unmarked strings give a result marked ANSI.
  ScriptValue dos{0, 0}, ansi{0, 0}, u1{0, 0}, u2{0, 0};
  ScriptVal_SetString(&dos, "\x84", DOS, OWNER_TEMP);
  ScriptVal_SetString(&ansi, "\xE4", ANSI, OWNER_TEMP);
  ScriptVal_Concat(&dos, &ansi);
  EXPECT_EQ(dos.type, ST_STRING | UTF8);
  EXPECT_STREQ(ScriptVal_Text(&dos), "\xC3\xA4\xC3\xA4");
  ScriptVal_SetString(&u1, "a", 0, OWNER_TEMP);
  ScriptVal_SetString(&u2, "b", 0, OWNER_TEMP);
  ScriptVal_Concat(&u1, &u2);
  EXPECT_EQ(u1.type, ST_STRING | ANSI);
  EXPECT_STREQ(ScriptVal_Text(&u1), "ab");
  // A right operand that is not a string leaves the left one as it was; the number is not turned
  // into text.
  ScriptValue i{ST_INT, 5};
  ScriptVal_Concat(&u1, &i);
  EXPECT_STREQ(ScriptVal_Text(&u1), "ab");
  // 2 + 1500 characters: the result has to outgrow the block that held "ab".
  std::string kilo(1500, 'k');
  ScriptVal_SetString(&u2, kilo.c_str(), 0, OWNER_TEMP);
  ScriptVal_Concat(&u1, &u2);
  EXPECT_EQ(strlen(ScriptVal_Text(&u1)), 1502u);
  for (ScriptValue* x : {&v, &dos, &ansi, &u1, &u2}) ScriptVal_Release(x);
  EXPECT_EQ(UsedBlocks(), 0);
  EXPECT_EQ(ScriptHeap_Audit(), 0);
}

TEST_F(ScriptConversionTest, ConcatenationThatCannotGetABufferLeavesTheLeftString) {
  ScriptValue left{0, 0}, right{0, 0};
  std::string part(700, 'p');
  ScriptVal_SetString(&left, part.c_str(), 0, OWNER_TEMP);
  ScriptVal_SetString(&right, part.c_str(), 0, OWNER_TEMP);
  // Uses up the heap until not even 64 bytes are left. This has to follow the two SetString calls,
  // which need blocks of their own; the joined text would need 1400 characters.
  while (ScriptHeap_Alloc(64, OWNER_TEMP)) {}
  ScriptVal_Concat(&left, &right);
  EXPECT_EQ(strlen(ScriptVal_Text(&left)), 700u);
}

TEST_F(ScriptConversionTest, ConversionInPlace) {
  ScriptValue v{0, 0};
  // The string's block must be given back by the conversion itself: the plain assignment to v a
  // few lines on would otherwise lose it, and the final block count would show it.
  ScriptVal_SetString(&v, "123xyz", 0, OWNER_TEMP);
  ASSERT_EQ(ScriptVal_ConvertInPlace(&v, ST_INT, OWNER_TEMP), 1);
  EXPECT_EQ(v.type, ST_INT);
  EXPECT_EQ(v.payload, 123u);
  v = {ST_INT, 300};
  // Converting to a byte changes the type but leaves 300 in the payload. The narrowing to 44
  // happens when the value is read.
  ScriptVal_ConvertInPlace(&v, ST_BYTE, OWNER_TEMP);
  EXPECT_EQ(v.type, ST_BYTE);
  EXPECT_EQ(v.payload, 300u);
  EXPECT_EQ(ScriptVal_AsInt(&v), 44);
  v = {ST_INT, 7};
  ScriptVal_ConvertInPlace(&v, ST_FLOAT, OWNER_TEMP);
  EXPECT_EQ(FloatOf(v), 7.0f);
  ScriptVal_ConvertInPlace(&v, ST_DOUBLE, OWNER_TEMP);
  EXPECT_EQ(ScriptVal_DoubleOf(&v), 7.0);
  // A number is not printed into a string by this conversion: the result is an empty string with
  // payload 0, and the double's block is released.
  ScriptVal_ConvertInPlace(&v, ST_STRING | UTF8, OWNER_TEMP);
  EXPECT_EQ(v.type, ST_STRING | UTF8);
  EXPECT_EQ(v.payload, 0u);
  // A string re-marked with another encoding keeps its text, re-encoded.
  ScriptVal_SetString(&v, "\xE4", ANSI, OWNER_TEMP);
  ScriptVal_ConvertInPlace(&v, ST_STRING | UTF8, OWNER_TEMP);
  EXPECT_STREQ(ScriptVal_Text(&v), "\xC3\xA4");
  // An unknown target type is refused with 0.
  EXPECT_EQ(ScriptVal_ConvertInPlace(&v, 0x1FF, OWNER_TEMP), 0);
  ScriptVal_Release(&v);
  EXPECT_EQ(UsedBlocks(), 0);
}

TEST_F(ScriptConversionTest, ChangeDetection) {
  // An int and a byte of 5 count as the same, but a float of 5 does not, although it is
  // numerically equal: its payload is the bit pattern 0x40A00000.
  ScriptValue a{ST_INT, 5}, b{ST_BYTE, 5}, c{ST_FLOAT, Bits(5.0f)};
  EXPECT_EQ(ScriptVal_Differs(&a, &b), 0);
  EXPECT_EQ(ScriptVal_Differs(&a, &c), 1);
  ScriptValue w1{ST_WORD, 1}, w2{ST_WORD, 2};
  EXPECT_EQ(ScriptVal_Differs(&w1, &w2), 1);
  ScriptValue s1{0, 0}, s2{0, 0}, d1{0, 0}, d2{0, 0};
  std::string x(100, 'x'), y(100, 'x');
  // The difference sits near the end, so a comparison of just the beginning would miss the change.
  y[95] = 'y';
  ScriptVal_SetString(&s1, x.c_str(), ANSI, OWNER_TEMP);
  ScriptVal_SetString(&s2, y.c_str(), ANSI, OWNER_TEMP);
  EXPECT_EQ(ScriptVal_Differs(&s1, &s2), 1);
  ScriptVal_SetDouble(&d1, 1.5);
  ScriptVal_SetDouble(&d2, 2.5);
  EXPECT_EQ(ScriptVal_Differs(&d1, &d2), 1);
  for (ScriptValue* v : {&s1, &s2, &d1, &d2}) ScriptVal_Release(v);
}

TEST_F(ScriptConversionTest, AssignmentConvertsIntoTheDestinationType) {
  ScriptValue src{0, 0};
  ScriptVal_SetDouble(&src, 2.9);
  // A destination that already has a type keeps it, and the source is converted: 2.9 becomes 2 and
  // -2.9 becomes -2, cut toward zero.
  ScriptValue dst{ST_INT, 0};
  EXPECT_EQ(ScriptVal_Assign(&src, &dst, OWNER_TEMP), 1);
  EXPECT_EQ(int32_t(dst.payload), 2);
  EXPECT_EQ(ScriptLastAssignChanged, 1);
  ScriptVal_SetDouble(&src, -2.9);
  ScriptVal_Assign(&src, &dst, OWNER_TEMP);
  EXPECT_EQ(int32_t(dst.payload), -2);

  ScriptValue text{0, 0};
  ScriptVal_SetString(&text, "keep", 0, OWNER_TEMP);
  // The return value tells three outcomes apart: 1 for a stored value, 11 for an int offered to a
  // string and 0 for a float offered to one.
  ScriptValue five{ST_INT, 5};
  EXPECT_EQ(ScriptVal_Assign(&five, &text, OWNER_TEMP), 11);
  EXPECT_STREQ(ScriptVal_Text(&text), "keep");
  ScriptValue flt{ST_FLOAT, Bits(1.0f)};
  EXPECT_EQ(ScriptVal_Assign(&flt, &text, OWNER_TEMP), 0);

  // Type 0 means that the destination takes over the source's type. The text is copied into a
  // block of its own, so both values must be released.
  ScriptValue untyped{0, 0};
  ScriptValue utf{0, 0};
  ScriptVal_SetString(&utf, "\xC3\xA4", UTF8, OWNER_TEMP);
  EXPECT_EQ(ScriptVal_Assign(&utf, &untyped, OWNER_TEMP), 1);
  EXPECT_EQ(untyped.type, ST_STRING | UTF8);
  EXPECT_STREQ(ScriptVal_Text(&untyped), "\xC3\xA4");
  EXPECT_NE(untyped.payload, utf.payload);

  ScriptValue color{ST_COLOR, 0x1234}, anyv{0, 0};
  ScriptVal_Assign(&color, &anyv, OWNER_TEMP);
  EXPECT_EQ(anyv.type, ST_COLOR);
  EXPECT_EQ(anyv.payload, 0x1234u);
  EXPECT_EQ(ScriptVal_Assign(&five, &color, OWNER_TEMP), 0);
  EXPECT_EQ(color.payload, 0x1234u);
  // 321 is 0x141, of which a character keeps the low byte 0x41 = 65. Assignment narrows the stored
  // payload, unlike ScriptVal_ConvertInPlace.
  ScriptValue ch{ST_CHAR, 0}, n321{ST_INT, 321};
  ScriptVal_Assign(&n321, &ch, OWNER_TEMP);
  EXPECT_EQ(ch.payload, 65u);
  // A null reference is refused with 0 instead of writing to offset 0.
  ScriptValue nullRef{STF_REF | ST_INT, 0};
  EXPECT_EQ(ScriptVal_Assign(&five, &nullRef, OWNER_TEMP), 0);

  // The slot gets its type first; the assignment through the reference then lands in the slot and
  // leaves the reference itself alone.
  Script_GlobalSlot(1)->value = {ST_INT, 0};
  ScriptValue ref{STF_REF | ST_INT, Script_SlotOffset(1)};
  EXPECT_EQ(ScriptVal_Assign(&five, &ref, OWNER_TEMP), 1);
  EXPECT_EQ(Script_GlobalSlot(1)->value.payload, 5u);
  for (ScriptValue* v : {&src, &text, &untyped, &utf}) ScriptVal_Release(v);
  EXPECT_EQ(UsedBlocks(), 0);
}
