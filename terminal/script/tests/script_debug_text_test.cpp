// The debugger's texts for pointers, array elements and return addresses.
#include <cstring>
#include <string>

#include "terminal/script/script_debug_text.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

class ScriptDebugTextTest : public ScriptVmTest {
 protected:
  // Builds a named global array directly in its slot, without compiling a script. Extents left at
  // 0 stand for unused dimensions.
  ScriptGlobalSlot* Array(int slot, const char* name, uint32_t elementType, int32_t s0, int32_t s1 = 0, int32_t s2 = 0) {
    ScriptGlobalSlot* s = Script_GlobalSlot(slot);
    snprintf(s->name, sizeof s->name, "%s", name);
    s->kind = 3;
    ScriptArrayDecl decl{elementType, {s0, s1, s2}};
    EXPECT_EQ(ScriptGlobal_MakeArray(ctx, s, &decl, slot), 0);
    return s;
  }
  // Returns the text and, if asked, the result code. Both matter, because a text is also written
  // when the code is 0.
  std::string Describe(uint32_t type, uint32_t payload, int* result = nullptr) {
    ScriptValue v{type, payload};
    char text[128];
    int r = DescribeScriptPointer(ctx, &v, sizeof text, text);
    if (result) *result = r;
    return text;
  }
};

TEST_F(ScriptDebugTextTest, PointersNameWhatTheyDesignate) {
  ScriptGlobalSlot* a = Array(0, "a", ST_INT, 5);
  int r = 0;
  EXPECT_EQ(Describe(ST_INT | STF_RAWPTR, ScriptArray_ElementAddress(a->value.payload, 2, 0, 0), &r), "&a[2]");
  EXPECT_EQ(r, 1);
  ScriptGlobalSlot* n = Script_GlobalSlot(1);
  snprintf(n->name, sizeof n->name, "count");
  n->kind = 1;
  EXPECT_EQ(Describe(STF_REF, Script_SlotOffset(1)), "&count");
  // Four bytes past the start of the slot still belong to the variable, so the distance is added
  // to its name.
  EXPECT_EQ(Describe(ST_INT | STF_RAWPTR, Script_SlotOffset(1) + 4), "&count,offs=+4");
  // Slot 7 has no name. The text falls back to the slot number, and the result is 0.
  EXPECT_EQ(Describe(STF_REF, Script_SlotOffset(7), &r), "&var[7]");
  EXPECT_EQ(r, 0);
  // With six cells pushed and the frame base at 4, cell 0 lies four below the base, which gives
  // BP[-4].
  for (int i = 0; i < 6; ++i) ScriptStack_PushInt(ctx, i);
  ctx->call.frameBase = 4;
  EXPECT_EQ(Describe(STF_REF, Script_CellOffset(ctx, 0)), "&BP[-4]");
  // A null pointer is a valid answer with result 1, unlike a value that is no pointer or an offset
  // that leads nowhere.
  EXPECT_EQ(Describe(STF_REF, 0, &r), "NULL");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Describe(ST_INT, 1234, &r), "<not a pointer>");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Describe(STF_REF, 3, &r), "<invalid ptr>");
  EXPECT_EQ(r, 0);
}

TEST_F(ScriptDebugTextTest, ElementTextsOfMultiDimensionalArrays) {
  Array(0, "m", ST_INT, 3, 4, 5);
  Array(1, "k", ST_INT, 3, 4);
  char text[40];
  // The offset is taken from the start of the array, whose elements begin at byte 64. Element 33
  // of a 3 x 4 x 5 array is 1 * 20 + 2 * 5 + 3, hence [1][2][3].
  ScriptArrayIndexText(ctx, Script_GlobalSlot(0)->value.type, 0, sizeof text, text, 64 + 33 * 4);
  EXPECT_STREQ(text, "[1][2][3]");
  // In the 3 x 4 array element 11 is 2 * 4 + 3.
  ScriptArrayIndexText(ctx, Script_GlobalSlot(1)->value.type, 1, sizeof text, text, 64 + 11 * 4);
  EXPECT_STREQ(text, "[2][3]");
}

TEST_F(ScriptDebugTextTest, ReturnAddressesAndSmallBuffers) {
  ctx->compilePass = 1;   // the line map takes code starts while a compilation writes
  a.Line(11);
  ScriptSetLineCodeStart(ctx, 11, a.Here());
  a.Int(0);
  ScriptSetLineCodeStart(ctx, 12, a.Here());
  a.Op24(0x73, 0);
  int32_t back = int32_t(a.Here());
  a.Op(0x02);
  ScriptSetLineCodeStart(ctx, 13, a.Here());
  a.Op(0x02);
  Finish();
  char text[64];
  EXPECT_EQ(ReturnAddrToText(ctx, back, 1, sizeof text, text), 1);
  EXPECT_STREQ(text, "return to line 12");
  // Without the flag the text has no spaces and leaves out the word "line".
  ReturnAddrToText(ctx, back, 0, sizeof text, text);
  EXPECT_STREQ(text, "return_to_12");
  // -1 stands for a call made by the display, which has no line to return to.
  ReturnAddrToText(ctx, -1, 1, sizeof text, text);
  EXPECT_STREQ(text, "Caller:DISPLAY");
  EXPECT_EQ(ReturnAddrToText(ctx, 0x20001, 1, sizeof text, text), 0);
  EXPECT_STREQ(text, "illegal code address");
  ReturnAddrToText(ctx, 1, 1, sizeof text, text);
  EXPECT_STREQ(text, "c:00001");

  // A buffer of 39 bytes is refused by both functions. The fill pattern proves that nothing was
  // written, not even a terminator.
  char small[39];
  memset(small, 'x', sizeof small);
  ScriptValue v{STF_REF, Script_SlotOffset(0)};
  EXPECT_EQ(DescribeScriptPointer(ctx, &v, sizeof small, small), 0);
  EXPECT_EQ(ReturnAddrToText(ctx, back, 1, sizeof small, small), 0);
  for (char c : small) EXPECT_EQ(c, 'x');
}

}  // namespace
