// script_code.h — the code space the compiler writes bytecode into, the emitters with the exact bytes
// of each instruction, the readers of operands, the instruction-length rule, and the line map that ties
// every source line (0..9999) to the first code address compiled for it.
// Addresses: the code space is a region of the script address space (script_space.h). "Code offsets"
// count from the code start (0..0x1FFFF); functions that take or return an address use script-space
// offsets, 0 meaning none. Emitters write at the context's code pointer and keep the first error only.
#pragma once
#include <cstdint>

struct ScriptContext;
struct ScriptValue;

constexpr uint32_t SCRIPT_CODE_LIMIT = 0x1FFFF;   // bytes ever written
constexpr int SCRIPT_LINE_MAP_SIZE = 10000;

// Where the compiled code lies, as script-space offsets. Set by ScriptCodeReset and by the emitters.
extern uint32_t ScriptCodeStart, ScriptCodeLimit, ScriptCodeEnd;

// Clears the code space, sets the three pointers and the context's code pointer and size; resets the
// line map (run flags keep only the breakpoint bit).
void ScriptCodeReset(ScriptContext* ctx);
// Before the code pass: code pointer, code end and code size back to the start.
void ScriptCodeRewind(ScriptContext* ctx);
// Host view of code: the byte at a code offset, null outside the code space. The view is writable,
// so taking it counts as a change of the code.
uint8_t* ScriptCodeAt(uint32_t codeOffset);
// Read-only view of the same byte (no change counted).
const uint8_t* ScriptCodeView(uint32_t codeOffset);
// Counts the changes of the code space (reset, rewind, every emitted or patched byte, a writable view,
// a run-time write). The virtual machine's decoded form of the code is valid for one count only; a
// writer outside this module that touches code bytes calls ScriptCodeChanged.
extern uint32_t ScriptCodeGeneration;
inline void ScriptCodeChanged() { ++ScriptCodeGeneration; }

// Emitters: 1 on success, 0 when nothing more can be written (error 83 without a context, 41 when the
// code space is full).
int ScriptEmitByte(ScriptContext* ctx, int byte);
int ScriptEmitOpcode(ScriptContext* ctx, int opcode);
int ScriptEmitInt16(ScriptContext* ctx, int32_t value);
int ScriptEmitInt24(ScriptContext* ctx, int32_t value);
int ScriptEmitInt32(ScriptContext* ctx, int32_t value);
int ScriptEmitBytes(ScriptContext* ctx, const void* bytes, int n);
int ScriptEmitZeros(ScriptContext* ctx, int n);
uint32_t ScriptReserveCode(ScriptContext* ctx, int n);   // address of n zero bytes, 0 when they don't fit
int ScriptAlignCode(ScriptContext* ctx, int fill);
int ScriptPatch16(ScriptContext* ctx, int32_t codeOffset, int32_t value);
int ScriptPatch24(ScriptContext* ctx, int32_t codeOffset, int32_t value);
int ScriptEmitPushInt(ScriptContext* ctx, int32_t value);
// Pushes a string constant (opcode 0x60..0x63 by encoding). A text longer than SCRIPT_MAX_PUSH_STRING
// bytes cannot be described by the length byte: it is refused with error 54 ("bad input") and the
// detail "string constant over 253 bytes", and nothing is written.
int ScriptEmitPushString(ScriptContext* ctx, const char* text, int opcode = 0x60);
constexpr int SCRIPT_MAX_PUSH_STRING = 253;
int ScriptEmitPushConst(ScriptContext* ctx, const ScriptValue* value);
int ScriptEmitPushVar(ScriptContext* ctx, uint32_t reference, int post);
int ScriptEmitPopVar(ScriptContext* ctx, uint32_t reference);
int ScriptEmitPushVarAddr(ScriptContext* ctx, uint32_t reference);
int ScriptEmitOperator(ScriptContext* ctx, int opcode, uint32_t operand);
int ScriptEmitDrop(ScriptContext* ctx, int n);
int ScriptEmitConvert(ScriptContext* ctx, int typeCode);
int ScriptEmitConvertN(ScriptContext* ctx, uint32_t typeWord, int n);

// The parsed steps behind a variable or constant (filled by the expression compiler).
enum ScriptAccessKind {
  SAK_INDEX = 1, SAK_HEADER_MEMBER = 2, SAK_MEMBER = 3, SAK_ARRAY_FUNC = 4, SAK_METHOD = 5, SAK_ARGUMENT = 6
};
struct ScriptAccessItem {
  int32_t kind;          // ScriptAccessKind
  char text[81];         // index or argument expression, or the member name
  int32_t isConst;       // the index is a constant ...
  int32_t constValue;    // ... of this value
  int32_t index;         // member index, or the array function's token
};
struct ScriptAccessPath {
  int32_t argCount;      // argument expressions to compile
  int32_t itemCount;     // 0..12
  ScriptAccessItem items[12];
};
// Emits the access instruction of a path. The path's argument expressions must already be compiled
// (from the last item to the first) so that they lie on the stack under the access.
int ScriptEmitAccess(ScriptContext* ctx, int opcode, uint32_t reference, const ScriptAccessPath* path, int suffix);

// Selector bytes of a component access.
constexpr uint8_t SCRIPT_SEL_INDEX = 0xFE, SCRIPT_SEL_HEADER = 0xE0, SCRIPT_SEL_ARRAYFUNC = 0xF0,
                  SCRIPT_SEL_CALL = 0xFF;
// Emits a component access: opcode (0x17..0x1B), length, 24-bit reference, the selectors, and the
// suffix (0x21/0x22) when given. For 0x1A the selectors are the member index and the argument count.
int ScriptEmitAccessBytes(ScriptContext* ctx, int opcode, uint32_t reference, const uint8_t* selectors,
                          int count, int suffix);

// Operand readers (little-endian; the signed ones extend bit 15 or 23).
int32_t ScriptReadS16(const uint8_t* p);
int32_t ScriptReadS24(const uint8_t* p);
uint32_t ScriptReadU16(const uint8_t* p);
uint32_t ScriptReadU24(const uint8_t* p);
uint32_t ScriptReadU32(const uint8_t* p);

// The address of the instruction after the one at an address, 0 outside [code start, code end); the
// code limit for a block whose 16-bit length is 0.
uint32_t ScriptNextInstruction(uint32_t address);
// Operand bytes of the instruction at an address including the sub-token rule of keyword groups.
int ScriptInstructionLength(uint32_t address);

struct ScriptLineMapEntry {
  uint32_t compileFlags;  // bit 0 code, bit 2 rem, bit 3 label
  uint32_t runFlags;      // bit 0 been here, bit 2 breakpoint, bits 3/4 marks (3 also: inserted by an include)
  int32_t status;         // first FwErrorCode recorded for the line
  uint32_t firstCode;     // code offset of the first byte compiled for the line, 0xFFFFFFFF none
};
static_assert(sizeof(ScriptLineMapEntry) == 16, "line map entry is 16 bytes");
constexpr uint32_t SCRIPT_NO_CODE = 0xFFFFFFFFu;
constexpr uint32_t SLF_CODE = 0x1, SLF_REM = 0x4, SLF_LABEL = 0x8;
constexpr uint32_t SLR_BEEN_HERE = 0x1, SLR_BREAKPOINT = 0x4, SLR_MARK = 0x8, SLR_MARK2 = 0x10;

ScriptLineMapEntry* ScriptLineMapEntryAt(int line);   // null outside 0..9999
// While set (not -1), emitted code belongs to this line rather than the compiler's current line.
void ScriptSetStatementLine(int line);
void ScriptSetLineCodeStart(ScriptContext* ctx, int line, uint32_t codeOffset);
int CodeAddrToLine(uint32_t codeOffset);               // -1 when no line holds it
int ScriptCurrentLine(ScriptContext* ctx);
void ScriptMarkLineCode(int line);
int ScriptLineHasBreakpoint(int line);
void ScriptSetLineRunFlags(int line, uint32_t bits);
void ScriptSetLineStatus(int line, int code);          // kept only while the line has none
void ScriptLineMapInsert(int line, int n, uint32_t runFlags);
void ScriptLineMapRemove(int line, int n);
