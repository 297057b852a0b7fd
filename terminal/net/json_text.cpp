/*
 * Reads and writes JSON directly in the caller's text through a moving cursor, without building a
 * tree. The skipping functions call one another through JSON_SkipValue to step over nested values,
 * and JSON_FindKey uses them to pass members until a name matches. It returns a pointer to that
 * member's value, which JSON_ReadInt, JSON_ReadFloat or JSON_ReadString then converts. The
 * skippers move the caller's cursor only on success, so a failed attempt can be retried as
 * something else. The address functions at the end share the integer scanner.
 */
#include "terminal/net/json_text.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/keyword_helpers.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A signed decimal number as the runtime's integer scanner reads it (blanks, sign, digits): the
// characters used (0 without digits), the sign and the magnitude (saturated, never overflowing).
int ScanSigned(const char* p, bool* negative, int64_t* magnitude) {
  const char* s = p;
  while (*s == ' ' || *s == '\t') ++s;
  *negative = false;
  // Both signs are consumed, but only a minus makes the comparison true.
  if (*s == '+' || *s == '-') *negative = *s++ == '-';
  // The magnitude is not written on this path, so callers must test the result before using it.
  if (!IsDigit(*s)) return 0;
  int64_t v = 0;
  while (IsDigit(*s)) {
    // Growth stops at twelve significant digits while the remaining digits are still consumed, so
    // the cursor ends behind the whole number and the value stays far inside 64 bits.
    if (v < 100000000000LL) v = v * 10 + (*s - '0');
    ++s;
  }
  *magnitude = v;
  return int(s - p);
}

int32_t ClampToInt32(int64_t v) {
  return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? int32_t(-2147483647 - 1) : int32_t(v);
}

}  // namespace

// Returns the character the cursor stops on without consuming it. The terminator is not a blank,
// so the loop cannot run past the end of the text.
char JSON_SkipBlanks(const char** cursor) {
  while (IsBlank(**cursor)) ++*cursor;
  return **cursor;
}

char JSON_SkipBlanksSafe(const char** cursor) {
  if (!cursor || !*cursor) return 0;
  return JSON_SkipBlanks(cursor);
}

int JSON_AcceptChar(const char** cursor, char c) {
  // Blanks stay skipped even when the character does not match. Zero is refused so that the cursor
  // never moves past the terminator.
  if (JSON_SkipBlanks(cursor) != c || c == 0) return 0;
  ++*cursor;
  return 1;
}

// Without digits the cursor stays where it was and the default is returned; a number outside 32
// bits is clamped to the nearest limit.
int32_t JSON_ReadIntAt(const char** cursor, int32_t defaultValue) {
  bool negative;
  int64_t magnitude;
  int used = ScanSigned(*cursor, &negative, &magnitude);
  if (!used) return defaultValue;
  *cursor += used;
  return ClampToInt32(negative ? -magnitude : magnitude);
}

int JSON_IsNameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
int JSON_IsNameChar(int c) { return JSON_IsNameStart(c) || (c >= '0' && c <= '9'); }

int JSON_IsDelimiter(int c) {
  // Folds a sign-extended char back into 0 to 255, so that bytes from 0x80 up reach the test for
  // them.
  c &= 0xFF;
  return c <= ' ' || c >= 0x80 || (c && strchr("\"(),./:;[\\]{}", c));
}

int JSON_ReadName(const char** cursor) {
  const char* p = *cursor;
  if (!JSON_IsNameStart(uint8_t(*p))) return 0;
  while (JSON_IsNameChar(uint8_t(*p))) ++p;
  int n = int(p - *cursor);
  *cursor = p;
  return n;
}

// The length returned counts leading blanks and both quotes: a blank followed by "a" gives 4. A
// string without its closing quote gives 0.
int JSON_SkipString(const char** cursor) {
  const char* start = *cursor;
  const char* p = start;
  JSON_SkipBlanks(&p);
  if (*p != '"') return 0;
  ++p;
  for (;;) {
    char c = *p;
    if (c == 0) return 0;
    ++p;
    if (c == '"') break;
    if (c != '\\') continue;
    // The character behind a backslash is consumed here, otherwise an escaped quote would end the
    // string. After an unknown escape only the backslash is passed and the loop reads the next
    // character normally.
    if (*p == 'u') {
      ++p;
      for (int i = 0; i < 4 && HexValue(*p) >= 0; ++i) ++p;
    } else if (*p && strchr("\"\\/bfnrt", *p)) {
      ++p;
    }
  }
  *cursor = p;
  return int(p - start);
}

int JSON_SkipArray(const char** cursor, int mode) {
  const char* start = *cursor;
  const char* p = start;
  if (JSON_SkipBlanks(&p) != '[') return 0;
  ++p;
  // Tells whether a comma or an element is due: [1 2] and [,1] are refused, while a comma right
  // before the closing bracket is accepted.
  bool afterElement = false;
  for (;;) {
    char c = JSON_SkipBlanks(&p);
    if (c == 0) return 0;
    if (c == ']') break;
    if (c == ',') {
      if (!afterElement) return 0;
      afterElement = false;
      ++p;
      continue;
    }
    if (afterElement) return 0;
    if (!JSON_SkipValue(&p, mode, nullptr)) return 0;
    afterElement = true;
  }
  *cursor = p + 1;
  return int(*cursor - start);
}

int JSON_SkipObject(const char** cursor, int mode) {
  const char* start = *cursor;
  const char* p = start;
  if (JSON_SkipBlanks(&p) != '{') return 0;
  ++p;
  bool afterMember = false;
  for (;;) {
    char c = JSON_SkipBlanks(&p);
    if (c == '}') break;
    if (c == '"') {
      if (!JSON_SkipString(&p) || !JSON_AcceptChar(&p, ':') || !JSON_SkipValue(&p, mode, nullptr)) return 0;
      afterMember = true;
    } else if (c == ',' && afterMember) {
      afterMember = false;
      ++p;
    } else {
      return 0;
    }
  }
  *cursor = p + 1;
  return int(*cursor - start);
}

// Returns the length of the value without the blanks before it. The type is written on failure
// too, as JSON_NONE, while the cursor then stays.
int JSON_SkipValue(const char** cursor, int mode, int* type) {
  int t = JSON_NONE, n = 0;
  const char* p = *cursor;
  char c = JSON_SkipBlanks(&p);
  if (c == '"') {
    t = JSON_STRING;
    n = JSON_SkipString(&p);
  } else if (c == '[') {
    t = JSON_ARRAY;
    n = JSON_SkipArray(&p, mode);
  } else if (c == '{') {
    t = JSON_OBJECT;
    n = JSON_SkipObject(&p, mode);
  } else if (c == 't' || c == 'f' || c == 'n') {
    static const char* const words[3] = {"true", "false", "null"};
    int k = c == 't' ? 0 : c == 'f' ? 1 : 2;
    size_t len = strlen(words[k]);
    // The delimiter test keeps a longer word such as trueish from passing as true.
    if (strncmp(p, words[k], len) == 0 && JSON_IsDelimiter(uint8_t(p[len]))) {
      p += len;
      // Relies on the constants for true, false and null being consecutive and in the order of the
      // words table.
      t = JSON_TRUE + k;
      n = int(len);
    }
  } else if ((mode & JSON_MODE_BARE_NAMES) && JSON_IsNameStart(uint8_t(c))) {
    n = JSON_ReadName(&p);
    t = JSON_BARE_NAME;
  } else {
    const char* s = p;
    if (*p == '-') ++p;
    while (IsDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (IsDigit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      while (IsDigit(*p)) ++p;
    }
    n = int(p - s);
    if (n > 0) t = JSON_NUMBER;
  }
  if (n <= 0) t = JSON_NONE;
  if (type) *type = t;
  if (t == JSON_NONE) return 0;
  *cursor = p;
  return n;
}

int JSON_SkipValueThenChar(const char** cursor, char c) {
  // The result is ignored on purpose of the call: a missing value still succeeds when the
  // character follows, and a skipped value stays skipped when it does not.
  JSON_SkipValue(cursor, 0, nullptr);
  return JSON_AcceptChar(cursor, c);
}

// Searches only the members of this object, since nested values are skipped whole. The first match
// wins, and text behind it is not checked. The result points into the caller's text; null means
// not found or malformed before a match.
const char* JSON_FindKey(const char* object, const char* name, int mode, int32_t* index) {
  if (!object || !name) return nullptr;
  const char* p = object;
  if (JSON_SkipBlanks(&p) != '{') return nullptr;
  ++p;
  size_t nameLen = strlen(name);
  bool afterMember = false;
  for (;;) {
    char c = JSON_SkipBlanks(&p);
    if (c == '"' || ((mode & JSON_MODE_BARE_NAMES) && JSON_IsNameStart(uint8_t(c)))) {
      const char* memberName;
      int memberLen;
      if (c == '"') {
        memberName = p + 1;
        if (!JSON_SkipString(&p)) return nullptr;
        // The cursor is behind the closing quote, which the 1 takes off: for "ab" the difference
        // is 3 and the length 2. Escapes in the name are not decoded before the comparison.
        memberLen = int(p - memberName) - 1;
      } else {
        memberName = p;
        memberLen = JSON_ReadName(&p);
      }
      int32_t memberIndex = -1;
      if (mode & JSON_MODE_INDEX) {
        // The index is tried on a copy, so p moves only past a complete one such as [2]. Otherwise
        // p stays at the bracket and the colon test below fails.
        const char* q = p;
        if (JSON_AcceptChar(&q, '[')) {
          JSON_SkipBlanks(&q);
          memberIndex = JSON_ReadIntAt(&q, -1);
          if (JSON_AcceptChar(&q, ']')) p = q;
          else memberIndex = -1;
        }
      }
      // A null or negative index accepts any member of the name. Without JSON_MODE_INDEX
      // memberIndex remains -1, so asking for index 0 or higher finds nothing.
      bool qualifies = !index || *index < 0 || memberIndex == *index;
      if (!JSON_AcceptChar(&p, ':')) return nullptr;
      JSON_SkipBlanks(&p);
      // Names compare whole: a member "Port" is no answer to "Por", nor "Por" to "Port".
      if (qualifies && size_t(memberLen) == nameLen && memcmp(memberName, name, nameLen) == 0) {
        // Tells the caller which index was matched, or -1 for a member without one.
        if ((mode & JSON_MODE_INDEX) && index) *index = memberIndex;
        return p;
      }
      if (!JSON_SkipValue(&p, mode, nullptr)) return nullptr;
      afterMember = true;
    } else if (c == ',' && afterMember) {
      afterMember = false;
      ++p;
    } else {
      return nullptr;
    }
  }
}

int JSON_ReadString(const char** cursor, char* buffer, int size, int32_t encoding) {
  if (!buffer || size <= 0) return 0;
  const char* p = *cursor;
  int n = 0;
  if (JSON_SkipBlanks(&p) != '"') {
    const char* nameStart = p;
    int len = JSON_ReadName(&p);
    // A bare name is cut to fit the buffer, but the cursor still passes all of it. With neither
    // quote nor name the result is an empty string.
    n = len < size - 1 ? len : size - 1;
    memcpy(buffer, nameStart, size_t(n));
    buffer[n] = 0;
    *cursor = p;
    return n;
  }
  ++p;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    ++p;
    if (c == '"') break;
    // With a size of 4, "abcd" stores abc, and the cursor ends on the closing quote.
    if (n >= size - 1) break;   // full: this character is passed but not stored
    int room = size - 1 - n;
    if (c == '\\') {
      char e = *p;
      // Must come before strchr, which would also find the terminator in its list.
      if (e == 0) break;
      ++p;
      const char* simple = strchr("\"\\/bfnrt", e);
      if (simple) {
        static const char decoded[] = "\"\\/\b\f\n\r\t";
        // Both lists have the same order, so the position found in one selects the decoded
        // character in the other.
        buffer[n++] = decoded[simple - "\"\\/bfnrt"];
      } else if (e == 'u') {
        uint32_t cp = 0;
        for (int i = 0; i < 4 && HexValue(*p) >= 0; ++i) cp = cp * 16 + uint32_t(HexValue(*p++));
        n += STR_EncodeChar(cp, encoding, buffer + n, room);
      } else {
        --p;   // an unknown escape: the backslash is dropped, the character read normally
      }
      continue;
    }
    if (uint8_t(c) < 0x80) {
      buffer[n++] = c;
      continue;
    }
    int len = STR_Utf8CharOffset(p - 1, 1);
    if (len < 2) {
      buffer[n++] = c;   // not the start of a UTF-8 character: kept as it is
      continue;
    }
    if (encoding == ceUnicode) {
      // A character is copied whole or not at all, so the buffer never ends in part of one.
      if (room <= len) break;
      memcpy(buffer + n, p - 1, size_t(len));
      n += len;
    } else {
      uint32_t cp;
      int valid;
      STR_DecodeChar(p - 1, ceUnicode, &cp, &valid);
      int w = STR_EncodeChar(cp, encoding, buffer + n, room);
      if (w == 0) break;
      n += w;
    }
    // The first byte was already passed at the top of the loop.
    p += len - 1;
  }
  buffer[n] = 0;
  *cursor = p;
  return n;
}

namespace {

// The parts of a JSON number as both readers see it: an optional opening quote, a signed integer, an
// optional fraction and an optional exponent (behind the integer or the fraction). 0 when no integer.
struct NumberParts {
  bool negative;
  // Magnitude only: the sign is kept apart so that -0.5, whose whole part is 0, stays negative.
  int64_t whole;
  // Points into the caller's text, and is null when there is no decimal point.
  const char* fraction;   // first fraction digit
  int fractionDigits;
  bool hasExponent;
  // Set only when hasExponent is true.
  int64_t exponent;
};

bool SplitNumber(const char* text, NumberParts* out) {
  const char* p = text;
  if (*p == '"') ++p;
  int used = ScanSigned(p, &out->negative, &out->whole);
  if (!used) return false;
  p += used;
  out->fraction = nullptr;
  out->fractionDigits = 0;
  if (*p == '.') {
    out->fraction = ++p;
    while (IsDigit(*p)) ++p;
    out->fractionDigits = int(p - out->fraction);
  }
  out->hasExponent = false;
  if (*p == 'e' || *p == 'E') {
    bool negative;
    int64_t magnitude;
    // The scanner would skip blanks, so they are ruled out here: "1e 5" reads as 1. A bad exponent
    // does not spoil the number before it.
    if (ScanSigned(p + 1, &negative, &magnitude) && p[1] != ' ' && p[1] != '\t') {
      out->hasExponent = true;
      out->exponent = negative ? -magnitude : magnitude;
    }
  }
  return true;
}

}  // namespace

int32_t JSON_ReadInt(const char* text, int32_t defaultValue) {
  if (!text) return defaultValue;
  NumberParts n;
  if (!SplitNumber(text, &n)) {
    const char* p = text;
    if (*p == '"') ++p;
    if (STR_AcceptText(&p, "true")) return 1;
    if (STR_AcceptText(&p, "false")) return 0;
    return defaultValue;
  }
  int64_t v = n.whole;
  if (n.hasExponent && n.exponent > 0 && n.exponent < 10) {
    // Saturated: anything this large ends at the 32-bit limit anyway.
    for (int i = 0; i < n.exponent && v < 100000000000LL; ++i)
      v = v * 10 + (i < n.fractionDigits ? n.fraction[i] - '0' : 0);
  } else if (n.hasExponent && n.exponent < 0 && n.exponent > -20) {
    // Division works on the magnitude, so the result is cut towards zero for both signs: -1999e-3
    // gives -1.
    for (int i = 0; i < -n.exponent; ++i) v /= 10;
  }
  return ClampToInt32(n.negative ? -v : v);
}

double JSON_ReadFloat(const char* text, double defaultValue) {
  if (!text) return defaultValue;
  NumberParts n;
  if (!SplitNumber(text, &n)) {
    const char* p = text;
    if (*p == '"') ++p;
    if (STR_AcceptText(&p, "true")) return 1.0;
    if (STR_AcceptText(&p, "false")) return 0.0;
    return defaultValue;
  }
  double v = double(n.whole);
  double scale = 1;
  for (int i = 0; i < n.fractionDigits; ++i) {
    scale *= 0.1;
    v += (n.fraction[i] - '0') * scale;
  }
  // The sign comes after the fraction is added: -2.75 is built as 2.75 and then negated, whereas
  // adding to -2 would give -1.25.
  if (n.negative) v = -v;
  if (n.hasExponent && n.exponent > 0 && n.exponent < 99) {
    for (int i = 0; i < n.exponent; ++i) v *= 10;
  } else if (n.hasExponent && n.exponent < 0 && n.exponent > -99) {
    for (int i = 0; i < -n.exponent; ++i) v *= 0.1;
  }
  return v;
}

void JSON_WriteString(char** cursor, const char* end, const char* text) {
  // Two quotes and the terminator need three bytes. With less room the text becomes empty and the
  // cursor stays.
  if (!cursor || !*cursor || end - *cursor <= 2) {
    if (cursor && *cursor && *cursor < end) **cursor = 0;
    return;
  }
  char* p = *cursor;
  *p++ = '"';
  for (const char* s = text ? text : ""; *s; ++s) {
    char escaped[8];
    uint8_t c = uint8_t(*s);
    if (c == '"' || c == '\\') snprintf(escaped, sizeof escaped, "\\%c", c);
    else if (c == '\n') memcpy(escaped, "\\n", 3);
    else if (c == '\r') memcpy(escaped, "\\r", 3);
    else if (c == '\t') memcpy(escaped, "\\t", 3);
    else if (c == '\b') memcpy(escaped, "\\b", 3);
    else if (c == '\f') memcpy(escaped, "\\f", 3);
    else if (c < 0x20 || c == 0x7F) snprintf(escaped, sizeof escaped, "\\u%04X", c);
    else escaped[0] = char(c), escaped[1] = 0;
    size_t len = strlen(escaped);
    // Text that does not fit is cut before a whole character or escape, and the string is still
    // closed. With 5 bytes, abcd becomes "ab" and its terminator.
    if (end - p < std::ptrdiff_t(len) + 2) break;   // keep room for the closing quote and the terminator
    memcpy(p, escaped, len);
    p += len;
  }
  *p++ = '"';
  *p = 0;
  *cursor = p;
}

char* IP_FormatAddress(const uint8_t a[4], char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  char* cur = buffer;
  const char* end = buffer + size;
  *cur = 0;
  if (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1) {
    STR_AppendString(&cur, end, "localhost");
    return buffer;
  }
  for (int i = 0; i < 4; ++i) {
    if (i) STR_AppendChar(&cur, end, '.');
    STR_AppendInt(&cur, end, a[i]);
  }
  return buffer;
}

// Returns how many numbers were stored, so only 4 means a complete address. For "10.0" it returns
// 2 and leaves the last two bytes of the array untouched.
int IP_ParseAddress(const char** cursor, uint8_t a[4]) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  if (STR_AcceptWord(&p, "localhost")) {
    a[0] = 127, a[1] = 0, a[2] = 0, a[3] = 1;
    *cursor = p;
    return 4;
  }
  p = *cursor;
  int count = 0;
  while (count < 4) {
    bool negative;
    int64_t magnitude;
    int used = ScanSigned(p, &negative, &magnitude);
    if (!used || negative || magnitude > 255) break;
    a[count++] = uint8_t(magnitude);
    p += used;
    if (count < 4 && *p == '.') ++p;
    else break;
  }
  *cursor = p;
  return count;
}
