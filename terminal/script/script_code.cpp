/*
 * Builds the script's byte code in the script space and answers questions about it: how long an
 * instruction is and which source line it came from. The emitters all end in ScriptEmitByte, which
 * checks the space, stores the byte at ctx->codePtr and notes in LineMap where the line's code
 * begins. Code pointers are script-space addresses, whereas the patch functions and the line map
 * use offsets from ScriptCodeStart, so callers must not mix them. Emitters return 1 on success and
 * 0 on failure, possibly with part of an instruction already written. Writes are announced through
 * ScriptCodeChanged.
 */
#include "terminal/script/script_code.h"

#include <cstring>

#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value.h"

// Start and end are script-space addresses; the limit is the first address that may not be
// written, and the end lies one past the highest byte emitted.
uint32_t ScriptCodeStart = SCRIPT_SPACE_CODE;
uint32_t ScriptCodeLimit = SCRIPT_SPACE_CODE + SCRIPT_CODE_LIMIT;
uint32_t ScriptCodeEnd = SCRIPT_SPACE_CODE;
uint32_t ScriptCodeGeneration = 0;

namespace {

// One entry for each source line. A line without code of its own takes over the start of the next
// line that has some, see ScriptSetLineCodeStart.
ScriptLineMapEntry LineMap[SCRIPT_LINE_MAP_SIZE];

// Until the first compilation no line has code.
const bool LineMapCleared = [] {
  // Static storage begins as zero, and 0 is a real code offset, so the mark has to be written
  // explicitly.
  for (ScriptLineMapEntry& e : LineMap) e.firstCode = SCRIPT_NO_CODE;
  return true;
}();

bool LineInMap(int line) { return line >= 0 && line < SCRIPT_LINE_MAP_SIZE; }

void ClearEntry(ScriptLineMapEntry& e, uint32_t runFlags) {
  e.compileFlags = 0;
  e.runFlags = runFlags;
  e.status = 0;
  e.firstCode = SCRIPT_NO_CODE;
}

// Writes the low byte first: 0x1234 in two bytes becomes 34 12. A failure stops at once and leaves
// the earlier bytes in the code.
int EmitLE(ScriptContext* ctx, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    if (!ScriptEmitByte(ctx, int((value >> (8 * i)) & 0xFF))) return 0;
  return 1;
}

// The signed frame offset held in bits 0..14 of a local variable's reference word.
int32_t LocalOffset(uint32_t reference) {
  int32_t v = int32_t(reference & 0x7FFF);
  // Bit 14 is the sign: 0x7FFE becomes 0x7FFE - 0x8000 = -2.
  return (v & 0x4000) ? v - 0x8000 : v;
}

// Bit 15 separates the two kinds of reference: set, the low bits are a frame offset; clear, they
// are a global slot number.
bool IsLocal(uint32_t reference) { return (reference & 0x8000) != 0; }

// Byte of the code space at a script-space offset, or -1 outside the code space.
int CodeByte(uint32_t address) {
  // The result -1 lies outside the byte values, so callers can tell a bad address from a zero
  // byte.
  if (!ScriptSpace_InRange(address, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE)) return -1;
  return ScriptSpaceArena[address];
}

}  // namespace

// For reading only: unlike ScriptCodeAt it announces no change of the code.
const uint8_t* ScriptCodeView(uint32_t codeOffset) {
  if (codeOffset >= SCRIPT_CODE_SIZE) return nullptr;
  return ScriptSpaceArena + SCRIPT_SPACE_CODE + codeOffset;
}

uint8_t* ScriptCodeAt(uint32_t codeOffset) {
  if (codeOffset >= SCRIPT_CODE_SIZE) return nullptr;
  // The change is announced when the pointer is handed out, not when it is written through, so a
  // caller should fetch it anew for a later modification.
  ScriptCodeChanged();
  return ScriptSpaceArena + SCRIPT_SPACE_CODE + codeOffset;
}

// Starts over completely: the code is zeroed and the line starts are forgotten. The context is
// optional.
void ScriptCodeReset(ScriptContext* ctx) {
  ScriptCodeChanged();
  memset(ScriptSpaceArena + SCRIPT_SPACE_CODE, 0, SCRIPT_CODE_SIZE);
  ScriptCodeStart = SCRIPT_SPACE_CODE;
  ScriptCodeEnd = ScriptCodeStart;
  ScriptCodeLimit = ScriptCodeStart + SCRIPT_CODE_LIMIT;
  if (ctx) {
    ctx->codeStart = ScriptCodeStart;
    ctx->codePtr = ScriptCodeStart;
    ctx->codeSize = 0;
  }
  for (ScriptLineMapEntry& e : LineMap) {
    e.compileFlags = 0;
    // Breakpoints belong to the source and survive a new compilation; the other run flags go. The
    // line's status is left alone.
    e.runFlags &= SLR_BREAKPOINT;
    e.firstCode = SCRIPT_NO_CODE;
  }
}

// Takes the write position back to the start but keeps the old bytes and the line map, so
// following code overwrites what is there.
void ScriptCodeRewind(ScriptContext* ctx) {
  ScriptCodeChanged();
  ScriptCodeEnd = ScriptCodeStart;
  if (ctx) {
    ctx->codePtr = ScriptCodeStart;
    ctx->codeSize = 0;
  }
}

namespace {
int statementLine = -1;   // the line a statement being compiled begins on, -1 none
}  // namespace

// Stays in force until it is called again, so it has to be set back to -1 after the statement;
// otherwise later code counts for this line.
void ScriptSetStatementLine(int line) { statementLine = line; }

int ScriptEmitByte(ScriptContext* ctx, int byte) {
  if (!ctx) {
    ScriptRaiseError(nullptr, 83);
    return 0;
  }
  // Nothing is written outside the permitted range; the byte is refused with error 41 and the
  // position stays.
  if (ctx->codePtr < ScriptCodeStart || ctx->codePtr >= ScriptCodeLimit) {
    ScriptRaiseError(ctx, 41);
    return 0;
  }
  uint32_t offset = ctx->codePtr - ScriptCodeStart;
  // The code of a statement written over several lines belongs to the line it begins on: that line
  // is where a run-time error and the debugger show it.
  int line = statementLine >= 0 ? statementLine : ctx->currentLine;
  if (LineInMap(line)) {
    // The first byte of a line fixes its start; later bytes leave it as it is.
    if (LineMap[line].firstCode == SCRIPT_NO_CODE) ScriptSetLineCodeStart(ctx, line, offset);
    // Bit 0 of the statement flags is set by ScriptEmitAccessBytes at a statement's first access.
    if (ctx->statementFlags & 1) ScriptMarkLineCode(line);
  }
  ScriptSpaceArena[ctx->codePtr] = uint8_t(byte);
  ScriptCodeChanged();
  ++ctx->codePtr;
  // The size is a high-water mark: rewriting bytes below it after moving codePtr back does not
  // shorten the code.
  if (offset + 1 > ctx->codeSize) {
    ctx->codeSize = offset + 1;
    ScriptCodeEnd = ctx->codePtr;
  }
  return 1;
}

int ScriptEmitOpcode(ScriptContext* ctx, int opcode) {
  if (!ScriptEmitByte(ctx, opcode)) return 0;
  // Set after success and by opcodes alone. Operands go through ScriptEmitByte, so they cannot be
  // mistaken for the last instruction.
  ctx->lastOpcode = opcode & 0xFF;
  return 1;
}

// The value is cut to its low bytes without a range check: 70000 written as 16 bits becomes 4464.
int ScriptEmitInt16(ScriptContext* ctx, int32_t value) { return EmitLE(ctx, uint32_t(value), 2); }
int ScriptEmitInt24(ScriptContext* ctx, int32_t value) { return EmitLE(ctx, uint32_t(value), 3); }
int ScriptEmitInt32(ScriptContext* ctx, int32_t value) { return EmitLE(ctx, uint32_t(value), 4); }

int ScriptEmitBytes(ScriptContext* ctx, const void* bytes, int n) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (int i = 0; i < n; ++i)
    if (!ScriptEmitByte(ctx, b[i])) return 0;
  return 1;
}

int ScriptEmitZeros(ScriptContext* ctx, int n) {
  for (int i = 0; i < n; ++i)
    if (!ScriptEmitByte(ctx, 0)) return 0;
  return 1;
}

// Returns the address, not the offset, of n zero bytes to be filled in later, or 0. For
// ScriptPatch16 and ScriptPatch24 the caller has to subtract ScriptCodeStart.
uint32_t ScriptReserveCode(ScriptContext* ctx, int n) {
  if (!ctx || n < 0) return 0;
  if (ctx->codePtr < ScriptCodeStart || ctx->codePtr >= ScriptCodeLimit) return 0;
  // Checking the room beforehand means a block that is too large is refused without an error being
  // raised or a part being written. At least one byte stays free behind the block.
  if (uint32_t(n) >= ScriptCodeLimit - ctx->codePtr) return 0;
  uint32_t at = ctx->codePtr;
  if (!ScriptEmitZeros(ctx, n)) return 0;
  return at;
}

int ScriptAlignCode(ScriptContext* ctx, int fill) {
  if (!ctx) return ScriptEmitByte(ctx, fill);
  // Alignment counts from ScriptCodeStart, not from the address itself: at offset 5 three fill
  // bytes lead to 8.
  while ((ctx->codePtr - ScriptCodeStart) % 4 != 0)
    if (!ScriptEmitByte(ctx, fill)) return 0;
  return 1;
}

int ScriptPatch16(ScriptContext* ctx, int32_t codeOffset, int32_t value) {
  // The whole patch must lie in code already emitted: with a size of 10 the last permitted offset
  // is 8. The 64-bit comparison keeps a size of 0 from wrapping to a huge limit.
  if (!ctx || codeOffset < 0 || int64_t(codeOffset) >= int64_t(ctx->codeSize) - 1) return 0;
  uint8_t* p = ScriptSpaceArena + ScriptCodeStart + codeOffset;
  ScriptCodeChanged();
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  return 1;
}

int ScriptPatch24(ScriptContext* ctx, int32_t codeOffset, int32_t value) {
  // Three bytes are written here, so the last permitted offset is one lower than for
  // ScriptPatch16.
  if (!ctx || codeOffset < 0 || int64_t(codeOffset) >= int64_t(ctx->codeSize) - 2) return 0;
  uint8_t* p = ScriptSpaceArena + ScriptCodeStart + codeOffset;
  ScriptCodeChanged();
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
  p[2] = uint8_t(value >> 16);
  return 1;
}

// Chooses the shortest form: 0 is C0, 1 is C1, 5 is C2 05, 300 is C3 2C 01 and 70000 is C4 70 11
// 01 00. The length thus depends on the value, so such a constant is no place to patch later.
int ScriptEmitPushInt(ScriptContext* ctx, int32_t v) {
  if (v == 0) return ScriptEmitOpcode(ctx, 0xC0);
  if (v == 1) return ScriptEmitOpcode(ctx, 0xC1);
  if (v >= -128 && v <= 127) return ScriptEmitOpcode(ctx, 0xC2) && EmitLE(ctx, uint32_t(v), 1);
  if (v >= -32768 && v <= 32767) return ScriptEmitOpcode(ctx, 0xC3) && EmitLE(ctx, uint32_t(v), 2);
  return ScriptEmitOpcode(ctx, 0xC4) && EmitLE(ctx, uint32_t(v), 4);
}

int ScriptEmitPushString(ScriptContext* ctx, const char* text, int opcode) {
  if (!ctx) return ScriptEmitByte(ctx, opcode);
  size_t n = text ? strlen(text) : 0;
  if (n > size_t(SCRIPT_MAX_PUSH_STRING)) {
    // The length byte would wrap and the bytes behind it would be taken for instructions.
    ScriptRaiseErrorText(ctx, 54, "string constant over 253 bytes");
    return 0;
  }
  // The length byte counts itself, the text and the terminator, so "ab" is written as the opcode
  // and 04 61 62 00. An empty string is length 1 with no terminator.
  if (n == 0) return ScriptEmitOpcode(ctx, opcode) && ScriptEmitByte(ctx, 1);
  return ScriptEmitOpcode(ctx, opcode) && ScriptEmitByte(ctx, int(n + 2)) && ScriptEmitBytes(ctx, text, int(n)) &&
         ScriptEmitByte(ctx, 0);
}

int ScriptEmitPushConst(ScriptContext* ctx, const ScriptValue* value) {
  if (!value) return 0;
  // The encoding bits are masked for the choice of type; the string case reads them again from the
  // full word.
  uint32_t t = value->type & ~STF_ENCODING;
  switch (t) {
    case ST_INT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16:
      return ScriptEmitPushInt(ctx, int32_t(value->payload));
    case ST_FLOAT:
      return ScriptEmitOpcode(ctx, 0xC5) && EmitLE(ctx, value->payload, 4);
    case ST_STRING:
      // Bits 20..21 of the type select one of the opcodes 0x60..0x63.
      return ScriptEmitPushString(ctx, ScriptVal_Text(value), 0x60 + int((value->type >> 20) & 3));
    case ST_BOOL:
      return ScriptEmitOpcode(ctx, 0x65) && EmitLE(ctx, value->payload, 4);
    case ST_COLOR:
      return ScriptEmitOpcode(ctx, 0x64) && EmitLE(ctx, value->payload, 4);
    case ST_DOUBLE: {
      // A double's payload is the script-space address of its eight bytes, not the value. When
      // that span is not valid, integer 0 is pushed so the stack still gets its cell.
      const void* block = ScriptSpace_Span(value->payload, 8);
      if (!block) return ScriptEmitOpcode(ctx, 0xC0);
      return ScriptEmitOpcode(ctx, 0xC6) && ScriptEmitBytes(ctx, block, 8);
    }
    default:
      break;
  }
  // Applies when the raw-pointer flag is the one thing left in the type. The type word is stored
  // with the payload. Any other type returns 0 without raising an error.
  if ((t & ~STF_RAWPTR) == 0 && (t & STF_RAWPTR))
    return ScriptEmitOpcode(ctx, 0x66) && EmitLE(ctx, value->type, 4) && EmitLE(ctx, value->payload, 4);
  return 0;
}

// Picks the shortest form for the reference: slots up to 127 take one operand byte and higher ones
// two. Local offsets 0..3 are part of the opcode, so offset 2 is just 42, offset 10 is 4A 0A and
// offset -3 is 4B 03, with the sign held by the opcode.
int ScriptEmitPushVar(ScriptContext* ctx, uint32_t reference, int post) {
  int ok;
  if (!IsLocal(reference)) {
    uint32_t slot = reference & 0x7FFF;
    ok = slot <= 127 ? ScriptEmitOpcode(ctx, 0x14) && EmitLE(ctx, slot, 1)
                     : ScriptEmitOpcode(ctx, 0x13) && EmitLE(ctx, slot, 2);
  } else {
    int32_t offset = LocalOffset(reference);
    if (offset >= 0 && offset <= 3) ok = ScriptEmitOpcode(ctx, 0x40 + offset);
    else if (offset < 0) ok = ScriptEmitOpcode(ctx, 0x4B) && EmitLE(ctx, uint32_t(-offset), 1);
    else ok = ScriptEmitOpcode(ctx, 0x4A) && EmitLE(ctx, uint32_t(offset), 1);
  }
  // A post operation carries the complete reference word, including the local bit, because it has
  // to find the variable again. Other values of post are ignored.
  if (ok && (post == 0x21 || post == 0x22)) ok = ScriptEmitOpcode(ctx, post) && EmitLE(ctx, reference, 2);
  return ok;
}

// Mirrors ScriptEmitPushVar with the same ranges: global slot 200 is written as 15 C8 00 and local
// offset 2 as 46.
int ScriptEmitPopVar(ScriptContext* ctx, uint32_t reference) {
  if (!IsLocal(reference)) {
    uint32_t slot = reference & 0x7FFF;
    return slot <= 127 ? ScriptEmitOpcode(ctx, 0x16) && EmitLE(ctx, slot, 1)
                       : ScriptEmitOpcode(ctx, 0x15) && EmitLE(ctx, slot, 2);
  }
  int32_t offset = LocalOffset(reference);
  if (offset >= 0 && offset <= 3) return ScriptEmitOpcode(ctx, 0x44 + offset);
  if (offset < 0) return ScriptEmitOpcode(ctx, 0x4D) && EmitLE(ctx, uint32_t(-offset), 1);
  return ScriptEmitOpcode(ctx, 0x4C) && EmitLE(ctx, uint32_t(offset), 1);
}

int ScriptEmitPushVarAddr(ScriptContext* ctx, uint32_t reference) {
  if (!IsLocal(reference)) return ScriptEmitOpcode(ctx, 0x1C) && EmitLE(ctx, reference & 0x7FFF, 2);
  // There is no short form here; a negative offset is stored in two's complement, so -2 becomes 1D
  // FE FF.
  return ScriptEmitOpcode(ctx, 0x1D) && EmitLE(ctx, uint32_t(LocalOffset(reference)), 2);
}

int ScriptEmitOperator(ScriptContext* ctx, int opcode, uint32_t operand) {
  if (!ScriptEmitOpcode(ctx, opcode)) return 0;
  // Of the operators just 0x50 has an operand; for the others the argument is ignored.
  if (opcode == 0x50) return EmitLE(ctx, operand, 4);
  return 1;
}

int ScriptEmitDrop(ScriptContext* ctx, int n) {
  // Dropping nothing counts as success and writes nothing, so callers may pass a computed count.
  if (n <= 0) return 1;
  if (n == 1) return ScriptEmitOpcode(ctx, 0x79);
  return ScriptEmitOpcode(ctx, 0x78) && EmitLE(ctx, uint32_t(n), 1);
}

// A type without a conversion opcode returns 0 and leaves the code untouched.
int ScriptEmitConvert(ScriptContext* ctx, int typeCode) {
  switch (typeCode) {
    case ST_INT: return ScriptEmitOpcode(ctx, 0x51);
    case ST_FLOAT: return ScriptEmitOpcode(ctx, 0x52);
    case ST_STRING: return ScriptEmitOpcode(ctx, 0x53);
    case ST_BYTE: return ScriptEmitOpcode(ctx, 0x54);
    case ST_WORD: return ScriptEmitOpcode(ctx, 0x55);
    case ST_DWORD: return ScriptEmitOpcode(ctx, 0x56);
    default: return 0;
  }
}

int ScriptEmitConvertN(ScriptContext* ctx, uint32_t typeWord, int n) {
  return ScriptEmitOpcode(ctx, 0x57) && EmitLE(ctx, typeWord, 4) && EmitLE(ctx, uint32_t(n), 1);
}

int ScriptEmitAccessBytes(ScriptContext* ctx, int opcode, uint32_t reference, const uint8_t* selectors,
                          int count, int suffix) {
  if (!ctx) return ScriptEmitByte(ctx, opcode);
  // Opcode 0x1A always has exactly two selectors; the others take at most 12, and further ones are
  // cut off.
  int n = opcode == 0x1A ? 2 : (count < 0 ? 0 : count > 12 ? 12 : count);
  // This has to come before the first byte is emitted, because ScriptEmitByte reads the flag to
  // mark the line as having code.
  if (ctx->firstOpcode == 0) {
    ctx->firstOpcode = opcode;
    ctx->statementFlags |= 1;
  }
  // The length byte covers itself, the three reference bytes and the selectors: two selectors give
  // 6. The suffix is left out of it, and OperandLength adds it after looking at the following
  // byte.
  if (!ScriptEmitOpcode(ctx, opcode) || !ScriptEmitByte(ctx, n + 4) || !EmitLE(ctx, reference & 0xFFFFFF, 3))
    return 0;
  for (int i = 0; i < n; ++i)
    if (!ScriptEmitByte(ctx, (selectors && i < count) ? selectors[i] : 0)) return 0;
  if (suffix == 0x21 || suffix == 0x22) return ScriptEmitByte(ctx, suffix);
  return 1;
}

int ScriptEmitAccess(ScriptContext* ctx, int opcode, uint32_t reference, const ScriptAccessPath* path, int suffix) {
  uint8_t selectors[12] = {};
  int count = 0;
  if (path) {
    count = path->itemCount < 0 ? 0 : path->itemCount > 12 ? 12 : path->itemCount;
    // A 0x1A access is described by the first item's index and the number of arguments, not by one
    // selector for each item.
    if (opcode == 0x1A) {
      int arguments = 0;
      for (int i = 0; i < count; ++i)
        if (path->items[i].kind == SAK_ARGUMENT) ++arguments;
      selectors[0] = count ? uint8_t(path->items[0].index) : 0;
      selectors[1] = uint8_t(arguments);
      count = 2;
    } else {
      for (int i = 0; i < count; ++i) {
        const ScriptAccessItem& item = path->items[i];
        // One byte must express both kind and index, so header members and array functions are
        // shifted to ranges of their own. Plain members keep the bare index.
        switch (item.kind) {
          case SAK_INDEX: selectors[i] = SCRIPT_SEL_INDEX; break;
          case SAK_HEADER_MEMBER: selectors[i] = uint8_t(SCRIPT_SEL_HEADER + item.index); break;
          case SAK_ARRAY_FUNC: selectors[i] = uint8_t(SCRIPT_SEL_ARRAYFUNC + item.index); break;
          case SAK_METHOD: case SAK_ARGUMENT: selectors[i] = SCRIPT_SEL_CALL; break;
          default: selectors[i] = uint8_t(item.index); break;
        }
      }
    }
  }
  return ScriptEmitAccessBytes(ctx, opcode, reference, selectors, count, suffix);
}

int32_t ScriptReadS16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
int32_t ScriptReadS24(const uint8_t* p) {
  int32_t v = int32_t(ScriptReadU24(p));
  // Bit 23 is the sign: FF FF FF reads as 0xFFFFFF - 0x1000000 = -1.
  return (v & 0x800000) ? v - 0x1000000 : v;
}
// These readers join single bytes, low one first, so p needs no alignment and the host's byte
// order does not matter.
uint32_t ScriptReadU16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t ScriptReadU24(const uint8_t* p) { return ScriptReadU16(p) | (uint32_t(p[2]) << 16); }
uint32_t ScriptReadU32(const uint8_t* p) { return ScriptReadU24(p) | (uint32_t(p[3]) << 24); }

namespace {

// Operand length of the instruction at an address by the layout rules; with subTokens, also the
// sub-keyword row's own length. -2 when the instruction is a block that runs to the code limit.
int OperandLength(uint32_t p, bool subTokens) {
  const ScriptKeywordRow* row = ScriptOpcodeRow(uint8_t(CodeByte(p)));
  int length;
  if (row->encoding & SKE_LENGTH_BYTE) {
    // The stored length already includes the length byte, so it can be used as the operand length
    // unchanged.
    length = CodeByte(p + 1);
  } else if (row->encoding & SKE_BLOCK_LENGTH) {
    int lo = CodeByte(p + 1), hi = CodeByte(p + 2);
    if (lo < 0 || hi < 0) return -1;
    length = lo | (hi << 8);
    if (length == 0) return -2;
  } else {
    length = row->operandLength;
    if (subTokens && length > 0 && row->subTable) {
      int sub = CodeByte(p + 1);
      const ScriptKeywordRow* subRow = sub >= 0 ? ScriptFindSubRow(row, uint32_t(sub)) : nullptr;
      // A sub-keyword's own length replaces the group's when it is above 1; it counts the
      // sub-keyword byte as well.
      if (subRow && subRow->operandLength > 1) length = subRow->operandLength;
    }
  }
  // A 0x21 or 0x22 behind the operands belongs to this instruction only where the row permits a
  // suffix. Elsewhere the same byte is the next opcode and must not be swallowed.
  if (length > 0 && (row->encoding & SKE_SUFFIX)) {
    int next = CodeByte(p + 1 + uint32_t(length));
    if (next == 0x21 || next == 0x22) ++length;
  }
  return length;
}

}  // namespace

uint32_t ScriptNextInstruction(uint32_t address) {
  if (address < ScriptCodeStart || address >= ScriptCodeEnd) return 0;
  // Keyword groups whose sub-keyword carries operand bytes of its own (tscreen.cell's member
  // selector) are counted in full: the link pass walks with this and must land on every opcode.
  int length = OperandLength(address, true);
  // A block of open length has nothing behind it, so the limit is returned and the next call ends
  // the walk with 0.
  if (length == -2) return ScriptCodeLimit;
  // An unreadable length counts as 0, so the walk still advances by the opcode byte and cannot
  // stand still.
  return address + 1 + uint32_t(length > 0 ? length : 0);
}

// Gives the operand bytes without the opcode. -1 stands for an address outside the code or an
// unreadable length, and -2 for a block that runs to the limit.
int ScriptInstructionLength(uint32_t address) {
  if (address < ScriptCodeStart || address >= ScriptCodeEnd) return -1;
  return OperandLength(address, true);
}

ScriptLineMapEntry* ScriptLineMapEntryAt(int line) { return LineInMap(line) ? &LineMap[line] : nullptr; }

void ScriptSetLineCodeStart(ScriptContext* ctx, int line, uint32_t codeOffset) {
  // Passes below 1 leave no trace in the map.
  if (!ctx || ctx->compilePass < 1 || !LineInMap(line)) return;
  if (LineMap[line].firstCode == SCRIPT_NO_CODE) LineMap[line].firstCode = codeOffset;
  for (int i = line - 1; i >= 0 && LineMap[i].firstCode == SCRIPT_NO_CODE; --i) LineMap[i].firstCode = codeOffset;
}

int CodeAddrToLine(uint32_t codeOffset) {
  for (int i = 0; i < SCRIPT_LINE_MAP_SIZE - 1; ++i)
    if (codeOffset >= LineMap[i].firstCode && codeOffset < LineMap[i + 1].firstCode) return i;
  return -1;
}

int ScriptCurrentLine(ScriptContext* ctx) {
  if (!ctx) return -1;
  // While compiled code runs, codePtr has already moved past the byte just fetched; going one back
  // stays within the current instruction even when it was the last of its line.
  if (ctx->compiled) return CodeAddrToLine(ctx->codePtr - ctx->codeStart - 1);
  return ctx->currentLine;
}

void ScriptMarkLineCode(int line) {
  if (LineInMap(line)) LineMap[line].compileFlags |= SLF_CODE;
}

int ScriptLineHasBreakpoint(int line) {
  return LineInMap(line) && (LineMap[line].runFlags & SLR_BREAKPOINT) ? 1 : 0;
}

// Bits can only be added here; ScriptCodeReset or clearing the entry removes them.
void ScriptSetLineRunFlags(int line, uint32_t bits) {
  if (LineInMap(line)) LineMap[line].runFlags |= bits;
}

void ScriptSetLineStatus(int line, int code) {
  // The first nonzero code is kept, so a follow-up error on the same line does not hide its cause.
  if (LineInMap(line) && LineMap[line].status == 0) LineMap[line].status = code;
}

void ScriptLineMapInsert(int line, int n, uint32_t runFlags) {
  if (line < 0 || n < 1 || line >= SCRIPT_LINE_MAP_SIZE) return;
  if (n > SCRIPT_LINE_MAP_SIZE - line) n = SCRIPT_LINE_MAP_SIZE - line;
  // Copying from the end downwards reads each entry before it is overwritten. Inserting 2 lines at
  // 10 moves entry 10 to 12, and the last two entries fall out of the map.
  for (int i = SCRIPT_LINE_MAP_SIZE - 1; i >= line + n; --i) LineMap[i] = LineMap[i - n];
  for (int i = line; i < line + n; ++i) ClearEntry(LineMap[i], runFlags);
}

void ScriptLineMapRemove(int line, int n) {
  if (line < 0 || n < 1 || line >= SCRIPT_LINE_MAP_SIZE) return;
  if (n > SCRIPT_LINE_MAP_SIZE - line) n = SCRIPT_LINE_MAP_SIZE - line;
  // Here the copy runs upwards for the same reason: removing 2 lines at 10 moves entry 12 to 10.
  // The n entries freed at the end are then cleared.
  for (int i = line; i < SCRIPT_LINE_MAP_SIZE - n; ++i) LineMap[i] = LineMap[i + n];
  for (int i = SCRIPT_LINE_MAP_SIZE - n; i < SCRIPT_LINE_MAP_SIZE; ++i) ClearEntry(LineMap[i], 0);
}
