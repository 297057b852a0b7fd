/*
 * Exercises the script's value stack and the stores around it: conversion on pop, references to
 * variables, saved contexts, pointer classification and resets. Values usually go in through one
 * call and come out through another, so the conversion between them is what gets checked, and
 * counting heap blocks afterwards shows whether strings and doubles were released. A raised error
 * stays in LastError() until it is cleared, so ClearError() separates an expected failure from the
 * next check.
 */
#include <cstring>

#include "terminal/script/script_value_ops.h"
#include "terminal/system/error_history.h"
#include "terminal/script/tests/script_fixture.h"

using ScriptStackTest = ScriptStoreTest;

// The stack holds 256 cells. A refused push returns 48 and leaves depth and peak at 256.
TEST_F(ScriptStackTest, PushesToTheLimitThenOverflowsAndUnderflows) {
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ScriptStack_PushInt(ctx, i), 0);
  EXPECT_EQ(ScriptStack_PushInt(ctx, 256), 48);
  EXPECT_EQ(LastError(), 48);
  EXPECT_EQ(ctx->depth, 256u);
  EXPECT_EQ(ctx->stackPeak, 256u);
  ClearError();
  EXPECT_EQ(ScriptStack_PushDouble(ctx, 1.0), 48);     // returned, not raised
  EXPECT_EQ(ScriptStack_PushString(ctx, "x", 0), 48);
  EXPECT_EQ(ScriptStack_PushEmpty(ctx), nullptr);
  EXPECT_EQ(LastError(), 0);
  ScriptStack_Clear(ctx);
  // A pop from the empty stack raises 49 and does not write to its output, so the 7 survives.
  int32_t v = 7;
  EXPECT_EQ(ScriptStack_PopInt(ctx, &v), 0);
  EXPECT_EQ(LastError(), 49);
  EXPECT_EQ(v, 7);
}

// Narrow types are cut to their width first: byte 0x1FF gives 255, and the 16-bit 0xFFFF is
// sign-extended to -1. Floats lose their fraction toward zero, so -1.9 becomes -1.
TEST_F(ScriptStackTest, PopIntConvertsEveryKindAndReleasesData) {
  float f = -1.9f;
  uint32_t bits;
  memcpy(&bits, &f, 4);
  struct Case { uint32_t type; uint32_t payload; int32_t expected; } cases[] = {
      {ST_FLOAT, bits, -1}, {ST_BYTE, 0x1FF, 255}, {ST_WORD, 0x1FFFF, 0xFFFF}, {ST_INT16, 0xFFFF, -1},
      {ST_BOOL, 1, 1}, {ST_ERROR, 15, 15}, {ST_ANY, 9, 9},
  };
  for (const Case& c : cases) {
    ScriptStack_PushTyped(ctx, c.type, c.payload);
    int32_t v = 0;
    EXPECT_EQ(ScriptStack_PopInt(ctx, &v), 1);
    EXPECT_EQ(v, c.expected) << "type " << c.type;
  }
  ScriptStack_PushString(ctx, "-12abc", 0);
  ScriptStack_PushDouble(ctx, -2.9);
  // The double was pushed last and comes off first. The string is read up to its first non-digit,
  // giving -12.
  int32_t v = 0;
  ScriptStack_PopInt(ctx, &v);
  EXPECT_EQ(v, -2);
  ScriptStack_PopInt(ctx, &v);
  EXPECT_EQ(v, -12);
  EXPECT_EQ(UsedBlocks(), 0);
  EXPECT_EQ(ctx->depth, 0u);
}

TEST_F(ScriptStackTest, FloatsDoublesStringsAndCodeAddresses) {
  ScriptStack_PushInt(ctx, 3);
  ScriptStack_PushDouble(ctx, 2.5);
  double d = 0;
  float f = 0;
  ScriptStack_PopDouble(ctx, &d);
  EXPECT_EQ(d, 2.5);
  ScriptStack_PopFloat(ctx, &f);
  EXPECT_EQ(f, 3.0f);
  // Unlike ScriptStack_PopInt, this pop reports an empty stack by its return value alone and
  // raises nothing.
  EXPECT_EQ(ScriptStack_PopFloat(ctx, &f), 0);
  EXPECT_EQ(LastError(), 0);

  ScriptStack_PushString(ctx, "h\xE4llo", ScriptEncodingTypeBits(2));
  char buf[16];
  // The text is converted while it is popped: byte 0xE4 in encoding 2 becomes C3 A4 in encoding 3.
  ASSERT_EQ(ScriptStack_PopStringAs(ctx, buf, sizeof buf, ScriptEncodingTypeBits(3)), 1);
  EXPECT_STREQ(buf, "h\xC3\xA4llo");
  ScriptStack_PushInt(ctx, 1);
  // A cell of the wrong kind is refused but stays on the stack, so the caller can still pop it as
  // something else.
  EXPECT_EQ(ScriptStack_PopString(ctx, buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(ctx->depth, 1u);
  EXPECT_EQ(ScriptStack_PopCodeAddr(ctx), -1);
  EXPECT_EQ(LastError(), 50);
  ClearError();
  ScriptStack_Drop(ctx);
  ScriptStack_PushCodeAddr(ctx, 0x1234);
  EXPECT_EQ(ScriptStack_PopCodeAddr(ctx), 0x1234);
  EXPECT_EQ(UsedBlocks(), 0);
}

// Index 0 is the top cell. Numeric text converts as in a pop; a reference does not, and neither
// does an index at or beyond the depth of 3.
TEST_F(ScriptStackTest, PeekReadsCellsBelowTheTop) {
  ScriptStack_PushInt(ctx, 5);
  ScriptStack_PushString(ctx, "42", 0);
  ScriptStack_PushTyped(ctx, STF_REF, 0);
  int32_t v = -1;
  EXPECT_EQ(ScriptStack_PeekInt(ctx, 1, &v), 1);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(ScriptStack_PeekInt(ctx, 2, &v), 1);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(ScriptStack_PeekInt(ctx, 0, &v), 0);
  EXPECT_EQ(ScriptStack_PeekInt(ctx, 3, &v), 0);
  EXPECT_EQ(v, 0);
  ScriptStack_Clear(ctx);
}

TEST_F(ScriptStackTest, IntPointersComeFromReferencesToInts) {
  ScriptGlobalSlot* g = Script_GlobalSlot(3);
  g->value = {ST_INT, 77};
  ScriptStack_PushRef(ctx, Script_SlotOffset(3), 3);
  uint32_t address = 0;
  // The result is an address in script space, not a C++ pointer, and has to be read through
  // ScriptSpace_Read32.
  ASSERT_EQ(ScriptStack_PopIntPointer(ctx, &address), 1);
  EXPECT_EQ(ScriptSpace_Read32(address), 77u);
  ScriptStack_PushInt(ctx, 4);
  int32_t v = 0;
  // The refused integer stays on the stack, which is why the next call can still take it as the
  // value 4.
  EXPECT_EQ(ScriptStack_PopIntPointer(ctx, &address), 0);
  EXPECT_EQ(ScriptStack_PopIntOrPointer(ctx, &v, &address), 1);
  EXPECT_EQ(v, 4);
}

// References below 0x8000 are global slots. From 0x8000 on, the low 15 bits are a signed offset
// from frameBase: 0x8000 is offset 0 and 0xFFFF is -1. Bad references raise an error and give the
// dummy slot instead of null, so the caller still gets a cell to work on.
TEST_F(ScriptStackTest, VariableAddressesOfGlobalsLocalsAndBadReferences) {
  EXPECT_EQ(ScriptVarAddress(ctx, 5), &Script_GlobalSlot(5)->value);
  ScriptStack_PushInt(ctx, 1);
  ScriptStack_PushInt(ctx, 2);
  ctx->call.frameBase = 1;
  EXPECT_EQ(ScriptVarAddress(ctx, 0x8000), &ctx->stack[1].value);
  EXPECT_EQ(ScriptVarAddress(ctx, 0xFFFF), &ctx->stack[0].value);   // offset -1
  // Base 1 plus offset 1 is cell 2, just past the two cells in use.
  EXPECT_EQ(ScriptVarAddress(ctx, 0x8001), &Script_DummySlot()->value);
  EXPECT_EQ(LastError(), 100);
  ClearError();
  ctx->call.frameBase = 0;
  // With the base at 0, offset -1 falls below the stack.
  EXPECT_EQ(ScriptVarAddress(ctx, 0xFFFF), &Script_DummySlot()->value);
  EXPECT_EQ(LastError(), 101);
  ClearError();
  EXPECT_EQ(ScriptVarAddress(ctx, 0x12345), &Script_DummySlot()->value);
  EXPECT_EQ(LastError(), 90);
  ScriptStack_Clear(ctx);
}

TEST_F(ScriptStackTest, ContextIsSavedAndRestored) {
  ctx->codeSize = 100;
  ctx->codePtr = ctx->codeStart + 10;
  ctx->call.handlerMarker = 4;
  ctx->call.waitHandler = 9;
  ScriptStack_PushInt(ctx, 1);
  ASSERT_EQ(PushContext(ctx), 1);
  // The saved context keeps the wait handler 9, while the running one starts without any.
  EXPECT_EQ(ctx->call.waitHandler, 0u);
  ctx->codePtr = ctx->codeStart + 50;
  ctx->call.handlerMarker = 0;
  ScriptStack_PushString(ctx, "temporary", 0);
  ScriptStack_PushInt(ctx, 2);
  // Restoring drops whatever was pushed since the save, including the heap block of the string,
  // and leaves the one cell from before it.
  ASSERT_EQ(ScriptRestoreContext(ctx), 1);
  EXPECT_EQ(ctx->codePtr, ctx->codeStart + 10);
  EXPECT_EQ(ctx->call.handlerMarker, 4);
  EXPECT_EQ(ctx->call.waitHandler, 9u);
  EXPECT_EQ(ctx->depth, 1u);
  EXPECT_EQ(UsedBlocks(), 0);
  EXPECT_EQ(ScriptRestoreContext(ctx), 0);
  EXPECT_EQ(LastError(), 50);
}

// 156 of 256 cells are taken, so exactly 100 are free, and that is already too few.
TEST_F(ScriptStackTest, PushContextNeedsAHundredFreeCells) {
  for (int i = 0; i < 156; ++i) ScriptStack_PushInt(ctx, i);
  EXPECT_EQ(PushContext(ctx), 0);
  EXPECT_EQ(LastError(), 41);
  EXPECT_STREQ(ctx->errorText, "out of stack space in PushContext");
  ScriptStack_Clear(ctx);
}

TEST_F(ScriptStackTest, PointerChecksClassifyRegions) {
  ScriptStack_PushInt(ctx, 1);
  uint32_t heap = ScriptHeap_Alloc(64, OWNER_TEMP);
  uint32_t cell = Script_CellOffset(ctx, 0);
  EXPECT_EQ(ScriptRt(ctx, heap), SMR_HEAP);
  EXPECT_EQ(ScriptRt(ctx, SCRIPT_SPACE_CODE), SMR_CODE);
  EXPECT_EQ(ScriptRt(ctx, cell), SMR_STACK);
  EXPECT_EQ(ScriptRt(ctx, Script_SlotOffset(0)), SMR_GLOBAL);
  EXPECT_EQ(ScriptRt(ctx, SCRIPT_SPACE_RUNTIME), SMR_POINTABLE);
  EXPECT_EQ(ScriptRt(ctx, 5), SMR_UNKNOWN);
  EXPECT_EQ(IsValidScriptPointer(cell), 1);
  // Only the start of a cell is valid; an address inside it is refused and sets error flag 0x40.
  EXPECT_EQ(IsValidScriptPointer(cell + 4), 0);
  EXPECT_EQ(Script_ErrorFlags() & 0x40, 0x40u);
  // ScriptChk derives the reference type from the region. Global slots and stack cells give a
  // plain STF_REF whatever type was asked for, heap addresses keep the type as a raw pointer, and
  // an unknown address gives 0.
  EXPECT_EQ(ScriptChk(Script_SlotOffset(2), ST_INT), STF_REF);
  EXPECT_EQ(ScriptChk(heap + 8, ST_INT | STF_REF), ST_INT | STF_RAWPTR);
  EXPECT_EQ(ScriptChk(SCRIPT_SPACE_CODE + 4, ST_STRING | STF_RAWPTR), ST_STRING | 0x500u);
  EXPECT_EQ(ScriptChk(SCRIPT_RT_CANMSG + 20, 0), STF_RAWPTR | ST_CANMSG);
  EXPECT_EQ(ScriptChk(cell, ST_INT), STF_REF);
  EXPECT_EQ(ScriptChk(3, ST_INT), 0u);
  EXPECT_STREQ(ScriptMemRegionName(7), "pointable");
  EXPECT_STREQ(ScriptMemRegionName(5), "???");
  ScriptStack_Clear(ctx);
}

TEST_F(ScriptStackTest, ResetKeepsNoinitVariablesMovedDown) {
  ScriptGlobalSlot* a = Script_GlobalSlot(0);
  ScriptGlobalSlot* b = Script_GlobalSlot(4);
  strcpy(a->name, "plain");
  a->kind = 1;
  ScriptVal_SetString(&a->value, "gone", 0, 0);
  strcpy(b->name, "kept");
  b->kind = 1;
  // Flag 8 is what lets a variable survive the reset.
  b->flags = 8;
  ScriptVal_SetString(&b->value, "stays", 0, 4);
  ScriptStack_PushString(ctx, "stack", 0);
  ScriptResetStores();
  // The kept variable moves from slot 4 to slot 0, so a slot number taken before a reset is no
  // longer valid. Its text is the one heap block left; the plain variable and the stack string are
  // freed.
  EXPECT_STREQ(Script_GlobalSlot(0)->name, "kept");
  EXPECT_STREQ(ScriptVal_Text(&Script_GlobalSlot(0)->value), "stays");
  EXPECT_EQ(Script_GlobalSlot(4)->name[0], 0);
  EXPECT_EQ(ctx->depth, 0u);
  EXPECT_EQ(UsedBlocks(), 1);
  int used = 0;
  CountUsedGlobalVars(&used, nullptr);
  EXPECT_EQ(used, 1);
}

// The first report of a kind returns 0 and a repeat returns nonzero without a new history entry,
// so three calls leave two. Kinds 0 and 3 set bits 0x1 and 0x8, together 0x9, until the stores are
// reset.
TEST_F(ScriptStackTest, NonFatalErrorsReportOncePerKindAndCanPollNeedsRoom) {
  ErrHist_Clear();
  EXPECT_EQ(ScriptReportNonFatal(0, nullptr), 0);
  EXPECT_NE(ScriptReportNonFatal(0, "again"), 0);
  EXPECT_EQ(ScriptReportNonFatal(3, "a network text much longer than thirty-nine characters"), 0);
  EXPECT_EQ(ErrHist_Count(), 2);
  EXPECT_EQ(Script_ErrorFlags() & 0x9, 0x9u);
  ScriptResetStores();
  EXPECT_EQ(Script_ErrorFlags(), 0u);
  EXPECT_EQ(ScriptHasRoomForCanPoll(ctx), 1);
  // With 56 cells taken, 200 are still free, yet that no longer counts as enough room.
  for (int i = 0; i < 56; ++i) ScriptStack_PushInt(ctx, i);
  EXPECT_EQ(ScriptHasRoomForCanPoll(ctx), 0);
  ScriptStack_Clear(ctx);
}
