// The script's file readers: lines by the file's text encoding, and the formatted reader that
// matches fields, lengths, classes and literals against the read ring.
#include <cstdlib>
#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_file_slots.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_ops.h"

namespace {

constexpr int kMaxLine = 1024;
constexpr int kMaxFields = 16;
constexpr int kOpen = 255;
constexpr int32_t kNameClass = int32_t(0x80000000u), kNumberClass = 0x40000000;

// Writes 1 to 4 bytes to out, without a terminating zero, and returns how many. U+20AC, for
// example, becomes E2 82 AC and gives 3.
int Utf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) cp = 0xFFFD;
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// The unit at offset i by the encoding: its code and size, 0 when it is not completely buffered.
int Unit(const ScriptFileSlot* s, int i, int avail, uint32_t* cp) {
  int enc = s->fcb.encoding;
  auto byte = [&](int k) { return uint32_t(ScriptFile_At(s, i + k)); };
  if (enc == 4 || enc == 5) {
    if (avail - i < 2) return 0;
    uint32_t u = enc == 4 ? byte(0) | byte(1) << 8 : byte(0) << 8 | byte(1);
    // A high surrogate needs its partner before it can be judged, so 4 bytes must be buffered.
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Without a low surrogate behind it,
    // it becomes U+FFFD and takes 2 bytes, so the next unit is still read on its own.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (avail - i < 4) return 0;
      uint32_t l = enc == 4 ? byte(2) | byte(3) << 8 : byte(2) << 8 | byte(3);
      if (l >= 0xDC00 && l <= 0xDFFF) {
        *cp = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
        return 4;
      }
      *cp = 0xFFFD;
      return 2;
    }
    *cp = u;
    return 2;
  }
  if (enc == 6 || enc == 7) {
    if (avail - i < 4) return 0;
    *cp = enc == 6 ? byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24
                   : byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    return 4;
  }
  if (avail - i < 1) return 0;
  *cp = byte(0);
  return 1;
}

bool IsNameChar(uint8_t ch, bool first) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || (!first && ch >= '0' && ch <= '9');
}
bool IsNumberChar(uint8_t ch, bool first) {
  return (ch >= '0' && ch <= '9') || ch == '.' || (!first && (ch == 'E' || ch == 'e'));
}

struct Field {
  int item;        // the stack offset of its reference cell from the top of the items
  int start;       // offset from the read index
  int length;      // kOpen while open
  int32_t cls;     // 0, kNameClass or kNumberClass
};

// Where a field's bytes go. For an array, base holds STF_ARRAY instead of the element type, so the
// later tests on base for strings, bytes and chars do not match arrays.
struct Dest {
  ScriptValue* value;
  uint32_t base;
  int size;         // bytes it can take
  int elementSize;  // arrays: bytes per element, else 0
  void* elements;
  int stringCapacity;
};

// Resolves a reference cell to its target and the room there. It returns false for a cell that is
// no valid reference and for a target type the reader cannot fill; the caller turns that into
// error 11.
bool Describe(ScriptContext* ctx, const ScriptStackCell* cell, int fieldLength, Dest* d) {
  *d = {};
  if ((cell->value.type & STF_PTR) != STF_REF || ScriptRt(ctx, cell->value.payload) == SMR_UNKNOWN) return false;
  ScriptValue* v = Script_ValueAt(cell->value.payload);
  if (!v) return false;
  d->value = v;
  if (v->type & STF_ARRAY) {
    auto* h = static_cast<tArrayHeader*>(ScriptSpace_Span(v->payload, sizeof(tArrayHeader)));
    if (!h || (h->type & (STF_PTR | STF_ARRAY))) return false;
    uint32_t et = ScriptBaseType(h->type);
    int e = et == ST_INT || et == ST_FLOAT ? 4 : et == ST_BYTE || et == ST_CHAR ? 1 : 0;
    if (!e || h->size[0] <= 0) return false;
    d->elementSize = e;
    d->size = h->size[0] * e;
    // A header without a data address has its elements 64 bytes behind its own address.
    d->elements = ScriptSpace_Span(h->data ? h->data : v->payload + 64, uint32_t(d->size));
    d->base = STF_ARRAY;
    return d->elements != nullptr;
  }
  if (v->type & STF_PTR) return false;
  d->base = ScriptBaseType(v->type);
  switch (d->base) {
    case ST_INT: case ST_FLOAT: case ST_DWORD: d->size = 4; return true;
    case ST_WORD: d->size = 2; return true;
    case ST_BYTE: case ST_BOOL: case ST_CHAR: d->size = 1; return true;
    case ST_STRING: {
      int cap = v->payload ? ScriptHeap_StrCapacity(v->payload) : 0;
      // A string without storage yet has no capacity to ask for, so the field length decides, with
      // 40 as the minimum: a length of 10 gives 40, an open field 255.
      if (cap <= 0) cap = fieldLength > 40 ? fieldLength : 40;
      d->stringCapacity = cap;
      d->size = cap;
      return true;
    }
    default: return false;
  }
}

}  // namespace

// The buffer must hold kMaxLine + 1 bytes. A blank line and a line that is not complete yet both
// return 0.
int ScriptFile_ReadLine(ScriptFileSlot* s, char* out) {
  out[0] = 0;
  int avail = ScriptFile_Fill(s, true);
  int i = 0, n = 0;
  bool ended = false;
  while (n < kMaxLine) {
    uint32_t cp = 0;
    int size = Unit(s, i, avail, &cp);
    if (size == 0) break;
    if (cp == 0) {
      ended = true;
      i += size;
      break;
    }
    // The line ends at the CR, and an LF behind it stays in the ring. The next call skips it while
    // its own line is still empty: "ab\r\ncd\r" gives "ab", then "cd".
    if (cp == '\r') {
      i += size;
      ended = true;
      break;
    }
    if (cp == '\n' && n == 0) {
      i += size;
      continue;
    }
    char enc[4];
    int k = 1;
    // From encoding 4 on, characters above 127 are turned into UTF-8. Below that, bytes are copied
    // as they are.
    if (cp >= 128 && s->fcb.encoding >= 4) k = Utf8(cp, enc);
    else enc[0] = char(cp);
    // The character is not consumed when it does not fit, so a UTF-8 sequence is never split at
    // the limit.
    if (n + k > kMaxLine) break;
    std::memcpy(out + n, enc, size_t(k));
    n += k;
    i += size;
  }
  if (!ended && n < kMaxLine) {
    // The read index has not moved yet, so the same bytes are looked at again on the next call,
    // together with what has arrived since.
    if (PFS_IsSerialDrive(&s->fcb)) {
      out[0] = 0;   // a partial line of a serial drive waits for its end
      return 0;
    }
    if (s->eof || !s->fcb.isOpen) s->eof = 1;
  }
  out[n] = 0;
  // Moves by i, the bytes taken from the file, not by n, the bytes written: a UTF-16 euro sign
  // takes 2 and writes 3.
  s->readIndex = (s->readIndex + i) & (SCRIPT_FILE_RING - 1);
  return n;
}

// Works in two passes: the first lays the fields out over the buffered bytes, the second converts
// and stores them. In text mode the items "AB=", an integer reference and ";" against "AB=12;"
// place the literal at 0, the field at 3 and ";" at 5. The field length becomes 2, the value 12,
// and 6 bytes are consumed. It returns 0 on a mismatch and -1 after raising an error.
int ScriptFile_ReadFormatted(ScriptContext* ctx, ScriptFileSlot* s, int items) {
  int avail = ScriptFile_Fill(s, true);
  Field fields[kMaxFields];
  int fieldCount = 0;
  int cur = 0, end = 0;
  bool ok = true;
  auto ch = [&](int k) { return ScriptFile_At(s, k); };
  for (int it = 0; it < items && ok; ++it) {
    const ScriptStackCell* cell = ScriptStack_Top(ctx, it);
    uint32_t type = cell->value.type;
    if ((type & STF_PTR) == STF_REF) {
      if (fieldCount >= kMaxFields) {
        ok = false;
        break;
      }
      // The field keeps the stack offset of its cell, so the items must stay on the stack until
      // the second pass is over.
      fields[fieldCount++] = {it, cur, kOpen, 0};
      continue;
    }
    uint32_t base = ScriptBaseType(type);
    if (ScriptIsIntegerKind(base) && !(type & (STF_PTR | STF_ARRAY))) {
      // A length or class applies to the reference before it; without one it has no effect.
      if (fieldCount == 0) continue;
      Field& f = fields[fieldCount - 1];
      int32_t v = ScriptVal_AsInt(&cell->value);
      if (v == kNameClass || v == kNumberClass) {
        f.cls = v;
      } else if (v >= 0 && v < 0x40000000) {
        f.length = v < kOpen ? v : kOpen;
        cur = f.start + f.length;
      }
      continue;
    }
    if (base != ST_STRING || (type & (STF_PTR | STF_ARRAY))) continue;
    const char* lit = ScriptVal_Text(&cell->value);
    int litLen = lit ? int(std::strlen(lit)) : 0;
    if (litLen == 0) continue;
    auto matchesAt = [&](int at) {
      if (at + litLen > avail) return false;
      for (int k = 0; k < litLen; ++k)
        if (ch(at + k) != uint8_t(lit[k])) return false;
      return true;
    };
    int at = cur;
    // A literal ahead of the first field must match right at the current place; nothing is skipped
    // to find it.
    if (fieldCount == 0) {
      if (!matchesAt(at)) ok = false;
    } else {
      Field& f = fields[fieldCount - 1];
      int passed = 0;
      // Behind a field the literal is searched forward from cur. With a fixed length the bytes
      // passed over belong to no field: length 2 and "," against "ab  ,5" store "ab" and continue
      // at 5.
      while (!matchesAt(at)) {
        if (at >= avail || passed >= 255) {
          ok = false;
          break;
        }
        uint8_t c = ch(at);
        bool first = at == f.start;
        // The literal's first byte passes whatever the class, because it may turn out not to start
        // the literal. With kNumberClass and "--", the input "1-2--" steps over the single dash
        // and yields a field of length 3.
        bool fits = c == uint8_t(lit[0]) || f.cls == 0 || (f.cls == kNameClass && IsNameChar(c, first)) ||
                    (f.cls == kNumberClass && IsNumberChar(c, first));
        if (!fits) {
          ok = false;
          break;
        }
        ++at;
        ++passed;
      }
      if (ok && f.length == kOpen) f.length = at - f.start;
    }
    if (!ok) break;
    cur = at + litLen;
    if (cur > end) end = cur;
  }
  // Reached with ok set only when every literal matched, so a mismatch in the layout stores
  // nothing.
  for (int fi = 0; fi < fieldCount && ok; ++fi) {
    Field& f = fields[fi];
    Dest d;
    int limit = f.length;
    if (!Describe(ctx, ScriptStack_Top(ctx, f.item), limit, &d)) {
      ScriptRaiseError(ctx, 11);
      ScriptStack_DropN(ctx, items);
      return -1;
    }
    int taken = avail - f.start;
    if (taken > limit) taken = limit;
    if (taken < 0) taken = 0;
    bool last = fi == fieldCount - 1;
    int need = limit < d.size ? limit : d.size;
    bool usable = taken >= need;
    // An array is content with one whole element; it need not be filled.
    if (d.elementSize) usable = taken >= d.elementSize;
    // The last field may come up short if it is a string, byte or char: 5 bytes left for a string
    // of capacity 80 are accepted.
    if (!usable && last && (d.base == ST_STRING || d.base == ST_BYTE || d.base == ST_CHAR) && taken >= 1) usable = true;
    if (!usable) {
      ok = false;
      break;
    }
    char text[kOpen + 1];
    for (int k = 0; k < taken; ++k) text[k] = char(ch(f.start + k));
    text[taken] = 0;
    int used = 0;
    bool textMode = (s->flags & PFS_O_TEXT) != 0;
    ScriptValue* v = d.value;
    // Replaces the low bytes of the payload and keeps the rest: 0xFF stored as one byte into
    // 0x11223344 gives 0x112233FF. Four bytes are handled apart because shifting a 32-bit value by
    // 32 is undefined.
    auto storeLow = [&](uint32_t value, int bytes) {
      uint32_t mask = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
      v->payload = (v->payload & ~mask) | (value & mask);
    };
    if (d.elementSize) {
      used = taken < d.size ? taken : d.size;
      // Cuts to whole elements: 10 bytes for 4-byte elements store 8, and the other 2 are not
      // counted as used.
      used -= used % d.elementSize;
      std::memcpy(d.elements, text, size_t(used));
    } else if (d.base == ST_STRING) {
      used = taken < d.size ? taken : d.size;
      ScriptVal_SetStringN(v, text, ST_STRING | ScriptFile_EncodingMark(s->fcb.encoding), OWNER_UNKNOWN, used);
      if (used == 0) ScriptVal_SetString(v, "", ST_STRING, OWNER_UNKNOWN);
    } else if (textMode && d.base != ST_CHAR) {
      const char* p = text;
      if (d.base == ST_FLOAT) {
        char* stop = nullptr;
        float value = std::strtof(text, &stop);
        used = int(stop - text);
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        v->payload = bits;
      } else {
        int32_t value = INTP_ReadSignedIntAt(&p);
        used = int(p - text);
        if (d.base == ST_BOOL) storeLow(value != 0, 1);
        else storeLow(uint32_t(value), d.size);
      }
    } else if (d.base == ST_CHAR) {
      int8_t c = taken ? int8_t(uint8_t(text[0])) : 0;
      // Byte 0xE9 is stored as 0xFFFFFFE9 in text mode and as 0x000000E9 in binary mode.
      storeLow(textMode ? uint32_t(int32_t(c)) : uint32_t(uint8_t(c)), 4);
      used = taken ? 1 : 0;
    } else {
      used = d.size;
      uint32_t value = 0;
      // Binary values lie low byte first: 34 12 read into an ST_WORD gives 0x1234.
      for (int k = 0; k < used; ++k) value |= uint32_t(uint8_t(text[k])) << (8 * k);
      if (d.base == ST_BOOL) storeLow(value != 0, 1);
      else storeLow(value, used);
    }
    if (f.start + used > end) end = f.start + used;
  }
  ScriptStack_DropN(ctx, items);
  // The read index stays put on a mismatch, so the script can try the same bytes again with
  // another format.
  if (!ok) return 0;
  s->readIndex = (s->readIndex + end) & (SCRIPT_FILE_RING - 1);
  return end;
}
