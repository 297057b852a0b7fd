/*
 * Parses, compares and builds plain 8-bit texts without global state. Readers and matchers take
 * the address of a cursor and move it past what they accept; the keyword matchers leave it in
 * place on failure, so a caller can try alternatives in turn. They differ in whether they skip
 * blanks, fold case or demand a word boundary, and a caller must choose accordingly. The builder
 * routines share a cursor and an end pointer, so calls can be chained and a full buffer cuts the
 * text.
 */
#include "terminal/core/keyword_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
int Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of a text when it starts the cursor's text ignoring case, else 0.
int MatchNoCase(const char* s, const char* word) {
  // A text that ends early stops the loop too, because its zero differs from the word's character.
  int n = 0;
  for (; word[n]; ++n)
    if (Upper(static_cast<unsigned char>(s[n])) != Upper(static_cast<unsigned char>(word[n]))) return 0;
  return n;
}
}  // namespace

// Skips spaces but not tabs, and needs a digit after the optional sign; " -12x" uses 4 characters
// and gives -12.
int STR_ScanInt(const char* text, int32_t* out) {
  if (out) *out = 0;
  if (!text) return 0;
  const char* s = text;
  while (*s == ' ') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  if (!STR_IsDigit(static_cast<unsigned char>(*s))) return 0;
  uint32_t v = 0;
  while (STR_IsDigit(static_cast<unsigned char>(*s))) v = v * 10 + uint32_t(*s++ - '0');
  // Negating as unsigned keeps -2147483648 defined; numbers beyond 32 bits wrap.
  if (out) *out = negative ? int32_t(0u - v) : int32_t(v);
  return int(s - text);
}

int32_t STR_ToInt(const char* text) {
  int32_t v;
  // STR_ScanInt sets v to 0 before any check, so null or a text without a number gives 0.
  STR_ScanInt(text, &v);
  return v;
}

int32_t STR_ReadInt(const char** p) {
  const char* s = *p;
  bool negative = *s == '-';
  if (negative) ++s;
  uint32_t v = 0;
  while (STR_IsDigit(static_cast<unsigned char>(*s))) v = v * 10 + uint32_t(*s++ - '0');
  *p = s;
  return negative ? int32_t(0u - v) : int32_t(v);
}

// Takes at most n digits and stops at any other character: "1G" with n = 2 gives 1 and leaves the
// cursor on the G.
uint32_t STR_ReadHexDigits(const char** p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int d = HexValue(**p);
    if (d < 0) break;
    v = v * 16 + uint32_t(d);
    ++*p;
  }
  return v;
}

double STR_ReadDouble(const char** p, char separator) {
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  bool negative = *s == '-';
  if (negative) ++s;
  double value = 0;
  while (STR_IsDigit(static_cast<unsigned char>(*s))) value = value * 10 + (*s++ - '0');
  // Without the second test a zero separator would match the end of the text, and the cursor would
  // run past it.
  if (*s == separator && separator) {
    ++s;
    double scale = 0.1;
    while (STR_IsDigit(static_cast<unsigned char>(*s))) {
      value += (*s++ - '0') * scale;
      scale *= 0.1;
    }
  }
  if (*s == 'e' || *s == 'E') {
    ++s;
    if (*s == '+') ++s;
    int32_t exponent = STR_ReadInt(&s);
    // An exponent outside this range is read over but not applied; "1.5e2" multiplies 1.5 by 10
    // twice and gives 150.
    if (exponent >= -100 && exponent <= 100) {
      for (int i = 0; i < exponent; ++i) value *= 10.0;
      for (int i = 0; i > exponent; --i) value *= 0.1;
    }
  }
  *p = s;
  return negative ? -value : value;
}

int STR_SkipDigits(const char** p) {
  int n = 0;
  while (STR_IsDigit(static_cast<unsigned char>(**p))) ++*p, ++n;
  return n;
}

// The mask lets callers pass a shifted value without cutting off its upper bits.
char STR_HexDigitChar(int n) { return "0123456789ABCDEF"[n & 15]; }

void STR_HexByte(char* buf, uint8_t b) {
  buf[0] = STR_HexDigitChar(b >> 4);
  buf[1] = STR_HexDigitChar(b);
  buf[2] = 0;
}

void STR_Hex12(char* buf, uint32_t v) {
  buf[0] = STR_HexDigitChar(int(v >> 8));
  STR_HexByte(buf + 1, uint8_t(v));
}

void STR_Hex16(char* buf, uint32_t v) {
  STR_HexByte(buf, uint8_t(v >> 8));
  STR_HexByte(buf + 2, uint8_t(v));
}

// The second half starts on the first half's terminator, so buf needs 9 bytes.
void STR_Hex32(char* buf, uint32_t v) {
  STR_Hex16(buf, v >> 16);
  STR_Hex16(buf + 4, v);
}

int STR_SkipChar(const char** p, char c) {
  // A zero c is refused, so the cursor cannot step over the end of the text.
  if (c && **p == c) {
    ++*p;
    return 1;
  }
  return 0;
}

int STR_SkipSpaces(const char** p) {
  int n = 0;
  while (IsBlank(**p)) ++*p, ++n;
  return n;
}

int STR_SkipToEnd(const char** p) {
  int n = 0;
  while (**p) ++*p, ++n;
  return n;
}

// The count includes both quotes, and a character behind a backslash is stepped over, so an
// escaped quote does not end the string. Without a closing quote the result is 0 and the cursor
// stays.
int STR_SkipQuoted(const char** p) {
  const char* s = *p;
  if (*s != '"') return 0;
  for (++s; *s; ++s) {
    if (*s == '\\' && s[1]) {
      ++s;
    } else if (*s == '"') {
      int n = int(s + 1 - *p);
      *p = s + 1;
      return n;
    }
  }
  return 0;
}

// Passes everything up to and including the first delimiter, or to the end of the text; at most
// ten delimiters count. With flags bit 0, the text "a,b",c and the delimiter comma give 6, since
// the quoted comma is skipped. A quote that is never closed passes like any other character.
int STR_SkipPastDelimiter(const char** p, const char* delimiters, int flags) {
  const char* start = *p;
  int count = 0;
  while (delimiters && count < 10 && delimiters[count]) ++count;
  while (**p) {
    if ((flags & 1) && **p == '"' && STR_SkipQuoted(p)) continue;
    char c = *(*p)++;
    if (count && std::memchr(delimiters, c, size_t(count))) break;
  }
  return int(*p - start);
}

int STR_AcceptText(const char** p, const char* text) {
  if (!text || !*text) return 0;
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  size_t n = std::strlen(text);
  if (std::strncmp(s, text, n) != 0) return 0;
  int passed = int(s + n - *p);
  *p = s + n;
  return passed;
}

int STR_AcceptTextNoCase(const char** p, const char* text) {
  if (!text || !*text) return 0;
  int n = MatchNoCase(*p, text);
  *p += n;
  return n;
}

int STR_AcceptWord(const char** p, const char* word) {
  if (!word || !*word) return 0;
  const char* s = *p;
  while (*s == ' ') ++s;
  size_t n = std::strlen(word);
  if (std::strncmp(s, word, n) != 0) return 0;
  // The boundary matters only when the word itself ends like an identifier: "if" is refused in
  // "iffy", but "(" is accepted in "(x".
  if (STR_IsIdentChar(static_cast<unsigned char>(word[n - 1])) && STR_IsIdentChar(static_cast<unsigned char>(s[n])))
    return 0;
  *p = s + n;
  return 1;
}

char STR_LastChar(const char* text, int len) {
  if (!text || len <= 0) return 0;
  char last = 0;
  for (int i = 0; i < len && text[i]; ++i) last = text[i];
  return last;
}

int STR_CompareNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; n <= 0 || i < n; ++i) {
    int ca = Upper(static_cast<unsigned char>(a[i])), cb = Upper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (!ca) return 0;
  }
  return 0;
}

int STR_CompareNoCase(const char* a, const char* b) { return STR_CompareNoCaseN(a, b, 0); }

int STR_CompareN(const char* a, const char* b, int n) {
  for (int i = 0; n <= 0 || i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca - cb;
    if (!ca) return 0;
  }
  return 0;
}

int STR_IsLetter(int c) { return STR_IsLower(c) || STR_IsUpper(c); }
int STR_IsLower(int c) { return c >= 'a' && c <= 'z'; }
int STR_IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
int STR_IsDigit(int c) { return c >= '0' && c <= '9'; }
int STR_IsIdentStart(int c) { return STR_IsLetter(c) || c == '_'; }
int STR_IsIdentChar(int c) { return STR_IsIdentStart(c) || STR_IsDigit(c); }
int STR_ToLower(int c) { return STR_IsUpper(c) ? c - 'A' + 'a' : c; }

int32_t STR_LookupKeywordNoCase(const char** p, const KeywordTableEntry* table) {
  if (!table) return -1;
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  if (!*s) return -1;
  int first = Upper(static_cast<unsigned char>(*s));
  for (const KeywordTableEntry* e = table; e->text; ++e) {
    if (Upper(static_cast<unsigned char>(e->text[0])) != first) continue;
    int n = MatchNoCase(s, e->text);
    // The word must end here, so an entry "in" does not match the text "int", whatever the table
    // order.
    if (n == 0 || STR_IsIdentChar(static_cast<unsigned char>(s[n]))) continue;
    *p = s + n;
    return e->value;
  }
  return -1;
}

int32_t STR_LookupKeyword(const char** p, const KeywordTableEntry* table) {
  if (!table) return -1;
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  if (!*s) return -1;
  // No word boundary is required and the first fitting row wins, so where one text begins another,
  // such as "<" and "<=", the longer one must stand first.
  for (const KeywordTableEntry* e = table; e->text; ++e) {
    size_t n = std::strlen(e->text);
    if (n && std::strncmp(s, e->text, n) == 0) {
      *p = s + n;
      return e->value;
    }
  }
  return -1;
}

int32_t STR_LookupKeywordPrefixNoCase(const char** p, const KeywordTableEntry* table) {
  if (!table || !**p) return -1;
  for (const KeywordTableEntry* e = table; e->text; ++e) {
    int n = MatchNoCase(*p, e->text);
    if (n > 0) {
      *p += n;
      return e->value;
    }
  }
  return -1;
}

const char* STR_KeywordForValue(const KeywordTableEntry* table, int32_t value) {
  for (const KeywordTableEntry* e = table; e && e->text; ++e)
    if (e->value == value) return e->text;
  return nullptr;
}

int STR_AppendChar(char** cur, const char* end, char c) {
  // Two bytes are needed, one for the character and one for the terminator.
  if (!c || end - *cur < 2) return 0;
  *(*cur)++ = c;
  **cur = 0;
  return 1;
}

void STR_AppendString(char** cur, const char* end, const char* text) {
  STR_AppendN(cur, end, text, -1);
}

// Gives 1 when the whole text or n characters were copied and 0 when the buffer cut it: "abcd"
// into 4 free bytes leaves "abc" and gives 0.
int STR_AppendN(char** cur, const char* end, const char* text, int n) {
  if (*cur >= end) return 0;
  int copied = 0;
  const char* s = text ? text : "";
  while (*s && (n < 0 || copied < n) && end - *cur >= 2) {
    *(*cur)++ = *s++;
    ++copied;
  }
  **cur = 0;
  return (*s == 0 || copied == n) ? 1 : 0;
}

void STR_SeekEnd(char** cur, const char* end) {
  while (end - *cur > 1 && **cur) ++*cur;
}

void STR_AppendPrintf(char** cur, const char* end, const char* format, ...) {
  if (end - *cur <= 1) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(*cur, size_t(end - *cur), format, args);
  va_end(args);
  // vsnprintf returns the length the uncut text would have had, so the cursor walks to the real
  // end instead of adding that number.
  STR_SeekEnd(cur, end);
}

// The cursor stands at the start of a field that may already hold text: "ab" with width 5 gets
// three blanks, while "abcdef" with width 4 is cut to "abcd".
void STR_PadToWidth(char** cur, const char* end, int width) {
  char* target = *cur + (width > 0 ? width : 0);
  if (end && target > end - 1) target = const_cast<char*>(end) - 1;
  if (target < *cur) return;
  while (*cur < target && **cur) ++*cur;
  while (*cur < target) *(*cur)++ = ' ';
  **cur = 0;
}

void STR_AppendInt(char** cur, const char* end, int32_t v) {
  uint32_t magnitude = uint32_t(v);
  if (v < 0) {
    STR_AppendChar(cur, end, '-');
    magnitude = 0u - magnitude;
  }
  char digits[12];
  int n = std::snprintf(digits, sizeof digits, "%u", magnitude);
  STR_AppendN(cur, end, digits, n);
}

void STR_AppendHex(char** cur, const char* end, uint32_t v, int count) {
  // A ninth digit would shift a 32-bit value by 32, which is undefined. Smaller counts keep the
  // low digits: 0x1234 with count 3 gives "234".
  if (count > 8) count = 8;
  for (int i = count - 1; i >= 0; --i) STR_AppendChar(cur, end, STR_HexDigitChar(int(v >> (4 * i))));
}
