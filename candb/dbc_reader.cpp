#include "candb/dbc_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "candb/import_report.h"
#include "platform/safe_file.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/log_call.h"

namespace {
// Identifiers, numbers and strings keep at most this many characters; the terminator follows and
// the guard byte behind it stays untouched.
constexpr int kTokenLimit = CANdb::TOKEN_SIZE - 2;

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool IsWordChar(int c) { return IsLetter(c) || IsDigit(c); }
// Control characters, space and every byte from 128 on separate tokens.
inline bool IsBlank(int c) { return c <= 32 || c >= 128; }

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

// Words that begin the statements the reader skips: at the start of a line they end a statement
// without its ';' and are a place to go on after a statement that could not be read.
const char* const kOtherStatementWords[] = {
    "VERSION",       "BS_",        "BO_TX_BU_",        "VAL_TABLE_",  "EV_DATA_",    "ENVVAR_DATA_", "SGTYPE_",
    "SGTYPE_VAL_",   "BA_SGTYPE_", "BA_DEF_SGTYPE_",   "SIG_TYPE_REF_", "SIG_GROUP_", "SIGTYPE_VALTYPE_",
    "SG_MUL_VAL_",   "BA_REL_",    "BA_DEF_REL_",      "BA_DEF_DEF_REL_", "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_",
};

// One of the words above (every one of them ends with '_', as no common node name does).
bool IsOtherStatementWord(const char* text) {
  const size_t n = std::strlen(text);
  if (n < 3 || text[n - 1] != '_') return std::strcmp(text, "VERSION") == 0;
  for (const char* word : kOtherStatementWords)
    if (std::strcmp(text, word) == 0) return true;
  return false;
}

inline int32_t Saturated32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline bool IsNumberToken(int tok) { return tok == DBC_TOK_INT || tok == DBC_TOK_FLOAT; }
inline double NumberValue(int tok, const CdbTokenValue& v) { return tok == DBC_TOK_INT ? double(v.i) : v.f; }
// An INT or HEX attribute limit: an integer's low 32 bits; a floating number within the 32-bit range.
inline int32_t AttributeInt(int tok, const CdbTokenValue& v) {
  if (tok == DBC_TOK_INT) return int32_t(uint32_t(uint64_t(v.i)));
  return FloatToInt(v.f);
}

// The signal a statement names. A message may hold several signals of one name (a file that
// relies on long names cut short); then the n-th statement of a kind naming them goes to the n-th
// of them: the first one that `has` says has not yet been given what the statement gives.
template <class Has>
CANdbSignal* SignalNamed(CANdbMessage* m, const char* name, Has has) {
  CANdbSignal* first = m->FindSignal(name);
  if (!first || !has(first)) return first;
  for (CANdbSignal* s = first->next; s; s = s->next)
    if (s->name && std::strcmp(s->name, name) == 0 && !has(s)) return s;
  return first;
}

// The identifier as the file writes it (bit 31 for an extended one).
unsigned long WrittenIdentifier(const CANdbMessage* m) { return m->identifier | (m->extended ? 0x80000000ul : 0ul); }

bool HasAttribute(const CANdbAttributeList& list, const CANdbAttributeDefinition* def) {
  for (const CANdbAttribute* a = list.first; a; a = a->next)
    if (a->definition == def) return true;
  return false;
}
}  // namespace

namespace {
const char* KeywordText(int code) {
  for (const Keyword& k : kKeywords)
    if (k.code == code) return k.text;
  return "";
}
}  // namespace

int DbcKeywordCode(const char* text, int length) {
  if (length < 3 || length > 12 || text[length - 1] != '_') return DBC_TOK_IDENT;
  for (const Keyword& k : kKeywords)
    if (k.length == length && std::memcmp(k.text, text, size_t(length)) == 0) return k.code;
  return DBC_TOK_IDENT;
}

int32_t DbcMotorolaLsb(int32_t msbStart, int32_t length) {
  int64_t s = msbStart, len = length, result;
  if (s < 0) return -1;   // no bit of any frame
  if (len >= 1) {
    // From the most significant bit downwards; below bit 0 of a byte the walk goes on at bit 7 of
    // the next byte.
    int64_t bit = s % 8, byte = s / 8, steps = len - 1;
    if (steps <= bit) {
      result = s - steps;
    } else {
      int64_t rest = steps - bit - 1;
      result = (byte + 1 + rest / 8) * 8 + 7 - rest % 8;
    }
    if (result > INT32_MAX) result = INT32_MAX;
    return int32_t(result);
  }
  // Meaningless lengths keep the result of the plain 8-byte formula.
  int64_t m = 8 * (s / 8) + 7 - s % 8;
  int64_t x = 64 - m - len;
  result = 8 * (7 - x / 8) + x % 8;
  return int32_t(uint32_t(uint64_t(result)));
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

int CANdb::NextToken(CdbTokenValue& value) {
  int tok = ScanToken(value);
  lastToken = tok;
  lastEndLine = line;
  return tok;
}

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

void CANdb::CloseFile() {
  if (!fileOpen) return;
  if (fileData) ::munmap(fileData, fileCapacity);
  fileData = nullptr;
  fileCapacity = 0;
  inPos = inEnd = nullptr;
  fileOpen = false;
}

void CANdb::ErrorAtLine(int atLine, const char* text) { LogAtLine(LOG_ERROR, atLine, "%s", text); }

void CANdb::LogAtLineV(int level, int atLine, const char* format, va_list ap) {
  char text[400];
  std::vsnprintf(text, sizeof text, format, ap);
  const char* kind = level >= LOG_ERROR ? "Error" : level >= LOG_WARNING ? "Warning" : "Info";
  CdbImportLogf(level, "CANdb-Import-%s (line %d): %s", kind, atLine, text);
}

void CANdb::LogAtLine(int level, int atLine, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(level, atLine, format, ap);
  va_end(ap);
}

void CANdb::Error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_ERROR, line, format, ap);
  va_end(ap);
}

void CANdb::Warning(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_WARNING, line, format, ap);
  va_end(ap);
}

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = size_t(256) << 10;

// A private mapping of anonymous memory of at least *bytes (the size it has on return). From
// 256 KiB on it is made of whole huge pages where the system offers them: the first touch of every
// small page of a fresh mapping costs a trap into the kernel, which for a file of megabytes can
// cost more than reading and parsing it.
char* MapReadBuffer(size_t* bytes) {
  size_t size = *bytes;
  if (size < kHugeFrom) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  size = (size + kHugePage - 1) / kHugePage * kHugePage;
  // Room to align the start to a huge page; what lies before and after goes back at once.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  size_t head = start - reinterpret_cast<uintptr_t>(raw);
  if (head) ::munmap(raw, head);
  if (kHugePage - head) ::munmap(reinterpret_cast<char*>(start) + size, kHugePage - head);
  char* buf = reinterpret_cast<char*>(start);
  ::madvise(buf, size, MADV_HUGEPAGE);   // only a hint: without huge pages the mapping works as it is
  *bytes = size;
  return buf;
}

// The whole file in one private mapping of anonymous memory (kept out of the heap, which a file of
// megabytes would only fragment), with every CR LF turned into a single LF. False when the file
// cannot be opened or read; *failure says why.
bool ReadWholeFile(const char* path, char** data, size_t* size, size_t* capacity, bool* closeFailed,
                   std::string* failure) {
  int64_t fileSize = 0;
  int fd = Plat_OpenRegular(path, PLAT_CAP_APP_FILE, &fileSize, failure);
  if (fd < 0) {
    // A missing file is the caller's to report; anything else that is no readable file is said here.
    if (errno != ENOENT) CdbImportLogf(LOG_ERROR, "CANdb-Import-Error: %s", failure->c_str());
    return false;
  }
  size_t cap = fileSize > 0 ? size_t(fileSize) + 1 : 65536;
  char* buf = MapReadBuffer(&cap);
  size_t used = 0;
  bool ok = buf != nullptr;
  auto fail = [&](std::string why) {
    *failure = std::move(why);
    CdbImportLogf(LOG_ERROR, "CANdb-Import-Error: %s", failure->c_str());
    ok = false;
  };
  if (!ok) fail("no memory to read \"" + std::string(path) + "\"");
  while (ok) {
    if (used == cap) {
      size_t biggerCap = cap * 2;
      char* bigger = MapReadBuffer(&biggerCap);
      if (!bigger) {
        fail("no memory to read \"" + std::string(path) + "\"");
        break;
      }
      std::memcpy(bigger, buf, used);
      ::munmap(buf, cap);
      buf = bigger;
      cap = biggerCap;
    }
    ssize_t got = ::read(fd, buf + used, cap - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("cannot read \"" + std::string(path) + "\": " + std::strerror(errno));
    if (got <= 0) break;
    used += size_t(got);
    if (int64_t(used) > PLAT_CAP_APP_FILE) {
      fail("\"" + std::string(path) + "\" is larger than " + std::to_string(PLAT_CAP_APP_FILE) + " bytes");
      break;
    }
  }
  // A file cut while it was read would otherwise pass for a complete, shorter one.
  if (ok && int64_t(used) < fileSize) fail("\"" + std::string(path) + "\" changed while it was read");
  *closeFailed = ::close(fd) != 0;
  if (!ok) {
    if (buf) ::munmap(buf, cap);
    return false;
  }
  if (std::memchr(buf, '\r', used)) {
    size_t out = 0;
    for (size_t i = 0; i < used; ++i)
      if (!(buf[i] == '\r' && i + 1 < used && buf[i + 1] == '\n')) buf[out++] = buf[i];
    used = out;
  }
  *data = buf;
  *size = used;
  *capacity = cap;
  return true;
}
}  // namespace

int CANdb::ReadFile(const char* path) {
  if (!path) return -1;
  CdbFreeText(filePath);
  filePath = CdbNewText(path);
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  std::string dbName(base);
  size_t cut = dbName.find(".dbc");
  if (cut == std::string::npos) cut = dbName.find(".DBC");
  if (cut == std::string::npos) cut = dbName.find('.');
  if (cut != std::string::npos) dbName.resize(cut);
  SetName(dbName.c_str());

  CloseFile();
  size_t size = 0;
  bool closeFailed = false;
  readFailure.clear();
  if (!ReadWholeFile(path, &fileData, &size, &fileCapacity, &closeFailed, &readFailure)) return -1;
  fileOpen = true;
  inPos = reinterpret_cast<const unsigned char*>(fileData);
  inEnd = inPos + size;
  pushedBack = 0;
  if (closeFailed) Error("Cannot close the goddamn file");

  badStatements = signalsInBadStatements = statementsWithoutTarget = badValueDescriptions = badValueTypes = 0;
  nulCharacters = 0;
  sharedIdMessages = badLengthMessages = 0;
  lastEndLine = 0;
  CdbTokenValue v;
  int tok = NextToken(v);
  while (tok != DBC_TOK_END) {
    if (tokenText[TOKEN_SIZE - 1] != 'i') {
      Error("String buffer corrupted");
      break;
    }
    const bool muxValues = tok == DBC_TOK_IDENT && std::strcmp(tokenText, "SG_MUL_VAL_") == 0;
    if ((tok >= DBC_KW_BA && tok <= DBC_KW_NS) || muxValues)
      BeginStatement(muxValues ? "SG_MUL_VAL_" : KeywordText(tok));
    switch (tok) {
      case DBC_KW_NS:
        do tok = NextToken(v);
        while (tok != DBC_KW_BU && tok != DBC_TOK_END && tok != DBC_TOK_ERROR);
        break;
      case DBC_KW_BU:
        if (NextToken(v) != ':') {
          Error("':' expected");
          tok = -1;
          break;
        }
        // The node list is the rest of the statement's line: the section that follows (a value
        // table, say) begins with a word that is no node.
        for (int nodeLine = line; (tok = NextToken(v)) == DBC_TOK_IDENT && line == nodeLine;) {
          CANdbNode* node = new CANdbNode;
          node->SetName(tokenText);
          AddNode(node);
        }
        break;
      case DBC_KW_BA_DEF: tok = ParseAttributeDefinition(); break;
      case DBC_KW_BA_DEF_DEF: tok = ParseAttributeDefault(); break;
      case DBC_KW_BA: tok = ParseAttributeValue(); break;
      case DBC_KW_CAT: tok = SkipStatement(NextToken(v), v); break;
      case DBC_KW_BO: {
        CANdbMessage* m = new CANdbMessage;
        m->line = statementLine;
        tok = ParseMessage(m);
        if (tok < 0) {
          delete m;
        } else {
          CheckSharedIdentifier(m);
          AddMessage(m);
        }
        break;
      }
      case DBC_KW_CM: tok = ParseComment(); break;
      case DBC_KW_SIG_VALTYPE: tok = ParseSignalValueType(); break;
      case DBC_KW_VAL: tok = ParseValueDescriptions(); break;
      default: tok = muxValues ? ParseMultiplexorValues() : NextToken(v); break;
    }
    // A statement that could not be read costs that statement only (a message's header: the
    // message with its signals).
    if (tok < 0) tok = SkipBadStatement(v, std::strcmp(statementKeyword, "BO_") == 0);
  }
  CloseFile();
  loaded = 1;
  return 0;
}

namespace {
// At most this many characters of a skipped statement go into its log line.
constexpr size_t kSkippedTextShown = 120;
}  // namespace

bool CANdb::StartsStatement(int tok) const {
  if (!tokenAtLineStart) return false;
  if (tok >= DBC_KW_BA && tok <= DBC_KW_NS) return true;
  return tok == DBC_TOK_IDENT && IsOtherStatementWord(tokenText);
}

void CANdb::BeginStatement(const char* keyword) {
  statementStart = tokenStart;
  statementLine = line;
  statementKeyword = keyword;
}

bool CANdb::EndsWithoutSemicolon(int tok) {
  if (!StartsStatement(tok) || tokenStart == statementStart) return false;
  Warning("';' missing: the %s statement of line %d ends before this line", statementKeyword, statementLine);
  return true;
}

int CANdb::SkipBadStatement(CdbTokenValue& v, bool withSignals) {
  const unsigned char* from = statementStart;
  const int fromLine = statementLine;
  int tok = lastToken;   // the token the statement failed at may already begin the next one
  while (tok != DBC_TOK_END && (!StartsStatement(tok) || tokenStart == from)) tok = NextToken(v);
  const unsigned char* to = tok == DBC_TOK_END ? inEnd : tokenStart;
  int lostSignals = 0;
  while (withSignals && tok == DBC_KW_SG && tokenAtLineStart) {
    do tok = NextToken(v);
    while (tok != DBC_TOK_END && !StartsStatement(tok));
    ++lostSignals;
  }
  ++badStatements;
  signalsInBadStatements += lostSignals;
  // The skipped text on one line, blanks run together, cut.
  while (from && to > from && IsBlank(to[-1])) --to;
  int lastLine = fromLine;
  std::string text;
  const unsigned char* p = from;
  for (; p && p < to && text.size() < kSkippedTextShown; ++p) {
    if (*p == '\n') ++lastLine;
    char c = *p < 32 ? ' ' : char(*p);
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  const bool cut = p && p < to;
  for (; p && p < to; ++p) lastLine += *p == '\n';
  if (cut) text += " ...";
  char lines[40] = "";
  if (lastLine > fromLine) std::snprintf(lines, sizeof lines, " (lines %d-%d)", fromLine, lastLine);
  if (lostSignals)
    LogAtLine(LOG_WARNING, fromLine, "Statement skipped%s with the %d signal%s of its message: %s", lines, lostSignals,
              lostSignals == 1 ? "" : "s", text.c_str());
  else
    LogAtLine(LOG_WARNING, fromLine, "Statement skipped%s: %s", lines, text.c_str());
  return tok;
}

int CANdb::SkipStatement(int tok, CdbTokenValue& v) {
  while (tok != ';' && tok != DBC_TOK_END) {
    if (EndsWithoutSemicolon(tok)) return tok;
    tok = NextToken(v);
  }
  if (tok == ';') tok = NextToken(v);
  return tok;
}

// A frame length that no CAN frame has: 0 for a message with signals, above 64, or above 8 and none
// of the lengths of a CAN FD frame. The message is kept as written: its signals are placed as the
// file places them (checked against 64 bytes at most when the table takes them), and the log says so.
void CANdb::CheckFrameLength(CANdbMessage* m) {
  if (m->leftOut != CDB_MSG_KEPT) return;
  const int32_t dlc = m->dlc;
  const char* name = m->name ? m->name : "";
  switch (dlc) {
    case 12: case 16: case 20: case 24: case 32: case 48: case 64: return;
    default: break;
  }
  if (dlc >= 1 && dlc <= 8) return;
  if (dlc == 0) {
    if (m->signalCount == 0) return;
    LogAtLine(LOG_WARNING, m->line, "Message '%s': frame length 0, yet it has %d signal%s: kept as the file places them",
              name, int(m->signalCount), m->signalCount == 1 ? "" : "s");
  } else if (dlc > 64) {
    LogAtLine(LOG_WARNING, m->line, "Message '%s': frame length %d: a CAN frame holds 64 bytes at most", name, int(dlc));
  } else if (dlc < 0) {
    LogAtLine(LOG_WARNING, m->line, "Message '%s': frame length %d", name, int(dlc));
  } else {
    LogAtLine(LOG_WARNING, m->line,
              "Message '%s': frame length %d is none of a CAN FD frame (12, 16, 20, 24, 32, 48 or 64 bytes)", name,
              int(dlc));
  }
  ++badLengthMessages;
}

// Two messages with one identifier: both are kept; the statements that name the identifier go to
// the one that has what they name (StatementSignal, StatementMessage).
void CANdb::CheckSharedIdentifier(CANdbMessage* m) {
  const std::vector<CANdbMessage*> earlier = MessagesWithIdentifier(m->identifier, m->extended);
  if (earlier.empty()) return;
  for (CANdbMessage* e : earlier) e->sharesIdentifier = true;
  m->sharesIdentifier = true;
  LogAtLine(LOG_WARNING, m->line, "Message '%s' has the identifier %lu of message '%s' (line %d): both are kept",
            m->name ? m->name : "", WrittenIdentifier(m), earlier.front()->name ? earlier.front()->name : "",
            int(earlier.front()->line));
  ++sharedIdMessages;
}

void CANdb::CheckIdentifier(CANdbMessage* m) {
  const uint32_t id = m->identifier;
  const char* name = m->name ? m->name : "";
  const unsigned long written = id | (m->extended ? 0x80000000ul : 0ul);
  // "left out with its 2 signals"; a message without signals is left out alone.
  const std::string withSignals =
      m->signalCount > 0 ? " with its " + std::to_string(m->signalCount) + (m->signalCount == 1 ? " signal" : " signals")
                         : " (it has no signals)";
  if (m->extended && id == 0x40000000u) {
    m->leftOut = CDB_MSG_NO_FRAME;
    if (m->signalCount > 0)
      LogAtLine(LOG_INFO, m->line, "Message '%s' (identifier %lu) holds signals of no frame: left out%s", name, written,
                withSignals.c_str());
    else
      LogAtLine(LOG_INFO, m->line, "Message '%s' (identifier %lu), the message for signals of no frame, has none: left out",
                name, written);
  } else if (id > (m->extended ? 0x1FFFFFFFu : 0x7FFu)) {
    m->leftOut = CDB_MSG_BAD_ID;
    LogAtLine(LOG_ERROR, m->line, "Message '%s': identifier %lu (%s, 0x%X) lies outside the CAN range: left out%s", name,
              written, m->extended ? "extended" : "standard", unsigned(id), withSignals.c_str());
  }
}

int CANdb::ParseMessage(CANdbMessage* message) {
  CdbTokenValue v;
  if (NextToken(v) != DBC_TOK_INT) {
    Error("CAN id expected");
    return -1;
  }
  uint32_t id = uint32_t(uint64_t(v.i));
  message->identifier = id & 0x7FFFFFFFu;
  message->extended = uint8_t(id >> 31);
  if (NextToken(v) != DBC_TOK_IDENT) {
    Error("Message name expected");
    return -1;
  }
  message->SetName(tokenText);
  if (NextToken(v) != ':') {
    Error("':' expected after message name");
    return -1;
  }
  if (NextToken(v) != DBC_TOK_INT) {
    Error("DLC expected");
    return -1;
  }
  message->dlc = int32_t(v.i);
  if (NextToken(v) != DBC_TOK_IDENT) {
    Error("Sender name expected");
    return -1;
  }
  message->SetTransmitter(tokenText);
  int tok = NextToken(v);
  while (tok == DBC_KW_SG) {
    BeginStatement("SG_");
    CANdbSignal* signal = new CANdbSignal;
    signal->line = statementLine;
    tok = ParseSignal(signal);
    if (tok < 0) {
      // The signal alone is lost; the message keeps its other signals.
      delete signal;
      ++signalsInBadStatements;
      tok = SkipBadStatement(v, false);
      continue;
    }
    message->AddSignal(signal);
  }
  CheckIdentifier(message);
  CheckFrameLength(message);
  return tok;
}

int CANdb::ParseSignal(CANdbSignal* signal) {
  CdbTokenValue v;
  auto expect = [&](int wanted, const char* error) {
    if (NextToken(v) == wanted) return true;
    Error("%s", error);
    return false;
  };
  auto number = [&](double* out, const char* error) {
    int tok = NextToken(v);
    if (!IsNumberToken(tok)) {
      Error("%s", error);
      return false;
    }
    *out = NumberValue(tok, v);
    return true;
  };
  if (!expect(DBC_TOK_IDENT, "Signal name expected")) return -1;
  signal->SetName(tokenText);
  int tok = NextToken(v);
  if (tok == DBC_TOK_IDENT) {
    if (tokenText[0] == 'm') {
      // mN: present when the multiplexor has the value N; mNM: the same, and a multiplexor itself.
      const char* p = tokenText + 1;
      if (!IsDigit(*p)) {
        Error("Multiplex value expected after 'm'");
        return -1;
      }
      int64_t mux = 0;
      for (; IsDigit(*p); ++p)
        if (mux < INT32_MAX) mux = mux * 10 + (*p - '0');
      signal->multiplexValue = int32_t(mux > INT32_MAX ? INT32_MAX : mux);
      if (p[0] == 'M' && p[1] == 0) signal->multiplexor = 1;
    } else if (tokenText[0] == 'M') {
      signal->multiplexor = 1;
    }
    tok = NextToken(v);
  }
  if (tok != ':') {
    Error("':' expected after signal name");
    return -1;
  }
  if (!expect(DBC_TOK_INT, "Signal bit position expected")) return -1;
  signal->writtenStart = v.i;
  if (!expect('|', "'|' expected after signal name")) return -1;
  if (!expect(DBC_TOK_INT, "Signal length expected")) return -1;
  signal->writtenLength = v.i;
  if (!expect('@', "'@' expected after signal name")) return -1;
  if (!expect(DBC_TOK_INT, "Signal number expected")) return -1;
  signal->motorola = v.i == 0;
  // Numbers beyond 32 bits are held at the limit, never wrapped into a place of the frame; the
  // import checks the place by the numbers as written.
  const int32_t start = Saturated32(signal->writtenStart);
  signal->length = Saturated32(signal->writtenLength);
  signal->startBit = signal->motorola ? DbcMotorolaLsb(start, signal->length) : start;
  tok = NextToken(v);
  if (tok != '+' && tok != '-') {
    Error("'+' or '-' expected");
    return -1;
  }
  signal->valueType = tok == '+' ? CDB_VT_UNSIGNED : CDB_VT_SIGNED;
  if (!expect('(', "'(' expected after signal name")) return -1;
  if (!number(&signal->factor, "Factor expected")) return -1;
  if (!expect(',', "',' expected after signal name")) return -1;
  if (!number(&signal->offset, "Offset expected")) return -1;
  if (!expect(')', "')' expected after signal name")) return -1;
  if (!expect('[', "'[' expected after signal name")) return -1;
  if (!number(&signal->minimum, "Min value expected")) return -1;
  if (!expect('|', "'|' expected after signal name")) return -1;
  if (!number(&signal->maximum, "Max value expected")) return -1;
  if (!expect(']', "']' expected after signal name")) return -1;
  if (!expect(DBC_TOK_STRING, "Signal unit expected")) return -1;
  signal->SetUnit(tokenText);
  tok = NextToken(v);
  // The receivers end at the first word that is none: a statement of any kind may follow the
  // message's signals directly, the ones the reader skips as well as the ones it reads.
  while (tok == DBC_TOK_IDENT && !IsOtherStatementWord(tokenText)) {
    signal->AddReceiver(tokenText);
    tok = NextToken(v);
    if (tok == ',') tok = NextToken(v);
  }
  return tok;
}

namespace {
// "'First' (line 2) and 'Second' (line 5)".
std::string MessageList(const std::vector<CANdbMessage*>& messages) {
  std::string text;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i) text += i + 1 == messages.size() ? " and " : ", ";
    text += "'" + std::string(messages[i]->name ? messages[i]->name : "") + "' (line " + std::to_string(messages[i]->line) + ")";
  }
  return text;
}

// The message a statement means by its identifier alone (a comment or attribute of a message).
// Where several messages have the identifier, the first that has not yet been given what the
// statement gives (so the n-th statement of a kind goes to the n-th message); the log says which.
// `what` names the statement's kind for the log ("Comment"), `named` an attribute's name or null.
std::string StatementKind(const char* what, const char* named) {
  return named ? std::string(what) + " '" + named + "'" : std::string(what);
}

template <class Has>
CANdbMessage* StatementMessage(CANdb& db, CANdbMessage* m, const char* what, Has has, const char* named = nullptr) {
  if (!m->sharesIdentifier) return m;
  const std::vector<CANdbMessage*> all = db.MessagesWithIdentifier(m->identifier, m->extended);
  CANdbMessage* chosen = all.empty() ? m : all.front();
  for (CANdbMessage* x : all)
    if (!has(x)) {
      chosen = x;
      break;
    }
  db.Warning("%s of identifier %lu: the messages %s share it; given to '%s'", StatementKind(what, named).c_str(),
             WrittenIdentifier(m),
             MessageList(all).c_str(), chosen->name ? chosen->name : "");
  return chosen;
}

// The signal a statement means by identifier and signal name. Where several messages have the
// identifier, those with a signal of that name are meant; of several, the first whose signal has
// not yet been given what the statement gives, and the log says which it took.
template <class Has>
CANdbSignal* StatementSignal(CANdb& db, CANdbMessage* m, const char* name, const char* what, Has has,
                             const char* named = nullptr) {
  if (!m->sharesIdentifier) return SignalNamed(m, name, has);
  CANdbSignal* chosen = nullptr;
  std::vector<CANdbMessage*> holders;
  for (CANdbMessage* x : db.MessagesWithIdentifier(m->identifier, m->extended)) {
    CANdbSignal* s = SignalNamed(x, name, has);
    if (!s) continue;
    holders.push_back(x);
    if (!chosen || (has(chosen) && !has(s))) chosen = s;
  }
  if (holders.size() > 1)
    db.Warning("%s of signal '%s' of identifier %lu: the messages %s share it and have such a signal; given to the one "
               "of '%s'", StatementKind(what, named).c_str(), name, WrittenIdentifier(m), MessageList(holders).c_str(),
               chosen->message && chosen->message->name ? chosen->message->name : "");
  return chosen;
}

// "Signal not found", with the name the statement gives and the message (or messages) it looked in.
std::string SignalNotFound(CANdb& db, const CANdbMessage* m, const char* name) {
  std::string text = "Signal not found: '" + std::string(name ? name : "") + "' in ";
  if (m->sharesIdentifier)
    return text + "the messages " + MessageList(db.MessagesWithIdentifier(m->identifier, m->extended)) +
           " of identifier " + std::to_string(WrittenIdentifier(m));
  return text + "message '" + (m->name ? m->name : "") + "' (identifier " + std::to_string(WrittenIdentifier(m)) + ")";
}

// A value description's value: an integer, or an unsigned one from 2^63 on, which the tokenizer
// gives as a floating number (the text is the token's); false for anything else.
bool DescribedValue(int tok, const CdbTokenValue& v, const char* text, int64_t* value, bool* beyondInt64) {
  *beyondInt64 = false;
  if (tok == DBC_TOK_INT) {
    *value = v.i;
    return true;
  }
  if (tok != DBC_TOK_FLOAT) return false;
  if (*text == '+') ++text;
  const char* end = text + std::strlen(text);
  uint64_t u = 0;
  auto r = std::from_chars(text, end, u);
  if (r.ec != std::errc() || r.ptr != end || u <= uint64_t(INT64_MAX)) return false;
  *value = int64_t(u);
  *beyondInt64 = true;
  return true;
}

// Why a number that DescribedValue refused is no raw value, for the log.
const char* NoRawValueReason(const char* text) {
  const char* p = text + (*text == '+' || *text == '-');
  if (*p && std::strspn(p, "0123456789") == std::strlen(p)) return "its value does not fit in 64 bits";
  double d = 0;
  const char* from = *text == '+' ? text + 1 : text;
  if (std::from_chars(from, from + std::strlen(from), d, std::chars_format::general).ec != std::errc()) {
    const char* e = std::strpbrk(from, "eE");
    return e && e[1] == '-' ? "its value is no whole number" : "its value does not fit in 64 bits";
  }
  if (d < -9223372036854775808.0 || d >= 18446744073709551616.0) return "its value does not fit in 64 bits";
  if (d == std::trunc(d))
    return "its value is written as a floating number; a raw value is written as a whole number";
  return "its value is no whole number";
}
}  // namespace

void CANdb::NoTarget(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_ERROR, line, format, ap);
  va_end(ap);
  ++statementsWithoutTarget;
}

void CANdb::Unreadable(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  LogAtLineV(LOG_ERROR, line, format, ap);
  va_end(ap);
  ++badStatements;
}

int CANdb::ParseComment() {
  CdbTokenValue v;
  int tok = NextToken(v);
  if (tok == DBC_TOK_STRING) {
    SetComment(tokenText);
    tok = NextToken(v);
  } else if (tok == DBC_KW_BO) {
    tok = NextToken(v);
    if (tok != DBC_TOK_INT) {
      Unreadable("Id expected for message comment");
    } else if (CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)))) {
      tok = NextToken(v);
      if (tok != DBC_TOK_STRING) {
        Unreadable("String expected for message comment");
      } else {
        StatementMessage(*this, m, "Comment", [](const CANdbMessage* x) { return x->comment != nullptr; })
            ->SetComment(tokenText);
        tok = NextToken(v);
      }
    } else {
      NoTarget("No message found for comment line");
      tok = NextToken(v);
    }
  } else if (tok == DBC_KW_SG) {
    tok = NextToken(v);
    CANdbMessage* m = nullptr;
    CANdbSignal* s = nullptr;
    if (tok != DBC_TOK_INT) {
      Unreadable("Id expected for signal comment");
    } else if (!(m = FindMessage(uint32_t(uint64_t(v.i))))) {
      NoTarget("No message found for comment line");
      tok = NextToken(v);
    } else if ((tok = NextToken(v)) != DBC_TOK_IDENT) {
      Unreadable("Signal name expected for signal comment");
    } else if (!(s = StatementSignal(*this, m, tokenText, "Comment",
                                     [](const CANdbSignal* x) { return x->comment != nullptr; }))) {
      NoTarget("%s", SignalNotFound(*this, m, tokenText).c_str());
      tok = NextToken(v);
    } else if ((tok = NextToken(v)) != DBC_TOK_STRING) {
      Unreadable("String expected for signal comment");
    } else {
      s->SetComment(tokenText);
      tok = NextToken(v);
    }
  }
  return SkipStatement(tok, v);
}

int CANdb::ParseSignalValueType() {
  CdbTokenValue v;
  int tok = NextToken(v);
  if (tok != DBC_TOK_INT) {
    Unreadable("Id expected for signal type");
    return tok;
  }
  CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)));
  if (!m) {
    NoTarget("Message (id=%lld) NOT found for type info", (long long)v.i);
    return tok;
  }
  tok = NextToken(v);
  if (tok != DBC_TOK_IDENT) {
    Unreadable("Signal name expected for signal type");
    return tok;
  }
  CANdbSignal* s = StatementSignal(*this, m, tokenText, "Value type", [](const CANdbSignal* x) {
    return x->valueType == CDB_VT_FLOAT || x->valueType == CDB_VT_DOUBLE;
  });
  if (!s) {
    NoTarget("%s", SignalNotFound(*this, m, tokenText).c_str());
    return tok;
  }
  tok = NextToken(v);
  if (tok != ':') {
    Unreadable("Expected ':'");
    return tok;
  }
  tok = NextToken(v);
  if (!IsNumberToken(tok)) {
    Unreadable("Number expected for signal type");
  } else if (NumberValue(tok, v) != 0) {   // 0: an integer, as the signal is
    // The bits of a float or double are the IEEE number's: one of another length reads nonsense.
    const bool isDouble = NumberValue(tok, v) == 2 || s->length == 64;
    const int32_t needs = isDouble ? 64 : 32;
    if (s->length == needs) {
      s->valueType = isDouble ? CDB_VT_DOUBLE : CDB_VT_FLOAT;
    } else {
      const char* message = s->message && s->message->name ? s->message->name : "";
      Warning("Value type %s of signal '%s' of message '%s' refused: a %s has %d bits, the signal %d; it stays %s integer",
              isDouble ? "DOUBLE" : "FLOAT", s->name ? s->name : "", message, isDouble ? "double" : "float", int(needs),
              int(s->length), s->valueType == CDB_VT_SIGNED ? "a signed" : "an unsigned");
      ++badValueTypes;
    }
  }
  tok = NextToken(v);
  if (tok == ';') tok = NextToken(v);
  return tok;
}

int CANdb::ParseValueDescriptions() {
  CdbTokenValue v;
  int tok = NextToken(v);
  if (tok != DBC_TOK_INT) return SkipStatement(tok, v);   // environment variables
  CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)));
  if (!m) {
    NoTarget("Message (id=%lld) NOT found for type info", (long long)v.i);
    return tok;
  }
  tok = NextToken(v);
  if (tok != DBC_TOK_IDENT) {
    Unreadable("Signal name expected for signal value");
    return tok;
  }
  CANdbSignal* s = StatementSignal(*this, m, tokenText, "Value descriptions",
                                   [](const CANdbSignal* x) { return x->firstValue != nullptr; });
  if (!s) {
    NoTarget("%s", SignalNotFound(*this, m, tokenText).c_str());
    return tok;
  }
  tok = NextToken(v);
  for (;;) {
    if (!IsNumberToken(tok)) {
      if (!EndsWithoutSemicolon(tok)) Unreadable("Number expected for signal value");
      return tok;
    }
    int64_t value = 0;
    bool beyondInt64 = false;
    const bool whole = DescribedValue(tok, v, tokenText, &value, &beyondInt64);
    const std::string written = whole ? std::string() : std::string(tokenText);
    tok = NextToken(v);
    if (tok != DBC_TOK_STRING) {
      Unreadable("String expected for signal value");
      return tok;
    }
    if (whole) {
      s->AddValueDescription(value, tokenText, beyondInt64);
    } else {
      // A raw value is a whole number of at most 64 bits, written as one (the tokenizer reads 1e3
      // as a floating number); the other pairs of the statement stay.
      Warning("Value description %s \"%s\" of signal '%s' left out: %s", written.c_str(), tokenText,
              s->name ? s->name : "", NoRawValueReason(written.c_str()));
      ++badValueDescriptions;
    }
    tok = NextToken(v);
    if (tok == ';') return NextToken(v);
  }
}

// SG_MUL_VAL_ identifier signal multiplexor ranges ';' (ranges: from '-' to, separated by ','):
// which of several multiplexors of a message selects the signal, and at which values.
int CANdb::ParseMultiplexorValues() {
  CdbTokenValue v;
  if (NextToken(v) != DBC_TOK_INT) {
    Error("Id expected for multiplexor values");
    return -1;
  }
  const int64_t id = v.i;
  CANdbMessage* m = FindMessage(uint32_t(uint64_t(id)));
  if (NextToken(v) != DBC_TOK_IDENT) {
    Error("Signal name expected for multiplexor values");
    return -1;
  }
  CANdbSignal* s = m ? StatementSignal(*this, m, tokenText, "Multiplexor values",
                                       [](const CANdbSignal* x) { return x->muxer != nullptr; })
                     : nullptr;
  const std::string signalName = tokenText;
  if (NextToken(v) != DBC_TOK_IDENT) {
    Error("Multiplexor name expected for multiplexor values");
    return -1;
  }
  CANdbMessage* owner = s ? s->message : m;
  CANdbSignal* muxer = owner ? owner->FindSignal(tokenText) : nullptr;
  const std::string muxerName = tokenText;
  std::string ranges;
  int tok = NextToken(v);
  for (;;) {
    if (tok != DBC_TOK_INT) {
      Error("Value range expected for multiplexor values");
      return -1;
    }
    const int64_t from = v.i;
    int64_t to;
    tok = NextToken(v);
    if (tok == DBC_TOK_INT && tokenText[0] == '-' && v.i != INT64_MIN) {   // "2-5" reads as 2 and -5
      to = -v.i;
    } else if (tok == '-' && NextToken(v) == DBC_TOK_INT) {
      to = v.i;
    } else {
      Error("Value range expected for multiplexor values");
      return -1;
    }
    if (to < from) {
      Error("Malformed value range %lld-%lld for multiplexor values: its end lies below its start", (long long)from,
            (long long)to);
      return -1;
    }
    if (!ranges.empty()) ranges += ',';
    ranges += std::to_string(from) + "-" + std::to_string(to);
    tok = NextToken(v);
    if (tok != ',') break;
    tok = NextToken(v);
  }
  const bool semicolon = tok == ';';
  if (!semicolon && !EndsWithoutSemicolon(tok)) {
    Error("';' expected (multiplexor values)");
    return -1;
  }
  if (!m) {
    NoTarget("Message (id=%lld) NOT found for multiplexor values", (long long)id);
  } else if (!s || !muxer) {
    NoTarget("Signal '%s' not found for multiplexor values", (s ? muxerName : signalName).c_str());
  } else if (!muxer->multiplexor) {
    Unreadable("Signal '%s' is no multiplexor", muxerName.c_str());
  } else if (s->multiplexValue == -1) {
    Unreadable("Signal '%s' has multiplexor values but no multiplex indicator", signalName.c_str());
  } else {
    s->muxer = muxer;
    const std::string single = std::to_string(s->multiplexValue) + "-" + std::to_string(s->multiplexValue);
    CdbFreeText(s->muxRanges);
    if (ranges != single) s->muxRanges = CdbNewText(ranges.c_str());
  }
  return semicolon ? NextToken(v) : tok;
}

int CANdb::ParseAttributeDefinition() {
  CdbTokenValue v;
  uint8_t kind = CDB_OBJ_DATABASE;
  int tok = NextToken(v);
  if (tok == DBC_KW_BU) kind = CDB_OBJ_NODE;
  else if (tok == DBC_KW_BO) kind = CDB_OBJ_MESSAGE;
  else if (tok == DBC_KW_SG) kind = CDB_OBJ_SIGNAL;
  else if (tok == DBC_KW_EV) kind = CDB_OBJ_ENVVAR;
  if (kind != CDB_OBJ_DATABASE) tok = NextToken(v);
  if (tok != DBC_TOK_STRING) {
    Error("Attribute name expected");
    return -1;
  }
  CANdbAttributeDefinition* def = new CANdbAttributeDefinition;
  def->objectKind = kind;
  def->SetName(tokenText);
  auto fail = [&](const char* error) {
    Error("%s", error);
    delete def;
    return -1;
  };
  if (NextToken(v) != DBC_TOK_IDENT) return fail("Attribute type expected");
  uint8_t type = CDB_ATTR_NONE;
  if (std::strcmp(tokenText, "INT") == 0) type = CDB_ATTR_INT;
  else if (std::strcmp(tokenText, "HEX") == 0) type = CDB_ATTR_HEX;
  else if (std::strcmp(tokenText, "FLOAT") == 0) type = CDB_ATTR_FLOAT;
  else if (std::strcmp(tokenText, "ENUM") == 0) type = CDB_ATTR_ENUM;
  else if (std::strcmp(tokenText, "STRING") == 0) type = CDB_ATTR_STRING;
  def->SetType(type);
  switch (type) {
    case CDB_ATTR_INT:
    case CDB_ATTR_HEX:
    case CDB_ATTR_FLOAT: {
      // Minimum and maximum. INT and HEX limits written as floating numbers (0 1e+09) are common in
      // files from the field.
      static const char* const kErrors[2][2] = {{"Attribute min value expected", "Attribute max value expected"},
                                                {"Attributes min value expected", "Attributes max value expected"}};
      const bool floating = type == CDB_ATTR_FLOAT;
      for (int k = 0; k < 2; ++k) {
        tok = NextToken(v);
        if (!IsNumberToken(tok)) return fail(kErrors[floating][k]);
        if (floating) (k ? def->floatMax : def->floatMin) = NumberValue(tok, v);
        else (k ? def->intMax : def->intMin) = AttributeInt(tok, v);
      }
      tok = NextToken(v);
      break;
    }
    case CDB_ATTR_ENUM: {
      int32_t index = 0;
      for (tok = NextToken(v); tok != ';' && tok != DBC_TOK_END && !EndsWithoutSemicolon(tok); tok = NextToken(v))
        if (tok == DBC_TOK_STRING) def->AddEnumText(tokenText, index++);
      break;
    }
    case CDB_ATTR_STRING:
      tok = NextToken(v);
      if (tok != ';' && !EndsWithoutSemicolon(tok)) return fail("';' expected (String Attribute)");
      break;
    default: tok = NextToken(v); break;
  }
  if (tok == ';') tok = NextToken(v);
  AddAttributeDefinition(def);
  return tok;
}

int CANdb::ParseAttributeDefault() {
  CdbTokenValue v;
  if (NextToken(v) != DBC_TOK_STRING) {
    Error("Attribute name expected");
    return -1;
  }
  CANdbAttributeDefinition* def = FindAttributeDefinition(tokenText);
  if (!def) {
    Error("Attribute '%s' not found", tokenText);
    return -1;
  }
  int tok = NextToken(v);
  switch (def->valueType) {
    case CDB_ATTR_STRING:
      if (tok != DBC_TOK_STRING) {
        Error("String expected");
        return -1;
      }
      def->SetDefaultText(tokenText);
      break;
    case CDB_ATTR_ENUM:
      if (tok != DBC_TOK_STRING) {
        Error("String expected");
        return -1;
      }
      def->enumDefault = def->EnumIndex(tokenText);
      break;
    case CDB_ATTR_INT:
    case CDB_ATTR_HEX:
      if (tok != DBC_TOK_INT) {
        Error("Integer value expected");
        return -1;
      }
      def->intDefault = int32_t(uint32_t(uint64_t(v.i)));
      break;
    case CDB_ATTR_FLOAT:
      if (!IsNumberToken(tok)) {
        Error("Float value expected");
        return -1;
      }
      def->floatDefault = NumberValue(tok, v);
      break;
    default: break;
  }
  tok = NextToken(v);
  if (tok != ';') {
    if (EndsWithoutSemicolon(tok)) return tok;
    Error("';' expected (attribute default value)");
    return -1;
  }
  return NextToken(v);
}

int CANdb::ParseAttributeValue() {
  CdbTokenValue v;
  if (NextToken(v) != DBC_TOK_STRING) {
    Error("Attribute name expected");
    return -1;
  }
  CANdbAttributeDefinition* def = FindAttributeDefinition(tokenText);
  if (!def) CdbImportLogf(LOG_ERROR, "Attribute '%s' not found", tokenText);
  CANdbAttributeList* list = nullptr;
  int tok = NextToken(v);
  if (tok == DBC_KW_BU) {
    if (NextToken(v) != DBC_TOK_IDENT) {
      Error("Node name expected");
      return -1;
    }
    if (CANdbNode* node = FindNode(tokenText)) list = &node->attributes;
    tok = NextToken(v);
  } else if (tok == DBC_KW_BO) {
    if (NextToken(v) != DBC_TOK_INT) {
      Error("Message Id expected");
      return -1;
    }
    uint32_t id = uint32_t(uint64_t(v.i));
    if (CANdbMessage* m = FindMessage(id)) {
      // An attribute without definition is not kept: no message need be chosen for it.
      if (def)
        m = StatementMessage(
            *this, m, "Attribute", [def](const CANdbMessage* x) { return HasAttribute(x->attributes, def); }, def->name);
      list = &m->attributes;
    } else {
      Warning("Message %d not found", int32_t(id));
    }
    tok = NextToken(v);
  } else if (tok == DBC_KW_SG) {
    if (NextToken(v) != DBC_TOK_INT) {
      Error("Message Id expected");
      return -1;
    }
    CANdbMessage* m = FindMessage(uint32_t(uint64_t(v.i)));
    if (NextToken(v) != DBC_TOK_IDENT) {
      Error("Signal name expected");
      return -1;
    }
    if (m && def) {
      CANdbSignal* s = StatementSignal(
          *this, m, tokenText, "Attribute", [def](const CANdbSignal* x) { return HasAttribute(x->attributes, def); },
          def->name);
      list = s ? &s->attributes : &m->attributes;
    }
    tok = NextToken(v);
  } else {
    list = &attributes;
  }
  CANdbAttribute* attr = nullptr;
  if (def) {
    attr = new CANdbAttribute(def);
    const char* error = nullptr;
    switch (def->valueType) {
      case CDB_ATTR_STRING:
        if (tok == DBC_TOK_STRING) attr->SetText(tokenText);
        else error = "String expected";
        break;
      case CDB_ATTR_INT:
      case CDB_ATTR_HEX:
      case CDB_ATTR_ENUM:
        if (tok == DBC_TOK_INT) attr->intValue = int32_t(uint32_t(uint64_t(v.i)));
        else error = "Integer value expected";
        break;
      case CDB_ATTR_FLOAT:
        if (IsNumberToken(tok)) attr->floatValue = NumberValue(tok, v);
        else error = "Float value expected";
        break;
      default: break;
    }
    if (error) {
      Error("%s", error);
      delete attr;
      return -1;
    }
  }
  tok = NextToken(v);
  if (tok != ';' && !EndsWithoutSemicolon(tok)) {
    Error("';' expected (attribute value)");
    delete attr;
    return -1;
  }
  if (tok == ';') tok = NextToken(v);
  if (attr) {
    if (list) list->Append(attr);
    else delete attr;
  }
  return tok;
}
