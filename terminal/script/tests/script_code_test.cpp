/*
 * Calls the bytecode emitters directly, without the compiler, and compares the bytes they leave in
 * ScriptSpaceArena with literal sequences. The fixture resets the shared script context first, so
 * code starts at SCRIPT_SPACE_CODE; Restart then moves a mark up to codePtr, and Emitted returns
 * what was written from that mark on. Other tests read the code back through the instruction
 * walker, patch it in place and fill it to its limit. The line map tests depend on currentLine,
 * compilePass and statementFlags being set before the emit call, since the emitters take the line
 * from the context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_ops.h"

namespace {

using Bytes = std::vector<int>;

class CodeEmitter : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptResetStores();
    ctx = GetScriptContext();
    state = Script_ExecState();
    state->resultCode = 0;
    ctx->compiled = 0;
    // Pass 1 is needed for the line map: in pass 0 the emitters write code but enter no lines.
    ctx->compilePass = 1;
    ctx->currentLine = 0;
    ctx->statementFlags = 0;
    ctx->firstOpcode = 0;
    BuildOpcodeTable();
    // A compilation before this test may have left breakpoints and error statuses in the map.
    for (int line = 0; line < SCRIPT_LINE_MAP_SIZE; ++line) {
      // ScriptCodeReset below keeps breakpoints, so they have to be cleared here by hand.
      ScriptLineMapEntryAt(line)->runFlags = 0;
      ScriptLineMapEntryAt(line)->status = 0;
    }
    ScriptCodeReset(ctx);
  }
  void TearDown() override {
    state->resultCode = 0;
    ScriptCodeReset(ctx);
  }
  // The bytes emitted since the last Restart.
  Bytes Emitted() const {
    Bytes out;
    // Arena addresses are absolute, and codePtr is the next free byte, so it is excluded.
    for (uint32_t a = mark; a < ctx->codePtr; ++a) out.push_back(ScriptSpaceArena[a]);
    return out;
  }
  void Restart() { mark = ctx->codePtr; }

  ScriptContext* ctx = nullptr;
  ScriptExecState* state = nullptr;
  // Equals the reset codePtr, so a test's first Emitted works without a Restart.
  uint32_t mark = SCRIPT_SPACE_CODE;
};

// 0 and 1 are bare opcodes; beyond them the value takes one, two or four bytes, low byte first, by
// its signed range. -32769 is 0xFFFF7FFF, just outside 16 bits, and gives C4 FF 7F FF FF.
TEST_F(CodeEmitter, IntegersTakeTheShortestPush) {
  struct Case {
    int32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0xC0}},
      {1, {0xC1}},
      {127, {0xC2, 0x7F}},
      {-128, {0xC2, 0x80}},
      {128, {0xC3, 0x80, 0x00}},
      {-32768, {0xC3, 0x00, 0x80}},
      {32767, {0xC3, 0xFF, 0x7F}},
      {32768, {0xC4, 0x00, 0x80, 0x00, 0x00}},
      {-32769, {0xC4, 0xFF, 0x7F, 0xFF, 0xFF}},
      {INT32_MIN, {0xC4, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    Restart();
    EXPECT_EQ(ScriptEmitPushInt(ctx, c.value), 1);
    EXPECT_EQ(Emitted(), c.bytes) << c.value;
  }
  // The opcode is remembered, not the last byte written, which was the operand byte 0x80.
  EXPECT_EQ(ctx->lastOpcode, 0xC4);
}

TEST_F(CodeEmitter, VariablesArePushedAndStoredByTheirReference) {
  // Bit 15 marks a local or parameter and the low 15 bits hold a signed cell offset, here -4,
  // giving 0xFFFC. Push and pop of a parameter store the distance 4 in one byte; the address form
  // stores -4 as FC FF.
  const uint32_t param0 = 0x8000 | (uint32_t(-4) & 0x7FFF);
  // Low locals have their number in the opcode, as 0x43 for local 3, while local 4 needs an
  // operand byte. Globals change from a one-byte to a two-byte index between 127 and 128.
  struct Case {
    const char* what;
    // ScriptEmitPushVar has a third argument, so lambdas fit it to this signature. When that
    // argument is not zero it is appended as an opcode with the full 16-bit reference: local 1
    // with 0x22 gives 41 22 01 80.
    int (*emit)(ScriptContext*, uint32_t);
    uint32_t reference;
    Bytes bytes;
  } cases[] = {
      {"push local 3", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0); }, 0x8003, {0x43}},
      {"push local 0", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0); }, 0x8000, {0x40}},
      {"push local 4", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0); }, 0x8004, {0x4A, 4}},
      {"push param 0", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0); }, param0, {0x4B, 4}},
      {"push global 5", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0); }, 5, {0x14, 5}},
      {"push global 200", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0); }, 200,
       {0x13, 200, 0}},
      {"push global 5, INC", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0x21); }, 5,
       {0x14, 5, 0x21, 5, 0}},
      {"push local 1, DEC", [](ScriptContext* c, uint32_t r) { return ScriptEmitPushVar(c, r, 0x22); }, 0x8001,
       {0x41, 0x22, 0x01, 0x80}},
      {"pop local 2", ScriptEmitPopVar, 0x8002, {0x46}},
      {"pop local 9", ScriptEmitPopVar, 0x8009, {0x4C, 9}},
      {"pop param 0", ScriptEmitPopVar, param0, {0x4D, 4}},
      {"pop global 127", ScriptEmitPopVar, 127, {0x16, 127}},
      {"pop global 128", ScriptEmitPopVar, 128, {0x15, 128, 0}},
      {"address of global 300", ScriptEmitPushVarAddr, 300, {0x1C, 0x2C, 0x01}},
      {"address of param 0", ScriptEmitPushVarAddr, param0, {0x1D, 0xFC, 0xFF}},
      {"address of local 2", ScriptEmitPushVarAddr, 0x8002, {0x1D, 2, 0}},
  };
  for (const Case& c : cases) {
    Restart();
    EXPECT_EQ(c.emit(ctx, c.reference), 1) << c.what;
    EXPECT_EQ(Emitted(), c.bytes) << c.what;
  }
}

// The length byte counts itself, the characters and the terminating zero, so "abc" gives 5. The
// empty string has no zero and gives 1.
TEST_F(CodeEmitter, StringsCarryTheirLengthByteAndRefuseWhatItCannotHold) {
  EXPECT_EQ(ScriptEmitPushString(ctx, ""), 1);
  EXPECT_EQ(Emitted(), (Bytes{0x60, 0x01}));
  Restart();
  EXPECT_EQ(ScriptEmitPushString(ctx, "abc", 0x62), 1);
  EXPECT_EQ(Emitted(), (Bytes{0x62, 5, 'a', 'b', 'c', 0}));

  Restart();
  std::string longest(SCRIPT_MAX_PUSH_STRING, 'x');
  EXPECT_EQ(ScriptEmitPushString(ctx, longest.c_str()), 1);
  Bytes b = Emitted();
  // 253 characters + zero + length byte = 255, the most one byte can hold; the opcode makes 256.
  ASSERT_EQ(b.size(), 256u);
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(b.back(), 0);
  EXPECT_EQ(state->resultCode, 0);

  Restart();
  std::string tooLong(SCRIPT_MAX_PUSH_STRING + 1, 'x');
  EXPECT_EQ(ScriptEmitPushString(ctx, tooLong.c_str()), 0);
  // The length is refused before the opcode goes out, so no half instruction is left in the code.
  EXPECT_TRUE(Emitted().empty());
  EXPECT_EQ(state->resultCode, 54);
  EXPECT_STREQ(ctx->errorText, "string constant over 253 bytes");
}

// The value's type picks the opcode and the payload supplies the operand, low byte first. A word
// has no push of its own and takes the integer path, so 300 becomes C3 2C 01.
TEST_F(CodeEmitter, ConstantsArePushedByTheirType) {
  ScriptValue f{ST_FLOAT, 0x3FC00000};  // 1.5f
  EXPECT_EQ(ScriptEmitPushConst(ctx, &f), 1);
  EXPECT_EQ(Emitted(), (Bytes{0xC5, 0x00, 0x00, 0xC0, 0x3F}));
  Restart();
  ScriptValue b{ST_BOOL, 1};
  ScriptEmitPushConst(ctx, &b);
  EXPECT_EQ(Emitted(), (Bytes{0x65, 1, 0, 0, 0}));
  Restart();
  ScriptValue color{ST_COLOR, 63488};
  ScriptEmitPushConst(ctx, &color);
  EXPECT_EQ(Emitted(), (Bytes{0x64, 0x00, 0xF8, 0, 0}));
  Restart();
  ScriptValue word{ST_WORD, 300};
  ScriptEmitPushConst(ctx, &word);
  EXPECT_EQ(Emitted(), (Bytes{0xC3, 0x2C, 0x01}));
  Restart();
  // A raw pointer push carries its 32-bit type word and then the 32-bit payload, eight operand
  // bytes in all.
  ScriptValue null{STF_RAWPTR, 0};
  ScriptEmitPushConst(ctx, &null);
  EXPECT_EQ(Emitted(), (Bytes{0x66, 0x00, 0x04, 0, 0, 0, 0, 0, 0}));
  Restart();
  // A double whose payload is 0 has no block to read from and is pushed as the integer 0.
  ScriptValue noBlock{ST_DOUBLE, 0};
  ScriptEmitPushConst(ctx, &noBlock);
  EXPECT_EQ(Emitted(), (Bytes{0xC0}));

  Restart();
  ScriptValue d{ST_INT, 0};
  // A double's payload is the address of a block holding its eight bytes. The push copies them
  // into the code, so the value can be released afterwards.
  ASSERT_EQ(ScriptVal_MakeDouble(&d, OWNER_CONST), 1);
  double two = 2.0;
  memcpy(ScriptSpace_At(d.payload), &two, 8);
  ScriptEmitPushConst(ctx, &d);
  EXPECT_EQ(Emitted(), (Bytes{0xC6, 0, 0, 0, 0, 0, 0, 0, 0x40}));
  ScriptVal_Release(&d);

  Restart();
  ScriptValue s{ST_INT, 0};
  // The encoding bits in the type select the opcode: encoding 3 turns the plain 0x60 into 0x63.
  ASSERT_EQ(ScriptVal_SetString(&s, "hi", ST_STRING | ScriptEncodingTypeBits(3), OWNER_CONST), 1);
  ScriptEmitPushConst(ctx, &s);
  EXPECT_EQ(Emitted(), (Bytes{0x63, 4, 'h', 'i', 0}));
  ScriptVal_Release(&s);

  Restart();
  // An array has no immediate form, so the call fails and emits nothing.
  ScriptValue array{ST_INT | STF_DIM1, 0};
  EXPECT_EQ(ScriptEmitPushConst(ctx, &array), 0);
  EXPECT_TRUE(Emitted().empty());
}

// Of the two operators only 0x50 writes its argument, as a 32-bit type word. Dropping one cell has
// the short form 0x79, while three cells need 0x78 and a count.
TEST_F(CodeEmitter, OperatorsDropsAndConversions) {
  ScriptEmitOperator(ctx, 0x24, 0);
  ScriptEmitOperator(ctx, 0x50, 0x1003);
  ScriptEmitDrop(ctx, 1);
  ScriptEmitDrop(ctx, 3);
  ScriptEmitConvert(ctx, ST_INT);
  ScriptEmitConvert(ctx, ST_DWORD);
  ScriptEmitConvertN(ctx, 0x200003, 2);
  EXPECT_EQ(Emitted(), (Bytes{0x24, 0x50, 0x03, 0x10, 0, 0, 0x79, 0x78, 3, 0x51, 0x56, 0x57, 3, 0, 0x20, 0, 2}));
  Restart();
  // There is no conversion opcode for this type: the result is 0 and the code stays unchanged.
  EXPECT_EQ(ScriptEmitConvert(ctx, ST_BOOL), 0);
  EXPECT_TRUE(Emitted().empty());
}

TEST_F(CodeEmitter, ComponentAccessLayout) {
  const uint8_t path[] = {SCRIPT_SEL_INDEX, 3};
  // The length byte 6 counts itself, the 24-bit reference and the two path bytes, but not the
  // trailing 0x21. The walker must still step over that opcode to reach codePtr.
  EXPECT_EQ(ScriptEmitAccessBytes(ctx, 0x17, 5, path, 2, 0x21), 1);
  EXPECT_EQ(Emitted(), (Bytes{0x17, 6, 5, 0, 0, 0xFE, 3, 0x21}));
  EXPECT_EQ(ctx->firstOpcode, 0x17);
  EXPECT_EQ(ctx->statementFlags & 1, 1);
  EXPECT_EQ(ScriptNextInstruction(SCRIPT_SPACE_CODE), ctx->codePtr);

  Restart();
  const uint8_t call[] = {4, 2};
  // The flag 0x40000000 does not fit the 24-bit operand and is dropped. Opcode 0x1A takes two path
  // bytes, method and argument count, whatever path length is passed, here 7.
  ScriptEmitAccessBytes(ctx, 0x1A, 0x40000000 | 0x123456, call, 7, 0);
  EXPECT_EQ(Emitted(), (Bytes{0x1A, 6, 0x56, 0x34, 0x12, 4, 2}));
  // Still the opcode of the first access: a second one does not replace it.
  EXPECT_EQ(ctx->firstOpcode, 0x17);
}

// Each item of this path becomes one byte: 0xFE for an index, the plain number for a member, 0xE0
// plus the number for a header member and 0xF0 plus the number for an array function. Length 8 is
// 1 + 3 + 4.
TEST_F(CodeEmitter, AccessPathsBecomeSelectorBytes) {
  ScriptAccessPath path{};
  path.itemCount = 4;
  path.items[0].kind = SAK_INDEX;
  path.items[1].kind = SAK_MEMBER;
  path.items[1].index = 2;
  path.items[2].kind = SAK_HEADER_MEMBER;
  path.items[2].index = 1;
  path.items[3].kind = SAK_ARRAY_FUNC;
  path.items[3].index = 3;
  EXPECT_EQ(ScriptEmitAccess(ctx, 0x18, 0x8001, &path, 0), 1);
  EXPECT_EQ(Emitted(), (Bytes{0x18, 8, 0x01, 0x80, 0, 0xFE, 2, 0xE1, 0xF3}));

  Restart();
  // The argument items leave no bytes of their own; they are counted, so method 9 with two
  // arguments ends in 9, 2.
  ScriptAccessPath call{};
  call.itemCount = 3;
  call.items[0].kind = SAK_METHOD;
  call.items[0].index = 9;
  call.items[1].kind = SAK_ARGUMENT;
  call.items[2].kind = SAK_ARGUMENT;
  ScriptEmitAccess(ctx, 0x1A, 7, &call, 0);
  EXPECT_EQ(Emitted(), (Bytes{0x1A, 6, 7, 0, 0, 9, 2}));

  Restart();
  ScriptAccessPath constant{};
  constant.itemCount = 1;
  constant.items[0].kind = SAK_INDEX;
  ScriptEmitAccess(ctx, 0x1B, 0x40000000 | 0x000123, &constant, 0);
  EXPECT_EQ(Emitted(), (Bytes{0x1B, 5, 0x23, 0x01, 0, 0xFE}));
  EXPECT_EQ(ScriptNextInstruction(mark), ctx->codePtr);
}

TEST_F(CodeEmitter, InstructionLengthsFollowTheOperandLayout) {
  // The length 4 counts itself and the three letters; a label has no terminating zero.
  const uint8_t label[] = {0x01, 0x04, 'a', 'b', 'c'};
  ScriptEmitBytes(ctx, label, sizeof label);
  uint32_t pushWord = ctx->codePtr;
  ScriptEmitPushInt(ctx, 1000);
  uint32_t block = ctx->codePtr;
  const uint8_t var[] = {0xCC, 0x06, 0x00, 0x00, 0xAA, 0xBB};
  ScriptEmitBytes(ctx, var, sizeof var);
  uint32_t file = ctx->codePtr;
  const uint8_t fileCall[] = {0xE1, 0x81};
  ScriptEmitBytes(ctx, fileCall, sizeof fileCall);
  uint32_t open = ctx->codePtr;
  // A stored length of 0 means that the block runs to the end of the code space.
  const uint8_t toLimit[] = {0xCA, 0x00, 0x00, 0x00};
  ScriptEmitBytes(ctx, toLimit, sizeof toLimit);

  EXPECT_EQ(ScriptNextInstruction(SCRIPT_SPACE_CODE), pushWord);
  EXPECT_EQ(ScriptNextInstruction(pushWord), block);
  // The walker adds the stored length 6 to the address after the opcode, without looking at the
  // block's contents.
  EXPECT_EQ(ScriptNextInstruction(block), block + 1 + 6);
  EXPECT_EQ(ScriptNextInstruction(file), open);
  EXPECT_EQ(ScriptNextInstruction(open), ScriptCodeLimit);
  // 0 answers an address outside the emitted code, at its end as well as before its start.
  EXPECT_EQ(ScriptNextInstruction(ctx->codePtr), 0u);
  EXPECT_EQ(ScriptNextInstruction(SCRIPT_SPACE_CODE - 1), 0u);
  // ScriptInstructionLength counts operand bytes only, without the opcode.
  EXPECT_EQ(ScriptInstructionLength(pushWord), 2);
  EXPECT_EQ(ScriptInstructionLength(file), 1);

  // tscreen.cell declares two operand bytes of its own (sub-token and member selector): both count.
  uint32_t cell = ctx->codePtr;
  const uint8_t cellAccess[] = {0xDD, 0x81, 0x00};
  ScriptEmitBytes(ctx, cellAccess, sizeof cellAccess);
  EXPECT_EQ(ScriptInstructionLength(cell), 2);
  EXPECT_EQ(ScriptNextInstruction(cell), cell + 3);
}

// The same bytes are read at several widths. The signed readers extend the top bit of their own
// width, so FE FF FF is -2 as 24 bits, while 0x051234 stays positive.
TEST_F(CodeEmitter, OperandReaders) {
  const uint8_t b[] = {0xFE, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(ScriptReadS16(b), -2);
  EXPECT_EQ(ScriptReadU16(b), 0xFFFEu);
  EXPECT_EQ(ScriptReadS24(b), -2);
  EXPECT_EQ(ScriptReadU24(b), 0xFFFFFEu);
  EXPECT_EQ(ScriptReadU32(b), 0x7FFFFFFEu);
  const uint8_t p[] = {0x34, 0x12, 0x05};
  EXPECT_EQ(ScriptReadS24(p), 0x051234);
}

TEST_F(CodeEmitter, PatchesReserveAndAlign) {
  ScriptEmitZeros(ctx, 5);
  // Offsets count from the code start, and the whole patch must lie inside the five bytes emitted:
  // two bytes fit at 3 but not at 4. The later 24-bit patch at 2 overwrites this one.
  EXPECT_EQ(ScriptPatch16(ctx, 3, 0x1234), 1);
  EXPECT_EQ(ScriptPatch16(ctx, 4, 0x1234), 0);
  EXPECT_EQ(ScriptPatch16(ctx, -1, 0x1234), 0);
  EXPECT_EQ(ScriptPatch24(ctx, 2, 0xABCDEF), 1);
  EXPECT_EQ(ScriptPatch24(ctx, 3, 0xABCDEF), 0);
  EXPECT_EQ(Emitted(), (Bytes{0, 0, 0xEF, 0xCD, 0xAB}));
  // Fills with 0x02 up to the next multiple of four, from 5 to 8 bytes.
  EXPECT_EQ(ScriptAlignCode(ctx, 0x02), 1);
  EXPECT_EQ(ctx->codeSize, 8u);
  EXPECT_EQ(ScriptSpaceArena[SCRIPT_SPACE_CODE + 7], 0x02);
  uint32_t at = ScriptReserveCode(ctx, 12);
  EXPECT_EQ(at, SCRIPT_SPACE_CODE + 8);
  EXPECT_EQ(ctx->codeSize, 20u);
  // A reservation that does not fit returns 0 and leaves the size as it was.
  EXPECT_EQ(ScriptReserveCode(ctx, int(SCRIPT_CODE_LIMIT)), 0u);
  EXPECT_EQ(ctx->codeSize, 20u);
  EXPECT_EQ(ScriptEmitByte(nullptr, 1), 0);
}

TEST_F(CodeEmitter, TheCodeSpaceEndsAfter131071Bytes) {
  // The last byte of the limit is still accepted; the error comes with the one after it.
  for (uint32_t i = 0; i < SCRIPT_CODE_LIMIT; ++i) ASSERT_EQ(ScriptEmitByte(ctx, 0x02), 1) << i;
  EXPECT_EQ(state->resultCode, 0);
  EXPECT_EQ(ScriptEmitByte(ctx, 0x02), 0);
  EXPECT_EQ(state->resultCode, 41);
  EXPECT_EQ(ctx->codeSize, SCRIPT_CODE_LIMIT);
  EXPECT_EQ(ScriptCodeEnd, ScriptCodeLimit);
  EXPECT_EQ(ScriptEmitPushInt(ctx, 5), 0);
  EXPECT_EQ(state->resultCode, 41);
}

TEST_F(CodeEmitter, LineMapAnswersBothWays) {
  ctx->statementFlags = 1;
  ctx->currentLine = 3;
  ScriptEmitZeros(ctx, 40);
  ctx->currentLine = 6;  // lines 4 and 5 hold no code
  ScriptEmitPushInt(ctx, 1);
  ctx->currentLine = 7;
  ScriptEmitPushInt(ctx, 1);
  ctx->statementFlags = 0;
  ctx->currentLine = 9;
  ScriptEmitPushInt(ctx, 1);

  EXPECT_EQ(ScriptLineMapEntryAt(0)->firstCode, 0u);
  EXPECT_EQ(ScriptLineMapEntryAt(3)->firstCode, 0u);
  // firstCode is an offset from the code start. Lines without code take the start of the next line
  // that has some, so 4, 5 and 6 share 40, and looking up 40 answers the last of them.
  EXPECT_EQ(ScriptLineMapEntryAt(5)->firstCode, 40u);
  EXPECT_EQ(ScriptLineMapEntryAt(6)->firstCode, 40u);
  EXPECT_EQ(ScriptLineMapEntryAt(8)->firstCode, 42u);
  EXPECT_EQ(ScriptLineMapEntryAt(10)->firstCode, SCRIPT_NO_CODE);
  EXPECT_EQ(CodeAddrToLine(0), 3);
  EXPECT_EQ(CodeAddrToLine(39), 3);
  EXPECT_EQ(CodeAddrToLine(40), 6);
  EXPECT_EQ(CodeAddrToLine(41), 7);
  EXPECT_EQ(CodeAddrToLine(42), 9);
  // An address past the code belongs to the last line entered.
  EXPECT_EQ(CodeAddrToLine(5000), 9);
  EXPECT_EQ(ScriptLineMapEntryAt(6)->compileFlags & SLF_CODE, SLF_CODE);
  EXPECT_EQ(ScriptLineMapEntryAt(9)->compileFlags & SLF_CODE, 0u);

  ctx->compiled = 1;
  ctx->codePtr = ScriptCodeStart + 41;  // just past the opcode of line 6
  EXPECT_EQ(ScriptCurrentLine(ctx), 6);
  ctx->compiled = 0;
  ctx->currentLine = 12;
  EXPECT_EQ(ScriptCurrentLine(ctx), 12);
}

TEST_F(CodeEmitter, TheDeclarationPassEntersNoLines) {
  ctx->compilePass = 0;
  ctx->currentLine = 2;
  ScriptEmitPushInt(ctx, 1);
  EXPECT_EQ(ScriptLineMapEntryAt(2)->firstCode, SCRIPT_NO_CODE);
  // Code was emitted, but with no line entered the lookup answers -1.
  EXPECT_EQ(CodeAddrToLine(0), -1);
}

TEST_F(CodeEmitter, LineMapEditsAndFlags) {
  ScriptSetLineRunFlags(4, SLR_BREAKPOINT);
  // Lines outside 0 to 9999 are ignored by the setter and read as having no breakpoint.
  ScriptSetLineRunFlags(10000, SLR_BREAKPOINT);
  ScriptSetLineRunFlags(-1, SLR_BREAKPOINT);
  EXPECT_EQ(ScriptLineHasBreakpoint(4), 1);
  EXPECT_EQ(ScriptLineHasBreakpoint(10000), 0);
  ScriptSetLineStatus(4, 63);
  // The first status of a line is kept, so 64 does not replace 63.
  ScriptSetLineStatus(4, 64);
  EXPECT_EQ(ScriptLineMapEntryAt(4)->status, 63);

  ScriptLineMapInsert(2, 3, SLR_MARK);
  EXPECT_EQ(ScriptLineHasBreakpoint(7), 1);
  EXPECT_EQ(ScriptLineHasBreakpoint(4), 0);
  EXPECT_EQ(ScriptLineMapEntryAt(3)->runFlags, SLR_MARK);
  EXPECT_EQ(ScriptLineMapEntryAt(3)->firstCode, SCRIPT_NO_CODE);
  ScriptLineMapRemove(2, 3);
  EXPECT_EQ(ScriptLineHasBreakpoint(4), 1);
  EXPECT_EQ(ScriptLineMapEntryAt(4)->status, 63);
  EXPECT_EQ(ScriptLineMapEntryAt(9999)->runFlags, 0u);
  EXPECT_EQ(ScriptLineMapEntryAt(9999)->firstCode, SCRIPT_NO_CODE);
  // Only two of the 50 lines fit before the end of the map; the rest are cut off.
  ScriptLineMapInsert(9998, 50, SLR_MARK);
  EXPECT_EQ(ScriptLineMapEntryAt(9999)->runFlags, SLR_MARK);

  ScriptSetLineRunFlags(5, SLR_BEEN_HERE | SLR_MARK2);
  // A new compilation keeps the user's breakpoints but drops the marks of the previous code.
  ScriptCodeReset(ctx);
  EXPECT_EQ(ScriptLineHasBreakpoint(4), 1);
  EXPECT_EQ(ScriptLineMapEntryAt(5)->runFlags, 0u);
}

}  // namespace
