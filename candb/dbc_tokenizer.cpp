#include "candb/dbc_reader.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "candb/dbc_reader_helpers.h"
#include "terminal/core/log_call.h"

using namespace dbc;

namespace {
// Identifiers, numbers and strings keep at most this many characters; the terminator follows and
// the guard byte behind it stays untouched.
constexpr int kTokenLimit = CANdb::TOKEN_SIZE - 2;

inline bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool IsWordChar(int c) { return IsLetter(c) || IsDigit(c); }

struct Keyword {
  const char* text;
  int length;
  int code;
};
const Keyword kKeywords[] = {
    {"BA_", 3, DBC_KW_BA},       {"BA_DEF_", 7, DBC_KW_BA_DEF}, {"BA_DEF_DEF_", 11, DBC_KW_BA_DEF_DEF},
    {"BU_", 3, DBC_KW_BU},       {"BO_", 3, DBC_KW_BO},         {"SG_", 3, DBC_KW_SG},
    {"EV_", 3, DBC_KW_EV},       {"CM_", 3, DBC_KW_CM},         {"VAL_", 4, DBC_KW_VAL},
    {"CAT_", 4, DBC_KW_CAT},     {"SIG_VALTYPE_", 12, DBC_KW_SIG_VALTYPE},
    {"NS_", 3, DBC_KW_NS},
};
}  // namespace

namespace dbc {
const char* KeywordText(int code) {
  for (const Keyword& k : kKeywords)
    if (k.code == code) return k.text;
  return "";
}
}  // namespace dbc

int DbcKeywordCode(const char* text, int length) {
  if (length < 3 || length > 12 || text[length - 1] != '_') return DBC_TOK_IDENT;
  for (const Keyword& k : kKeywords)
    if (k.length == length && std::memcmp(k.text, text, size_t(length)) == 0) return k.code;
  return DBC_TOK_IDENT;
}

int CANdb::NotOpenChar() {
  Warning("Attempted to read from a non-open file");
  return -1;
}

int CANdb::UngetChar(int c) {
  if (c < 0) return 0;   // the end of the input stays where it is
  if (pushedBack) {
    Warning("Attempted to 'unget' two characters at once");
    return -1;
  }
  pushedBack = uint8_t(c);
  return 0;
}

int CANdb::SkipBlanks() {
  for (;;) {
    int c = GetChar();
    if (c < 0 || !IsBlank(c)) return c;
    if (c == '\n') ++line;
    // The rest of a run of blanks straight from the buffer.
    const unsigned char* p = inPos;
    while (p < inEnd && IsBlank(*p)) {
      if (*p == '\n') ++line;
      ++p;
    }
    inPos = p;
  }
}

int CANdb::ReadWord(int first, int limit) {
  if (!pushedBack && fileData && inPos > reinterpret_cast<const unsigned char*>(fileData) && inPos[-1] == first) {
    const unsigned char* q = inPos;
    while (q < inEnd && IsWordChar(*q)) ++q;
    ptrdiff_t len = q - inPos + 1;
    if (len <= limit) {
      std::memcpy(tokenText, inPos - 1, size_t(len));
      tokenText[len] = 0;
      inPos = q;
      return int(len);
    }
  }
  int n = 0;
  bool cut = false;
  tokenText[n++] = char(first);
  for (;;) {
    int c = GetChar();
    if (!IsWordChar(c)) {
      UngetChar(c);
      break;
    }
    if (n < limit) tokenText[n++] = char(c);
    else cut = true;
  }
  tokenText[n] = 0;
  if (cut) Warning("Identifier longer than %d characters, cut", limit);
  return n;
}

int CANdb::ReadString() {
  // Text beyond the token limit is dropped without notice, as the text fields of the database
  // have no use for more. A NUL character would end the text where it stands: it is left out, and
  // the log says so.
  int n = 0, startLine = line, nuls = 0;
  auto put = [&](int c) {
    if (n < kTokenLimit) tokenText[n++] = char(c);
  };
  for (;;) {
    int c = GetChar();
    if (c == 0) {
      ++nuls;
      continue;
    }
    if (c < 0) {
      tokenText[n] = 0;
      ErrorAtLine(startLine, "Error: Unexpected eof in string");
      return DBC_TOK_ERROR;
    }
    if (c == '"') {
      int d = GetChar();
      if (d == '"') {
        put('"');
        continue;
      }
      UngetChar(d);
      break;
    }
    if (c == '\\') {
      int d = GetChar();
      if (d == 0) ++nuls;
      if (d == 'n') put('\n');
      else if (d == 't') put('\t');
      else if (d == 'r') put('\r');
      else if (d == '"') put('"');
      else {
        put('\\');
        UngetChar(d);
      }
      continue;
    }
    if (c == '\n') ++line;
    put(c);
  }
  tokenText[n] = 0;
  if (nuls) {
    // The text's beginning on one line.
    std::string shown(tokenText, strnlen(tokenText, 60));
    for (char& ch : shown)
      if (static_cast<unsigned char>(ch) < 32) ch = ' ';
    LogAtLine(LOG_WARNING, startLine, "%d NUL character%s left out of the text \"%s%s\"", nuls, nuls == 1 ? "" : "s",
              shown.c_str(), n > 60 ? "..." : "");
    nulCharacters += nuls;
  }
  return DBC_TOK_STRING;
}

int CANdb::ReadNumber(int first, CdbTokenValue& value) {
  if (!pushedBack && fileData && inPos > reinterpret_cast<const unsigned char*>(fileData) && inPos[-1] == first) {
    int tok = ReadNumberFast(first, value);
    if (tok >= 0) return tok;
  }
  int n = 0;
  bool cut = false;
  auto put = [&](int c) {
    if (n < kTokenLimit) tokenText[n++] = char(c);
    else cut = true;
  };
  auto fail = [&](int c) {
    if (c > 32 && c < 127) put(c);
    tokenText[n] = 0;
    Error("Malformed number \"%s\"", tokenText);
    return DBC_TOK_ERROR;
  };
  int c = first;
  bool leadingPoint = c == '.';
  if (c == '+' || c == '-' || c == '.') {
    put(c);
    c = GetChar();
    if (!IsDigit(c)) return fail(c);
  }
  while (IsDigit(c)) {
    put(c);
    c = GetChar();
  }
  if (c == 'x' || c == 'X') {
    int sign = 0;
    if (tokenText[0] == '+' || tokenText[0] == '-') sign = 1;
    if (n != sign + 1 || tokenText[sign] != '0') return fail(c);
    bool negative = sign && tokenText[0] == '-';
    uint64_t u = 0;
    int digits = 0;
    for (c = GetChar(); IsHexDigit(c); c = GetChar()) {
      int d = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      u = u * 16 + uint64_t(d);
      if (u > 0xFFFFFFFFu) u = 0xFFFFFFFFu;   // out of range saturates, as the 32-bit reading does
      ++digits;
    }
    UngetChar(c);
    if (!digits) {
      tokenText[n] = 0;
      Error("Hexadecimal digits expected after \"%sx\"", tokenText);
      return DBC_TOK_ERROR;
    }
    uint32_t low = uint32_t(u);
    if (negative) low = 0u - low;
    value.i = int64_t(int32_t(low));
    return DBC_TOK_INT;
  }
  bool isFloat = leadingPoint;
  if (c == '.' && !leadingPoint) {
    put(c);
    for (c = GetChar(); IsDigit(c); c = GetChar()) put(c);
    isFloat = true;
  }
  if (c == 'E' || c == 'e') {
    put(c);
    c = GetChar();
    if (c == '+' || c == '-') {
      put(c);
      c = GetChar();
    }
    if (!IsDigit(c)) return fail(c);
    for (; IsDigit(c); c = GetChar()) put(c);
    isFloat = true;
  }
  UngetChar(c);
  tokenText[n] = 0;
  if (cut) Warning("Number longer than %d characters, cut", kTokenLimit);
  return ConvertNumber(n, isFloat, value);
}

int CANdb::ConvertNumber(int n, bool isFloat, CdbTokenValue& value) {
  const char* p = tokenText;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (isFloat) {
    double d = 0.0;
    auto r = std::from_chars(p, tokenText + n, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      const char* e = std::strpbrk(p, "eE");
      d = (e && e[1] == '-') ? 0.0 : HUGE_VAL;
    }
    value.f = negative ? -d : d;
    return DBC_TOK_FLOAT;
  }
  // A decimal integer beyond the signed 64-bit range (an unsigned 64-bit limit, say) is a floating
  // number: cut to the range it would state a limit the file does not.
  uint64_t u = 0;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; *p; ++p) {
    uint64_t d = uint64_t(*p - '0');
    if (u > (limit - d) / 10) return ConvertNumber(n, true, value);
    u = u * 10 + d;
  }
  value.i = negative ? int64_t(0 - u) : int64_t(u);
  return DBC_TOK_INT;
}

// A plain decimal or floating number that lies whole in the input buffer is taken from there in
// one go; anything else (hexadecimal, malformed, overlong, after a pushed-back character) goes the
// character-by-character way. Both give the same tokens. Integers of up to 18 digits are converted
// while they are scanned; so are floating numbers of up to 15 digits and a power of ten within
// 10^22, which one exact multiplication or division rounds correctly. The rest goes through the
// full conversion.
int CANdb::ReadNumberFast(int first, CdbTokenValue& value) {
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const unsigned char* start = inPos - 1;
  const unsigned char* q = inPos;
  const unsigned char* e = inEnd;
  bool negative = first == '-';
  bool isFloat = first == '.';
  bool exact = true;
  uint64_t mantissa = 0;
  int digits = 0, fracDigits = 0;
  auto take = [&](int d) {
    if (digits < 18) {
      mantissa = mantissa * 10 + uint64_t(d);
      ++digits;
      fracDigits += isFloat;
    } else {
      exact = false;
    }
  };
  if (IsDigit(first)) take(first - '0');
  for (; q < e && IsDigit(*q); ++q) take(*q - '0');
  if (q < e && (*q == 'x' || *q == 'X')) return -1;
  if (!isFloat && q < e && *q == '.') {
    isFloat = true;
    for (++q; q < e && IsDigit(*q); ++q) take(*q - '0');
  }
  int exponent = 0;
  if (q < e && (*q == 'e' || *q == 'E')) {
    const unsigned char* r = q + 1;
    bool negativeExponent = false;
    if (r < e && (*r == '+' || *r == '-')) negativeExponent = *r++ == '-';
    if (r >= e || !IsDigit(*r)) return -1;
    for (; r < e && IsDigit(*r); ++r)
      if (exponent < 100000) exponent = exponent * 10 + (*r - '0');
    if (negativeExponent) exponent = -exponent;
    q = r;
    isFloat = true;
  }
  ptrdiff_t n = q - start;
  if (n > kTokenLimit) return -1;
  std::memcpy(tokenText, start, size_t(n));
  tokenText[n] = 0;
  inPos = q;
  if (exact && !isFloat) {
    value.i = negative ? -int64_t(mantissa) : int64_t(mantissa);
    return DBC_TOK_INT;
  }
  int power = exponent - fracDigits;
  if (exact && isFloat && digits <= 15 && power >= -22 && power <= 22) {
    double d = double(mantissa);
    d = power < 0 ? d / kPow10[-power] : d * kPow10[power];
    value.f = negative ? -d : d;
    return DBC_TOK_FLOAT;
  }
  return ConvertNumber(int(n), isFloat, value);
}

int CANdb::NextToken(CdbTokenValue& value) { return ReadToken(value); }

bool CANdb::DigitWordIsName(int first) const {
  if (!fileData || !inPos) return false;
  // The first digit lies just before inPos, also when it came back from the pushed-back slot.
  const unsigned char* p = inPos;
  const unsigned char* e = inEnd;
  while (p < e && IsDigit(*p)) ++p;
  if (p >= e || !IsLetter(*p)) return false;   // a plain number: the common case
  const unsigned char* end = p;
  while (end < e && IsWordChar(*end)) ++end;
  if (first == '0' && p == inPos && (*p == 'x' || *p == 'X')) {
    const unsigned char* q = p + 1;
    while (q < end && IsHexDigit(*q)) ++q;
    if (q == end) return false;   // a hexadecimal number ("0x" alone is a malformed one)
  }
  if (*p == 'e' || *p == 'E') {
    const unsigned char* q = p + 1;
    while (q < end && IsDigit(*q)) ++q;
    if (q == end) return false;   // an exponent ("1e" may go on with a sign: "1e+5")
  }
  return true;
}

int CANdb::ScanToken(CdbTokenValue& value) {
  value.text = tokenText;
  for (;;) {
    int c = SkipBlanks();
    if (c < 0) {
      tokenStart = inEnd;
      tokenAtLineStart = true;
      return DBC_TOK_END;
    }
    tokenStart = inPos ? inPos - 1 : nullptr;
    tokenAtLineStart = line > lastEndLine;
    if (c == '/') {
      int d = GetChar();
      if (d == '/') {
        // A note to the end of the line: the words in it (a signal's name, "SG_") are no statement.
        while ((d = GetChar()) >= 0 && d != '\n') {}
        if (d == '\n') UngetChar(d);
        continue;
      }
      if (d != '*') {
        UngetChar(d);
        return '/';
      }
      int startLine = line, prev = 0;
      for (;;) {
        d = GetChar();
        if (d < 0) {
          ErrorAtLine(startLine, "Error: Unexpected eof in comment");
          return DBC_TOK_ERROR;
        }
        if (d == '\n') ++line;
        if (prev == '*' && d == '/') break;
        prev = d;
      }
      continue;
    }
    if (IsLetter(c)) {
      int n = ReadWord(c, kTokenLimit);
      return DbcKeywordCode(tokenText, n);
    }
    if (c == '+' || c == '-' || c == '.') {
      int d;
      if (!pushedBack) {
        d = inPos < inEnd ? *inPos : -1;
      } else {
        d = GetChar();
        UngetChar(d);
      }
      if (!IsDigit(d)) return c;
      return ReadNumber(c, value);
    }
    if (IsDigit(c)) {
      // Names that begin with a digit (0_COUNTER, 2017_5) are common in files from the field.
      if (DigitWordIsName(c)) {
        ReadWord(c, kTokenLimit);
        return DBC_TOK_IDENT;
      }
      return ReadNumber(c, value);
    }
    if (c == '"') return ReadString();
    return c;
  }
}
