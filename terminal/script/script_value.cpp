/*
 * Converts script values, a type word plus a 32-bit payload, to host numbers and text, and
 * compares and re-encodes script strings. Small scalars keep their bits in the payload, while
 * doubles and strings keep a script-space offset there, so reading them goes through the
 * ScriptSpace functions. The numeric readers switch on the base type and fall back to
 * ScriptVal_AsInt, which passes array elements on to ScriptReadRawAsInt. Null values and
 * unreadable offsets give 0 instead of an error, so a caller can't tell them from a real zero.
 */
#include "terminal/script/script_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/float_to_int.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_value_text.h"

namespace {

float FloatOf(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// The optionally signed decimal number at the start of a text; wraps like 32-bit arithmetic.
int32_t LeadingInt(const char* s) {
  // Leading blanks are not skipped and parsing stops at the first non-digit: "-12ab" gives -12, "
  // 5" gives 0. Accumulating unsigned keeps overflow defined, so "4294967297" gives 1.
  if (!s) return 0;
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10u + uint32_t(*s++ - '0');
  return int32_t(neg ? 0u - v : v);
}

// Values are RGB565 words, such as 63488 = 31 << 11 for full red; clTransparent lies outside the
// 16-bit range and so can't collide with a real colour.
struct NamedColor { const char* name; uint32_t value; };
const NamedColor Colors[] = {
    {"clBlack", 0}, {"clBlue", 31}, {"clGreen", 2016}, {"clCyan", 2047}, {"clRed", 63488},
    {"clMagenta", 63519}, {"clYellow", 65504}, {"clWhite", 65535}, {"clLtRed", 64495},
    {"clLtBlue", 31743}, {"clLtGreen", 32751}, {"clBrown", 41440}, {"clOrange", 64672},
    {"clDkGray", 21130}, {"clLtGray", 42260}, {"clTransparent", 0x400000FE},
};

}  // namespace

const char* ScriptVal_Text(const ScriptValue* v) { return v ? ScriptSpace_Text(v->payload) : nullptr; }

double ScriptVal_DoubleOf(const ScriptValue* v) {
  double d = 0;
  // The span check covers all 8 bytes, and memcpy allows an offset that is not aligned for a
  // double.
  if (const void* p = v ? ScriptSpace_Span(v->payload, 8) : nullptr) memcpy(&d, p, 8);
  return d;
}

int32_t ScriptVal_AsInt(const ScriptValue* v) {
  if (!v) return 0;
  uint32_t t = ScriptBaseType(v->type);
  uint32_t p = v->payload;
  // An array used as a number yields the element at the start of its data. Arrays must be caught
  // here because the switch below compares whole type codes, which the array flag would keep from
  // matching.
  if (t & STF_ARRAY) {
    // Bytecode may point anywhere, also at an odd address: the header is copied, not read in place.
    const void* at = ScriptSpace_Span(p, sizeof(tArrayHeader));
    if (!at || !IsValidScriptPointer(p)) return 0;
    tArrayHeader h;
    memcpy(&h, at, sizeof h);
    // A zero data field means the elements follow directly behind the header.
    uint32_t data = h.data ? h.data : p + sizeof(tArrayHeader);
    return ScriptReadRawAsInt(data, h.type);
  }
  switch (t) {
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: case ST_ERROR: case STF_REF: return int32_t(p);
    case ST_FLOAT: return FloatToInt(FloatOf(p));
    case ST_DOUBLE: return FloatToInt(ScriptVal_DoubleOf(v));
    case ST_STRING: return LeadingInt(ScriptVal_Text(v));
    case ST_BYTE: case ST_CHAR: return int32_t(p & 0xFF);
    case ST_WORD: return int32_t(p & 0xFFFF);
    // Narrowed to 16 bits and sign-extended, so a payload of 0xFFFF gives -1.
    case ST_INT16: return int16_t(p & 0xFFFF);
    default: return 0;
  }
}

// Arrays and the small integer types reach the default branch and pass through an integer, so a
// float array starting with 2.5 loses its fraction.
double ScriptVal_AsDouble(const ScriptValue* v) {
  if (!v) return 0;
  uint32_t t = ScriptBaseType(v->type);
  switch (t) {
    case ST_INT: case ST_BOOL: case ST_COLOR: return int32_t(v->payload);
    case ST_FLOAT: return FloatOf(v->payload);
    case ST_STRING: {
      const char* s = ScriptVal_Text(v);
      return s ? ScriptParseFloat(&s, 40) : 0.0;
    }
    case ST_DOUBLE: return ScriptVal_DoubleOf(v);
    default: return ScriptVal_AsInt(v);
  }
}

// Differs from ScriptVal_AsDouble only for strings, which are parsed by ScriptParseDouble instead
// of ScriptParseFloat.
double ScriptVal_AsDoublePrecise(const ScriptValue* v) {
  if (!v) return 0;
  uint32_t t = ScriptBaseType(v->type);
  switch (t) {
    case ST_INT: return int32_t(v->payload);
    case ST_FLOAT: return FloatOf(v->payload);
    case ST_STRING: {
      const char* s = ScriptVal_Text(v);
      return s ? ScriptParseDouble(&s, 40) : 0.0;
    }
    case ST_DOUBLE: return ScriptVal_DoubleOf(v);
    default: return ScriptVal_AsInt(v);
  }
}

// Keeps the type of the target, except that ST_ANY becomes ST_INT. Types without a case, such as
// ST_BYTE or ST_STRING, return 0 and stay unchanged. A float holds integers exactly only up to
// 2^24, so 16777217 is stored as 16777216.
int ScriptVal_StoreInt(ScriptValue* v, int32_t value) {
  if (!v) return 0;
  switch (ScriptBaseType(v->type)) {
    case ST_ANY: v->type = ST_INT; v->payload = uint32_t(value); return 1;
    case ST_INT: case ST_BOOL: case ST_COLOR: case ST_ERROR: v->payload = uint32_t(value); return 1;
    case ST_FLOAT: {
      float f = float(value);
      memcpy(&v->payload, &f, 4);
      return 1;
    }
    case ST_DOUBLE: {
      // The number goes into the 8 bytes the payload points at; the payload itself stays, so other
      // values with the same offset see the change.
      void* p = ScriptSpace_Span(v->payload, 8);
      if (!p) return 0;
      double d = value;
      memcpy(p, &d, 8);
      return 1;
    }
    default: return 0;
  }
}

// Works on an element in memory, not on a ScriptValue: for a string, the characters start at the
// address itself. The first check proves only one byte readable, so the wider double and 16-bit
// reads check their own span.
int32_t ScriptReadRawAsInt(uint32_t address, uint32_t typeWord) {
  const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_Span(address, 1));
  if (!p) return 0;
  uint32_t t = ScriptBaseType(typeWord);
  switch (t) {
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: return int32_t(ScriptSpace_Read32(address));
    case ST_FLOAT: return FloatToInt(FloatOf(ScriptSpace_Read32(address)));
    case ST_DOUBLE: {
      double d = 0;
      if (const void* q = ScriptSpace_Span(address, 8)) memcpy(&d, q, 8);
      return FloatToInt(d);
    }
    case ST_STRING: return LeadingInt(ScriptSpace_Text(address));
    case ST_BYTE: return p[0];
    case ST_WORD: case ST_INT16: {
      uint16_t w = 0;
      if (const void* q = ScriptSpace_Span(address, 2)) memcpy(&w, q, 2);
      return t == ST_WORD ? int32_t(w) : int32_t(int16_t(w));
    }
    case ST_CHAR: return int8_t(p[0]);
    default: return 0;
  }
}

// Follows at most three references, which also ends circular chains; a fourth one is returned
// still as a reference. Only a plain STF_REF, encoding bits aside, is followed. An invalid pointer
// gives null, so callers must test the result.
ScriptValue* ScriptVal_Deref(ScriptValue* v) {
  for (int hop = 0; v && hop < 3 && (v->type & ~STF_ENCODING) == STF_REF; ++hop) {
    if (!IsValidScriptPointer(v->payload)) return nullptr;
    v = Script_ValueAt(v->payload);
  }
  return v;
}

// Expects a base type: the codes are compared exactly, so a word with extra flag bits gives 0.
// ST_CHAR doesn't count as an integer.
int ScriptIsIntegerKind(uint32_t t) {
  switch (t) {
    case ST_INT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16: case ST_BOOL: case ST_COLOR:
    case ST_BITFIELD: case ST_ERROR: return 1;
    default: return 0;
  }
}

// The upper limit is applied last, so it wins if min is greater than max.
void ScriptClampInt(int32_t* value, int32_t min, int32_t max) {
  if (!value) return;
  if (*value < min) *value = min;
  if (*value > max) *value = max;
}

// The encoding sits in bits 20 and 21: 0x200000 gives 2. ScriptEncodingTypeBits is the reverse and
// maps numbers outside 1..3 to no bits.
int ScriptTypeEncoding(uint32_t typeWord) { return int((typeWord >> 20) & 3); }

uint32_t ScriptEncodingTypeBits(int encoding) {
  return (encoding >= 1 && encoding <= 3) ? uint32_t(encoding) << 20 : 0;
}

int ScriptStrLen(const char* text) { return text ? int(strlen(text)) : 0; }

// Counts without the terminator. Unless the text is already ceUnicode, a byte from 0x80 up counts
// as two: a four-character text with one such byte gives 5.
int ScriptStrUtf8Size(uint32_t typeWord, const char* text) {
  if (!text) return 0;
  int n = 0;
  bool utf8 = ScriptTypeEncoding(typeWord) == ceUnicode;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) n += (!utf8 && *p >= 0x80) ? 2 : 1;
  return n;
}

// Null sorts before any text, and two nulls are equal.
int ScriptStr_Compare(const char* a, uint32_t typeA, const char* b, uint32_t typeB) {
  if (!a || !b) return (!a && !b) ? 0 : !a ? -1 : 1;
  int ea = ScriptTypeEncoding(typeA), eb = ScriptTypeEncoding(typeB);
  // Whole texts are compared: two texts that differ only behind their 80th character are not equal.
  for (;;) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca == 0) return cb ? -1 : 0;
    if (cb == 0) return 1;
    // Decoding is needed only when the encodings differ and a non-ASCII byte is involved; the two
    // texts may then advance by different byte counts.
    if (ea != eb && (ca >= 0x80 || cb >= 0x80)) {
      uint32_t ua, ub;
      int va, vb;
      int na = STR_DecodeChar(a, ea, &ua, &va), nb = STR_DecodeChar(b, eb, &ub, &vb);
      // An undecodable character gives 1 whichever side it is on, so this result means "not equal"
      // rather than an order.
      if (!va || !vb) return 1;
      if (ua != ub) return ua < ub ? -1 : 1;
      a += na;
      b += nb;
      continue;
    }
    // Bytes compare as signed here, so 0xE4 (-28) sorts before 'a' (97), whereas decoded
    // characters compare by unsigned code point.
    if (int8_t(ca) != int8_t(cb)) return int8_t(ca) < int8_t(cb) ? -1 : 1;
    ++a;
    ++b;
  }
}

// Returns the bytes written without the terminator; text that doesn't fit is cut.
int ConvertStringEncoding(const char* source, int sourceEncoding, char* target, int size, int targetEncoding) {
  if (!target || size <= 0) return 0;
  if (!source) {
    target[0] = 0;
    return 0;
  }
  char local[256];
  // Converting in place could overwrite source bytes not yet read when characters grow, so the
  // source is copied first, limited to 255 bytes.
  if (source == target) {
    snprintf(local, sizeof local, "%s", source);
    source = local;
  }
  int w = 0;
  // Encoding 0 on either side means no conversion: the bytes are copied as they are.
  if (sourceEncoding && targetEncoding && sourceEncoding != targetEncoding) {
    // Leaves at least four bytes for the next character plus the terminator, so with a size of 4
    // or less the result is empty.
    while (w < size - 4 && *source) {
      uint32_t cp;
      int valid;
      int used = STR_DecodeChar(source, sourceEncoding, &cp, &valid);
      source += used;
      w += STR_EncodeChar(cp, targetEncoding, target + w, size - 1 - w);
    }
  } else {
    while (w < size - 1 && source[w]) {
      target[w] = source[w];
      ++w;
    }
  }
  target[w] = 0;
  return w;
}

const char* ScriptColorConstName(uint32_t color) {
  for (const NamedColor& c : Colors)
    if (c.value == color) return c.name;
  return nullptr;
}

const char* TableScrollbarsName(int setting) {
  static const char* names[4] = {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"};
  static char number[16];
  if (setting >= 0 && setting <= 3) return names[setting];
  // Bit 2 wins over the lower bits, so 6 gives "ssAuto". Other numbers, such as 8, are printed
  // into a static buffer that the next such call overwrites.
  if (setting & 4) return "ssAuto";
  snprintf(number, sizeof number, "%d", setting);
  return number;
}

int ScriptVal_ScalarToText(const ScriptValue* v, char* buffer, int size, int flags) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!v || size < 10) {
    snprintf(buffer, size_t(size), "??");
    return 0;
  }
  size_t n = size_t(size);
  uint32_t p = v->payload;
  // Tested on the full type word before it is reduced to its base type.
  if (v->type == SCRIPT_CODEADDR) {
    const char* name = ScriptProcNameAtCode(p);
    if (name) snprintf(buffer, n, "&%s", name);
    else snprintf(buffer, n, "c:%05X", p);
    return 1;
  }
  switch (ScriptBaseType(v->type)) {
    case ST_INT: snprintf(buffer, n, "%d", int32_t(p)); return 1;
    case ST_FLOAT: snprintf(buffer, n, "%f", double(FloatOf(p))); return 1;
    case ST_BYTE: snprintf(buffer, n, "%d", int(p & 0xFF)); return 1;
    case ST_WORD: snprintf(buffer, n, "%u", p & 0xFFFF); return 1;
    case ST_DWORD: snprintf(buffer, n, "%u", p); return 1;
    case ST_INT16: snprintf(buffer, n, "%d", int(int16_t(p & 0xFFFF))); return 1;
    case ST_BOOL:
      if (p <= 1) snprintf(buffer, n, "%s", p ? "TRUE" : "FALSE");
      else snprintf(buffer, n, "%d", int32_t(p));
      return 1;
    case ST_DOUBLE:
      // A short buffer gets 8 significant digits instead of 16, so that the number is less likely
      // to be cut.
      if (!ScriptSpace_Span(p, 8)) snprintf(buffer, n, "NAN");
      else snprintf(buffer, n, size < 20 ? "%.8g" : "%.16g", ScriptVal_DoubleOf(v));
      return 1;
    case ST_COLOR: {
      if (const char* name = ScriptColorConstName(p)) {
        snprintf(buffer, n, "%s", name);
      } else {
        // Widens 5 and 6 bits to 0..255, rounding up: 0x8410 splits into 16, 32, 16 and prints as
        // RGB(132,130,132).
        int r5 = int((p >> 11) & 31), g6 = int((p >> 5) & 63), b5 = int(p & 31);
        snprintf(buffer, n, "RGB(%d,%d,%d)", (r5 * 255 + 30) / 31, (g6 * 255 + 62) / 63, (b5 * 255 + 30) / 31);
      }
      return 1;
    }
    case ST_CHAR: {
      char c = char(p & 0xFF);
      // A zero character is spelled out even without quoting, since "%c" would leave an empty
      // text.
      if (!(flags & 1)) {
        if (c) snprintf(buffer, n, "%c", c);
        else snprintf(buffer, n, "'\\0'");
      } else if (c == 0) {
        snprintf(buffer, n, "'\\0'");
      } else if (c == '\'') {
        snprintf(buffer, n, "'\\''");
      } else {
        snprintf(buffer, n, "'%c'", c);
      }
      return 1;
    }
    default:
      snprintf(buffer, n, "??");
      return 0;
  }
}
