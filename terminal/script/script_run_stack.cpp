/*
 * Moves values between the code, the global slots, the call frame and the value stack, and holds
 * the plain jumps and skips. Handlers start with codePtr behind the opcode and pass their operands
 * themselves. Values up to ST_FLOAT fit in the cell and are copied as two words, often on a short
 * inline path; other values go through ScriptVal_Copy, ScriptVal_Assign and ScriptVm_DropTop,
 * which deal with their heap data. Stores to globals also mark the slot as changed when its value
 * differs.
 */
#include "terminal/script/script_run_stack.h"

#include <cstring>
#include <initializer_list>

#include "terminal/script/script_code.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {

void PushI(ScriptContext* ctx, int32_t v) { ScriptVm_PushValue(ctx, 100, ST_INT, uint32_t(v)); }

void RunPushZero(ScriptContext* ctx) { PushI(ctx, 0); }
void RunPushOne(ScriptContext* ctx) { PushI(ctx, 1); }
void RunPushS8(ScriptContext* ctx) {
  // The byte is signed: 0xFF pushes -1.
  int32_t v = int8_t(ScriptVm_Operand(ctx)[0]);
  ctx->codePtr += 1;
  PushI(ctx, v);
}
void RunPushS16(ScriptContext* ctx) {
  int32_t v = ScriptVm_S16(ScriptVm_Operand(ctx));
  ctx->codePtr += 2;
  PushI(ctx, v);
}
void RunPush32(ScriptContext* ctx) {
  int32_t v = int32_t(ScriptVm_U32(ScriptVm_Operand(ctx)));
  ctx->codePtr += 4;
  PushI(ctx, v);
}
// The four operand bytes become the payload as they are. A float is therefore stored as its bit
// pattern, without conversion.
void PushTypedOperand(ScriptContext* ctx, uint32_t type) {
  uint32_t v = ScriptVm_U32(ScriptVm_Operand(ctx));
  ctx->codePtr += 4;
  if (ScriptStackCell* c = ScriptVm_Push(ctx, 100)) {
    c->value.type = type;
    c->value.payload = v;
  }
}
void RunPushFloat(ScriptContext* ctx) { PushTypedOperand(ctx, ST_FLOAT); }
void RunPushColor(ScriptContext* ctx) { PushTypedOperand(ctx, ST_COLOR); }
void RunPushBool(ScriptContext* ctx) { PushTypedOperand(ctx, ST_BOOL); }
// A typed constant from the code may not claim heap data: the stack would release a block it does not own.
bool OwnsNoData(uint32_t type) {
  // Pointer types hold just an address and may pass, with the component descriptor as the one
  // exception. Other types must be neither an array nor in need of a data block.
  if (type & STF_PTR) return type != SCRIPT_COMPONENT_DESC;
  return !(type & STF_ARRAY) && !ScriptVal_NeedsDataBlock(type);
}

void RunPushTypeAndValue(ScriptContext* ctx) {
  const uint8_t* p = ScriptVm_Operand(ctx);
  // Type first, then value; RunPushTypedValue reads the same two words in the opposite order.
  uint32_t type = ScriptVm_U32(p), v = ScriptVm_U32(p + 4);
  ctx->codePtr += 8;
  if (!OwnsNoData(type)) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  if (ScriptStackCell* c = ScriptVm_Push(ctx, 100)) {
    c->value.type = type;
    c->value.payload = v;
  }
}
void RunPushDouble(ScriptContext* ctx) {
  const uint8_t* p = ScriptVm_Operand(ctx);
  ctx->codePtr += 8;
  ScriptStackCell* c = ScriptVm_Push(ctx, 100);
  if (!c) return;
  c->value.type = ST_DOUBLE;
  // A double does not fit in the 4-byte payload, so the cell holds the address of an 8-byte heap
  // block that belongs to the stack.
  c->value.payload = ScriptHeap_Alloc(8, OWNER_STACK);
  if (void* d = ScriptSpace_Span(c->value.payload, 8)) memcpy(d, p, 8);
}
void RunPushString(ScriptContext* ctx) {
  uint8_t op = ScriptSpaceArena[ctx->codePtr - 1];
  // The opcode itself carries the encoding: 0x60 to 0x63 give 0 to 3, placed at bit 20. For 0x62
  // that is 0x200000.
  uint32_t type = ST_STRING | (uint32_t(op - 0x60) << 20);
  uint32_t at = ctx->codePtr;
  // The length byte counts itself and the final zero: "abc" is stored as 5, a, b, c, 0. So adding
  // it to codePtr passes the whole constant, and the text has len - 2 characters.
  uint32_t len = ScriptSpaceArena[at];
  ctx->codePtr += len;
  ScriptStackCell* c = ScriptVm_Push(ctx, 100);
  if (!c) return;
  c->value.type = type;
  // An empty text has length 2 and gets no data; its cell carries only the string type.
  if (len > 2 && ScriptSpace_Span(at + 1, len - 2)) {
    const char* text = reinterpret_cast<const char*>(ScriptSpaceArena + at + 1);
    ScriptVal_SetStringN(&c->value, text, type, OWNER_STACK, int32_t(len - 2));
    // Sets the type again after the copy, so that the cell ends with the encoding given by the
    // opcode.
    c->value.type = type;
  }
}

// Slot number of a global instruction, or -1 after raising 90.
int GlobalSlot(ScriptContext* ctx, int32_t slot) {
  if (slot < 0 || slot >= int32_t(SCRIPT_GLOBAL_SLOTS)) {
    ScriptRaiseError(ctx, 90);
    return -1;
  }
  return slot;
}

// Full path of the global push: it raises the range error and copies values with heap data, so
// that the stack cell has its own block and dropping it leaves the global alone.
[[gnu::noinline]] void PushGlobalValue(ScriptContext* ctx, int32_t number) {
  int slot = GlobalSlot(ctx, number);
  if (slot < 0) return;
  const ScriptValue* src = &ScriptVm_Slot(uint32_t(slot))->value;
  ScriptStackCell* c = ScriptVm_Push(ctx, 100);
  if (!c) return;
  if (src->type <= ST_FLOAT) {
    c->value.type = src->type;
    c->value.payload = src->payload;
  }
  else ScriptVal_Copy(src, &c->value, OWNER_STACK);
}
inline void PushGlobal(ScriptContext* ctx, int32_t number) {
  // The unsigned comparison also turns negative numbers away; they go on to PushGlobalValue, which
  // raises the error.
  if (uint32_t(number) < SCRIPT_GLOBAL_SLOTS) {
    const ScriptValue* fast = &ScriptVm_Slot(uint32_t(number))->value;
    if (fast->type <= ST_FLOAT) {
      ScriptVm_PushValue(ctx, 100, fast->type, fast->payload);
      return;
    }
  }
  PushGlobalValue(ctx, number);
}

void RunPushGlobal16(ScriptContext* ctx) {
  int32_t slot = ScriptVm_S16(ScriptVm_Operand(ctx));
  ctx->codePtr += 2;
  PushGlobal(ctx, slot);
}
void RunPushGlobal8(ScriptContext* ctx) {
  // The operand is signed, so this short form reaches slots 0 to 127 at most. Higher ones need the
  // 16-bit form.
  int32_t slot = int8_t(ScriptVm_Operand(ctx)[0]);
  ctx->codePtr += 1;
  PushGlobal(ctx, slot);
}

[[gnu::noinline]] void StoreGlobalValue(ScriptContext* ctx, int32_t number) {
  if (ctx->depth == 0) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  int slot = GlobalSlot(ctx, number);
  if (slot < 0) return;
  ScriptGlobalSlot* s = ScriptVm_Slot(uint32_t(slot));
  ScriptStackCell* top = &ctx->stack[ctx->depth - 1];
  uint32_t t = top->value.type;
  // Short way for numbers: the slot either has no declared type and holds a plain value, or both
  // its declared and its current type equal that of the new value. No conversion or release is
  // needed then.
  if ((t == ST_INT || t == ST_FLOAT) &&
      ((s->declaredType == 0 && s->value.type <= ST_FLOAT) || (s->declaredType == t && s->value.type == t))) {
    uint32_t payload = top->value.payload;
    if (s->value.type != t || s->value.payload != payload) {
      s->value.type = t;
      s->value.payload = payload;
      ScriptVm_MarkSlotChanged(s);
    }
    --ctx->depth;
    return;
  }
  // A slot without a declared type takes on the type of what is stored. Its old value is released
  // and cleared first, so that the assignment finds an empty target instead of a type to convert
  // to.
  if (s->declaredType == 0) ScriptVal_Release(&s->value);
  if (s->declaredType == 0) s->value.type = 0, s->value.payload = 0;
  ScriptVal_Assign(&top->value, &s->value, slot);
  if (ScriptLastAssignChanged) ScriptMarkGlobalChanged(slot);
  // The assignment leaves the source on the stack, so it is dropped here along with any data it
  // owns.
  ScriptVm_DropTop(ctx);
}
inline void StoreGlobal(ScriptContext* ctx, int32_t number) {
  uint32_t d = ctx->depth;
  if (d > 0 && uint32_t(number) < SCRIPT_GLOBAL_SLOTS) {
    ScriptGlobalSlot* s = ScriptVm_Slot(uint32_t(number));
    const ScriptStackCell* top = &ctx->stack[d - 1];
    uint32_t t = top->value.type;
    // Int into int is decided inline; other cases, including an empty stack or a bad slot number,
    // go to StoreGlobalValue with nothing changed.
    if (t == ST_INT && s->value.type == ST_INT && (s->declaredType == 0 || s->declaredType == ST_INT)) {
      uint32_t payload = top->value.payload;
      if (s->value.payload != payload) {
        s->value.payload = payload;
        ScriptVm_MarkSlotChanged(s);
      }
      ctx->depth = d - 1;
      return;
    }
  }
  StoreGlobalValue(ctx, number);
}

void RunStoreGlobal16(ScriptContext* ctx) {
  int32_t slot = ScriptVm_S16(ScriptVm_Operand(ctx));
  ctx->codePtr += 2;
  StoreGlobal(ctx, slot);
}
void RunStoreGlobal8(ScriptContext* ctx) {
  int32_t slot = int8_t(ScriptVm_Operand(ctx)[0]);
  ctx->codePtr += 1;
  StoreGlobal(ctx, slot);
}

void RunGlobalAddr(ScriptContext* ctx) {
  int32_t number = ScriptVm_S16(ScriptVm_Operand(ctx));
  ctx->codePtr += 2;
  int slot = GlobalSlot(ctx, number);
  if (slot < 0) return;
  if (ScriptStackCell* c = ScriptVm_Push(ctx, 48)) {
    c->value.type = STF_REF;
    c->value.payload = Script_SlotOffset(slot);
    // The reference carries the slot number as owner, so the global it points to stays known.
    c->owner = slot;
  }
}

// A frame reference: the low 14 bits with bit 14 as sign.
int32_t FrameOffset(uint32_t operand) {
  // Examples: 0x0003 gives 3, and 0x7FFE gives 0x3FFE - 0x4000 = -2. Bit 15 has no influence.
  int32_t off = int32_t(operand & 0x3FFF);
  return (operand & 0x4000) ? off - 0x4000 : off;
}

void RunFrameAddr(ScriptContext* ctx) {
  uint32_t operand = ScriptVm_U16(ScriptVm_Operand(ctx));
  ctx->codePtr += 2;
  int32_t index = ctx->call.frameBase + FrameOffset(operand);
  if (index < 0) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  // The cell must exist already: an index below the stack raises 101, one at or above the depth
  // 100.
  if (uint32_t(index) >= ctx->depth) {
    ScriptRaiseError(ctx, 100);
    return;
  }
  // Owner and address are taken from the referenced cell, so the reference names the owner of the
  // variable and not that of its own cell.
  int32_t owner = ctx->stack[index].owner;
  uint32_t address = Script_CellOffset(ctx, index);
  if (ScriptStackCell* c = ScriptVm_Push(ctx, 48)) {
    c->value.type = STF_REF;
    c->value.payload = address;
    c->owner = owner;
  }
}

[[gnu::noinline]] void PushFrameValue(ScriptContext* ctx, int32_t n) {
  int32_t index = ctx->call.frameBase + n;
  if (index < 0) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  if (uint32_t(index) >= ctx->depth) {
    ScriptRaiseErrorText(ctx, 100, "illegal BP offset");
    return;
  }
  // Testing for a full stack here lets the result of the push below be used without a check.
  if (ctx->depth >= SCRIPT_STACK_CELLS) {
    ScriptRaiseErrorText(ctx, 100, "illegal SP value");
    return;
  }
  const ScriptStackCell* src = &ctx->stack[index];
  ScriptStackCell* c = ScriptVm_Push(ctx, 100);
  uint32_t t = src->value.type;
  // Pointers and plain numbers keep payload and owner. Other values are copied into data owned by
  // the stack, so changing or dropping the pushed value does not touch the variable.
  if ((t & STF_PTR) || ScriptBaseType(t) <= ST_FLOAT) {
    c->value.type = t;
    c->value.payload = src->value.payload;
    c->owner = src->owner;
  } else {
    ScriptVal_Copy(&src->value, &c->value, OWNER_STACK);
  }
}
// Plain cells inline; everything else (and every fault) in PushFrameValue.
inline void PushFrame(ScriptContext* ctx, int32_t n) {
  int32_t index = ctx->call.frameBase + n;
  uint32_t d = ctx->depth;
  if (index >= 0 && uint32_t(index) < d && d < SCRIPT_STACK_CELLS) {
    const ScriptStackCell& src = ctx->stack[index];
    uint32_t t = src.value.type;
    if (t <= ST_FLOAT) {
      ScriptStackCell& c = ctx->stack[d];
      c.value.type = t;
      c.value.payload = src.value.payload;
      c.owner = src.owner;
      // This path bypasses ScriptVm_Push, so depth, peak and change flag must be kept up to date
      // by hand.
      ctx->depth = ++d;
      if (d > ctx->stackPeak) ctx->stackPeak = d;
      ScriptStackChanged = 1;
      return;
    }
  }
  PushFrameValue(ctx, n);
}
void RunPushFrame0(ScriptContext* ctx) { PushFrame(ctx, 0); }
void RunPushFrame1(ScriptContext* ctx) { PushFrame(ctx, 1); }
void RunPushFrame2(ScriptContext* ctx) { PushFrame(ctx, 2); }
void RunPushFrame3(ScriptContext* ctx) { PushFrame(ctx, 3); }
void RunPushFramePlus(ScriptContext* ctx) {
  // The byte is unsigned, 0 to 255; the direction lies in the opcode, with RunPushFrameMinus as
  // the counterpart.
  int32_t n = ScriptVm_Operand(ctx)[0];
  ctx->codePtr += 1;
  PushFrame(ctx, n);
}
void RunPushFrameMinus(ScriptContext* ctx) {
  int32_t n = ScriptVm_Operand(ctx)[0];
  ctx->codePtr += 1;
  // Negative offsets reach below the frame, past saved base (-1), return address (-2) and argument
  // count (-3). With two arguments, 4 pushes the last one, 5 the first and 6 the result cell.
  PushFrame(ctx, -n);
}

void StoreFrame(ScriptContext* ctx, int32_t n) {
  int32_t index = ctx->call.frameBase + n;
  if (index < 0 || ctx->depth == 0) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  if (uint32_t(index) >= ctx->depth) {
    ScriptRaiseError(ctx, 100);
    return;
  }
  ScriptStackCell* dst = &ctx->stack[index];
  ScriptStackCell* top = &ctx->stack[ctx->depth - 1];
  // If the target is the top cell itself there is nothing to assign, and only the drop remains.
  if (dst != top) {
    // Equal plain types need just the payload. Type 0 is left to ScriptVal_Assign, as an empty
    // cell has no value to copy.
    if (top->value.type == dst->value.type && top->value.type <= ST_FLOAT && top->value.type != 0) {
      dst->value.payload = top->value.payload;
      --ctx->depth;
      return;
    }
    ScriptVal_Assign(&top->value, &dst->value, dst->owner);
  }
  ScriptVm_DropTop(ctx);
}
void RunStoreFrame0(ScriptContext* ctx) { StoreFrame(ctx, 0); }
void RunStoreFrame1(ScriptContext* ctx) { StoreFrame(ctx, 1); }
void RunStoreFrame2(ScriptContext* ctx) { StoreFrame(ctx, 2); }
void RunStoreFrame3(ScriptContext* ctx) { StoreFrame(ctx, 3); }
void RunStoreFramePlus(ScriptContext* ctx) {
  int32_t n = ScriptVm_Operand(ctx)[0];
  ctx->codePtr += 1;
  StoreFrame(ctx, n);
}
void RunStoreFrameMinus(ScriptContext* ctx) {
  int32_t n = ScriptVm_Operand(ctx)[0];
  ctx->codePtr += 1;
  StoreFrame(ctx, -n);
}

void RunJump(ScriptContext* ctx) {
  uint32_t target = ScriptVm_U24(ScriptVm_Operand(ctx));
  ctx->codePtr += 3;
  if (target < ctx->codeSize) ctx->codePtr = ctx->codeStart + target;
  else ScriptRaiseError(ctx, 102);
}

void RunPopJumpIfZero(ScriptContext* ctx) {
  if (ctx->depth == 0) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  ScriptStackCell* top = &ctx->stack[ctx->depth - 1];
  int truth = top->value.type == ST_INT ? top->value.payload != 0 : ScriptVal_Truth(&top->value);
  // A negative result means that the type has no truth value; the cell then stays on the stack.
  if (truth < 0) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  // The condition is removed on both ways, whether the jump is taken or not.
  ScriptVm_DropTop(ctx);
  if (truth) {
    // Nonzero passes over the 3-byte target and goes on with the next instruction.
    ctx->codePtr += 3;
    return;
  }
  int32_t target = int32_t(ScriptVm_U24(ScriptVm_Operand(ctx)));
  ctx->codePtr += 3;
  ScriptSetCodePointer(ctx, target);
}

// The distance counts from the length byte itself: a 5 passes that byte and four more.
void RunSkipByByte(ScriptContext* ctx) { ctx->codePtr += ScriptSpaceArena[ctx->codePtr]; }
// As with the byte form, the word counts itself, so a block with 10 bytes of data has 12 here.
void RunSkipByWord(ScriptContext* ctx) { ctx->codePtr += ScriptVm_U16(ScriptVm_Operand(ctx)); }
void RunInitDone(ScriptContext* ctx) { ctx->call.initDone = 1; }

// Rows whose work is done at compile time: they pass over their fixed operand bytes, if any.
void RunNothing(ScriptContext* ctx) {
  // codePtr is already behind the opcode, so the opcode is read one byte back to find its table
  // row.
  const ScriptKeywordRow* row = ScriptOpcodeRow(ScriptSpaceArena[ctx->codePtr - 1]);
  if (row->operandLength > 0) ctx->codePtr += uint32_t(row->operandLength);
}

void RunPushCodeAddr(ScriptContext* ctx) {
  uint32_t target = ScriptVm_U24(ScriptVm_Operand(ctx));
  ctx->codePtr += 3;
  // Checked when the address is pushed, so a bad target is reported here and not at its later use.
  if (target >= ctx->codeSize) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  if (ScriptStackCell* c = ScriptVm_Push(ctx, 48)) {
    c->value.type = SCRIPT_CODEADDR;
    c->value.payload = target;
  }
}

void RunPushTypedValue(ScriptContext* ctx) {
  const uint8_t* p = ScriptVm_Operand(ctx);
  // Value first, then type. OwnsNoData applies as in RunPushTypeAndValue, as the cell would
  // otherwise claim a block that was never allocated for it.
  uint32_t v = ScriptVm_U32(p), type = ScriptVm_U32(p + 4);
  ctx->codePtr += 8;
  if (!OwnsNoData(type)) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  if (ScriptStackCell* c = ScriptVm_Push(ctx, 48)) {
    c->value.type = type;
    c->value.payload = v;
  }
}

void RunDropN(ScriptContext* ctx) {
  int n = ScriptVm_Operand(ctx)[0];
  // placeholder
  ctx->codePtr += 1;
  while (n-- > 0 && ctx->depth > 0) ScriptVm_DropTop(ctx);
}
void RunDrop(ScriptContext* ctx) {
  if (ctx->depth > 0) ScriptVm_DropTop(ctx);
}

}  // namespace

// Gives 1 or 0, and -1 for types without a truth value, such as strings; RunPopJumpIfZero turns
// that into an error. For a float, -0.0 is false and NaN is true.
int ScriptVal_Truth(const ScriptValue* v) {
  uint32_t t = v->type, p = v->payload;
  switch (t) {
    case ST_FLOAT: {
      float f;
      memcpy(&f, &p, 4);
      return f != 0.0f;
    }
    // Narrow types look at their own bits only: a byte with payload 0x100 is false.
    case ST_BYTE: return (p & 0xFF) != 0;
    case ST_WORD: case ST_INT16: return (p & 0xFFFF) != 0;
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: case ST_ERROR: return p != 0;
    // A raw pointer is true when it is not null; a reference has no truth value of its own.
    default: return (t & STF_RAWPTR) && !(t & STF_REF) ? p != 0 : -1;
  }
}

// Returns 1 when the value can be read as text, otherwise 0 with the three outputs cleared.
int ScriptVal_GetText(uint32_t typeWord, int32_t count, uint32_t address, const char** text, uint32_t* encoding,
                      int32_t* length) {
  *text = nullptr;
  *encoding = 0;
  *length = 0;
  if (ScriptBaseType(typeWord) == ST_STRING && !(typeWord & (STF_PTR | STF_ARRAY))) {
    const char* t = ScriptSpace_Text(address);
    if (!t) return 0;
    // The length comes from the heap block. If that gives nothing but the address is still a valid
    // script pointer, the characters are counted up to the final zero. An empty result counts as
    // no text.
    int32_t n = ScriptHeap_Capacity(address);
    if (n <= 0 && IsValidScriptPointer(address)) n = int32_t(ScriptSpace_TextLen(address, 0x7FFFFFFF));
    if (n <= 0) return 0;
    *text = t;
    *encoding = typeWord & STF_ENCODING;
    *length = n;
    return 1;
  }
  // These two types are taken as text of a given size. At least 2 elements are needed, as the last
  // one is left out of the length: count 10 gives 9.
  if ((typeWord == 0x1004 || typeWord == 0x100D) && count >= 2 && ScriptSpace_Span(address, uint32_t(count))) {
    *text = ScriptSpace_Text(address);
    *length = count - 1;
    return 1;
  }
  return 0;
}

int ScriptStack_PushConstInt(ScriptContext* ctx, int32_t value) { return ScriptStack_PushConstTyped(ctx, value, ST_INT); }

// Returns 0, or 100 when the push fails. The type is stored unchecked, so callers must not pass
// one that owns heap data.
int ScriptStack_PushConstTyped(ScriptContext* ctx, int32_t value, uint32_t typeWord) {
  ScriptStackCell* c = ScriptVm_Push(ctx, 100);
  if (!c) return 100;
  c->value.type = typeWord;
  c->value.payload = uint32_t(value);
  return 0;
}

void ScriptMarkGlobalChanged(int slot) {
  // Numbers outside the slot range, such as a stack owner code, are ignored without an error.
  if (slot >= 0 && slot < int(SCRIPT_GLOBAL_SLOTS)) Script_MarkGlobalChanged(slot);
}

void ScriptMarkGlobalChangedAt(uint32_t address) {
  // Addresses outside the global area, for example in the stack or heap, change no global and are
  // passed over.
  if (!ScriptSpace_InRange(address, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE)) return;
  // The division rounds down, so an address inside a slot finds that slot: 4 bytes into the third
  // one gives number 2.
  ScriptMarkGlobalChanged(int((address - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE));
}

void ScriptRunStack_Register(ScriptRunHandler* t) {
  t[0xC0] = RunPushZero;
  t[0xC1] = RunPushOne;
  t[0xC2] = RunPushS8;
  t[0xC3] = RunPushS16;
  t[0xC4] = RunPush32;
  t[0xC5] = RunPushFloat;
  t[0xC6] = RunPushDouble;
  t[0x64] = RunPushColor;
  t[0x65] = RunPushBool;
  t[0x66] = RunPushTypeAndValue;
  // One handler serves the four opcodes, because it works out the encoding from the opcode.
  for (int op = 0x60; op <= 0x63; ++op) t[op] = RunPushString;
  t[0x13] = RunPushGlobal16;
  t[0x14] = RunPushGlobal8;
  t[0x15] = RunStoreGlobal16;
  t[0x16] = RunStoreGlobal8;
  t[0x1C] = RunGlobalAddr;
  t[0x1D] = RunFrameAddr;
  t[0x40] = RunPushFrame0;
  t[0x41] = RunPushFrame1;
  t[0x42] = RunPushFrame2;
  t[0x43] = RunPushFrame3;
  t[0x4A] = RunPushFramePlus;
  t[0x4B] = RunPushFrameMinus;
  t[0x44] = RunStoreFrame0;
  t[0x45] = RunStoreFrame1;
  t[0x46] = RunStoreFrame2;
  t[0x47] = RunStoreFrame3;
  t[0x4C] = RunStoreFramePlus;
  t[0x4D] = RunStoreFrameMinus;
  t[0x04] = RunJump;
  t[0x96] = RunJump;
  // Three opcodes share this conditional jump; the operand layout is the same for them, a 3-byte
  // target.
  t[0x06] = RunPopJumpIfZero;
  t[0x83] = RunPopJumpIfZero;
  t[0x94] = RunPopJumpIfZero;
  t[0x01] = RunSkipByByte;
  t[0xC8] = RunSkipByByte;
  t[0xCA] = RunSkipByWord;
  t[0xCE] = RunSkipByWord;
  t[0x07] = RunInitDone;
  for (int op : {0x02, 0x12, 0x84, 0x85, 0x86, 0x8E, 0x8D, 0x95, 0x92, 0x93, 0xCF, 0xCB, 0xC9, 0xCD})
    t[op] = RunNothing;
  t[0x7A] = RunPushCodeAddr;
  t[0x7B] = RunPushTypedValue;
  t[0x78] = RunDropN;
  t[0x79] = RunDrop;
}
