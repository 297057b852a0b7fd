// script_types.h — type descriptors: the size and members of every script type, built in or declared
// with typedef, the 256-entry type table, the long type names, and the event-handler kinds with their
// prototypes.
// A user type's descriptor lives in a typedef block of the code space as 32-bit records
// (ScriptTypeDescRec, ScriptTypeMemberRec, names as script-space offsets); lookups hand out a host view
// of it that stays valid until the next ScriptInitTypeTable or the next lookup of the same type.
#pragma once
#include <cstdint>

struct ScriptContext;
struct ScriptSymbol;
struct ParseContext;

// Create/destroy handler of a type: mode 1 create, 2 destroy; the instance is a script-space offset.
using ScriptTypeHandler = int (*)(int mode, int32_t owner, uint32_t instance);

struct ScriptTypeMember {
  uint32_t type;        // member type word with array flags and encoding bits
  uint32_t offset;      // byte offset in the instance
  int32_t dim[3];       // array sizes; bit count and lowest bit for a bit field; argument count of a method
  const char* name;
  const void* accessor; // run-time callback of the owning module, or null
};

struct ScriptTypeDesc {
  uint32_t typeId;      // bit 19 set when instances hold dynamic data
  int32_t size;
  int32_t memberCount;
  const char* name;
  ScriptTypeHandler handler;
  const ScriptTypeMember* members;
};

// The records of a typedef block in the code space (little-endian words; name fields are offsets).
struct ScriptTypeDescRec {
  uint32_t typeId;
  int32_t size;
  int32_t memberCount;
  uint32_t name;
  uint32_t handler;
};
struct ScriptTypeMemberRec {
  uint32_t type;
  uint32_t offset;
  int32_t dim[3];
  uint32_t name;
  uint32_t accessor;
};
static_assert(sizeof(ScriptTypeDescRec) == 20, "type descriptor record is 20 bytes");
static_assert(sizeof(ScriptTypeMemberRec) == 28, "type member record is 28 bytes");

constexpr uint32_t SCRIPT_TYPE_DYNAMIC = 0x80000;
constexpr uint32_t SCRIPT_FIRST_USER_TYPE = 64;

// Built-in descriptors other modules point at statically.
extern const ScriptTypeDesc ScriptScreenCellType;
extern const ScriptTypeDesc ScriptCanMsgType;
extern const ScriptTypeDesc ScriptTimerType;

// Fills the built-in entries; the first call also empties every other entry.
void ScriptInitTypeTable();
// The descriptor of a type word, or null for references, undeclared user types and unknown codes.
const ScriptTypeDesc* ScriptTypeDescriptor(uint32_t typeWord);
// Enters (or with null removes) a host descriptor of a user type 64..255; 1 when entered.
int ScriptSetTypeDescriptor(int code, const ScriptTypeDesc* desc);
// Enters the typedef block descriptor at a code offset (the ScriptTypeDescRec) for a user type.
int ScriptEnterTypeRecord(int code, uint32_t codeOffset);
// By name: the built-in type names ignoring case, else a typedef block's type name (case-sensitive).
const ScriptTypeDesc* ScriptFindTypeByName(ScriptContext* ctx, const char* name);
// Reads a type name at the cursor (moved only when it names a type): the type id, or -1.
int ScriptReadTypeName(ParseContext* cursor, const ScriptTypeDesc** out);
// Type code of a built-in type name (ignoring case), -1 when none.
int ScriptLookupTypeKeyword(const char* name);
const ScriptTypeMember* ScriptFindMember(const ScriptTypeDesc* desc, const char* name, int* index);

// Long type name ("int", "ANSI-string", "RAW ptr to array of int" ...) in one of four rotating buffers.
const char* ScriptTypeName(uint32_t typeWord);
// "1st", "2nd", "3rd", "4th" ... in a static buffer.
const char* ScriptOrdinalText(int n);

// Event-handler kinds.
enum ScriptEventKind {
  SEK_NONE = 0, SEK_OTHER, SEK_CALL_FROM_DISPLAY, SEK_KEY_DOWN, SEK_KEY_UP, SEK_KEY_MATRIX_CHANGE,
  SEK_ENCODER_BUTTON, SEK_ENCODER_DELTA, SEK_PEN_DOWN, SEK_PEN_UP, SEK_PEN_MOVE, SEK_GESTURE,
  SEK_ERASE_BACKGND, SEK_PAGE_LOADED, SEK_PAGE_ENTER, SEK_PAGE_QUIT, SEK_PAGE_UPDATE, SEK_SYSTEM_SHUTDOWN,
  SEK_CONTROL_EVENT, SEK_VIRTUAL_KEYBOARD_EVENT, SEK_HTTP_GET, SEK_HTTP_POST, SEK_CAN_RECEIVE, SEK_TIMER,
  SEK_SET_FOCUS, SEK_KILL_FOCUS, SEK_TABLE_CLICK, SEK_TABLE_SCROLL, SEK_SELECT_CELL, SEK_GET_CELL_TEXT,
  SEK_GET_EDIT_TEXT, SEK_SET_EDIT_TEXT, SEK_COUNT
};

struct ScriptHandlerPrototypeRow {
  int kind;
  int paramCount;
  uint32_t paramType[4];
  const char* paramName[4];  // "" for an unnamed parameter
};

const char* ScriptHandlerKindName(int kind);         // "??" for an unknown kind
int ScriptHandlerKindByName(const char* name);        // 0 when unknown
const ScriptHandlerPrototypeRow* ScriptHandlerPrototype(int kind);   // null for kinds without one
// 1 when the symbol is a function whose parameters fit the prototype of the kind.
int HandlerSignatureMatches(const ScriptSymbol* symbol, int kind);
