// script_value.h — script values: an 8-byte type word and payload, the 12-byte cells of a value
// stack, the type codes, and the conversions every part of the script shares (to int and double,
// string encodings and comparison, and the texts by which values are shown).
// A payload that points holds a script-space offset (script_space.h), never a host pointer.
#pragma once
#include <cstdint>

struct ScriptValue {
  uint32_t type;      // ScriptTypeCode
  uint32_t payload;   // the value, or an offset into the script address space
};
struct ScriptStackCell {
  ScriptValue value;
  int32_t owner;      // owner tag of the heap data (-99999 unknown ... 0..511 a global slot)
};
static_assert(sizeof(ScriptValue) == 8, "ScriptValue is 8 bytes");
static_assert(sizeof(ScriptStackCell) == 12, "ScriptStackCell is 12 bytes");

// Type numbers (bits 0..7 of a ScriptTypeCode).
constexpr uint32_t ST_ANY = 0, ST_INT = 1, ST_FLOAT = 2, ST_STRING = 3, ST_BYTE = 4, ST_WORD = 5, ST_DWORD = 6,
                   ST_INT16 = 7, ST_BOOL = 8, ST_DOUBLE = 10, ST_INT64 = 11, ST_COLOR = 12, ST_CHAR = 13,
                   ST_BITFIELD = 14, ST_ERROR = 15, ST_EXCONTEXT = 32, ST_TIMER = 33, ST_CANMSG = 34,
                   ST_MESSAGE = 35, ST_SCREENCELL = 36, ST_ARRAY_HEADER = 43, ST_DISPLAY_VARDEF = 44;
// Flags of a ScriptTypeCode.
constexpr uint32_t STF_CODEADDR = 0x100, STF_RAWPTR = 0x400, STF_REF = 0x800, STF_PTR = 0xC00,
                   STF_DIM1 = 0x1000, STF_DIM2 = 0x2000, STF_DIM3 = 0x4000, STF_ARRAY = 0x7000,
                   STF_PROC = 0x8000, STF_CONST = 0x10000, STF_TYPENAME = 0x20000, STF_RETURNS = 0x40000,
                   STF_DYNAMIC = 0x80000, STF_ENCODING = 0x300000;
constexpr uint32_t SCRIPT_CODEADDR = 0x100;           // a return address on the stack
constexpr uint32_t SCRIPT_COMPONENT_DESC = 0x42B;     // raw pointer to a copy of an array header

// Owner tags of heap blocks.
constexpr int32_t OWNER_UNKNOWN = -99999, OWNER_STACK = -99998, OWNER_TEMP = -99997,
                  OWNER_CONST = -99996, OWNER_DISPLAY = -99995;

inline uint32_t ScriptBaseType(uint32_t t) { return t & 0xFFC7FFFFu; }

// The header at the start of every array block (script type 43).
struct tArrayHeader {
  uint32_t type;          // element type word
  int32_t size[3];        // declared sizes, 0 for a missing dimension
  int32_t len[3];         // used lengths
  int32_t fifo_mode, fifo_head, fifo_tail;
  int32_t reserved[2];
  int32_t unix_time[2];   // 64-bit microseconds, low word first
  float t_sample;
  uint32_t data;          // 0: the elements follow; else the offset of the first element elsewhere
};
static_assert(sizeof(tArrayHeader) == 64, "tArrayHeader is 64 bytes");

struct ScriptContext;

int32_t ScriptVal_AsInt(const ScriptValue* v);
// A value as a dword: a floating-point one clamped to 0 .. 4294967295 (the dword's own range, not the
// int's), any other as the int's 32 bits.
uint32_t ScriptVal_AsDword(const ScriptValue* v);
double ScriptVal_AsDouble(const ScriptValue* v);
double ScriptVal_AsDoublePrecise(const ScriptValue* v);
int ScriptVal_StoreInt(ScriptValue* v, int32_t value);
int32_t ScriptReadRawAsInt(uint32_t address, uint32_t typeWord);
ScriptValue* ScriptVal_Deref(ScriptValue* v);
int ScriptIsIntegerKind(uint32_t typeNumber);
void ScriptClampInt(int32_t* value, int32_t min, int32_t max);
int ScriptTypeEncoding(uint32_t typeWord);
uint32_t ScriptEncodingTypeBits(int encoding);
int ScriptStrLen(const char* text);
int ScriptStrUtf8Size(uint32_t typeWord, const char* text);
int ScriptStr_Compare(const char* a, uint32_t typeA, const char* b, uint32_t typeB);
int ConvertStringEncoding(const char* source, int sourceEncoding, char* target, int size, int targetEncoding);
int ScriptVal_ScalarToText(const ScriptValue* v, char* buffer, int size, int flags);
int ScriptVal_ToText(ScriptContext* ctx, const ScriptValue* v, char* buffer, int* outEncoding, int flags, int size);
const char* ScriptVal_ToShortText(const ScriptValue* v);
const char* ScriptTypeShortName(uint32_t typeWord);
const char* ScriptColorConstName(uint32_t color);
const char* TableScrollbarsName(int setting);

// The host text of a string value's payload (null for the empty string or a bad offset).
const char* ScriptVal_Text(const ScriptValue* v);
// Bytes of the double block of a value (0.0 without a block).
double ScriptVal_DoubleOf(const ScriptValue* v);
