/*
 * Runs the script instructions that read, write and take the address of array elements and struct
 * members, call a member's method and read constants. A handler decodes its operands, which also
 * moves the program counter, finds the variable or constant entry, and passes it with the path to
 * ScriptResolveComponent. That function pops the indices from the stack and yields the member,
 * address, type and size. If the member has an accessor, the accessor takes over; otherwise the
 * handler moves the data itself. On a write the indices lie above the value to store, so the value
 * is on top only once the path has been resolved.
 */
#include "terminal/script/script_run_access.h"

#include <cstring>

#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

// A read instruction records its reference in the first and resets the second to -1; a write does
// the reverse. Constant reads, address and method instructions leave both alone.
int32_t ScriptLastReadVar = -1, ScriptLastWriteVar = -1;

int ScriptMethodArgCount;

namespace {

// A zeroed area a failed path points at (inside the dummy region, which nothing else uses past the
// dummy slot); cleared at every resolution that may hand it out.
constexpr uint32_t kScratch = SCRIPT_SPACE_DUMMY + 96;
constexpr uint32_t kScratchSize = 64;
static_assert(96 + kScratchSize <= SCRIPT_SPACE_DUMMY_SIZE, "scratch area fits the dummy region");

uint32_t Scratch() {
  memset(ScriptSpace_At(kScratch), 0, kScratchSize);
  return kScratch;
}

// Path bytes up to 223 choose a struct member, 224 to 238 a member of the array header, and 254
// takes an index from the stack.
constexpr uint8_t kIndex = 0xFE;
bool IsArrayFunction(uint8_t b) { return (b >= 240 && b <= 253) || b == 255; }

// The array header at an address; null when it would not fit the space or lies off its 4-byte grid
// (a forged array value), which the accesses treat as no array.
tArrayHeader* HeaderAt(uint32_t a) {
  if (a & 3) return nullptr;
  return static_cast<tArrayHeader*>(ScriptSpace_Span(a, sizeof(tArrayHeader)));
}

// An address moved by a byte distance; 0 (no memory) when the result leaves the address space.
uint32_t Offset(uint32_t a, int64_t by) {
  // The sum is made in 64 bits, so a large index times the element size cannot wrap round into a
  // valid-looking address.
  int64_t r = int64_t(a) + by;
  return (a == 0 || r <= 0 || r >= int64_t(SCRIPT_SPACE_SIZE)) ? 0 : uint32_t(r);
}

// Takes one dimension off the type by shifting the dimension flags down a bit: two left (0x3000)
// become one (0x1000), then none.
uint32_t StepDimension(uint32_t t) { return (t & ~STF_ARRAY) | (((t & STF_ARRAY) >> 1) & STF_ARRAY); }

int32_t DescSize(uint32_t t) {
  if (t & STF_REF) return 4;
  return ScriptMem_ElementSize(t & ~(STF_ARRAY | STF_RAWPTR));
}

// Memory a pointer may designate (heap, code, stack cells, globals, run-time area, scratch).
bool KnownMemory(ScriptContext* ctx, uint32_t a) {
  int region = ScriptRt(ctx, a);
  return region != SMR_UNKNOWN;
}

struct Operands {
  int32_t ref;
  // The length byte counts itself and the three reference bytes, so its maximum of 16 leaves 12
  // bytes of path.
  uint8_t path[12];
  int pathLength;
  // 1 or -1 when a read is followed by a post-increment or post-decrement byte, otherwise 0.
  int suffix;
};

// Reads the length byte, the 24-bit reference and the path; moves the program counter past them.
bool ReadOperands(ScriptContext* ctx, int opcode, Operands* o) {
  if (!ScriptVm_HasOperand(ctx, 4)) {
    ScriptRaiseError(ctx, 102);
    return false;
  }
  const uint8_t* p = ScriptVm_Operand(ctx);
  int length = p[0];
  if (length < 4 || length > 16) {
    ScriptRaiseError(ctx, 129);
    return false;
  }
  if (!ScriptVm_HasOperand(ctx, uint32_t(length))) {
    ScriptRaiseError(ctx, 102);
    return false;
  }
  o->ref = int32_t(ScriptVm_U24(p + 1));
  // Sign-extends the 24-bit reference: 0xFFFFFF becomes -1. Handlers mask it back to 24 bits to
  // find the variable, while SlotOf relies on the sign.
  if (o->ref & 0x800000) o->ref -= 0x1000000;
  o->pathLength = length - 4;
  memcpy(o->path, p + 4, size_t(o->pathLength));
  o->suffix = 0;
  ctx->codePtr += uint32_t(length);
  // The byte after a read's operands is consumed here when it is 0x21 or 0x22, so the step happens
  // as part of the read and is not executed again by itself.
  if (opcode == 0x17 && ScriptVm_HasOperand(ctx, 1)) {
    uint8_t s = *ScriptVm_Operand(ctx);
    if (s == 0x21 || s == 0x22) {
      o->suffix = s == 0x21 ? 1 : -1;
      ++ctx->codePtr;
    }
  }
  return true;
}

// Gives -1 for a reference that is no global slot; the write handler then picks the stack as owner
// of a new string block.
int SlotOf(int32_t ref) { return ref >= 0 && ref < int32_t(SCRIPT_GLOBAL_SLOTS) ? ref : -1; }

void RaiseAccess(ScriptContext* ctx, int err, const char* detail) {
  if (err == 22 && detail) ScriptRaiseErrorText(ctx, 22, detail);
  else ScriptRaiseError(ctx, err);
}

// Calls the array function of a one-byte path; false when the path is no array function.
bool ArrayFunctionPath(ScriptContext* ctx, const Operands& o, const ScriptValue* v, int write) {
  if (o.pathLength != 1 || !IsArrayFunction(o.path[0])) return false;
  // The path byte less 240 is the function's token: 241 gives 1, which is cap. The result stays
  // true when the function fails, because the error is raised here and the caller has only to
  // stop.
  int err = ScriptArray_Function(ctx, o.path[0] - 240, v, write);
  if (err) ScriptRaiseError(ctx, err);
  return true;
}

struct Resolved {
  const ScriptTypeMember* member = nullptr;
  int32_t size = 0;
  // Can be 0 even when the resolver returns no error, which means the element lies in no reachable
  // memory. Callers must test it separately before any access.
  uint32_t address = 0;
  uint32_t type = 0;
};

int Resolve(ScriptContext* ctx, const ScriptValue* v, const Operands& o, uint8_t* desc, Resolved* r, int mode) {
  return ScriptResolveComponent(ctx, v, o.path, o.pathLength, desc, &r->member, &r->size, &r->address, &r->type,
                                mode);
}

ScriptMemberHandler HandlerOf(const ScriptTypeMember* m) { return ScriptMemberAccessor(m); }

// Pushes the element a resolved path designates (a cell already counted on the stack).
int PushElement(ScriptContext* ctx, const Resolved& r, int step, const char* where) {
  ScriptStackCell* c = ScriptVm_Push(ctx, 100);
  if (!c) return 100;
  if (r.size > 4) {
    // An element of type 41 is itself an eight-byte value. One with a data block is copied so that
    // the stack gets a block of its own; others are copied as they are.
    if ((r.type & ~STF_ENCODING) == (STF_RAWPTR | 41u)) {
      const ScriptValue* src = static_cast<const ScriptValue*>(ScriptSpace_Span(r.address, 8));
      if (src && ScriptVal_NeedsDataBlock(src->type)) ScriptVal_Copy(src, &c->value, OWNER_STACK);
      else if (src) c->value = *src;
      return 0;
    }
    uint32_t block = ScriptHeap_Alloc(r.size, OWNER_STACK);
    if (!block) {
      ScriptRaiseErrorText(ctx, 41, where);
      return 41;
    }
    // The cell takes the block before the copy is made, so a failing copy leaves the block
    // attached to the stack and not lost.
    c->value.type = r.type & ~STF_RAWPTR;
    c->value.payload = block;
    if (!ScriptMem_CopyOut(ctx, r.type, r.address, 0, block)) {
      ScriptRaiseErrorText(ctx, 11, where);
      return 11;
    }
    return 0;
  }
  int err = ScriptMem_ReadScalar(r.type, step, OWNER_STACK, &c->value, r.address, r.member);
  if (err) ScriptRaiseError(ctx, err);
  return err;
}

void RunReadArray(ScriptContext* ctx) {
  if (ctx->depth >= SCRIPT_STACK_CELLS) {
    ScriptRaiseError(ctx, 100);
    return;
  }
  Operands o;
  if (!ReadOperands(ctx, 0x17, &o)) return;
  ScriptLastReadVar = o.ref;
  ScriptLastWriteVar = -1;
  ScriptValue* v = ScriptVarAddress(ctx, uint32_t(o.ref) & 0xFFFFFF);
  // ScriptVarAddress reports a bad reference through the execution state, so this must be tested
  // before `v` is used.
  if (Script_ExecState()->resultCode) return;
  if (ArrayFunctionPath(ctx, o, v, 0)) return;
  if (o.pathLength == 0) {
    // A pointer parameter read by its name: a copy of the value it points at.
    const ScriptValue* target = v;
    // Stops after three hops, so a reference that leads back to itself cannot loop for ever. A
    // target that is still a pointer or an array is refused below.
    for (int hop = 0; target && hop < 3 && (target->type & STF_PTR) == STF_REF && !(target->type & STF_ARRAY); ++hop)
      target = ScriptRt(ctx, target->payload) == SMR_UNKNOWN ? nullptr : Script_ValueAt(target->payload);
    if (!target || (target->type & (STF_PTR | STF_ARRAY))) return RaiseAccess(ctx, 22, "pointer access");
    ScriptStackCell* c = ScriptVm_Push(ctx, 100);
    if (!c) return;
    if (!ScriptVal_Copy(target, &c->value, OWNER_STACK)) ScriptRaiseError(ctx, 11);
    return;
  }
  Resolved r;
  int err = Resolve(ctx, v, o, nullptr, &r, 0);
  if (err) return RaiseAccess(ctx, err, "struct/array access");
  if (!r.address) return RaiseAccess(ctx, 22, "struct/array access");
  // In mode 0 the accessor pushes the member's value itself, so nothing more may be pushed here.
  if (ScriptMemberHandler h = HandlerOf(r.member)) {
    err = h(ctx, r.member, 0, r.address, r.type);
    if (err) ScriptRaiseError(ctx, err);
    return;
  }
  PushElement(ctx, r, o.suffix, "in ReadArray");
}

// Bytes a string needs in the member's block: its UTF-8 size when re-encoded.
int32_t TextBytes(const ScriptValue* v) {
  const char* text = ScriptVal_Text(v);
  if (!text) return 0;
  return ScriptStrUtf8Size(v->type, text);
}

void RunWriteArray(ScriptContext* ctx) {
  Operands o;
  if (!ReadOperands(ctx, 0x18, &o)) return;
  ScriptLastWriteVar = o.ref;
  ScriptLastReadVar = -1;
  ScriptValue* var = ScriptVarAddress(ctx, uint32_t(o.ref) & 0xFFFFFF);
  if (Script_ExecState()->resultCode) return;
  if (ArrayFunctionPath(ctx, o, var, 1)) return;
  Resolved r;
  int err = Resolve(ctx, var, o, nullptr, &r, 1);
  if (err) return RaiseAccess(ctx, err, "struct/array access");
  if (!r.address) return RaiseAccess(ctx, 22, "struct/array access");
  // In mode 1 the accessor pops the value to store, which is why this branch returns without the
  // drop at the end.
  if (ScriptMemberHandler h = HandlerOf(r.member)) {
    err = h(ctx, r.member, 1, r.address, r.type);
    if (err) ScriptRaiseError(ctx, err);
    return;
  }
  ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) return (void)ScriptRaiseError(ctx, 101);
  const ScriptTypeDesc* headerDesc = ScriptTypeDescriptor(ST_ARRAY_HEADER);
  if (r.member && headerDesc && r.member == &headerDesc->members[0]) {
    // The element type of an array decides every element's size: it is not the script's to change.
    ScriptStack_Drop(ctx);
    return;
  }
  ScriptValue* v = &top->value;
  const int slot = SlotOf(o.ref);
  const uint32_t a = r.address;
  const uint32_t t = r.type & ~STF_ENCODING;
  const ScriptTypeMember* m = r.member;
  if (m && (m->type & STF_ARRAY) && (r.type & STF_ARRAY)) {
    int64_t count = 1;
    for (int k = 0; k < 3; ++k)
      if ((m->type & (STF_DIM1 << k)) && m->dim[k] > 0) count *= m->dim[k];
    // The size handed to the store is the product of the member's dimensions and its element size:
    // 4 by 8 elements of one byte give 32. It is clamped to fit 32 bits.
    int64_t bytes = count * r.size;
    err = ScriptMem_Store(v, m->type | STF_RAWPTR, int32_t(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes), a);
    if (err) return (void)ScriptRaiseErrorText(ctx, err, "in WriteArray");
  } else if (m && (m->type & ~STF_ENCODING) == 41) {
    ScriptValue* dst = static_cast<ScriptValue*>(ScriptSpace_Span(a, 8));
    if (!dst || (a & 3)) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
    // The old value must be released before the assignment overwrites its payload, the only link
    // to its block here.
    ScriptVal_Release(dst);
    *dst = *v;
    v->type = 0;   // the value moved into the member: nothing left for the stack to release
    v->payload = 0;
  } else if (r.size > 4) {
    // For elements over four bytes the source payload must be the address of a data block, so
    // plain numbers and empty payloads are refused.
    if (!ScriptVal_NeedsDataBlock(v->type) || !v->payload) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
    // The element's own texts go before the copy gives it new ones.
    if (const ScriptTypeDesc* d = ScriptTypeDescriptor(ScriptBaseType(r.type & ~STF_RAWPTR)); d && (d->typeId & 0xFF) >= 64)
      ScriptStruct_ReleaseMembers(a, d);
    if (!ScriptMem_CopyOut(ctx, r.type, v->payload, 0, a))
      return (void)ScriptRaiseErrorText(ctx, 11, "in WriteArray");
  } else {
    // The resolver sets the raw-pointer flag 0x400 on the element type, so the cases read as that
    // flag plus the type: 0x403 is a string.
    switch (t & 0xFFF) {
      case 0x401: case 0x408: case 0x40C: {
        if (a & 3) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
        uint32_t n = uint32_t(ScriptVal_AsInt(v));
        // The old content is compared before it is overwritten, so storing an equal number does
        // not mark the global as changed.
        if (n != ScriptSpace_Read32(a)) ScriptMarkGlobalChanged(slot);
        ScriptSpace_Write32(a, n);
        break;
      }
      case 0x402: {
        if (a & 3) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
        float f = float(ScriptVal_AsDouble(v));
        uint32_t bits;
        memcpy(&bits, &f, 4);
        // The bit patterns are compared, not the numbers: replacing 0.0 by -0.0 counts as a
        // change.
        if (bits != ScriptSpace_Read32(a)) ScriptMarkGlobalChanged(slot);
        ScriptSpace_Write32(a, bits);
        break;
      }
      case 0x403: {
        if (a & 3) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
        uint32_t old = ScriptSpace_Read32(a);
        // The old text is freed and its address cleared before the checks that can fail, so an
        // error leaves an empty string and not an address of freed memory.
        if (old) {
          ScriptHeap_Free(old);
          ScriptSpace_Write32(a, 0);
        }
        if (ScriptBaseType(v->type) != ST_STRING || (v->type & (STF_PTR | STF_ARRAY)))
          return (void)ScriptRaiseError(ctx, 11);
        int32_t bytes = TextBytes(v);
        // An empty text gets no block: the element keeps address 0.
        if (bytes > 0) {
          uint32_t block = ScriptHeap_Alloc(bytes + 8, slot >= 0 ? slot : OWNER_STACK);
          if (!block) return (void)ScriptRaiseError(ctx, 41);
          uint32_t enc = r.type & STF_ENCODING;
          // The text is converted to the member's encoding, 0x300000 when it names none, within
          // the capacity of the new block.
          ScriptMem_Store(v, ST_STRING | (enc ? enc : 0x300000u), ScriptHeap_Capacity(block), block);
          ScriptSpace_Write32(a, block);
        }
        ScriptMarkGlobalChanged(slot);
        break;
      }
      case 0x404: case 0x40D:
        // Only the low byte is kept: storing 300 leaves 44.
        if (uint8_t* p = static_cast<uint8_t*>(ScriptSpace_At(a))) *p = uint8_t(ScriptVal_AsInt(v));
        break;
      case 0x405: case 0x407: {
        if (a & 1) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
        uint16_t w = uint16_t(ScriptVal_AsInt(v));
        if (void* p = ScriptSpace_Span(a, 2)) memcpy(p, &w, 2);
        break;
      }
      case 0x406:
        if (a & 3) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
        ScriptSpace_Write32(a, uint32_t(ScriptVal_AsInt(v)));
        break;
      case 0x40E: {
        if (!m) break;
        int32_t count = m->dim[0], first = m->dim[1];
        if (count <= 0 || count > 32 || first < 0) break;
        // The dimensions of a bit field hold its bit count, first bit and flags. The span covers
        // each byte touched: 12 bits from bit 10 need (10 + 12 + 7) / 8 = 3 bytes, all of which
        // must fit the space.
        uint32_t span = uint32_t((first + count + 7) / 8);
        if (uint8_t* p = static_cast<uint8_t*>(ScriptSpace_Span(a, span)))
          ScriptBits_Set(ScriptVal_AsInt(v), p, count, uint32_t(m->dim[2]), first);
        break;
      }
      default:
        if ((t & STF_PTR) == STF_PTR || ((t & STF_REF) && (t & STF_RAWPTR))) {
          // For pointer elements the address itself is stored, not what it points at, and both the
          // element and that address must be multiples of four.
          if ((a & 3) || (v->payload & 3)) return (void)ScriptRaiseErrorText(ctx, 22, "in WriteArray");
          if (v->payload != ScriptSpace_Read32(a)) ScriptMarkGlobalChanged(slot);
          ScriptSpace_Write32(a, v->payload);
          break;
        }
        return (void)ScriptRaiseError(ctx, 90);
    }
  }
  // Removes the stored value. Paths that raised an error have returned before this.
  ScriptStack_Drop(ctx);
}

void RunGetArrayAddress(ScriptContext* ctx) {
  // Room for two cells is demanded up front, because the character-buffer form below pushes a
  // count and then an address.
  if (ctx->depth + 2 > SCRIPT_STACK_CELLS) {
    ScriptRaiseError(ctx, 100);
    return;
  }
  Operands o;
  if (!ReadOperands(ctx, 0x19, &o)) return;
  ScriptValue* v = ScriptVarAddress(ctx, uint32_t(o.ref) & 0xFFFFFF);
  if (Script_ExecState()->resultCode) return;
  uint8_t desc[64];
  memset(desc, 0, sizeof desc);
  Resolved r;
  int err = Resolve(ctx, v, o, desc, &r, 0);
  if (err) return RaiseAccess(ctx, err, "struct/array access");
  const ScriptTypeMember* m = r.member;
  if ((r.type & STF_PTR) && m && (m->type & STF_ARRAY) && m->dim[0] > 1 && (r.type & STF_ARRAY)) {
    // The pair a text reader takes as a character buffer of at most count - 1 characters.
    ScriptVm_PushValue(ctx, 100, STF_RAWPTR | 0x2Au | (m->type & STF_ENCODING), uint32_t(m->dim[0]));
    ScriptStackCell* c = ScriptVm_Push(ctx, 100);
    if (!c) return;
    c->value.type = STF_RAWPTR;
    c->value.payload = r.address;
    c->owner = o.ref;
    return;
  }
  // `s0` is the word at offset 4 of the descriptor filled by the resolver. With no dimension left,
  // or `s0` below 1, the element's plain address is pushed; otherwise the remaining array goes out
  // as a descriptor.
  int32_t s0 = 0;
  memcpy(&s0, desc + 4, 4);
  if (!(r.type & STF_PTR) || !(r.type & STF_ARRAY) || s0 < 1) {
    ScriptVm_PushValue(ctx, 100, (r.type & ~STF_ARRAY) | STF_RAWPTR, r.address);
    return;
  }
  // The descriptor is a local buffer, so it is copied to a heap block that outlives this call.
  uint32_t block = ScriptHeap_Alloc(64, OWNER_STACK);
  if (!block) return (void)ScriptRaiseError(ctx, 41);
  memcpy(ScriptSpace_At(block), desc, 64);
  ScriptVm_PushValue(ctx, 100, SCRIPT_COMPONENT_DESC, block);
}

void RunCallArrayMethod(ScriptContext* ctx) {
  Operands o;
  if (!ReadOperands(ctx, 0x1A, &o)) return;
  ScriptValue* v = ScriptVarAddress(ctx, uint32_t(o.ref) & 0xFFFFFF);
  if (Script_ExecState()->resultCode) return;
  // The second path byte is the argument count, not a component, so only the first byte is given
  // to the resolver.
  int n = o.pathLength >= 2 ? o.path[1] : 0;
  uint32_t depth = ctx->depth;
  Resolved r;
  int err = ScriptResolveComponent(ctx, v, o.path, o.pathLength >= 1 ? 1 : 0, nullptr, &r.member, &r.size,
                                   &r.address, &r.type, 0);
  if (err) return RaiseAccess(ctx, err, "struct/array access");
  if (!r.address) return RaiseAccess(ctx, 22, "struct/array access");
  if (ScriptMemberHandler h = HandlerOf(r.member)) {
    ScriptMethodArgCount = n;
    // Mode 2 receives the variable's own type, whereas reads and writes pass the type of the
    // resolved component.
    err = h(ctx, r.member, 2, r.address, v ? v->type : 0);
    if (err) return (void)ScriptRaiseError(ctx, err);
  }
  // The fall in stack depth counts as arguments already taken, and just the rest is dropped. With
  // three arguments and a depth going from 10 to 9, two more cells go.
  uint32_t consumed = depth > ctx->depth ? depth - ctx->depth : 0;
  if (consumed < uint32_t(n)) ScriptStack_DropN(ctx, int(uint32_t(n) - consumed));
}

void RunReadConst(ScriptContext* ctx) {
  if (ctx->depth >= SCRIPT_STACK_CELLS) {
    ScriptRaiseError(ctx, 100);
    return;
  }
  Operands o;
  if (!ReadOperands(ctx, 0x1B, &o)) return;
  // Here the reference is a byte offset from the start of the code, so it must be non-negative,
  // below 0x20000 and a multiple of four.
  if (o.ref < 0 || o.ref > 0x1FFFF || (o.ref & 3)) return (void)ScriptRaiseError(ctx, 102);
  uint32_t at = ctx->codeStart + uint32_t(o.ref);
  ScriptValue* v = static_cast<ScriptValue*>(ScriptSpace_Span(at, 8));
  if (!v || !ScriptSpace_InRange(at, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE - 8)) return (void)ScriptRaiseError(ctx, 102);
  // A whole constant array is not copied: the stack gets a reference to its entry.
  if (o.pathLength == 0 && (v->type & STF_ARRAY)) {
    ScriptVm_PushValue(ctx, 100, STF_REF, at);
    return;
  }
  if (o.pathLength == 0 && !(v->type & STF_PTR)) {
    // A whole scalar, string or struct constant: its value as the entry holds it (the payload of a
    // byte or a bool is the value itself, not an address to resolve).
    uint32_t base = ScriptBaseType(v->type);
    if (base == ST_STRING) {
      uint32_t enc = v->type & STF_ENCODING;
      ScriptStack_PushString(ctx, ScriptSpace_Text(v->payload), enc ? enc : 0x300000u);
      return;
    }
    const ScriptTypeDesc* d = ScriptTypeDescriptor(v->type);
    int32_t size = d ? d->size : 0;
    if (size > 0 && size <= 4) {
      ScriptVm_PushValue(ctx, 100, v->type, v->payload);
      return;
    }
    if (size > 4) {
      // Dresses the constant up as a resolved element without a member, so PushElement copies it
      // into a block owned by the stack.
      Resolved whole;
      whole.size = size;
      whole.address = v->payload;
      whole.type = v->type | STF_RAWPTR;
      PushElement(ctx, whole, 0, "in ReadConst");
      return;
    }
    return (void)ScriptRaiseError(ctx, 90);
  }
  uint8_t desc[64];
  memset(desc, 0, sizeof desc);
  Resolved r;
  int err = Resolve(ctx, v, o, desc, &r, 0);
  if (err) return RaiseAccess(ctx, err, "struct/array access");
  if (!r.address) return RaiseAccess(ctx, 22, "struct/array access");
  if (ScriptMemberHandler h = HandlerOf(r.member)) {
    err = h(ctx, r.member, 0, r.address, r.type);
    if (err) ScriptRaiseError(ctx, err);
    return;
  }
  // With dimensions still open the result is the remaining sub-array, passed as a descriptor.
  if ((r.type & STF_ARRAY) && (v->type & STF_ARRAY)) {
    uint32_t block = ScriptHeap_Alloc(64, OWNER_STACK);
    if (!block) return (void)ScriptRaiseError(ctx, 41);
    memcpy(ScriptSpace_At(block), desc, 64);
    ScriptVm_PushValue(ctx, 100, SCRIPT_COMPONENT_DESC, block);
    return;
  }
  if (r.size > 4) {
    PushElement(ctx, r, 0, "in ReadConst");
    return;
  }
  switch (r.type & 0xFFu) {
    case ST_INT:
      ScriptVm_PushValue(ctx, 100, ST_INT, ScriptSpace_Read32(r.address));
      return;
    case ST_FLOAT:
      ScriptVm_PushValue(ctx, 100, ST_FLOAT, ScriptSpace_Read32(r.address));
      return;
    // The element holds the address of its text, so one more read is needed before the string is
    // pushed.
    case ST_STRING: {
      uint32_t enc = r.type & STF_ENCODING;
      ScriptStack_PushString(ctx, ScriptSpace_Text(ScriptSpace_Read32(r.address)), enc ? enc : 0x300000u);
      return;
    }
    default:
      // Every other element the const block can hold (byte, word, dword, int16, bool, colour, char)
      // reads like an element of a variable.
      if (ScriptIsIntegerKind(r.type & 0xFFu) || (r.type & 0xFFu) == ST_CHAR) PushElement(ctx, r, 0, "in ReadConst");
      else ScriptRaiseError(ctx, 90);
  }
}

}  // namespace

// Walks the path from a value to one element. `a` is the base address and `v` the flat index
// gathered since the last member; the two are joined when a member is entered and at the end. With
// mode 1 it also extends the used lengths of the array. `desc64`, when given, must have 64 bytes
// and be zeroed by the caller, since it is filled from the header only for an array value.
int ScriptResolveComponent(ScriptContext* ctx, const ScriptValue* value, const uint8_t* path, int n, uint8_t* desc64,
                           const ScriptTypeMember** member, int32_t* size, uint32_t* address, uint32_t* type,
                           int mode) {
  *member = nullptr;
  *size = 0;
  *address = 0;
  *type = 0;
  if (n < 0 || n > 12) {
    ScriptRaiseError(ctx, 129);
    return 129;
  }
  if (!value) return 22;
  // A reference to a whole value stands for that value.
  if ((value->type & ~STF_ENCODING) == STF_REF) {
    if (ScriptRt(ctx, value->payload) == SMR_UNKNOWN) return 22;
    value = Script_ValueAt(value->payload);
    if (!value) return 22;
  }
  int error = 0;
  // Keeps the first error; later ones do not replace it.
  auto record = [&](int e) {
    if (!error) error = e;
  };
  uint32_t vt = value->type;
  uint32_t ct;          // current type with its remaining dimension flags
  int32_t esize;        // current element size
  uint32_t a;
  int32_t cur[3] = {0, 0, 0};
  uint32_t header = 0;  // the array's own header, whose used lengths a write grows
  int i = 0;
  if (vt & STF_PTR) {
    uint32_t et = vt & ~(STF_PTR | STF_ARRAY);
    esize = DescSize(et);
    const ScriptTypeDesc* d = ScriptTypeDescriptor(et & ~STF_ENCODING);
    bool hasMembers = d && d->memberCount > 0 && d->members;
    int32_t index = 0;
    // A pointer to a type without members takes one index at most. It is popped here, and the
    // function returns below without walking the path.
    if (!hasMembers && n > 0) {
      if (!ScriptStack_Top(ctx)) {
        ScriptRaiseError(ctx, 49);
        return 49;
      }
      ScriptStack_PopInt(ctx, &index);
      if (path[0] == kIndex) i = 1;
    }
    a = value->payload;
    if ((vt & STF_PTR) == STF_REF) {
      // A reference to a value: its data is the value's payload, or what that payload points at.
      a = esize > 4 ? ScriptSpace_Read32(a + 4) : (a ? a + 4 : 0);
    }
    if (a && !KnownMemory(ctx, a)) a = 0;   // any size: a forged pointer must not reach the context
    if (a) a = Offset(a, int64_t(esize) * index);
    // The last byte is tested as well as the first, so an element cannot begin in one region and
    // run out of it.
    if (a && esize > 1 && !KnownMemory(ctx, Offset(a, esize - 1))) a = 0;
    ct = et | STF_RAWPTR;
    *type = ct;
    *size = esize;
    *address = a;
    if (!a) return 22;
    if (!hasMembers) return 0;
  } else {
    a = value->payload;
    ct = vt | STF_RAWPTR;
    esize = DescSize(vt & ~STF_ARRAY);
    const ScriptTypeDesc* d = ScriptTypeDescriptor(vt & ~(STF_ARRAY | STF_ENCODING));
    if (vt & STF_ARRAY) {
      tArrayHeader* h = IsValidScriptPointer(a) ? HeaderAt(a) : nullptr;
      if (!h) {
        record(22);
        a = Scratch();
      } else {
        header = a;
        if (desc64) memcpy(desc64, h, 64);
        for (int k = 0; k < 3; ++k) cur[k] = h->size[k];
        // An array without a separate data address has its elements straight after the 64-byte
        // header.
        a = h->data ? h->data : a + 64;
      }
    } else if (ScriptBaseType(vt) == ST_STRING && n == 1 && path[0] == kIndex) {
      // An index into a string treats the text as a one-dimensional character array. An empty text
      // is replaced by one zeroed scratch byte, so only index 0 is accepted.
      const char* text = ScriptSpace_Text(a);
      int32_t cap = ScriptHeap_StrCapacity(a);
      if (!text || !*text) {
        a = Scratch();
        cap = 1;
      } else if (cap <= 0) {
        // Without a known capacity the limit is the text length plus one, so the terminator can
        // still be indexed.
        cap = int32_t(ScriptSpace_TextLen(a, 32767)) + 1;
      }
      ct = 0x40D | STF_DIM1 | (vt & STF_ENCODING);
      esize = 1;
      cur[0] = cap;
    } else if (d && d->size > 4) {
      // the block is the instance
    } else if (d && d->memberCount > 0) {
      a = ScriptSpace_OffsetOf(&value->payload);   // a small struct lives in the payload word itself
    }
  }
  int64_t v = 0;
  int h = 0, w = 0;
  const bool wasArray = (ct & STF_ARRAY) != 0;
  bool arrayContext = wasArray;
  for (; i < n && !error; ++i) {
    uint8_t b = path[i];
    if (b == kIndex) {
      if (!ScriptStack_Top(ctx)) {
        ScriptRaiseError(ctx, 49);
        record(49);
        break;
      }
      int32_t t = 0;
      ScriptStack_PopInt(ctx, &t);
      if (ct & STF_ARRAY) {
        if (h >= 3) {
          ScriptRaiseError(ctx, 129);
          record(129);
          break;
        }
        if (t >= 0 && t < cur[h]) {
          // Row by row: with sizes 4, 5 and 6, indices 1, 2 and 3 give 1, then 1 * 5 + 2 = 7, then
          // 7 * 6 + 3 = 45.
          v = h == 0 ? t : v * cur[h] + t;   // 64 bits: sizes come from the header
          if (mode == 1 && header) {
            tArrayHeader* hd = HeaderAt(header);
            // Writing index 6 raises the used length to at least 7; it never shrinks. This happens
            // before the value is stored.
            if (hd && hd->len[h] < t + 1) hd->len[h] = t + 1;
          }
        } else {
          ScriptRaiseError(ctx, 17);
          record(17);
          break;
        }
        ++h;
        ++w;
        ct = StepDimension(ct);
      } else if (arrayContext) {
        // More indices than the array has dimensions is an error.
        record(21);
      } else if (ct & STF_RAWPTR) {
        // A plain pointer moves forward by whole elements; zero and negative indices leave it
        // where it is.
        if (t > 0) a = Offset(a, int64_t(esize) * t);
      } else if (t != 0) {
        ScriptRaiseError(ctx, 49);
        record(49);
      }
      continue;
    }
    if (b <= 238) {
      const ScriptTypeDesc* d;
      int k = b;
      if (b >= 224) {
        d = ScriptTypeDescriptor(ST_ARRAY_HEADER);
        k = b - 224;
      } else {
        d = ScriptTypeDescriptor(ct & ~(STF_ARRAY | STF_PTR | STF_ENCODING));
      }
      if (!d || k >= d->memberCount || !d->members) {
        ScriptRaiseErrorText(ctx, 19, "component index > nComponents");
        record(19);
        ct = 0;
        esize = 0;
        break;
      }
      if (!(ct & STF_PTR)) record(111);
      const ScriptTypeMember* m = &d->members[k];
      if (b >= 224) {
        // `a` already points at the data, so header members are reached from the saved header
        // address.
        a = header ? header : a;
      } else {
        // The indices gathered so far must be applied with the old element size, before `v` and
        // `esize` change to those of the member.
        a = Offset(a, v * esize);
      }
      v = 0;
      a = Offset(a, int64_t(m->offset));
      uint32_t mt = m->type & ~STF_DYNAMIC;
      if (ScriptBaseType(mt) == ST_STRING && !(mt & STF_ARRAY)) ct = 0x403 | (mt & STF_ENCODING);
      else ct = mt | STF_RAWPTR;
      if (mt & STF_REF) esize = 4;
      else if (ScriptBaseType(mt) == ST_BITFIELD) esize = (m->dim[0] + 7) / 8;
      else esize = ScriptMem_ElementSize(mt & ~STF_ARRAY);
      *member = m;
      for (int q = 0; q < 3; ++q) cur[q] = m->dim[q];
      h = 0;
      w = 0;
      // Forgets the outer array, so that indexing an array inside the member does not extend the
      // used length of the outer one.
      header = 0;
      arrayContext = (mt & STF_ARRAY) != 0;
      // An accessor ends the walk: it works from the member's address, and further path bytes are
      // not looked at.
      if (ScriptMemberAccessor(m)) break;
      continue;
    }
    break;   // an array function ends the path
  }
  if (error) {
    *type = 0;
    *address = Scratch();
    *size = 0;
    return error;
  }
  if (ct & STF_ARRAY) {
    uint32_t left = ct & STF_ARRAY;
    // With fewer indices than dimensions, the index is scaled to the start of the sub-array. For
    // sizes 4, 5 and 6, index 1 alone gives 1 * 5 * 6 = 30, and indices 1 and 2 give 7 * 6 = 42.
    if (left == 0x3000 && w > 0 && w < 3) {
      v *= cur[w];
      if (w < 2) v *= cur[w + 1];
    } else if (left == 0x1000 && w > 0 && w < 3) {
      v *= cur[w];
    }
  }
  a = Offset(a, v * esize);
  // Whatever the path or a forged pointer says, the element must lie in memory a script may reach:
  // never in the context, the execution state or past the end of a region.
  if (a && (ScriptRt(ctx, a) == SMR_UNKNOWN ||
            (esize > 1 && ScriptRt(ctx, Offset(a, esize - 1)) == SMR_UNKNOWN)))
    a = 0;
  if (desc64 && w > 0) {
    tArrayHeader hd;
    memcpy(&hd, desc64, 64);
    for (int k = 0; k < 3; ++k) {
      // Shifts the used-up dimensions out of the descriptor: sizes 4, 5, 6 after one index become
      // 5, 6, 0, and the data address moves to the sub-array.
      hd.size[k] = k + w < 3 ? hd.size[k + w] : 0;
      hd.len[k] = k + w < 3 ? hd.len[k + w] : 0;
    }
    hd.data = a;
    memcpy(desc64, &hd, 64);
  } else if (desc64 && wasArray) {
    tArrayHeader hd;
    memcpy(&hd, desc64, 64);
    hd.data = a;
    memcpy(desc64, &hd, 64);
  }
  *type = ct;
  *size = esize;
  *address = a;
  return 0;
}

// The table positions must agree with the opcodes the handlers pass to ReadOperands, where 0x17
// alone turns on the check for a step byte.
void ScriptRunAccess_Register(ScriptRunHandler table[256]) {
  table[0x17] = RunReadArray;
  table[0x18] = RunWriteArray;
  table[0x19] = RunGetArrayAddress;
  table[0x1A] = RunCallArrayMethod;
  table[0x1B] = RunReadConst;
}
