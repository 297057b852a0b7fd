/*
 * Checks how script source text becomes values: number, character and string literals,
 * identifiers, white space, named constants, folded expressions, and the cursor and quoting
 * helpers beside them. A typical check points a parse cursor at a short text, calls one reader,
 * then compares the return value, the value produced and the text left at the cursor, since the
 * next reader starts where the last one stopped. Context, execution state and compile flags are
 * shared by all the tests, so they are reset around each one. Strings and doubles occupy heap
 * blocks, which is why many checks end with a release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value_ops.h"

namespace {

// Holds one ParseContext that each At() call starts again. A check may therefore pass At() inline
// and look at pc.cursor afterwards, but a pointer kept from an earlier At() then shows the newer
// text.
class SourceReader : public ::testing::Test {
 protected:
  // The string literal test leaves the default encoding at 2 and TearDown does not touch it, so
  // clearing it here keeps later tests independent of their order.
  void SetUp() override {
    ScriptResetStores();
    ScriptHeap_Reset();   // string constants and doubles live on the heap
    ctx = GetScriptContext();
    state = Script_ExecState();
    state->resultCode = 0;
    ctx->currentLine = 0;
    ScriptCompileFlags = 0;
    ScriptDefaultStringEncoding = 0;
    ScriptResetSymbols();
  }
  void TearDown() override {
    state->resultCode = 0;
    ScriptCompileFlags = 0;
    ScriptResetSymbols();
  }
  // Clears the error number and error text, so a check of resultCode concerns the latest text
  // only. currentLine is left alone and carries over from call to call; tests that count lines set
  // it themselves.
  ParseContext* At(const char* text) {
    INTP_InitParseContext(&pc, text);
    pc.script = ctx;
    state->resultCode = 0;
    ctx->errorText[0] = 0;
    return &pc;
  }
  // A float is stored as its raw bits in the integer payload. Copying the bytes recovers it, while
  // a plain cast would convert the bit pattern as if it were a whole number.
  static float AsFloat(const ScriptValue& v) {
    float f;
    memcpy(&f, &v.payload, 4);
    return f;
  }

  ScriptContext* ctx = nullptr;
  ScriptExecState* state = nullptr;
  ParseContext pc{};
};

// A whole number that fits 32 bits stays ST_INT and may wrap, so 4294967295 becomes -1, while
// 12345678901 is too wide and becomes a double. A fraction or exponent gives a float. The 0x
// prefix counts only in lower case and without a sign: "-0x10" reads as 0 and stops at "x10".
TEST_F(SourceReader, NumberLiterals) {
  struct Case {
    const char* text;
    int ok;
    uint32_t type;
    double value;
    const char* rest;
  } cases[] = {
      {"0x1F", 1, ST_INT, 31, ""},
      {"0xffffFFFF;", 1, ST_INT, -1, ";"},
      {"0b101", 1, ST_INT, 5, ""},
      {"-0x10", 1, ST_INT, 0, "x10"},
      {"0X10", 1, ST_INT, 0, "X10"},
      {"1..5", 1, ST_INT, 1, "..5"},
      {"2.5e3", 1, ST_FLOAT, 2500, ""},
      {"1e31", 1, ST_FLOAT, 1e31, ""},        // the whole exponent
      {"3.4e38", 1, ST_FLOAT, 3.4e38, ""},
      {"1e40", 0, ST_INT, 0, ""},             // more than a float holds: refused
      {"1e-46", 0, ST_INT, 0, ""},            // less than a float keeps above zero: refused
      {"1.5e-2)", 1, ST_FLOAT, 0.015, ")"},
      {"-7 ", 1, ST_INT, -7, " "},
      {"+3", 1, ST_INT, 3, ""},
      {"  .5", 1, ST_FLOAT, 0.5, ""},
      {"123456789", 1, ST_INT, 123456789, ""},
      {"4294967295", 1, ST_INT, -1, ""},
      {"12345678901", 1, ST_DOUBLE, 12345678901.0, ""},
      {"12345678901.5", 1, ST_FLOAT, 12345678901.5, ""},
      {"-x", 0, ST_INT, 0, "x"},
      {"0x", 0, ST_INT, 0, ""},
      {"abc", 0, ST_INT, 0, "abc"},
  };
  for (const Case& c : cases) {
    // Seeded with 99 so that the refused rows prove something: the reader has to store ST_INT and
    // 0 even when it returns 0.
    ScriptValue v{99, 99};
    ParseContext* p = At(c.text);
    EXPECT_EQ(ScriptReadNumber(p, &v), c.ok) << c.text;
    EXPECT_EQ(v.type, c.type) << c.text;
    if (c.type == ST_INT) {
      // The expected value is held as a double, so both sides are brought to int32_t; 0xffffFFFF
      // then compares as -1.
      EXPECT_EQ(int32_t(v.payload), int32_t(c.value)) << c.text;
    } else if (c.type == ST_FLOAT) {
      EXPECT_FLOAT_EQ(AsFloat(v), float(c.value)) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(ScriptVal_DoubleOf(&v), c.value) << c.text;
    }
    EXPECT_STREQ(p->cursor, c.rest) << c.text;
    // Among these results only a double has a heap block behind its payload, so the other types
    // need no release.
    if (c.type == ST_DOUBLE) ScriptVal_Release(&v);
  }
}

// Same reader as above, but with SCF_DOUBLES set a fraction such as 0.1 keeps double precision and
// moves to the heap.
TEST_F(SourceReader, FractionsBecomeDoublesWhenAsked) {
  ScriptCompileFlags = SCF_DOUBLES;
  ScriptValue v{0, 0};
  ASSERT_EQ(ScriptReadNumber(At("0.1"), &v), 1);
  EXPECT_EQ(v.type, uint32_t(ST_DOUBLE));
  EXPECT_DOUBLE_EQ(ScriptVal_DoubleOf(&v), 0.1);
  int32_t owner = 0;
  // Freeing through the payload also reports who owned the block, which shows that a fresh double
  // starts as OWNER_TEMP. This takes the place of ScriptVal_Release; doing both would free the
  // block twice.
  ScriptHeap_Free(v.payload, &owner);
  EXPECT_EQ(owner, OWNER_TEMP);
}

// A plain character takes three bytes whatever the third one is, so 'Ax gives 65. An unknown
// escape gives the backslash itself: '\x' yields 92, with the x taken as the third byte and the
// real closing quote left over. Byte 0xE4 comes out as 228, not as a negative number.
TEST_F(SourceReader, CharacterLiterals) {
  struct Case {
    const char* text;
    int32_t value;
    const char* rest;
  } cases[] = {
      {"'A'", 65, ""}, {"'\\n'", 10, ""}, {"'\\r'+", 13, "+"}, {"'\\\\'", 92, ""},
      {"'\\\"'", 34, ""}, {"'\\x'", 92, "'"}, {"'\xE4'", 0xE4, ""}, {"'Ax", 65, ""},
  };
  for (const Case& c : cases) {
    ScriptValue v{0, 0};
    ParseContext* p = At(c.text);
    ASSERT_EQ(ScriptReadCharLiteral(p, &v), 1) << c.text;
    EXPECT_EQ(int32_t(v.payload), c.value) << c.text;
    EXPECT_STREQ(p->cursor, c.rest) << c.text;
  }
  ScriptValue v{0, 0};
  // With fewer than three bytes there is no complete literal, and the reader returns 0.
  EXPECT_EQ(ScriptReadCharLiteral(At("'"), &v), 0);
  EXPECT_EQ(ScriptReadCharLiteral(At("'a"), &v), 0);
}

// The prefix letter picks the encoding and converts the bytes: 0xE4 turns into C3 A4 after u, into
// 84 after d, and stays as it is after a. A \x escape needs two hex digits, otherwise it remains
// as text, and \x00 is dropped because a zero byte would end the string early. A refused literal,
// including one broken by a line end, leaves the cursor at its start.
TEST_F(SourceReader, StringLiterals) {
  struct Case {
    const char* text;
    int ok;
    const char* value;
    int encoding;
    const char* rest;
  } cases[] = {
      {"\"a\\x41\\n\" x", 1, "aA\n", 0, " x"},
      {"u\"\xE4\"", 1, "\xC3\xA4", 3, ""},
      {"a\"\xE4\"", 1, "\xE4", 2, ""},
      {"d\"\xE4\"", 1, "\x84", 1, ""},
      {"\"\xE4\"", 1, "\xE4", 0, ""},
      {"\"q\\\"uote\\\\\\r\"", 1, "q\"uote\\\r", 0, ""},
      {"\"zero\\x00dropped\"", 1, "zerodropped", 0, ""},
      {"\"tab\\there\\x4\"", 1, "tab\\there\\x4", 0, ""},
      {"\"no end", 0, "", 0, "\"no end"},
      {"\"line\nbreak\"", 0, "", 0, "\"line\nbreak\""},
      {"x\"not a prefix\"", 0, "", 0, "x\"not a prefix\""},
  };
  for (const Case& c : cases) {
    // The junk makes sure that a match comes from what the reader wrote, on the refused rows as
    // well.
    char buffer[64] = "junk";
    int enc = 0;
    ParseContext* p = At(c.text);
    EXPECT_EQ(ScriptReadStringLiteral(p, buffer, sizeof buffer, &enc), c.ok) << c.text;
    EXPECT_STREQ(buffer, c.value) << c.text;
    EXPECT_EQ(enc, c.encoding) << c.text;
    EXPECT_STREQ(p->cursor, c.rest) << c.text;
  }
  // Four bytes hold three characters and the terminator. The reader still consumes the whole
  // literal, so the cursor lands on "!" and parsing could go on after a cut string.
  char small[4];
  int enc = 0;
  EXPECT_EQ(ScriptReadStringLiteral(At("\"abcdef\"!"), small, sizeof small, &enc), 1);
  EXPECT_STREQ(small, "abc");
  EXPECT_STREQ(pc.cursor, "!");
  EXPECT_EQ(ScriptReadStringLiteral(At("u\"ab\xE4\""), small, sizeof small, &enc), 1);
  EXPECT_STREQ(small, "ab");   // the two-byte character does not fit and is dropped whole

  ScriptValue v{0, 0};
  // Without a prefix the constant takes the default encoding, which ends up in the type bits of
  // the value.
  ScriptDefaultStringEncoding = 2;
  ASSERT_EQ(ScriptReadStringConst(At("\"text\""), &v, OWNER_CONST), 1);
  EXPECT_EQ(v.type, ST_STRING | ScriptEncodingTypeBits(2));
  EXPECT_STREQ(ScriptVal_Text(&v), "text");
  ScriptVal_Release(&v);
  ASSERT_EQ(ScriptReadStringConst(At("a\"\""), &v, OWNER_CONST), 1);
  EXPECT_EQ(v.type, ST_STRING | ScriptEncodingTypeBits(2));
  EXPECT_EQ(v.payload, 0u);
}

// The returned length includes the type suffix, so "x!" counts 2 and the "!" stays in the name.
// Without a suffix the type is 0. A leading digit is no identifier but no error either, which lets
// a caller try something else.
TEST_F(SourceReader, IdentifiersAndSuffixes) {
  char name[SCRIPT_IDENT_MAX + 1];
  int type = -1;
  EXPECT_EQ(ReadScriptIdentifier(At("  x! = 1"), name, &type), 2);
  EXPECT_STREQ(name, "x!");
  EXPECT_EQ(type, int(ST_FLOAT));
  EXPECT_STREQ(pc.cursor, " = 1");
  EXPECT_EQ(ReadScriptIdentifier(At("s$)"), name, &type), 2);
  EXPECT_EQ(type, int(ST_STRING));
  EXPECT_EQ(ReadScriptIdentifier(At("d#"), name, &type), 2);
  EXPECT_EQ(type, int(ST_DOUBLE));
  EXPECT_EQ(ReadScriptIdentifier(At("count_2 + 1"), name, &type), 7);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(ReadScriptIdentifier(At("9lives"), name, &type), 0);
  EXPECT_EQ(state->resultCode, 0);

  // A suffix has to end the name; another letter right behind it raises error 37.
  ReadScriptIdentifier(At("a$b"), name, &type);
  EXPECT_EQ(state->resultCode, 37);

  // One character over the limit: 40 are kept and error 52 is set, yet all 41 are skipped, so the
  // tail is not read as a second name.
  std::string longName(41, 'n');
  EXPECT_EQ(ReadScriptIdentifier(At(longName.c_str()), name, &type), 40);
  EXPECT_EQ(std::string(name), std::string(40, 'n'));
  EXPECT_EQ(state->resultCode, 52);
  EXPECT_EQ(*pc.cursor, 0);

  EXPECT_EQ(TypeSuffixToType("%)", &type), 1);
  EXPECT_EQ(type, int(ST_INT));
  EXPECT_EQ(TypeSuffixToType("&x", &type), 0);
}

// Lines are counted while skipping. In the first text "\r\n" counts once and the line end inside
// the block comment once more, which makes 2.
TEST_F(SourceReader, WhiteSpaceCommentsAndLines) {
  ParseContext* p = At("  // note\r\n /* two\n lines */ z");
  EXPECT_EQ(ScriptSkipSpace(p), 'z');
  EXPECT_EQ(ctx->currentLine, 2);
  ctx->currentLine = 0;
  // ScriptSkipBlanks stays on its line. It passes byte 0xA0 and a comment that closes on the same
  // line, but stops at the slash of one that runs over a line end.
  EXPECT_EQ(ScriptSkipBlanks(At(" \t\xA0/* c */ y")), 'y');
  EXPECT_EQ(ScriptSkipBlanks(At(" /* open\n */ y")), '/');
  EXPECT_EQ(ScriptSkip(At("\n y")), '\n');
  // ScriptSkip stops at a line end by default and crosses it, counting the line, only while
  // SCF_MULTILINE is set.
  ScriptCompileFlags = SCF_MULTILINE;
  EXPECT_EQ(ScriptSkip(At("\n y")), 'y');
  EXPECT_EQ(ctx->currentLine, 1);
  ScriptCompileFlags = 0;

  // A failed accept has to undo its look-ahead completely: cursor and line number both go back, or
  // the two skipped line ends would be counted twice. The accept that succeeds then moves the line
  // from 5 to 7.
  ctx->currentLine = 5;
  p = At("\n\n ;");
  EXPECT_EQ(ScriptAcceptComma(p), 0);
  EXPECT_EQ(ctx->currentLine, 5);
  EXPECT_STREQ(p->cursor, "\n\n ;");
  EXPECT_EQ(ScriptAcceptChar(p, ';'), 1);
  EXPECT_EQ(ctx->currentLine, 7);

  EXPECT_EQ(ScriptAcceptWord(At(" ptr x"), "ptr"), 1);
  // The word must end where the match ends, so a longer name starting with "ptr" is not taken for
  // it.
  EXPECT_EQ(ScriptAcceptWord(At(" ptrx"), "ptr"), 0);
  EXPECT_EQ(ScriptAcceptPointerMark(At(" * p")), 1);
  EXPECT_EQ(ScriptAcceptPointerMark(At("*p")), 1);
  // A star marks a pointer only with a name behind it; a digit there is refused.
  EXPECT_EQ(ScriptAcceptPointerMark(At("*3")), 0);
  EXPECT_EQ(ScriptAcceptPointerMark(At("ptr p")), 1);
  EXPECT_EQ(IsStringLiteralStart("u\"x\""), 1);
  EXPECT_EQ(IsStringLiteralStart("b\"x\""), 0);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
  // The null name ends the table. A value that is not listed comes back as its decimal text.
  const ScriptEnumName names[] = {{"off", 0}, {"on", 1}, {nullptr, 0}};
  EXPECT_STREQ(EnumValueToName(1, names), "on");
  EXPECT_STREQ(EnumValueToName(7, names), "7");
}

// Built-in names ignore case after the first letter, so "clrED" finds clRed. The type comes with
// the constant: a colour stays ST_COLOR and NULL is a raw pointer of value 0.
TEST_F(SourceReader, NamedConstants) {
  struct Case {
    const char* name;
    uint32_t type;
    int32_t value;
  } cases[] = {
      {"TRUE", ST_BOOL, 1},          {"clRed", ST_COLOR, 63488},         {"clrED", ST_COLOR, 63488},
      {"NULL", STF_RAWPTR, 0},       {"cCanIdBit_Bus3", ST_INT, INT32_MIN}, {"keyF12", ST_INT, 70},
      {"wmSetSelStart", ST_INT, 177}, {"kmBackspace", ST_INT, INT32_MIN},
  };
  for (const Case& c : cases) {
    ScriptValue v{0, 0};
    ASSERT_EQ(ResolveNamedConstant(ctx, c.name, &v, nullptr), 1) << c.name;
    EXPECT_EQ(v.type, c.type) << c.name;
    EXPECT_EQ(int32_t(v.payload), c.value) << c.name;
  }
  ScriptValue v{0, 0};
  EXPECT_EQ(ResolveNamedConstant(ctx, "ClRed", &v, nullptr), 0);   // the first letter must match exactly
  EXPECT_EQ(ResolveNamedConstant(ctx, "unknownName", &v, nullptr), 0);

  ctx->currentLine = 11;
  ASSERT_EQ(ResolveNamedConstant(ctx, "__LINE__", &v, nullptr), 1);
  EXPECT_EQ(v.payload, 11u);
  ASSERT_EQ(ResolveNamedConstant(ctx, "cpi", &v, nullptr), 1);
  EXPECT_FLOAT_EQ(AsFloat(v), 3.1415927f);
  ASSERT_EQ(ResolveNamedConstant(ctx, "cFirmwareCompDate", &v, nullptr), 1);
  // Only the shape is checked: 11 characters with blanks at index 3 and 6, as the standard
  // __DATE__ macro lays them out. The text belongs to the value, so it is read before the release.
  const char* date = ScriptVal_Text(&v);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(strlen(date), 11u);
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[6], ' ');
  ScriptVal_Release(&v);

  // Constants declared as symbols are found too, and the result type no longer carries SSF_CONST.
  // A string symbol is not answered this way and returns 0.
  ScriptSymbol* k = ScriptAddSymbol(ctx, "kAnswer", 0, 0, 1, ST_INT | SSF_CONST);
  k->constValue = 42;
  ScriptAddSymbol(ctx, "kText", 0, 0, 1, ST_STRING | SSF_CONST);
  ASSERT_EQ(ResolveNamedConstant(ctx, "kAnswer", &v, nullptr), 1);
  EXPECT_EQ(v.type, uint32_t(ST_INT));
  EXPECT_EQ(v.payload, 42u);
  EXPECT_EQ(ResolveNamedConstant(ctx, "kText", &v, nullptr), 0);

  int32_t i = 0;
  EXPECT_EQ(ScriptConstIntByName("SEEK_END", &i), 1);
  EXPECT_EQ(i, 2);
  uint32_t color = 0;
  EXPECT_EQ(ScriptColorConstByName("clBlue", &color), 1);
  EXPECT_EQ(color, 31u);
  // The name exists but is no colour, so the colour lookup refuses it.
  EXPECT_EQ(ScriptColorConstByName("keyA", &color), 0);
  // Several names can share one value; the prefix decides between them, as with 258 for "wm" and
  // "ev".
  EXPECT_STREQ(ScriptConstNameOfValue(258, "wm"), "wmChar");
  EXPECT_STREQ(ScriptConstNameOfValue(258, "ev"), "evChar");
  EXPECT_STREQ(ScriptConstNameOfValue(1, nullptr), "ceDOS");
  EXPECT_EQ(ScriptConstNameOfValue(123456, "wm"), nullptr);
}

// Builds a constant block by hand in code space and looks its names up. The layout is an opcode, a
// 16-bit length, one byte, two items of 16 bytes, then the texts they point to.
TEST_F(SourceReader, ConstBlocksOfTheScriptAnswerInTheCodePass) {
  ctx->compilePass = 1;
  ScriptCodeReset(ctx);
  ScriptResetConstBlocks();
  ScriptEmitPushInt(ctx, 1);
  ScriptAlignCode(ctx, 0x02);
  uint32_t block = ctx->codePtr;
  ScriptEmitOpcode(ctx, 0xCE);
  ScriptEmitInt16(ctx, 0);
  ScriptEmitByte(ctx, 0);
  uint32_t first = ScriptReserveCode(ctx, 32);
  uint32_t second = first + 16;
  uint32_t text = ctx->codePtr;
  ScriptEmitBytes(ctx, "hi", 3);
  uint32_t nameA = ctx->codePtr;
  ScriptEmitBytes(ctx, "kA", 3);
  uint32_t nameS = ctx->codePtr;
  ScriptEmitBytes(ctx, "kS", 3);
  ScriptEmitZeros(ctx, 4);
  // The length is known only once everything is emitted, so it is patched in afterwards. It sits
  // one byte behind the opcode and counts from there.
  ScriptPatch16(ctx, int32_t(block - ScriptCodeStart + 1), int32_t(ctx->codePtr - block - 1));
  // Each item is four words: type, value, address of the name, address of the next item. A string
  // item holds the address of its text as value, and 0 ends the chain.
  const uint32_t words[] = {ST_INT, 42, nameA, second, ST_STRING, text, nameS, 0};
  for (int i = 0; i < 8; ++i) ScriptSpace_Write32(first + 4 * uint32_t(i), words[i]);
  // Registered by its offset from the start of the code, after length and items are in place.
  ASSERT_EQ(ScriptAddConstBlock(block - ScriptCodeStart), 1);

  ScriptValue v{0, 0};
  const void* item = nullptr;
  ASSERT_EQ(ResolveNamedConstant(ctx, "kA", &v, &item), 1);
  EXPECT_EQ(v.payload, 42u);
  EXPECT_EQ(item, ScriptSpace_At(first));
  ASSERT_EQ(ResolveNamedConstant(ctx, "kS", &v, &item), 1);
  EXPECT_STREQ(ScriptVal_Text(&v), "hi");
  EXPECT_EQ(item, ScriptSpace_At(second));
  // Unlike the built-in names, these must match in case throughout.
  EXPECT_EQ(ResolveNamedConstant(ctx, "ka", &v, &item), 0);

  // Word 3 of the second item now points at the item itself, so a search for a missing name would
  // run forever without a stop.
  ScriptSpace_Write32(second + 12, second);   // a chain that loops ends
  EXPECT_EQ(ResolveNamedConstant(ctx, "kX", &v, &item), 0);
  ScriptSpace_Write32(first + 12, 0x7FFFFFF0);   // and one that leaves the block
  EXPECT_EQ(ResolveNamedConstant(ctx, "kS", &v, &item), 0);

  // The blocks are consulted in pass 1 only; in pass 0 the same name is unknown.
  ctx->compilePass = 0;
  EXPECT_EQ(ResolveNamedConstant(ctx, "kA", &v, &item), 0);
  ScriptResetConstBlocks();
  ScriptCodeReset(ctx);
}

// Operators have no precedence: 1 + 2 * 3 is (1 + 2) * 3 = 9, and only parentheses change that.
// Types follow the operator: 3 + 0.5 widens to a float, 7 / 2.0 divides as integers and gives 3,
// and ** gives a double. The shift count wraps at 32, so 1 << 33 is 2, and SHR keeps the sign.
TEST_F(SourceReader, ConstantExpressionsFoldLeftToRight) {
  // Result and error are separate. "x + 1" returns 0 without an error because it is merely not
  // constant, while 10 / 0 returns 1 with value 0 and error 12. A missing parenthesis sets 5, a
  // missing bracket 7, and a string returns 3.
  struct Case {
    const char* text;
    int result;
    uint32_t type;
    double value;
    int error;
  } cases[] = {
      {"1 + 2 * 3", 1, ST_INT, 9, 0},
      {"10 / 0", 1, ST_INT, 0, 12},
      {"7 / 2.0", 1, ST_INT, 3, 0},
      {"7.0 / 2", 0, ST_INT, 0, 0},
      {"2 ** 10", 1, ST_DOUBLE, 1024, 0},
      {"(1 + 2) * 3", 1, ST_INT, 9, 0},
      {"2 * (3 + 4)", 1, ST_INT, 14, 0},
      {"#(5)", 1, ST_INT, 5, 0},
      {"0xF0 | 0x0F", 1, ST_INT, 255, 0},
      {"0xFF & 0x0F ^ 3", 1, ST_INT, 12, 0},
      {"1 SHL 4", 1, ST_INT, 16, 0},
      {"1 << 33", 1, ST_INT, 2, 0},
      {"-8 SHR 1", 1, ST_INT, -4, 0},
      {"3 + 0.5", 1, ST_FLOAT, 3.5, 0},
      {"1.5 * 2", 1, ST_FLOAT, 3, 0},
      {"clRed + 1", 1, ST_COLOR, 63489, 0},
      {"TRUE + TRUE", 1, ST_BOOL, 2, 0},
      {"3 < 4", 0, ST_INT, 0, 0},
      {"5 % 2", 0, ST_INT, 0, 0},
      {"x + 1", 0, ST_INT, 0, 0},
      {"1 + x", 0, ST_INT, 0, 0},
      {"\"abc\"", 3, ST_STRING, 0, 0},
      {"(1 + 2", 0, ST_INT, 0, 5},
      {"a[1", 0, ST_INT, 0, 7},
      {"[1, 2]", 0, ST_INT, 0, 0},
      {"&x", 0, ST_INT, 0, 0},
      {"f(1).y", 0, ST_INT, 0, 0},
      {"-2147483648 / -1", 1, ST_INT, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    ScriptValue v{0, 0};
    EXPECT_EQ(EvalConstantExpression(At(c.text), &v), c.result) << c.text;
    EXPECT_EQ(state->resultCode, c.error) << c.text;
    // The encoding bits are masked off so that the string row compares by its basic type.
    EXPECT_EQ(v.type & ~STF_ENCODING, c.type) << c.text;
    if (c.type == ST_FLOAT) {
      EXPECT_FLOAT_EQ(AsFloat(v), float(c.value)) << c.text;
    } else if (c.type == ST_DOUBLE) {
      EXPECT_DOUBLE_EQ(ScriptVal_DoubleOf(&v), c.value) << c.text;
    } else if (c.type == ST_STRING) {
      EXPECT_STREQ(ScriptVal_Text(&v), "abc") << c.text;
    } else {
      EXPECT_EQ(int32_t(v.payload), int32_t(c.value)) << c.text;
    }
    ScriptVal_Release(&v);
  }
  EXPECT_EQ(ScriptEvalConstInt(At("5 * 5;")), 25);
  EXPECT_STREQ(pc.cursor, ";");
  // Only integer results are passed on; a float gives 0, which a caller cannot tell from a real 0.
  EXPECT_EQ(ScriptEvalConstInt(At("2.5")), 0);
  EXPECT_EQ(ScriptEvalConstInt(At("keyF1 + 1")), 60);

  // Member, index and call are skipped as one term, and the parenthesis inside the quoted string
  // does not close the call. The return value is 1 for the literal 42 and 0 for the variable.
  EXPECT_EQ(ScriptSkipTerm(At("name.member[3](1, \")\") + 1")), 0);
  EXPECT_STREQ(pc.cursor, " + 1");
  EXPECT_EQ(ScriptSkipTerm(At("42 rest")), 1);
  EXPECT_STREQ(pc.cursor, " rest");
}

// These helpers advance a bare char pointer and need no ParseContext.
TEST_F(SourceReader, PlainCursorHelpers) {
  const char* p = "  name_1+x";
  EXPECT_EQ(SkipIdentifier(&p), 1);
  EXPECT_STREQ(p, "+x");
  EXPECT_EQ(SkipIdentifier(&p), 0);
  EXPECT_EQ(ScriptIdentLength("abc9 d"), 4);
  EXPECT_EQ(ScriptIdentLength("9abc"), 0);
  // The return value is the full length 8 although only three characters fit, so a caller can
  // notice the cut; the pointer passes the whole name.
  char buffer[4];
  p = " longname(";
  EXPECT_EQ(ScriptReadIdentAt(&p, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "lon");
  EXPECT_STREQ(p, "(");

  // The classes name what ends a word: "a+b" is split at the plus only with SWD_OPERATOR. A dot
  // ends the word unless SWD_DOT_IN_WORD is given.
  struct Case {
    const char* text;
    int classes;
    const char* word;
    const char* rest;
  } cases[] = {
      {"abc def", SWD_SPACE, "abc", " def"},     {"a+b", SWD_OPERATOR, "a", "+b"},
      {"a+b c", SWD_SPACE, "a+b", " c"},          {"x,y", SWD_PUNCT, "x", ",y"},
      {"x;y z", SWD_ALL, "x", ";y z"},            {"f(1)", SWD_OPEN, "f", "(1)"},
      {"v) w", SWD_CLOSE, "v", ") w"},            {"sys.time x", SWD_SPACE, "sys", ".time x"},
      {"sys.time x", SWD_SPACE | SWD_DOT_IN_WORD, "sys.time", " x"}, {"end", 0, "end", ""},
  };
  char word[16];
  for (const Case& c : cases) {
    p = c.text;
    ScriptReadWord(&p, word, sizeof word, c.classes);
    EXPECT_STREQ(word, c.word) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
  const char* const list[] = {"open", "close", nullptr};
  EXPECT_EQ(ScriptMatchWordList("CLOSE", list), 1);
  EXPECT_EQ(ScriptMatchWordList("seek", list), -1);

  const char* text = "zero\r\none\ntwo";
  EXPECT_STREQ(ScriptFindLine(text, 2), "two");
  EXPECT_EQ(ScriptFindLine(text, 3), nullptr);
  int line = 0, column = 0;
  EXPECT_EQ(ScriptLineColOfPointer(text, text + 11, &line, &column), 1);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  p = text;
  int newline = 0;
  EXPECT_EQ(ScriptSkipToNextLine(&p, 100, &newline), 1);
  EXPECT_STREQ(p, "one\ntwo");
  EXPECT_EQ(newline, 2);
  // The next line end is the fourth character, beyond the limit of 2, so the call fails and the
  // pointer stays put.
  EXPECT_EQ(ScriptSkipToNextLine(&p, 2, &newline), 0);
  EXPECT_STREQ(p, "one\ntwo");
  char trimmed[] = "text \t\r\n";
  ScriptTrimRight(trimmed);
  EXPECT_STREQ(trimmed, "text");
}

TEST_F(SourceReader, RunTimeTextHelpers) {
  const char* p = "  -1.5e2xyz";
  EXPECT_DOUBLE_EQ(ScriptParseDouble(&p, -1), -150.0);
  EXPECT_STREQ(p, "xyz");
  p = "+2.5";
  EXPECT_DOUBLE_EQ(ScriptParseFloat(&p, -1), 2.5);
  // A leading plus is accepted by ScriptParseFloat but not by ScriptParseDouble, which leaves the
  // pointer on it.
  p = "+2.5";
  EXPECT_DOUBLE_EQ(ScriptParseDouble(&p, -1), 0.0);
  EXPECT_STREQ(p, "+2.5");
  p = "1e31";
  EXPECT_DOUBLE_EQ(ScriptParseDouble(&p, -1), 1e31);
  p = "3.4e38";
  EXPECT_FLOAT_EQ(float(ScriptParseFloat(&p, -1)), 3.4e38f);
  // The number is longer than the three characters allowed. The result is -3e37 instead of the 0.0
  // given for text that is no number, and the pointer does not move.
  p = "123456";
  EXPECT_DOUBLE_EQ(ScriptParseDouble(&p, 3), -3e37);
  EXPECT_STREQ(p, "123456");
  p = "abc";
  EXPECT_DOUBLE_EQ(ScriptParseDouble(&p, -1), 0.0);
  EXPECT_STREQ(p, "abc");

  char quoted[32];
  const char* text = "a\"b\\c\r\n";
  EXPECT_EQ(ScriptQuoteString(text, quoted, sizeof quoted), 13);
  EXPECT_STREQ(quoted, "\"a\\\"b\\\\c\\r\\n\"");
  char back[32];
  ScriptUnquoteString(quoted, back, sizeof back);
  EXPECT_STREQ(back, text);
  // Six bytes hold two quotes, the terminator and three characters. The text is cut, not the
  // closing quote, so the result stays a complete literal.
  char tiny[6];
  ScriptQuoteString("abcdef", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "\"abc\"");
  ScriptUnquoteString("no quote", back, sizeof back);
  EXPECT_STREQ(back, "");
}

}  // namespace

// Each parenthesis nests one level deeper, so the folder has to limit its depth. No fixture is
// used and no script is assigned here; error 41 is read from the parse context itself.
TEST(ScriptSourceFolding, DeepParenthesesStopWithAnErrorInsteadOfExhaustingTheStack) {
  std::string text = "#" + std::string(5000, '(') + "1" + std::string(5000, ')');
  ParseContext ctx;
  INTP_InitParseContext(&ctx, text.c_str());
  ScriptValue v{0, 0};
  EXPECT_EQ(EvalConstantExpression(&ctx, &v), 0);
  EXPECT_EQ(ctx.error, 41);
}
