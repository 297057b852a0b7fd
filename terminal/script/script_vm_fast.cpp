// script_vm_fast.cpp — the full-speed loop: runs the decoded form of the code (script_vm_decode.cpp),
// with the plain int (and float) cases of the hottest opcodes and the fused runs done in place and
// every other instruction handed to its handler.
#include "terminal/script/script_vm_fast.h"
#include "terminal/script/script_vm_run.h"

#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_run_access.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value_copy.h"

namespace script_vm_detail {

namespace {

static_assert(ST_INT == 1 && ST_FLOAT == 2, "the loop's type tests assume int 1 and float 2");

// The longest text a string value holds.
constexpr uint32_t kLongestText = 32767;

// How an element found in place is read and written.
enum ElementKind : uint32_t { EK_INT = 0, EK_BYTE = 1, EK_CHAR = 2 };
struct ElementPlace {
  uint32_t address;
  uint32_t kind;
  tArrayHeader* header;   // the array's header; null for a character of a string
};

inline ScriptStackCell* StackEnd(ScriptContext* ctx) { return ctx->stack + SCRIPT_STACK_CELLS; }

inline uint32_t Load32(uint32_t address) {
  uint32_t v;
  memcpy(&v, ScriptSpaceArena + address, 4);
  return v;
}
inline void Store32(uint32_t address, uint32_t v) { memcpy(ScriptSpaceArena + address, &v, 4); }

// The address and kind of the element of a global that the `dims` int indices on top of the stack (the
// first index on top) designate: an int or byte array element, an int member of an element of an array
// of structures, a character of a string. Found exactly as the access handlers find it; false whenever
// the handler must look: another type or shape, a member with its own accessor, a header that keeps its
// elements elsewhere, an empty string, an index out of range, an element outside the heap. An array
// element found here is remembered in the entry for ElementFast.
[[gnu::noinline]] bool ElementAddress(const VmEntry* e, const ScriptStackCell* sp, const ScriptStackCell* stack,
                                      ElementPlace* out) {
  const int32_t dims = e->x, member = e->y;
  const ScriptValue& v = e->slotPtr->value;
  if (sp - stack < dims) return false;
  if (dims == 1 && member < 0 && ScriptBaseType(v.type) == ST_STRING) {
    const char* text = ScriptSpace_Text(v.payload);
    if (!text || !*text) return false;
    int32_t cap = ScriptHeap_StrCapacity(v.payload);
    if (cap <= 0) cap = int32_t(ScriptSpace_TextLen(v.payload, 32767)) + 1;
    const ScriptValue& i = sp[-1].value;
    if (i.type != ST_INT || int32_t(i.payload) < 0 || int32_t(i.payload) >= cap) return false;
    const uint32_t a = v.payload + i.payload;
    if (!ScriptSpace_InRange(a, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return false;
    *out = ElementPlace{a, EK_CHAR, nullptr};
    return true;
  }
  const uint32_t shape = dims == 1 ? STF_DIM1 : STF_DIM1 | STF_DIM2;
  const uint32_t t = v.type & ~STF_ENCODING;
  if ((t & ~0xFFu) != shape) return false;
  int64_t stride, offset = 0;
  uint32_t esize;
  if (member < 0) {
    if ((t & 0xFF) != ST_INT && (t & 0xFF) != ST_BYTE) return false;
    esize = stride = (t & 0xFF) == ST_INT ? 4 : 1;
  } else {
    if ((t & 0xFF) < 0x20) return false;
    if (e->memberOfType != t) {
      e->memberOfType = t;
      e->memberStride = 0;
      const ScriptTypeDesc* d = ScriptTypeDescriptor(t & 0xFF);
      if (d && member < d->memberCount && d->members) {
        const ScriptTypeMember* m = &d->members[member];
        const int32_t elementSize = ScriptMem_ElementSize(t & 0xFF);
        if ((m->type & ~STF_DYNAMIC) == ST_INT && !ScriptMemberAccessor(m) && elementSize > 0) {
          e->memberStride = elementSize;
          e->memberOffset = int32_t(m->offset);
        }
      }
    }
    if (e->memberStride <= 0) return false;
    stride = e->memberStride;
    offset = e->memberOffset;
    esize = 4;
  }
  // Arrays in the heap only (where the pointer check always passes).
  if ((v.payload & 3) || !ScriptSpace_InRange(v.payload, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return false;
  tArrayHeader* h = static_cast<tArrayHeader*>(ScriptSpace_Span(v.payload, sizeof(tArrayHeader)));
  if (!h || h->data != 0) return false;
  int64_t index = 0;
  for (int32_t k = 0; k < dims; ++k) {
    const ScriptValue& i = sp[-1 - k].value;
    if (i.type != ST_INT || int32_t(i.payload) < 0 || int32_t(i.payload) >= h->size[k]) return false;
    index = k == 0 ? int32_t(i.payload) : index * h->size[k] + int32_t(i.payload);
  }
  const int64_t at = int64_t(v.payload) + int64_t(sizeof(tArrayHeader)) + index * stride + offset;
  if (at <= 0 || at + esize > int64_t(SCRIPT_SPACE_SIZE)) return false;
  const uint32_t a = uint32_t(at);
  if ((esize == 4 && (a & 3)) || !ScriptSpace_InRange(a, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE) ||
      !ScriptSpace_InRange(a + esize - 1, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE))
    return false;
  *out = ElementPlace{a, esize == 4 ? EK_INT : EK_BYTE, h};
  // Remembered for ElementFast when every element of the array lies in the heap on its boundary.
  const int64_t count = dims == 2 ? int64_t(h->size[0]) * h->size[1] : int64_t(h->size[0]);
  const int64_t first = int64_t(v.payload) + int64_t(sizeof(tArrayHeader)) + offset;
  const int64_t end = first + (count - 1) * stride + esize;
  if (count > 0 && h->size[0] > 0 && (dims == 1 || h->size[1] > 0) && first > int64_t(SCRIPT_SPACE_HEAP) &&
      end <= int64_t(SCRIPT_SPACE_HEAP) + SCRIPT_SPACE_HEAP_SIZE && !(esize == 4 && ((stride | offset) & 3))) {
    memcpy(&e->fastKey, &v, sizeof e->fastKey);
    memcpy(&e->fastSizes, &h->size[0], sizeof e->fastSizes);
    e->fastStride = uint32_t(stride);
    e->fastOffset = uint32_t(offset);
    e->fastKind = esize == 4 ? EK_INT : EK_BYTE;
  }
  return true;
}

// ElementAddress for the array the entry last found an element in, with the element's place already
// known: the same global value, a header that keeps its elements and has the same sizes, the indices
// below them. `first` is the index on top, `second` the one below it (two dimensions). False when
// ElementAddress must look.
inline bool ElementFast(const VmEntry* e, uint32_t first, uint32_t second, ElementPlace* out) {
  uint64_t key;
  memcpy(&key, &e->slotPtr->value, sizeof key);
  if (key != e->fastKey) return false;
  const uint32_t p = uint32_t(key >> 32);
  tArrayHeader* h = reinterpret_cast<tArrayHeader*>(ScriptSpaceArena + p);
  uint64_t sizes;
  memcpy(&sizes, &h->size[0], sizeof sizes);
  // Nothing was remembered yet: the sizes are 0 and no index passes.
  if (sizes != e->fastSizes || h->data != 0 || first >= uint32_t(sizes)) return false;
  uint32_t index = first;
  if (e->x == 2) {
    const uint32_t rowLength = uint32_t(sizes >> 32);
    if (second >= rowLength) return false;
    index = first * rowLength + second;
  }
  *out = ElementPlace{p + uint32_t(sizeof(tArrayHeader)) + index * e->fastStride + e->fastOffset, e->fastKind, h};
  return true;
}

// The element of `e` when it is in the array `known` found its element in by the same indices: the same
// array value and sizes remembered by both (so the same element type and stride), its own member.
inline bool ElementBeside(const VmEntry* e, const VmEntry* known, const ElementPlace& at, ElementPlace* out) {
  if (e->fastKey != known->fastKey || e->fastSizes != known->fastSizes) return false;
  *out = ElementPlace{at.address - known->fastOffset + e->fastOffset, e->fastKind, at.header};
  return true;
}

// The value of an element found in place, as the read puts it on the stack.
inline uint32_t ElementValue(const ElementPlace& p) {
  return p.kind == EK_INT    ? Load32(p.address)
         : p.kind == EK_BYTE ? uint32_t(ScriptSpaceArena[p.address])
                             : uint32_t(int32_t(int8_t(ScriptSpaceArena[p.address])));
}
// An int or byte element of an array (int or byte value read from it; never a character).
inline uint32_t ArrayElementValue(const ElementPlace& p) {
  return p.kind == EK_INT ? Load32(p.address) : uint32_t(ScriptSpaceArena[p.address]);
}
// Stores into an element found in place; an int element that changes marks its global changed.
inline void StoreElement(const ElementPlace& p, ScriptGlobalSlot* slot, uint32_t value) {
  if (p.kind == EK_INT) {
    if (value != Load32(p.address)) ScriptVm_MarkSlotChanged(slot);
    Store32(p.address, value);
  } else {
    ScriptSpaceArena[p.address] = uint8_t(value);
  }
}
// An array's used lengths grow with what is written: `first` the index on top, `second` the one below.
inline void GrowLengths(tArrayHeader* h, int32_t dims, uint32_t first, uint32_t second) {
  if (h->len[0] < int32_t(first) + 1) h->len[0] = int32_t(first) + 1;
  if (dims == 2 && h->len[1] < int32_t(second) + 1) h->len[1] = int32_t(second) + 1;
}

// The plain int result of a binary operator (in the order of P_ADD..P_LT); false where the handler
// must run it (a zero divisor raises its error there; -1 would trap on INT_MIN).
[[gnu::always_inline]] inline bool IntBinop(int op, uint32_t a, uint32_t b, uint32_t* r) {
  switch (op) {
    case 0: *r = a + b; return true;
    case 1: *r = a - b; return true;
    case 2: *r = a * b; return true;
    case 3:
      if (b == 0 || b == 0xFFFFFFFFu) return false;
      *r = uint32_t(int32_t(a) % int32_t(b));
      return true;
    case 4: *r = int32_t(a) >= int32_t(b); return true;
    case 5: *r = int32_t(a) <= int32_t(b); return true;
    case 6: *r = a == b; return true;
    case 7: *r = a != b; return true;
    case 8: *r = int32_t(a) > int32_t(b); return true;
    default: *r = int32_t(a) < int32_t(b); return true;
  }
}

}  // namespace

// The full-speed loop: no line tracking; it runs the decoded form, rebuilt whenever the code or the
// dispatch tables changed. The stack top and the stack peak live in locals while the plain and fused
// cases run in place, and go back to the context before any handler runs. A slice counts original
// instructions: a fused entry counts every instruction it stands for, and one that does not fit in the
// rest of the slice runs its first instruction alone, so slices end where they always did.
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n) {
#define SCRIPT_VM_BINOP_LABELS(prefix)                                                                   \
  &&prefix##0, &&prefix##1, &&prefix##2, &&prefix##3, &&prefix##4, &&prefix##5, &&prefix##6, &&prefix##7, \
      &&prefix##8, &&prefix##9
  // The cases by code; the cases that read sources have a variant for runs with a local among them.
#define SCRIPT_VM_CASES(V)                                                                              \
  &&handler, &&pushInt, &&pushGlobal, &&storeGlobal, &&pushFrame, &&storeFrame,                          \
      SCRIPT_VM_BINOP_LABELS(op), &&opJump, &&popJumpIfZero, &&forTest, &&dropN, &&procEntry, &&resync,   \
      &&callOp, &&endRoutine, &&returnValue, &&nothing, &&readElement, &&writeElement, &&handler,         \
      SCRIPT_VM_BINOP_LABELS(ssOp##V), SCRIPT_VM_BINOP_LABELS(sOp##V), SCRIPT_VM_BINOP_LABELS(ssOpStore##V), \
      SCRIPT_VM_BINOP_LABELS(sOpStore##V), SCRIPT_VM_BINOP_LABELS(opStore), SCRIPT_VM_BINOP_LABELS(ssOpJumpZ##V), \
      SCRIPT_VM_BINOP_LABELS(sssOpOp##V), &&forConst, &&forNext##V, &&forStep, &&callEntry, &&indexRead##V, \
      &&indexWrite##V, &&strAppend, &&sReadOpStore##V, &&readSOpWrite##V, &&sWrite##V, &&jumpTest##V,     \
      &&readReadOpWrite##V, &&callArg##V, &&returnS##V
  static const void* const kCases[] = {SCRIPT_VM_CASES(P)};
  static const void* const kFrameCases[] = {SCRIPT_VM_CASES(F)};
#undef SCRIPT_VM_CASES
#undef SCRIPT_VM_BINOP_LABELS
  static_assert(sizeof kCases / sizeof kCases[0] == kCodeCount, "one case per code");
  static_assert(sizeof kFrameCases / sizeof kFrameCases[0] == kCodeCount, "one case per code");

  if (!DecodedIsCurrent(ctx)) {
    BuildDecoded(ctx);
    LinkDecoded(kCases, kFrameCases);
  }
  // Only the stack top, its peak, the entry and the count stay in registers; the rest is read again
  // where it is needed (mostly on the way to a handler), so that the cases keep their registers.
  ScriptStackCell* sp = ctx->stack + ctx->depth;
  ScriptStackCell* peak = ctx->stack + ctx->stackPeak;
  const VmEntry* e = nullptr;
  uint32_t pc = ctx->codePtr - ctx->codeStart;   // the caller checked it is inside the code

#define SCRIPT_VM_DISPATCH()           \
  do {                                 \
    n -= e->count;                     \
    if (n < 0) [[unlikely]]            \
      goto shortSlice;                 \
    goto* e->run;                      \
  } while (0)
#define SCRIPT_VM_GO_TO(entry) \
  do {                         \
    e = (entry);               \
    SCRIPT_VM_DISPATCH();      \
  } while (0)
#define SCRIPT_VM_NEXT() SCRIPT_VM_GO_TO(e->plainNextEntry)
  // A fused case that meets anything but its plain path runs its first instruction alone; a plain
  // case that meets anything but the plain int path hands the instruction to its handler.
#define SCRIPT_VM_FALLBACK_IF(c) \
  if (__builtin_expect(!!(c), 0)) goto fallback
#define SCRIPT_VM_HANDLER_IF(c) \
  if (__builtin_expect(!!(c), 0)) goto handler
  // Reads source i of a fused entry as an int; falls back when it is not one. P: a constant or a
  // global (a cell the entry points at). F: that or a local, which must lie below the stack top the run
  // started with.
#define SCRIPT_VM_SOURCE_P(i, out)                      \
  do {                                                  \
    const ScriptValue* src_ = e->src[i];                \
    SCRIPT_VM_FALLBACK_IF(src_->type != ST_INT);     \
    out = src_->payload;                                \
  } while (0)
#define SCRIPT_VM_SOURCE_F(i, out)                                                            \
  do {                                                                                        \
    const ScriptValue* src_ = e->src[i];                                                      \
    if (!src_) {                                                                              \
      const int32_t ix_ = ctx->call.frameBase + e->v[i];                                      \
      SCRIPT_VM_FALLBACK_IF(ix_ < 0 || ctx->stack + ix_ >= sp);                                 \
      src_ = &ctx->stack[ix_].value;                                                               \
    }                                                                                         \
    SCRIPT_VM_FALLBACK_IF(src_->type != ST_INT);                                           \
    out = src_->payload;                                                                      \
  } while (0)
  // The owner a push of source i gives its cell: a local's own, else the stack's.
#define SCRIPT_VM_SOURCE_OWNER_P(i) OWNER_STACK
#define SCRIPT_VM_SOURCE_OWNER_F(i) (e->src[i] ? OWNER_STACK : ctx->stack[ctx->call.frameBase + e->v[i]].owner)
  // Stores an int into the run's global as the store-global case does; falls back otherwise.
#define SCRIPT_VM_CHECK_STORE(slotVar)                                        \
  ScriptGlobalSlot* slotVar = e->storePtr;                                    \
  SCRIPT_VM_FALLBACK_IF(slotVar->value.type != ST_INT || slotVar->declaredType > ST_INT);
#define SCRIPT_VM_DO_STORE(slotVar, stored)  \
  if (slotVar->value.payload != (stored)) {  \
    slotVar->value.payload = (stored);       \
    ScriptVm_MarkSlotChanged(slotVar);       \
  }
#define SCRIPT_VM_PEAK(top) \
  if ((top) > peak) peak = (top)
#define SCRIPT_VM_CALL_LIST_PUSH(id)                  \
  do {                                                \
    const int32_t calls_ = ctx->callCount;            \
    if (calls_ >= 0 && calls_ < 40) {                 \
      ctx->callList[calls_] = (id);                   \
      ctx->callCount = calls_ + 1;                    \
    }                                                 \
  } while (0)
#define SCRIPT_VM_CALL_LIST_POP() \
  if (ctx->callCount > 0) --ctx->callCount

  // op store-global.
#define SCRIPT_VM_OP_STORE(i)                                              \
  opStore##i : {                                                           \
    SCRIPT_VM_FALLBACK_IF(sp < ctx->stack + 2);                              \
    const ScriptValue& l = sp[-2].value;                                   \
    const ScriptValue& rv = sp[-1].value;                                  \
    SCRIPT_VM_FALLBACK_IF(l.type != ST_INT || rv.type != ST_INT);       \
    uint32_t r;                                                            \
    SCRIPT_VM_FALLBACK_IF(!IntBinop(i, l.payload, rv.payload, &r));     \
    SCRIPT_VM_CHECK_STORE(s)                                               \
    SCRIPT_VM_DO_STORE(s, r)                                               \
    sp -= 2;                                                               \
    SCRIPT_VM_GO_TO(e->nextEntry);                                         \
  }
#define SCRIPT_VM_FOR_EACH_BINOP(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9)

  {
    const VmEntry* const at = Decoded.entryOf[pc];
    if (!at) {
      if (--n < 0) goto outPc;
      goto handlerAt;
    }
    SCRIPT_VM_GO_TO(at);
  }

pushInt : {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx));
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(e->a);
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

pushGlobal : {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx));
  const ScriptValue& v = e->slotPtr->value;
  SCRIPT_VM_HANDLER_IF(v.type > ST_FLOAT);
  sp->value = v;
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

storeGlobal : {
  SCRIPT_VM_HANDLER_IF(sp == ctx->stack);
  ScriptGlobalSlot* s = e->slotPtr;
  const ScriptValue& top = sp[-1].value;
  SCRIPT_VM_HANDLER_IF(top.type != ST_INT || s->value.type != ST_INT || s->declaredType > ST_INT);
  SCRIPT_VM_DO_STORE(s, top.payload)
  --sp;
  SCRIPT_VM_NEXT();
}

pushFrame : {
  const int32_t index = ctx->call.frameBase + e->a;
  SCRIPT_VM_HANDLER_IF(index < 0 || uint32_t(index) >= uint32_t(sp - ctx->stack) || sp >= StackEnd(ctx));
  const ScriptStackCell& src = ctx->stack[index];
  SCRIPT_VM_HANDLER_IF(src.value.type > ST_FLOAT);
  *sp = src;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

storeFrame : {
  const int32_t index = ctx->call.frameBase + e->a;
  // The top cell itself goes to the handler, which only drops it.
  SCRIPT_VM_HANDLER_IF(index < 0 || sp == ctx->stack || uint32_t(index) >= uint32_t(sp - ctx->stack) - 1);
  ScriptValue& dst = ctx->stack[index].value;
  const ScriptValue& top = sp[-1].value;
  SCRIPT_VM_HANDLER_IF(top.type != dst.type || top.type > ST_FLOAT || top.type == 0);
  dst.payload = top.payload;
  --sp;
  SCRIPT_VM_NEXT();
}

#define SCRIPT_VM_INT_OP(i)                                     \
  op##i : {                                                     \
    SCRIPT_VM_HANDLER_IF(sp < ctx->stack + 2);                           \
    ScriptValue& l = sp[-2].value;                              \
    const ScriptValue& r = sp[-1].value;                        \
    SCRIPT_VM_HANDLER_IF(l.type != ST_INT || r.type != ST_INT);     \
    uint32_t res;                                               \
    SCRIPT_VM_HANDLER_IF(!IntBinop(i, l.payload, r.payload, &res)); \
    l.payload = res;                                            \
    --sp;                                                       \
    SCRIPT_VM_NEXT();                                           \
  }
  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_INT_OP)
#undef SCRIPT_VM_INT_OP

opJump:
  SCRIPT_VM_GO_TO(e->targetEntry);

popJumpIfZero : {
  SCRIPT_VM_HANDLER_IF(sp == ctx->stack || sp[-1].value.type != ST_INT);
  --sp;
  if (sp->value.payload != 0) SCRIPT_VM_NEXT();
  SCRIPT_VM_GO_TO(e->targetEntry);
}

forTest : {
  SCRIPT_VM_HANDLER_IF(sp < ctx->stack + 2);
  const ScriptValue& v = e->slotPtr->value;
  const ScriptValue& step = sp[-1].value;
  const ScriptValue& end = sp[-2].value;
  SCRIPT_VM_HANDLER_IF(v.type != ST_INT || step.type != ST_INT || end.type != ST_INT);
  const int32_t x = int32_t(v.payload), last = int32_t(end.payload);
  sp -= 2;
  if (int32_t(step.payload) < 0 ? x >= last : x <= last) SCRIPT_VM_NEXT();
  SCRIPT_VM_GO_TO(e->targetEntry);
}

dropN : {
  // Plain cells only; a cell owning heap data is released by the handler.
  uint32_t count = uint32_t(e->a);
  if (count > uint32_t(sp - ctx->stack)) count = uint32_t(sp - ctx->stack);
  for (uint32_t i = 1; i <= count; ++i)
    SCRIPT_VM_HANDLER_IF(sp[-int32_t(i)].value.type > ST_FLOAT);
  sp -= count;
  SCRIPT_VM_NEXT();
}

procEntry : {
  // Entered by a call (a return address on top): the caller's frame base goes on the stack and the
  // frame starts above it. Running into a routine is the handler's work.
  SCRIPT_VM_HANDLER_IF(sp < ctx->stack + 2 || sp[-1].value.type != SCRIPT_CODEADDR || sp >= StackEnd(ctx));
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(ctx->call.frameBase);
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  ctx->call.frameBase = int32_t(sp - ctx->stack);
  SCRIPT_VM_NEXT();
}

  SCRIPT_VM_FOR_EACH_BINOP(SCRIPT_VM_OP_STORE)

  // The cases that read int sources: constants and globals only (P), a local among them (F).
#define SCRIPT_VM_V P
#include "terminal/script/script_vm_fast_cases.h"
#undef SCRIPT_VM_V
#define SCRIPT_VM_V F
#include "terminal/script/script_vm_fast_cases.h"
#undef SCRIPT_VM_V

forConst : {
  // push end, push step, for test: both constants are ints.
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  const ScriptValue& v = e->storePtr->value;
  SCRIPT_VM_FALLBACK_IF(v.type != ST_INT);
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  const int32_t x = int32_t(v.payload);
  if (e->y < 0 ? x >= e->x : x <= e->x) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->altEntry);
}


forStep : {
  // forNext with the for variable as the stored global and one source, the step a constant.
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  SCRIPT_VM_CHECK_STORE(s)
  const uint32_t x = s->value.payload + uint32_t(e->v[0]);
  SCRIPT_VM_DO_STORE(s, x)
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  if (e->y < 0 ? int32_t(x) >= e->x : int32_t(x) <= e->x) SCRIPT_VM_GO_TO(e->nextEntry);
  SCRIPT_VM_GO_TO(e->altEntry);
}

callOp : {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx));
  sp->value.type = SCRIPT_CODEADDR;
  sp->value.payload = e->pc + 4;
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_CALL_LIST_PUSH(e->a);
  SCRIPT_VM_GO_TO(e->targetEntry);
}

callEntry : {
  // The entry needs a cell below the return address; both pushes need room.
  SCRIPT_VM_FALLBACK_IF(sp == ctx->stack || sp + 2 > StackEnd(ctx));
  sp[0].value.type = SCRIPT_CODEADDR;
  sp[0].value.payload = e->pc + 4;
  sp[0].owner = OWNER_STACK;
  sp[1].value.type = ST_INT;
  sp[1].value.payload = uint32_t(ctx->call.frameBase);
  sp[1].owner = OWNER_STACK;
  sp += 2;
  SCRIPT_VM_PEAK(sp);
  ScriptStackChanged = 1;
  SCRIPT_VM_CALL_LIST_PUSH(e->a);
  ctx->call.frameBase = int32_t(sp - ctx->stack);
  SCRIPT_VM_GO_TO(e->nextEntry);
}

nothing:
  SCRIPT_VM_NEXT();

returnValue : {
  // The result goes into the caller's result cell, then the frame ends as at endfunc. Only plain
  // cells and a well-formed frame run here; the handler raises every error.
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - ctx->stack);
  SCRIPT_VM_HANDLER_IF(base < 3 || depth <= base);
  const ScriptStackCell& countCell = ctx->stack[base - 3];
  const int32_t count = int32_t(countCell.value.payload), resultIndex = base - 4 - count;
  SCRIPT_VM_HANDLER_IF(countCell.value.type != ST_INT || count < 0 || count > 16 || resultIndex < 0);
  SCRIPT_VM_HANDLER_IF(ctx->stack[resultIndex].value.type > ST_FLOAT);
  for (int32_t i = base; i < depth - 1; ++i)
    SCRIPT_VM_HANDLER_IF(ctx->stack[i].value.type > ST_FLOAT);
  const ScriptStackCell& saved = ctx->stack[base - 1];
  const ScriptStackCell& ret = ctx->stack[base - 2];
  const int32_t callerBase = int32_t(saved.value.payload), address = int32_t(ret.value.payload);
  SCRIPT_VM_HANDLER_IF(saved.value.type != ST_INT || callerBase < 0 || callerBase > 255 || ret.value.type != SCRIPT_CODEADDR ||
      address <= 0 || uint32_t(address) >= ctx->codeSize || uint32_t(address) == e->pc);
  ctx->stack[resultIndex].value = sp[-1].value;
  ctx->stack[resultIndex].owner = OWNER_STACK;
  sp[-1].value.type = 0;
  sp[-1].value.payload = 0;
  sp = ctx->stack + base - 2;
  ctx->call.frameBase = callerBase;
  SCRIPT_VM_CALL_LIST_POP();
  pc = uint32_t(address);
  goto continueAt;
}

endRoutine : {
  const int32_t base = ctx->call.frameBase, depth = int32_t(sp - ctx->stack);
  SCRIPT_VM_HANDLER_IF(base < 2 || depth < base);
  for (int32_t i = base; i < depth; ++i)
    SCRIPT_VM_HANDLER_IF(ctx->stack[i].value.type > ST_FLOAT);
  const ScriptStackCell& saved = ctx->stack[base - 1];
  const ScriptStackCell& ret = ctx->stack[base - 2];
  const int32_t callerBase = int32_t(saved.value.payload), address = int32_t(ret.value.payload);
  SCRIPT_VM_HANDLER_IF(saved.value.type != ST_INT || callerBase < 0 || callerBase > 255 || ret.value.type != SCRIPT_CODEADDR ||
      address <= 0 || uint32_t(address) >= ctx->codeSize || uint32_t(address) == e->pc);
  sp = ctx->stack + base - 2;
  ctx->call.frameBase = callerBase;
  SCRIPT_VM_CALL_LIST_POP();
  pc = uint32_t(address);
  goto continueAt;
}

readElement : {
  SCRIPT_VM_HANDLER_IF(sp >= StackEnd(ctx) || sp - ctx->stack < e->x);
  ElementPlace p;
  SCRIPT_VM_HANDLER_IF(!ElementFast(e, sp[-1].value.type == ST_INT ? sp[-1].value.payload : ~0u,
                   e->x == 2 && sp[-2].value.type == ST_INT ? sp[-2].value.payload : ~0u, &p) &&
      !ElementAddress(e, sp, ctx->stack, &p));
  ScriptLastReadVar = e->a;
  ScriptLastWriteVar = -1;
  sp -= e->x;
  sp->value.type = ST_INT;
  sp->value.payload = ElementValue(p);
  sp->owner = OWNER_STACK;
  ++sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT();
}

writeElement : {
  // The value lies below the indices.
  SCRIPT_VM_HANDLER_IF(sp - ctx->stack < e->x + 1 || sp[-e->x - 1].value.type != ST_INT);
  ElementPlace p;
  SCRIPT_VM_HANDLER_IF(!ElementFast(e, sp[-1].value.type == ST_INT ? sp[-1].value.payload : ~0u,
                   e->x == 2 && sp[-2].value.type == ST_INT ? sp[-2].value.payload : ~0u, &p) &&
      !ElementAddress(e, sp, ctx->stack, &p));
  ScriptLastWriteVar = e->a;
  ScriptLastReadVar = -1;
  if (p.kind != EK_CHAR) GrowLengths(p.header, e->x, sp[-1].value.payload, e->x == 2 ? sp[-2].value.payload : 0);
  const uint32_t stored = sp[-e->x - 1].value.payload;
  if (p.kind == EK_CHAR) ScriptSpaceArena[p.address] = uint8_t(stored);
  else StoreElement(p, e->slotPtr, stored);
  sp -= e->x + 1;
  SCRIPT_VM_NEXT();
}



strAppend : {
  // s = s + "text" with s a declared string global whose block has room for the result: the text goes
  // in place after the old one. That is what the four instructions leave (the copy and the sum on the
  // stack are only passing through): the same bytes in the same block, the type the sum gives (the
  // common encoding), the global marked changed. Anything else (another type or encoding, no room, a
  // result past the longest text, a full stack, a heap work budget that the copies would use up) runs
  // the instructions one by one.
  SCRIPT_VM_FALLBACK_IF(sp + 2 > StackEnd(ctx));
  ScriptGlobalSlot* s = e->storePtr;
  SCRIPT_VM_FALLBACK_IF(ScriptBaseType(s->value.type) != ST_STRING || s->declaredType == 0);
  const int encoding = ScriptTypeEncoding(s->value.type) ? ScriptTypeEncoding(s->value.type) : ceANSI;
  SCRIPT_VM_FALLBACK_IF(encoding != (e->op1 ? int(e->op1) : ceANSI));
  const uint32_t block = s->value.payload;
  const int32_t cap = ScriptHeap_StrCapacity(block);
  SCRIPT_VM_FALLBACK_IF(cap <= 0);
  const uint32_t length = ScriptSpace_TextLen(block, kLongestText);
  const uint32_t total = length + uint32_t(e->y);
  SCRIPT_VM_FALLBACK_IF(total > uint32_t(cap) || total > kLongestText);
  // The heap work the copies would have metered: the pushed copy and, from 1024 bytes on, the sum's
  // own block.
  const uint64_t work = uint64_t(length) + 8 + (total + 5 >= 1024 ? total + 12 : 0);
  SCRIPT_VM_FALLBACK_IF(!ScriptHeap_ChargeBelowLimit(work));
  memcpy(ScriptSpaceArena + block + length, ScriptSpaceArena + e->x, size_t(e->y));
  ScriptSpaceArena[block + total] = 0;
  s->value.type = ScriptEncodingTypeBits(encoding) | ST_STRING;
  ScriptLastAssignChanged = 1;
  ScriptVm_MarkSlotChanged(s);
  ScriptHeapChanged = 1;
  SCRIPT_VM_PEAK(sp + 2);
  ScriptStackChanged = 1;
  SCRIPT_VM_GO_TO(e->nextEntry);
}






fallback:
  n += e->count - 1;
  goto* e->plain;

shortSlice:
  // The entry stands for more instructions than the slice has left: its first one alone, if any.
  n += e->count;
  if (n <= 0) goto out;
  --n;
  goto* e->plain;

resync:
  // An offset that starts no decoded instruction (or the code end): the handler path takes it.
  pc = e->pc;
  if (pc >= ctx->codeSize || --n < 0) goto outPc;
  goto handlerAt;

handler:
  pc = e->pc;
handlerAt:
  ctx->codePtr = ctx->codeStart + pc + 1;
  ctx->depth = uint32_t(sp - ctx->stack);
  ctx->stackPeak = uint32_t(peak - ctx->stack);
  {
    const uint32_t at = pc;
    RunTable[ScriptSpaceArena[ctx->codeStart + pc]](ctx);
    sp = ctx->stack + ctx->depth;
    peak = ctx->stack + ctx->stackPeak;
    pc = ctx->codePtr - ctx->codeStart;
    // An instruction that left the program counter where it was ends the slice, as in the debug loop.
    if (st->resultCode || !ctx->call.continueFlag || pc >= ctx->codeSize || pc == at) goto outPc;
  }
  // A handler that changed the code or the tables ends the slice; the next one decodes again.
  if (!DecodedIsCurrent(ctx)) goto outPc;
continueAt : {
    const VmEntry* const at = Decoded.entryOf[pc];
    if (!at) {
      if (--n < 0) goto outPc;
      goto handlerAt;
    }
    SCRIPT_VM_GO_TO(at);
  }

out:
  pc = e->pc;
outPc:
  ctx->codePtr = ctx->codeStart + pc;
  ctx->depth = uint32_t(sp - ctx->stack);
  ctx->stackPeak = uint32_t(peak - ctx->stack);
  return st->resultCode;
#undef SCRIPT_VM_FOR_EACH_BINOP
#undef SCRIPT_VM_SSS_OP_OP
#undef SCRIPT_VM_SS_OP_JUMPZ
#undef SCRIPT_VM_OP_STORE
#undef SCRIPT_VM_S_OP_STORE
#undef SCRIPT_VM_SS_OP_STORE
#undef SCRIPT_VM_S_OP
#undef SCRIPT_VM_SS_OP
#undef SCRIPT_VM_CALL_LIST_POP
#undef SCRIPT_VM_CALL_LIST_PUSH
#undef SCRIPT_VM_PEAK
#undef SCRIPT_VM_DO_STORE
#undef SCRIPT_VM_CHECK_STORE
#undef SCRIPT_VM_SOURCE_OWNER_F
#undef SCRIPT_VM_SOURCE_OWNER_P
#undef SCRIPT_VM_SOURCE_F
#undef SCRIPT_VM_SOURCE_P
#undef SCRIPT_VM_HANDLER_IF
#undef SCRIPT_VM_FALLBACK_IF
#undef SCRIPT_VM_NEXT
#undef SCRIPT_VM_GO_TO
#undef SCRIPT_VM_DISPATCH
}

}  // namespace script_vm_detail
