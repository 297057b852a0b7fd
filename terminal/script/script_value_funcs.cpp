/*
 * Run handlers for four entries of the script's handler table, working on arguments that lie on
 * the value stack. Two of them change a variable through a reference and leave no result, the
 * other two replace their single argument by an int. Arguments are dropped last, after everything
 * needed has been read, because the pointers in use may lead into the stack cells themselves. Too
 * few arguments raise error 101.
 */
#include "terminal/script/script_value_funcs.h"

#include <cstring>

#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value_ops.h"

namespace {

constexpr int32_t MAX_TEXT = 32767;

// Follows a plain reference, ignoring its encoding bits. Any other cell stands for itself, so a
// change made to it vanishes when the cell is dropped.
ScriptValue* Target(ScriptStackCell* c) {
  if (!c) return nullptr;
  return (c->value.type & ~STF_ENCODING) == STF_REF ? ScriptVal_Deref(&c->value) : &c->value;
}

// The slot number comes from the value's distance to the start of the globals, so an address
// anywhere inside a slot finds that slot. Values outside the globals are ignored.
void MarkSlotOf(const ScriptValue* v) {
  uint32_t a = ScriptSpace_OffsetOf(v);
  if (ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE))
    Script_MarkGlobalChanged(int((a - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE));
}

// The bytes a source value contributes to append; false when it has none.
bool SourceBytes(const ScriptValue* s, const uint8_t** bytes, int32_t* length, uint8_t scratch[4]) {
  if (!s) return false;
  uint32_t t = ScriptBaseType(s->type);
  memcpy(scratch, &s->payload, 4);
  *bytes = scratch;
  switch (t) {
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: case ST_FLOAT: *length = 4; return true;
    case ST_BYTE: case ST_CHAR: *length = 1; return true;
    case ST_WORD: case ST_INT16: *length = 2; return true;
    case ST_STRING: {
      const char* text = ScriptVal_Text(s);
      *bytes = reinterpret_cast<const uint8_t*>(text);
      *length = text ? int32_t(ScriptSpace_TextLen(s->payload, MAX_TEXT)) : 0;
      return true;
    }
    default: break;
  }
  if (s->type & (STF_PTR | STF_ARRAY)) return false;
  const ScriptTypeDesc* d = ScriptTypeDescriptor(s->type);
  if (!d || d->size <= 0) return false;
  *length = d->size;
  if (d->size <= 4) return true;
  if (!IsValidScriptPointer(s->payload)) return false;
  *bytes = static_cast<const uint8_t*>(ScriptSpace_Span(s->payload, uint32_t(d->size)));
  return *bytes != nullptr;
}

}  // namespace

// Takes the destination, the source and a position, pushed in that order. If the position is a
// reference, it tells where to write in a byte array and receives the end afterwards, so repeated
// calls continue where the last one stopped. Without one, a byte array is extended at its used
// length. Data that does not fit is left out as a whole.
void Script_RunAppend(ScriptContext* ctx) {
  if (!ctx || ctx->depth < 3) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  ScriptStackCell* third = ScriptStack_Top(ctx, 0);
  ScriptValue* dest = Target(ScriptStack_Top(ctx, 2));
  const ScriptValue* src = Target(ScriptStack_Top(ctx, 1));
  ScriptValue* posVar = (third->value.type & ~STF_ENCODING) == STF_REF ? ScriptVal_Deref(&third->value) : nullptr;
  uint8_t scratch[4];
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  int32_t start = posVar ? ScriptVal_AsInt(posVar) : 0;
  int32_t endPos = start;
  bool byteArray = dest && (dest->type & ~(STF_DYNAMIC | STF_ENCODING)) == (STF_DIM1 | ST_BYTE);
  tArrayHeader* h = byteArray ? static_cast<tArrayHeader*>(ScriptSpace_Span(dest->payload, sizeof(tArrayHeader))) : nullptr;
  if (!posVar && h) start = h->len[0];
  if (start < 0) start = 0;
  endPos = start;
  if (dest && SourceBytes(src, &bytes, &length, scratch) && length > 0 && bytes) {
    if (ScriptBaseType(dest->type) == ST_STRING && !(dest->type & (STF_PTR | STF_ARRAY))) {
      int32_t old = dest->payload ? int32_t(ScriptSpace_TextLen(dest->payload, MAX_TEXT)) : 0;
      // Strings grow at their end, whatever the position argument says.
      start = old;
      if (old + length <= MAX_TEXT) {
        if (!dest->payload) {
          uint32_t block = ScriptHeap_Alloc(length + 64, OWNER_STACK);
          if (block) {
            memcpy(ScriptSpace_At(block), bytes, size_t(length));
            dest->payload = block;
            endPos = length;
          }
        } else if (old + length < ScriptHeap_StrCapacity(dest->payload)) {
          char* text = static_cast<char*>(ScriptSpace_At(dest->payload));
          memmove(text + old, bytes, size_t(length));
          text[old + length] = 0;
          endPos = old + length;
        } else {
          // The larger block keeps the owner of the one it replaces, with 64 spare bytes for
          // further appends.
          int32_t owner = ScriptHeap_OwnerOf(dest->payload);
          uint32_t block = ScriptHeap_Alloc(old + length + 64, owner);
          if (block) {
            char* text = static_cast<char*>(ScriptSpace_At(block));
            memcpy(text, ScriptSpace_At(dest->payload), size_t(old));
            memcpy(text + old, bytes, size_t(length));
            // Freed only after both copies, since the source bytes lie in this block when a string
            // is appended to itself.
            ScriptHeap_Free(dest->payload);
            dest->payload = block;
            endPos = old + length;
          }
        }
      }
    } else if (h && int64_t(start) + length <= int64_t(h->size[0])) {
      uint32_t data = h->data ? h->data : dest->payload + sizeof(tArrayHeader);
      if (void* at = ScriptSpace_Span(data + uint32_t(start), uint32_t(length))) {
        memmove(at, bytes, size_t(length));
        // Writing inside the used part leaves the length as it is; only writing past it extends
        // it.
        if (start + length > h->len[0]) h->len[0] = start + length;
        endPos = start + length;
        MarkSlotOf(dest);
      }
    }
  }
  if (endPos != start) {
    MarkSlotOf(dest);
    if (posVar) {
      ScriptVal_StoreInt(posVar, endPos);
      MarkSlotOf(posVar);
    }
  }
  ScriptStack_DropN(ctx, 3);
}

// Takes the value, the minimum and the maximum, pushed in that order, and clamps the value in
// place. Pointers, arrays and other types are left unchanged.
void Script_RunLimit(ScriptContext* ctx) {
  if (!ctx || ctx->depth < 3) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  ScriptValue* v = Target(ScriptStack_Top(ctx, 2));
  const ScriptValue* lo = &ScriptStack_Top(ctx, 1)->value;
  const ScriptValue* hi = &ScriptStack_Top(ctx, 0)->value;
  uint32_t t = v ? ScriptBaseType(v->type) : ST_ANY;
  if (v && !(v->type & (STF_PTR | STF_ARRAY))) {
    if (t == ST_INT || t == ST_BYTE || t == ST_WORD || t == ST_DWORD || t == ST_INT16 || t == ST_BOOL || t == ST_COLOR) {
      int32_t x = ScriptVal_AsInt(v);
      ScriptClampInt(&x, ScriptVal_AsInt(lo), ScriptVal_AsInt(hi));
      v->payload = uint32_t(x);
    } else if (t == ST_FLOAT || t == ST_DOUBLE) {
      double x = ScriptVal_AsDouble(v), a = ScriptVal_AsDouble(lo), b = ScriptVal_AsDouble(hi);
      // The maximum is applied last and so wins if the limits are crossed: 7 between 10 and 5
      // becomes 10 and then 5. A NaN fails both comparisons and stays.
      if (x < a) x = a;
      if (x > b) x = b;
      if (t == ST_FLOAT) {
        float f = float(x);
        memcpy(&v->payload, &f, 4);
      } else if (void* p = ScriptSpace_Span(v->payload, 8)) {
        memcpy(p, &x, 8);
      }
    }
  }
  ScriptStack_DropN(ctx, 3);
}

void Script_RunSizeof(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  // The compiler passes sizeof's argument by reference (the address of the variable), so a plain
  // reference stands for the value it refers to; other pointers have no size of their own.
  const ScriptValue* v = &c->value;
  if ((v->type & ~STF_ENCODING) == STF_REF)
    v = IsValidScriptPointer(v->payload) ? Script_ValueAt(v->payload) : nullptr;
  const ScriptTypeDesc* d = !v || (v->type & STF_PTR) ? nullptr : ScriptTypeDescriptor(v->type);
  int32_t size = d ? d->size : 0;
  ScriptStack_Drop(ctx);
  ScriptStack_PushInt(ctx, size);
}

// A reference gives the target's type without its dynamic and encoding bits, so 0x80003 yields 3,
// and an invalid one gives 0. A value passed directly gives its full type word, flags included.
void Script_RunTypeof(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  int32_t type = int32_t(c->value.type);
  if ((c->value.type & ~STF_ENCODING) == STF_REF) {
    const ScriptValue* target = IsValidScriptPointer(c->value.payload) ? Script_ValueAt(c->value.payload) : nullptr;
    type = target ? int32_t(ScriptBaseType(target->type)) : 0;
  }
  ScriptStack_Drop(ctx);
  ScriptStack_PushInt(ctx, type);
}

void ScriptValueFuncs_Register(ScriptRunHandler t[256]) {
  t[0xBC] = Script_RunSizeof;
  t[0xBD] = Script_RunTypeof;
  t[0xBE] = Script_RunAppend;
  t[0xBF] = Script_RunLimit;
}
