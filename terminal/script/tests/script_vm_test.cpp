/*
 * Runs hand-assembled bytecode through the script machine and checks what it leaves in globals, on
 * the screen and in the context. A test emits instructions through the assembler, closes them with
 * Finish, which appends end_script and rewinds the program counter, and then calls Run, or
 * ScriptRunSlice where it needs to halt midway. Table tests call SetUp again for each case,
 * because code, globals and stack are shared state. A few tests skip the machine and call the
 * value helpers directly, and the call list test compiles its program from source.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "terminal/script/script_run_arith.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// The code leaves its result on the stack, and the test pops it into global 0. When error is not 0
// the remaining fields are ignored; otherwise type decides which one is compared.
struct OperatorCase {
  const char* name;
  std::function<void(Asm&)> code;
  int error;
  uint32_t type;
  // Compared for each type other than float, double and string, so colors are checked here too:
  // 0xFF + 1 gives 0x100 and stays a color.
  int32_t intValue;
  double doubleValue;
  const char* text;
};

// A float value keeps its bit pattern in the 32-bit payload, so 0x40600000 reads as 3.5; a plain
// cast would convert the number instead.
float FloatOf(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Bytes are widened before adding, so 200 + 100 is 300 and does not wrap. Shift counts use their
// low five bits: 33 acts as 1, and -1 acts as 31, which turns 1 into the smallest int. Division
// rounds toward zero, so -7/2 is -3 with remainder -1.
TEST_F(ScriptVmTest, OperatorsFollowThePromotionRules) {
  // Dividing this by -1 gives 2147483648, which does not fit an int and is undefined in C++. The
  // machine is expected to wrap to the same value, with remainder 0.
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  const OperatorCase cases[] = {
      {"7/2", [](Asm& a) { a.Int(7); a.Int(2); a.Op(0x27); }, 0, ST_INT, 3, 0, nullptr},
      {"-7/2", [](Asm& a) { a.Int(-7); a.Int(2); a.Op(0x27); }, 0, ST_INT, -3, 0, nullptr},
      {"-7%2", [](Asm& a) { a.Int(-7); a.Int(2); a.Op(0x28); }, 0, ST_INT, -1, 0, nullptr},
      {"7/2.0", [](Asm& a) { a.Int(7); a.Float(2.0f); a.Op(0x27); }, 0, ST_FLOAT, 0, 3.5, nullptr},
      {"INT_MIN/-1", [=](Asm& a) { a.Int(kMin); a.Int(-1); a.Op(0x27); }, 0, ST_INT, kMin, 0, nullptr},
      {"INT_MIN%-1", [=](Asm& a) { a.Int(kMin); a.Int(-1); a.Op(0x28); }, 0, ST_INT, 0, 0, nullptr},
      {"INT_MAX+1 wraps", [](Asm& a) { a.Int(2147483647); a.Int(1); a.Op(0x24); }, 0, ST_INT, kMin, 0, nullptr},
      {"byte 200 + byte 100", [](Asm& a) { a.Typed(ST_BYTE, 200); a.Typed(ST_BYTE, 100); a.Op(0x24); }, 0, ST_INT, 300, 0, nullptr},
      {"1.5 * 2", [](Asm& a) { a.Float(1.5f); a.Int(2); a.Op(0x26); }, 0, ST_FLOAT, 0, 3.0, nullptr},
      {"ab * 3", [](Asm& a) { a.Str("ab"); a.Int(3); a.Op(0x26); }, 0, ST_STRING, 0, 0, "ababab"},
      {"3 * ab", [](Asm& a) { a.Int(3); a.Str("ab"); a.Op(0x26); }, 0, ST_STRING, 0, 0, "ababab"},
      {"ab * 0", [](Asm& a) { a.Str("ab"); a.Int(0); a.Op(0x26); }, 0, ST_STRING, 0, 0, ""},
      {"ab + cd", [](Asm& a) { a.Str("ab"); a.Str("cd"); a.Op(0x24); }, 0, ST_STRING, 0, 0, "abcd"},
      {"A == 65", [](Asm& a) { a.Str("A"); a.Int(65); a.Op(0x2C); }, 0, ST_INT, 1, 0, nullptr},
      {"ab == 2.5", [](Asm& a) { a.Str("ab"); a.Float(2.5f); a.Op(0x2C); }, 0, ST_INT, 1, 0, nullptr},
      {"abc < abd", [](Asm& a) { a.Str("abc"); a.Str("abd"); a.Op(0x2F); }, 0, ST_INT, 1, 0, nullptr},
      {"2 >= 2.5", [](Asm& a) { a.Int(2); a.Float(2.5f); a.Op(0x2A); }, 0, ST_INT, 0, 0, nullptr},
      {"-1 <> 1", [](Asm& a) { a.Int(-1); a.Int(1); a.Op(0x2D); }, 0, ST_INT, 1, 0, nullptr},
      {"double 1.5 > 1", [](Asm& a) { a.Double(1.5); a.Int(1); a.Op(0x2E); }, 0, ST_INT, 1, 0, nullptr},
      {"color 0xFF + 1", [](Asm& a) { a.Typed(ST_COLOR, 0xFF); a.Int(1); a.Op(0x24); }, 0, ST_COLOR, 0x100, 0, nullptr},
      {"color | 1", [](Asm& a) { a.Typed(ST_COLOR, 0xF800); a.Int(1); a.Op(0x33); }, 0, ST_COLOR, 0xF801, 0, nullptr},
      {"6 exor 3", [](Asm& a) { a.Int(6); a.Int(3); a.Op(0x34); }, 0, ST_INT, 5, 0, nullptr},
      {"1 SHL 33", [](Asm& a) { a.Int(1); a.Int(33); a.Op(0x35); }, 0, ST_INT, 2, 0, nullptr},
      {"-8 SHR 1", [](Asm& a) { a.Int(-8); a.Int(1); a.Op(0x36); }, 0, ST_INT, -4, 0, nullptr},
      {"1 SHL -1", [](Asm& a) { a.Int(1); a.Int(-1); a.Op(0x35); }, 0, ST_INT, kMin, 0, nullptr},
      {"4 SHL color 1", [](Asm& a) { a.Int(4); a.Typed(ST_COLOR, 1); a.Op(0x35); }, 0, ST_INT, 8, 0, nullptr},
      {"3 && 0", [](Asm& a) { a.Int(3); a.Int(0); a.Op(0x30); }, 0, ST_INT, 0, 0, nullptr},
      {"0 || 7", [](Asm& a) { a.Int(0); a.Int(7); a.Op(0x31); }, 0, ST_INT, 1, 0, nullptr},
      {"!byte 0", [](Asm& a) { a.Typed(ST_BYTE, 0); a.Op(0x1F); }, 0, ST_INT, 1, 0, nullptr},
      {"BIT_NOT 0", [](Asm& a) { a.Int(0); a.Op(0x20); }, 0, ST_INT, -1, 0, nullptr},
      {"-(2.5)", [](Asm& a) { a.Float(2.5f); a.Op(0x1E); }, 0, ST_FLOAT, 0, -2.5, nullptr},
      {"-(double 4)", [](Asm& a) { a.Double(4); a.Op(0x1E); }, 0, ST_DOUBLE, 0, -4.0, nullptr},
      {"2 ** 3", [](Asm& a) { a.Int(2); a.Int(3); a.Op(0x29); }, 0, ST_DOUBLE, 0, 8.0, nullptr},
      {"2 ** 0.5", [](Asm& a) { a.Int(2); a.Float(0.5f); a.Op(0x29); }, 0, ST_DOUBLE, 0, std::sqrt(2.0), nullptr},
      {"double 1 / 4", [](Asm& a) { a.Double(1); a.Int(4); a.Op(0x27); }, 0, ST_DOUBLE, 0, 0.25, nullptr},
      {"ab + 1", [](Asm& a) { a.Str("ab"); a.Int(1); a.Op(0x24); }, 11, 0, 0, 0, nullptr},
      {"5 / 0", [](Asm& a) { a.Int(5); a.Int(0); a.Op(0x27); }, 12, 0, 0, 0, nullptr},
      {"5 % 0", [](Asm& a) { a.Int(5); a.Int(0); a.Op(0x28); }, 12, 0, 0, 0, nullptr},
      {"1.0 / 0", [](Asm& a) { a.Float(1.0f); a.Int(0); a.Op(0x27); }, 12, 0, 0, 0, nullptr},
      {"!1.0", [](Asm& a) { a.Float(1.0f); a.Op(0x1F); }, 11, 0, 0, 0, nullptr},
      {"1.5 SHL 1", [](Asm& a) { a.Float(1.5f); a.Int(1); a.Op(0x35); }, 11, 0, 0, 0, nullptr},
      {"- ab", [](Asm& a) { a.Str("ab"); a.Op(0x1E); }, 11, 0, 0, 0, nullptr},
      {"+ on one cell", [](Asm& a) { a.Int(1); a.Op(0x24); }, 101, 0, 0, 0, nullptr},
  };
  for (const OperatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The slot has no declared type, so it takes the type of the result; a declared int would
    // convert a float result and hide what the operator produced.
    Global(0);
    c.code(a);
    a.Pop(0);
    Finish();
    ASSERT_EQ(Run(), c.error);
    // The script stopped before the pop, so global 0 holds no result to look at.
    if (c.error) continue;
    const ScriptValue* v = &Script_GlobalSlot(0)->value;
    ASSERT_EQ(ScriptBaseType(v->type), c.type);
    if (c.type == ST_FLOAT) EXPECT_FLOAT_EQ(FloatOf(v->payload), float(c.doubleValue));
    else if (c.type == ST_DOUBLE) EXPECT_DOUBLE_EQ(ScriptVal_DoubleOf(v), c.doubleValue);
    else if (c.type == ST_STRING) EXPECT_STREQ(ScriptVal_Text(v) ? ScriptVal_Text(v) : "", c.text);
    else EXPECT_EQ(int32_t(v->payload), c.intValue);
  }
}

// The two operands are pushed by different string opcodes, and the joined text must carry both
// bits of 0x300000. The comparison part uses texts of equal length, 81 characters, that differ in
// the last one alone.
TEST_F(ScriptVmTest, StringEncodingsAndLongComparisons) {
  Global(0);
  Global(1);
  a.Str("\x84x", 0x61);
  a.Str("y", 0x62);
  a.Op(0x24);
  a.Pop(0);
  std::string common(80, 'q');
  a.Str((common + "a").c_str());
  a.Str((common + "b").c_str());
  a.Op(0x2C);
  a.Pop(1);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Script_GlobalSlot(0)->value.type & STF_ENCODING, 0x300000u);
  EXPECT_EQ(Script_GlobalSlot(1)->value.payload, 0u) << "texts that differ behind their 80th character are not equal";
}

// The count of 300 is cut to 255 without an error, and 255 copies of two characters make 510.
TEST_F(ScriptVmTest, StringRepetitionStopsAt255) {
  Global(0);
  a.Str("ab");
  a.Int(300);
  a.Op(0x26);
  a.Pop(0);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(strlen(ScriptVal_Text(&Script_GlobalSlot(0)->value)), 510u);
}

// C++ leaves the conversion of NaN or an out-of-range float to int undefined, so the helper has to
// catch these first: NaN becomes 0, 3e10 the largest int, and values in range lose their fraction,
// -3.9 becoming -3.
TEST_F(ScriptVmTest, FloatToIntSaturates) {
  const struct {
    float in;
    int32_t out;
  } cases[] = {{NAN, 0}, {INFINITY, 2147483647}, {-INFINITY, std::numeric_limits<int32_t>::min()},
               {3e10f, 2147483647}, {-3.9f, -3}, {3.9f, 3}};
  for (const auto& c : cases) {
    ScriptValue v{ST_FLOAT, 0};
    memcpy(&v.payload, &c.in, 4);
    ScriptVal_ToIntInPlace(&v);
    EXPECT_EQ(v.type, ST_INT);
    EXPECT_EQ(int32_t(v.payload), c.out) << c.in;
  }
}

// Opcode 0x1C puts a reference to slot 1 on the stack, not its value. If the operator converted
// the referenced cell in place, the variable would lose its text "A".
TEST_F(ScriptVmTest, NotFollowsAReferenceWithoutChangingTheVariable) {
  ScriptValue* s = Global(1, ST_STRING);
  ScriptVal_SetString(s, "A", ST_STRING, 1);
  Global(0);
  a.Op(0x1C);
  ScriptEmitInt16(ctx, 1);
  a.Op(0x1F);
  a.Pop(0);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Script_GlobalSlot(0)->value.type, ST_INT);
  EXPECT_EQ(Script_GlobalSlot(0)->value.payload, 0u);
  EXPECT_STREQ(ScriptVal_Text(s), "A");
}

// The encoding comes from the type word and not from the text: the same payload read as type
// 0x1004 reports 0. For that type the length is one less than the given size, 8 giving 7, so a
// size of 1 leaves nothing and the call fails.
TEST_F(ScriptVmTest, GetTextOfStringsAndCharArrays) {
  ScriptValue v{0, 0};
  ScriptVal_SetString(&v, "hello", ST_STRING | 0x200000, OWNER_TEMP);
  const char* text = nullptr;
  uint32_t encoding = 0;
  int32_t length = 0;
  ASSERT_EQ(ScriptVal_GetText(v.type, 0, v.payload, &text, &encoding, &length), 1);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(encoding, 0x200000u);
  EXPECT_GE(length, 5);
  EXPECT_EQ(ScriptVal_GetText(0x1004, 8, v.payload, &text, &encoding, &length), 1);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(encoding, 0u);
  EXPECT_EQ(ScriptVal_GetText(0x1004, 1, v.payload, &text, &encoding, &length), 0);
  EXPECT_EQ(ScriptVal_GetText(ST_INT, 0, v.payload, &text, &encoding, &length), 0);
  // A failed call clears the text pointer, so the result of the earlier successful call cannot be
  // mistaken for a new one.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ScriptVal_GetText(ST_STRING, 0, 0, &text, &encoding, &length), 0);
  // This value lives in a local variable and not in a store cell, so the test has to give its
  // string back itself.
  ScriptVal_Release(&v);
}

// Steps wrap within the width of the type: the byte goes from 255 to 0 and the word from 0 to
// 0xFFFF. A string is left as it was, and the script runs on without an error.
TEST_F(ScriptVmTest, IncAndDecStepByTheirType) {
  Global(0, ST_BYTE)->payload = 255;
  Global(1, ST_INT)->payload = 41;
  ScriptVal_SetString(Global(2, ST_STRING), "x", ST_STRING, 2);
  Global(3, ST_WORD)->payload = 0;
  for (auto [op, slot] : {std::pair{0x21, 0}, {0x21, 1}, {0x22, 2}, {0x22, 3}}) {
    a.Op(op);
    ScriptEmitInt16(ctx, slot);
  }
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Script_GlobalSlot(0)->value.payload, 0u);
  EXPECT_EQ(Script_GlobalSlot(1)->value.payload, 42u);
  EXPECT_STREQ(ScriptVal_Text(&Script_GlobalSlot(2)->value), "x");
  EXPECT_EQ(Script_GlobalSlot(3)->value.payload, 0xFFFFu);
}

// Slot 0 is declared int, so 3.7 is stored as 3. The other two have no declared type and take over
// what is stored, even where slot 300 held a double before.
TEST_F(ScriptVmTest, StoresConvertIntoTheDeclaredType) {
  Global(0, ST_INT);
  Global(200);
  ScriptVal_SetDouble(Global(300), 1.0);
  a.Float(3.7f);
  a.Pop(0);
  a.Float(3.7f);
  a.Pop(200);
  a.Str("text");
  a.Pop(300);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Script_GlobalSlot(0)->value.type, ST_INT);
  EXPECT_EQ(Script_GlobalSlot(0)->value.payload, 3u);
  EXPECT_EQ(Script_GlobalSlot(200)->value.type, ST_FLOAT);
  EXPECT_FLOAT_EQ(FloatOf(Script_GlobalSlot(200)->value.payload), 3.7f);
  EXPECT_EQ(ScriptBaseType(Script_GlobalSlot(300)->value.type), ST_STRING);
  EXPECT_STREQ(ScriptVal_Text(&Script_GlobalSlot(300)->value), "text");
}

// The short constants are sign-extended to 32 bits: the byte 0xFF becomes -1 and the 16-bit 0x8000
// becomes -32768.
TEST_F(ScriptVmTest, ConstantsAndLiterals) {
  Global(0);
  Global(1);
  Global(2);
  a.Op(0xC2);
  ScriptEmitByte(ctx, 0xFF);
  a.Pop(0);
  a.Op(0xC3);
  ScriptEmitInt16(ctx, 0x8000);
  a.Pop(1);
  a.Op(0x60);
  ScriptEmitByte(ctx, 2);
  ScriptEmitByte(ctx, 0);
  a.Pop(2);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(int32_t(Script_GlobalSlot(0)->value.payload), -1);
  EXPECT_EQ(int32_t(Script_GlobalSlot(1)->value.payload), -32768);
  EXPECT_EQ(ScriptBaseType(Script_GlobalSlot(2)->value.type), ST_STRING);
  // An empty literal is a string whose text is null, so code that reads ScriptVal_Text has to
  // allow for null.
  EXPECT_EQ(ScriptVal_Text(&Script_GlobalSlot(2)->value), nullptr);
}

// In the first case the jump takes four bytes and end_script one, so target 5 is the first offset
// past the code. The select label with skip 0 does not match 9, and without a check it would send
// the machine back to the same label forever.
TEST_F(ScriptVmTest, FaultsStopTheScriptWithTheirCode) {
  const struct {
    const char* name;
    std::function<void(Asm&)> code;
    int error;
  } cases[] = {
      {"jump to the code size", [](Asm& a) { a.Op24(0x04, 5); }, 102},
      {"jump far away", [](Asm& a) { a.Op24(0x04, 0xFFFFFF); }, 102},
      {"popjz on a string", [](Asm& a) { a.Str("x"); a.Op24(0x06, 0); }, 11},
      {"popjz on empty stack", [](Asm& a) { a.Op24(0x06, 0); }, 101},
      {"unknown opcode", [](Asm& a) { a.Op(0x03); }, 94},
      {"return without gosub", [](Asm& a) { a.Op(0x82); }, 47},
      {"frame read past depth", [](Asm& a) { a.Op(0x41); }, 100},
      {"global slot 600", [](Asm& a) { a.Op(0x13); ScriptEmitInt16(a.ctx, 600); }, 90},
      {"call into no routine", [](Asm& a) { a.Op24(0x77, 0); }, 129},
      {"endproc without a frame", [](Asm& a) { a.Int(5); a.Op(0x71); }, 49},
      {"corrupt return address", [](Asm& a) {
         a.Typed(SCRIPT_CODEADDR, 0x7FFFFF);
         a.Int(0);
         // Fakes a frame above the two pushed cells, so that endproc takes 0x7FFFFF for its return
         // address and has to check it against the code size.
         a.ctx->call.frameBase = 2;
         a.Op(0x71);
       }, 102},
      {"typed constant claiming a string block", [](Asm& a) { a.Typed(ST_STRING, 0x1234); }, 11},
      {"until on a string", [](Asm& a) { a.Str("x"); a.Op24(0x98, 0); }, 11},
      {"select label with skip 0", [](Asm& a) {
         a.Int(9);
         a.Op(0x88);
         a.Op(0x89);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitInt32(a.ctx, 1);
       }, 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.code(a);
    int32_t base = ctx->call.frameBase;
    Finish();
    // Keeps the frame base that the case set while assembling in force for the run.
    ctx->call.frameBase = base;
    // Compares without ending the loop, so the later faults are still checked when one gives a
    // wrong code.
    EXPECT_EQ(Run(), c.error);
  }
}

// Programs and the text they print.
struct ProgramCase {
  const char* name;
  // Receives the fixture as well, so that a case can declare globals; the last case is the one
  // that uses it.
  std::function<void(ScriptVmTest*, Asm&)> code;
  const char* screen;
};

// The case lambdas get a plain ScriptVmTest pointer, through which the protected Global cannot be
// called. They cast it to this class, so the test using them has to be built on this fixture.
class ScriptProgramTest : public ScriptVmTest {
 public:
  using ScriptVmTest::Global;
};

TEST_F(ScriptProgramTest, ProgramsPrintWhatTheyCompute) {
  const ProgramCase cases[] = {
      {"for with step",
       [](ScriptVmTest*, Asm& a) {
         auto l = a.For(0, 1, 9, 2);
         // The blank is pushed first but printed after the number, because print takes its
         // arguments from the top of the stack down. The last blank falls at the end of the row
         // and is not part of the row's text.
         a.Str(" ");
         a.Push(0);
         a.Print(2);
         a.Next(l);
       },
       "1 3 5 7 9"},
      {"for downwards",
       [](ScriptVmTest*, Asm& a) {
         auto l = a.For(0, 10, 1, -1);
         a.Push(0);
         a.Print(1);
         a.Next(l);
       },
       "10987654321"},
      {"float loop variable with an int end",
       [](ScriptVmTest*, Asm& a) {
         // The loop check refuses a float variable against int limits with error 11, so the exit
         // operand of 0 is not used.
         a.Float(1.0f);
         a.Pop(0);
         a.Int(3);
         a.Int(1);
         a.Op(0x91);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitInt24(a.ctx, 0);
       },
       ""},
      {"while and repeat",
       [](ScriptVmTest*, Asm& a) {
         a.Int(3);
         a.Pop(0);
         // The condition is evaluated again on each round, so the jump at the end of the body
         // comes back here. The loop prints 3, 2 and 1 and leaves the variable at 0.
         uint32_t cond = a.Here();
         a.Push(0);
         a.Int(0);
         a.Op(0x2E);
         uint32_t exitAt = a.Op24(0x94);
         a.Push(0);
         a.Print(1);
         a.Op(0x22);
         ScriptEmitInt16(a.ctx, 0);
         a.Op24(0x04, cond);
         a.Patch(exitAt, a.Here());
         a.Str("|");
         a.Print(1);
         a.Op(0x97);
         // Taken after opcode 0x97, so until jumps back into the body without repeating that
         // opcode. With the variable at 0 the body prints 0 and 1, and the loop ends once the
         // variable reaches 2.
         uint32_t body = a.Here();
         a.Push(0);
         a.Print(1);
         a.Op(0x21);
         ScriptEmitInt16(a.ctx, 0);
         a.Push(0);
         a.Int(2);
         a.Op(0x2A);
         a.Op24(0x98, body);
       },
       "321|01"},
      {"nested select with ranges and strings",
       [](ScriptVmTest*, Asm& a) {
         // The loop yields 1, 6 and 11, which take the single label, the range from 2 to 7 and the
         // default in turn.
         auto l = a.For(0, 1, 12, 5);
         a.Push(0);
         a.Op(0x88);
         uint32_t first = a.Here();
         a.Op(0x89);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitInt32(a.ctx, 1);
         a.Str("one ");
         a.Print(1);
         uint32_t brk1 = a.Op24(0x04);
         uint32_t second = a.Here();
         // The skip is counted from the label's own first byte to the next label, where the
         // machine goes on when the value does not match.
         ScriptPatch16(a.ctx, int32_t(first + 1), int32_t(second - first));
         a.Op(0x8A);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitInt32(a.ctx, 2);
         ScriptEmitInt32(a.ctx, 7);
         // Pushed before the inner select and printed after it, so it comes out right only if the
         // inner select removes its own value and nothing below it.
         a.Str("few:");
         a.Str("b");
         a.Op(0x88);
         uint32_t inner = a.Here();
         a.Op(0x8B);
         ScriptEmitByte(a.ctx, 1 + 4);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitBytes(a.ctx, "a", 2);
         a.Str("A ");
         a.Print(1);
         uint32_t ibrk = a.Op24(0x04);
         uint32_t inner2 = a.Here();
         // A string label has one more byte ahead of its skip, so the skip sits at offset 2 and
         // not 1.
         ScriptPatch16(a.ctx, int32_t(inner + 2), int32_t(inner2 - inner));
         a.Op(0x8B);
         ScriptEmitByte(a.ctx, 1 + 4);
         ScriptEmitInt16(a.ctx, 0);
         ScriptEmitBytes(a.ctx, "b", 2);
         a.Str("B ");
         a.Print(1);
         uint32_t innerEnd = a.Here();
         ScriptPatch16(a.ctx, int32_t(inner2 + 2), int32_t(innerEnd - inner2));
         a.Op(0x8F);
         // Leads to the closing opcode 0x8F and not past it, so that the select value is dropped
         // on this path too.
         a.Patch(ibrk, innerEnd);
         a.Print(1);
         uint32_t brk2 = a.Op24(0x04);
         uint32_t deflt = a.Here();
         ScriptPatch16(a.ctx, int32_t(second + 1), int32_t(deflt - second));
         a.Op(0x8C);
         ScriptEmitInt16(a.ctx, 0);
         a.Str("many ");
         a.Print(1);
         uint32_t end = a.Here();
         ScriptPatch16(a.ctx, int32_t(deflt + 1), int32_t(end - deflt));
         a.Op(0x8F);
         a.Patch(brk1, end);
         a.Patch(brk2, end);
         a.Next(l);
       },
       "one B few:many"},
      {"gosub and return",
       [](ScriptVmTest*, Asm& a) {
         uint32_t call = a.Op24(0x81);
         a.Str("back");
         a.Print(1);
         // Keeps the main program from running into the subroutine, whose return would then have
         // no gosub to go back to and fail with 47.
         uint32_t over = a.Op24(0x04);
         uint32_t sub = a.Here();
         a.Str("sub,");
         a.Print(1);
         a.Op(0x82);
         a.Patch(call, sub);
         a.Patch(over, a.Here());
       },
       "sub,back"},
      {"recursion",
       [](ScriptVmTest*, Asm& a) {
         uint32_t fib = a.Proc(true);
         // The last pushed argument lies four cells below the frame base. Above it come the
         // argument count, the return address and one cell that entering the routine adds.
         a.Push(FrameRef(-4));
         a.Int(2);
         a.Op(0x2F);
         uint32_t big = a.Op24(0x06);
         a.Push(FrameRef(-4));
         a.Op(0x76);
         a.Patch(big, a.Here());
         // Each call leaves its result cell on the stack once count and argument are dropped, so
         // after the second call both results lie ready for the addition.
         a.Call(fib, 1, [&] { a.Push(FrameRef(-4)); a.Int(1); a.Op(0x25); });
         a.Call(fib, 1, [&] { a.Push(FrameRef(-4)); a.Int(2); a.Op(0x25); });
         a.Op(0x24);
         a.Op(0x76);
         a.End(fib, true);
         a.Call(fib, 1, [&] { a.Int(15); });
         a.Print(1);
       },
       "610"},
      {"locals and parameters in and out",
       [](ScriptVmTest* t, Asm& a) {
         static_cast<ScriptProgramTest*>(t)->Global(0, ST_INT)->payload = 21;
         uint32_t twice = a.Proc(false);
         a.Op(0xC7);
         // The length covers its own two bytes, the byte after it, the record of six ints and the
         // closing -1: 2 + 1 + 24 + 4 = 31.
         ScriptEmitInt16(a.ctx, 3 + 24 + 4);
         ScriptEmitByte(a.ctx, 0);
         const int32_t record[6] = {int32_t(ST_INT), 0, 0, 0, 0, 0};
         ScriptEmitBytes(a.ctx, record, sizeof record);
         ScriptEmitInt32(a.ctx, -1);
         a.Push(FrameRef(-4));
         a.Int(2);
         a.Op(0x26);
         a.Pop(FrameRef(0));
         a.Push(FrameRef(0));
         a.Pop(FrameRef(-4));
         a.Push(FrameRef(-5));
         a.Print(1);
         a.End(twice, false);
         // Arguments go on the stack last one first, so v ends up at -4 and tag at -5, above the
         // result cell.
         a.Int(0);
         a.Str("in:");
         a.Push(0);
         a.Int(2);
         a.Op24(0x73, twice);
         ScriptEmitDrop(a.ctx, 1);
         // This makes v an out parameter: with the count dropped, the cell the routine changed is
         // on top, and the caller stores its 42 back into the variable. The next drop removes the
         // text and the result cell.
         a.Pop(0);
         ScriptEmitDrop(a.ctx, 2);
         a.Push(0);
         a.Print(1);
       },
       "in:42"},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.code(this, a);
    Finish();
    int r = Run();
    // The case that must fail is picked by its name, so renaming it in the table means changing it
    // here as well.
    if (std::string(c.name) == "float loop variable with an int end") {
      EXPECT_EQ(r, 11);
      continue;
    }
    ASSERT_EQ(r, 0) << ctx->errorText;
    EXPECT_EQ(Screen(1), std::string(c.screen) + "\n");
    // Catches a cell left behind by a loop, select or call even when the printed text is right.
    EXPECT_EQ(ctx->depth, 0u);
  }
}

// Calls also aim at the header, so the machine has to tell a call from the main program reaching
// the routine. In the second case it skips the body by the length that End patched in.
TEST_F(ScriptVmTest, ARoutineInTheMiddleIsJumpedOver) {
  a.Str("a");
  a.Print(1);
  uint32_t p = a.Proc(false);
  a.Str("never");
  a.Print(1);
  a.End(p, false);
  a.Str("b");
  a.Print(1);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Screen(1), "ab\n");
}

TEST_F(ScriptVmTest, AHandlerReturnsToItsCallerOutsideTheScript) {
  uint32_t loop = a.Here();
  a.Op(0x02);
  a.Op24(0x04, loop);
  uint32_t handler = a.Proc(true);
  a.Push(FrameRef(-4));
  a.Int(1);
  a.Op(0x24);
  a.Op(0x76);
  a.End(handler, true);
  Finish();
  // Three instructions, a NOP, the jump and the NOP again, leave the main program in the middle of
  // its loop when the handler interrupts it.
  ASSERT_EQ(ScriptRunSlice(st, 3, 1), 0);
  uint32_t mainPc = ctx->codePtr;
  uint32_t depth = ctx->depth;
  ASSERT_EQ(PushContext(ctx), 1);
  ScriptStack_PushInt(ctx, 0);
  ScriptStack_PushInt(ctx, 41);
  ScriptStack_PushInt(ctx, 1);
  // Completes by hand the stack a script call would build: result cell, argument 41, count 1 and
  // return address. The address 0xFFFFFFFF stands for a caller outside the script.
  ScriptStack_PushTyped(ctx, SCRIPT_CODEADDR, 0xFFFFFFFFu);
  ctx->codePtr = ctx->codeStart + handler;
  ctx->call.handlerMarker = 5;
  // The result 1 reports that the handler has returned. The slice ends there, although most of its
  // 500 instructions are left, and the main program does not run on inside it.
  EXPECT_EQ(ScriptRunSlice(st, 500, 1), 1);
  EXPECT_EQ(ctx->call.handlerResult, 42);
  EXPECT_EQ(ctx->codePtr, mainPc);
  EXPECT_EQ(ctx->depth, depth);
  EXPECT_EQ(ctx->call.handlerMarker, 0);
  // The handler is already back, so this must find nothing to do and leave the result code at 0.
  ScriptHandleLateReturn(ctx);
  EXPECT_EQ(st->resultCode, 0);
  EXPECT_EQ(ScriptRunSlice(st, 10, 1), 0);

  // The same outside return address, but SetUp has cleared the handler marker; with no handler
  // under way the return is an error.
  SetUp();
  a.Int(0);
  a.Typed(SCRIPT_CODEADDR, 0xFFFFFFFFu);
  a.Op(0x74);
  ScriptEmitInt16(ctx, 4);
  a.Op(0x75);
  Finish();
  EXPECT_EQ(Run(), 50);
  EXPECT_STREQ(ctx->errorText, "return from handler");
}

// R(45) calls itself down to n = 0, which makes 46 nested calls, while the list records 40. The
// returns must cope with the six unrecorded ones and still bring the count to exactly 0.
TEST_F(ScriptVmTest, TheCallListKeepsItsFirst40Entries) {
  const char* source =
      "proc R(int n)\n"
      " if n > 0 then\n"
      "  R(n - 1);\n"
      " else\n"
      "  n = 0;\n"
      " endif\n"
      "endproc\n"
      "R(45);\n";
  ASSERT_EQ(CompileScript(source, int(strlen(source)), nullptr, 2), 0);
  ctx->running = 1;
  // Lines count from 0, so this is "n = 0;", reached in the deepest call alone.
  ScriptSetLineRunFlags(4, SLR_BREAKPOINT);
  ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
  ASSERT_EQ(ScriptRunSlice(st, 5000, 1), 0);
  EXPECT_EQ(ctx->currentLine, 4);
  EXPECT_EQ(ctx->callCount, 40);
  EXPECT_EQ(ScriptCurrentScope(ctx), 1);
  // Overwriting the last entry shows that the current scope is read from there while the list is
  // full.
  ctx->callList[39] = 77;
  EXPECT_EQ(ScriptCurrentScope(ctx), 77);
  // The breakpoint cleared the running flag, so the program has to be started again before Run can
  // finish it.
  ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ctx->call.mainEnded, 1);
  EXPECT_EQ(ctx->callCount, 0);
  EXPECT_EQ(ctx->depth, 0u);
}

TEST_F(ScriptVmTest, ASliceRunsAtMostNInstructions) {
  uint32_t loop = a.Here();
  a.Op(0x02);
  a.Op24(0x04, loop);
  Finish();
  EXPECT_EQ(ScriptRunSlice(st, 7, 1), 0);
  EXPECT_EQ(ctx->codePtr - ctx->codeStart, 1u);  // 4 NOPs and 3 jumps: at the NOP's successor
  EXPECT_EQ(ScriptRunSlice(st, 0, 1), 0);
  // A budget of 0 executes nothing, so the program counter has not moved.
  EXPECT_EQ(ctx->codePtr - ctx->codeStart, 1u);
  EXPECT_EQ(ScriptRunSlice(nullptr, 5, 1), 83);
}

TEST_F(ScriptVmTest, EndScriptAndStopKeepTheProgramCounter) {
  a.Op(0x08);
  Finish();
  EXPECT_EQ(ScriptRunSlice(st, 10, 1), 0);
  EXPECT_EQ(ctx->stopped, 1);
  // The counter stays on the stop instruction itself, so the test steps over it by hand to reach
  // end_script, which likewise leaves the counter on itself.
  EXPECT_EQ(ctx->codePtr, ctx->codeStart);
  ctx->codePtr = ctx->codeStart + 1;
  EXPECT_EQ(ScriptRunSlice(st, 10, 1), 0);
  EXPECT_EQ(ctx->call.mainEnded, 1);
  EXPECT_EQ(ctx->codePtr, ctx->codeStart + 1);
}

}  // namespace
