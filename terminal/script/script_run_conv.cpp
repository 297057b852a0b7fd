/*
 * Carries out the cast instructions and the built-in conversions between numbers, raw bytes,
 * characters and text. Casts rewrite a stack cell in place, while most other handlers pop their
 * arguments and push a new value. Number formatting, the sine lookup and the random generator are
 * plain functions without a context, which the handlers wrap. The generator keeps one global
 * state, so the numbers a script draws depend on every earlier draw and seeding. Too few cells
 * raise 101 in the casts and 49 in the other functions.
 */
#include "terminal/script/script_run_conv.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/core/charset.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"
#include "terminal/display/gfx_context.h"


namespace {

constexpr uint32_t kDos = 0x100000, kAnsi = 0x200000, kUtf8 = 0x300000;

uint32_t BitsOf(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// A pointer to a string or an array of strings has the same base type, but its payload does not
// lead to text, so both are refused.
bool IsString(const ScriptStackCell* c) {
  return c && ScriptBaseType(c->value.type) == ST_STRING && !(c->value.type & (STF_PTR | STF_ARRAY));
}
const char* TextOf(const ScriptStackCell* c) { return c ? ScriptVal_Text(&c->value) : nullptr; }
int EncodingOf(const ScriptStackCell* c) { return c ? ScriptTypeEncoding(c->value.type) : 0; }
// Length of a cell's text in bytes, bounded by the arena and 32767.
int TextBytes(const ScriptStackCell* c) {
  const char* t = TextOf(c);
  return t ? int(ScriptSpace_TextLen(c->value.payload, 32767)) : 0;
}

// Called before anything is popped, so a failing handler leaves the stack as it found it.
bool Need(ScriptContext* ctx, uint32_t cells, int error) {
  if (ctx->depth >= cells) return true;
  ScriptRaiseError(ctx, error);
  return false;
}

int32_t PopInt(ScriptContext* ctx) {
  int32_t v = 0;
  ScriptStack_PopInt(ctx, &v);
  return v;
}

// Writes the UTF-8 bytes of a code point (at most 4 and a zero); 0 bytes for an invalid one.
int Utf8(uint32_t cp, char* out) {
  // out must hold 5 bytes. As an example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
  int n = 0;
  if (cp < 0x80) {
    out[n++] = char(cp);
  } else if (cp < 0x800) {
    out[n++] = char(0xC0 | (cp >> 6));
    out[n++] = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[n++] = char(0xE0 | (cp >> 12));
    out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = char(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out[n++] = char(0xF0 | (cp >> 18));
    out[n++] = char(0x80 | ((cp >> 12) & 0x3F));
    out[n++] = char(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = char(0x80 | (cp & 0x3F));
  }
  out[n] = 0;
  return n;
}

// ---- casts ----

ScriptStackCell* CastTop(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) ScriptRaiseError(ctx, 101);
  return c;
}

void Convert(ScriptContext* ctx, uint32_t type) {
  ScriptStackCell* c = CastTop(ctx);
  if (c && !ScriptVal_ConvertInPlace(&c->value, type, OWNER_STACK)) ScriptRaiseError(ctx, 11);
}

void RunTypecast(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 4)) return (void)ScriptRaiseError(ctx, 102);
  uint32_t type = ScriptVm_U32(ScriptVm_Operand(ctx));
  ctx->codePtr += 4;
  Convert(ctx, type);
}
void RunConvInt(ScriptContext* ctx) { Convert(ctx, ST_INT); }
void RunConvFloat(ScriptContext* ctx) { Convert(ctx, ST_FLOAT); }
void RunConvByte(ScriptContext* ctx) { Convert(ctx, ST_BYTE); }
void RunConvWord(ScriptContext* ctx) { Convert(ctx, ST_WORD); }
void RunConvDword(ScriptContext* ctx) { Convert(ctx, ST_DWORD); }

void RunConvString(ScriptContext* ctx) {
  ScriptStackCell* c = CastTop(ctx);
  if (!c) return;
  static char text[1024];
  int encoding = 0;
  if (!ScriptVal_ToText(ctx, &c->value, text, &encoding, 0, sizeof text)) return (void)ScriptRaiseError(ctx, 11);
  // Asked before the cell is overwritten: a string keeps the encoding reported by
  // ScriptVal_ToText, while a number turned into text gets no encoding mark.
  uint32_t enc = IsString(c) ? ScriptEncodingTypeBits(encoding) : 0;
  std::string copy(text);
  ScriptVal_SetString(&c->value, copy.c_str(), enc, OWNER_STACK);
  c->value.type = ST_STRING | enc;
}

// The operand is a 4-byte target type and a 1-byte argument count. The value to convert lies below
// its n arguments; it is converted in its own cell, and dropping the arguments then brings it to
// the top.
void RunConvWithArgs(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 5)) return (void)ScriptRaiseError(ctx, 102);
  const uint8_t* p = ScriptVm_Operand(ctx);
  uint32_t type = ScriptVm_U32(p);
  int n = p[4];
  ctx->codePtr += 5;
  if (!Need(ctx, uint32_t(n) + 1, 101)) return;
  ScriptStackCell* cell = ScriptStack_Top(ctx, n);
  // A reference is followed for reading, but the result goes into the stack cell, so the
  // referenced variable is not changed.
  ScriptValue* v = ScriptVal_Deref(&cell->value);
  if (!v) v = &cell->value;
  int32_t extra[2] = {0, 0};
  // Arguments are collected in the order they were pushed: with n = 2, extra[0] is the cell below
  // the top and extra[1] the top. Further ones are ignored here but still dropped at the end.
  for (int k = 0; k < n && k < 2; ++k) ScriptStack_PeekInt(ctx, n - 1 - k, &extra[k]);
  switch (ScriptBaseType(type) & 0xFF) {
    case ST_INT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16: case ST_BOOL: case ST_COLOR: {
      // Read before the release, since v may be the very cell being released.
      int32_t i = ScriptVal_AsInt(v);
      ScriptVal_Release(&cell->value);
      cell->value.type = ScriptBaseType(type) & 0xFF;
      cell->value.payload = uint32_t(i);
      break;
    }
    case ST_FLOAT: {
      float f;
      if (ScriptBaseType(v->type) == ST_STRING && !(v->type & (STF_PTR | STF_ARRAY))) {
        const char* text = ScriptVal_Text(v);
        size_t length = text ? ScriptSpace_TextLen(v->payload, 32767) : 0;
        // The first argument limits how many characters are parsed: "12345" with 3 gives 123.0. A
        // negative or larger count leaves the whole text.
        if (n >= 1 && extra[0] >= 0 && size_t(extra[0]) < length) length = size_t(extra[0]);
        std::string part(text ? text : "", length);   // the reader sees the counted characters only
        const char* cursor = part.c_str();
        f = float(ScriptParseFloat(&cursor, int(part.size())));
      } else {
        f = float(ScriptVal_AsDouble(v));
      }
      ScriptVal_Release(&cell->value);
      cell->value.type = ST_FLOAT;
      cell->value.payload = BitsOf(f);
      break;
    }
    case ST_STRING: {
      // Text is built only from a one-dimensional byte array; anything else leaves the cell as it
      // is.
      if ((v->type & ~STF_ENCODING) != (ST_BYTE | STF_DIM1)) break;
      const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(v->payload, sizeof(tArrayHeader)));
      if (!h) break;
      // Two arguments are start and length, a single one is the length alone. A length of 0 or
      // less means no limit.
      int32_t start = n >= 2 ? extra[0] : 0, length = n >= 2 ? extra[1] : n == 1 ? extra[0] : 0;
      if (start < 0) start = 0;
      int32_t used = h->len[0] < h->size[0] ? h->len[0] : h->size[0];
      // A data offset of 0 means that the elements follow directly after the header.
      uint32_t data = h->data ? h->data : v->payload + uint32_t(sizeof(tArrayHeader));
      const char* bytes = static_cast<const char*>(ScriptSpace_Span(data, uint32_t(used > 0 ? used : 1)));
      std::string text;
      // Copying ends at the used length, the requested length or the first zero byte, whichever
      // comes first: from the bytes of "ABCD", start 1 and length 2 give "BC". The text is
      // collected before the release below, which may free the array.
      for (int32_t i = start; bytes && i < used && (length <= 0 || int32_t(text.size()) < length) && bytes[i]; ++i)
        text += bytes[i];
      ScriptVal_Release(&cell->value);
      cell->value.type = 0;
      cell->value.payload = 0;
      ScriptVal_SetString(&cell->value, text.c_str(), 0, OWNER_STACK);
      break;
    }
    default:
      break;
  }
  ScriptStack_DropN(ctx, n);
}

// ---- byte-level conversions ----

bool PopBytes(ScriptContext* ctx, uint8_t* bytes, int n) {
  if (!Need(ctx, uint32_t(n), 49)) return false;
  for (int i = 0; i < n; ++i) bytes[i] = uint8_t(PopInt(ctx));
  return true;
}

void RunBytesToFloat(ScriptContext* ctx) {
  uint8_t b[4];
  if (!PopBytes(ctx, b, 4)) return;
  // The top cell is the lowest byte: pushing 0x3F, 0x80, 0, 0 in that order gives 0x3F800000,
  // which is 1.0.
  uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  ScriptStack_PushFloat(ctx, bits);
}

void RunBytesToDouble(ScriptContext* ctx) {
  uint8_t b[8];
  if (!PopBytes(ctx, b, 8)) return;
  double d;
  memcpy(&d, b, 8);   // lowest byte first, as the host stores it
  // The result is narrowed to a float, so digits beyond float precision are lost.
  ScriptStack_PushFloat(ctx, BitsOf(float(d)));
}

void RunBinaryToFloat(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) return (void)ScriptRaiseError(ctx, 49);
  // A value that is a float already stays untouched; reading it as an int would convert the number
  // instead of keeping its bits.
  if (ScriptBaseType(c->value.type) == ST_FLOAT && !(c->value.type & (STF_PTR | STF_ARRAY))) return;
  int32_t i = PopInt(ctx);
  // The int's bits are taken over unchanged: 1065353216 becomes 1.0. RunFloatToBinary does the
  // reverse.
  ScriptStack_PushFloat(ctx, uint32_t(i));
}

void RunFloatToBinary(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) return (void)ScriptRaiseError(ctx, 49);
  float f = 0;
  ScriptStack_PopFloat(ctx, &f);
  ScriptStack_PushInt(ctx, int32_t(BitsOf(f)));
}

// ---- numbers and characters ----

uint32_t RandomState = 1;

void RunRandom(ScriptContext* ctx) {
  if (!Need(ctx, 1, 49)) return;
  ScriptStack_PushInt(ctx, ScriptRandomRange(PopInt(ctx), ScriptRandom15()));
}

void RunIsin(ScriptContext* ctx) {
  if (!Need(ctx, 1, 49)) return;
  ScriptStack_PushInt(ctx, ScriptIntSineOf(PopInt(ctx)));
}

// Codes 1 to 255 become one raw byte with the given mark, larger ones UTF-8, even for RunChr. So
// 233 is the byte E9 from RunChr but C3 A9 from RunUnicodeChr. Code 0 gives an empty string, and
// so does a negative code, which is out of range once unsigned.
void PushChar(ScriptContext* ctx, uint32_t singleByteMark, bool alwaysUtf8) {
  if (!Need(ctx, 1, 49)) return;
  uint32_t code = uint32_t(PopInt(ctx));
  char text[5] = {};
  uint32_t mark = kUtf8;
  if (code == 0) {
    mark = alwaysUtf8 ? kUtf8 : singleByteMark;
  } else if (code < 256 && !alwaysUtf8) {
    text[0] = char(code);
    mark = singleByteMark;
  } else {
    Utf8(code, text);
  }
  ScriptStack_PushString(ctx, text, mark);
}
void RunChr(ScriptContext* ctx) { PushChar(ctx, kDos, false); }
void RunAnsiChr(ScriptContext* ctx) { PushChar(ctx, kAnsi, false); }
void RunUnicodeChr(ScriptContext* ctx) { PushChar(ctx, kUtf8, true); }

void RunCharEncoding(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) return (void)ScriptRaiseError(ctx, 49);
  // The encoding is part of the cell's type, so it has to be read before the cell is dropped.
  int e = ScriptTypeEncoding(c->value.type);
  ScriptStack_Drop(ctx);
  ScriptStack_PushInt(ctx, e);
}

void RunHex(ScriptContext* ctx) {
  if (!Need(ctx, 2, 49)) return;
  // The digit count was pushed last and is therefore popped first; swapping the two declarators
  // would swap the arguments.
  int32_t digits = PopInt(ctx), value = PopInt(ctx);
  char text[40];
  ScriptHexText(value, digits, text, sizeof text);
  ScriptStack_PushString(ctx, text, 0);
}

void RunBinaryString(ScriptContext* ctx) {
  if (!Need(ctx, 2, 49)) return;
  int32_t digits = PopInt(ctx), value = PopInt(ctx);
  char text[40];
  ScriptBinaryText(value, digits, text, sizeof text);
  ScriptStack_PushString(ctx, text, 0);
}

void RunStrlen(ScriptContext* ctx) {
  ScriptStackCell* c = ScriptStack_Top(ctx);
  if (!c) return (void)ScriptRaiseError(ctx, 49);
  ScriptStackCell* below = ScriptStack_Top(ctx, 1);
  int32_t n = 0;
  int drop = 1;
  if (IsString(c)) {
    const char* t = TextOf(c);
    int bytes = TextBytes(c);
    // UTF-8 text is counted in characters, other text in bytes.
    n = !t ? 0 : EncodingOf(c) == ceUnicode ? STR_Utf8CharCount(t, bytes) : bytes;
  } else if (c->value.type == STF_RAWPTR && below && (below->value.type & ~STF_ENCODING) == (STF_RAWPTR | 0x2Au)) {
    // Here the text comes as two cells, a raw pointer on top and its buffer size below. One byte
    // is set aside for the terminator, so a size of 81 allows at most 80 bytes.
    int32_t count = int32_t(below->value.payload) - 1;
    const char* t = static_cast<const char*>(ScriptSpace_Span(c->value.payload, count > 0 ? uint32_t(count) : 1));
    n = t && count > 0 ? int32_t(strnlen(t, size_t(count))) : 0;
    if (t && ScriptTypeEncoding(below->value.type) == ceUnicode) n = STR_Utf8CharCount(std::string(t, size_t(n)).c_str(), n);
    drop = 2;
  } else {
    return (void)ScriptRaiseError(ctx, 39);
  }
  ScriptStack_DropN(ctx, drop);
  ScriptStack_PushInt(ctx, n);
}

void RunCharAt(ScriptContext* ctx) {
  if (!Need(ctx, 2, 49)) return;
  // The string lies below the index and is checked before the index is popped, so both cells are
  // still there after the error.
  if (!IsString(ScriptStack_Top(ctx, 1))) return (void)ScriptRaiseError(ctx, 39);
  int32_t index = PopInt(ctx);
  ScriptStackCell* c = ScriptStack_Top(ctx);
  const char* t = TextOf(c);
  uint32_t code = 0;
  if (t && index >= 0) {
    int e = EncodingOf(c);
    // The copy ends at the bounded length, which keeps STR_CharAt from running past the text when
    // no terminator follows.
    std::string bounded(t, size_t(TextBytes(c)));
    code = STR_CharAt(bounded.c_str(), e == ceUnknown ? ceDOS : e, index);
  }
  ScriptStack_Drop(ctx);
  ScriptStack_PushInt(ctx, int32_t(code));
}

}  // namespace

int32_t ScriptIntSineOf(int32_t index) {
  // The added constant is a multiple of 1024, so the masked position stays the same: -1 ends up at
  // 1023.
  if (index < 0) index = int32_t(uint32_t(index) + 0x40000000u);
  int32_t i = index & 1023;
  // The table holds a quarter wave of 256 entries, and a full turn is 1024 steps. The second
  // quarter reads it backwards and the other two negate it: 300 gives entry 211, and 600 gives
  // minus entry 88.
  if (i <= 255) return GFX_SineTable[i];
  if (i <= 511) return GFX_SineTable[511 - i];
  if (i <= 767) return -GFX_SineTable[i - 512];
  return -GFX_SineTable[1023 - i];
}

// A linear congruential generator that wraps at 32 bits. The result is taken from the upper half,
// because the low bits of such a generator repeat after short periods. From state 1 the first
// value is 16838.
int32_t ScriptRandom15() {
  RandomState = RandomState * 1103515245u + 12345u;
  return int32_t((RandomState >> 16) & 0x7FFF);
}
void ScriptRandomSeed(uint32_t seed) { RandomState = seed; }

int32_t ScriptRandomRange(int32_t n, int32_t r) {
  // Must come first, as the remainder by 0 is undefined; the caller then gets r as it is. A
  // positive n gives 0 to n - 1 as long as r is not negative.
  if (n == 0) return r;
  if (n > 0) return r % n;
  int64_t span = -2 * int64_t(n) - 1;   // 64 bits: n = INT_MIN must not overflow
  return int32_t(int64_t(n) + int64_t(r) % span);
}

void ScriptHexText(int32_t value, int32_t digits, char* out, int size) {
  if (digits < 0) digits = 0;
  if (digits > 15) digits = 15;
  char all[17];
  snprintf(all, sizeof all, "%016llX", (unsigned long long)(int64_t)value);   // the sign fills the upper digits
  // Takes the last digits of the 16: 255 with 4 gives "00FF", -1 with 4 gives "FFFF", and 0x1234
  // with 2 gives "34". Zero digits give an empty text.
  snprintf(out, size_t(size), "%s", all + 16 - digits);
}

void ScriptBinaryText(int32_t value, int32_t digits, char* out, int size) {
  if (digits < 0) digits = 0;
  if (digits > 32) digits = 32;
  int w = 0;
  // Writes from the highest requested bit down, so 5 with 4 digits gives "0101". The digit limit
  // keeps the shift below 32, and one byte of out is kept for the terminator.
  for (int b = digits - 1; b >= 0 && w < size - 1; --b) out[w++] = (uint32_t(value) >> b) & 1 ? '1' : '0';
  out[w] = 0;
}

void ScriptItoaText(int32_t value, int32_t digits, char* out, int size) {
  if (digits < 0) digits = 0;
  if (digits > 15) digits = 15;
  if (digits == 0) {
    snprintf(out, size_t(size), "%d", value);
    return;
  }
  // INT_MIN keeps its full magnitude here and is cut like any other value.
  int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
  char all[24];
  snprintf(all, sizeof all, "%015lld", (long long)magnitude);
  // The minus sign takes one of the digits: -5 with 3 gives "-05", while 42 with 5 gives "00042".
  // Values that are too long lose their leading digits, so 12345 with 3 gives "345".
  int n = value < 0 ? digits - 1 : digits;
  snprintf(out, size_t(size), "%s%s", value < 0 ? "-" : "", all + 15 - n);
}

void ScriptRunConv_Register(ScriptRunHandler t[256]) {
  t[0x50] = RunTypecast;
  t[0x51] = RunConvInt;
  t[0x52] = RunConvFloat;
  t[0x53] = RunConvString;
  t[0x54] = RunConvByte;
  t[0x55] = RunConvWord;
  t[0x56] = RunConvDword;
  t[0x57] = RunConvWithArgs;
  t[0x58] = RunBytesToFloat;
  t[0x59] = RunBinaryToFloat;
  t[0x5A] = RunBytesToDouble;
  t[0x5B] = RunFloatToBinary;
  t[0xB4] = RunRandom;
  t[0xB5] = RunIsin;
  t[0xAC] = RunChr;
  t[0xD0] = RunAnsiChr;
  t[0xB9] = RunUnicodeChr;
  t[0xBA] = RunCharEncoding;
  t[0xB1] = RunHex;
  t[0xB2] = RunBinaryString;
  t[0xB6] = RunStrlen;
  t[0xBB] = RunCharAt;
  // The string conversions add their handlers to the same table; running last, they would win any
  // slot that is also set above.
  ScriptRunConvStrings_Register(t);
}
