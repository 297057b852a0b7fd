/*
 * Reads texts, data bytes and button texts from the interpreter's source. The readers work at the
 * shared IntpCursor and move it past what they consume, while CalcArg and CalcSum evaluate
 * embedded expressions and leave type and value in shared result variables.
 * INTP_ReadConditionalText chooses among alternatives and passes each text to INTP_ReadStringExpr,
 * to store it or just to step over it. INTP_ParseButtonTexts keeps conditions as source text,
 * which INTP_FormatButtonTexts can write out again.
 */
#include "terminal/core/string_expr.h"

#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/calc_arg.h"

namespace {
int Length(const char* s, int max) {
  int n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Writes either byte order: 0x1234 in two bytes becomes 34 12, or 12 34 with bigEndian. A value
// that reaches the end of the buffer is cut there.
void StoreLE(uint8_t* buf, int* written, int len, uint64_t v, int bytes, bool bigEndian) {
  for (int i = 0; i < bytes && *written < len; ++i) {
    int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
    buf[(*written)++] = static_cast<uint8_t>(v >> shift);
  }
}

bool IsSuffixChar(char c) { return INTP_IsAlnum(static_cast<unsigned char>(c)) || c == '_'; }
}  // namespace

// Joins terms linked by '+' into data, which needs room for n characters and a terminator. Null
// data reads without storing. Flag 1 forbids spaces between the parts; flag 2 accepts a plain name
// where no string expression is found. On failure the cursor stays where reading stopped.
int INTP_ReadStringExpr(char* data, int n, int flags, int* encoding) {
  if (!data && n == 0) n = Length(IntpCursor, 255);
  if (n < 0) return 0;
  int result = 1, written = 0;
  if (data) data[0] = 0;
  // Evaluating a further term would overwrite IntpResultText, so with that buffer as the target
  // only one term is read.
  bool oneTerm = data == IntpResultText;
  while (result == 1 && written < n) {
    if (!(flags & 1)) INTP_SkipSpaces();
    char c = *IntpCursor;
    if (c == '"') {
      if (!INTP_ReadNameOrString(data ? data + written : nullptr, n - written)) result = 0;
      if (data) written += Length(data + written, n - written);
      if (oneTerm) break;
    } else if (INTP_IsDigit(static_cast<unsigned char>(c))) {
      // A term starting with a digit is taken as text and ends the expression; no '+' is looked
      // for behind it.
      INTP_ReadNameOrString(data ? data + written : nullptr, n - written);
      break;
    } else {
      const char* start = IntpCursor;
      CalcArg(8);
      if ((static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK) == 3) {
        int enc = INTP_StringEncoding(static_cast<uint32_t>(IntpResultType));
        if (enc && encoding) *encoding = enc;
        if (!data || oneTerm) break;
        int k = Length(IntpResultText, n - written);
        std::memcpy(data + written, IntpResultText, k);
        written += k;
        data[written] = 0;
      } else if (flags & 2) {
        // CalcArg may have moved the cursor before its result proved not to be text, so the name
        // is read again from the start.
        IntpCursor = start;
        if (!(flags & 1)) INTP_SkipSpaces();
        if (!INTP_ReadNameOrString(data ? data + written : nullptr, n - written)) result = 0;
        break;
      } else {
        result = 0;
        break;
      }
    }
    if (written >= n) break;
    if (flags & 1) {
      if (*IntpCursor != '+') break;
      ++IntpCursor;
    } else if (!INTP_AcceptChar('+')) {
      break;
    }
  }
  return result;
}

// Runs the reader on another text by swapping the shared cursor for the duration of the call. The
// caller's pointer advances only on success.
int INTP_ReadStringExprAt(const char** p, char* data, int n, int* encoding) {
  const char* saved = IntpCursor;
  IntpCursor = *p;
  int r = INTP_ReadStringExpr(data, n, 0, encoding);
  if (r) *p = IntpCursor;
  IntpCursor = saved;
  return r;
}

// The order of the entries does not matter, because a match must end where the word ends: "i" does
// not match the start of "il", nor "flt" that of "flt_m".
const IntpDataSuffix IntpDataSuffixes[] = {
    {"flt_m", 4, 1, INTP_DATA_FLOAT}, {"flt", 4, 0, INTP_DATA_FLOAT}, {"dbl_m", 8, 1, INTP_DATA_DOUBLE},
    {"dbl", 8, 0, INTP_DATA_DOUBLE},  {"mw", 2, 1, INTP_DATA_INTEGER}, {"ml", 4, 1, INTP_DATA_INTEGER},
    {"iw", 2, 0, INTP_DATA_INTEGER},  {"i", 2, 0, INTP_DATA_INTEGER},  {"w", 2, 0, INTP_DATA_INTEGER},
    {"I", 2, 0, INTP_DATA_INTEGER},   {"W", 2, 0, INTP_DATA_INTEGER},  {"il", 4, 0, INTP_DATA_INTEGER},
    {"IL", 4, 0, INTP_DATA_INTEGER},  {"l", 4, 0, INTP_DATA_INTEGER},  {"L", 4, 0, INTP_DATA_INTEGER},
    {"dw", 4, 0, INTP_DATA_INTEGER},
};
const int IntpDataSuffixCount = int(sizeof IntpDataSuffixes / sizeof IntpDataSuffixes[0]);

// Returns the number of bytes stored. An item that cannot be read ends the list, and the bytes
// before it still count.
int INTP_ParseDataBytes(uint8_t* buf, int len) {
  int written = 0;
  int radixMode = 1;
  while (written < len) {
    INTP_SkipSpaces();
    char c = *IntpCursor;
    if (c == '"') {
      ++IntpCursor;
      while (static_cast<unsigned char>(*IntpCursor) >= 32 && *IntpCursor != '"') {
        // Characters beyond the buffer are stepped over, so the cursor still gets behind the
        // closing quote.
        if (written < len) buf[written++] = static_cast<uint8_t>(*IntpCursor);
        ++IntpCursor;
      }
      if (*IntpCursor == '"') ++IntpCursor;
    } else {
      // Stays in force for the rest of the list, whereas an opening parenthesis selects mode 0 for
      // its own item only.
      if (c == '#' || c == '$') radixMode = 0;
      const char* start = IntpCursor;
      int32_t v = CalcSum(c == '(' ? 0 : radixMode);
      uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
      if (IntpCursor == start || t == 15) break;
      const bool real = t == 2 || t == 10;
      // An unsigned 32-bit value carries its bits in the int: as a number it is never negative.
      double d = real ? CalcSumDouble : t == 6 ? static_cast<double>(static_cast<uint32_t>(v)) : static_cast<double>(v);
      // A whole number that a 32-bit field holds (as signed or as unsigned) goes in as its 32 bits,
      // not clamped to the signed range the int of the reader has.
      uint32_t bits32 = static_cast<uint32_t>(v);
      // Going through int64_t keeps the bits of both ranges: -1.0 becomes 0xFFFFFFFF and
      // 3000000000.0 becomes 0xB2D05E00.
      if (real && d >= -2147483648.0 && d < 4294967296.0) bits32 = static_cast<uint32_t>(static_cast<int64_t>(d));
      if (*IntpCursor == '.') ++IntpCursor;
      const char* s = IntpCursor;
      const IntpDataSuffix* suffix = nullptr;
      for (int k = 0; k < IntpDataSuffixCount && !suffix; ++k) {
        size_t n = std::strlen(IntpDataSuffixes[k].text);
        if (std::strncmp(s, IntpDataSuffixes[k].text, n) == 0 && !IsSuffixChar(s[n])) {
          suffix = &IntpDataSuffixes[k];
          IntpCursor = s + n;
        }
      }
      int bytes = suffix ? suffix->bytes : 1;
      const bool big = suffix && suffix->bigEndian;
      const int kind = suffix ? suffix->kind : INTP_DATA_INTEGER;
      // With no suffix the low byte is stored, so 300 gives 2C. An unknown word is skipped, and if
      // it begins with m, d or f the item stores nothing.
      if (!suffix) {
        if (*s == 'm' || *s == 'd' || *s == 'f') bytes = 0;
        while (IsSuffixChar(*IntpCursor)) ++IntpCursor;
      }
      if (kind == INTP_DATA_FLOAT) {
        float f = static_cast<float>(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        StoreLE(buf, &written, len, bits, 4, big);
      } else if (kind == INTP_DATA_DOUBLE) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        StoreLE(buf, &written, len, bits, 8, big);
      } else {
        StoreLE(buf, &written, len, bits32, bytes, big);
      }
    }
    if (!INTP_AcceptChar(',')) break;
  }
  return written;
}

// The state is 0 before any condition, 1 while none has matched, 2 when the next text is the
// chosen one and 3 once it has been taken. Given (x) 1?"one":2?"two":"other" with x = 2, the first
// text is skipped, the second is stored and the third is skipped. If nothing matches and there is
// no final text, the result is 0.
int INTP_ReadConditionalText(char* out, int len, int flags, int* encoding) {
  if (out && len >= 0) out[0] = 0;
  int state = 0, result = 0;
  bool firstParen = true;
  int32_t s = 0;
  for (;;) {
    if (!(flags & 1)) INTP_SkipSpaces();
    char c = *IntpCursor;
    if (c == '(') {
      ++IntpCursor;
      if (state == 0) state = 1;
      int32_t v = CalcSum(0);
      INTP_AcceptChar(')');
      if (firstParen) {
        firstParen = false;
        s = v;
        const char* q = IntpCursor;
        INTP_SkipSpacesAt(&q);
        if (*q == '?') {
          ++q;
          INTP_SkipSpacesAt(&q);
        }
        // A number behind the first parenthesis makes its value a selector to compare with;
        // otherwise the value itself is the condition.
        if (INTP_IsDigit(static_cast<unsigned char>(*q)) || *q == '-') {
          IntpCursor = q;
          if (INTP_ReadDecimal(nullptr) == s && state < 2) state = 2;
        } else if (s != 0 && state < 2) {
          state = 2;
        }
      } else if (v != 0 && state < 2) {
        state = 2;
      }
      INTP_AcceptChar('?');
    } else if (!firstParen && (INTP_IsDigit(static_cast<unsigned char>(c)) || c == '-')) {
      if (INTP_ReadDecimal(nullptr) == s && state < 2) state = 2;
      INTP_AcceptChar('?');
    } else if (state == 1) {
      state = 2;
    }
    if (state == 0 || state == 2) {
      result = INTP_ReadStringExpr(out, len, flags, encoding);
      if (state == 2) state = 3;
    } else {
      // Texts not chosen must still be read, to bring the cursor to the next ':'.
      INTP_ReadStringExpr(nullptr, 0, flags, nullptr);
    }
    if (state == 0) break;
    if ((flags & 1) && *IntpCursor == ' ') break;
    if (!INTP_AcceptChar(':')) break;
  }
  return state == 1 ? 0 : result;
}

int INTP_ParseButtonTexts(ButtonTextChoice* choice) {
  std::memset(choice, 0, sizeof *choice);
  for (int i = 0; i < 4; ++i) {
    INTP_SkipSpaces();
    if (i < 3 && *IntpCursor == '(') {
      const char* start = ++IntpCursor;
      // Evaluated only to find where the condition ends; the value is dropped and the source text
      // is copied, cut to 63 characters.
      CalcSum(0);
      int n = static_cast<int>(IntpCursor - start);
      while (n > 0 && start[n - 1] == ' ') --n;
      if (n > 63) n = 63;
      std::memcpy(choice->conditions[i], start, n);
      choice->conditions[i][n] = 0;
      INTP_AcceptChar(')');
      INTP_AcceptChar('?');
      INTP_ReadNameOrString(choice->texts[i], 63);
      if (!INTP_AcceptChar(':')) return 0;
    } else {
      INTP_ReadNameOrString(choice->defaultText, 63);
      return 1;
    }
  }
  return 0;
}

// Writes for example (x>1)?"Hi":"No". Blank conditions are left out. The result is 0 when a text
// had to be shortened or dropped, though buf then still holds the parts that fitted.
int INTP_FormatButtonTexts(const ButtonTextChoice* choice, char* buf, int len) {
  if (!buf || len <= 8) return 0;
  int result = 1, pos = 0, parts = 0;
  buf[0] = 0;
  for (int i = 0; i < 3; ++i) {
    if (static_cast<unsigned char>(choice->conditions[i][0]) <= ' ') continue;
    if (len - pos <= 8) {
      result = 0;
      break;
    }
    char part[200];
    int k = 0;
    if (parts) part[k++] = ':';
    part[k++] = '(';
    for (int j = 0; choice->conditions[i][j] && j < 64 && k < 198 - 2; ++j) part[k++] = choice->conditions[i][j];
    part[k++] = ')';
    part[k++] = '?';
    if (static_cast<int>(sizeof part) - k >= 20) {
      char esc[160];
      INTP_EscapeText(choice->texts[i], esc, static_cast<int>(sizeof part) - k - 3 < static_cast<int>(sizeof esc)
                                                ? static_cast<int>(sizeof part) - k - 3 : static_cast<int>(sizeof esc));
      if (Length(esc, 200) < static_cast<int>(std::strlen(choice->texts[i]))) result = 0;
      part[k++] = '"';
      for (const char* e = esc; *e; ++e) part[k++] = *e;
      part[k++] = '"';
    }
    part[k] = 0;
    // An alternative goes in whole or not at all, so the output never ends inside a condition.
    if (pos + k < len) {
      std::memcpy(buf + pos, part, k + 1);
      pos += k;
      ++parts;
    } else {
      result = 0;
    }
  }
  if (len - pos > 4) {
    if (parts) buf[pos++] = ':';
    char esc[130];
    // Keeps back two quotes and the terminator.
    int room = len - pos - 3;
    INTP_EscapeText(choice->defaultText, esc, room < 65 ? room : 65);
    if (Length(esc, 200) < Length(choice->defaultText, 64) && Length(choice->defaultText, 64) <= 64 && room < 65) result = 0;
    buf[pos++] = '"';
    for (const char* e = esc; *e && pos < len - 2; ++e) buf[pos++] = *e;
    buf[pos++] = '"';
    buf[pos] = 0;
  } else {
    result = 0;
  }
  return result;
}
