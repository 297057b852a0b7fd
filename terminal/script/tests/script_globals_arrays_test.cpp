/*
 * Checks how named global slots and typed values store their data in the script heap. A value is a
 * type word and a 32-bit payload, which for strings, arrays and larger structs is the script
 * address of a heap run. The fixture empties slots and heap before a test; the array and struct
 * tests then release their values and expect zero used blocks, so a lost string or a block left
 * behind fails them. Comparing payloads after a copy catches the opposite mistake, two values
 * sharing one run.
 */
#include <cstring>

#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/tests/script_fixture.h"

using ScriptGlobalsTest = ScriptStoreTest;

TEST_F(ScriptGlobalsTest, SlotsAreFoundAndCreatedByName) {
  int a = -1, b = -1, again = -1;
  ScriptGlobalSlot* sa = ScriptGlobal_FindOrCreate(ctx, 0, "alpha", &a);
  ScriptGlobalSlot* sb = ScriptGlobal_FindOrCreate(ctx, 0, "beta", &b);
  ASSERT_TRUE(sa && sb);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(sa->kind, 1);
  EXPECT_EQ(ScriptGlobal_FindOrCreate(ctx, 0, "alpha", &again), sa);
  EXPECT_EQ(again, 0);
  // The name has 48 characters and the slot keeps 40. The null index pointer shows that a caller
  // may leave out the slot number.
  ScriptGlobalSlot* longName = ScriptGlobal_FindOrCreate(ctx, 0, "a_name_that_is_much_longer_than_forty_characters", nullptr);
  EXPECT_EQ(strlen(longName->name), 40u);
  int used = 0, total = 0;
  CountUsedGlobalVars(&used, &total);
  // alpha, beta and the long name: the second look-up of alpha took no new slot.
  EXPECT_EQ(used, 3);
  EXPECT_EQ(total, 512);
}

TEST_F(ScriptGlobalsTest, AllSlotsTakenRaisesOutOfMemory) {
  char name[16];
  for (int i = 0; i < 512; ++i) {
    snprintf(name, sizeof name, "v%d", i);
    ASSERT_NE(ScriptGlobal_FindOrCreate(ctx, 0, name, nullptr), nullptr);
  }
  // Starts at 0, a valid slot number, so that the -1 below must have been written by the failed
  // search.
  int index = 0;
  EXPECT_EQ(ScriptGlobal_FindFree(ctx, &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ScriptGlobal_FindOrCreate(ctx, 0, "one_more", nullptr), nullptr);
  EXPECT_EQ(LastError(), 41);
}

TEST_F(ScriptGlobalsTest, SetValueCopiesStringsAndRefusesArrays) {
  int index = 0;
  ScriptGlobalSlot* s = ScriptGlobal_FindOrCreate(ctx, 0, "text", &index);
  ScriptValue src{0, 0};
  ScriptVal_SetString(&src, "hello", 0, OWNER_TEMP);
  ASSERT_EQ(ScriptGlobal_SetValue(ctx, s, &src, index), s);
  EXPECT_STREQ(ScriptVal_Text(&s->value), "hello");
  // The slot holds its own copy, owned by the slot's index instead of OWNER_TEMP; src therefore
  // stays valid and is released separately below.
  EXPECT_NE(s->value.payload, src.payload);
  EXPECT_EQ(ScriptHeap_OwnerOf(s->value.payload), index);
  // A null source empties the slot and gives its string back: once src is released as well, no
  // block is left.
  ScriptGlobal_SetValue(ctx, s, nullptr, index);
  EXPECT_EQ(s->value.type, 0u);
  ScriptVal_Release(&src);
  EXPECT_EQ(UsedBlocks(), 0);

  ScriptArrayDecl decl{ST_INT, {4, 0, 0}};
  ASSERT_EQ(ScriptGlobal_MakeArray(ctx, s, &decl, index), 0);
  EXPECT_EQ(s->kind, 3);
  ScriptValue one{ST_INT, 1};
  // A slot turned into an array has kind 3 and takes no plain value; the call gives null and
  // leaves error 90 pending.
  EXPECT_EQ(ScriptGlobal_SetValue(ctx, s, &one, index), nullptr);
  EXPECT_EQ(LastError(), 90);
}

TEST_F(ScriptGlobalsTest, ArrayCreationAndElementAddresses) {
  ScriptValue a{0, 0}, b{0, 0};
  int32_t s1[3] = {10, 0, 0}, s3[3] = {2, 3, 4};
  ASSERT_EQ(ScriptVal_CreateArray(ctx, &a, ST_INT, OWNER_TEMP, 0, s1), 0);
  // The low part is the element type, and the dimensions in use show above it: one gives 0x1000,
  // two give 0x3000 (see 0x3001 below), three give 0x7000.
  EXPECT_EQ(a.type, 0x1001u);
  // 64 bytes precede the elements, so ten ints need 64 + 10 * 4.
  EXPECT_EQ(ScriptHeap_Capacity(a.payload), 128);   // 104 bytes in two blocks
  ASSERT_EQ(ScriptVal_CreateArray(ctx, &b, ST_BYTE, OWNER_TEMP, 0, s3), 0);
  EXPECT_EQ(b.type, 0x7004u);
  uint32_t et = 0;
  int32_t idx[3] = {1, 2, 3};
  // The last index varies fastest: in a 2 x 3 x 4 array, {1, 2, 3} is element (1 * 3 + 2) * 4 + 3
  // = 23, the last of 24.
  EXPECT_EQ(ScriptVal_ArrayElementAddress(&b, idx, 3, &et), b.payload + 64 + 23);
  EXPECT_EQ(et, ST_BYTE | STF_RAWPTR);
  // Index 10 is one past the end of ten elements. Address 0 reports it, as it does a wrong number
  // of indices or a negative index.
  int32_t three[1] = {10};
  EXPECT_EQ(ScriptVal_ArrayElementAddress(&a, three, 1, nullptr), 0u);
  int32_t two[2] = {0, 0};
  EXPECT_EQ(ScriptVal_ArrayElementAddress(&a, two, 2, nullptr), 0u);
  int32_t neg[1] = {-1};
  EXPECT_EQ(ScriptVal_ArrayElementAddress(&a, neg, 1, nullptr), 0u);
  int32_t nine[1] = {9};
  EXPECT_EQ(ScriptVal_ArrayElementAddress(&a, nine, 1, nullptr), a.payload + 64 + 36);
  EXPECT_EQ(ScriptVal_CreateArray(ctx, &a, 0, OWNER_TEMP, 0, s1), 110);
  EXPECT_EQ(ScriptVal_CreateArray(ctx, &a, ST_INT, OWNER_TEMP, 2, s1), 94);
  // Sizes whose product is beyond any memory, also beyond 64 bits: out of memory, in both places.
  int32_t huge[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
  EXPECT_EQ(ScriptVal_CreateArray(ctx, &a, ST_INT, OWNER_TEMP, 0, huge), 41);
  // a still held the ten ints when these calls began. Only b is released at the end, so the final
  // count of zero also proves that the old array was given back on the way.
  EXPECT_EQ(a.type, 0u);
  EXPECT_EQ(ScriptVal_CreateArray(ctx, &a, ST_INT, OWNER_TEMP, 1, huge), 41);
  // A first size of -1 leaves the array open: the type records two dimensions, but no storage is
  // taken and the payload stays 0.
  int32_t open[3] = {-1, 5, 0};
  EXPECT_EQ(ScriptVal_CreateArray(ctx, &a, ST_INT, OWNER_TEMP, 0, open), 0);
  EXPECT_EQ(a.type, 0x3001u);
  EXPECT_EQ(a.payload, 0u);
  ScriptVal_Release(&b);
  EXPECT_EQ(UsedBlocks(), 0);
}

TEST_F(ScriptGlobalsTest, StringArraysAreCopiedDeepAndReleasedWhole) {
  ScriptValue a{0, 0}, copy{0, 0};
  int32_t sizes[3] = {3, 0, 0};
  ASSERT_EQ(ScriptVal_CreateArray(ctx, &a, ST_STRING, OWNER_TEMP, 0, sizes), 0);
  for (int i = 0; i < 3; ++i) {
    int32_t idx[1] = {i};
    uint32_t at = ScriptVal_ArrayElementAddress(&a, idx, 1, nullptr);
    ScriptValue text{ST_STRING, 0};
    ScriptVal_SetString(&text, i == 1 ? "" : "element", 0, OWNER_TEMP);
    // An element is just the address of its string. Storing it hands the string over to the array,
    // so text must not be released here; releasing a frees it.
    ScriptSpace_Write32(at, text.payload);
  }
  ASSERT_EQ(ScriptVal_Copy(&a, &copy, OWNER_TEMP), 1);
  EXPECT_EQ(copy.type, a.type);
  uint32_t e0 = ScriptSpace_Read32(a.payload + 64), c0 = ScriptSpace_Read32(copy.payload + 64);
  EXPECT_NE(e0, c0);
  EXPECT_STREQ(ScriptSpace_Text(c0), "element");
  // The audit returns the number of blocks it accounts for, which must agree with the plain count
  // while both arrays are alive.
  EXPECT_EQ(ScriptHeap_Audit(), UsedBlocks());
  ScriptVal_Release(&a);
  ScriptVal_Release(&copy);
  EXPECT_EQ(UsedBlocks(), 0);
}

TEST_F(ScriptGlobalsTest, ByteArraysGrowOnlyWhenNeeded) {
  ScriptValue v{ST_INT, 3};
  uint32_t data = ScriptVal_MakeByteArray(&v, 10, OWNER_TEMP);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(v.type, 0x1004u);
  // Eight bytes fit the array made for ten, so the data stays where it is and addresses already
  // taken remain good.
  EXPECT_EQ(ScriptVal_MakeByteArray(&v, 8, OWNER_TEMP), data);
  EXPECT_NE(ScriptVal_MakeByteArray(&v, 200, OWNER_TEMP), 0u);
  EXPECT_EQ(ScriptVal_MakeByteArray(&v, 0, OWNER_TEMP), 0u);
  ScriptVal_Release(&v);
  EXPECT_EQ(UsedBlocks(), 0);
}

namespace {
const ScriptTypeMember PointMembers[] = {
    {ST_INT, 0, {0, 0, 0}, "x", nullptr},
    {ST_STRING, 4, {0, 0, 0}, "label", nullptr},
    {ST_FLOAT, 8, {0, 0, 0}, "f", nullptr},
};
// The size 12 must agree with the member offsets: three members of four bytes at 0, 4 and 8.
const ScriptTypeDesc PointType{64 | STF_DYNAMIC, 12, 3, "tPoint", nullptr, PointMembers};
}  // namespace

TEST_F(ScriptGlobalsTest, StructsWithStringsAreCopiedMemberByMember) {
  ScriptSetTypeDescriptor(64, &PointType);
  ScriptValue p{0, 0}, q{0, 0};
  ASSERT_EQ(ScriptVal_ConvertInPlace(&p, 64, OWNER_TEMP), 1);
  ASSERT_NE(p.payload, 0u);
  ScriptSpace_Write32(p.payload, 17);
  ScriptValue label{ST_STRING, 0};
  ScriptVal_SetString(&label, "origin", 0, OWNER_TEMP);
  // The struct takes over the label's string at offset 4; label is not released, or the string
  // would be freed twice.
  ScriptSpace_Write32(p.payload + 4, label.payload);
  ASSERT_EQ(ScriptVal_Copy(&p, &q, OWNER_TEMP), 1);
  EXPECT_EQ(q.type, 64u);
  EXPECT_EQ(ScriptSpace_Read32(q.payload), 17u);
  EXPECT_NE(ScriptSpace_Read32(q.payload + 4), label.payload);
  EXPECT_STREQ(ScriptSpace_Text(ScriptSpace_Read32(q.payload + 4)), "origin");
  ScriptValue r{64, 0};
  // r has the type but no storage yet, so the first assignment must provide it; the second one
  // finds strings to replace.
  ASSERT_EQ(ScriptVal_Assign(&p, &r, OWNER_TEMP), 1);
  ASSERT_EQ(ScriptVal_Assign(&q, &r, OWNER_TEMP), 1);   // replaces r's strings, leaks none
  // The stack entry must own copies of the strings: dropping it may not free those of p, which is
  // released afterwards.
  ScriptStack_PushStruct(ctx, 64, p.payload);
  ScriptStack_Drop(ctx);
  for (ScriptValue* v : {&p, &q, &r}) ScriptVal_Release(v);
  EXPECT_EQ(UsedBlocks(), 0);
  EXPECT_EQ(p.type, 0u);
  // The type is withdrawn after the releases, which still have to find the string members through
  // it.
  ScriptSetTypeDescriptor(64, nullptr);
}

namespace {
const ScriptTypeMember NameMembers[] = {{ST_STRING, 0, {0, 0, 0}, "s", nullptr}};
const ScriptTypeDesc NameType{67 | STF_DYNAMIC, 4, 1, "tName", nullptr, NameMembers};
}  // namespace

TEST_F(ScriptGlobalsTest, SmallStructsHeldInThePayloadStillOwnTheirStrings) {
  ScriptSetTypeDescriptor(67, &NameType);
  // The values live in global slots because the push below needs a script address for the struct,
  // which a local variable does not have.
  ScriptValue* a = &Script_GlobalSlot(0)->value;
  ScriptValue* b = &Script_GlobalSlot(1)->value;
  ScriptValue* c = &Script_GlobalSlot(2)->value;
  *a = {67, 0};
  ScriptValue text{0, 0};
  ScriptVal_SetString(&text, "shared?", 0, 0);
  // The struct is four bytes, a single string address, so the payload is the struct itself and not
  // the address of a run. Copying the payload as a plain number would make both values share the
  // string.
  a->payload = text.payload;
  ASSERT_EQ(ScriptVal_Copy(a, b, 1), 1);
  EXPECT_NE(b->payload, a->payload);
  EXPECT_STREQ(ScriptSpace_Text(b->payload), "shared?");
  *c = {67, 0};
  ASSERT_EQ(ScriptVal_Assign(a, c, 2), 1);
  EXPECT_NE(c->payload, a->payload);
  // Four bytes into slot 0 lies the payload, which here is the struct's whole content.
  ScriptStack_PushStruct(ctx, 67, Script_SlotOffset(0) + 4);
  EXPECT_NE(ctx->stack[0].value.payload, a->payload);
  ScriptStack_Clear(ctx);
  for (ScriptValue* v : {a, b, c}) ScriptVal_Release(v);
  EXPECT_EQ(UsedBlocks(), 0);
  ScriptSetTypeDescriptor(67, nullptr);
}
