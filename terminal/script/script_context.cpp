/*
 * Keeps the script interpreter's run state in fixed regions of one arena, where every address a
 * script sees is a 32-bit offset. Pushes take their cell from NewCell, and pops read the top cell,
 * convert it and give it up through ScriptStack_Drop, so depth and the change flag stay in step.
 * Values too wide for a payload live in heap blocks tagged OWNER_STACK. The pointer functions sort
 * an offset by the region it falls in, which decides whether it may be used and as what type.
 * Contexts are saved as a cell on the same stack and restored by unwinding to it.
 * ScriptResetStores brings the stack, heap, globals and error latches back to a starting state
 * together.
 */
#include "terminal/script/script_context.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/float_to_int.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/system/error_history.h"

// Sticky flags: the code below raises them to 1 and never clears them, not even in
// ScriptResetStores.
int ScriptStackChanged, ScriptGlobalsChanged, ScriptWatchedGlobalChanged;
// Execution position relative to codeStart, refreshed when ScriptRestoreContext accepts a saved
// position.
uint32_t ScriptGlobalExecOffset;

namespace {

// Separates the first ScriptResetStores, which wipes everything, from later ones, which carry some
// globals over.
bool StoresInitialised;
// Limit ScriptRt and ScriptChk to one log line each until the next ScriptResetStores.
// IsValidScriptPointer latches through a bit in the error flags instead.
bool RtIllegalLogged, ChkIllegalLogged;

// Shares its word with the bits of ScriptReportNonFatal, so kind 6 there would use this same bit.
constexpr uint32_t ERRFLAG_ILLEGAL_POINTER = 1u << 6;

// Gives the raw location without checking for initialisation; outside code goes through
// GetScriptContext.
ScriptContext* Ctx() { return reinterpret_cast<ScriptContext*>(ScriptSpaceArena + SCRIPT_SPACE_CONTEXT); }

void InitContext() {
  ScriptContext* c = Ctx();
  memset(c, 0, sizeof *c);
  // A nonzero codeStart is also the mark by which GetScriptContext knows the context is
  // initialised, so it has to be set after the memset.
  c->codeStart = SCRIPT_SPACE_CODE;
  c->codePtr = SCRIPT_SPACE_CODE;
  c->execState = SCRIPT_SPACE_EXECSTATE;
  ScriptExecState* st = reinterpret_cast<ScriptExecState*>(ScriptSpaceArena + SCRIPT_SPACE_EXECSTATE);
  memset(st, 0, sizeof *st);
  st->context = SCRIPT_SPACE_CONTEXT;
}

uint32_t& ErrorFlags() { return *reinterpret_cast<uint32_t*>(ScriptSpaceArena + SCRIPT_RT_ERROR_FLAGS); }

// Next free cell, or null (raising error 48 when asked) when the stack is full.
ScriptStackCell* NewCell(ScriptContext* ctx, bool raise) {
  if (!ctx) return nullptr;
  if (ctx->depth >= SCRIPT_STACK_CELLS) {
    if (raise) ScriptRaiseError(ctx, 48);
    return nullptr;
  }
  // Only type and payload are cleared. The owner field keeps what the cell's last user left, so a
  // push that attaches a heap block sets the owner itself.
  ScriptStackCell* c = &ctx->stack[ctx->depth++];
  c->value.type = 0;
  c->value.payload = 0;
  // High-water mark of stack use; it falls back only in ScriptResetStores.
  if (ctx->depth > ctx->stackPeak) ctx->stackPeak = ctx->depth;
  ScriptStackChanged = 1;
  return c;
}

bool InCode(uint32_t a) { return ScriptSpace_InRange(a, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE); }
bool InSlots(uint32_t a) { return ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE); }
bool InDummy(uint32_t a) { return ScriptSpace_InRange(a, SCRIPT_SPACE_DUMMY, SCRIPT_SPACE_DUMMY_SIZE); }
bool InRuntime(uint32_t a) { return ScriptSpace_InRange(a, SCRIPT_SPACE_RUNTIME, SCRIPT_RUNTIME_AREA_SIZE); }
bool InDisplayDefs(uint32_t a) { return ScriptSpace_InRange(a, SCRIPT_SPACE_DISPLAY_DEFS, SCRIPT_SPACE_DISPLAY_DEFS_SIZE); }
bool InDisplayValues(uint32_t a) {
  return ScriptSpace_InRange(a, SCRIPT_SPACE_DISPLAY_VALUES, SCRIPT_SPACE_DISPLAY_VALUES_SIZE);
}

// Index of the used stack cell of ctx that contains the address (-1 none); *start tells whether the
// address is the cell's first byte.
int CellIndex(const ScriptContext* ctx, uint32_t a, bool* start) {
  if (!ctx) return -1;
  uint32_t base = ScriptSpace_OffsetOf(&ctx->stack[0]);
  // The bound is the current depth, not the array size, so an address in a popped cell is no
  // longer a stack address. Testing a < base first keeps the unsigned subtraction from wrapping.
  if (a < base || a - base >= ctx->depth * sizeof(ScriptStackCell)) return -1;
  // The cell's first byte is its type word. An address one cell size plus 4 past the base gives
  // index 1 with *start false.
  if (start) *start = (a - base) % sizeof(ScriptStackCell) == 0;
  return int((a - base) / sizeof(ScriptStackCell));
}

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0.
float FloatOf(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// The text a string-like cell (see ScriptStack_PopString) describes, or null.
const char* CellText(const ScriptStackCell* c) {
  return ScriptSpace_Text(c->value.payload);
}

}  // namespace

ScriptContext* GetScriptContext() {
  // Initialises on first use, so callers need no set-up call before touching the context.
  if (Ctx()->codeStart == 0) InitContext();
  return Ctx();
}

ScriptExecState* Script_ExecState() {
  GetScriptContext();
  return reinterpret_cast<ScriptExecState*>(ScriptSpaceArena + SCRIPT_SPACE_EXECSTATE);
}

ScriptGlobalSlot* Script_GlobalSlot(int index) {
  if (index < 0 || index >= int(SCRIPT_GLOBAL_SLOTS)) return nullptr;
  return reinterpret_cast<ScriptGlobalSlot*>(ScriptSpaceArena + Script_SlotOffset(index));
}

ScriptGlobalSlot* Script_DummySlot() { return reinterpret_cast<ScriptGlobalSlot*>(ScriptSpaceArena + SCRIPT_SPACE_DUMMY); }

// Accepts any cell of the array, used or not, unlike CellIndex, which stops at the current depth.
// 0 means no such cell.
uint32_t Script_CellOffset(const ScriptContext* ctx, int index) {
  if (!ctx || index < 0 || index >= int(SCRIPT_STACK_CELLS)) return 0;
  return ScriptSpace_OffsetOf(&ctx->stack[index]);
}

ScriptValue* Script_ValueAt(uint32_t offset) {
  // The whole value must be aligned and lie inside the arena before its region is considered.
  if (offset % 4 != 0 || !ScriptSpace_Span(offset, sizeof(ScriptValue))) return nullptr;
  // The dummy slot is accepted here though IsValidScriptPointer refuses it, while the display
  // regions are accepted there and not here.
  bool ok = ScriptHeap_Contains(offset) || InSlots(offset) || InDummy(offset) || InRuntime(offset) ||
            CellIndex(GetScriptContext(), offset, nullptr) >= 0 || InCode(offset);
  return ok ? static_cast<ScriptValue*>(ScriptSpace_At(offset)) : nullptr;
}

void Script_MarkGlobalChanged(int slot) {
  ScriptGlobalsChanged = 1;
  const ScriptGlobalSlot* s = Script_GlobalSlot(slot);
  // A watchIndex of -1 means unwatched. Zero counts as watched, which is why the reset code writes
  // -1 after clearing a slot.
  if (s && s->watchIndex >= 0) ScriptWatchedGlobalChanged = 1;
}

uint32_t Script_ErrorFlags() { return ErrorFlags(); }

int ScriptStack_PushInt(ScriptContext* ctx, int32_t value) {
  ScriptStackCell* c = NewCell(ctx, true);
  if (!c) return 48;
  c->value.type = ST_INT;
  c->value.payload = uint32_t(value);
  return 0;
}

int ScriptStack_PushFloat(ScriptContext* ctx, uint32_t floatBits) {
  ScriptStackCell* c = NewCell(ctx, true);
  if (!c) return 48;
  c->value.type = ST_FLOAT;
  c->value.payload = floatBits;
  return 0;
}

// Narrows to single precision first, so digits beyond a float are lost; ScriptStack_PushDouble
// keeps them.
int ScriptStack_PushFloatValue(ScriptContext* ctx, double value) {
  float f = float(value);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return ScriptStack_PushFloat(ctx, bits);
}

int ScriptStack_PushDouble(ScriptContext* ctx, double value) {
  // Raising is off here, as in the string and reference pushes: a full stack shows only in the
  // return value 48, and the caller has to act on it.
  ScriptStackCell* c = NewCell(ctx, false);
  if (!c) return 48;
  c->value.type = ST_DOUBLE;
  // Eight bytes do not fit the 32-bit payload, so the payload holds the offset of a heap block.
  c->value.payload = ScriptHeap_Alloc(8, OWNER_STACK);
  c->owner = OWNER_STACK;
  if (void* p = ScriptSpace_Span(c->value.payload, 8)) memcpy(p, &value, 8);
  return 0;
}

int ScriptStack_PushString(ScriptContext* ctx, const char* text, uint32_t typeBits) {
  ScriptStackCell* c = NewCell(ctx, false);
  if (!c) return 48;
  c->owner = OWNER_STACK;
  // Only the encoding bits of typeBits are passed on; the caller's other type bits are ignored.
  ScriptVal_SetString(&c->value, text, typeBits & STF_ENCODING, OWNER_STACK);
  return 0;
}

int ScriptStack_PushRef(ScriptContext* ctx, uint32_t valueAddress, int32_t owner) {
  ScriptStackCell* c = NewCell(ctx, false);
  if (!c) return 48;
  // The payload is the address of a whole ScriptValue, type word included, and the target's type
  // is looked up there when the reference is used.
  c->value.type = STF_REF;
  c->value.payload = valueAddress;
  c->owner = owner;
  return 0;
}

int ScriptStack_PushRawPointer(ScriptContext* ctx, uint32_t type, uint32_t address, int32_t owner) {
  ScriptStackCell* c = NewCell(ctx, true);
  if (!c) return 48;
  // Unlike a reference, a raw pointer addresses the data itself, so the data's type has to travel
  // in the cell's own type word.
  c->value.type = type | STF_RAWPTR;
  c->value.payload = address;
  c->owner = owner;
  return 0;
}

int ScriptStack_PushTyped(ScriptContext* ctx, uint32_t typeWord, uint32_t payload) {
  ScriptStackCell* c = NewCell(ctx, true);
  if (!c) return 48;
  c->value.type = typeWord;
  c->value.payload = payload;
  return 0;
}

int ScriptStack_PushCodeAddr(ScriptContext* ctx, uint32_t codeOffset) {
  return ScriptStack_PushTyped(ctx, SCRIPT_CODEADDR, codeOffset);
}

int ScriptStack_PushStruct(ScriptContext* ctx, uint32_t typeWord, uint32_t source) {
  if (!ctx) return 48;
  // Checked before anything is allocated, so a full stack cannot strand a block and the NewCell
  // calls below cannot return null.
  if (ctx->depth >= SCRIPT_STACK_CELLS) return ScriptRaiseError(ctx, 48);
  const ScriptTypeDesc* d = ScriptTypeDescriptor(typeWord);
  if (!d) return ScriptRaiseError(ctx, 11);
  uint32_t size = uint32_t(d->size > 0 ? d->size : 0);
  // Up to 4 bytes fit in the payload itself; anything larger gets a heap block. A 4-byte struct is
  // stored inline, a 5-byte one is not.
  if (size > 4) {
    uint32_t block = ScriptHeap_Alloc(int32_t(size), OWNER_STACK);
    if (!block) return ScriptRaiseError(ctx, 41);
    // User types copy member by member so that their strings get blocks of their own.
    if (source && (typeWord & 0xFF) >= 64) ScriptStruct_CopyMembers(source, block, d);
    else if (const void* src = ScriptSpace_Span(source, size)) memcpy(ScriptSpace_At(block), src, size);
    ScriptStackCell* c = NewCell(ctx, true);
    c->value.type = typeWord;
    c->value.payload = block;
    c->owner = OWNER_STACK;
    return 0;
  }
  ScriptStackCell* c = NewCell(ctx, true);
  c->value.type = typeWord;
  // Small user types are also copied member by member, straight into the payload. That works
  // because the stack lies in the arena, so the payload has an offset of its own.
  if (source && (typeWord & 0xFF) >= 64 && d->memberCount > 0)
    ScriptStruct_CopyMembers(source, ScriptSpace_OffsetOf(&c->value.payload), d);
  else if (const void* src = ScriptSpace_Span(source, size))
    memcpy(&c->value.payload, src, size);
  return 0;
}

int ScriptStack_PushDefault(ScriptContext* ctx, uint32_t typeWord) {
  ScriptStackCell* c = NewCell(ctx, true);
  if (!c) return 48;
  uint32_t base = ScriptBaseType(typeWord);
  // NewCell has already zeroed the payload, so only the type is chosen. A string starts without
  // text, and types outside the list, doubles included, become an empty ST_ANY cell with no block.
  switch (base) {
    case ST_INT: case ST_FLOAT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16:
    case ST_BOOL: case ST_COLOR: case ST_CHAR:
      c->value.type = base;
      break;
    case ST_STRING:
      c->value.type = ST_STRING | (typeWord & STF_ENCODING);
      break;
    default:
      c->value.type = ST_ANY;
      break;
  }
  return 0;
}

int ScriptStack_PushFromMemory(ScriptContext* ctx, uint32_t typeWord, uint32_t address) {
  if (!ctx) return 48;
  if (ctx->depth >= SCRIPT_STACK_CELLS) return ScriptRaiseError(ctx, 48);
  uint32_t base = ScriptBaseType(typeWord);
  if (base == ST_STRING) {
    // Memory holds a string as the offset of its text, so one more step is needed to reach the
    // characters.
    uint32_t text = ScriptSpace_Read32(address);
    return ScriptStack_PushString(ctx, ScriptSpace_Text(text), typeWord);
  }
  ScriptStackCell* c = NewCell(ctx, true);
  c->value.payload = ScriptSpace_Read32(address);
  c->value.type = (base == ST_FLOAT || base == ST_BOOL || base == ST_COLOR) ? base : ST_INT;
  return 0;
}

ScriptStackCell* ScriptStack_PushEmpty(ScriptContext* ctx) {
  ScriptStackCell* c = NewCell(ctx, false);
  // The caller fills in the value; the owner is preset so that heap data it attaches counts as the
  // stack's.
  if (c) c->owner = OWNER_STACK;
  return c;
}

void ScriptStack_Drop(ScriptContext* ctx) {
  if (!ctx || ctx->depth == 0) return;
  ScriptStackCell* c = &ctx->stack[ctx->depth - 1];
  // Type words 0 to 2 skip the release call; everything else may have a block attached and goes
  // through ScriptVal_Release before the cell is wiped.
  if (c->value.type > 2) ScriptVal_Release(&c->value);
  c->value.type = 0;
  c->value.payload = 0;
  --ctx->depth;
  ScriptStackChanged = 1;
}

// Asking for more cells than exist simply empties the stack, without an error.
void ScriptStack_DropN(ScriptContext* ctx, int n) {
  while (n-- > 0 && ctx && ctx->depth > 0) ScriptStack_Drop(ctx);
}

void ScriptStack_Clear(ScriptContext* ctx) {
  while (ctx && ctx->depth > 0) ScriptStack_Drop(ctx);
}

ScriptStackCell* ScriptStack_Top(ScriptContext* ctx, int n) {
  // n counts down from the top: at depth 3, n = 0 gives stack[2], n = 2 gives stack[0] and n = 3
  // gives null.
  if (!ctx || n < 0 || uint32_t(n) >= ctx->depth) return nullptr;
  return &ctx->stack[ctx->depth - 1 - uint32_t(n)];
}

int ScriptStack_PopInt(ScriptContext* ctx, int32_t* out) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) {
    ScriptRaiseError(ctx, 49);
    return 0;
  }
  uint32_t p = c->value.payload;
  int32_t v = 0;
  bool set = true;
  switch (ScriptBaseType(c->value.type)) {
    case ST_ANY: case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: case ST_ERROR: v = int32_t(p); break;
    case ST_FLOAT: v = FloatToInt(FloatOf(p)); break;
    case ST_BYTE: v = int32_t(p & 0xFF); break;
    case ST_WORD: v = int32_t(p & 0xFFFF); break;
    // The cast extends the sign: a payload of 0xFFFF gives -1 here but 65535 as ST_WORD.
    case ST_INT16: v = int16_t(p & 0xFFFF); break;
    case ST_STRING: v = ScriptVal_AsInt(&c->value); break;
    case ST_DOUBLE:
      set = ScriptSpace_Span(p, 8) != nullptr;
      if (set) v = FloatToInt(ScriptVal_DoubleOf(&c->value));
      break;
    case ST_INT64: v = int32_t(ScriptSpace_Read32(p)); break;
    // A type with no integer reading is still dropped and the call still returns 1, but *out stays
    // untouched. Callers preset it, as ScriptStack_PopFloat does with i = 0.
    default: set = false; break;
  }
  if (set && out) *out = v;
  ScriptStack_Drop(ctx);
  return 1;
}

int ScriptStack_PopFloat(ScriptContext* ctx, float* out) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  // An empty stack returns 0 without raising an error, whereas PopInt and PopDouble raise 49.
  if (!c) return 0;
  uint32_t base = ScriptBaseType(c->value.type);
  float f;
  if (base == ST_INT || base == ST_ERROR) f = float(int32_t(c->value.payload));
  else if (base == ST_FLOAT) f = FloatOf(c->value.payload);
  else if (base == ST_DOUBLE) f = float(ScriptVal_DoubleOf(&c->value));
  else {
    // PopInt drops the cell itself, so this branch returns before the drop below, which would take
    // a second cell.
    int32_t i = 0;
    ScriptStack_PopInt(ctx, &i);
    if (out) *out = float(i);
    return 1;
  }
  if (out) *out = f;
  ScriptStack_Drop(ctx);
  return 1;
}

int ScriptStack_PopDouble(ScriptContext* ctx, double* out) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) {
    ScriptRaiseError(ctx, 49);
    return 0;
  }
  uint32_t base = ScriptBaseType(c->value.type);
  double d;
  if (base == ST_INT || base == ST_ERROR) d = int32_t(c->value.payload);
  else if (base == ST_FLOAT) d = FloatOf(c->value.payload);
  else if (base == ST_DOUBLE) d = ScriptVal_DoubleOf(&c->value);
  else {
    int32_t i = 0;
    ScriptStack_PopInt(ctx, &i);
    if (out) *out = i;
    return 1;
  }
  if (out) *out = d;
  ScriptStack_Drop(ctx);
  return 1;
}

int32_t ScriptStack_PopCodeAddr(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) return -1;
  // The whole type word must match, so an ordinary integer is never taken as a return address. On
  // a mismatch the cell stays on the stack.
  if (c->value.type != SCRIPT_CODEADDR) {
    ScriptRaiseError(ctx, 50);
    return -1;
  }
  int32_t v = int32_t(c->value.payload);
  ScriptStack_Drop(ctx);
  return v;
}

int ScriptStack_PopIntPointer(ScriptContext* ctx, uint32_t* address) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) return 0;
  uint32_t a = 0;
  if ((c->value.type & ~STF_ENCODING) == STF_REF) {
    const ScriptValue* target = Script_ValueAt(c->value.payload);
    // Skips the 4-byte type word of the referenced value, so the result addresses the integer
    // itself.
    if (target && ScriptBaseType(target->type) == ST_INT) a = c->value.payload + 4;
  } else if (c->value.type == (STF_RAWPTR | ST_INT) && IsValidScriptPointer(c->value.payload)) {
    a = c->value.payload;
  }
  // The cell is left in place on failure, which lets ScriptStack_PopIntOrPointer fall back to
  // popping it as a plain value.
  if (!a) return 0;
  if (address) *address = a;
  ScriptStack_Drop(ctx);
  return 1;
}

int ScriptStack_PopIntOrPointer(ScriptContext* ctx, int32_t* out, uint32_t* address) {
  if (!ScriptStack_Top(ctx)) {
    ScriptRaiseError(ctx, 49);
    return 0;
  }
  // An address still 0 on return tells the caller that the integer was a plain value with no
  // location to write back to.
  if (address) *address = 0;
  if (ScriptStack_PopIntPointer(ctx, address)) {
    if (out) *out = int32_t(ScriptSpace_Read32(*address));
    return 1;
  }
  return ScriptStack_PopInt(ctx, out);
}

// Takes a string cell, a text pointer with a descriptor cell beneath it, or a component descriptor
// of a string array. Any other cell returns 0 and leaves the stack as it was; a recognised cell
// without text gives an empty string and succeeds.
int ScriptStack_PopString(ScriptContext* ctx, char* buffer, int size, uint32_t* encodingBits) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c || !buffer || size <= 0) return 0;
  const char* text = nullptr;
  int drop = 1;
  uint32_t enc = 0;
  if (ScriptBaseType(c->value.type) == ST_STRING) {
    text = CellText(c);
    enc = c->value.type & STF_ENCODING;
  } else if (c->value.type == STF_RAWPTR && ScriptStack_Top(ctx, 1) &&
             ScriptStack_Top(ctx, 1)->value.type == (STF_RAWPTR | 0x2A)) {
    text = CellText(c);
    // In this form the encoding sits in the cell below the pointer, so both cells belong to the
    // one argument and are dropped together.
    enc = ScriptStack_Top(ctx, 1)->value.type & STF_ENCODING;
    drop = 2;
  } else if (c->value.type == SCRIPT_COMPONENT_DESC) {
    const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(c->value.payload, sizeof(tArrayHeader)));
    if (!h || ScriptBaseType(h->type) != ST_STRING || h->data == 0) return 0;
    // The array's data begins with the offset of its first string, and that string is the one
    // returned.
    text = ScriptSpace_Text(ScriptSpace_Read32(h->data));
    enc = h->type & STF_ENCODING;
  } else {
    return 0;
  }
  int n = 0;
  if (text) {
    // One byte is kept back for the terminator: a buffer of 8 takes at most 7 characters and
    // longer text is cut.
    uint32_t len = ScriptSpace_TextLen(ScriptSpace_OffsetOf(text), uint32_t(size - 1));
    memcpy(buffer, text, len);
    n = int(len);
  }
  buffer[n] = 0;
  if (encodingBits) *encodingBits = enc;
  ScriptStack_DropN(ctx, drop);
  return 1;
}

int ScriptStack_PopStringAs(ScriptContext* ctx, char* buffer, int size, uint32_t wantedEncodingBits) {
  uint32_t enc = 0;
  if (!ScriptStack_PopString(ctx, buffer, size, &enc)) return 0;
  // Source and destination are the same buffer, so the conversion runs in place within size bytes.
  ConvertStringEncoding(buffer, ScriptTypeEncoding(enc), buffer, size, ScriptTypeEncoding(wantedEncodingBits));
  return 1;
}

int ScriptStack_PeekInt(ScriptContext* ctx, int n, int32_t* out) {
  if (out) *out = 0;
  ScriptStackCell* c = ScriptStack_Top(ctx, n);
  if (!c) return 0;
  uint32_t p = c->value.payload;
  int32_t v;
  // A code address is read as a plain integer here. Doubles and 64-bit integers, which PopInt
  // converts, are refused with 0.
  switch (c->value.type == SCRIPT_CODEADDR ? ST_INT : ScriptBaseType(c->value.type)) {
    case ST_ANY: case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: case ST_ERROR: v = int32_t(p); break;
    case ST_FLOAT: v = FloatToInt(FloatOf(p)); break;
    case ST_STRING: v = ScriptVal_AsInt(&c->value); break;
    case ST_BYTE: v = int32_t(p & 0xFF); break;
    case ST_WORD: v = int32_t(p & 0xFFFF); break;
    case ST_INT16: v = int16_t(p & 0xFFFF); break;
    default: return 0;
  }
  if (out) *out = v;
  return 1;
}

int ScriptStack_PeekFloat(ScriptContext* ctx, int n, float* out) {
  if (out) *out = 0;
  ScriptStackCell* c = ScriptStack_Top(ctx, n);
  if (!c) return 0;
  uint32_t base = ScriptBaseType(c->value.type);
  float f;
  if (base == ST_FLOAT) f = FloatOf(c->value.payload);
  else if (base == ST_DOUBLE) f = float(ScriptVal_DoubleOf(&c->value));
  else if (ScriptIsIntegerKind(base)) f = float(ScriptVal_AsInt(&c->value));
  else return 0;
  if (out) *out = f;
  return 1;
}

// Never returns null: a reference that cannot be resolved raises an error and yields the dummy
// slot, so a caller may read or write through the result regardless.
ScriptValue* ScriptVarAddress(ScriptContext* ctx, uint32_t varRef) {
  ScriptGlobalSlot* dummy = Script_DummySlot();
  if (varRef < SCRIPT_GLOBAL_SLOTS) return &Script_GlobalSlot(int(varRef))->value;
  if (ctx && (varRef & ~0xFFFFu) == 0 && (varRef & 0x8000)) {
    int32_t off = int32_t(varRef & 0x7FFF);
    // The low 15 bits are a signed offset from the frame base. 0x8002 gives +2, while 0xFFFF gives
    // 0x7FFF - 0x8000 = -1; with a frame base of 10 these reach cells 12 and 9.
    if (off & 0x4000) off -= 0x8000;
    int32_t index = ctx->call.frameBase + off;
    if (index < 0) {
      ScriptRaiseError(ctx, 101);
      return &dummy->value;
    }
    if (uint32_t(index) >= ctx->depth) {
      ScriptRaiseError(ctx, 100);
      return &dummy->value;
    }
    return &ctx->stack[index].value;
  }
  ScriptRaiseError(ctx, 90);
  return &dummy->value;
}

int PushContext(ScriptContext* ctx) {
  if (!ctx) return 0;
  // Demands more than 100 free cells, so that the code run on top of the saved context has room to
  // work.
  if (ctx->depth + 100 >= SCRIPT_STACK_CELLS) {
    ScriptRaiseErrorText(ctx, 41, "out of stack space in PushContext");
    return 0;
  }
  uint32_t block = ScriptHeap_Alloc(sizeof(ExContext), OWNER_STACK);
  if (!block) {
    ScriptRaiseErrorText(ctx, 41, "can't push context");
    return 0;
  }
  ExContext* ex = static_cast<ExContext*>(ScriptSpace_At(block));
  ex->codePtr = ctx->codePtr;
  ex->position = ctx->position;
  ex->execState = ctx->execState;
  ex->zero = 0;
  ex->call = ctx->call;
  // Taken before the context's own cell is pushed; ScriptRestoreContext relies on this to
  // recognise an intact context.
  ex->depth = ctx->depth;
  ScriptStackCell* c = NewCell(ctx, true);
  c->value.type = ST_EXCONTEXT;
  c->value.payload = block;
  c->owner = OWNER_STACK;
  // Cleared only after the call state was saved, so the interrupted code gets its wait handler
  // back on restore.
  ctx->call.waitHandler = 0;
  return 1;
}

int ScriptRestoreContext(ScriptContext* ctx) {
  if (!ctx) return 0;
  // Discards whatever the interrupting code left behind until a context cell is on top. Finding
  // none empties the stack and ends in error 50.
  while (ctx->depth > 0) {
    ScriptStackCell* c = &ctx->stack[ctx->depth - 1];
    if (c->value.type == ST_EXCONTEXT && c->value.payload) break;
    ScriptStack_Drop(ctx);
  }
  ScriptStackCell* c = ScriptStack_Top(ctx);
  const ExContext* ex = c ? static_cast<const ExContext*>(ScriptSpace_Span(c->value.payload, sizeof(ExContext))) : nullptr;
  // A context saved at depth 7 sits in cell 7, so the depth must now be 8. Anything else means the
  // cell is not where it was pushed.
  if (!ex || ex->depth + 1 != ctx->depth) {
    ScriptRaiseErrorText(ctx, 50, "restore context");
    return 0;
  }
  // The code may have changed since the save, so the position must still fall inside it. If not,
  // the context is discarded, the current registers stay and the call still returns 1.
  if (ex->codePtr >= ctx->codeStart && ex->codePtr - ctx->codeStart < ctx->codeSize) {
    ctx->codePtr = ex->codePtr;
    ctx->position = ex->position;
    ctx->execState = ex->execState;
    ctx->call = ex->call;
    // ex points into this cell's block, so all fields have to be copied out before the drop.
    ScriptStack_Drop(ctx);
    ScriptGlobalExecOffset = ctx->codePtr - ctx->codeStart;
  } else {
    ScriptStack_Drop(ctx);
  }
  return 1;
}

int IsValidScriptPointer(uint32_t a) {
  ScriptContext* ctx = GetScriptContext();
  bool start = false;
  if (ScriptHeap_Contains(a) || InCode(a) || InSlots(a) || InRuntime(a) || InDisplayDefs(a) || InDisplayValues(a))
    return 1;
  // Within the stack only the first byte of a used cell is valid; an address in the middle of a
  // cell is refused.
  if (CellIndex(ctx, a, &start) >= 0 && start) return 1;
  // Offset 0 is refused silently as the null pointer. Others are logged once, until
  // ScriptResetStores clears the flags.
  if (a != 0 && !(ErrorFlags() & ERRFLAG_ILLEGAL_POINTER)) {
    LogMessage(LOG_ERROR, "Script: Illegal pointer (0x%08lu) !", (unsigned long)a);
    ErrorFlags() |= ERRFLAG_ILLEGAL_POINTER;
  }
  return 0;
}

int ScriptRt(ScriptContext* ctx, uint32_t a) {
  if (ScriptHeap_Contains(a)) return SMR_HEAP;
  if (InCode(a)) return SMR_CODE;
  if (CellIndex(ctx, a, nullptr) >= 0) return SMR_STACK;
  if (InSlots(a)) return SMR_GLOBAL;
  if (InRuntime(a)) return SMR_POINTABLE;
  if (InDummy(a)) return SMR_POINTABLE;
  if (InDisplayDefs(a)) return SMR_DISPLAY_DEFS;
  if (InDisplayValues(a)) return SMR_DISPLAY_VALUES;
  if (a != 0 && !RtIllegalLogged) {
    RtIllegalLogged = true;
    LogMessage(LOG_ERROR, "ScriptRt: Illegal pointer (0x%08lu) !", (unsigned long)a);
  }
  return SMR_UNKNOWN;
}

// Answers with the type word a pointer to a should carry, where t is the type the caller expects.
// Known locations override t; elsewhere it is kept and marked as a raw pointer, and 0 means the
// address is unusable.
uint32_t ScriptChk(uint32_t a, uint32_t t) {
  if (InSlots(a)) {
    uint32_t rel = a - SCRIPT_SPACE_GLOBALS;
    const ScriptGlobalSlot* s = Script_GlobalSlot(int(rel / SCRIPT_GLOBAL_SLOT_SIZE));
    uint32_t within = rel % SCRIPT_GLOBAL_SLOT_SIZE;
    if (within == 0) return STF_REF;
    if ((s->value.type & STF_REF) && s->value.payload == a) return s->value.type;
    // Offset 4 in a slot is the payload, so the pointer takes the type currently stored there and
    // not the expected one.
    if (within == 4) return s->value.type | STF_RAWPTR;
    if (s->kind == 1 && !(s->value.type & STF_PTR)) return (t & ~STF_REF) | STF_RAWPTR;
  } else if (InCode(a)) {
    return (t & ~(0x100u | STF_RAWPTR | STF_REF)) | 0x500;
  } else if (ScriptHeap_Contains(a) || InDisplayDefs(a) || InDisplayValues(a)) {
    return (t & ~STF_REF) | STF_RAWPTR;
  } else if (InRuntime(a)) {
    uint32_t rel = a - SCRIPT_SPACE_RUNTIME;
    // Offsets 0, 12 and 24 of the runtime area are answered as references to whole values.
    if (rel < 36 && rel % 12 == 0) return STF_REF;
    if (a == SCRIPT_RT_CANMSG || a == SCRIPT_RT_CANMSG + 20 || a == SCRIPT_RT_CANMSG + 40) return STF_RAWPTR | ST_CANMSG;
    return (t & ~STF_REF) | STF_RAWPTR;
  } else {
    bool start = false;
    if (CellIndex(GetScriptContext(), a, &start) >= 0) return start ? STF_REF : ((t & ~STF_REF) | STF_RAWPTR);
  }
  if (a != 0 && !ChkIllegalLogged) {
    ChkIllegalLogged = true;
    LogMessage(LOG_ERROR, "ScriptChk: Illegal pointer (0x%08lu) !", (unsigned long)a);
  }
  return 0;
}

const char* ScriptMemRegionName(int region) {
  switch (region) {
    case 0: return "unknown";
    case 1: return "heap";
    case 2: return "code";
    case 3: return "stack";
    case 4: return "global";
    case 7: return "pointable";
    default: return "???";
  }
}

int ScriptReportNonFatal(int kindBit, const char* text) {
  // Kinds outside 0 to 31 share bit 31, since shifting by them would be undefined.
  if (kindBit < 0 || kindBit > 31) kindBit = 31;
  uint32_t bit = 1u << kindBit;
  // Each kind enters the error history once until the flags are reset; 1 tells the caller it was
  // already reported.
  if (ErrorFlags() & bit) return 1;
  ErrorFlags() |= bit;
  const char* def = kindBit == 0 ? "File-open error" : kindBit == 1 ? "File-write error" : kindBit == 2 ? "File-read error"
                  : kindBit == 3 ? "Network error" : kindBit == 5 ? "Cannot parse string" : "Non-fatal error";
  char msg[80];
  // Cutting the text to 39 characters leaves room for the suffix: 39 + 16 + 10 digits is 65,
  // within the 80 bytes.
  snprintf(msg, sizeof msg, "%.39s", text ? text : def);
  int line = ScriptCurrentLine(GetScriptContext());
  if (line > 0) {
    size_t n = strlen(msg);
    snprintf(msg + n, sizeof msg - n, " in script line %d", line);
  }
  ErrHist_Add(6, msg);
  return 0;
}

int ScriptHasRoomForCanPoll(ScriptContext* ctx) {
  if (!ctx || ctx->depth + 200 >= SCRIPT_STACK_CELLS) return 0;
  int used = 0, total = 1;
  CountUsedDataBlocks(&used, &total, nullptr);
  int freeCells = int((SCRIPT_STACK_CELLS - ctx->depth) * 100 / SCRIPT_STACK_CELLS);
  int freeBlocks = (total - used) * 100 / total;
  // The scarcer resource decides: with 50 % of the cells but only 15 % of the blocks free, the
  // result is 0. Exactly 20 % is not enough either.
  return (freeCells < freeBlocks ? freeCells : freeBlocks) > 20;
}

void CountUsedGlobalVars(int* used, int* total) {
  int u = 0;
  // A slot with an empty name counts as free.
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) u += Script_GlobalSlot(i)->name[0] != 0;
  if (used) *used = u;
  if (total) *total = int(SCRIPT_GLOBAL_SLOTS);
}

void ScriptResetStores() {
  ScriptContext* ctx = GetScriptContext();
  if (!StoresInitialised) {
    StoresInitialised = true;
    ScriptHeap_Reset();
    memset(ScriptSpaceArena + SCRIPT_SPACE_GLOBALS, 0, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE);
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) Script_GlobalSlot(i)->watchIndex = -1;
    InitContext();
  } else {
    ScriptStack_Clear(ctx);
    // Runs after the stack is cleared and collects stack-owned blocks that no cell released.
    ScriptHeap_FreeOwnedBy(OWNER_STACK);
    int kept = 0;
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
      ScriptGlobalSlot* s = Script_GlobalSlot(i);
      // Slots with flag 8 and kind 1 or 3 survive and are packed to the front: survivors at 2 and
      // 5 move to 0 and 1. As kept never exceeds i, the target has already been vacated.
      if ((s->flags & 8) && (s->kind == 1 || s->kind == 3)) {
        if (kept != i) {
          *Script_GlobalSlot(kept) = *s;
          // The old slot is wiped without a release because the copy now holds its payload;
          // releasing it would free data still in use.
          memset(s, 0, sizeof *s);
        }
        // A watch belongs to the old numbering, so survivors lose theirs too.
        Script_GlobalSlot(kept)->watchIndex = -1;
        ++kept;
      } else {
        ScriptVal_Release(&s->value);
        memset(s, 0, sizeof *s);
        s->watchIndex = -1;
      }
    }
    // Slots that were moved away were zeroed, which would read as watch 0, so the whole tail is
    // marked unwatched.
    for (int i = kept; i < int(SCRIPT_GLOBAL_SLOTS); ++i) Script_GlobalSlot(i)->watchIndex = -1;
  }
  memset(Script_DummySlot(), 0, SCRIPT_SPACE_DUMMY_SIZE);
  ErrorFlags() = 0;
  RtIllegalLogged = ChkIllegalLogged = false;
  ctx->depth = 0;
  ctx->stackPeak = 0;
}
