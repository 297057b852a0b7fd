/*
 * Moves script values between cells, array blocks, structs and global slots. A plain copy makes
 * the destination take the source's type, while an assignment between unlike plain types converts
 * into the destination's type. Arrays are first copied as raw bytes, then their string and user
 * struct elements are given blocks of their own; structs are copied member by member. The global
 * slot functions sit on top and use the same copy and array creation steps. Success is 1 for
 * copying and assigning but 0 for creating an array, so a result has to be compared with the right
 * code. Offsets into a destination's old data may be stale after a call.
 */
#include "terminal/script/script_value_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal/core/log_call.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_ops.h"

// Cleared at the start of each ScriptVal_Assign, so it has to be read before the next one. Stores
// through references, pointers and arrays of a differing type leave it at 0 even when they write.
int ScriptLastAssignChanged;

namespace {

// True for either pointer bit. Such a value refers to data but does not own it, which is why the
// release tests below skip it.
bool IsPtr(uint32_t t) { return (t & STF_PTR) != 0; }

tArrayHeader* HeaderAt(uint32_t a) { return static_cast<tArrayHeader*>(ScriptSpace_Span(a, sizeof(tArrayHeader))); }

// Elements normally follow the 64-byte header, so a block at offset 1000 has its first element at
// 1064; a nonzero data field in the header overrides that. Gives 0 when no header fits at the
// offset.
uint32_t ElementData(uint32_t a) {
  const tArrayHeader* h = HeaderAt(a);
  return !h ? 0 : h->data ? h->data : a + sizeof(tArrayHeader);
}

// Gives the elements of a freshly byte-copied array their own heap data.
bool DeepenElements(uint32_t data, const tArrayHeader* h) {
  int32_t count = ScriptArray_Count(h);
  uint32_t index = h->type & ~(STF_DYNAMIC | STF_ENCODING);
  bool ok = true;
  if (ScriptBaseType(h->type) == ST_STRING && !(h->type & (STF_PTR | STF_ARRAY))) {
    for (int32_t i = 0; i < count; ++i) {
      uint32_t at = data + uint32_t(i) * 4;
      uint32_t src = ScriptSpace_Read32(at);
      // Cleared before the allocation, so a failure leaves an empty string here and not a second
      // reference to the source's block.
      ScriptSpace_Write32(at, 0);
      if (!src) continue;
      uint32_t n = ScriptSpace_TextLen(src, 32767);
      uint32_t block = ScriptHeap_Alloc(int32_t(n + 8), OWNER_UNKNOWN);
      if (!block) {
        ok = false;
        continue;
      }
      memcpy(ScriptSpace_At(block), ScriptSpace_At(src), n);
      ScriptSpace_Write32(at, block);
    }
  } else if (index >= 64 && index <= 255) {
    const ScriptTypeDesc* d = ScriptTypeDescriptor(index);
    if (d && d->size > 0) {
      for (int32_t i = 0; i < count; ++i) {
        uint32_t at = data + uint32_t(i) * uint32_t(d->size);
        // Source and destination are the same element on purpose: each string offset is read
        // before it is overwritten, and the plain members already hold the right bytes.
        if (!ScriptStruct_CopyMembers(at, at, d)) ok = false;
      }
    }
  }
  return ok;
}

int StructSize(const ScriptTypeDesc* d) { return d ? d->size : 0; }

// The string pointer at `to` gets a block of its own holding the text the pointer at `from` names
// (none for an empty text or no source).
void CopyMemberText(uint32_t from, uint32_t to) {
  uint32_t text = from ? ScriptSpace_Read32(from) : 0;
  ScriptSpace_Write32(to, 0);
  uint32_t n = text ? ScriptSpace_TextLen(text, 32767) : 0;
  if (n == 0) return;
  uint32_t block = ScriptHeap_Alloc(int32_t(n + 8), OWNER_UNKNOWN);
  if (!block) return;
  memcpy(ScriptSpace_At(block), ScriptSpace_At(text), n);
  ScriptSpace_Write32(to, block);
}

// A user struct of at most 4 bytes lives in the payload word; its members are copied into the
// destination's word so that a string member gets a block of its own. Values outside the script
// space (host temporaries) take the word as it is.
void CopySmallStruct(const ScriptValue* s, ScriptValue* d, const ScriptTypeDesc* desc) {
  uint32_t from = ScriptSpace_OffsetOf(&s->payload), to = ScriptSpace_OffsetOf(&d->payload);
  if (from && to && desc->memberCount > 0) ScriptStruct_CopyMembers(from, to, desc);
  else d->payload = s->payload;
}

}  // namespace

// Gives the offset of the first element of a byte array with room for at least n bytes, or 0 when
// n is not positive or no block is to be had. An existing byte array is reused when large enough:
// with a declared size of 64, a request for 40 keeps the block. A smaller one is replaced and its
// contents are lost.
uint32_t ScriptVal_MakeByteArray(ScriptValue* v, int32_t n, int32_t owner) {
  if (!v) return 0;
  if (v->type != (STF_DIM1 | ST_BYTE) && v->type != (STF_DYNAMIC | STF_DIM1 | ST_BYTE)) {
    if (!IsPtr(v->type) && (ScriptBaseType(v->type) > 2 || (v->type & STF_ARRAY))) ScriptVal_Release(v);
    v->type = ST_BYTE;
    v->payload = 0;
  }
  if (n <= 0) return 0;
  tArrayHeader* h = (v->type & STF_ARRAY) ? HeaderAt(v->payload) : nullptr;
  int32_t capacity = h ? h->size[0] : 0;
  if (capacity < n) {
    if (v->payload) {
      ScriptHeap_Free(v->payload);
      // Zeroed so that the release inside ScriptVal_CreateArray does not meet the block that was
      // just freed.
      v->payload = 0;
    }
    int32_t sizes[3] = {n, 0, 0};
    if (ScriptVal_CreateArray(nullptr, v, ST_BYTE, owner, 0, sizes) != 0) return 0;
    h = HeaderAt(v->payload);
  }
  if (!h) return 0;
  // A reused block still carries the lengths and fifo state of its last use. The used length is
  // left at 0, so the caller sets it after filling in the bytes.
  h->len[0] = h->len[1] = h->len[2] = 0;
  h->fifo_mode = h->fifo_head = h->fifo_tail = 0;
  return ElementData(v->payload);
}

// Returns 0 on success and an error code otherwise: 110 for bad arguments or element types, 41 for
// lack of room, 94 for an unknown place. Place 0 takes the block from the heap under the given
// owner, place 1 takes it from the context's code area.
int ScriptVal_CreateArray(ScriptContext* ctx, ScriptValue* v, uint32_t elementType, int32_t owner, int place,
                          const int32_t sizes[3]) {
  if (!v || !sizes) return 110;
  // This comes before the element type is checked, so the old contents are gone even when the call
  // then fails with 110.
  if (!IsPtr(v->type) && (ScriptBaseType(v->type) > 2 || (v->type & STF_ARRAY))) ScriptVal_Release(v);
  uint32_t index = ScriptBaseType(elementType);
  int32_t esize = ScriptArray_ElementSize(elementType);
  if (!(elementType & STF_REF) && (index < 1 || index > 255)) return 110;
  if (esize <= 0) return 110;
  uint32_t dims = (sizes[0] > 0 ? STF_DIM1 : 0) | (sizes[1] > 0 ? STF_DIM2 : 0) | (sizes[2] > 0 ? STF_DIM3 : 0);
  // A negative first size declares an array without storage: the type carries the dimension bits
  // and the payload stays 0. Sizes of -1, 5, 0 give a two-dimensional type with no block.
  // ScriptVal_Copy handles such a value separately.
  if (sizes[0] < 0) {
    v->payload = 0;
    v->type = elementType | STF_DIM1 | (sizes[1] ? STF_DIM2 : 0) | (sizes[2] ? STF_DIM3 : 0);
    return 0;
  }
  // Held at 2^31 after each step, the product of three sizes never overflows; an array that large
  // fits no memory and is refused below.
  int64_t count = 1;
  for (int d = 0; d < 3 && sizes[d] > 0; ++d) count = std::min(count * sizes[d], int64_t(1) << 31);
  // Ten by four elements of 8 bytes need 40 * 8 + 64 = 384 bytes.
  int64_t bytes = count * esize + int64_t(sizeof(tArrayHeader));
  uint32_t block = 0;
  if (place == 0) {
    block = bytes <= int64_t(SCRIPT_SPACE_HEAP_SIZE) ? ScriptHeap_Alloc(int32_t(bytes), owner) : 0;
  } else if (place == 1) {
    if (!ctx) return 41;
    // Rounds up to a multiple of 4 for the header's 32-bit fields; an end at 0x105 gives a block
    // at 0x108. The end pointer then moves past the block, so space taken here is not returned by
    // this function.
    uint32_t at = (ctx->codePtr + 3) & ~3u;
    if (at < ctx->codeStart || bytes > int64_t(SCRIPT_SPACE_CODE + SCRIPT_CODE_SIZE - at)) return 41;
    block = at;
    ctx->codePtr = at + uint32_t(bytes);
    memset(ScriptSpace_At(block), 0, size_t(bytes));
  } else {
    return 94;
  }
  if (!block) {
    v->type = 0;
    v->payload = 0;
    return 41;
  }
  tArrayHeader* h = HeaderAt(block);
  h->type = elementType;
  for (int d = 0; d < 3; ++d) h->size[d] = sizes[d];
  v->payload = block;
  v->type = elementType | dims;
  return 0;
}

// Returns 1 when copied, 0 when memory runs out and 110 when the source is not a readable array.
// The source is checked before the destination is released, so a bad source leaves the destination
// as it was.
int ScriptVal_CopyArray(const ScriptValue* source, ScriptValue* dest, int32_t owner) {
  if (!source || !dest) return 110;
  const tArrayHeader* hs = HeaderAt(source->payload);
  int32_t esize = ScriptArray_ElementSize(source->type & ~(STF_ARRAY | STF_DYNAMIC));
  if (!hs || esize <= 0) return 110;
  uint32_t srcData = ElementData(source->payload);
  int32_t count = ScriptArray_Count(hs);
  int64_t bytes = int64_t(count) * esize + int64_t(sizeof(tArrayHeader));
  if (!ScriptSpace_Span(srcData, uint32_t(int64_t(count) * esize))) return 110;
  if (source == dest) return 1;
  ScriptVal_Release(dest);
  uint32_t block = bytes <= int64_t(SCRIPT_SPACE_HEAP_SIZE) ? ScriptHeap_Alloc(int32_t(bytes), owner) : 0;
  if (!block) {
    dest->type = 0;
    return 0;
  }
  memcpy(ScriptSpace_At(block), hs, sizeof(tArrayHeader));
  memcpy(ScriptSpace_At(block + sizeof(tArrayHeader)), ScriptSpace_At(srcData), size_t(int64_t(count) * esize));
  tArrayHeader* hd = HeaderAt(block);
  // The source's elements may lie elsewhere, but the copy's follow its header, so the offset taken
  // over with the header has to be cleared.
  hd->data = 0;
  dest->payload = block;
  dest->type = source->type;
  // The type and payload are already set at this point, so the release can find and free the
  // elements that did get blocks.
  if (!DeepenElements(block + sizeof(tArrayHeader), hd)) {
    ScriptVal_Release(dest);
    dest->type = 0;
    return 0;
  }
  return 1;
}

// Turns up to three indices into the offset of an element, the last index running fastest. In a 10
// by 4 array of 4-byte elements, indices 2 and 3 give 2 * 4 + 3 = 11, so 44 bytes past the first
// element. No indices give the first element, and 0 reports failure. The element type is written
// before the indices are checked, so it may be set even when the result is 0.
uint32_t ScriptVal_ArrayElementAddress(const ScriptValue* array, const int32_t* indices, int count,
                                       uint32_t* elementType) {
  if (!array || !(array->type & STF_ARRAY) || !array->payload || count < 0 || count > 3) return 0;
  if (count > 0 && !indices) return 0;
  const tArrayHeader* h = HeaderAt(array->payload);
  if (!h || !IsValidScriptPointer(array->payload)) return 0;
  uint32_t et = (array->type & ~STF_ARRAY) | STF_RAWPTR;
  if (elementType) *elementType = et;
  int32_t esize = ScriptArray_ElementSize(array->type & ~STF_ARRAY);
  if (esize <= 0) return 0;
  uint32_t dims = array->type & STF_ARRAY;
  int64_t linear = 0;
  for (int i = 0; i < count; ++i) {
    if (!dims) return 0;
    int32_t size = h->size[i];
    if (indices[i] < 0 || indices[i] >= size) return 0;
    linear = linear * size + indices[i];
    // Drops one dimension bit for each index used: 0x3000 becomes 0x1000 and then 0, so a third
    // index into a two-dimensional array is refused.
    dims = (dims >> 1) & STF_ARRAY;
  }
  uint32_t data = ElementData(array->payload);
  int64_t at = int64_t(data) + linear * esize;
  if (!ScriptSpace_Span(uint32_t(at), uint32_t(esize))) return 0;
  return uint32_t(at);
}

// Copies a struct between two script offsets; a source of 0 clears the destination's members
// instead. String offsets in the destination are overwritten without being freed, so an instance
// in use needs ScriptStruct_ReleaseMembers first, as ScriptVal_Assign does. Bytes that belong to
// no member are left untouched when the copy goes member by member. Returns 0 only for an unusable
// descriptor or destination.
int ScriptStruct_CopyMembers(uint32_t source, uint32_t dest, const ScriptTypeDesc* desc) {
  if (!desc || desc->size <= 0) return 0;
  uint32_t size = uint32_t(desc->size);
  void* d = ScriptSpace_Span(dest, size);
  if (!d) return 0;
  const void* s = source ? ScriptSpace_Span(source, size) : nullptr;
  uint32_t id = desc->typeId & 0xFF;
  // Types below 64, and those without a member list, have no members to treat separately, so their
  // bytes are moved as one piece.
  if (id < 64 || desc->memberCount <= 0 || !desc->members) {
    if (s) memmove(d, s, size);
    else memset(d, 0, size);
    return 1;
  }
  for (int i = 0; i < desc->memberCount; ++i) {
    const ScriptTypeMember& m = desc->members[i];
    uint32_t mt = m.type & ~(STF_DYNAMIC | STF_ENCODING);
    const ScriptTypeDesc* md = ScriptTypeDescriptor(mt & ~STF_ARRAY);
    // Pointers take 4 bytes whatever they point to. Each dimension present multiplies the size,
    // and one of 0 makes it 0, so the member is skipped below.
    int64_t msize = (mt & STF_PTR) ? 4 : StructSize(md);
    for (int k = 0; k < 3; ++k)
      if ((mt & (STF_DIM1 << k)) && m.dim[k] >= 0) msize *= m.dim[k];
    // A member that would reach past the end of the struct is passed over, which keeps the writes
    // inside the span checked above.
    if (msize <= 0 || int64_t(m.offset) + msize > int64_t(size)) continue;
    uint32_t to = dest + m.offset;
    uint32_t from = source ? source + m.offset : 0;
    // A string member, or an inline array of them, gets blocks of its own for its texts; a member of
    // a user type, or an inline array of them, is copied member by member: a copy never shares a
    // block with its source, since both free their members' blocks.
    uint32_t element = mt & ~STF_ARRAY;
    int32_t esize = element == ST_STRING ? 4 : StructSize(md);
    int64_t count = esize > 0 ? msize / esize : 0;
    if (element == ST_STRING) {
      if ((to & 3) || count * 4 != msize) continue;
      for (int64_t e = 0; e < count; ++e)
        CopyMemberText(from ? from + uint32_t(e) * 4 : 0, to + uint32_t(e) * 4);
    } else if (!(mt & STF_PTR) && element >= 64 && element <= 255 && md) {
      for (int64_t e = 0; e < count; ++e) {
        uint32_t step = uint32_t(e) * uint32_t(esize);
        ScriptStruct_CopyMembers(from ? from + step : 0, to + step, md);
      }
    } else if (from && from != to) {
      memmove(ScriptSpace_At(to), ScriptSpace_At(from), size_t(msize));
    } else if (!from) {
      memset(ScriptSpace_At(to), 0, size_t(msize));
    }
  }
  return 1;
}

// Returns 1 when the destination holds an independent copy and 0 on failure. The destination takes
// the source's type; pointers are copied as pointers, without following them.
int ScriptVal_Copy(const ScriptValue* s, ScriptValue* d, int32_t owner) {
  if (!s || !d) return 0;
  if (s == d) return 1;
  // With equal types the old data is kept for now, so that the string, double and built-in struct
  // branches can reuse its block.
  if (d->type != s->type && !IsPtr(d->type) && (ScriptBaseType(d->type) > 2 || (d->type & STF_ARRAY))) ScriptVal_Release(d);
  uint32_t sb = ScriptBaseType(s->type);
  if (!IsPtr(s->type) && (sb > 2 || (s->type & STF_ARRAY))) {
    if (s->type & STF_ARRAY) {
      // An array declared without storage has nothing to duplicate, so its type word alone carries
      // over.
      if (!s->payload) {
        ScriptVal_Release(d);
        *d = *s;
        return 1;
      }
      return ScriptVal_CopyArray(s, d, owner) == 1 ? 1 : 0;
    }
    if (sb == ST_STRING) {
      if (s->payload && !ScriptIsDataPointer(s->payload)) return 0;
      return ScriptVal_SetString(d, ScriptVal_Text(s), s->type, owner);
    }
    if (sb == ST_DOUBLE) {
      double v = ScriptVal_DoubleOf(s);
      if (!ScriptVal_MakeDouble(d, owner)) return 0;
      memcpy(ScriptSpace_At(d->payload), &v, 8);
      return 1;
    }
    uint32_t index = s->type & ~STF_DYNAMIC;
    if (index > 255) return 0;
    const ScriptTypeDesc* desc = ScriptTypeDescriptor(index);
    if (!desc) return 0;
    uint32_t srcInstance = desc->size > 4 ? s->payload : ScriptSpace_OffsetOf(&s->payload);
    if (index >= 64) {
      ScriptVal_Release(d);
      d->type = 0;
      d->payload = 0;
      if (desc->size > 4) {
        uint32_t block = ScriptHeap_Alloc(desc->size, owner);
        if (!block) return 0;
        d->payload = block;
        // Set before the members are copied, because the release on failure goes by the type.
        d->type = index;
        if (!ScriptStruct_CopyMembers(srcInstance, block, desc)) {
          ScriptVal_Release(d);
          return 0;
        }
      } else {
        CopySmallStruct(s, d, desc);
        d->type = index;
      }
      d->type = desc->typeId & 0xFF ? (desc->typeId & 0xFF) : index;
      return 1;
    }
    if (desc->size > 4) {
      // A block of the same built-in type has the right size already and is overwritten in place.
      if (ScriptBaseType(d->type) != index || !d->payload) {
        ScriptVal_Release(d);
        d->payload = ScriptHeap_Alloc(desc->size, owner);
        if (!d->payload) {
          d->type = 0;
          return 0;
        }
      }
      d->type = s->type;
      if (const void* src = ScriptSpace_Span(s->payload, uint32_t(desc->size)))
        memmove(ScriptSpace_At(d->payload), src, size_t(desc->size));
      return 1;
    }
  }
  // Reached by ints, floats, pointers and small built-in types. The destination may still own data
  // when both types were equal, so it is released before its payload is replaced.
  if (!IsPtr(d->type) && (ScriptBaseType(d->type) > 2 || (d->type & STF_ARRAY))) ScriptVal_Release(d);
  d->payload = s->payload;
  d->type = s->type;
  return 1;
}

// Returns 1 when stored, 0 on failure and 11 for an int assigned to a string. As 11 is nonzero
// too, a caller has to compare with 1 to know that the value was stored.
int ScriptVal_Assign(const ScriptValue* s, ScriptValue* d, int32_t owner) {
  ScriptLastAssignChanged = 0;
  if (!s || !d) return 0;
  char text[96];
  // An untyped destination adopts the source's type, which sends the call into the equal-type
  // branch below.
  if (ScriptBaseType(d->type) == ST_ANY && !(d->type & (STF_PTR | STF_ARRAY))) {
    d->type = s->type;
    d->payload = 0;
  }
  uint32_t sb = ScriptBaseType(s->type), db = ScriptBaseType(d->type);
  if (sb == db) {
    if (db == ST_STRING) {
      const char* a = ScriptVal_Text(s);
      const char* b = ScriptVal_Text(d);
      // Bounds the comparison by the source block's capacity. It has to happen before
      // ScriptVal_SetString replaces the old text.
      int32_t cap = ScriptHeap_StrCapacity(s->payload);
      if ((a == nullptr) != (b == nullptr)) ScriptLastAssignChanged = 1;
      else if (a && strncmp(a, b, size_t(cap > 0 ? cap : 1)) != 0) ScriptLastAssignChanged = 1;
      if (s == d) return 1;
      return ScriptVal_SetString(d, a, s->type, owner);
    }
    if (db == ST_DOUBLE) {
      double v = ScriptVal_DoubleOf(s);
      if (!d->payload || ScriptVal_DoubleOf(d) != v) ScriptLastAssignChanged = 1;
      if (!ScriptVal_MakeDouble(d, owner)) return 0;
      memcpy(ScriptSpace_At(d->payload), &v, 8);
      return 1;
    }
    // Blocks are compared by offset and not by content, so assigning a struct from another block
    // counts as a change even if both hold equal data.
    if (s->payload != d->payload) ScriptLastAssignChanged = 1;
    uint32_t index = db & ~STF_DYNAMIC;
    const ScriptTypeDesc* desc = (index >= 32 && index <= 255) ? ScriptTypeDescriptor(index) : nullptr;
    if (desc && desc->size > 4) {
      if (s == d) return 1;
      if (!s->payload) {
        ScriptVal_Release(d);
        d->type = s->type;
        d->payload = 0;
        return 1;
      }
      if (!d->payload) {
        d->payload = ScriptHeap_Alloc(desc->size, owner);
        if (!d->payload) {
          ScriptInternalError("Out of memory in CLI_SCRIPT", __LINE__);
          return 0;
        }
      } else if (index >= 64) {
        // The block itself is kept and refilled; only what its members own is freed, since the
        // member copy would overwrite those offsets.
        ScriptStruct_ReleaseMembers(d->payload, desc);
      }
      if (index >= 64) {
        ScriptStruct_CopyMembers(s->payload, d->payload, desc);
      } else if (const void* src = ScriptSpace_Span(s->payload, uint32_t(desc->size))) {
        memmove(ScriptSpace_At(d->payload), src, size_t(desc->size));
      }
      return 1;
    }
    if (desc && index >= 64 && s != d) {
      ScriptVal_Release(d);
      d->type = s->type;
      CopySmallStruct(s, d, desc);
      return 1;
    }
    if (db > 255 && !IsPtr(db)) {
      snprintf(text, sizeof text, "Cannot copy %s", ScriptTypeName(d->type));
      ScriptInternalError(text, __LINE__);
      return 0;
    }
    d->payload = s->payload;
    return 1;
  }
  // A plain value goes through the reference into its target, which takes the source's type as in
  // any copy. A pointer source redirects the reference itself.
  if (d->type & STF_REF) {
    if (!IsPtr(s->type)) {
      ScriptValue* target = d->payload ? Script_ValueAt(d->payload) : nullptr;
      if (!target) {
        ScriptInternalError("Pointer type conflict", __LINE__);
        return 0;
      }
      return ScriptVal_Copy(s, target, owner);
    }
    if (s->type == 0x429) {
      const ScriptValue* pointed = Script_ValueAt(s->payload);
      // Looks one level through the source: the payload is taken over only if the pointed value's
      // type plus the pointer bits equals the destination's type, otherwise the reference becomes
      // 0.
      d->payload = (pointed && (pointed->type | STF_PTR) == d->type) ? pointed->payload : 0;
      return 1;
    }
    d->payload = s->payload;
    d->type = s->type;
    return 1;
  }
  if (d->type & STF_RAWPTR) {
    if (!IsPtr(s->type)) {
      d->payload = 0;
      return 0;
    }
    d->payload = s->payload;
    d->type = s->type;
    return 1;
  }
  if (d->type & STF_ARRAY) {
    if (!IsPtr(s->type)) return 0;
    if (d->payload) ScriptVal_Release(d);
    d->payload = s->payload;
    d->type = s->type;
    return 1;
  }
  ScriptLastAssignChanged = 1;
  // Matches the whole type word, so a destination with extra flags falls to the default. From here
  // on the change flag is 1 without the old value being compared.
  switch (d->type) {
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_ERROR:
      // A dword takes its own conversion because a double such as 3000000000.0 fits its range but
      // not an int's.
      d->payload = d->type == ST_DWORD ? ScriptVal_AsDword(s) : uint32_t(ScriptVal_AsInt(s));
      return 1;
    case ST_FLOAT: {
      float f = float(ScriptVal_AsDouble(s));
      memcpy(&d->payload, &f, 4);
      return 1;
    }
    case ST_BYTE:
      // Only the low byte is replaced: a payload of 0x12345678 assigned 0x1FF becomes 0x123456FF.
      d->payload = (d->payload & ~0xFFu) | (uint32_t(ScriptVal_AsInt(s)) & 0xFF);
      return 1;
    case ST_WORD: case ST_INT16:
      d->payload = (d->payload & ~0xFFFFu) | (uint32_t(ScriptVal_AsInt(s)) & 0xFFFF);
      return 1;
    case ST_DOUBLE: {
      double v = ScriptVal_AsDouble(s);
      if (!d->payload && !ScriptVal_MakeDouble(d, owner)) return 0;
      if (void* p = ScriptSpace_Span(d->payload, 8)) memcpy(p, &v, 8);
      return 1;
    }
    default:
      break;
  }
  if ((s->type & ~STF_ENCODING) == STF_REF) {
    const ScriptValue* target = Script_ValueAt(s->payload);
    if (target && ScriptBaseType(target->type) == db && ScriptVal_Copy(target, d, OWNER_UNKNOWN)) return 1;
  }
  if (sb == ST_INT && db == ST_STRING) {
    ScriptLastAssignChanged = 0;
    return 11;
  }
  if (d->type == ST_CHAR) {
    d->payload = (d->payload & ~0xFFu) | (uint32_t(ScriptVal_AsInt(s)) & 0xFF);
    return 1;
  }
  ScriptLastAssignChanged = 0;
  snprintf(text, sizeof text, "Cannot conv. %s to %s", ScriptTypeName(s->type), ScriptTypeName(d->type));
  ScriptInternalError(text, __LINE__);
  return 0;
}

// A slot counts as free while its name is empty, so it is not reserved until the caller writes a
// name; a second call before that gives the same slot. The old value is overwritten without being
// released, so its data must be gone before a name is cleared.
ScriptGlobalSlot* ScriptGlobal_FindFree(ScriptContext*, int* index) {
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (s->name[0]) continue;
    s->value.type = 0;
    s->value.payload = 0;
    s->kind = 0;
    s->watchIndex = -1;
    if (index) *index = i;
    return s;
  }
  if (index) *index = -1;
  return nullptr;
}

// A slot found under the name must be of kind 1 (simple) or 3 (array), else error 113 is raised. A
// new one starts untyped with kind 1 and keeps at most 40 characters of the name; error 41 is
// raised when no slot is free.
ScriptGlobalSlot* ScriptGlobal_FindOrCreate(ScriptContext* ctx, int scope, const char* name, int* index) {
  if (index) *index = -1;
  if (!name || !name[0]) return nullptr;
  int32_t ref = -1;
  const ScriptGlobalSlot* found = LookupScriptVariable(ctx, scope, name, &ref);
  if (found) {
    if (found->kind != 1 && found->kind != 3) {
      ScriptRaiseErrorText(ctx, 113, name);
      return nullptr;
    }
    if (index) *index = ref;
    return const_cast<ScriptGlobalSlot*>(found);
  }
  int i = -1;
  ScriptGlobalSlot* s = ScriptGlobal_FindFree(ctx, &i);
  if (!s) {
    ScriptRaiseErrorText(ctx, 41, name);
    return nullptr;
  }
  snprintf(s->name, sizeof s->name, "%.40s", name);
  s->kind = 1;
  if (index) *index = i;
  return s;
}

int ScriptGlobal_ConvertType(ScriptContext*, ScriptGlobalSlot* slot, uint32_t typeWord, int32_t owner) {
  if (!slot || slot->kind != 1) return 0;
  return ScriptVal_ConvertInPlace(&slot->value, typeWord, owner);
}

// Arrays are refused with an error, and a null source turns the slot back into an untyped value.
// Returns the slot, or null after an error was raised.
ScriptGlobalSlot* ScriptGlobal_SetValue(ScriptContext* ctx, ScriptGlobalSlot* slot, const ScriptValue* source,
                                        int32_t owner) {
  if (!slot) return nullptr;
  if (slot->kind == 3) {
    ScriptRaiseErrorText(ctx, 90, "Use simple variables only");
    return nullptr;
  }
  if (!source) {
    ScriptVal_ConvertInPlace(&slot->value, 0, owner);
    return slot;
  }
  // Only a string without encoding bits comes this way; the slot then keeps its own type word and
  // encoding. Other strings are copied below together with their type.
  if (source->type == ST_STRING) {
    if (ScriptBaseType(slot->value.type) != ST_STRING || (slot->value.type & (STF_PTR | STF_ARRAY))) {
      if (!ScriptGlobal_ConvertType(ctx, slot, ST_STRING, owner)) {
        ScriptRaiseError(ctx, 11);
        return nullptr;
      }
    }
    const char* text = ScriptVal_Text(source);
    if (text) ScriptVal_SetStringN(&slot->value, text, slot->value.type, slot->value.payload ? OWNER_UNKNOWN : owner, -1);
    else if (char* t = static_cast<char*>(ScriptSpace_At(slot->value.payload))) t[0] = 0;
    return slot;
  }
  // A value that owns data gets a copy of its own, so the slot and the source never share a block.
  ScriptVal_Copy(source, &slot->value, owner);
  return slot;
}

// An old array is released first, while a simple value is left to ScriptVal_CreateArray. The kind
// becomes 3 only after the block exists. A wrong kind returns 11 without raising an error.
int ScriptGlobal_MakeArray(ScriptContext* ctx, ScriptGlobalSlot* slot, const ScriptArrayDecl* decl, int32_t owner) {
  if (!slot || !decl) return 11;
  if (slot->kind != 1 && slot->kind != 3) return 11;
  if (slot->kind == 3) ScriptVal_Release(&slot->value);
  int r = ScriptVal_CreateArray(ctx, &slot->value, decl->elementType, owner, 0, decl->size);
  if (r != 0) {
    ScriptRaiseError(ctx, r);
    return r;
  }
  slot->kind = 3;
  return 0;
}
