/*
 * Turns bytes into Unicode code points and back, for single characters and whole strings. The two
 * single-byte sets go through DosCode or AnsiCode: decoding calls the function, and encoding
 * searches the same function for the byte that gives the code point, so both directions rest on
 * one table. UTF-8 goes through utf8Rows, which the decoders and the encoder share.
 * STR_DecodeToUnicode and STR_DecodeChar treat broken UTF-8 differently, so one cannot simply
 * replace the other. The stepping functions at the end rely on the terminating zero to stop, and
 * the URL test scans bytes without decoding them.
 */
#include "terminal/core/charset.h"

#include <cstring>
#include <initializer_list>

#include "terminal/core/keyword_helpers.h"

namespace {
// The terminal's DOS set: code page 850 with four arrow glyphs of its fonts in the control range.
const uint16_t dosHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Windows-1252; its five unassigned positions get values no Unicode text holds (0x81 a box glyph),
// so that encoding never produces those bytes.
const uint16_t ansiHigh[128] = {
    0x20AC, 0x25AF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x808D, 0x017D, 0x808F, 0x8090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x809D, 0x017E, 0x0178};

// Only four control positions are remapped; the other bytes below 0x80 stand for themselves. The
// table starts at 0x80, so byte 0x82 reads entry 2, U+00E9.
uint32_t DosCode(uint8_t b) {
  switch (b) {
    case 0x10: return 0x25B6;
    case 0x11: return 0x25C0;
    case 0x1E: return 0x25B2;
    case 0x1F: return 0x25BC;
    default: return b < 0x80 ? b : dosHigh[b - 0x80];
  }
}

uint32_t AnsiCode(uint8_t b) {
  if (b < 0x80) return b;
  // Only the first 32 entries of ansiHigh are filled and used. From 0xA0 up the byte equals its
  // code point, so reading the table there would give zeros.
  if (b < 0xA0) return ansiHigh[b - 0x80];
  return b;
}

// Row k describes the form with k continuation bytes: mask and value recognise the lead byte,
// shift is 6 * k, and smallest exposes a value written in more bytes than it needs. largest is all
// one bits, so it also serves as a mask. STR_DecodeChar indexes the rows by k, so their order
// matters; the zero mask ends the loops.
struct Utf8Row {
  uint32_t mask, value, shift, largest, smallest;
};
const Utf8Row utf8Rows[] = {{0x80, 0x00, 0, 0x7F, 0},
                            {0xE0, 0xC0, 6, 0x7FF, 0x80},
                            {0xF0, 0xE0, 12, 0xFFFF, 0x800},
                            {0xF8, 0xF0, 18, 0x1FFFFF, 0x10000},
                            {0xFC, 0xF8, 24, 0x3FFFFFF, 0x200000},
                            {0xFE, 0xFC, 30, 0x7FFFFFFF, 0x4000000},
                            {0, 0, 0, 0, 0}};

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }
bool IsSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// One UTF-8 character at s: stores its code point and returns the bytes used; 0 when the text ends
// inside the character (nothing is stored for it then).
int DecodeUtf8Char(const uint8_t* s, uint32_t* cp) {
  uint32_t lead = s[0];
  // Neither kind of byte can start a character. One byte is consumed so that the caller's loop
  // moves on.
  if (IsContinuation(uint8_t(lead)) || lead >= 0xFE) {
    *cp = 0xFFFD;
    return 1;
  }
  // The lead byte is carried in whole, marker bits included, and each round shifts in six more
  // bits until a row matches the lead. For E2 82 AC the value reaches 0xE20AC at row 2, and the
  // mask 0xFFFF leaves U+20AC. Bits lost by unsigned wrap in the longest forms lie above the mask.
  uint32_t value = lead;
  int pos = 1;
  for (const Utf8Row* row = utf8Rows; row->mask; ++row) {
    if ((lead & row->mask) == row->value) {
      value &= row->largest;
      if (value < row->smallest || value > 0x10FFFF || IsSurrogate(value)) value = 0xFFFD;
      *cp = value;
      return pos;
    }
    uint8_t next = s[pos];
    // The terminator must be tested before the continuation check, or a cut character would count
    // as a broken one and give a replacement.
    if (next == 0) return 0;
    if (!IsContinuation(next)) {
      // The broken sequence gives one replacement; the byte that broke it starts the next character.
      *cp = 0xFFFD;
      return pos;
    }
    value = value * 64 + (next & 0x3F);
    ++pos;
  }
  *cp = 0xFFFD;
  return 1;
}

// Writes at most 4 bytes, since larger values and surrogates become U+FFFD (EF BF BD). For U+20AC
// the search stops at row 2 with shift 12: the lead is E0 | 2 = E2, then 82 and AC follow.
int EncodeUtf8Char(uint32_t cp, uint8_t* out) {
  if (cp > 0x10FFFF || IsSurrogate(cp)) {
    out[0] = 0xEF, out[1] = 0xBF, out[2] = 0xBD;
    return 3;
  }
  const Utf8Row* row = utf8Rows;
  while (row[1].mask && row->largest < cp) ++row;
  int continuation = int(row->shift / 6);
  out[0] = uint8_t(row->value | (cp >> row->shift));
  for (int k = 1; k <= continuation; ++k) out[k] = uint8_t(0x80 | ((cp >> (row->shift - 6 * k)) & 0x3F));
  return continuation + 1;
}

// Searches upward from 128, so the lowest matching byte wins. Without a match the cast keeps the
// low byte: U+4E2D becomes 0x2D, a hyphen.
uint8_t SingleByteFor(uint32_t cp, uint32_t (*table)(uint8_t)) {
  if (cp <= 127) return uint8_t(cp);
  for (int b = 128; b < 256; ++b)
    if (table(uint8_t(b)) == cp) return uint8_t(b);
  return uint8_t(cp);
}
}  // namespace

int STR_DecodeChar(const char* text, int32_t encoding, uint32_t* codePoint, int* valid) {
  uint32_t cp = 0;
  int ok = 1, used = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  // Null text reads like an empty one: code point 0, valid 1, no bytes used.
  if (!s || s[0] == 0) {
    used = 0;
  } else if (encoding != ceUnicode) {
    cp = encoding == ceANSI ? AnsiCode(s[0]) : DosCode(s[0]);
    used = 1;
  } else if (s[0] < 0x80) {
    cp = s[0];
    used = 1;
  } else {
    int extra = (s[0] & 0xE0) == 0xC0 ? 1 : (s[0] & 0xF0) == 0xE0 ? 2 : (s[0] & 0xF8) == 0xF0 ? 3
              : (s[0] & 0xFC) == 0xF8 ? 4 : (s[0] & 0xFE) == 0xFC ? 5 : 0;
    if (extra == 0) {
      cp = 0xFFFD, ok = 0, used = 1;
    } else {
      cp = s[0] & (0x3Fu >> extra);
      used = 1;
      for (int k = 1; k <= extra; ++k) {
        // A broken sequence uses one byte here, where DecodeUtf8Char takes all bytes before the
        // break. For E2 82 41 this returns 1, so the next call meets the stray 82; DecodeUtf8Char
        // returns 2 and goes on at 41. The terminator also fails this test, so nothing behind it
        // is read.
        if (!IsContinuation(s[k])) {
          cp = 0xFFFD, ok = 0, used = 1;
          break;
        }
        cp = (cp << 6) | (s[k] & 0x3F);
        ++used;
      }
      // A well-formed sequence with a forbidden value keeps its full length and stays valid: C0 80
      // gives U+FFFD, 2 bytes used and *valid 1.
      if (ok && (cp < utf8Rows[extra].smallest || cp > 0x10FFFF || IsSurrogate(cp))) cp = 0xFFFD;
    }
  }
  if (codePoint) *codePoint = cp;
  if (valid) *valid = ok;
  return used;
}

int STR_EncodeChar(uint32_t cp, int32_t encoding, char* out, int room) {
  if (!out || room <= 0) return 0;
  if (encoding == ceUnicode) {
    uint8_t bytes[4];
    int n = EncodeUtf8Char(cp, bytes);
    if (n > room) return 0;
    std::memcpy(out, bytes, size_t(n));
    return n;
  }
  out[0] = char(SingleByteFor(cp, encoding == ceANSI ? AnsiCode : DosCode));
  return 1;
}

int STR_DecodeToUnicode(const char* text, int32_t encoding, uint32_t* out, int* used, int count) {
  if (used) *used = 0;
  if (!out || count <= 0) return 0;
  if (!text) {
    out[0] = 0;
    return 0;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  int n = 0, pos = 0;
  if (encoding == ceUnicode) {
    while (s[pos] && n < count) {
      uint32_t cp;
      int len = DecodeUtf8Char(s + pos, &cp);
      // A character cut off by the end of the text is dropped, but its bytes count in *used, which
      // then points at the terminator.
      if (len == 0) {
        while (s[pos]) ++pos;
        break;
      }
      out[n++] = cp;
      pos += len;
    }
  } else if (encoding == ceCodeUnits32) {
    while (n < count) {
      // Units are put together from bytes, low byte first, so neither the alignment of the text
      // nor the machine's byte order matters.
      uint32_t unit = uint32_t(s[pos]) | uint32_t(s[pos + 1]) << 8 | uint32_t(s[pos + 2]) << 16 |
                      uint32_t(s[pos + 3]) << 24;
      // The position moves before the zero test, so *used includes the four bytes of a terminating
      // unit; the other encodings leave the terminator out.
      pos += 4;
      out[n] = unit;
      if (unit == 0) break;
      ++n;
    }
  } else {
    uint32_t (*table)(uint8_t) = encoding == ceANSI ? AnsiCode : DosCode;
    while (s[pos] && n < count) out[n++] = table(s[pos++]);
  }
  // Decoded output gets a terminator only when there is room: with n equal to count the caller
  // must go by the returned number.
  if (n < count) out[n] = 0;
  if (used) *used = pos;
  return n;
}

int STR_EncodeFromUnicode(const uint32_t* codePoints, int count, int32_t encoding, int size, char* out) {
  if (!codePoints || !out || size <= 0) return 0;
  auto* o = reinterpret_cast<uint8_t*>(out);
  int result = 0;
  if (encoding == ceUnicode) {
    // A round starts only with at least four bytes left, whatever the character's length. Ten
    // ASCII letters into a size of 10 give 7 letters and the zero.
    for (int i = 0; i < count && result + 3 < size; ++i) {
      uint8_t bytes[4];
      int len = EncodeUtf8Char(codePoints[i], bytes);
      if (result + len >= size) break;   // keep room for the terminator
      std::memcpy(o + result, bytes, size_t(len));
      result += len;
    }
  } else if (encoding == ceCodeUnits32) {
    for (int i = 0; i < count && result + 4 <= size; ++i) {
      for (int k = 0; k < 4; ++k) o[result + k] = uint8_t(codePoints[i] >> (8 * k));
      result += 4;
    }
    if (result + 4 <= size) std::memset(o + result, 0, 4);
    return result;
  } else {
    uint32_t (*table)(uint8_t) = encoding == ceANSI ? AnsiCode : DosCode;
    for (int i = 0; i < count && result < size - 1; ++i) o[result++] = SingleByteFor(codePoints[i], table);
  }
  if (result < size) o[result] = 0;
  return result;
}

// Finds the DOS byte with the same code point: 0xE9 gives 0x82. The euro sign at 0x80 has none and
// gives 168, which DosCode reads as an inverted question mark. The control bytes that DosCode
// shows as arrows also end there.
uint8_t STR_AnsiToDosChar(uint8_t ansi) {
  uint32_t cp = AnsiCode(ansi);
  for (int b = 0; b < 256; ++b)
    if (DosCode(uint8_t(b)) == cp) return uint8_t(b);
  return 168;
}

// Counts the bytes that are not continuation bytes, so a character cut by maxBytes still counts
// once its first byte is inside.
int STR_Utf8CharCount(const char* text, int maxBytes) {
  if (!text) return 0;
  int n = 0;
  for (int i = 0; i < maxBytes && text[i]; ++i)
    if (!IsContinuation(uint8_t(text[i]))) ++n;
  return n;
}

// Returns a byte offset; when the text has fewer than n characters, that is its whole length in
// bytes.
int STR_Utf8CharOffset(const char* text, int n) {
  if (!text) return 0;
  const char* p = text;
  STR_Utf8SkipChars(&p, n);
  return int(p - text);
}

int STR_Utf8SkipChars(const char** p, int n) {
  const char* s = *p;
  while (n > 0 && *s) {
    ++s;   // the starting byte (or a stray continuation byte, counted as a character)
    while (IsContinuation(uint8_t(*s))) ++s;
    --n;
  }
  *p = s;
  return n > 0 ? n : 0;
}

uint32_t STR_CharAt(const char* text, int32_t encoding, int index) {
  if (!text || index < 0) return 0;
  const char* s = text;
  if (encoding == ceUnicode) {
    // An index equal to the length passes this test; the decoder then meets the terminator,
    // delivers nothing, and the result is 0 as well.
    if (STR_Utf8SkipChars(&s, index) > 0) return 0;
  } else {
    int step = encoding == ceCodeUnits32 ? 4 : 1;
    for (int i = 0; i < index; ++i) {
      if (step == 1) {
        if (!*s) return 0;
        ++s;
      } else {
        if (!s[0] && !s[1] && !s[2] && !s[3]) return 0;
        s += 4;
      }
    }
  }
  uint32_t cp[2];
  return STR_DecodeToUnicode(s, encoding, cp, nullptr, 1) ? cp[0] : 0;
}

int STR_LengthN(const char* text, int n) {
  if (!text) return 0;
  int len = 0;
  while (len < n && text[len]) ++len;
  return len;
}

void STR_CopyN(char* buffer, const char* text, int n) {
  if (!buffer || n < 1 || buffer == text) return;
  int len = STR_LengthN(text, n);
  // A length of n means the text does not fit with its zero: "abcdef" with n = 4 keeps "abc". The
  // cut is made by bytes and can split a UTF-8 character. Null text leaves an empty buffer.
  if (len >= n) len = n - 1;
  if (len > 0) std::memmove(buffer, text, size_t(len));
  buffer[len] = 0;
}

int STR_DetectUrl(const char* text, int* length) {
  if (length) *length = 0;
  if (!text) return 0;
  int result = 0, pos = 0;
  for (const char* scheme : {"http://", "https://", "ftp://", "file://"}) {
    int n = int(std::strlen(scheme));
    if (STR_CompareNoCaseN(text, scheme, n) == 0) {
      result = 2, pos = n;
      break;
    }
  }
  if (!result && STR_CompareNoCaseN(text, "www.", 4) == 0) result = 1, pos = 4;
  if (!result) return 0;
  bool query = false, fragment = false;
  for (;; ++pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (STR_IsLetter(c) || STR_IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') continue;
    // After '#' a slash is no longer accepted and falls through to the final test, which rejects
    // the text.
    if ((c == '/' || c == '\\') && !fragment) continue;
    if (c == '?') {
      if (query) return 0;
      query = true;
      continue;
    }
    if (c == '&' || c == '=') {
      if (!query) return 0;
      continue;
    }
    if (c == '#') {
      if (fragment) return 0;
      fragment = true;
      continue;
    }
    if (c != 0 && c != '\t' && c != '\n' && c != '\r' && c != ' ') return 0;
    break;
  }
  if (length) *length = pos;
  return result;
}
