// Compiled scripts that reach data through array elements, struct members, string characters,
// pointers and the array header: what they print or which error stops them.
#include <cstring>
#include <string>
#include <vector>

#include "terminal/script/script_heap.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_run_conv.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"

#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Compiles script source, runs it on the fixture's virtual machine and turns the outcome into one
// string, so that a table row can expect printed text, a run error or a compile error in the same
// way.
class ScriptAccessTest : public ScriptVmTest {
 protected:
  // Sets the fixture up again for each call because one test runs many scripts. A run error is
  // followed by the first screen row, which shows that the statements before it ran: print("x")
  // and then a[3] on an int a[3] give "error 17 x\n".
  std::string RunScript(const std::string& source, int lines = 2) {
    SetUp();
    int err = CompileScript(source.c_str(), int(source.size()), nullptr, 2);
    if (err) return "compile error " + std::to_string(err) + " line " + std::to_string(Script_LastCompileError().line);
    ctx->running = 1;
    int r = Run();
    if (r) return "error " + std::to_string(r) + " " + Screen(1);
    return Screen(lines);
  }
};

TEST_F(ScriptAccessTest, AccessPathsReadWriteAndReportTheirErrors) {
  const struct {
    const char* name;
    const char* source;
    const char* expected;
  } cases[] = {
      {"element read and write", "var\n int a[3];\nendvar\na[0] = 5;\na[2] = a[0] * 2;\nprint(a[2], \",\", a[1])\n",
       "10,0\n"},
      {"index past the end raises 17", "var\n int a[3];\nendvar\nprint(\"x\")\nprint(a[3])\n", "error 17 x\n"},
      {"a write grows the used length", "var\n int a[10];\nendvar\na[1] = 1;\na[7] = 3;\nprint(a.len(0))\n",
       "8\n"},
      {"len is clamped to the size", "var\n int a[10];\nendvar\na.len(0) = 100;\nprint(a.len(0), \",\", a.size(0))\n",
       "10,10\n"},
      {"two dimensions", "var\n int m[3][4];\nendvar\nm[2][3] = 7;\nm[1][0] = 2;\nprint(m[2][3] + m[1][0])\n", "9\n"},
      {"a lost bracket between dimensions", "var\n int m[3][4];\nendvar\nprint(\"x\")\nm[1]2] = 7;\n",
       "compile error 6 line 4"},
      {"a lost bracket in an expression", "var\n int m[3][4];\n int k;\nendvar\nk = m[1]k] + 1;\n",
       "compile error 6 line 4"},
      {"a name used before its var block takes the block's type", "x = 2.5;\nt = \"ab\";\nprint(x, \" \", t)\n"
       "var\n int k;\n float x;\n string t, u;\nendvar\n",
       "2.500000 ab\n"},
      {"size and len take their dimension in brackets too",
       "var\n int m[3][5];\nendvar\nm[0][2] = 1;\nprint(m.size[1], \",\", m.size(1), \",\", m.size, \",\", m.len[1])\n",
       "5,5,3,3\n"},
      {"string characters", "var\n string t;\nendvar\nt = \"abcdef\";\nprint(t[3])\n", "100\n"},
      {"empty string reads zero", "var\n string t;\nendvar\nprint(t[0])\n", "0\n"},
      {"write into a string", "var\n string t;\nendvar\nt = \"abc\";\nt[1] = 120;\nprint(t)\n", "axc\n"},
      {"write into an empty string is lost", "var\n string t;\nendvar\nt[0] = 120;\nprint(\"[\", t, \"]\")\n", "[]\n"},
      {"struct members", "typedef\n tP = struct\n  int x;\n  float y;\n  string s;\n  int h[4];\n endstruct\nendtypedef\n"
       "var\n tP p;\n tP q[3];\nendvar\np.x = 3;\np.y = 1.5;\np.s = \"hi\";\np.h[2] = 9;\nq[1].x = p.x + p.h[2];\n"
       "q[2].s = p.s + \"!\";\nprint(p.x, \" \", p.y, \" \", p.s, \" \", q[1].x, \" \", q[2].s)\n",
       "3 1.500000 hi 12 hi!\n"},
      {"constant arrays and strings",
       "const\n int L[] = { 10, 20, 40 };\n int M[2][3] = { { 1, 2, 3 }, { 4, 5, 6 } };\n string T[] = { \"ab\", \"cd\" };\nendconst\n"
       "var\n int i;\nendvar\ni = 2;\nprint(L[i], \" \", M[1][2], \" \", T[1])\n",
       "40 6 cd\n"},
      {"string arrays and element copies",
       "var\n string n[3];\n float f[2];\nendvar\nn[2] = \"x\" + \"y\";\nn[0] = n[2];\nf[1] = 2.5;\nprint(n[0], n[2], \" \", f[1] * 2)\n",
       "xyxy 5.000000\n"},
      {"local arrays",
       "proc Fill(int n)\n local int v[4];\n local int k;\n for k = 0 to n - 1\n  v[k] = k * k;\n next k\n print(v[3], \" \", v.len(0))\nendproc\n"
       "Fill(4);\n",
       "9 4\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunScript(c.source), c.expected) << c.name;
}

// The single character made by ansi_chr(228) must be stored in the struct as UTF-8, the bytes C3
// A4. The array's time is given in seconds and kept in microseconds, so 1.5 becomes 1500000.
TEST_F(ScriptAccessTest, StructMembersTakeTheirOwnEncodingAndTheArrayHeaderItsTime) {
  EXPECT_EQ(RunScript("typedef\n tP = struct\n  int x;\n  string s;\n endstruct\nendtypedef\n"
                      "var\n tP p;\n int a[3];\nendvar\np.s = ansi_chr(228) + \"b\";\na.unix_time = 1.5;\n"
                      "print(a.unix_time)\n"),
            "1.5\n");
  ScriptGlobalSlot* p = Named("p");
  ASSERT_NE(p, nullptr);
  // Member s lies after the 4-byte int x, so its text reference is the word at offset 4 of the
  // struct's block.
  uint32_t text = ScriptSpace_Read32(p->value.payload + 4);
  ASSERT_NE(text, 0u);
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xA4
  // escape.
  EXPECT_STREQ(ScriptSpace_Text(text), "\xC3\xA4" "b");
  // The text belongs to the global that holds the struct; its owner number is that global's index,
  // the distance from slot 0.
  EXPECT_EQ(ScriptHeap_OwnerOf(text), int32_t(p - Script_GlobalSlot(0)));
  const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_At(Named("a")->value.payload));
  EXPECT_EQ(h->unix_time[0], 1500000);
  EXPECT_EQ(h->unix_time[1], 0);
}

// Hand-assembled component instructions on prepared globals.
class ScriptAccessAsmTest : public ScriptVmTest {
 protected:
  ScriptValue* Array(int slot, uint32_t elementType, int32_t n) {
    ScriptGlobalSlot* s = Script_GlobalSlot(slot);
    s->kind = 3;
    ScriptArrayDecl decl{elementType, {n, 0, 0}};
    EXPECT_EQ(ScriptGlobal_MakeArray(ctx, s, &decl, slot), 0);
    return &s->value;
  }
  uint32_t Element(int slot, int i) {
    return ScriptArray_ElementAddress(Script_GlobalSlot(slot)->value.payload, i, 0, 0);
  }
  // Appends one component instruction. Each 0xFE in the path takes an index from the stack, so a
  // test pushes the indices first, and for a store the value before them.
  void Access(int opcode, uint32_t ref, std::initializer_list<uint8_t> path, int suffix = 0) {
    std::vector<uint8_t> p(path);
    ScriptEmitAccessBytes(ctx, opcode, ref, p.data(), int(p.size()), suffix);
  }
};

TEST_F(ScriptAccessAsmTest, PathErrorsEndTheRun) {
  Array(0, ST_INT, 3);
  a.Int(1);
  a.Int(2);
  Access(0x17, 0, {0xFE, 0xFE});
  Finish();
  EXPECT_EQ(Run(), 21);

  SetUp();
  a.Op(0x1B);
  ScriptEmitByte(ctx, 4);
  ScriptEmitInt24(ctx, 0x20000 & 0xFFFFFF);
  Finish();
  EXPECT_EQ(Run(), 102);

  SetUp();
  Access(0x1B, 6, {});
  Finish();
  EXPECT_EQ(Run(), 102);

  SetUp();
  uint32_t block = ScriptHeap_Alloc(16, 0);
  ScriptValue* ptr = Global(1, ST_INT | STF_RAWPTR);
  // The int would still lie within the 16 allocated bytes, at 1 to 4, yet the run must stop with
  // 22: being inside a block is not enough for a pointer to be accepted.
  ptr->payload = block + 1;
  a.Int(0);
  Access(0x17, 1, {0xFE});
  Finish();
  EXPECT_EQ(Run(), 22);
}

TEST_F(ScriptAccessAsmTest, ForgedPointersAndTheElementTypeCannotReachOtherMemory) {
  ScriptValue* ptr = Global(1, ST_INT | STF_RAWPTR);
  ctx->canTimeOffset = 5;
  ptr->payload = ScriptSpace_OffsetOf(&ctx->canTimeOffset);   // a word of the virtual machine's own context
  a.Int(77);
  a.Int(0);
  Access(0x18, 1, {0xFE});
  Finish();
  EXPECT_EQ(Run(), 22);
  EXPECT_EQ(ctx->canTimeOffset, 5);

  SetUp();
  Array(0, ST_BYTE, 4);
  a.Int(0x40);
  Access(0x18, 0, {0xE0});   // the header's element type
  Finish();
  ASSERT_EQ(Run(), 0);
  // The write to the element type is dropped without an error, but its value must still leave the
  // stack.
  EXPECT_EQ(ctx->depth, 0u);
  const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_At(Script_GlobalSlot(0)->value.payload));
  EXPECT_EQ(h->type, ST_BYTE);
}

// The old value is pushed before the new one is stored: 255 goes on the stack, and 255 + 1 wraps
// to 0 in the 8-bit element.
TEST_F(ScriptAccessAsmTest, PostIncrementOfAByteWrapsAfterPushing) {
  Array(0, ST_BYTE, 4);
  *static_cast<uint8_t*>(ScriptSpace_At(Element(0, 2))) = 255;
  a.Int(2);
  Access(0x17, 0, {0xFE}, 0x21);
  Finish();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(ctx->depth, 1u);
  EXPECT_EQ(ctx->stack[0].value.payload, 255u);
  EXPECT_EQ(*static_cast<uint8_t*>(ScriptSpace_At(Element(0, 2))), 0);
}

TEST_F(ScriptAccessAsmTest, AddressOfAnElementAndOfAPartialArray) {
  Array(0, ST_INT, 5);
  a.Int(3);
  Access(0x19, 0, {0xFE});
  // Without an index the result is no plain pointer but a descriptor: an array header whose data
  // field points at element 0 and whose size[0] is the array's 5.
  Access(0x19, 0, {});
  Finish();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(ctx->depth, 2u);
  EXPECT_EQ(ctx->stack[0].value.type, ST_INT | STF_RAWPTR);
  EXPECT_EQ(ctx->stack[0].value.payload, Element(0, 3));
  EXPECT_EQ(ctx->stack[1].value.type, SCRIPT_COMPONENT_DESC);
  const tArrayHeader* d = static_cast<const tArrayHeader*>(ScriptSpace_At(ctx->stack[1].value.payload));
  EXPECT_EQ(d->size[0], 5);
  EXPECT_EQ(d->data, Element(0, 0));
}

// Bits count from the lowest bit of byte 0. The bytes 80 01 form 0x0180, so the three bits from
// bit 6 are 0, 1, 1, which is 6 unsigned and -2 signed. A width of 0 reads 0.
TEST(ScriptBits, FieldsAcrossBytesAndTheirSign) {
  const uint8_t data[2] = {0x80, 0x01};
  EXPECT_EQ(ScriptBits_Get(data, 3, 6, 0), 6);
  EXPECT_EQ(ScriptBits_Get(data, 3, 6, SCRIPT_BITS_SIGNED), -2);
  EXPECT_EQ(ScriptBits_Get(data, 3, 6, SCRIPT_BITS_BIG_ENDIAN), 0);
  EXPECT_EQ(ScriptBits_Get(data, 0, 6, 0), 0);
  uint8_t out[2] = {0xFF, 0xFF};
  // The start bit is the last argument here but the third in ScriptBits_Get. Clearing bits 6 to 8
  // turns FF FF into 3F FE.
  ScriptBits_Set(0, out, 3, 0, 6);
  EXPECT_EQ(out[0], 0x3F);
  EXPECT_EQ(out[1], 0xFE);
  ScriptBits_Set(5, out, 3, 0, 6);
  EXPECT_EQ(ScriptBits_Get(out, 3, 6, 0), 5);
}

TEST_F(ScriptAccessAsmTest, AnytypeKindIgnoresWrites) {
  const ScriptTypeDesc* any = ScriptTypeDescriptor(41);
  ASSERT_NE(any, nullptr);
  uint32_t block = ScriptHeap_Alloc(8, 0);
  ScriptSpace_Write32(block, 7);
  // The write must pop the 99 and return 0 while the block keeps its 7; the read after it pushes
  // that 7.
  ScriptStack_PushInt(ctx, 99);
  EXPECT_EQ(ScriptAnytype_Member(ctx, &any->members[0], 1, block, ST_INT), 0);
  EXPECT_EQ(ctx->depth, 0u);
  EXPECT_EQ(ScriptSpace_Read32(block), 7u);
  EXPECT_EQ(ScriptAnytype_Member(ctx, &any->members[0], 0, block, ST_INT), 0);
  EXPECT_EQ(ctx->stack[0].value.payload, 7u);
}

TEST_F(ScriptAccessAsmTest, CastsWithArgumentsAndToText) {
  Array(0, ST_BYTE, 8);
  const char* bytes = "abcdef";
  memcpy(ScriptSpace_At(Element(0, 0)), bytes, 6);
  // The memcpy bypasses the script's own writes, so the used length is set by hand to the six
  // bytes copied.
  reinterpret_cast<tArrayHeader*>(ScriptSpace_At(Script_GlobalSlot(0)->value.payload))->len[0] = 6;
  // Cast arguments follow the source value on the stack, and their number follows the type in the
  // code. Start 1 and count 3 cut "bcd" out of "abcdef"; the single 3 for the float limits the
  // text to "2.7".
  a.Push(0);
  a.Int(1);
  a.Int(3);
  a.Op(0x57);
  ScriptEmitInt32(ctx, ST_STRING);
  ScriptEmitByte(ctx, 2);
  a.Str("2.75xyz");
  a.Int(3);
  a.Op(0x57);
  ScriptEmitInt32(ctx, ST_FLOAT);
  ScriptEmitByte(ctx, 1);
  a.Float(2.5f);
  a.Op(0x53);
  Finish();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(ctx->depth, 3u);
  EXPECT_STREQ(ScriptVal_Text(&ctx->stack[0].value), "bcd");
  EXPECT_NEAR(ScriptVal_AsDouble(&ctx->stack[1].value), 2.7, 1e-6);   // three characters read
  EXPECT_STREQ(ScriptVal_Text(&ctx->stack[2].value), "2.500000");
}

}  // namespace
