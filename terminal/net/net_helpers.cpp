/*
 * Hashes bytes, turns numbers into text, searches strings and builds HTML or HTTP text in fixed
 * buffers, without allocating. The number writers work in two layers: the fixed-point writer lets
 * the integer writer place the whole part, then adds fraction digits and sign itself. The searches
 * share one comparison that stops at the string's terminator. The append functions share a cursor
 * and an end pointer; text that does not fit is cut, while an integer field goes in whole or not
 * at all. No state is kept between calls.
 */
#include "terminal/net/net_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal/net/json_text.h"

// Tells data from a blank block. A null pointer or empty length counts as blank, and so does a
// block filled with one of the two values; a mix such as 00 FF gives 1, because each byte clears
// at least one of the two flags.
int MemIsSet(const void* data, int length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (!p || length <= 0) return 0;
  bool all0 = true, allFF = true;
  for (int i = 0; i < length; ++i) {
    if (p[i] != 0) all0 = false;
    if (p[i] != 0xFF) allFF = false;
  }
  return all0 || allFF ? 0 : 1;
}

uint32_t MurmurHash2(const void* data, int length, uint32_t seed) {
  const uint32_t m = 0x5BD1E995u;
  const int r = 24;
  // Null data is hashed as an empty block, so the loop and the tail below do not touch the
  // pointer.
  if (length < 0 || !data) length = 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = seed ^ uint32_t(length);
  int n = length;
  while (n >= 4) {
    // The word is put together from single bytes, lowest first, so the hash is the same on any
    // byte order and the data needs no alignment.
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    n -= 4;
  }
  // One to three bytes are left here. The cases fall through so that three bytes mix in p[2], p[1]
  // and p[0] before the single multiplication; with no bytes left that multiplication is skipped.
  switch (n) {
    case 3: h ^= uint32_t(p[2]) << 16; [[fallthrough]];
    case 2: h ^= uint32_t(p[1]) << 8; [[fallthrough]];
    case 1:
      h ^= uint32_t(p[0]);
      h *= m;
      break;
    default: break;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

// The seed's constant is free (these hashes are only compared with each other) but must never change:
// the script inspector and the logger compare hashes across calls.
uint32_t MurmurHashString(const char* text, int n) {
  if (!text || n < 0) n = 0;
  return MurmurHash2(text, n, uint32_t(n) ^ 0u);
}

int UIntToDecText(uint32_t value, char* buffer, int size, int width) {
  char digits[12];
  int d = 0;
  // The digits come out lowest first and are copied back in reverse. The loop runs at least once,
  // so 0 gives the digit "0", and the largest value needs 10 of the 12 places.
  do {
    digits[d++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  int field = width > d ? width : d;
  if (!buffer || field + 1 > size) return 0;
  int i = 0;
  for (; i < field - d; ++i) buffer[i] = ' ';
  while (d) buffer[i++] = digits[--d];
  buffer[i] = 0;
  return i;
}

int FloatToFixedText(char* buffer, int size, int integerDigits, int decimals, double value) {
  if (integerDigits < 1) integerDigits = 1;
  if (integerDigits > 15) integerDigits = 15;
  decimals = decimals < 0 ? 0 : decimals > 7 ? 7 : decimals;
  if (!buffer || size <= 7) return -1;
  buffer[0] = 0;
  if (integerDigits + decimals + 1 >= size) return -1;
  if (!(value == value)) return -1;   // not a number
  // The sign is taken off first so that half a unit of the last place can be added to the
  // magnitude: -0.25 with one decimal becomes 0.30 and shows as -0.3.
  bool negative = value < 0;
  double half = 0.5;
  for (int i = 0; i < decimals; ++i) half /= 10;
  double v = (negative ? -value : value) + half;
  if (v >= 2147483648.0) return -1;
  uint32_t whole = uint32_t(v);
  double rest = v - double(whole);
  // The 24-bit fraction is rounded, not cut: cut, 0.25 + 0.05 would show as 0.2.
  uint32_t fraction = rest < 1.0 / 8388608.0 ? 0 : uint32_t(rest * 16777216.0 + 0.5);
  // Rounding the fraction can reach a full 1.0, which must carry into the whole part, or the digit
  // loop would produce a 10.
  if (fraction >= 0x1000000) fraction = 0, ++whole;
  int n = UIntToDecText(whole, buffer, size - 1, integerDigits);
  if (n <= 0) return -1;
  int sign = -1;   // where the '-' went
  if (negative) {
    int firstDigit = 0;
    while (buffer[firstDigit] == ' ') ++firstDigit;
    // A blank of the padding takes the sign, so the width stays the same; without padding the text
    // moves right by one and grows.
    if (firstDigit > 0) {
      sign = firstDigit - 1;
    } else {
      if (n + 2 > size - 1) return buffer[0] = 0, -1;   // no room for the sign: a wrong text is no answer
      memmove(buffer + 1, buffer, size_t(n) + 1);
      ++n;
      sign = 0;
    }
    buffer[sign] = '-';
  }
  bool allZero = whole == 0;
  if (decimals > 0 && n + 1 < size) {
    buffer[n++] = '.';
    for (int i = 0; i < decimals && n < size - 1; ++i) {
      // Multiplying the 24-bit fraction by 10 puts the next decimal digit above bit 23. With 0.5
      // held as 8388608 the product is 83886080, which is 5 times 2^24, so the digit is 5 and the
      // rest 0.
      uint64_t f = uint64_t(fraction) * 10;
      int digit = int(f >> 24);
      fraction = uint32_t(f & 0xFFFFFF);
      if (digit) allZero = false;
      buffer[n++] = char('0' + digit);
    }
    buffer[n] = 0;
  }
  // A small negative value can round to zero: -0.04 with one decimal shows as 0.0, and its sign is
  // blanked again.
  if (negative && allZero) buffer[sign] = ' ';
  return n;
}

namespace {

char Fold(char c, int flags) { return (flags & 1) && c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool MatchesAt(const char* s, const char* text, int len, int flags) {
  for (int i = 0; i < len; ++i)
    if (!s[i] || Fold(s[i], flags) != Fold(text[i], flags)) return false;
  return true;
}

// The window of `string` a match must lie in: n characters, cut at the string's end.
int SearchWindow(const char* string, int n, int flags) {
  if (flags & 2) {
    if (n <= 0) n = 255;
  } else if (n <= 0) {
    return 0;
  }
  return int(strnlen(string, size_t(n)));
}

}  // namespace

const char* FindSubstringEx(const char* string, const char* text, int n, int flags) {
  if (!string || !text) return nullptr;
  int len = int(strlen(text));
  // The match must end inside the window, so the loop stops once fewer than len characters are
  // left. An empty text matches at the start, even in an empty window.
  int window = SearchWindow(string, n, flags);
  for (int i = 0; window - i >= len; ++i)
    if (MatchesAt(string + i, text, len, flags)) return string + i;
  return nullptr;
}

const char* FindSubstringEnd(const char* string, const char* text, int n, int flags) {
  const char* at = FindSubstringEx(string, text, n, flags & 1);
  return at ? at + strlen(text) : nullptr;
}

int FindSubstringPos(const char* string, const char* text, int n, int flags) {
  if (!string || !text) return -1;
  int len = int(strlen(text));
  if (n > 0 && n < len) len = n;
  if (len == 0) return 0;
  for (int i = 0;; ++i) {
    bool ended = false;
    for (int k = 0; k < len; ++k)
      if (uint8_t(string[i + k]) < 32) {
        ended = true;
        break;
      }
    if (ended) return -1;
    if (MatchesAt(string + i, text, len, flags)) return i;
  }
}

int HttpSrv_AppendChar(char** cursor, const char* end, char c) {
  // Room is needed for the character and its terminator below end - 2: a 10-byte buffer holds 7
  // characters, with the terminator at index 7.
  if (!cursor || !*cursor || c == 0 || *cursor + 1 >= end - 2) return 0;
  *(*cursor)++ = c;
  **cursor = 0;
  return 1;
}

int HttpSrv_AppendTextN(char** cursor, const char* end, const char* text, int n) {
  if (!cursor || !*cursor || !text) return 0;
  int count = 0;
  while (count < n && text[count] && *cursor + 1 < end - 2) {
    *(*cursor)++ = text[count++];
  }
  if (*cursor < end - 2) **cursor = 0;
  return count;
}

int HttpSrv_AppendText(char** cursor, const char* end, const char* text) {
  return HttpSrv_AppendTextN(cursor, end, text, 0x7FFFFFFF);
}

int HttpSrv_AppendCrLf(char** cursor, const char* end) { return HttpSrv_AppendText(cursor, end, "\r\n"); }

int HttpSrv_AppendInt(char** cursor, const char* end, int32_t value, int width) {
  char digits[16];
  int len = snprintf(digits, sizeof digits, "%d", int(value));
  // A number wider than its column is refused rather than cut, since a cut number would read as
  // another value.
  if (width > 0 && len > width) return 0;
  int field = width > len ? width : len;
  if (!cursor || !*cursor || *cursor + field >= end - 2) return 0;
  for (int i = len; i < field; ++i) *(*cursor)++ = ' ';
  memcpy(*cursor, digits, size_t(len));
  *cursor += len;
  **cursor = 0;
  return field;
}

int HttpSrv_AppendPrintf(char** cursor, const char* end, const char* format, ...) {
  // The formatted text passes through 512 bytes, so one call adds at most 511 characters, whatever
  // room the target has.
  char scratch[512];
  va_list args;
  va_start(args, format);
  vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  return HttpSrv_AppendText(cursor, end, scratch);
}

char* HttpSrv_PadWithBlanks(char* buffer, int width) {
  if (!buffer || width <= 0) return buffer;
  // The buffer must hold width + 1 bytes. A longer text is cut and its last column blanked to keep
  // it apart from what follows: "abcdef" at width 4 becomes "abc ". A text of exactly the width
  // keeps all its characters.
  int len = int(strnlen(buffer, size_t(width) + 1));
  if (len < width) {
    for (int i = len; i < width; ++i) buffer[i] = ' ';
  } else if (len > width) {
    buffer[width - 1] = ' ';
  }
  buffer[width] = 0;
  return buffer + width;
}

int HttpSrv_EscapeHtml(const char* text, char* output, int capacity) {
  if (!output || capacity <= 0) return 0;
  int n = 0;
  for (; text && *text; ++text) {
    const char* piece = *text == '&'    ? "&amp;"
                        : *text == '<'  ? "&lt;"
                        : *text == '>'  ? "&gt;"
                        : *text == '"'  ? "&quot;"
                        : *text == '\'' ? "&#39;"
                                        : nullptr;
    int len = piece ? int(strlen(piece)) : 1;
    // A replacement is written whole or not at all, so the output can not end in half an entity.
    // With capacity 10 the limit is 6: "a&b" stores one byte and then five, and the b is left out.
    if (n + len > capacity - 4) break;
    if (piece) memcpy(output + n, piece, size_t(len));
    else output[n] = *text;
    n += len;
  }
  output[n < capacity ? n : capacity - 1] = 0;
  return n;
}

int HttpSrv_IsThreeCapitals(const char* text) {
  if (!text) return 0;
  for (int i = 0; i < 3; ++i)
    if (text[i] < 'A' || text[i] > 'Z') return 0;
  // The fourth character must not be a capital, so "GET /" qualifies and "POST" does not. Shorter
  // texts fail in the loop at their terminator.
  return text[3] >= 'A' && text[3] <= 'Z' ? 0 : 1;
}

char* HttpSrv_IpToText(char* output, const uint8_t address[4]) { return IP_FormatAddress(address, output, 17); }

int HttpSrv_TextToIp(const char** cursor, uint8_t address[4]) { return IP_ParseAddress(cursor, address); }

int64_t ReadHexDigitsExact(int n, const char** cursor) {
  // Fifteen digits fill 60 bits, so a value read can not turn negative and be taken for the -1 of
  // a failure.
  if (!cursor || !*cursor || n <= 0 || n > 15) return -1;
  const char* p = *cursor;
  int64_t value = 0;
  for (int i = 0; i < n; ++i) {
    const char c = p[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return -1;
    value = value * 16 + digit;
  }
  *cursor = p + n;
  return value;
}
