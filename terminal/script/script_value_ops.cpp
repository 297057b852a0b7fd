/*
 * Treats a script value as a type word plus a payload word, the payload being either the scalar
 * itself or the script-space address of a heap block. The type word tells how the payload must be
 * freed, so setters and conversions release the old data while the old type still stands.
 * Releasing descends through arrays and structs, so nested texts go before the block that holds
 * their addresses. String writers keep a block that is large enough and otherwise swap it through
 * NewBlock. Text that overlaps its target passes through one static buffer, so two threads must
 * not run these functions at once.
 */
#include "terminal/script/script_value_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_copy.h"

namespace {

constexpr int32_t MAX_TEXT = SCRIPT_STRING_MAX;

// A cheap test before ScriptVal_Release. It may say yes for a type that owns nothing, since the
// release then merely clears the payload.
bool OwnsData(uint32_t t) { return ScriptBaseType(t) > 2 || (t & STF_ARRAY); }

void FreeBlock(uint32_t address, int32_t* owner = nullptr) { ScriptHeap_Free(address, owner); }

// Replaces the block of *payload by a new one of `size` bytes; an unknown owner keeps the old block's.
bool NewBlock(uint32_t* payload, int32_t size, int32_t owner) {
  // Stays unknown when there is no old block, so a caller that passes OWNER_UNKNOWN for an empty
  // value gets a block with that tag.
  int32_t old = OWNER_UNKNOWN;
  // The old block goes before the new one is requested. Its text is lost even if the allocation
  // fails, so callers must first copy out what they still need.
  if (*payload) FreeBlock(*payload, &old);
  if (owner == OWNER_UNKNOWN) owner = old;
  *payload = ScriptHeap_Alloc(size, owner);
  return *payload != 0;
}

// Scratch for texts that lie inside the block being replaced.
char Scratch[MAX_TEXT + 1];

// An offset or block of 0 counts as outside. With a block at 0x1000 of capacity 64, a text at
// 0x1010 is inside (16 < 64) and one at 0x1040 is not.
bool TextInsideBlock(const char* text, uint32_t block) {
  uint32_t t = ScriptSpace_OffsetOf(text);
  int32_t cap = ScriptHeap_Capacity(block);
  return t && block && t >= block && t - block < uint32_t(cap);
}

// Places whose values own their data: the heap, and (for structs of at most 4 bytes held in a
// payload word) the global slots and the stack cells. Constants in the code space are never freed.
bool OwningPlace(uint32_t at) {
  return ScriptHeap_Contains(at) ||
         ScriptSpace_InRange(at, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE) ||
         ScriptRt(GetScriptContext(), at) == SMR_STACK;
}

// Frees the texts of `count` string pointers from `at` on and clears the pointers.
void FreeTexts(uint32_t at, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    uint32_t slot = at + uint32_t(i) * 4;
    uint32_t text = ScriptSpace_Read32(slot);
    if (text) {
      FreeBlock(text);
      // With the pointer cleared, a second release of the same place finds 0 and does not free the
      // block again.
      ScriptSpace_Write32(slot, 0);
    }
  }
}

// Frees what the elements own and leaves the array block itself to ScriptVal_Release. Elements
// that are neither strings nor of the type numbers 64 to 255 need no work here.
void ReleaseElements(uint32_t data, const tArrayHeader* h) {
  uint32_t et = h->type;
  int32_t count = ScriptArray_Count(h);
  uint32_t index = et & ~(STF_DYNAMIC | STF_ENCODING);
  if (index >= 64 && index <= 255) {
    const ScriptTypeDesc* d = ScriptTypeDescriptor(index);
    // The size is the step from element to element; with a size of 0 the loop would visit the
    // first element `count` times.
    if (!d || d->memberCount < 1 || d->memberCount > 40 || d->size <= 0) return;
    for (int32_t i = 0; i < count; ++i) ScriptStruct_ReleaseMembers(data + uint32_t(i) * uint32_t(d->size), d);
  } else if (ScriptBaseType(et) == ST_STRING) {
    FreeTexts(data, count);
  }
}

}  // namespace

int32_t ScriptArray_ElementSize(uint32_t elementType) {
  // A reference element is a 4-byte address whatever it refers to, so this test comes before the
  // descriptor lookup.
  if (elementType & STF_REF) return 4;
  const ScriptTypeDesc* d = ScriptTypeDescriptor(elementType & ~(STF_ARRAY | STF_RAWPTR));
  return d ? d->size : 0;
}

int32_t ScriptArray_Count(const tArrayHeader* h) {
  if (!h) return 0;
  // A first size of 0 or less makes the array empty, while later sizes of 0 or less are skipped:
  // {4, 3, 0} gives 12 and {0, 3, 0} gives 0.
  int64_t n = h->size[0] > 0 ? h->size[0] : 0;
  for (int d = 1; d < 3; ++d)
    if (h->size[d] > 0) n = std::min<int64_t>(n * h->size[d], INT32_MAX);   // held each step: no overflow
  return int32_t(n);
}

int ScriptVal_NeedsDataBlock(uint32_t t) {
  if ((t & STF_REF) || ScriptBaseType(t) == ST_STRING || (t & STF_ARRAY)) return 1;
  uint32_t index = t & ~(STF_DYNAMIC | STF_ENCODING);
  if (index < 1 || index > 255) return 0;
  const ScriptTypeDesc* d = ScriptTypeDescriptor(index);
  // Up to 4 bytes fit into the payload word. ScriptVal_Release uses the same limit to tell an
  // inline struct from one in a block, so both must change together.
  return d && d->size > 4;
}

// Overwrites the value without looking at it, which suits raw memory. On a value that owns a
// block, the block's address would be lost.
void ScriptVal_Init(ScriptValue* v, uint32_t typeWord) {
  if (!v) return;
  v->type = typeWord;
  v->payload = 0;
}

void ScriptVal_Clear(ScriptValue* v) {
  if (!v) return;
  // The release keeps the type word of strings, arrays and pointers, so the type is zeroed
  // separately below.
  if (OwnsData(v->type)) ScriptVal_Release(v);
  v->type = 0;
  v->payload = 0;
}

void ScriptStruct_ReleaseMembers(uint32_t instance, const ScriptTypeDesc* desc) {
  if (!desc || !instance) return;
  // The handler runs before the members are freed, so it still finds them intact.
  if (desc->handler) desc->handler(2, OWNER_UNKNOWN, instance);
  for (int i = 0; i < desc->memberCount && desc->members; ++i) {
    const ScriptTypeMember& m = desc->members[i];
    uint32_t at = instance + m.offset;
    // Members in constant data are not owned, and FreeTexts reads and writes whole 32-bit slots,
    // so a place not divisible by 4 is passed over as well.
    if (!OwningPlace(at) || (at & 3)) continue;
    uint32_t mt = m.type & ~(STF_DYNAMIC | STF_ENCODING);
    if (mt & STF_PTR) continue;   // a pointer member owns nothing
    // String members and inline arrays of them hold the addresses of their texts' blocks; members of
    // user types (and inline arrays of them) release their own members. Doubles are held inline.
    uint32_t element = mt & ~STF_ARRAY;
    // Multiplies the dimensions whose flag is set: sizes 2 and 3 give 6 elements, a size of 0
    // gives none, and a plain member stays at 1.
    int64_t count = 1;
    for (int k = 0; k < 3; ++k)
      if ((mt & (STF_DIM1 << k)) && m.dim[k] >= 0) count *= m.dim[k];
    if (element == ST_STRING) {
      // The row of text addresses must end inside the instance: three texts at offset 8 need a
      // size of at least 8 + 12 = 20.
      if (int64_t(m.offset) + count * 4 <= int64_t(desc->size)) FreeTexts(at, count);
    } else if (element >= 64 && element <= 255) {
      const ScriptTypeDesc* md = ScriptTypeDescriptor(element);
      // A member of the enclosing type itself is skipped, because at offset 0 the recursion would
      // enter the same instance without end.
      if (!md || md == desc || md->memberCount > 40 || md->size <= 0) continue;
      if (int64_t(m.offset) + count * md->size > int64_t(desc->size)) continue;
      for (int64_t e = 0; e < count; ++e) ScriptStruct_ReleaseMembers(at + uint32_t(e) * uint32_t(md->size), md);
    }
  }
}

// Frees by the type word, so the type must still match the payload. `owner`, if given, receives
// the tag of the freed block, which NewBlock uses to pass it on. Values with a type index above 31
// end with type 0; strings, doubles, arrays and pointers keep their type with a payload of 0.
void ScriptVal_Release(ScriptValue* v, int32_t* owner) {
  if (!v) return;
  uint32_t t = v->type;
  uint32_t base = ScriptBaseType(t);
  if (t & STF_PTR) {
    // This one pointer type does own its block. The whole word is compared, so the same type with
    // a further flag is handled as a plain pointer.
    if (t == SCRIPT_COMPONENT_DESC) FreeBlock(v->payload, owner);
    v->payload = 0;
    return;
  }
  if (base == ST_STRING || base == ST_DOUBLE) {
    if (v->payload) FreeBlock(v->payload, owner);
    v->payload = 0;
    return;
  }
  if (t & STF_ARRAY) {
    uint32_t a = v->payload;
    const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(a, sizeof(tArrayHeader)));
    if (h && ScriptIsDataPointer(a)) {
      if (h->data != 0) {
        // The elements belong to the array the header was taken from; only this block is ours.
        ScriptRaiseErrorText(GetScriptContext(), 127, "tried to free data from a PARTIAL array reference");
      } else {
        // The elements lie directly behind the header in the same block, so they must be released
        // before that block is freed.
        ReleaseElements(a + sizeof(tArrayHeader), h);
      }
      FreeBlock(a, owner);
    }
    v->payload = 0;
    return;
  }
  uint32_t index = t & ~(STF_DYNAMIC | STF_ENCODING);
  if (index >= 1 && index <= 255) {
    const ScriptTypeDesc* d = ScriptTypeDescriptor(index);
    if (d && index >= 32 && d->memberCount <= 40) {
      // A struct of at most 4 bytes lives in the payload word, so the word's own address serves as
      // the instance. Members are then released the same way for both forms, and just the larger
      // one has a block to free.
      uint32_t instance = d->size > 4 ? v->payload : ScriptSpace_OffsetOf(&v->payload);
      if (instance && ScriptSpace_Span(instance, uint32_t(d->size > 0 ? d->size : 1))) {
        ScriptStruct_ReleaseMembers(instance, d);
        if (d->size > 4) FreeBlock(instance, owner);
      }
      v->type = 0;
    }
    if (index > 31) v->type = 0;
  }
  v->payload = 0;
}

void ScriptVal_SetInt(ScriptValue* v, int32_t value) {
  if (!v) return;
  // Must come before the new type is written, since the old type decides how the payload is freed.
  // The setters for colour and float keep the same order.
  if (OwnsData(v->type)) ScriptVal_Release(v);
  v->type = ST_INT;
  v->payload = uint32_t(value);
}

void ScriptVal_SetColor(ScriptValue* v, uint32_t value) {
  if (!v) return;
  if (OwnsData(v->type)) ScriptVal_Release(v);
  v->type = ST_COLOR;
  v->payload = value;
}

// Takes the bit pattern, not a number: 1.0 is passed as 0x3F800000.
void ScriptVal_SetFloat(ScriptValue* v, uint32_t floatBits) {
  if (!v) return;
  if (OwnsData(v->type)) ScriptVal_Release(v);
  v->type = ST_FLOAT;
  v->payload = floatBits;
}

// A double does not fit into the payload word and needs a block of 8 bytes. An existing one is
// kept with its contents and its tag, so `owner` counts just for a new block. If the allocation
// fails, the value is left as a double with payload 0.
int ScriptVal_MakeDouble(ScriptValue* v, int32_t owner) {
  if (!v) return 0;
  if (ScriptBaseType(v->type) == ST_DOUBLE && !(v->type & (STF_PTR | STF_ARRAY)) && v->payload &&
      ScriptHeap_Capacity(v->payload) >= 8)
    return 1;
  if (OwnsData(v->type)) ScriptVal_Release(v);
  v->type = ST_DOUBLE;
  v->payload = ScriptHeap_Alloc(8, owner);
  return v->payload != 0;
}

int ScriptVal_SetDouble(ScriptValue* v, double value) {
  if (!ScriptVal_MakeDouble(v, OWNER_STACK)) return 0;
  memcpy(ScriptSpace_At(v->payload), &value, 8);
  return 1;
}

int ScriptVal_SetString(ScriptValue* v, const char* text, uint32_t typeWord, int32_t owner) {
  return ScriptVal_SetStringN(v, text, typeWord, owner, -1);
}

// A negative `length` copies up to the terminator, and 0 or more sets an upper limit in bytes.
// With a null text, a positive length reserves room and leaves the string empty. Copies are cut at
// MAX_TEXT bytes.
int ScriptVal_SetStringN(ScriptValue* v, const char* text, uint32_t typeWord, int32_t owner, int32_t length) {
  if (!v) return 0;
  if (v->type & (STF_PTR | STF_ARRAY) || ScriptBaseType(v->type) != ST_STRING) {
    if (OwnsData(v->type)) ScriptVal_Release(v);
    v->type = ST_STRING;
    v->payload = 0;
  }
  if (text) {
    int32_t n = int32_t(strnlen(text, size_t(length <= 0 ? MAX_TEXT : (length < MAX_TEXT ? length : MAX_TEXT))));
    // Matters for a length of 0, for which the scan above ran over the whole text; a positive
    // length has already stopped the scan.
    if (length >= 0 && length < n) n = length;
    if (ScriptHeap_StrCapacity(v->payload) < n) {
      // NewBlock frees the old block first, so a text that lies in it has to be saved beforehand.
      if (TextInsideBlock(text, v->payload)) {
        memcpy(Scratch, text, size_t(n));
        text = Scratch;
      }
      if (!NewBlock(&v->payload, n + 8, owner)) return 0;
    }
    if (char* dst = static_cast<char*>(ScriptSpace_At(v->payload))) {
      // memmove, because the text may lie in the block that is kept, as when a value is set to the
      // tail of its own text.
      memmove(dst, text, size_t(n));
      dst[n] = 0;
    }
  } else {
    if (length > 0 && ScriptHeap_StrCapacity(v->payload) < length) {
      if (!NewBlock(&v->payload, length + 8, owner)) return 0;
    }
    if (char* dst = static_cast<char*>(ScriptSpace_At(v->payload))) dst[0] = 0;
  }
  v->type = (typeWord & STF_ENCODING) | ST_STRING;
  return 1;
}

// Leaves an empty string with room for `capacity` bytes; a value that was already a string keeps
// its encoding flags. A capacity of 0 on a value without a block allocates nothing and returns 0.
int ScriptVal_MakeString(ScriptValue* v, int32_t capacity, int32_t owner) {
  if (!v) return 0;
  if (v->type & (STF_PTR | STF_ARRAY) || ScriptBaseType(v->type) != ST_STRING) {
    if (OwnsData(v->type)) ScriptVal_Release(v);
    v->type = ST_STRING;
    v->payload = 0;
  }
  if (capacity > 0 && ScriptHeap_StrCapacity(v->payload) < capacity) NewBlock(&v->payload, capacity + 1, owner);
  if (char* dst = static_cast<char*>(ScriptSpace_At(v->payload))) dst[0] = 0;
  return v->payload != 0;
}

// Returns the length in characters, counted in the source, not the bytes written. A source that is
// no string leaves `dest` an empty string and gives 0.
int ScriptVal_ConvertEncoding(const ScriptValue* source, ScriptValue* dest, uint32_t typeWord) {
  if (!dest) return 0;
  int targetEnc = ScriptTypeEncoding(typeWord);
  bool isString = source && ScriptBaseType(source->type) == ST_STRING && !(source->type & (STF_PTR | STF_ARRAY));
  const char* src = isString ? ScriptVal_Text(source) : nullptr;
  int srcEnc = isString ? ScriptTypeEncoding(source->type) : 0;
  int32_t length = 0, bytes = 0;
  if (src) {
    bytes = int32_t(ScriptSpace_TextLen(ScriptSpace_OffsetOf(src), MAX_TEXT));
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: the bytes C3 A9 are one
    // character.
    if (srcEnc == ceUnicode) {
      for (int32_t i = 0; i < bytes; ++i) length += (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80;
    } else {
      length = bytes;
    }
  }
  // Room for the re-encoded text: every source byte may need up to three in UTF-8.
  int32_t room = targetEnc != 0 ? bytes + bytes * 2 : bytes;
  // An empty source keeps a room of 0, while 10 bytes going to a known encoding ask for 10 + 20 +
  // 64 = 94.
  if (room > 0) room += 64;
  // Converting in place needs a copy, since the target is emptied below before the source is read.
  if (source == dest && src) {
    memcpy(Scratch, src, size_t(bytes));
    Scratch[bytes] = 0;
    src = Scratch;
  }
  if (dest->type & (STF_PTR | STF_ARRAY) || ScriptBaseType(dest->type) != ST_STRING) {
    if (OwnsData(dest->type)) ScriptVal_Release(dest);
    dest->payload = 0;
  }
  dest->type = ScriptEncodingTypeBits(targetEnc) | ST_STRING;
  if (char* d = static_cast<char*>(ScriptSpace_At(dest->payload))) d[0] = 0;
  if (!isString) return 0;
  if (ScriptHeap_StrCapacity(dest->payload) < room) {
    if (!NewBlock(&dest->payload, room + 1, OWNER_UNKNOWN)) return length;
  }
  char* out = static_cast<char*>(ScriptSpace_At(dest->payload));
  if (!out) return length;
  int32_t w = 0;
  const char* p = src;
  while (p && *p && w < room) {
    uint32_t cp;
    int valid;
    int used = STR_DecodeChar(p, srcEnc, &cp, &valid);
    if (used <= 0) break;
    // An encoding of 0 means unknown. Characters are re-encoded when both sides are known and
    // differ; otherwise their bytes are copied unchanged.
    int n = (srcEnc == targetEnc || srcEnc == 0 || targetEnc == 0) ? 0 : STR_EncodeChar(cp, targetEnc, out + w, room - w);
    if (srcEnc == targetEnc || srcEnc == 0 || targetEnc == 0) {
      // A character of several bytes is copied whole or not at all, so a cut falls between
      // characters.
      if (w + used > room) break;
      memcpy(out + w, p, size_t(used));
      n = used;
    }
    if (n == 0) break;
    w += n;
    p += used;
  }
  out[w] = 0;
  return length;
}

int ScriptVal_Concat(ScriptValue* left, const ScriptValue* right) {
  if (!left) return 0;
  auto encodingOf = [](const ScriptValue* v) {
    if (!v || ScriptBaseType(v->type) != ST_STRING || (v->type & (STF_PTR | STF_ARRAY))) return 0;
    int e = ScriptTypeEncoding(v->type);
    // A string without an encoding mark counts as ANSI, which leaves 0 to mean "not a string";
    // such a side adds no text.
    return e == 0 ? int(ceANSI) : e;
  };
  int el = encodingOf(left), er = encodingOf(right);
  const char* lt = el ? ScriptVal_Text(left) : nullptr;
  const char* rt = er ? ScriptVal_Text(right) : nullptr;
  // DOS and ANSI code pages lack some of each other's characters, so mixing them gives Unicode, as
  // does a Unicode side. ANSI with an unmarked string stays ANSI.
  int result = (el == ceUnicode || er == ceUnicode || (el == ceDOS && er == ceANSI) || (el == ceANSI && er == ceDOS))
                   ? int(ceUnicode) : (el ? el : er);
  // Bytes each side needs in the result encoding (a re-encoded character takes up to 4).
  // Measured one beyond a string's limit, so that a side that is already too long is seen as such.
  auto need = [result](const char* s, int e) -> int32_t {
    if (!s) return 0;
    int32_t n = int32_t(ScriptSpace_TextLen(ScriptSpace_OffsetOf(s), MAX_TEXT + 1));
    return e == result ? n : n * 4;
  };
  // The extra 4 cover the loop below, which stops re-encoding once fewer than 4 bytes remain. With
  // an ANSI text of 10 bytes and a Unicode text of 5, the total is 40 + 5 + 4 = 49.
  int32_t total = need(lt, el) + need(rt, er) + 4;
  char local[1024];
  char* buf = local;
  int32_t size = int32_t(sizeof local);
  uint32_t block = 0;
  if (total + 1 >= 1024) {
    block = ScriptHeap_Alloc(total + 8, OWNER_UNKNOWN);
    if (!block) return 0;
    buf = static_cast<char*>(ScriptSpace_At(block));
    size = total + 8;
  }
  int32_t w = 0;
  auto append = [&](const char* s, int e) {
    if (s && e == result) {   // same encoding: one bounded copy
      size_t n = strnlen(s, size_t(size - 1 - w));
      memcpy(buf + w, s, n);
      w += int32_t(n);
      return;
    }
    while (s && *s) {
      if (size - 1 - w < 4) break;
      uint32_t cp;
      int valid;
      int used = STR_DecodeChar(s, e, &cp, &valid);
      if (used <= 0) break;
      w += STR_EncodeChar(cp, result, buf + w, size - 1 - w);
      s += used;
    }
  };
  append(lt, el);
  append(rt, er);
  buf[w] = 0;
  // Tested on the bytes really written, because the estimate counts 4 for each re-encoded byte and
  // may exceed the limit when the result does not.
  if (w > MAX_TEXT) {
    if (block) ScriptHeap_Free(block, nullptr);
    return 0;
  }
  // Left's old text was a source of the copy, so its block may go no earlier than here. A long
  // result hands its block over without a second copy.
  if (!block) {
    ScriptVal_SetString(left, buf, ScriptEncodingTypeBits(result), OWNER_UNKNOWN);
  } else {
    ScriptVal_Release(left);
    left->type = ScriptEncodingTypeBits(result) | ST_STRING;
    left->payload = block;
  }
  return 1;
}

int ScriptVal_Differs(const ScriptValue* a, const ScriptValue* b) {
  // Two null pointers are equal; a null and a value differ.
  if (!a || !b) return a != b;
  uint32_t ta = ScriptBaseType(a->type), tb = ScriptBaseType(b->type);
  if (ta != tb) {
    // Integer kinds are compared by value, so an int 5 equals a byte 5. Other mixtures of base
    // types differ even if their numbers agree.
    if (ScriptIsIntegerKind(ta) && ScriptIsIntegerKind(tb)) return ScriptVal_AsInt(a) != ScriptVal_AsInt(b);
    return 1;
  }
  switch (ta) {
    case ST_INT: case ST_BOOL: case ST_COLOR: case ST_DWORD: case ST_ERROR: return a->payload != b->payload;
    // The upper bits of the payload do not count: 0x105 and 0x005 are the same byte.
    case ST_BYTE: case ST_CHAR: return (a->payload & 0xFF) != (b->payload & 0xFF);
    case ST_WORD: case ST_INT16: return (a->payload & 0xFFFF) != (b->payload & 0xFFFF);
    case ST_FLOAT: {
      float fa, fb;
      memcpy(&fa, &a->payload, 4);
      memcpy(&fb, &b->payload, 4);
      // NaN is unequal to itself, so a value holding NaN is reported as changed on every
      // comparison.
      return fa != fb;
    }
    case ST_DOUBLE: return ScriptVal_DoubleOf(a) != ScriptVal_DoubleOf(b);
    case ST_STRING: {
      const char* sa = ScriptVal_Text(a);
      const char* sb = ScriptVal_Text(b);
      // A missing text equals an empty one.
      if (!sa || !sb) return (sa ? *sa : 0) != (sb ? *sb : 0);
      if (a->type == b->type) return strcmp(sa, sb) != 0;
      return ScriptStr_Compare(sa, a->type, sb, b->type) != 0;
    }
    default: return 0;
  }
}

uint32_t ScriptVal_AsDword(const ScriptValue* v) {
  uint32_t b = ScriptBaseType(v->type);
  if (!(v->type & (STF_PTR | STF_ARRAY)) && (b == ST_FLOAT || b == ST_DOUBLE)) {
    double d = ScriptVal_AsDoublePrecise(v);
    // Converting an out-of-range double to uint32_t is undefined in C++, hence the limits: -3.5
    // and NaN give 0, and 5e9 gives 0xFFFFFFFF.
    if (std::isnan(d) || d <= 0.0) return 0;
    return d >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(d);
  }
  return uint32_t(ScriptVal_AsInt(v));
}

int ScriptVal_ConvertInPlace(ScriptValue* v, uint32_t t, int32_t owner) {
  if (!v) return 0;
  if (v->type == t) return 1;
  uint32_t tb = ScriptBaseType(t);
  bool owns = !(v->type & STF_PTR) && ScriptBaseType(v->type) > 2;
  // A string re-encoded keeps its text.
  if (tb == ST_STRING && !(t & (STF_PTR | STF_ARRAY)) && owns && ScriptBaseType(v->type) == ST_STRING &&
      !(v->type & STF_ARRAY)) {
    // The new text is built in a separate value, so the old block can be released before the
    // result is taken over.
    ScriptValue tmp{0, 0};
    ScriptVal_ConvertEncoding(v, &tmp, t);
    ScriptVal_Release(v);
    *v = tmp;
    v->type = (t & STF_ENCODING) | ST_STRING;
    return 1;
  }
  // Read while the old block still exists, since the release below clears the payload.
  double asDouble = (tb == ST_DOUBLE) ? ScriptVal_AsDoublePrecise(v) : 0.0;
  if (owns && v->payload) {
    if (tb == ST_INT || tb == ST_BYTE || tb == ST_WORD || tb == ST_DWORD || tb == ST_INT16) {
      // The number is read before the release, as the switch below would find an empty payload. A
      // DWORD of 3000000000 passes through int32_t as -1294967296 and comes back as the same 32
      // bits.
      int32_t i = tb == ST_DWORD ? int32_t(ScriptVal_AsDword(v)) : ScriptVal_AsInt(v);
      ScriptVal_Release(v);
      v->type = tb;
      v->payload = uint32_t(i);
      return 1;
    }
    if (tb == ST_FLOAT) {
      float f = float(ScriptVal_AsDouble(v));
      ScriptVal_Release(v);
      v->type = ST_FLOAT;
      memcpy(&v->payload, &f, 4);
      return 1;
    }
    ScriptVal_Release(v);
  }
  if (t & STF_PTR) {
    uint32_t vb = ScriptBaseType(v->type);
    if ((v->type & STF_PTR) || vb == ST_INT || vb == ST_DWORD) {
      // A nonzero answer becomes the new type word. Otherwise the value turns into a null pointer
      // of the requested type, which still counts as success.
      uint32_t k = ScriptChk(v->payload, t);
      if (k) {
        v->type = k;
        return 1;
      }
    }
    v->payload = 0;
    v->type = t;
    return 1;
  }
  switch (tb) {
    case ST_ANY: v->payload = 0; break;
    case ST_INT: v->payload = uint32_t(ScriptVal_AsInt(v)); break;
    case ST_FLOAT: {
      float f = float(ScriptVal_AsDouble(v));
      memcpy(&v->payload, &f, 4);
      break;
    }
    // A value that was no string becomes an empty string without a block; its number is not
    // written out as text.
    case ST_STRING:
      v->payload = 0;
      v->type = (t & STF_ENCODING) | ST_STRING;
      return 1;
    case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16: case ST_BOOL: case ST_COLOR: case ST_CHAR:
      v->payload = tb == ST_DWORD ? ScriptVal_AsDword(v) : uint32_t(ScriptVal_AsInt(v));
      v->type = tb;
      return 1;
    case ST_DOUBLE:
      v->payload = 0;
      v->type = ST_DOUBLE;
      v->payload = ScriptHeap_Alloc(8, owner);
      if (!v->payload) return 0;
      memcpy(ScriptSpace_At(v->payload), &asDouble, 8);
      return 1;
    default: {
      if (!(v->type & STF_PTR) && OwnsData(v->type)) ScriptVal_Release(v);
      uint32_t index = t & ~STF_DYNAMIC;
      if (index < 1 || index > 255) return 0;
      const ScriptTypeDesc* d = ScriptTypeDescriptor(index);
      // A larger struct gets a new block and, if its type has a handler, a call with 1 on it, the
      // counterpart of the call with 2 in ScriptStruct_ReleaseMembers.
      if (d && d->size > 4) {
        v->payload = ScriptHeap_Alloc(d->size, owner);
        v->type = t;
        if (v->payload && d->handler) d->handler(1, owner, v->payload);
        return v->payload != 0;
      }
      v->payload = 0;
      break;
    }
  }
  v->type = t;
  return 1;
}
