/*
 * Checks how script values and type numbers become text in fixed buffers. The cursor helpers
 * append at a moving position and stop before the buffer's end; the formatters build on raw
 * memory, on typed values, or on a registered record descriptor. Flag bits choose names, quoting
 * and character conversion, and the tests compare whole strings, so a changed blank or bracket
 * fails them. Blocks made on the script heap have to be released before the block count is taken.
 */
#include <cstring>
#include <string>

#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_value_text.h"
#include "terminal/script/tests/script_fixture.h"

using ScriptValueTextTest = ScriptStoreTest;

TEST_F(ScriptValueTextTest, CursorHelpersStayInsideTheirBuffer) {
  char buf[12] = "";
  char* cur = buf;
  const char* end = buf + sizeof buf;
  EXPECT_EQ(CursorAppendInt(&cur, end, -42, 5), 5);
  EXPECT_STREQ(buf, "  -42");
  // Six digits exceed both the width of 3 and the room left, so nothing is written and the cursor
  // stays put; the letters that follow start right after -42.
  EXPECT_EQ(CursorAppendInt(&cur, end, 123456, 3), 0);
  // Of the 12 bytes, 10 take characters: five are used already, so five letters fit. After that
  // the helpers return 0 and leave the text as it was.
  EXPECT_EQ(CursorAppendText(&cur, end, "abcdefghij"), 5);
  EXPECT_STREQ(buf, "  -42abcde");
  EXPECT_EQ(CursorAppendChar(&cur, end, 'z'), 0);
  EXPECT_EQ(CursorPrintf(&cur, end, "%d", 7), 0);
  char pad[8] = "abc";
  EXPECT_EQ(PadWithBlanks(pad, 5), pad + 5);
  EXPECT_STREQ(pad, "abc  ");
  // A text longer than the width is cut to it, and its last kept place becomes a blank: width 4
  // turns abcdef into abc and one blank.
  strcpy(pad, "abcdef");
  PadWithBlanks(pad, 4);
  EXPECT_STREQ(pad, "abc ");
  char code[16] = "untouched";
  CodeAddrToText(0x1234, code, 16);
  EXPECT_STREQ(code, "c:01234");
  CodeAddrToText(-1, code, 16);
  EXPECT_STREQ(code, "c:EVENT_HANDLER");
  strcpy(code, "untouched");
  // The longest result, c:EVENT_HANDLER, needs 15 characters and a terminator. With 15 bytes the
  // function leaves the buffer alone, even for a short address that would have fitted.
  CodeAddrToText(0x1234, code, 15);
  EXPECT_STREQ(code, "untouched");
}

TEST_F(ScriptValueTextTest, PointedToValues) {
  uint32_t block = ScriptHeap_Alloc(64, OWNER_TEMP);
  uint8_t* p = static_cast<uint8_t*>(ScriptSpace_At(block));
  uint32_t id = 0x123, len = 2;
  // The formatter reads the id at offset 0, the length at 8 and the data from 12 on; the length of
  // 2 decides how many data bytes are printed.
  memcpy(p, &id, 4);
  memcpy(p + 8, &len, 4);
  p[12] = 0xAB;
  p[13] = 0x01;
  char buf[80];
  char* cur = buf;
  buf[0] = 0;
  ScriptFmt_PointedValue(&cur, buf + sizeof buf, ctx, block, STF_RAWPTR | ST_CANMSG, 0);
  EXPECT_STREQ(buf, "(00000123 2 AB 01)");
  cur = buf;
  ScriptFmt_PointedValue(&cur, buf + sizeof buf, ctx, 12, STF_RAWPTR | ST_INT, 0);
  EXPECT_STREQ(buf, "invalid pointer");
  ScriptValue text{ST_STRING, 0};
  ScriptVal_SetString(&text, "a\nb", 0, OWNER_TEMP);
  // A raw pointer to a string leads to a cell that holds the address of the text block, not to the
  // characters themselves, so that address is written into the block first.
  ScriptSpace_Write32(block + 32, text.payload);
  cur = buf;
  ScriptFmt_PointedValue(&cur, buf + sizeof buf, ctx, block + 32, STF_RAWPTR | ST_STRING, 1);
  EXPECT_STREQ(buf, "a\\nb");
  ScriptSpace_Write32(block + 32, 0);
  cur = buf;
  ScriptFmt_PointedValue(&cur, buf + sizeof buf, ctx, block + 32, STF_RAWPTR | ST_STRING, 0);
  EXPECT_STREQ(buf, "\"\"");
  strcpy(Script_GlobalSlot(2)->name, "gvar");
  cur = buf;
  ScriptFmt_PointedValue(&cur, buf + sizeof buf, ctx, Script_SlotOffset(2), STF_RAWPTR, 0);
  EXPECT_STREQ(buf, "&gvar");
  ScriptVal_Release(&text);
}

namespace {
// Each entry gives a type, a byte offset, array sizes and a name. The offsets 0, 4, 8 and 12 have
// to match the places the test writes to inside the 16-byte record.
const ScriptTypeMember RecMembers[] = {
    {ST_INT, 0, {0, 0, 0}, "n", nullptr},
    {ST_STRING, 4, {0, 0, 0}, "s", nullptr},
    {STF_DIM1 | ST_CHAR, 8, {4, 0, 0}, "c", nullptr},
    {ST_BITFIELD, 12, {3, 0, 0}, "bits", nullptr},
};
const ScriptTypeDesc RecType{65 | STF_DYNAMIC, 16, 4, "tRec", nullptr, RecMembers};
}  // namespace

TEST_F(ScriptValueTextTest, StructsArraysAndReferences) {
  ScriptSetTypeDescriptor(65, &RecType);
  ScriptValue rec{0, 0};
  ScriptVal_ConvertInPlace(&rec, 65, OWNER_TEMP);
  ScriptSpace_Write32(rec.payload, uint32_t(-5));
  ScriptValue s{ST_STRING, 0};
  ScriptVal_SetString(&s, "hi", 0, OWNER_TEMP);
  // The record takes over the text block here. `s` is not released on its own below, because
  // releasing `rec` frees the block with it.
  ScriptSpace_Write32(rec.payload + 4, s.payload);
  memcpy(ScriptSpace_At(rec.payload + 8), "abcd", 4);
  char buf[120];
  ScriptVal_ToText(ctx, &rec, buf, nullptr, 0x10 | 0x20, sizeof buf);
  EXPECT_STREQ(buf, "{ n=-5, s=hi, c=abcd, bits=?type14? }");
  ScriptVal_ToText(ctx, &rec, buf, nullptr, 0x08 | 0x20, sizeof buf);
  EXPECT_STREQ(buf, "{ \"n\":-5, \"s\":hi, \"c\":\"abcd\", \"bits\":?type14? }");

  ScriptValue arr{0, 0};
  int32_t sizes[3] = {2, 3, 0};
  // The size 0 ends the list of dimensions, giving a 2 by 3 array. Its text shows the dimensions,
  // not the elements.
  ScriptVal_CreateArray(ctx, &arr, ST_INT, OWNER_TEMP, 0, sizes);
  ScriptVal_ToText(ctx, &arr, buf, nullptr, 0, sizeof buf);
  EXPECT_STREQ(buf, "[2,3]");
  ScriptValue nullArr{0x1001, 0};
  ScriptVal_ToText(ctx, &nullArr, buf, nullptr, 0, sizeof buf);
  EXPECT_STREQ(buf, "NULL-array");

  // A chain of four references: three hops are followed, the fourth is shown as a reference.
  ScriptGlobalSlot* g = Script_GlobalSlot(0);
  strcpy(g->name, "target");
  g->value = {ST_INT, 9};
  // Slot 1 refers to slot 0, slot 2 to slot 1, and so on. From `chain` the hops reach slots 4, 3
  // and 2, while `three` starts at slot 2 and gets to the int in slot 0 within its three hops.
  for (int i = 1; i <= 4; ++i) Script_GlobalSlot(i)->value = {STF_REF, Script_SlotOffset(i - 1)};
  ScriptValue chain{STF_REF, Script_SlotOffset(4)};
  ScriptVal_ToText(ctx, &chain, buf, nullptr, 0, sizeof buf);
  EXPECT_STREQ(buf, "0x00000084");   // stops at slot 2, whose reference names unnamed slot 1
  strcpy(Script_GlobalSlot(1)->name, "link");
  ScriptVal_ToText(ctx, &chain, buf, nullptr, 0, sizeof buf);
  EXPECT_STREQ(buf, "&link");
  ScriptVal_ToText(ctx, &chain, buf, nullptr, 0x20, sizeof buf);
  EXPECT_STREQ(buf, "&");            // with names: the first hop's target slot, which has none
  ScriptValue three{STF_REF, Script_SlotOffset(2)};
  ScriptVal_ToText(ctx, &three, buf, nullptr, 0, sizeof buf);
  EXPECT_STREQ(buf, "9");
  ScriptValue bad{STF_REF, 7};
  EXPECT_EQ(ScriptVal_ToText(ctx, &bad, buf, nullptr, 0, sizeof buf), 0);
  EXPECT_STREQ(buf, "<invalid ptr>");
  ScriptValue any{0, 0};
  EXPECT_EQ(ScriptVal_ToText(ctx, &any, buf, nullptr, 0, sizeof buf), 0);
  EXPECT_STREQ(buf, "<type unknown>");
  EXPECT_EQ(ScriptVal_ToText(ctx, &any, buf, nullptr, 0, 39), 0);

  ScriptValue quoted{0, 0};
  ScriptVal_SetString(&quoted, "say \"\xE4\"", 0x200000, OWNER_TEMP);
  int enc = -1;
  // The conversion turns 0xE4 into 0x84, the same letter in the console code page, and `enc`
  // reports 1. The short text below keeps 0xE4.
  ScriptVal_ToText(ctx, &quoted, buf, &enc, 0x01 | 0x02, sizeof buf);
  EXPECT_STREQ(buf, "\"say \\\"\x84\\\"\"");
  EXPECT_EQ(enc, 1);
  EXPECT_STREQ(ScriptVal_ToShortText(&quoted), "\"say \\\"\xE4\\\"\"");
  std::string big(300, 'w');
  ScriptVal_SetString(&quoted, big.c_str(), 0, OWNER_TEMP);
  ScriptVal_ToText(ctx, &quoted, buf, nullptr, 0, sizeof buf);
  EXPECT_EQ(strlen(buf), sizeof buf - 1);

  for (ScriptValue* v : {&rec, &arr, &quoted}) ScriptVal_Release(v);
  EXPECT_EQ(UsedBlocks(), 0);
  // The descriptor is registered without a ctx, so the test takes it out again itself.
  ScriptSetTypeDescriptor(65, nullptr);
}

TEST_F(ScriptValueTextTest, ShortTypeNames) {
  ScriptSetTypeDescriptor(65, &RecType);
  struct Case { uint32_t type; const char* name; } cases[] = {
      {ST_INT, "int"}, {ST_STRING | 0x300000, "str"}, {STF_REF | ST_FLOAT, "*flt"}, {0x1004, "u8[]"},
      {0x48000, "func"}, {0x8000, "proc"}, {65, "tRec"}, {99, "?"}, {SCRIPT_CODEADDR, "CodeAddr"},
  };
  // Bits such as 0x300000 do not change the short name, a reference adds a star in front and an
  // array adds brackets behind. Type 65 gets its name from the registered descriptor.
  for (const Case& c : cases) EXPECT_STREQ(ScriptTypeShortName(c.type), c.name);
  EXPECT_STREQ(ScriptTypeName(0x200003), "ANSI-string");
  EXPECT_STREQ(ScriptTypeName(0x1401), "RAW ptr to array of int");
  EXPECT_STREQ(ScriptTypeName(99), "unknown type (99)");
  EXPECT_STREQ(TableScrollbarsName(2), "ssVertical");
  EXPECT_STREQ(TableScrollbarsName(6), "ssAuto");
  EXPECT_STREQ(TableScrollbarsName(9), "9");
  ScriptSetTypeDescriptor(65, nullptr);
}
