/*
 * Moves typed values between script memory, addressed by 32-bit offsets, and ScriptValue cells.
 * ScriptMem_Load and ScriptMem_Store convert by type word, and the array and struct functions work
 * out an element's or member's address and then go through them. Memory is reached through spans
 * that may be refused: the small Read helper then gives 0 and Write does nothing, so code that
 * must report a bad address tests Bytes first. Most functions return 0 or a script error number.
 * The member handlers at the end take indices and assigned values from the script stack and return
 * 100 after pushing a result.
 */
#include "terminal/script/script_mem.h"

#include "terminal/script/script_code.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "terminal/core/float_to_int.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"

namespace {

// The encoding given to text whose type word names none.
constexpr uint32_t kUtf8Bits = 0x300000;

uint32_t Base(uint32_t t) { return t & 0xFFu; }

// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0. BitsOf is the
// reverse.
float FloatOf(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
uint32_t BitsOf(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

uint8_t* Bytes(uint32_t address, uint32_t n) { return static_cast<uint8_t*>(ScriptSpace_Span(address, n)); }
// Builds the value byte by byte, lowest byte first, so it works at odd addresses too: the bytes
// 0x34, 0x12 give 0x1234. A refused span reads as 0, which the caller cannot tell from a stored 0.
uint32_t Read(uint32_t address, uint32_t n) {
  const uint8_t* p = Bytes(address, n);
  if (!p) return 0;
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
void Write(uint32_t address, uint32_t n, uint32_t v) {
  uint8_t* p = Bytes(address, n);
  if (!p) return;
  for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Bytes a bit field touches from its first byte on.
uint32_t BitSpan(int32_t count, int32_t first) {
  // A span of 0 tells the caller to read nothing.
  if (count <= 0 || first < 0 || count > 64) return 0;
  // Counts from the byte at the base address, not from the one holding the first bit. For 4 bits
  // from bit 14 on, (6 + 4 + 7) / 8 is 2, plus 1 skipped byte makes 3: the bits 14 to 17 end in
  // byte 2.
  return uint32_t((first % 8 + count + 7) / 8 + first / 8);
}

// A copy of the text at a script-space offset, never read past the end of the address space.
void SetText(ScriptValue* out, uint32_t textAt, uint32_t typeWord, int32_t owner) {
  out->type = 0;
  out->payload = 0;
  uint32_t enc = typeWord & STF_ENCODING;
  const char* text = ScriptSpace_Text(textAt);
  int32_t n = text ? int32_t(ScriptSpace_TextLen(textAt, 32767)) : 0;
  ScriptVal_SetStringN(out, text ? text : "", enc ? enc : kUtf8Bits, owner, n);
}

tArrayHeader* HeaderAt(uint32_t a) { return static_cast<tArrayHeader*>(ScriptSpace_Span(a, sizeof(tArrayHeader))); }

// Returns 0 both for an empty stack, where error 49 is raised here, and for a value that does not
// convert.
int Pop(ScriptContext* ctx, int32_t* v) {
  if (!ScriptStack_Top(ctx)) {
    ScriptRaiseError(ctx, 49);
    return 0;
  }
  return ScriptStack_PopInt(ctx, v);
}

}  // namespace

int32_t ScriptMem_ReadInt32(uint32_t address) { return int32_t(ScriptSpace_Read32(address)); }

// Bytes one element takes in memory. A reference is a 4-byte offset whatever it points to, and so
// is a string. Types without a fixed size here are looked up by descriptor; 0 means unknown, and
// callers must not calculate with it.
int32_t ScriptMem_ElementSize(uint32_t t) {
  if (t & STF_REF) return 4;
  switch (Base(t)) {
    case 0: return 0;
    case ST_INT: case ST_FLOAT: case ST_STRING: case ST_DWORD: case ST_BOOL: case ST_COLOR: return 4;
    case ST_BYTE: case ST_CHAR: return 1;
    case ST_WORD: case ST_INT16: return 2;
    case ST_DOUBLE: case ST_INT64: return 8;
    default: break;
  }
  const ScriptTypeDesc* d = ScriptTypeDescriptor(t & ~(STF_ARRAY | STF_RAWPTR | STF_ENCODING));
  return d ? d->size : 0;
}

// Reads the value at an address and, when step is not 0, writes the stepped value back. The result
// is the old value, as in p++: a byte of 255 with step 1 yields 255 and leaves 0 in memory.
int ScriptMem_ReadScalar(uint32_t t, int step, int32_t owner, ScriptValue* out, uint32_t a,
                         const ScriptTypeMember* member) {
  // Integer 0 is the preset result, so the narrower integer cases below only fill in the payload.
  out->type = ST_INT;
  out->payload = 0;
  switch ((t & ~STF_ENCODING) & 0xFFFu) {
    case 0x401:
    case 0x402: {
      // Four-byte integers and floats must lie on a multiple of 4, otherwise error 22. The
      // two-byte types need an even address.
      if (a & 3) return 22;
      uint32_t v = Read(a, 4);
      out->type = Base(t);
      out->payload = v;
      // A float is stepped as a number, not as bits: 1.5 with step 1 becomes 2.5. Integers are
      // added unsigned, so running over the end wraps.
      if (step) Write(a, 4, Base(t) == ST_FLOAT ? BitsOf(FloatOf(v) + float(step)) : v + uint32_t(step));
      return 0;
    }
    case 0x403: {
      // The word at the address is itself the offset of the text. The text is copied, and step has
      // no effect on strings.
      uint32_t text = Read(a, 4);
      SetText(out, text, t, owner);
      return 0;
    }
    case 0x404: {
      uint32_t v = Read(a, 1);
      out->payload = v;
      if (step) Write(a, 1, (v + uint32_t(step)) & 0xFF);
      return 0;
    }
    case 0x405:
    case 0x407: {
      if (a & 1) return 22;
      uint32_t v = Read(a, 2);
      // The signed type is extended to 32 bits: 0xFFFF reads as -1 for ST_INT16 and as 65535 for
      // ST_WORD.
      out->payload = Base(t) == ST_INT16 ? uint32_t(int32_t(int16_t(v))) : v;
      if (step) Write(a, 2, (v + uint32_t(step)) & 0xFFFF);
      return 0;
    }
    case 0x406: {
      if (a & 3) return 22;
      uint32_t v = Read(a, 4);
      out->payload = v;
      if (step) Write(a, 4, v + uint32_t(step));
      return 0;
    }
    case 0x408:
    case 0x40C: {
      uint32_t v = Read(a, 4);
      out->type = Base(t);
      out->payload = v;
      if (step) Write(a, 4, v + uint32_t(step));
      return 0;
    }
    case 0x40D: {
      // A character array inside a struct is read as one string. It ends at the first zero byte,
      // at the declared length or at the end of the address space, since only its first byte was
      // checked by the span.
      if (member && (member->type & STF_ARRAY) && member->dim[0] > 0) {
        const char* p = static_cast<const char*>(ScriptSpace_Span(a, 1));
        uint32_t room = p ? SCRIPT_SPACE_SIZE - a : 0;
        uint32_t n = uint32_t(member->dim[0]) < room ? uint32_t(member->dim[0]) : room;
        out->type = 0;
        ScriptVal_SetStringN(out, p ? p : "", kUtf8Bits, owner, p ? int32_t(strnlen(p, n)) : 0);
        return 0;
      }
      uint32_t v = Read(a, 1);
      out->payload = uint32_t(int32_t(int8_t(v)));
      if (step) Write(a, 1, (v + uint32_t(step)) & 0xFF);
      return 0;
    }
    case 0x40E: {
      if (!member) return 0;
      // For a bit field, dim holds the number of bits, the first bit and the flags, in that order.
      // The bytes it touches are checked before reading; a refused range reads as 0.
      uint32_t span = BitSpan(member->dim[0], member->dim[1]);
      const uint8_t* p = span ? Bytes(a, span) : nullptr;
      out->payload = p ? uint32_t(ScriptBits_Get(p, member->dim[0], member->dim[1], uint32_t(member->dim[2]))) : 0;
      return 0;
    }
    case 0x400: return 110;
    default: return 90;
  }
}

// Copies one value or struct and returns 1 when bytes were written. Mode 0 writes to data and
// raises error 22 for a bad destination; any other mode writes to the code area only and returns 0
// silently when the destination lies elsewhere.
int ScriptMem_CopyOut(ScriptContext* ctx, uint32_t t, uint32_t source, int mode, uint32_t dest) {
  uint32_t n = 0;
  switch ((t & ~STF_ENCODING) & 0xFFFu) {
    case 0x401: case 0x402: case 0x406: n = 4; break;
    case 0x404: n = 1; break;
    case 0x405: n = 2; break;
    case 0x40A: n = 8; break;
    default: break;
  }
  // Types without a fixed size above qualify only as raw pointers to a described type, and the
  // size then comes from the descriptor.
  bool structured = !n && (t & STF_RAWPTR) && (Base(t) == ST_STRING || (Base(t) >= 0x20 && Base(t) <= 0xFF));
  if (!n && !structured) return 0;
  const ScriptTypeDesc* desc = structured ? ScriptTypeDescriptor(Base(t)) : nullptr;
  uint32_t size = n ? n : (desc && desc->size > 0 ? uint32_t(desc->size) : 0);
  if (!size) return 0;
  bool inCode = ScriptSpace_InRange(dest, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE);
  if (mode == 0) {
    if (inCode || !IsValidScriptPointer(dest) || !ScriptSpace_Span(dest, size)) {
      ScriptRaiseErrorText(ctx, 22, "destination address invalid");
      return 0;
    }
    // In data, structs are copied member by member; into the code area they go as plain bytes.
    if (structured) return ScriptStruct_CopyMembers(source, dest, desc);
  } else if (!inCode || !ScriptSpace_Span(dest, size)) {
    return 0;
  }
  uint8_t* d = Bytes(dest, size);
  if (inCode) ScriptCodeChanged();
  // A source of 0 or an unreadable one clears the destination. memmove allows the two ranges to
  // overlap.
  const uint8_t* s = source ? Bytes(source, size) : nullptr;
  if (s) memmove(d, s, size);
  else memset(d, 0, size);
  return 1;
}

// Converts the value s to the destination type d and writes it at a, where size is the room in
// bytes for arrays and strings. Returns 11 for text or an empty value given to a numeric
// destination, 94 for other unsuitable types and 22 for a bad address.
int ScriptMem_Store(const ScriptValue* s, uint32_t d, int32_t size, uint32_t a) {
  uint32_t st = s->type, sb = Base(st);
  bool sString = sb == ST_STRING && !(st & (STF_PTR | STF_ARRAY));
  if (d & STF_ARRAY) {
    int32_t e = ScriptMem_ElementSize(d & ~STF_ARRAY);
    if (e <= 0) return 11;
    if (sString) {
      if (e == 4 && Base(d) == ST_STRING) return 11;
      if (e != 1 && e != 2 && e != 4) return 0;
      const char* text = ScriptVal_Text(s);
      // Text goes into an array one character per element, with one element kept for the ending
      // zero. 16 bytes of 2-byte elements hold 7 characters.
      int32_t room = size / e - 1;
      uint8_t* p = Bytes(a, uint32_t(size > 0 ? size : 0));
      if (!p || room < 0) return 0;
      int32_t i = 0;
      for (; text && text[i] && i < room; ++i) Write(a + uint32_t(i * e), uint32_t(e), uint8_t(text[i]));
      Write(a + uint32_t(i * e), uint32_t(e), 0);
      return 0;
    }
    // A value that is not text is written to the first element only, and only when the element
    // sizes agree.
    if (ScriptMem_ElementSize(st) == e && e <= 4) Write(a, uint32_t(e), s->payload);
    return 0;
  }
  // Only the encoding bits are removed, so a reference or array as source matches no case below
  // and ends in 94.
  uint32_t sf = st & ~STF_ENCODING;
  switch (Base(d)) {
    case ST_INT: case ST_BOOL: case ST_COLOR: case ST_DWORD: {
      // Tested here because Write would pass over a bad address without a word.
      if (!Bytes(a, 4)) return 22;
      uint32_t v;
      switch (sf) {
        case ST_INT: case ST_DWORD: case ST_COLOR: case ST_BOOL: case ST_INT16: v = s->payload; break;
        case ST_FLOAT: v = uint32_t(FloatToInt(FloatOf(s->payload))); break;
        case ST_BYTE: v = s->payload & 0xFF; break;
        case ST_WORD: v = s->payload & 0xFFFF; break;
        case 0: case ST_STRING: return 11;
        default: return 94;
      }
      Write(a, 4, v);
      return 0;
    }
    case ST_FLOAT: {
      if (!Bytes(a, 4)) return 22;
      float f;
      switch (sf) {
        // The same bits differ by type: 0xFFFFFFFF becomes -1 from ST_INT but about 4.29e9 from
        // ST_DWORD.
        case ST_INT: f = float(int32_t(s->payload)); break;
        case ST_FLOAT: f = FloatOf(s->payload); break;
        case ST_BYTE: f = float(s->payload & 0xFF); break;
        case ST_WORD: f = float(s->payload & 0xFFFF); break;
        case ST_DWORD: f = float(s->payload); break;
        case 0: case ST_STRING: return 11;
        default: return 94;
      }
      Write(a, 4, BitsOf(f));
      return 0;
    }
    case ST_BYTE: case ST_CHAR: {
      if (!Bytes(a, 1)) return 22;
      uint32_t v;
      switch (sf) {
        case ST_INT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16: case ST_BOOL: case ST_COLOR:
        case ST_CHAR: v = s->payload; break;
        case ST_FLOAT: v = uint32_t(FloatToInt(FloatOf(s->payload))); break;
        case 0: case ST_STRING: return 11;
        default: return 94;
      }
      // The low eight bits are kept without limiting the value, so 300 is stored as 44.
      Write(a, 1, v & 0xFF);
      return 0;
    }
    case ST_WORD: case ST_INT16: {
      if (!Bytes(a, 2)) return 22;
      switch (sf) {
        case ST_INT: case ST_WORD: case ST_DWORD: Write(a, 2, s->payload & 0xFFFF); return 0;
        case ST_FLOAT: Write(a, 2, uint32_t(FloatToInt(FloatOf(s->payload))) & 0xFFFF); return 0;
        case ST_BYTE: Write(a, 1, s->payload & 0xFF); return 0;   // only the low byte is written
        case 0: case ST_STRING: return 11;
        default: return 94;
      }
    }
    case ST_STRING: {
      if (!sString || size <= 0) return sString ? 0 : 94;
      char* p = static_cast<char*>(ScriptSpace_Span(a, uint32_t(size)));
      if (!p) return 22;
      const char* text = ScriptVal_Text(s);
      int32_t cap = ScriptHeap_StrCapacity(s->payload);
      // When the heap reports no capacity for the text, its measured length serves as the limit
      // instead.
      if (cap <= 0 && text) cap = int32_t(ScriptSpace_TextLen(s->payload, 32767));
      // One byte of the destination is kept for the ending zero, so a buffer of 8 takes at most 7
      // bytes of text.
      int32_t n = size - 1 < cap ? size - 1 : cap;
      int se = ScriptTypeEncoding(st), de = ScriptTypeEncoding(d);
      // Text is converted only when the destination names an encoding that differs from the
      // source's. A source without one counts as encoding 1 for the conversion.
      if (text && de && se != de) {
        ConvertStringEncoding(text, se ? se : 1, p, size, de);
      } else {
        int32_t len = text ? int32_t(strnlen(text, size_t(n > 0 ? n : 0))) : 0;
        if (len > 0) memmove(p, text, size_t(len));
        p[len] = 0;
      }
      return 0;
    }
    default: return 94;
  }
}

// Reads the value of type t at a into out. The old content of out is overwritten, not released, so
// the caller must have released it. Strings, doubles and larger structs are created under the
// given owner, and the caller has to release them.
int ScriptMem_Load(uint32_t t, int32_t size, uint32_t a, ScriptValue* out, int32_t owner) {
  t &= ~STF_RAWPTR;
  out->type = ST_INT;
  out->payload = 0;
  // Address 0 reads as integer 0 without an error, whatever the type.
  if (!a) return 0;
  switch (Base(t)) {
    case ST_INT: case ST_DWORD: out->payload = Read(a, 4); return Bytes(a, 4) ? 0 : 22;
    case ST_FLOAT: out->type = ST_FLOAT; out->payload = Read(a, 4); return 0;
    case ST_STRING: {
      const char* p = static_cast<const char*>(ScriptSpace_At(a));
      // A given size includes the ending zero, hence size - 1; with size 0 the text may be up to
      // 32767 long.
      int32_t n = int32_t(ScriptSpace_TextLen(a, size > 0 ? uint32_t(size - 1) : 32767));
      out->type = 0;
      // A failed string is reported as 41 only when there was text to copy.
      if (!ScriptVal_SetStringN(out, p ? p : "", t & STF_ENCODING, owner, n) && n > 0) return 41;
      return 0;
    }
    case ST_BYTE: out->payload = Read(a, 1); return 0;
    case ST_WORD: out->payload = Read(a, 2); return 0;
    case ST_INT16: out->payload = uint32_t(int32_t(int16_t(Read(a, 2)))); return 0;
    case ST_BOOL: out->type = ST_BOOL; out->payload = Read(a, 4); return 0;
    case ST_COLOR: out->type = ST_COLOR; out->payload = Read(a, 4); return 0;
    case ST_DOUBLE: {
      double d = 0;
      if (const uint8_t* p = Bytes(a, 8)) memcpy(&d, p, 8);
      out->type = 0;
      if (!ScriptVal_MakeDouble(out, owner)) return 41;
      ScriptVal_SetDouble(out, d);
      return 0;
    }
    case 0: return 11;
    default: break;
  }
  const ScriptTypeDesc* desc = ScriptTypeDescriptor(t & ~STF_ENCODING);
  if (!desc) return 94;
  out->type = t;
  // A struct of up to four bytes travels in the payload itself. A larger one gets its own heap
  // block, whose offset becomes the payload.
  if (desc->size <= 4) {
    out->payload = Read(a, uint32_t(desc->size > 0 ? desc->size : 0));
    return 0;
  }
  uint32_t block = ScriptHeap_Alloc(desc->size, owner);
  if (!block) {
    out->type = 0;
    return 41;
  }
  out->payload = block;
  return ScriptStruct_CopyMembers(a, block, desc) ? 0 : 94;
}

// Gives the script offset of element (i, j, k), or 0 for a bad header or index. The indices are
// checked against the allocated size, not against the current length len.
uint32_t ScriptArray_ElementAddress(uint32_t header, int32_t i, int32_t j, int32_t k) {
  const tArrayHeader* h = HeaderAt(header);
  if (!h || i < 0 || j < 0 || k < 0 || i >= h->size[0]) return 0;
  // A size of 0 marks a dimension that is not there; its index is not checked and has no effect on
  // the address.
  if (h->size[1] != 0 && j >= h->size[1]) return 0;
  if (h->size[2] != 0 && k >= h->size[2]) return 0;
  // The last index runs fastest. With sizes 3 and 4, element (2, 1) is number 2 * 4 + 1 = 9, which
  // is 36 bytes into the data for 4-byte elements. The sum is kept in 64 bits so that large sizes
  // do not overflow it.
  int64_t linear = i;
  if (h->size[1] > 0) linear = linear * h->size[1] + j;
  if (h->size[2] > 0) linear = linear * h->size[2] + k;
  int32_t e = ScriptMem_ElementSize(h->type);
  if (e <= 0) return 0;
  uint32_t data = h->data ? h->data : header + uint32_t(sizeof(tArrayHeader));
  int64_t at = int64_t(data) + linear * e;
  if (at <= 0 || !ScriptSpace_Span(uint32_t(at), uint32_t(e))) return 0;
  return uint32_t(at);
}

// An invalid index or a value that cannot be loaded gives 0, the same as a stored 0.
int32_t ScriptArray_ElementAsInt(uint32_t header, int32_t i, int32_t j, int32_t k) {
  uint32_t a = ScriptArray_ElementAddress(header, i, j, k);
  const tArrayHeader* h = HeaderAt(header);
  if (!a || !h) return 0;
  ScriptValue v{0, 0};
  if (ScriptMem_Load(h->type, 0, a, &v, OWNER_TEMP)) return 0;
  int32_t r = ScriptVal_AsInt(&v);
  // Loading may have created a string, double or struct on the heap, so the temporary must be
  // released after the conversion.
  ScriptVal_Release(&v);
  return r;
}

double ScriptArray_ElementAsDouble(uint32_t header, int32_t i, int32_t j, int32_t k) {
  uint32_t a = ScriptArray_ElementAddress(header, i, j, k);
  const tArrayHeader* h = HeaderAt(header);
  if (!a || !h) return 0;
  ScriptValue v{0, 0};
  if (ScriptMem_Load(h->type, 0, a, &v, OWNER_TEMP)) return 0;
  double r = ScriptVal_AsDoublePrecise(&v);
  ScriptVal_Release(&v);
  return r;
}

int ScriptStruct_StoreMember(const ScriptTypeMember* m, const ScriptValue* s, uint32_t instance) {
  if (!m || (m->type & STF_ARRAY)) return 94;
  uint32_t mt = m->type & ~STF_DYNAMIC;
  // Works on a copy, so retagging the type below leaves the caller's value as it was.
  ScriptValue v = *s;
  uint32_t sb = s->type & ~STF_ENCODING;
  // The whole type word is compared, so a string with encoding bits set comes through here too.
  // Integer kinds are relabelled as the member's type, and text for a byte or character member
  // gives its first character: "A" is stored as 65, empty text as 0.
  if (s->type > 6 && Base(s->type) != Base(mt)) {
    if (ScriptIsIntegerKind(Base(s->type)) && ScriptIsIntegerKind(Base(mt))) {
      v.type = Base(mt);
    } else if (sb == ST_STRING && (Base(mt) == ST_BYTE || Base(mt) == ST_CHAR)) {
      const char* text = ScriptVal_Text(s);
      v.type = ST_INT;
      v.payload = text ? uint8_t(text[0]) : 0;
    } else {
      return 11;
    }
  }
  return ScriptMem_Store(&v, mt, ScriptMem_ElementSize(mt), instance + m->offset);
}

int ScriptStruct_LoadMember(const ScriptTypeMember* m, uint32_t instance, ScriptValue* out) {
  if (!m || (m->type & STF_ARRAY)) return 94;
  // ScriptMem_Load overwrites out without releasing it, so this must come first. It also means
  // that out has to hold a valid value on entry.
  ScriptVal_Release(out);
  return ScriptMem_Load(m->type & ~STF_DYNAMIC, ScriptMem_ElementSize(m->type), instance + m->offset, out, OWNER_STACK);
}

// Bit n is bit n % 8 of byte n / 8, counted from the lowest. In the bytes 0x34, 0x12, eight bits
// from bit 4 on give 0x23. Fields flagged big-endian read as 0. The caller must make sure that
// data covers the range, as no length is passed.
int32_t ScriptBits_Get(const uint8_t* data, int32_t count, int32_t first, uint32_t flags) {
  if (!data || first < 0 || count <= 0 || (flags & SCRIPT_BITS_BIG_ENDIAN)) return 0;
  if (count > 32) count = 32;
  uint32_t r = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t bit = first + i;
    if ((data[bit / 8] >> (bit % 8)) & 1) r |= 1u << i;
  }
  // Fills the upper bits when the field's top bit is set: four bits 1111 become -1. A full 32-bit
  // field needs none of this, and a shift by 32 would be undefined.
  if ((flags & SCRIPT_BITS_SIGNED) && count < 32 && (r >> (count - 1)) & 1) r |= ~0u << count;
  return int32_t(r);
}

// Changes only the addressed bits and leaves their neighbours alone. Value 5 with three bits from
// bit 6 on sets bits 6 and 8 and clears bit 7. The caller checks the range here too.
void ScriptBits_Set(int32_t value, uint8_t* data, int32_t count, uint32_t flags, int32_t first) {
  if (!data || first < 0 || count < 1 || (flags & SCRIPT_BITS_BIG_ENDIAN)) return;
  if (count > 32) count = 32;
  for (int32_t i = 0; i < count; ++i) {
    int32_t bit = first + i;
    uint8_t mask = uint8_t(1u << (bit % 8));
    if ((uint32_t(value) >> i) & 1) data[bit / 8] |= mask;
    else data[bit / 8] &= uint8_t(~mask);
  }
}

// ---- member handlers of the built-in types ----

int ScriptArrayHeader_Member(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t a, uint32_t) {
  if (!m) return 0;
  // a is the address of the member, so its offset leads back to the header.
  uint32_t header = a - m->offset;
  tArrayHeader* h = HeaderAt(header);
  // Offset 4 is the size array and 16 the length array. Their index is on top of the stack, with
  // the assigned value below it.
  if (m->offset == 4 || m->offset == 16) {
    int32_t n = 0;
    if (!Pop(ctx, &n)) return 49;
    if (n < 0 || n > 2) {
      ScriptRaiseError(ctx, 17);
      return 17;
    }
    if (!h || m->type != (ST_INT | STF_DIM1)) return 0;
    int32_t* field = (m->offset == 4 ? h->size : h->len) + n;
    if (mode == 0) return ScriptStack_PushInt(ctx, *field) ? 100 : 0;
    if (mode == 1) {
      int32_t v = 0;
      if (!Pop(ctx, &v)) return 49;
      // Both fields are limited by the allocated size, so size itself can only shrink: with size
      // 100, assigning 150 leaves 100 and assigning 40 gives 40.
      ScriptClampInt(&v, 0, h->size[n]);
      if (v != *field) {
        *field = v;
        ScriptGlobalsChanged = 1;
      }
    }
    return 0;
  }
  if (h && mode == 0) {
    switch (m->offset) {
      case 28: case 32: case 36: return ScriptStack_PushInt(ctx, ScriptMem_ReadInt32(a)) ? 100 : 0;
      case 48: {
        // The header keeps microseconds in two halves, while scripts see seconds as a double:
        // 1500000 reads as 1.5.
        int64_t us = int64_t(uint64_t(uint32_t(h->unix_time[0])) | (uint64_t(uint32_t(h->unix_time[1])) << 32));
        return ScriptStack_PushDouble(ctx, double(us) * 1e-6) ? 100 : 0;
      }
      case 56: return ScriptStack_PushFloat(ctx, BitsOf(h->t_sample)) ? 100 : 0;
      default: break;
    }
  }
  if (h && mode == 1) {
    switch (m->offset) {
      case 28: case 32: case 36: {
        int32_t v = 0;
        if (!Pop(ctx, &v)) return 49;
        ScriptSpace_Write32(a, uint32_t(v));
        return 0;
      }
      case 48: {
        double s = 0;
        if (!ScriptStack_Top(ctx)) return 49;
        ScriptStack_PopDouble(ctx, &s);
        double us = s * 1e6;
        // NaN and values beyond the 64-bit range are stored as 0, because converting them to an
        // integer would be undefined.
        int64_t v = (us >= 9.2e18 || us <= -9.2e18 || us != us) ? 0 : int64_t(us);
        h->unix_time[0] = int32_t(uint32_t(uint64_t(v)));
        h->unix_time[1] = int32_t(uint32_t(uint64_t(v) >> 32));
        return 0;
      }
      case 56: {
        float f = 0;
        if (!ScriptStack_Top(ctx)) return 49;
        ScriptStack_PopFloat(ctx, &f);
        h->t_sample = f;
        return 0;
      }
      default: break;
    }
  }
  // For an invalid header or another member, reading yields 0 and writing discards the value,
  // which keeps the stack balanced.
  if (mode == 0) return ScriptStack_PushInt(ctx, 0) ? 100 : 0;
  if (mode == 1 && ScriptStack_Top(ctx)) ScriptStack_Drop(ctx);
  return 0;
}

int ScriptAnytype_Member(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t a, uint32_t) {
  if (!m) return 0;
  if (Base(m->type) != ST_INT) return 11;
  if (mode == 0) return ScriptStack_PushInt(ctx, ScriptMem_ReadInt32(a)) ? 100 : 0;
  if (mode == 1) {
    if (!ScriptStack_Top(ctx)) return 49;
    ScriptStack_Drop(ctx);   // the kind of an anytype value follows its value and is not assigned
  }
  return 0;
}

int ScriptCanMsg_BitfieldMember(ScriptContext* ctx, const ScriptTypeMember* m, int mode, uint32_t a, uint32_t) {
  if (!m) return 0;
  // The member must have two dimensions, shown by its type flag or by two positive entries in dim;
  // otherwise error 129.
  if (!(m->type & STF_DIM2) && !(m->dim[0] > 0 && m->dim[1] > 0)) {
    ScriptRaiseError(ctx, 129);
    return 129;
  }
  int32_t first = 0, count = 0;
  // The first bit lies on top, the bit count below it and, for an assignment, the new value below
  // that.
  if (!Pop(ctx, &first) || !Pop(ctx, &count)) return 49;
  if (Base(m->type) != ST_BYTE) return 11;
  int32_t bytes = m->dim[0] > 0 ? m->dim[0] : 8;
  uint8_t* data = Bytes(a, uint32_t(bytes));
  // The whole range must fit the member. In 8 bytes, 8 bits from bit 60 on would end at 68, beyond
  // 64, so reading gives 0 and writing changes nothing, though the operands are still popped. The
  // 64-bit sum cannot overflow.
  if (first < 0 || count <= 0 || int64_t(first) + count > int64_t(bytes) * 8) data = nullptr;
  if (mode == 0) return ScriptStack_PushInt(ctx, data ? ScriptBits_Get(data, count, first, 0) : 0) ? 100 : 0;
  if (mode == 1) {
    int32_t v = 0;
    if (!Pop(ctx, &v)) return 49;
    if (data) ScriptBits_Set(v, data, count, 0, first);
  }
  return 0;
}

// Serves the array functions by token: 2 reads or sets the current length of a dimension, 0 and 1
// read its allocated size, and others give 103. The dimension index is popped first.
int ScriptArray_Function(ScriptContext* ctx, int token, const ScriptValue* array, int write) {
  int32_t n = 0;
  if (!Pop(ctx, &n)) return 49;
  tArrayHeader* h = nullptr;
  if (array && (array->type & STF_ARRAY) && array->payload && IsValidScriptPointer(array->payload))
    h = HeaderAt(array->payload);
  // Unlike the member handler above, a bad index or array raises no error here: reading gives 0
  // and writing has no effect.
  bool inRange = h && n >= 0 && n <= 2;
  if (token == 2) {
    if (!write) return ScriptStack_PushInt(ctx, inRange ? h->len[n] : 0) ? 100 : 0;
    int32_t v = 0;
    if (!Pop(ctx, &v)) return 49;
    if (inRange) {
      // The length cannot exceed the allocated size, and the change flag is set only when the
      // stored length really differs.
      ScriptClampInt(&v, 0, h->size[n]);
      if (h->len[n] != v) {
        h->len[n] = v;
        ScriptGlobalsChanged = 1;
      }
    }
    return 0;
  }
  if (token == 0 || token == 1) {
    if (!write) return ScriptStack_PushInt(ctx, inRange ? h->size[n] : 0) ? 100 : 0;
    // The allocated size cannot be assigned; the value is only taken off the stack.
    if (ScriptStack_Top(ctx)) ScriptStack_Drop(ctx);
    return 0;
  }
  return 103;
}
