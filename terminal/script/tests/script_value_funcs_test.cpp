/*
 * Checks the script functions that append to a variable, hold it within limits, and report a
 * value's size or type. Each test pushes the arguments onto the script stack in order, with the
 * reference to the target first, and then runs the function. Append and limit change the global
 * behind that reference, while size and type push an int that the test pops into `out`. Misuse
 * shows up as error 101, and two tests end by counting heap blocks to see that none is left.
 */
#include <cstring>

#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_funcs.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_fixture.h"

using ScriptValueFuncsTest = ScriptStoreTest;

// The array holds 8 bytes. 0x11223344 goes in low byte first, so data[0] is 0x44 and the position
// variable moves from 0 to 4. The second int starts at used length 4 and fills the array.
TEST_F(ScriptValueFuncsTest, AppendWritesIntoByteArraysAndMovesThePosition) {
  ScriptGlobalSlot* buf = Script_GlobalSlot(0);
  ScriptGlobalSlot* pos = Script_GlobalSlot(1);
  ScriptVal_MakeByteArray(&buf->value, 8, 0);
  pos->value = {ST_INT, 0};
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  ScriptStack_PushInt(ctx, 0x11223344);
  ScriptStack_PushRef(ctx, Script_SlotOffset(1), 1);
  Script_RunAppend(ctx);
  EXPECT_EQ(ctx->depth, 0u);
  const uint8_t* data = static_cast<const uint8_t*>(ScriptSpace_At(buf->value.payload + 64));
  EXPECT_EQ(data[0], 0x44);
  EXPECT_EQ(data[3], 0x11);
  EXPECT_EQ(pos->value.payload, 4u);
  // Without a position variable the used length is the position; a write past the end is refused.
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  ScriptStack_PushInt(ctx, 0x55667788);
  ScriptStack_PushInt(ctx, 0);
  Script_RunAppend(ctx);
  EXPECT_EQ(data[4], 0x88);
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  ScriptStack_PushTyped(ctx, ST_BYTE, 1);
  ScriptStack_PushInt(ctx, 0);
  Script_RunAppend(ctx);
  const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_At(buf->value.payload));
  EXPECT_EQ(h->len[0], 8);
  // Two plain ints carry no reference to a target, so the call reports 101.
  ScriptStack_PushInt(ctx, 1);
  ScriptStack_PushInt(ctx, 2);
  Script_RunAppend(ctx);
  EXPECT_EQ(LastError(), 101);
  ScriptStack_Clear(ctx);
}

// The text ends at 2 + 40 * 3 = 122 characters. Owner 2, given by the first SetString, has to
// survive each append, and the zero block count shows that no outgrown block stayed behind.
TEST_F(ScriptValueFuncsTest, AppendGrowsStringsKeepingTheirOwner) {
  ScriptGlobalSlot* s = Script_GlobalSlot(2);
  ScriptVal_SetString(&s->value, "ab", 0, 2);
  for (int i = 0; i < 40; ++i) {
    ScriptStack_PushRef(ctx, Script_SlotOffset(2), 2);
    ScriptStack_PushString(ctx, "xyz", 0);
    ScriptStack_PushInt(ctx, 0);
    Script_RunAppend(ctx);
  }
  EXPECT_EQ(strlen(ScriptVal_Text(&s->value)), 122u);
  EXPECT_EQ(ScriptHeap_OwnerOf(s->value.payload), 2);
  ScriptVal_Release(&s->value);
  EXPECT_EQ(UsedBlocks(), 0);
}

TEST_F(ScriptValueFuncsTest, LimitSizeofAndTypeof) {
  ScriptGlobalSlot* v = Script_GlobalSlot(0);
  v->value = {ST_INT, uint32_t(-50)};
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  ScriptStack_PushInt(ctx, -10);
  ScriptStack_PushInt(ctx, 10);
  Script_RunLimit(ctx);
  EXPECT_EQ(int32_t(v->value.payload), -10);
  ScriptVal_SetDouble(&v->value, 99.5);
  // The limits may differ in type: 99.5 held between int 0 and double 12.25 becomes 12.25.
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  ScriptStack_PushInt(ctx, 0);
  ScriptStack_PushDouble(ctx, 12.25);
  Script_RunLimit(ctx);
  EXPECT_EQ(ScriptVal_DoubleOf(&v->value), 12.25);

  int32_t out = 0;
  ScriptStack_PushTyped(ctx, ST_TIMER, 0);
  Script_RunSizeof(ctx);
  ScriptStack_PopInt(ctx, &out);
  EXPECT_EQ(out, 28);
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  Script_RunSizeof(ctx);
  ScriptStack_PopInt(ctx, &out);
  EXPECT_EQ(out, 8);  // the double the reference refers to
  ScriptStack_PushRef(ctx, Script_SlotOffset(0), 0);
  Script_RunTypeof(ctx);
  ScriptStack_PopInt(ctx, &out);
  EXPECT_EQ(out, int32_t(ST_DOUBLE));
  // The flag bits 0x300000 stay in the answer beside string type 3.
  ScriptStack_PushString(ctx, "x", 0x300000);
  Script_RunTypeof(ctx);
  ScriptStack_PopInt(ctx, &out);
  EXPECT_EQ(out, 0x300003);
  Script_RunTypeof(ctx);
  EXPECT_EQ(LastError(), 101);
  ScriptVal_Release(&v->value);
  EXPECT_EQ(UsedBlocks(), 0);
}
