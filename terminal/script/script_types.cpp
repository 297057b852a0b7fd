/*
 * Describes the script's data types, built-in and user-declared, and answers lookups by type word,
 * by name and by member. Built-in types are constant descriptors entered in a table of 256 codes,
 * while user types are decoded from typedef records in the script's code space each time they are
 * looked up. Decoded members share one fixed pool, which ScriptInitTypeTable empties together with
 * the user records. The last part maps event handler kinds to names and parameter lists and checks
 * a script function against them.
 */
#include "terminal/script/script_types.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "terminal/core/intp_text.h"
#include "terminal/display/canvas.h"
#include "terminal/display/table.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_names.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"

namespace {

// Member type words.
constexpr uint32_t tINT = 1, tFLOAT = 2, tBYTE = 4, tWORD = 5, tDWORD = 6, tINT16 = 7, tDOUBLE = 10,
                   tINT64 = 11, tCHAR = 13, tBITS = 14, tANYVALUE = 41, tANSI_STRING = 0x200003;
// Array flags combined with the element type, one bit for each dimension: tBYTE | ARR1 is 0x1004.
// ARR2 contains the ARR1 bit, so testing 0x1000 finds arrays of either kind.
constexpr uint32_t ARR1 = 0x1000, ARR2 = 0x3000;

// Offsets do not follow the row order. The `user` value takes 8 bytes from 12 to 19 and ts_next
// fills 24 to 27, which gives the 28 bytes of the descriptor.
const ScriptTypeMember TimerMembers[] = {
    {tDWORD, 0, {0, 0, 0}, "period_ticks", nullptr}, {tDWORD, 24, {0, 0, 0}, "ts_next", nullptr},
    {tBYTE, 8, {0, 0, 0}, "expired", nullptr},       {tBYTE, 9, {0, 0, 0}, "running", nullptr},
    {tBYTE, 10, {0, 0, 0}, "pending", nullptr},      {tANYVALUE, 12, {0, 0, 0}, "user", nullptr},
};

// The identifier fields are bit fields of `id`: bit count, then lowest bit.
const ScriptTypeMember CanMsgMembers[] = {
    {tDWORD, 0, {0, 0, 0}, "id", nullptr},
    {tDWORD, 4, {0, 0, 0}, "tim", nullptr},
    {tDWORD, 8, {0, 0, 0}, "len", nullptr},
    {tBYTE | ARR1, 12, {8, 0, 0}, "b", nullptr},
    {tWORD | ARR1, 12, {4, 0, 0}, "w", nullptr},
    {tDWORD | ARR1, 12, {2, 0, 0}, "dw", nullptr},
    {tINT | ARR1, 12, {2, 0, 0}, "i32", nullptr},
    {tFLOAT | ARR1, 12, {2, 0, 0}, "f32", nullptr},
    {tDOUBLE | ARR1, 12, {1, 0, 0}, "f64", nullptr},
    // m.bitfield[first bit][bit count]: two indices that the member's handler takes itself.
    {tBYTE | ARR2, 12, {8, 64, 0}, "bitfield", reinterpret_cast<const void*>(ScriptCanMsg_BitfieldMember)},
    {tBITS, 0, {3, 26, 0}, "PRIO", nullptr},
    {tBITS, 0, {1, 25, 0}, "EDP", nullptr},
    {tBITS, 0, {1, 24, 0}, "DP", nullptr},
    {tBITS, 0, {8, 16, 0}, "PF", nullptr},
    {tBITS, 0, {8, 8, 0}, "PS", nullptr},
    {tBITS, 0, {8, 0, 0}, "SA", nullptr},
    {tBITS, 0, {17, 8, 0}, "PGN", nullptr},
    {tBITS, 0, {3, 26, 0}, "ID28_26", nullptr},
    {tBITS, 0, {2, 24, 0}, "ID25_24", nullptr},
    {tBITS, 0, {8, 16, 0}, "ID23_16", nullptr},
    {tBITS, 0, {8, 8, 0}, "ISO_TA", nullptr},
    {tBITS, 0, {8, 0, 0}, "ISO_SA", nullptr},
};

const ScriptTypeMember MessageMembers[] = {
    {tINT, 0, {0, 0, 0}, "receiver", nullptr}, {tINT, 4, {0, 0, 0}, "sender", nullptr},
    {tINT, 8, {0, 0, 0}, "msg", nullptr},      {tINT, 12, {0, 0, 0}, "param1", nullptr},
    {tINT, 16, {0, 0, 0}, "param2", nullptr},  {tINT, 20, {0, 0, 0}, "param3", nullptr},
};

const ScriptTypeMember ScreenCellMembers[] = {
    {tBYTE, 0, {0, 0, 0}, "bChar", nullptr},    {tBYTE, 1, {0, 0, 0}, "bFlags", nullptr},
    {tBYTE, 2, {0, 0, 0}, "bFontNr", nullptr},  {tBYTE, 3, {0, 0, 0}, "bZoom", nullptr},
    {tWORD, 4, {0, 0, 0}, "fg_color", nullptr}, {tWORD, 6, {0, 0, 0}, "bg_color", nullptr},
};

// Methods are members of type 0 whose first dimension is their argument count (negative: at most).
const void* CanvasAcc(ScriptMemberHandler h) { return reinterpret_cast<const void*>(h); }

// Rows with a null handler are described by type and offset alone, and the others go through their
// handler. drawImage, with -10, takes up to ten arguments, while rect takes exactly five.
const ScriptTypeMember CanvasMembers[] = {
    {tINT, 0, {0, 0, 0}, "width", nullptr},
    {tINT, 4, {0, 0, 0}, "height", nullptr},
    {tANYVALUE, 12, {0, 0, 0}, "data", nullptr},
    {tBYTE, 88, {0, 0, 0}, "font_nr", nullptr},
    {tWORD, 90, {0, 0, 0}, "fg_color", nullptr},
    {tWORD, 92, {0, 0, 0}, "bg_color", nullptr},
    {tINT, 96, {0, 0, 0}, "modified", nullptr},
    {tWORD | ARR2, 0, {0, 0, 0}, "pixel", CanvasAcc(Canvas_PixelMember)},
    {0, 0, {5, 0, 0}, "rect", CanvasAcc(Canvas_RectMethod)},
    {0, 0, {5, 0, 0}, "vscroll", CanvasAcc(Canvas_VScrollMethod)},
    {0, 0, {5, 0, 0}, "hscroll", CanvasAcc(Canvas_HScrollMethod)},
    {0, 0, {-10, 0, 0}, "drawImage", CanvasAcc(Canvas_DrawImageMethod)},
};

// The arrays at the end lie back to back: ten 4-byte widths from 164 end at 204, and ten titles of
// 44 bytes from there end at 644, where the formats begin. Changing a dimension moves the offsets
// after it.
const ScriptTypeMember TableMembers[] = {
    {tANYVALUE, 4, {0, 0, 0}, "DataSource", nullptr},
    {tINT, 16, {0, 0, 0}, "RedrawFlags", CanvasAcc(Table_RedrawFlagsMember)},
    {tINT, 28, {0, 0, 0}, "CurrFgColor", nullptr},
    {tINT, 32, {0, 0, 0}, "CurrBgColor", nullptr},
    {tINT, 36, {0, 0, 0}, "CurrBgGradient", nullptr},
    {tINT, 40, {0, 0, 0}, "X", nullptr},
    {tINT, 44, {0, 0, 0}, "Y", nullptr},
    {tINT, 48, {0, 0, 0}, "Width", nullptr},
    {tINT, 52, {0, 0, 0}, "Height", nullptr},
    {tINT, 60, {0, 0, 0}, "FgColor", nullptr},
    {tINT, 64, {0, 0, 0}, "BgColor", nullptr},
    {tINT, 68, {0, 0, 0}, "BgGradient", nullptr},
    {tINT, 76, {0, 0, 0}, "TitleFgColor", nullptr},
    {tINT, 80, {0, 0, 0}, "TitleBgColor", nullptr},
    {tINT, 84, {0, 0, 0}, "TitleBgGradient", nullptr},
    {tINT, 88, {0, 0, 0}, "SelectedFgColor", nullptr},
    {tINT, 92, {0, 0, 0}, "SelectedBgColor", nullptr},
    {tINT, 96, {0, 0, 0}, "SelectedBgGradient", nullptr},
    {tINT, 100, {0, 0, 0}, "BorderStyle", nullptr},
    {tINT, 104, {0, 0, 0}, "LineWidth", nullptr},
    {tINT, 108, {0, 0, 0}, "Scrollbars", nullptr},
    {tINT, 116, {0, 0, 0}, "FixedRowUsage", nullptr},
    {tINT, 120, {0, 0, 0}, "FixedColumnUsage", nullptr},
    {tINT, 132, {0, 0, 0}, "RowCount", nullptr},
    {tINT, 136, {0, 0, 0}, "ColCount", nullptr},
    {tINT, 140, {0, 0, 0}, "SelRow", nullptr},
    {tINT, 144, {0, 0, 0}, "SelColumn", nullptr},
    {tINT, 152, {0, 0, 0}, "FixedRowHeight", nullptr},
    {tINT, 156, {0, 0, 0}, "DataRowHeight", nullptr},
    {tINT | ARR1, 164, {10, 0, 0}, "ColWidths", nullptr},
    {tCHAR | ARR2, 204, {10, 44, 0}, "ColTitles", nullptr},
    {tCHAR | ARR2, 644, {10, 44, 0}, "ColFormats", nullptr},
};

// The 255 query characters end at 767, and the byte left over puts n_query_pairs on a 4-byte
// boundary at 768.
const ScriptTypeMember HttpReqMembers[] = {
    {tCHAR | ARR1, 0, {512, 0, 0}, "path", nullptr},
    {tCHAR | ARR1, 512, {255, 0, 0}, "queries", nullptr},
    {tINT, 768, {0, 0, 0}, "n_query_pairs", nullptr},
    {tINT, 772, {0, 0, 0}, "method", nullptr},
    {tBYTE | ARR1, 828, {4, 0, 0}, "client_ip", nullptr},
    {tCHAR | ARR1, 836, {84, 0, 0}, "error_msg", nullptr},
};

const ScriptTypeMember DirEntryMembers[] = {
    {tCHAR | ARR1, 0, {15, 0, 0}, "name", nullptr}, {tINT, 16, {0, 0, 0}, "attributes", nullptr},
    {tINT, 20, {0, 0, 0}, "year", nullptr},         {tINT, 24, {0, 0, 0}, "month", nullptr},
    {tINT, 28, {0, 0, 0}, "mday", nullptr},         {tINT, 32, {0, 0, 0}, "hour", nullptr},
    {tINT, 36, {0, 0, 0}, "min", nullptr},          {tINT, 40, {0, 0, 0}, "sec", nullptr},
    {tINT, 44, {0, 0, 0}, "size", nullptr},         {tINT, 44, {0, 0, 0}, "medium", nullptr},
    {tINT, 44, {0, 0, 0}, "index", nullptr},
};

// Members read and written through the access handlers of script_mem.
const void* Accessor(ScriptMemberHandler h) { return reinterpret_cast<const void*>(h); }
const void* const AnyAcc = Accessor(ScriptAnytype_Member);
const void* const HdrAcc = Accessor(ScriptArrayHeader_Member);

// The handler deals with both members. `value` has type word 0 because its type is not fixed by
// this table.
const ScriptTypeMember AnyValueMembers[] = {
    {tINT, 0, {0, 0, 0}, "type", AnyAcc},
    {0, 4, {0, 0, 0}, "value", AnyAcc},
};

// Only `type` has no handler; the other members are reached through the array header handler.
const ScriptTypeMember ArrayHeaderMembers[] = {
    {tINT, 0, {0, 0, 0}, "type", nullptr},        {tINT | ARR1, 4, {3, 0, 0}, "size", HdrAcc},
    {tINT | ARR1, 16, {3, 0, 0}, "len", HdrAcc}, {tINT, 28, {0, 0, 0}, "fifo_mode", HdrAcc},
    {tINT, 32, {0, 0, 0}, "fifo_head", HdrAcc},  {tINT, 36, {0, 0, 0}, "fifo_tail", HdrAcc},
    {tINT64, 48, {0, 0, 0}, "unix_time", HdrAcc}, {tFLOAT, 56, {0, 0, 0}, "t_sample", HdrAcc},
};

// ValueTable shows how a string type carries its encoding: 0x200003 is string type 3 with encoding
// 2 in bits 20 and 21, which ScriptTypeName prints as ANSI-string.
const ScriptTypeMember DisplayVarDefMembers[] = {
    {tCHAR | ARR1, 0, {40, 0, 0}, "Name", nullptr},
    {tCHAR | ARR1, 41, {8, 0, 0}, "Unit", nullptr},
    {tINT, 52, {0, 0, 0}, "UpdateTime_ms", nullptr},
    {tBYTE, 57, {0, 0, 0}, "SDO_Data_Type", nullptr},
    {tBYTE, 58, {0, 0, 0}, "AccessRights", nullptr},
    {tBYTE, 59, {0, 0, 0}, "CommChannel", nullptr},
    {tINT, 60, {0, 0, 0}, "DAQ_Channel", nullptr},
    {tWORD, 64, {0, 0, 0}, "CopIndex", nullptr},
    {tBYTE, 66, {0, 0, 0}, "CopSubindex", nullptr},
    {tCHAR, 76, {0, 0, 0}, "RawSigType", nullptr},
    {tCHAR, 77, {0, 0, 0}, "RawSigByteOrder", nullptr},
    {tINT, 80, {0, 0, 0}, "CycleTime_ms", nullptr},
    {tFLOAT, 84, {0, 0, 0}, "ScaleFactor", nullptr},
    {tFLOAT, 88, {0, 0, 0}, "ScaleOffset", nullptr},
    {tFLOAT, 92, {0, 0, 0}, "MinValue", nullptr},
    {tFLOAT, 96, {0, 0, 0}, "MaxValue", nullptr},
    {tINT16, 100, {0, 0, 0}, "RawSigLSBit", nullptr},
    {tINT16, 102, {0, 0, 0}, "RawSigNumBits", nullptr},
    {tDWORD, 104, {0, 0, 0}, "CAN_Msg_ID", nullptr},
    {tBYTE, 108, {0, 0, 0}, "BusNr", nullptr},
    {tINT16, 112, {0, 0, 0}, "MuxNumBits", nullptr},
    {tINT16, 114, {0, 0, 0}, "MuxLSBit", nullptr},
    {tCHAR, 116, {0, 0, 0}, "MuxByteOrder", nullptr},
    {tINT, 120, {0, 0, 0}, "MuxValue", nullptr},
    {tANSI_STRING, 148, {0, 0, 0}, "ValueTable", nullptr},
};

constexpr ScriptTypeDesc Plain(uint32_t id, int32_t size, const char* name) {
  return ScriptTypeDesc{id, size, 0, name, nullptr, nullptr};
}

// The member count is taken from the array itself, so a row added to a member table is counted
// without further edits.
template <size_t N>
constexpr ScriptTypeDesc WithMembers(uint32_t id, int32_t size, const char* name, const ScriptTypeMember (&members)[N]) {
  return ScriptTypeDesc{id, size, int32_t(N), name, nullptr, members};
}

// Marks an unused table slot and is recognised by its address, not its contents. AnyType also has
// id 0 but is a real type.
const ScriptTypeDesc EmptyType = Plain(0, 0, "");
const ScriptTypeDesc AnyType = Plain(0, 0, "anytype");
const ScriptTypeDesc IntType = Plain(1, 4, "int");
const ScriptTypeDesc FloatType = Plain(2, 4, "float");
const ScriptTypeDesc StringType = Plain(3, 4, "string");
const ScriptTypeDesc ByteType = Plain(4, 1, "byte");
const ScriptTypeDesc WordType = Plain(5, 2, "word");
const ScriptTypeDesc DwordType = Plain(6, 4, "dword");
const ScriptTypeDesc Int16Type = Plain(7, 2, "int16");
const ScriptTypeDesc BoolType = Plain(8, 4, "bool");
const ScriptTypeDesc DoubleType = Plain(10, 8, "double");
const ScriptTypeDesc ColorType = Plain(12, 4, "tColor");
const ScriptTypeDesc CharType = Plain(13, 1, "char");
// Its id 0x800 lies beyond the 256 table slots, so this descriptor is not among BuiltIns and is
// returned by ScriptFindTypeByName directly.
const ScriptTypeDesc PtrType = Plain(0x800, 4, "ptr");
const ScriptTypeDesc ExContextType = Plain(32, 136, "ExContext");
const ScriptTypeDesc MessageType = WithMembers(35, 24, "tMessage", MessageMembers);
const ScriptTypeDesc CanvasType{37, 760, int32_t(sizeof CanvasMembers / sizeof CanvasMembers[0]), "tCanvas",
                                Canvas_TypeHandler, CanvasMembers};
const ScriptTypeDesc TableType{38, 1808, int32_t(sizeof TableMembers / sizeof TableMembers[0]), "tTable",
                               Table_TypeHandler, TableMembers};
const ScriptTypeDesc HttpReqType = WithMembers(39, 84620, "tHttpReq", HttpReqMembers);
const ScriptTypeDesc DirEntryType = WithMembers(40, 64, "tDirEntry", DirEntryMembers);
const ScriptTypeDesc AnyValueType = WithMembers(41, 8, "anytype", AnyValueMembers);
const ScriptTypeDesc ArrayHeaderType = WithMembers(43, 64, "tArrayHeader", ArrayHeaderMembers);
const ScriptTypeDesc DisplayVarDefType = WithMembers(44, 404, "tDisplayVarDef", DisplayVarDefMembers);

}  // namespace

const ScriptTypeDesc ScriptTimerType = WithMembers(33, 28, "tTimer", TimerMembers);
const ScriptTypeDesc ScriptCanMsgType = WithMembers(34, 20, "tCANmsg", CanMsgMembers);
const ScriptTypeDesc ScriptScreenCellType = WithMembers(36, 8, "tScreenCell", ScreenCellMembers);

namespace {

// ScriptInitTypeTable uses each typeId as a table index without a check, so an entry here must
// have an id below 256.
const ScriptTypeDesc* const BuiltIns[] = {
    &AnyType,      &IntType,         &FloatType,         &StringType,      &ByteType,     &WordType,
    &DwordType,    &Int16Type,       &BoolType,          &DoubleType,      &ColorType,    &CharType,
    &ExContextType, &ScriptTimerType, &ScriptCanMsgType, &MessageType,     &ScriptScreenCellType,
    &CanvasType,   &TableType,       &HttpReqType,       &DirEntryType,    &AnyValueType, &ArrayHeaderType,
    &DisplayVarDefType,
};

struct TypeName {
  const char* name;
  int code;
};
// Keywords for ScriptLookupTypeKeyword, which may give several names to one code, as with int and
// integer. A built-in type absent here, such as tArrayHeader, can be reached by code but not by
// keyword.
const TypeName TypeNames[] = {
    {"int", 1},         {"integer", 1},      {"float", 2},      {"double", 10},      {"string", 3},
    {"byte", 4},        {"char", 13},        {"word", 5},       {"dword", 6},        {"bool", 8},
    {"ptr", 2048},      {"anytype", 0},      {"tScreenCell", 36}, {"tCanvas", 37},   {"tTable", 38},
    {"tTimer", 33},     {"tCANmsg", 34},     {"tColor", 12},    {"tMessage", 35},    {"tDirEntry", 40},
    {"tHttpReq", 39},   {"tDisplayVarDef", 44},
};

// Indexed by type code. The slots are null until ScriptInitTypeTable has run, so functions that
// use the table test TableInitialised first.
const ScriptTypeDesc* Table[256];
bool TableInitialised;

// User types declared in the code space, decoded into host descriptors when looked up.
constexpr int USER_TYPES = 256 - int(SCRIPT_FIRST_USER_TYPE);
// Total number of members that decoded user types can hold at one time. Space is only handed out,
// never returned singly, until the type table is initialised again.
constexpr int MEMBER_POOL = 4096;
struct UserType {
  uint32_t record;      // script-space offset of the ScriptTypeDescRec, 0 none
  // Lookups return the address of this field, so decoding the same type code again rewrites what
  // an earlier caller still points to.
  ScriptTypeDesc desc;
  int poolStart;
  // Number of pool entries reserved for this type, which later decodings reuse as long as the
  // member count fits.
  int poolCapacity;
};
UserType UserTypes[USER_TYPES];
ScriptTypeMember MemberPool[MEMBER_POOL];
int MemberPoolUsed;

// Returns null for an offset outside the written code and also for text with no terminating zero
// before the end of the code, so a result can be read as an ordinary C string.
const char* CodeText(uint32_t offset) {
  if (!ScriptSpace_InRange(offset, ScriptCodeStart, ScriptCodeEnd - ScriptCodeStart)) return nullptr;
  uint32_t room = ScriptCodeEnd - offset;
  const char* p = ScriptSpace_Text(offset);
  return memchr(p, 0, room) ? p : nullptr;
}

uint32_t ReadWord(uint32_t offset) { return ScriptSpace_Read32(offset); }

// Decodes a typedef descriptor record into the host view of its code. Members whose records or names
// lie outside the written code are not shown; a name outside the code reads as "".
const ScriptTypeDesc* DecodeUserType(int code, uint32_t record) {
  if (code < int(SCRIPT_FIRST_USER_TYPE) || code > 255) return nullptr;
  uint32_t codeEnd = ScriptCodeEnd;
  // The range test comes first because the unsigned subtraction after it would wrap for a record
  // beyond the code end. The fixed part of a record takes 20 bytes.
  if (!ScriptSpace_InRange(record, ScriptCodeStart, codeEnd - ScriptCodeStart) || codeEnd - record < 20)
    return nullptr;
  UserType& u = UserTypes[code - SCRIPT_FIRST_USER_TYPE];
  u.record = record;
  u.desc.typeId = ReadWord(record);
  u.desc.size = int32_t(ReadWord(record + 4));
  int32_t count = int32_t(ReadWord(record + 8));
  const char* name = CodeText(ReadWord(record + 12));
  u.desc.name = name ? name : "";
  u.desc.handler = nullptr;
  // Each member record takes 28 bytes, so 100 bytes from the record to the code end leave room for
  // (100 - 20) / 28 = 2 members. A larger count in the record is cut to that.
  uint32_t room = (codeEnd - record - 20) / 28;
  if (count < 0) count = 0;
  if (uint32_t(count) > room) count = int32_t(room);
  // A type gets a new block only when it has outgrown its old one: a capacity of 3 and a count of
  // 5 take five fresh entries, and the old three stay unused until the pool is reset. When the
  // pool runs short, the member list is shortened.
  if (count > u.poolCapacity) {
    if (count > MEMBER_POOL - MemberPoolUsed) count = MEMBER_POOL - MemberPoolUsed;
    u.poolStart = MemberPoolUsed;
    u.poolCapacity = count;
    MemberPoolUsed += count;
  }
  for (int i = 0; i < count; ++i) {
    uint32_t m = record + 20 + 28 * uint32_t(i);
    ScriptTypeMember& out = MemberPool[u.poolStart + i];
    out.type = ReadWord(m);
    out.offset = ReadWord(m + 4);
    for (int d = 0; d < 3; ++d) out.dim[d] = int32_t(ReadWord(m + 8 + 4 * uint32_t(d)));
    const char* memberName = CodeText(ReadWord(m + 20));
    out.name = memberName ? memberName : "";
    // Members of user types have no handler, so they are described by type word, offset and
    // dimensions alone. The entry may hold data from an earlier decoding, which is why every field
    // is set.
    out.accessor = nullptr;
  }
  u.desc.memberCount = count;
  u.desc.members = count ? &MemberPool[u.poolStart] : nullptr;
  return &u.desc;
}

// Visits the typedef blocks of the written code (opcode 0xCA at a 4-aligned offset); stops when the
// visitor returns a descriptor.
template <typename Visit>
const ScriptTypeDesc* ForEachTypedefBlock(Visit visit) {
  uint32_t p = ScriptCodeStart;
  while (p && p < ScriptCodeEnd) {
    // A block needs 24 bytes: 4 for the opcode and its padding, then the 20-byte fixed part of the
    // record, whose offset p + 4 goes to the visitor.
    if (ScriptSpaceArena[p] == 0xCA && (p - ScriptCodeStart) % 4 == 0 && ScriptCodeEnd - p >= 24) {
      if (const ScriptTypeDesc* d = visit(p + 4)) return d;
    }
    // Stepping by whole instructions keeps an operand byte of 0xCA from being taken for a typedef.
    // A next offset that does not advance ends the walk, which would otherwise never finish.
    uint32_t next = ScriptNextInstruction(p);
    if (next <= p) break;
    p = next;
  }
  return nullptr;
}

// Answers plain codes without touching the table, so these types resolve even before it is
// initialised. Codes left out here are found through TableEntry.
const ScriptTypeDesc* BuiltInByCode(uint32_t code) {
  switch (code) {
    case 1: return &IntType;
    case 2: return &FloatType;
    case 3: return &StringType;
    case 4: return &ByteType;
    case 5: return &WordType;
    case 6: return &DwordType;
    case 10: return &DoubleType;
    case 12: return &ColorType;
    case 32: return &ExContextType;
    case 33: return &ScriptTimerType;
    case 34: return &ScriptCanMsgType;
    case 36: return &ScriptScreenCellType;
    case 37: return &CanvasType;
    default: return nullptr;
  }
}

// A user record takes precedence over the table slot and is decoded afresh on each lookup, so the
// result reflects the present contents of the code space. If that decoding fails, the slot is not
// consulted.
const ScriptTypeDesc* TableEntry(uint32_t code) {
  if (code > 255) return nullptr;
  if (!TableInitialised) ScriptInitTypeTable();
  if (code >= SCRIPT_FIRST_USER_TYPE) {
    const UserType& u = UserTypes[code - SCRIPT_FIRST_USER_TYPE];
    if (u.record) return DecodeUserType(int(code), u.record);
  }
  const ScriptTypeDesc* d = Table[code];
  return d == &EmptyType ? nullptr : d;
}

}  // namespace

// The first call fills all slots; later calls restore the built-in types but keep descriptors set
// by ScriptSetTypeDescriptor. User records and the pool must be reset together, since the records
// hold positions in the pool. Member lists obtained earlier may be overwritten afterwards.
void ScriptInitTypeTable() {
  if (!TableInitialised) {
    for (auto& entry : Table) entry = &EmptyType;
    TableInitialised = true;
  }
  for (auto& u : UserTypes) u = UserType{};
  MemberPoolUsed = 0;
  for (const ScriptTypeDesc* d : BuiltIns) Table[d->typeId] = d;
}

// Tries ever looser readings of the type word. The first mask removes the string encoding bits, so
// 0x200003 becomes 3, string. The second also removes the array bits, so 0x1004 becomes 4, and an
// array yields its element type.
const ScriptTypeDesc* ScriptTypeDescriptor(uint32_t t) {
  if (const ScriptTypeDesc* d = BuiltInByCode(t)) return d;
  if (const ScriptTypeDesc* d = TableEntry(t & ~0x380000u)) return d;
  if (const ScriptTypeDesc* d = TableEntry(t & 0xFFC78FFFu)) return d;
  // Pointer words have no descriptor of their own; a caller that wants the target type must clear
  // the pointer bit first, as ScriptTypeName does.
  if (t & 0x800) return nullptr;
  uint32_t id = t & 0xFFC78FFFu;
  if (id < SCRIPT_FIRST_USER_TYPE || id > 255) return nullptr;
  // A user type not found through the table is searched for in the written code, by the low byte
  // of its record's first word.
  return ForEachTypedefBlock([&](uint32_t record) -> const ScriptTypeDesc* {
    return (ReadWord(record) & 0xFF) == id ? DecodeUserType(int(id), record) : nullptr;
  });
}

// Accepts user codes only and returns 0 for others. The table keeps the pointer, so the descriptor
// must outlive its use; null empties the slot.
int ScriptSetTypeDescriptor(int code, const ScriptTypeDesc* desc) {
  if (code < int(SCRIPT_FIRST_USER_TYPE) || code > 255) return 0;
  if (!TableInitialised) ScriptInitTypeTable();
  // Clearing the record is necessary because TableEntry would otherwise prefer it to the new
  // descriptor.
  UserTypes[code - SCRIPT_FIRST_USER_TYPE].record = 0;
  Table[code] = desc ? desc : &EmptyType;
  return 1;
}

// Notes where a user type's record lies without reading it. The offset counts from the code start
// and is checked against the whole code area; whether the record lies in the written part is
// tested at each lookup.
int ScriptEnterTypeRecord(int code, uint32_t codeOffset) {
  if (code < int(SCRIPT_FIRST_USER_TYPE) || code > 255) return 0;
  if (!TableInitialised) ScriptInitTypeTable();
  uint32_t record = ScriptCodeStart + codeOffset;
  if (!ScriptSpace_InRange(record, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE - 20)) return 0;
  UserTypes[code - SCRIPT_FIRST_USER_TYPE].record = record;
  Table[code] = &EmptyType;
  return 1;
}

// Returns -1 for an unknown name. Code 0 is a valid answer, for anytype, so callers must test for
// a negative result.
int ScriptLookupTypeKeyword(const char* name) {
  if (!name) return -1;
  for (const TypeName& n : TypeNames)
    if (ScriptSameNameNoCase(n.name, name)) return n.code;
  return -1;
}

// Keywords come first and ignore case, so a typedef cannot replace a built-in name. User type
// names are then compared exactly.
const ScriptTypeDesc* ScriptFindTypeByName(ScriptContext*, const char* name) {
  if (!name || !*name) return nullptr;
  int code = ScriptLookupTypeKeyword(name);
  if (code == 2048) return &PtrType;
  if (code == 0) return &AnyType;
  if (code > 0) return ScriptTypeDescriptor(uint32_t(code));
  // The walk ends early only when the visitor returns a descriptor. This flag makes the visitor
  // ignore the remaining blocks once a type name is unreadable, so the search then yields null.
  bool stop = false;
  return ForEachTypedefBlock([&](uint32_t record) -> const ScriptTypeDesc* {
    if (stop) return nullptr;
    const char* typeName = CodeText(ReadWord(record + 12));
    if (!typeName) {
      stop = true;
      return nullptr;
    }
    if (strcmp(typeName, name) != 0) return nullptr;
    return DecodeUserType(int(ReadWord(record) & 0xFF), record);
  });
}

// Moves the cursor past the name only on success, so after -1 the caller can parse the same text
// as something else. The returned type id may be 0, for anytype.
int ScriptReadTypeName(ParseContext* cursor, const ScriptTypeDesc** out) {
  if (out) *out = nullptr;
  if (!cursor || !cursor->cursor) return -1;
  const char* p = cursor->cursor;
  while (*p == ' ' || *p == '\t' || uint8_t(*p) == 160) ++p;
  char name[44];
  int n = 0;
  if (!(isalpha(uint8_t(*p)) || *p == '_')) return -1;
  while ((isalnum(uint8_t(p[n])) || p[n] == '_') && n < 43) {
    name[n] = p[n];
    ++n;
  }
  name[n] = 0;
  // A name longer than 43 characters is refused, not cut, since a shortened name could match a
  // different type.
  if (isalnum(uint8_t(p[n])) || p[n] == '_') return -1;
  const ScriptTypeDesc* d = ScriptFindTypeByName(cursor->script, name);
  if (!d) return -1;
  cursor->cursor = p + n;
  if (out) *out = d;
  return int(d->typeId);
}

// Compares names exactly and returns the first match. The index is written only when a member is
// found, so the caller's value survives a failure.
const ScriptTypeMember* ScriptFindMember(const ScriptTypeDesc* desc, const char* name, int* index) {
  if (!desc || !name || !desc->members) return nullptr;
  for (int i = 0; i < desc->memberCount; ++i) {
    if (desc->members[i].name && strcmp(desc->members[i].name, name) == 0) {
      if (index) *index = i;
      return &desc->members[i];
    }
  }
  return nullptr;
}

// Composed names use four static buffers in turn, so up to four results can appear in one message
// before the oldest is overwritten. For example, 0x822 has the pointer bit and the rest 0x22,
// which is 34, giving "pointer to tCANmsg".
const char* ScriptTypeName(uint32_t typeWord) {
  static char buffers[4][80];
  static int next;
  char* out = buffers[next];
  next = (next + 1) & 3;
  uint32_t t = typeWord & ~0x300000u;
  uint32_t enc = (typeWord >> 20) & 3;
  switch (t) {
    case 0: return "UNKOWN";
    case 1: return "int";
    case 2: return "float";
    case 3: return enc == 1 ? "DOS-string" : enc == 2 ? "ANSI-string" : enc == 3 ? "UTF8-string" : "string";
    case 4: return "byte";
    case 5: return "word";
    case 6: return "dword";
    case 10: return "double";
    case 15: return "ERROR";
    case 256: return "CodeAddr";
    default: break;
  }
  out[0] = 0;
  if (t & 0x400) strcat(out, "RAW ptr to ");
  else if (t & 0x800) strcat(out, "pointer to ");
  if (t & 0x1000) strcat(out, "array of ");
  uint32_t rest = t & ~(0x400u | 0x800u | 0x7000u);
  const ScriptTypeDesc* d = ScriptTypeDescriptor(rest);
  size_t used = strlen(out);
  if (d && d->name && d->name[0])
    snprintf(out + used, sizeof buffers[0] - used, "%s", d->name);
  else
    snprintf(out + used, sizeof buffers[0] - used, "unknown type (%d)", int(rest));
  return out;
}

// Numbers from 4 up share one static buffer, so the text lasts only until the next such call.
const char* ScriptOrdinalText(int n) {
  static char text[16];
  if (n == 1) return "1st";
  if (n == 2) return "2nd";
  if (n == 3) return "3rd";
  snprintf(text, sizeof text, "%dth", n);
  return text;
}

namespace {

// The position in this array is the handler kind, so the names must keep the order of the kinds. A
// missing name would leave a null pointer at the end for strcmp.
const char* const KindNames[SEK_COUNT] = {
    "",                "other",          "CallFromDisplay", "OnKeyDown",        "OnKeyUp",
    "OnKeyMatrixChange", "OnEncoderButton", "OnEncoderDelta", "OnPenDown",      "OnPenUp",
    "OnPenMove",       "OnGesture",      "OnEraseBackgnd",  "OnPageLoaded",     "OnPageEnter",
    "OnPageQuit",      "OnPageUpdate",   "OnSystemShutdown", "OnControlEvent",  "OnVirtualKeyboardEvent",
    "OnHttpGet",       "OnHttpPost",     "OnCanReceive",    "OnTimer",          "OnSetFocus",
    "OnKillFocus",     "OnTableClick",   "OnTableScroll",   "OnSelectCell",     "OnGetCellText",
    "OnGetEditText",   "OnSetEditText",
};

// Parameter types passed by reference: the pointer bit 0x800 plus the type code, so 0x826 is a
// pointer to type 38, tTable.
constexpr uint32_t REF_CANMSG = 0x822, REF_TIMER = 0x821, REF_TABLE = 0x826, REF_STRING = 0x803;

// Rows are found by their kind, so their order does not matter. A kind without a row has no
// prototype, and HandlerSignatureMatches then rejects every function for it.
const ScriptHandlerPrototypeRow Prototypes[] = {
    {SEK_KEY_DOWN, 1, {tINT}, {"keyCode"}},
    {SEK_KEY_UP, 1, {tINT}, {"keyCode"}},
    {SEK_KEY_MATRIX_CHANGE, 2, {tINT, tINT}, {"oldMatrix", "newMatrix"}},
    {SEK_ENCODER_BUTTON, 1, {tINT}, {"button"}},
    {SEK_ENCODER_DELTA, 2, {tINT, tINT}, {"delta", "freq"}},
    {SEK_PEN_DOWN, 2, {tINT, tINT}, {"x", "y"}},
    {SEK_PEN_UP, 2, {tINT, tINT}, {"x", "y"}},
    {SEK_PEN_MOVE, 2, {tINT, tINT}, {"x", "y"}},
    {SEK_GESTURE, 2, {tINT, tINT}, {"gestureCode", "gestureSize"}},
    {SEK_ERASE_BACKGND, 1, {0}, {""}},
    {SEK_PAGE_LOADED, 2, {tINT, tINT}, {"iNewPage", "iOldPage"}},
    {SEK_SYSTEM_SHUTDOWN, 2, {tINT, tINT}, {"iReason", ""}},
    {SEK_CONTROL_EVENT, 4, {tINT, tINT, tINT, tINT}, {"event", "controlID", "param1", "param2"}},
    {SEK_VIRTUAL_KEYBOARD_EVENT, 3, {tINT, tINT, tINT}, {"event", "param1", "param2"}},
    {SEK_HTTP_GET, 0, {}, {}},
    {SEK_HTTP_POST, 0, {}, {}},
    {SEK_CAN_RECEIVE, 1, {REF_CANMSG}, {"pRcvdCANmsg"}},
    {SEK_TIMER, 1, {REF_TIMER}, {"pTimer"}},
    {SEK_SET_FOCUS, 0, {}, {}},
    {SEK_KILL_FOCUS, 0, {}, {}},
    {SEK_TABLE_CLICK, 3, {REF_TABLE, tINT, tINT}, {"pTable", "iRow", "iColumn"}},
    {SEK_TABLE_SCROLL, 3, {REF_TABLE, tINT, tINT}, {"pTable", "iNewTopRow", "iNewTopColumn"}},
    {SEK_SELECT_CELL, 3, {REF_TABLE, tINT, tINT}, {"pTable", "iRow", "iColumn"}},
    {SEK_GET_CELL_TEXT, 4, {REF_TABLE, tINT, tINT, REF_STRING}, {"pTable", "iRow", "iColumn", "sText"}},
    {SEK_GET_EDIT_TEXT, 4, {REF_TABLE, tINT, tINT, REF_STRING}, {"pTable", "iRow", "iColumn", "sText"}},
    {SEK_SET_EDIT_TEXT, 4, {REF_TABLE, tINT, tINT, REF_STRING}, {"pTable", "iRow", "iColumn", "sText"}},
};

}  // namespace

const char* ScriptHandlerKindName(int kind) {
  if (kind < 0 || kind >= SEK_COUNT) return "??";
  return KindNames[kind];
}

// Matches exactly and returns 0 for an unknown name. The search starts at 1 because entry 0 is the
// empty name.
int ScriptHandlerKindByName(const char* name) {
  if (!name || !*name) return 0;
  for (int k = 1; k < SEK_COUNT; ++k)
    if (strcmp(KindNames[k], name) == 0) return k;
  return 0;
}

const ScriptHandlerPrototypeRow* ScriptHandlerPrototype(int kind) {
  for (const ScriptHandlerPrototypeRow& row : Prototypes)
    if (row.kind == kind) return &row;
  return nullptr;
}

// The parameter count and each type word must agree exactly, with no conversion: OnCanReceive
// needs one parameter of type 0x822, and an int in its place fails. Parameter names play no part.
int HandlerSignatureMatches(const ScriptSymbol* symbol, int kind) {
  const ScriptHandlerPrototypeRow* proto = ScriptHandlerPrototype(kind);
  if (!proto || !symbol) return 0;
  // All bits of SSF_FUNC must be set, so a symbol that shares only some of them is not taken for a
  // function.
  if ((symbol->type & SSF_FUNC) != SSF_FUNC) return 0;
  if (symbol->paramCount != proto->paramCount) return 0;
  for (int i = 0; i < proto->paramCount && i < 4; ++i)
    if (symbol->paramTypes[i] != proto->paramType[i]) return 0;
  return 1;
}
