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

// The terminal is linked into each program as a static library, so the loop may reach the script space
// and the change marks it sets on nearly every case directly, without a table of addresses between.
extern uint8_t ScriptSpaceArena[SCRIPT_SPACE_SIZE] __attribute__((visibility("hidden")));
extern int ScriptStackChanged __attribute__((visibility("hidden")));
extern int ScriptGlobalsChanged __attribute__((visibility("hidden")));
extern int ScriptWatchedGlobalChanged __attribute__((visibility("hidden")));
extern int32_t ScriptLastReadVar __attribute__((visibility("hidden")));
extern int32_t ScriptLastWriteVar __attribute__((visibility("hidden")));
extern uint64_t ScriptHeapWork __attribute__((visibility("hidden")));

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
// The cell `bytes` bytes above (or below) `cell`.
inline ScriptStackCell* CellAt(ScriptStackCell* cell, int32_t bytes) {
  return reinterpret_cast<ScriptStackCell*>(reinterpret_cast<char*>(cell) + bytes);
}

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
// A character of a string global found before: the same value, no allocation since, not empty, the
// index below the block's capacity.
inline bool StringCharFast(const VmEntry* e, uint64_t key, uint32_t index, ElementPlace* out) {
  if (key != e->strKey || e->strStamp != ScriptHeapWork) return false;
  const uint32_t p = uint32_t(key >> 32);
  if (ScriptSpaceArena[p] == 0 || index >= e->strCap) return false;
  *out = ElementPlace{p + index, EK_CHAR, nullptr};
  return true;
}

// kDims 0: the entry's own number of dimensions, read from it; 1 or 2 for an entry known to have that.
template <int kDims>
inline bool ElementFastIn(const VmEntry* e, uint32_t first, uint32_t second, ElementPlace* out) {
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
  if (kDims == 2 || (kDims == 0 && e->x == 2)) {
    const uint32_t rowLength = uint32_t(sizes >> 32);
    if (second >= rowLength) return false;
    index = first * rowLength + second;
  }
  *out = ElementPlace{p + uint32_t(sizeof(tArrayHeader)) + index * e->fastStride + e->fastOffset, e->fastKind, h};
  return true;
}
inline bool ElementFast(const VmEntry* e, uint32_t first, uint32_t second, ElementPlace* out) {
  return ElementFastIn<0>(e, first, second, out);
}

// ElementAddress for k int indices (i1 pushed first, i2 on top for two), a string's character first.
[[gnu::noinline]] bool ElementLookup(const VmEntry* e, uint32_t i1, uint32_t i2, ElementPlace* out) {
  if (e->x == 1 && e->y < 0) {
    // A character of a string global: as ElementAddress finds it.
    const ScriptValue& v = e->slotPtr->value;
    if (ScriptBaseType(v.type) == ST_STRING) {
      const char* text = ScriptSpace_Text(v.payload);
      if (!text || !*text) return false;
      int32_t cap = ScriptHeap_StrCapacity(v.payload);
      // Remembered for StringCharFast when the whole block lies in the heap.
      if (cap > 0 && ScriptSpace_InRange(v.payload, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE) &&
          SCRIPT_SPACE_HEAP + SCRIPT_SPACE_HEAP_SIZE - v.payload >= uint32_t(cap)) {
        memcpy(&e->strKey, &v, sizeof e->strKey);
        e->strCap = uint32_t(cap);
        e->strStamp = ScriptHeapWork;
      }
      if (cap <= 0) cap = int32_t(ScriptSpace_TextLen(v.payload, 32767)) + 1;
      if (int32_t(i1) < 0 || int32_t(i1) >= cap) return false;
      const uint32_t a = v.payload + i1;
      if (!ScriptSpace_InRange(a, SCRIPT_SPACE_HEAP, SCRIPT_SPACE_HEAP_SIZE)) return false;
      *out = ElementPlace{a, EK_CHAR, nullptr};
      return true;
    }
  }
  const ScriptStackCell cells[2] = {{{ST_INT, i1}, OWNER_STACK}, {{ST_INT, i2}, OWNER_STACK}};
  return ElementAddress(e, cells + e->x, cells, out);
}

// ElementFast for a read, which may also be of a string's character.
inline bool ReadFast(const VmEntry* e, uint32_t first, uint32_t second, ElementPlace* out) {
  if (ElementFast(e, first, second, out)) return true;
  uint64_t key;
  memcpy(&key, &e->slotPtr->value, sizeof key);
  return StringCharFast(e, key, first, out);
}

// The element of `e` when it is in the array `known` found its element `at` in by the same indices:
// both remember the array the global holds now (so the same element type and stride, and an index
// `known` found in range), `e` its own member.
inline bool ElementBeside(const VmEntry* e, const VmEntry* known, const ElementPlace& at, ElementPlace* out) {
  uint64_t key;
  memcpy(&key, &known->slotPtr->value, sizeof key);
  if (key != known->fastKey || key == 0 || e->fastKey != key || e->fastSizes != known->fastSizes) return false;
  *out = ElementPlace{at.address - known->fastOffset + e->fastOffset, e->fastKind, at.header};
  return true;
}

// The value of an element found in place, as the read puts it on the stack.
inline uint32_t ElementValue(const ElementPlace& p) {
  return p.kind == EK_INT    ? Load32(p.address)
         : p.kind == EK_BYTE ? uint32_t(ScriptSpaceArena[p.address])
                             : uint32_t(int32_t(int8_t(ScriptSpaceArena[p.address])));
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

// The running slice: its exec state (the handlers' way to the result code) and the code and dispatch
// tables it decoded for. A handler that runs a slice of its own changes them; its caller puts them back.
struct Running {
  ScriptExecState* state;
  uint32_t codeGeneration, tableGeneration;
};
Running Run{};
// The stack peak as a cell, while the cases run as functions.
[[maybe_unused]] ScriptStackCell* PeakTop = nullptr;

}  // namespace

// The full-speed loop: no line tracking; it runs the decoded form, rebuilt whenever the code or the
// dispatch tables changed. The stack top and the stack peak stay out of the context while the plain and
// fused cases run in place, and go back to it before any handler runs. A slice counts original
// instructions: a fused entry counts every instruction it stands for, and one that does not fit in the
// rest of the slice runs its first instruction alone, so slices end where they always did.
//
// The cases are written once (script_vm_fast_plain.h, script_vm_fast_cases.h). Where the compiler can
// promise tail calls, each case is a function of the loop's state (context, entry, stack top, peak,
// count, value) that ends by tail-calling the next one, so that every case keeps that state in the same
// registers; elsewhere the cases are labels of one function that jump to each other.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::musttail)
#define SCRIPT_VM_TAIL_CALLS 1
#endif
#endif

#if SCRIPT_VM_TAIL_CALLS
// The one context lies at its fixed place in the script space (ContextOf hands out no other), so the
// cases address it directly and their four arguments (entry, stack top, value, count) keep to registers
// that leave enough free for the work; the stack peak lives beside them.
#define SCRIPT_VM_ARGS const VmEntry *e, ScriptStackCell *sp, uint32_t acc, int n
#define SCRIPT_VM_PASS e, sp, acc, n
#define ctx (reinterpret_cast<ScriptContext*>(ScriptSpaceArena + SCRIPT_SPACE_CONTEXT))
#define SCRIPT_VM_CASE_DEF(name) int name(SCRIPT_VM_ARGS)
#define SCRIPT_VM_TO(to)                                                                     \
  do {                                                                                       \
    [[clang::musttail]] return reinterpret_cast<VmCase>(const_cast<void*>(to))(SCRIPT_VM_PASS); \
  } while (0)
#define SCRIPT_VM_TO_CASE(name)                          \
  do {                                                   \
    [[clang::musttail]] return name(SCRIPT_VM_PASS);     \
  } while (0)
#define SCRIPT_VM_ADDR(name) reinterpret_cast<const void*>(&name)
#define SCRIPT_VM_PEAK(top) \
  if ((top) > PeakTop) PeakTop = (top)
#define SCRIPT_VM_PEAK_SAVE() ctx->stackPeak = uint32_t(PeakTop - ctx->stack)
#define SCRIPT_VM_PEAK_LOAD() PeakTop = ctx->stack + ctx->stackPeak
#else
#define SCRIPT_VM_CASE_DEF(name) name:
#define SCRIPT_VM_TO(to) goto*(to)
#define SCRIPT_VM_TO_CASE(name) goto name
#define SCRIPT_VM_ADDR(name) &&name
#define SCRIPT_VM_PEAK(top) \
  if ((top) > peak) peak = (top)
#define SCRIPT_VM_PEAK_SAVE() ctx->stackPeak = uint32_t(peak - ctx->stack)
#define SCRIPT_VM_PEAK_LOAD() peak = ctx->stack + ctx->stackPeak
#endif

#define SCRIPT_VM_GO_TO(entry)                   \
  do {                                           \
    e = (entry);                                 \
    n -= e->count;                               \
    if (n < 0) [[unlikely]]                      \
      SCRIPT_VM_TO_CASE(shortSlice);             \
    SCRIPT_VM_TO(e->run);                        \
  } while (0)
#define SCRIPT_VM_NEXT() SCRIPT_VM_GO_TO(e->plainNextEntry)
#define SCRIPT_VM_CONSUME() SCRIPT_VM_TO(e->consume)
#define SCRIPT_VM_CONTINUE_AT(offset) \
  do {                                \
    acc = (offset);                   \
    SCRIPT_VM_TO_CASE(continueAt);    \
  } while (0)
#define SCRIPT_VM_OUT(offset)  \
  do {                         \
    acc = (offset);            \
    SCRIPT_VM_TO_CASE(outPc);  \
  } while (0)
// A fused case that meets anything but its plain path runs its first instruction alone; a plain case
// that meets anything but the plain int path hands the instruction to its handler.
#define SCRIPT_VM_FALLBACK_IF(c) \
  if (__builtin_expect(!!(c), 0)) SCRIPT_VM_TO_CASE(fallback)
#define SCRIPT_VM_HANDLER_IF(c) \
  if (__builtin_expect(!!(c), 0)) SCRIPT_VM_TO_CASE(handlerPath)
// Reads source i of a fused entry as an int; falls back when it is not one. P: a constant or a global
// (a cell the entry points at). F: that or a local, which must lie below the stack top the run started
// with.
#define SCRIPT_VM_SOURCE_P(i, out)                      \
  do {                                                  \
    const ScriptValue* src_ = e->src[i];                \
    SCRIPT_VM_FALLBACK_IF(src_->type != ST_INT);        \
    out = src_->payload;                                \
  } while (0)
#define SCRIPT_VM_SOURCE_F(i, out)                                     \
  do {                                                                 \
    const ScriptValue* src_ = e->src[i];                               \
    if (!src_) {                                                       \
      const int32_t ix_ = ctx->call.frameBase + e->v[i];               \
      SCRIPT_VM_FALLBACK_IF(ix_ < 0);                                  \
      const ScriptStackCell* cell_ = ctx->stack + ix_;                 \
      SCRIPT_VM_FALLBACK_IF(cell_ >= sp);                              \
      src_ = &cell_->value;                                            \
    }                                                                  \
    SCRIPT_VM_FALLBACK_IF(src_->type != ST_INT);                       \
    out = src_->payload;                                               \
  } while (0)
// The owner a push of source i gives its cell: a local's own, else the stack's.
#define SCRIPT_VM_SOURCE_OWNER_P(i) OWNER_STACK
#define SCRIPT_VM_SOURCE_OWNER_F(i) (e->src[i] ? OWNER_STACK : ctx->stack[ctx->call.frameBase + e->v[i]].owner)
// Stores an int into the run's global as the store-global case does; falls back otherwise.
#define SCRIPT_VM_CHECK_STORE(slotVar)         \
  ScriptGlobalSlot* slotVar = e->storePtr;     \
  SCRIPT_VM_FALLBACK_IF(slotVar->value.type != ST_INT || slotVar->declaredType > ST_INT);
#define SCRIPT_VM_DO_STORE(slotVar, stored)  \
  if (slotVar->value.payload != (stored)) {  \
    slotVar->value.payload = (stored);       \
    ScriptVm_MarkSlotChanged(slotVar);       \
  }
// Room above the top for a statement's pushes; the statement's peak, top and changed mark.
#define SCRIPT_VM_ROOM() \
  SCRIPT_VM_FALLBACK_IF(uintptr_t(sp) + uint32_t(e->roomBytes) > uintptr_t(StackEnd(ctx)))
#define SCRIPT_VM_COMMIT()                        \
  do {                                            \
    SCRIPT_VM_PEAK(CellAt(sp, e->peakBytes));     \
    sp = CellAt(sp, e->deltaBytes);               \
    if (e->pushes) ScriptStackChanged = 1;        \
  } while (0)
// Finds the element of `el` by k indices (i1 pushed first): in the array it last found one in, else by
// the handler's lookup.
#define SCRIPT_VM_FIND(el, k, i1, i2, place)                                   \
  if (!ElementFast(el, (k) == 2 ? (i2) : (i1), (i1), &place))                 \
  SCRIPT_VM_FALLBACK_IF(!ElementLookup(el, (i1), (i2), &place))
// Returns `value` as the routine's result, as the return-value handler takes it from the cell below
// `top` (the stack top after the run's pushes): a well-formed frame (argument count, return address, the
// caller's frame base) whose cells below the top the run started with are plain. `selfPc` is the
// return instruction's own offset.
#define SCRIPT_VM_RETURN_VALUE(TOP_, SELF_PC_, LOCALS_)                                                          \
  ScriptStackCell* const frame_ = ctx->stack + ctx->call.frameBase;                                         \
  {                                                                                                          \
    const int32_t base_ = ctx->call.frameBase;                                                               \
    SCRIPT_VM_FALLBACK_IF(uint32_t(base_ - 3) > SCRIPT_STACK_CELLS - 3 || (TOP_) <= frame_);                  \
    const uint32_t count_ = frame_[-3].value.payload;                                                        \
    SCRIPT_VM_FALLBACK_IF(frame_[-3].value.type != ST_INT || count_ > 16 || int32_t(count_) > base_ - 4);    \
  }                                                                                                          \
  ScriptStackCell* const result_ = frame_ - 4 - frame_[-3].value.payload;                                   \
  SCRIPT_VM_FALLBACK_IF(result_->value.type > ST_FLOAT);                                                     \
  {                                                                                                          \
    const ScriptStackCell* const locals_ = (TOP_) - 1 < sp ? (TOP_) - 1 : sp;                                \
    LOCALS_(frame_, locals_)                                                                                 \
  }                                                                                                          \
  const uint32_t callerBase_ = frame_[-1].value.payload, address_ = frame_[-2].value.payload;               \
  SCRIPT_VM_FALLBACK_IF(frame_[-1].value.type != ST_INT || callerBase_ > 255 ||                              \
                        frame_[-2].value.type != SCRIPT_CODEADDR || address_ - 1 >= ctx->codeSize - 1 ||     \
                        address_ == (SELF_PC_));
#define SCRIPT_VM_RETURN_VALUE_COMMIT(TOP_, VALUE_)                \
  (TOP_)[-1].value = ScriptValue{0, 0};                           \
  result_->value = ScriptValue{ST_INT, (VALUE_)};                 \
  result_->owner = OWNER_STACK;                                  \
  sp = frame_ - 2;                                               \
  ctx->call.frameBase = int32_t(callerBase_);                    \
  SCRIPT_VM_CALL_LIST_POP();                                     \
  {                                                              \
    const VmEntry* const to_ = Decoded.entryOf[address_];        \
    if (!to_) [[unlikely]]                                       \
      SCRIPT_VM_CONTINUE_AT(address_);                           \
    SCRIPT_VM_GO_TO(to_);                                        \
  }
#define SCRIPT_VM_CALL_LIST_PUSH(id)                  \
  do {                                                \
    const int32_t calls_ = ctx->callCount;            \
    if (uint32_t(calls_) < 40) {                      \
      ctx->callList[calls_] = (id);                   \
      ctx->callCount = calls_ + 1;                    \
    }                                                 \
  } while (0)
#define SCRIPT_VM_CALL_LIST_POP() \
  if (ctx->callCount > 0) --ctx->callCount
#define SCRIPT_VM_FOR_EACH_BINOP(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9)

#define SCRIPT_VM_BINOP_ADDRS(prefix)                                                                  \
  SCRIPT_VM_ADDR(prefix##0), SCRIPT_VM_ADDR(prefix##1), SCRIPT_VM_ADDR(prefix##2), SCRIPT_VM_ADDR(prefix##3), \
      SCRIPT_VM_ADDR(prefix##4), SCRIPT_VM_ADDR(prefix##5), SCRIPT_VM_ADDR(prefix##6), SCRIPT_VM_ADDR(prefix##7), \
      SCRIPT_VM_ADDR(prefix##8), SCRIPT_VM_ADDR(prefix##9)
// The cases by code; the cases that read sources have a variant for runs with a local among them.
#define SCRIPT_VM_CASES(V)                                                                                 \
  SCRIPT_VM_ADDR(handlerPath), SCRIPT_VM_ADDR(pushInt), SCRIPT_VM_ADDR(pushGlobal), SCRIPT_VM_ADDR(storeGlobal), \
      SCRIPT_VM_ADDR(pushFrame), SCRIPT_VM_ADDR(storeFrame), SCRIPT_VM_BINOP_ADDRS(op), SCRIPT_VM_ADDR(opJump),  \
      SCRIPT_VM_ADDR(popJumpIfZero), SCRIPT_VM_ADDR(forTest), SCRIPT_VM_ADDR(dropN), SCRIPT_VM_ADDR(procEntry),  \
      SCRIPT_VM_ADDR(resync), SCRIPT_VM_ADDR(callOp), SCRIPT_VM_ADDR(endRoutine), SCRIPT_VM_ADDR(returnValue),   \
      SCRIPT_VM_ADDR(nothing), SCRIPT_VM_ADDR(readElement), SCRIPT_VM_ADDR(writeElement),                       \
      SCRIPT_VM_ADDR(handlerPath), SCRIPT_VM_ADDR(prodS##V), SCRIPT_VM_BINOP_ADDRS(prodSS##V),                  \
      SCRIPT_VM_BINOP_ADDRS(prodSSS##V), SCRIPT_VM_BINOP_ADDRS(prodSSOS##V), SCRIPT_VM_BINOP_ADDRS(prodTopS##V), \
      SCRIPT_VM_BINOP_ADDRS(prodTopTop##V), SCRIPT_VM_ADDR(prodTop##V), SCRIPT_VM_ADDR(prodRead##V),            \
      SCRIPT_VM_ADDR(prodSRead##V), SCRIPT_VM_ADDR(prodReadS##V), SCRIPT_VM_ADDR(prodReadRead##V),              \
      SCRIPT_VM_ADDR(consPush##V), SCRIPT_VM_ADDR(consSetTop), SCRIPT_VM_ADDR(consStore),                       \
      SCRIPT_VM_ADDR(consJumpZ), SCRIPT_VM_ADDR(consReturn), SCRIPT_VM_ADDR(consWrite1##V),                      \
      SCRIPT_VM_BINOP_ADDRS(consSOpStore##V), SCRIPT_VM_BINOP_ADDRS(consSOpPush##V), SCRIPT_VM_ADDR(forConst),  \
      SCRIPT_VM_ADDR(forNext##V), SCRIPT_VM_ADDR(forStep), SCRIPT_VM_ADDR(callEntry), SCRIPT_VM_ADDR(strAppend), \
      SCRIPT_VM_ADDR(callArg##V), SCRIPT_VM_BINOP_ADDRS(callArgOp##V), \
      SCRIPT_VM_BINOP_ADDRS(elemS##V), SCRIPT_VM_BINOP_ADDRS(elemRR##V), SCRIPT_VM_BINOP_ADDRS(test##V), \
      SCRIPT_VM_BINOP_ADDRS(set##V), SCRIPT_VM_BINOP_ADDRS(sreadSet1##V), SCRIPT_VM_ADDR(put1##V),       \
      SCRIPT_VM_ADDR(put2##V), SCRIPT_VM_BINOP_ADDRS(sreadSet2##V), SCRIPT_VM_ADDR(consWrite2##V), \
      SCRIPT_VM_ADDR(forStepDown)

// The decoded form for the context's code, with the cases linked in.
#define SCRIPT_VM_ENSURE_DECODED(cases, frameCases)                      \
  static_assert(sizeof cases / sizeof cases[0] == kCodeCount, "one case per code"); \
  static_assert(sizeof frameCases / sizeof frameCases[0] == kCodeCount, "one case per code"); \
  if (!DecodedIsCurrent(ctx)) {                                          \
    BuildDecoded(ctx);                                                   \
    LinkDecoded(cases, frameCases);                                      \
  }

#if SCRIPT_VM_TAIL_CALLS
namespace {
using VmCase = int (*)(SCRIPT_VM_ARGS);
SCRIPT_VM_CASE_DEF(shortSlice);
SCRIPT_VM_CASE_DEF(fallback);
SCRIPT_VM_CASE_DEF(handlerPath);
SCRIPT_VM_CASE_DEF(handlerAt);
SCRIPT_VM_CASE_DEF(continueAt);
SCRIPT_VM_CASE_DEF(outPc);

#include "terminal/script/script_vm_fast_body.h"

const void* const kCases[] = {SCRIPT_VM_CASES(P)};
const void* const kFrameCases[] = {SCRIPT_VM_CASES(F)};
}  // namespace

#undef ctx
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n) {
  SCRIPT_VM_ENSURE_DECODED(kCases, kFrameCases)
  Run = Running{st, Decoded.codeGeneration, Decoded.tableGeneration};
  PeakTop = ctx->stack + ctx->stackPeak;
  const uint32_t pc = ctx->codePtr - ctx->codeStart;   // the caller checked it is inside the code
  return continueAt(nullptr, ctx->stack + ctx->depth, pc, n);
}
#else
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n) {
  static const void* const kCases[] = {SCRIPT_VM_CASES(P)};
  static const void* const kFrameCases[] = {SCRIPT_VM_CASES(F)};
  SCRIPT_VM_ENSURE_DECODED(kCases, kFrameCases)
  Run = Running{st, Decoded.codeGeneration, Decoded.tableGeneration};
  const VmEntry* e = nullptr;
  ScriptStackCell* sp = ctx->stack + ctx->depth;
  ScriptStackCell* peak = ctx->stack + ctx->stackPeak;
  uint32_t acc = ctx->codePtr - ctx->codeStart;   // the caller checked it is inside the code
  SCRIPT_VM_TO_CASE(continueAt);

#include "terminal/script/script_vm_fast_body.h"
}
#endif

}  // namespace script_vm_detail
