/*
 * Checks how type numbers, type names and struct members are resolved, for built-in types as well
 * as for structs that a script defines. A type number leads to a descriptor, and a member found
 * there carries a type number of its own, so nested structs are followed by repeating the two
 * lookups. User structs exist only as typedef blocks in the code space, which a helper writes by
 * hand so that no compiler run is needed. The last test covers the event handler kinds and the
 * parameter lists that a handler function must match.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"

namespace {

// One member as EmitTypedef writes it: the offset is in bytes from the start of the struct, and
// dim1 is 0 for a member that is no array.
struct MemberSpec {
  const char* name;
  uint32_t type;
  uint32_t offset;
  int32_t dim1;
};

class TypeDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptResetStores();
    ctx = GetScriptContext();
    Script_ExecState()->resultCode = 0;
    ctx->compilePass = 1;
    ctx->currentLine = 0;
    BuildOpcodeTable();
    ScriptInitTypeTable();
    ScriptCodeReset(ctx);
  }
  void TearDown() override {
    // The typedef blocks lie in the shared code space and may have been entered in the type table,
    // so both are reset to keep user types out of the next test.
    ScriptCodeReset(ctx);
    ScriptInitTypeTable();
    ScriptResetSymbols();
  }

  // Writes a typedef block the way the declaration compiler lays it out: aligned opcode, 16-bit block
  // length, a zero byte, the descriptor record, the member records, the member names, the type name.
  // Returns the code offset of the descriptor record.
  uint32_t EmitTypedef(uint32_t id, int32_t size, const char* typeName, const std::vector<MemberSpec>& members) {
    ScriptAlignCode(ctx, 0x02);
    // Taken after the alignment, so it is the position of the opcode itself, from which the block
    // length is patched at the end.
    uint32_t start = ctx->codePtr - ScriptCodeStart;
    ScriptEmitOpcode(ctx, 0xCA);
    // Placeholder for the block length, which is not known until the names have been written.
    ScriptEmitInt16(ctx, 0);
    ScriptEmitByte(ctx, 0);
    // The header takes 20 bytes and each member 28, so a struct with four members reserves 132.
    // All records are reserved in one piece first, because emitting the names moves the write
    // position on.
    uint32_t record = ScriptReserveCode(ctx, 20 + 28 * int(members.size()));
    ScriptSpace_Write32(record, id);
    ScriptSpace_Write32(record + 4, uint32_t(size));
    ScriptSpace_Write32(record + 8, uint32_t(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
      uint32_t m = record + 20 + 28 * uint32_t(i);
      ScriptSpace_Write32(m, members[i].type);
      ScriptSpace_Write32(m + 4, members[i].offset);
      ScriptSpace_Write32(m + 8, uint32_t(members[i].dim1));
      // The address of the name has to be stored before the name is emitted, since that advances
      // codePtr. The length below adds 1 for the terminating zero.
      ScriptSpace_Write32(m + 20, ctx->codePtr);
      ScriptEmitBytes(ctx, members[i].name, int(strlen(members[i].name)) + 1);
    }
    // The header holds the id at 0, the size at 4, the member count at 8 and the address of the
    // type name at 12.
    ScriptSpace_Write32(record + 12, ctx->codePtr);
    ScriptEmitBytes(ctx, typeName, int(strlen(typeName)) + 1);
    ScriptAlignCode(ctx, 0);
    // The length counts from the byte behind the opcode, so it includes the length field itself
    // and the padding of the final alignment.
    ScriptPatch16(ctx, int32_t(start + 1), int32_t(ctx->codePtr - ScriptCodeStart - start - 1));
    // The result is relative to the start of the code; ScriptCodeStart has to be added again to
    // access the record through the script space.
    return record - ScriptCodeStart;
  }

  ScriptContext* ctx = nullptr;
};

TEST_F(TypeDescriptors, BuiltInTypesAndTheirMembers) {
  // The last three rows carry array or string encoding bits on top of the base type. The
  // descriptor is that of the base type: 0x7022 gives type 0x22, which is 34, and an array of int
  // reports the 4 bytes of a single element.
  struct Case {
    uint32_t type;
    const char* name;
    int32_t size;
  } cases[] = {
      {0, "anytype", 0},       {1, "int", 4},          {2, "float", 4},       {3, "string", 4},
      {4, "byte", 1},          {5, "word", 2},         {6, "dword", 4},       {7, "int16", 2},
      {8, "bool", 4},          {10, "double", 8},      {12, "tColor", 4},     {13, "char", 1},
      {32, "ExContext", 136},  {33, "tTimer", 28},     {34, "tCANmsg", 20},   {35, "tMessage", 24},
      {36, "tScreenCell", 8},  {37, "tCanvas", 760},   {38, "tTable", 1808},  {39, "tHttpReq", 84620},
      {40, "tDirEntry", 64},   {41, "anytype", 8},     {43, "tArrayHeader", 64}, {44, "tDisplayVarDef", 404},
      {0x1001, "int", 4},      {0x200003, "string", 4}, {0x7022, "tCANmsg", 20},
  };
  for (const Case& c : cases) {
    const ScriptTypeDesc* d = ScriptTypeDescriptor(c.type);
    ASSERT_NE(d, nullptr) << c.type;
    EXPECT_STREQ(d->name, c.name) << c.type;
    EXPECT_EQ(d->size, c.size) << c.type;
  }
  // Pointer types such as 0x801 have no descriptor of their own. Neither has type 11, although
  // unix_time below is a member of that type.
  for (uint32_t t : {0x801u, 0x401u, 11u, 9u, 99u, 0x800u}) EXPECT_EQ(ScriptTypeDescriptor(t), nullptr) << t;

  // Members may overlap: b and f64 both start at offset 12 of tCANmsg, and the 8 bytes of b end at
  // 20, the size of the struct. ColTitles has two dimensions, 10 by 44.
  struct MemberCase {
    uint32_t type;
    const char* member;
    uint32_t memberType;
    uint32_t offset;
    int32_t dim1, dim2;
  } members[] = {
      {34, "b", 0x1004, 12, 8, 0},       {34, "f64", 0x100A, 12, 1, 0},   {34, "PGN", 14, 0, 17, 8},
      {34, "PRIO", 14, 0, 3, 26},        {33, "ts_next", 6, 24, 0, 0},    {33, "user", 41, 12, 0, 0},
      {35, "param3", 1, 20, 0, 0},       {36, "bg_color", 5, 6, 0, 0},    {38, "ColTitles", 0x300D, 204, 10, 44},
      {38, "DataRowHeight", 1, 156, 0, 0}, {39, "error_msg", 0x100D, 836, 84, 0}, {40, "index", 1, 44, 0, 0},
      {43, "unix_time", 11, 48, 0, 0},   {44, "ValueTable", 0x200003, 148, 0, 0}, {44, "MuxLSBit", 7, 114, 0, 0},
      {37, "drawImage", 0, 0, -10, 0},
  };
  for (const MemberCase& m : members) {
    // Starts out invalid, so the check at the end of the loop proves that the search has set it.
    int index = -1;
    const ScriptTypeMember* r = ScriptFindMember(ScriptTypeDescriptor(m.type), m.member, &index);
    ASSERT_NE(r, nullptr) << m.member;
    EXPECT_EQ(r->type, m.memberType) << m.member;
    EXPECT_EQ(r->offset, m.offset) << m.member;
    EXPECT_EQ(r->dim[0], m.dim1) << m.member;
    EXPECT_EQ(r->dim[1], m.dim2) << m.member;
    EXPECT_GE(index, 0);
  }
  EXPECT_EQ(ScriptFindMember(ScriptTypeDescriptor(34), "ID", nullptr), nullptr);   // names are case-sensitive
  EXPECT_EQ(ScriptFindMember(nullptr, "id", nullptr), nullptr);
  // A member must not start beyond the end of its struct; this catches an offset or size that was
  // changed without the other.
  for (const ScriptTypeDesc* d : {&ScriptTimerType, &ScriptCanMsgType, &ScriptScreenCellType})
    for (int i = 0; i < d->memberCount; ++i)
      EXPECT_LE(int32_t(d->members[i].offset), d->size) << d->name << "." << d->members[i].name;
}

TEST_F(TypeDescriptors, TypeNames) {
  // The texts are built from bits: 0x1000 adds "array of", 0x800 "pointer to", 0x400 "RAW ptr to".
  // So 0x1401 is 0x1000 + 0x400 + 1, and 0x1028 an array of type 40.
  struct Case {
    uint32_t type;
    const char* text;
  } cases[] = {
      {0, "UNKOWN"},         {1, "int"},           {0x100003, "DOS-string"}, {0x200003, "ANSI-string"},
      {0x300003, "UTF8-string"}, {3, "string"},    {15, "ERROR"},            {256, "CodeAddr"},
      {0x1401, "RAW ptr to array of int"},         {0x822, "pointer to tCANmsg"}, {99, "unknown type (99)"},
      {0x1028, "array of tDirEntry"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ScriptTypeName(c.type), c.text) << c.type;
  // All four results are fetched before the first is compared, so a later call must not overwrite
  // an earlier text. Code that puts several type names into one message depends on this.
  const char* a = ScriptTypeName(0x1001);
  const char* b = ScriptTypeName(0x1002);
  const char* c = ScriptTypeName(0x1003);
  const char* d = ScriptTypeName(0x1004);
  EXPECT_STREQ(a, "array of int");
  EXPECT_STREQ(b, "array of float");
  EXPECT_STREQ(c, "array of string");
  EXPECT_STREQ(d, "array of byte");
  EXPECT_STREQ(ScriptOrdinalText(1), "1st");
  EXPECT_STREQ(ScriptOrdinalText(2), "2nd");
  EXPECT_STREQ(ScriptOrdinalText(3), "3rd");
  EXPECT_STREQ(ScriptOrdinalText(11), "11th");
  EXPECT_STREQ(ScriptOrdinalText(21), "21th");
}

TEST_F(TypeDescriptors, TypeNamesAreFoundIgnoringCase) {
  EXPECT_EQ(ScriptLookupTypeKeyword("INTEGER"), 1);
  EXPECT_EQ(ScriptLookupTypeKeyword("tdirentry"), 40);
  // 2048 is 0x800, the pointer bit, and not the number of a type.
  EXPECT_EQ(ScriptLookupTypeKeyword("ptr"), 2048);
  // Having a descriptor does not make a type a keyword: tArrayHeader is type 43 above, yet it
  // cannot be looked up here.
  EXPECT_EQ(ScriptLookupTypeKeyword("tArrayHeader"), -1);
  EXPECT_STREQ(ScriptFindTypeByName(ctx, "PTR")->name, "ptr");
  EXPECT_STREQ(ScriptFindTypeByName(ctx, "anytype")->name, "anytype");
  EXPECT_EQ(ScriptFindTypeByName(ctx, "tcanmsg"), &ScriptCanMsgType);
  EXPECT_EQ(ScriptFindTypeByName(ctx, "nothing"), nullptr);

  ParseContext pc;
  INTP_InitParseContext(&pc, "  tCANmsg msg");
  pc.script = ctx;
  const ScriptTypeDesc* d = nullptr;
  // Leading blanks are skipped and the cursor stops right behind the name, with the blank before
  // "msg" still unread.
  EXPECT_EQ(ScriptReadTypeName(&pc, &d), 34);
  EXPECT_EQ(d, &ScriptCanMsgType);
  EXPECT_STREQ(pc.cursor, " msg");
  INTP_InitParseContext(&pc, "counter = 1");
  pc.script = ctx;
  EXPECT_EQ(ScriptReadTypeName(&pc, &d), -1);
  // When no type name is found the cursor stays where it was, so the same text can still be read
  // as something else.
  EXPECT_STREQ(pc.cursor, "counter = 1");
}

TEST_F(TypeDescriptors, UserStructsLiveInTheCodeSpace) {
  // Ordinary code before and after the blocks makes the search step over other instructions to
  // reach a typedef.
  ScriptEmitPushInt(ctx, 1);   // some code before the blocks
  // Size 16 is 4 bytes for x plus three ints for y.
  uint32_t p = EmitTypedef(64, 16, "tP", {{"x", 1, 0, 0}, {"y", 0x1001, 4, 3}});
  // Type 64 is 0x40, so 0x1040 is an array of tP. The offsets add up: n ends at 4, p at 4 + 16 =
  // 20, two elements of arr at 20 + 32 = 52, and s at 56.
  uint32_t q = EmitTypedef(65, 56, "tQ", {{"n", 1, 0, 0}, {"p", 64, 4, 0}, {"arr", 0x1040, 20, 2}, {"s", 0x300003, 52, 0}});
  ScriptEmitPushInt(ctx, 2);

  // Found by searching the code space.
  const ScriptTypeDesc* tp = ScriptTypeDescriptor(64);
  // Nothing has been entered in the type table at this point, so this descriptor can only come
  // from the code space.
  ASSERT_NE(tp, nullptr);
  EXPECT_STREQ(tp->name, "tP");
  EXPECT_EQ(tp->size, 16);
  ASSERT_EQ(tp->memberCount, 2);
  EXPECT_STREQ(tp->members[1].name, "y");
  EXPECT_EQ(tp->members[1].offset, 4u);
  EXPECT_EQ(tp->members[1].dim[0], 3);

  // Entered into the type table by its record.
  ASSERT_EQ(ScriptEnterTypeRecord(65, q), 1);
  ASSERT_EQ(ScriptEnterTypeRecord(64, p), 1);
  const ScriptTypeDesc* tq = ScriptTypeDescriptor(0x1041);
  ASSERT_NE(tq, nullptr);
  EXPECT_STREQ(tq->name, "tQ");
  int index = -1;
  const ScriptTypeMember* arr = ScriptFindMember(tq, "arr", &index);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(arr->dim[0], 2);
  EXPECT_STREQ(ScriptTypeDescriptor(arr->type)->name, "tP");
  // Follows a nested struct the way an access to p.y would: the type of member p leads to the
  // descriptor of tP, where y is found.
  const ScriptTypeMember* nested = ScriptFindMember(ScriptTypeDescriptor(ScriptFindMember(tq, "p", nullptr)->type), "y", nullptr);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->dim[0], 3);
  EXPECT_EQ(ScriptFindTypeByName(ctx, "tQ"), tq);
  // Names of user structs are matched with their case, unlike the built-in names, where "tcanmsg"
  // was accepted.
  EXPECT_EQ(ScriptFindTypeByName(ctx, "tq"), nullptr);
  EXPECT_STREQ(ScriptTypeName(0x1040), "array of tP");
  EXPECT_STREQ(ScriptTypeName(0x841), "pointer to tQ");
  EXPECT_EQ(ScriptTypeDescriptor(66), nullptr);

  // A record whose member count claims more than the written code holds shows only what is there.
  ScriptSpace_Write32(ScriptCodeStart + p + 8, 100000);
  const ScriptTypeDesc* bad = ScriptTypeDescriptor(64);
  ASSERT_NE(bad, nullptr);
  // The limit is the number of whole 28-byte records that fit between the 20-byte header and the
  // end of the written code, so that walking the members never leaves it.
  EXPECT_LE(bad->memberCount, int((ScriptCodeEnd - ScriptCodeStart - p - 20) / 28));
  EXPECT_EQ(ScriptEnterTypeRecord(64, SCRIPT_CODE_SIZE), 0);
  // Id 63 is refused although the record is at a usable offset; 64, one higher, was accepted
  // above.
  EXPECT_EQ(ScriptEnterTypeRecord(63, p), 0);
}

TEST_F(TypeDescriptors, HandlerKindsAndPrototypes) {
  EXPECT_STREQ(ScriptHandlerKindName(23), "OnTimer");
  EXPECT_STREQ(ScriptHandlerKindName(31), "OnSetEditText");
  EXPECT_STREQ(ScriptHandlerKindName(32), "??");
  EXPECT_STREQ(ScriptHandlerKindName(-1), "??");
  EXPECT_EQ(ScriptHandlerKindByName("OnCanReceive"), 22);
  EXPECT_EQ(ScriptHandlerKindByName("oncanreceive"), 0);
  EXPECT_EQ(ScriptHandlerKindByName("OnNothing"), 0);
  // The round trip holds only if every kind has a name and no two share one, as a search by name
  // would otherwise return a different kind.
  for (int k = 1; k < SEK_COUNT; ++k) EXPECT_EQ(ScriptHandlerKindByName(ScriptHandlerKindName(k)), k);

  // Kind 20 has a row with no parameters, which is not the same as having no row. In the pointer
  // types the low byte names the struct: 0x826 is 0x800 + 38, a pointer to tTable.
  struct Case {
    int kind;
    int count;
    uint32_t first;
    const char* firstName;
  } cases[] = {{3, 1, 1, "keyCode"}, {7, 2, 1, "delta"},   {12, 1, 0, ""},       {17, 2, 1, "iReason"},
               {18, 4, 1, "event"},  {20, 0, 0, nullptr},  {22, 1, 0x822, "pRcvdCANmsg"},
               {23, 1, 0x821, "pTimer"}, {27, 3, 0x826, "pTable"}, {31, 4, 0x826, "pTable"}};
  for (const Case& c : cases) {
    const ScriptHandlerPrototypeRow* row = ScriptHandlerPrototype(c.kind);
    ASSERT_NE(row, nullptr) << c.kind;
    EXPECT_EQ(row->paramCount, c.count) << c.kind;
    if (c.count) {
      EXPECT_EQ(row->paramType[0], c.first) << c.kind;
      EXPECT_STREQ(row->paramName[0], c.firstName) << c.kind;
    }
  }
  EXPECT_EQ(ScriptHandlerPrototype(29)->paramType[3], 0x803u);
  // Kinds within the range can lack a row, 14 to 16 for example, so the result needs a null check
  // before use.
  for (int k : {0, 1, 2, 14, 15, 16, 32}) EXPECT_EQ(ScriptHandlerPrototype(k), nullptr) << k;

  ScriptResetSymbols();
  ScriptSymbol* f = ScriptAddSymbol(ctx, "OnTableClick", 0, 0, 1, SSF_FUNC);
  f->paramCount = 3;
  f->paramTypes[0] = 0x826;
  f->paramTypes[1] = 1;
  f->paramTypes[2] = 1;
  // The same function fits kinds 26 and 28, so parameter types decide and not the function's name.
  EXPECT_EQ(HandlerSignatureMatches(f, 26), 1);
  EXPECT_EQ(HandlerSignatureMatches(f, 28), 1);
  // Kind 29 has a fourth parameter, so a function with three does not fit.
  EXPECT_EQ(HandlerSignatureMatches(f, 29), 0);
  EXPECT_EQ(HandlerSignatureMatches(f, 14), 0);
  EXPECT_EQ(HandlerSignatureMatches(nullptr, 26), 0);
  f->type = SSF_PROC;
  // A procedure is refused even with the right parameters; a handler has to be a function.
  EXPECT_EQ(HandlerSignatureMatches(f, 26), 0);
  f->type = SSF_FUNC;
  f->paramTypes[2] = 2;
  // With the function type restored, the float in the third place is the only difference, and it
  // is enough to fail the match.
  EXPECT_EQ(HandlerSignatureMatches(f, 26), 0);
}

}  // namespace
