/*
 * Turns values into display text and text back into values for the interpreter. The number and
 * character writers append at the shared IntpOutCursor and stop at IntpOutLimit, so both must be
 * set first; INTP_FormatNumber points them at its own buffer and puts them back at the end.
 * INTP_EvalFunction borrows the shared input cursor IntpCursor in the same way to read a number
 * out of a text. The search and compare functions work only on their arguments.
 */
#include "terminal/core/number_format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/calc_arg.h"

namespace {
// Windows-1252 code, DOS code; every other character stays.
constexpr uint8_t kAnsiToDos[][2] = {
    {146, 39},  {176, 248}, {178, 253}, {179, 252}, {181, 230}, {195, 199}, {196, 142}, {205, 73},
    {214, 153}, {220, 154}, {223, 225}, {225, 160}, {227, 198}, {228, 132}, {232, 138}, {233, 130},
    {234, 136}, {237, 161}, {241, 164}, {243, 162}, {244, 147}, {246, 148}, {250, 163}, {252, 129}};

// printf follows the C locale; the display always shows a point.
void PointAsDecimalSeparator(char* text) {
  for (; *text; ++text)
    if (*text == ',') *text = '.';
}

int IsLetterChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int Placeholder(char c) { return c == '#' || c == '*' || c == '0'; }

int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int TextLength(const char* text, int max) {
  int n = 0;
  while (n < max && text[n]) ++n;
  return n;
}
}  // namespace

// The limit is the last byte of the buffer, kept for the terminator. It is zeroed at once, so
// INTP_AdvanceOutput finds an end there too.
void INTP_SetOutputBuffer(char* buf, int n) {
  IntpOutCursor = buf;
  if (n >= 1 && buf) {
    buf[0] = 0;
    buf[n - 1] = 0;
    IntpOutLimit = buf + n - 1;
  }
}

void INTP_AdvanceOutput(int n) {
  for (int i = 0; i < n && *IntpOutCursor && IntpOutCursor < IntpOutLimit; ++i) ++IntpOutCursor;
  *IntpOutCursor = 0;
}

// Returns 0 and drops the character when the buffer is full. The terminator is rewritten after
// each character, so the text is complete at any moment.
int INTP_PutChar(int c) {
  if (IntpOutCursor >= IntpOutLimit) return 0;
  *IntpOutCursor++ = static_cast<char>(c);
  *IntpOutCursor = 0;
  return c;
}

void INTP_PutString(const char* text) {
  if (!text) return;
  while (*text) INTP_PutChar(static_cast<unsigned char>(*text++));
}

void INTP_FormatInt(char* out, int32_t value, int count, int flags) {
  if (count <= 0) count = 1;
  char* p = out;
  uint32_t magnitude = static_cast<uint32_t>(value);
  // Flag 1 forces a sign; otherwise only negative values get one, and not with 4 (binary) or 0x20.
  // So -1 with flag 2 and count 8 is written as -00000001, and with 0x20 added as FFFFFFFF.
  bool sign = (flags & 1) || (value < 0 && !(flags & 4) && !(flags & 0x20));
  if (sign) {
    *p++ = value < 0 ? '-' : '+';
    // The magnitude of the most negative value is computed unsigned, so it prints 2147483648.
    if (value < 0) magnitude = 0u - static_cast<uint32_t>(value);
  }
  if (flags & 2) {
    if (flags & 8) *p++ = '$';
    // Digits are padded with zeros to count and higher ones fall away: 255 with flags 2 and 8 is
    // $00FF for count 4 and $F for count 1. The limit of 8 also keeps the shift below 32.
    if (count > 8) count = 8;
    for (int i = count - 1; i >= 0; --i) p[i] = "0123456789ABCDEF"[(magnitude >> (4 * (count - 1 - i))) & 15];
    p += count;
  } else if (flags & 4) {
    if (flags & 8) *p++ = '%';
    if (count > 32) count = 32;
    for (int i = 0; i < count; ++i) p[i] = ((magnitude >> (count - 1 - i)) & 1) ? '1' : '0';
    p += count;
  } else {
    if (flags & 8) *p++ = '#';
    if (count > 11) count = 11;
    uint32_t v = magnitude;
    // Filled from the last digit backward, so a value with more digits than count loses its
    // leading ones: 1234 with count 2 gives 34.
    for (int i = count - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += count;
  }
  *p = 0;
}

void INTP_FormatFloat(int width, int decimals, int flags, double value) {
  // The sign goes out on its own and is not part of width: -3.14159 with width 6, 2 decimals and
  // flag 0x10 becomes -003.14.
  if ((flags & 1) || value < 0) {
    INTP_PutChar(value < 0 ? '-' : '+');
    value = std::fabs(value);
  }
  if (decimals < 0) decimals = 0;
  if (decimals > 511) decimals = 511;
  if (width < 0) width = 0;
  if (width > 511) width = 511;
  // 309 integer digits, a point and 511 decimals fit whatever width and value are asked for.
  char text[1100];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  PointAsDecimalSeparator(text);
  if (flags & 0x10)
    for (char* q = text; *q == ' '; ++q) *q = '0';
  INTP_PutString(text);
}

// Counts the placeholders in one scan: ###.## gives digits 5, width 6 and decimals 2. A character
// right after a backslash is not taken as a placeholder, sign or separator.
void INTP_ParseNumberFormat(const char* format, int stopAtBlank, NumberFormat* nf) {
  *nf = NumberFormat{};
  nf->decimals = -1;
  nf->separator = '.';
  nf->plainNumber = 1;
  if (!format) return;
  bool seenPlaceholder = false, seenS = false;
  char prev = 0;
  bool escaped = false;
  for (const char* p = format; *p; ++p) {
    char c = *p;
    ++nf->scanned;
    bool isEscaped = escaped;
    escaped = false;
    if (c == ' ' && stopAtBlank && nf->digits > 0) break;
    if ((c == '#' || c == '*') && !isEscaped) {
      ++nf->digits;
      ++nf->width;
      if (nf->decimals >= 0) ++nf->decimals;
      seenPlaceholder = true;
    } else if ((c == '+' || c == '-') && !isEscaped) {
      nf->sign = 1;
    } else if ((c == '.' || c == ',') && !isEscaped && !IsLetterChar(prev)) {
      // The first point or comma with a placeholder behind it becomes the separator. One after a
      // letter, as in Nr.#, stays text.
      if (Placeholder(p[1]) && nf->decimals < 0) {
        nf->decimals = 0;
        nf->separator = c;
        ++nf->width;
      }
    } else if (c == '0') {
      bool counted = !isEscaped && !(seenS && p[1] == '"');
      // Before any other placeholder a zero counts only at the start or after a blank, ':' or '=',
      // so the zero in a label such as T0 is not taken for a digit.
      if (counted && !seenPlaceholder) counted = p == format || prev == ' ' || prev == ':' || prev == '=';
      if (counted) {
        if (nf->decimals < 0) ++nf->leadingZeros;
        ++nf->digits;
        ++nf->width;
        if (nf->decimals >= 0) ++nf->decimals;
        seenPlaceholder = true;
      }
    } else if (c == '\\' && !isEscaped) {
      if (p == format && (p[1] == 'b' || p[1] == 'd' || p[1] == 'p')) nf->plainNumber = 0;
      if (std::strncmp(p + 1, "meter", 5) == 0) nf->plainNumber = 0;
      if (p[1] == 's') seenS = true;
      escaped = true;
    }
    prev = c;
  }
}

void INTP_FormatNumber(int type, double value, const char* format, char* buf) {
  char* savedCursor = IntpOutCursor;
  char* savedLimit = IntpOutLimit;
  INTP_SetOutputBuffer(buf, 512);
  if (!format) format = "";
  const char* rest = format;
  for (int n = 0; *rest && !(*rest == '*' || *rest == '#' || *rest == '0') && n < 510; ++n) INTP_PutChar(static_cast<unsigned char>(*rest++));
  while (*rest && !(*rest == '*' || *rest == '#' || *rest == '0')) ++rest;
  NumberFormat nf;
  INTP_ParseNumberFormat(rest, 0, &nf);
  int flags = (nf.sign ? 1 : 0) | (nf.leadingZeros ? 0x10 : 0);
  // A ',' separator shows the number with a decimal comma; the comma is the format's, not the locale's.
  const char* suffix = rest;
  // Steps over the placeholders to the text behind the number. For ##,# V and 3.14159 the number
  // is formatted as " 3.1", its point becomes a comma and " V" follows.
  while (*suffix == '*' || *suffix == '#' || *suffix == '0' || *suffix == '.' ||
         (nf.separator == ',' && *suffix == ',' && nf.decimals >= 0))
    ++suffix;
  char* start = IntpOutCursor;
  if (type == 1) {
    char text[40];
    int32_t iv = FloatToInt(value);
    INTP_FormatInt(text, iv, nf.width, flags);
    // An integer shows at most 10 characters, sign included; a float may take 20.
    text[10] = 0;
    INTP_PutString(text);
  } else if (type == 2) {
    INTP_FormatFloat(nf.width, nf.decimals, flags, value);
    if (IntpOutCursor - start > 20) {
      IntpOutCursor = start + 20;
      *IntpOutCursor = 0;
    }
    if (nf.separator == ',')
      for (char* q = start; q < IntpOutCursor; ++q)
        if (*q == '.') *q = ',';
  } else {
    INTP_PutString("?typ?");
  }
  for (int n = 0; n < 10 && suffix[n]; ++n) INTP_PutChar(static_cast<unsigned char>(suffix[n]));
  IntpOutCursor = savedCursor;
  IntpOutLimit = savedLimit;
}

// Reads year-month-day and, when time is given, a blank or T with hour:minute and optional
// seconds. So 2024-03-05 alone gives 1 without time and 0 with it. The outputs are filled with
// what was read even when the result is 0.
int INTP_ReadIsoDateTime(IntpIsoDate* date, IntpIsoTime* time) {
  IntpIsoDate d{};
  IntpIsoTime t{};
  d.year = INTP_ReadInt(4);
  int ok = 0;
  if (*IntpCursor == '-') {
    ++IntpCursor;
    d.month = static_cast<uint8_t>(INTP_ReadInt(4));
    if (*IntpCursor == '-') {
      ++IntpCursor;
      d.day = static_cast<uint8_t>(INTP_ReadInt(4));
      ok = 1;
    }
  }
  if (ok && time) {
    if (*IntpCursor == ' ' || *IntpCursor == 'T') {
      ++IntpCursor;
      t.hour = static_cast<uint8_t>(INTP_ReadInt(4));
      if (*IntpCursor == ':') {
        ++IntpCursor;
        t.minute = static_cast<uint8_t>(INTP_ReadInt(4));
        if (*IntpCursor == ':') {
          ++IntpCursor;
          t.second = static_cast<uint8_t>(INTP_ReadInt(4));
        }
      } else {
        ok = 0;
      }
    } else {
      ok = 0;
    }
  }
  if (date) *date = d;
  if (time) *time = t;
  return ok;
}

// The result is in seconds: 250 ms gives 0.25, 5 min gives 300, and a number without a unit counts
// as seconds.
double INTP_ReadDurationAt(const char** p) {
  double v = INTP_EvalNumberAt(p);
  INTP_SkipSpacesAt(p);
  if (INTP_AcceptTextAt(p, "ms")) return v * 0.001;
  if (INTP_AcceptTextAt(p, "s")) return v;
  if (INTP_AcceptTextAt(p, "min")) return v * 60;
  return v;
}

void INTP_FormatDuration(char* buf, int size, double seconds) {
  if (!buf || size <= 0) return;
  // Values below 1, negative ones included, are shown in ms. From 120 on they are shown in
  // minutes; the factor is slightly above 1/60, but %g rounds to six digits, so 120 becomes 2 min.
  if (seconds < 1) std::snprintf(buf, size, "%g ms", seconds * 1000);
  else if (seconds >= 120) std::snprintf(buf, size, "%g min", static_cast<double>(static_cast<float>(seconds * 0.0166667f)));
  else std::snprintf(buf, size, "%g s", seconds);
  PointAsDecimalSeparator(buf);
}

int INTP_LineLength(const char* text, int max) {
  int n = 0;
  if (!text) return 0;
  while (n < max && text[n] && text[n] != '\r' && text[n] != '\n') ++n;
  return n;
}

// Returns the offset of the first match or -1. Flag 1 ignores the case of A to Z, flag 2 ends both
// texts at their line end, and len, unless negative, limits the pattern. An empty pattern matches
// at 0.
int INTP_FindSubstring(const char* text, const char* pattern, int len, int flags) {
  if (!text || !pattern) return -1;
  int tl, pl;
  if (flags & 2) {
    tl = INTP_LineLength(text, 254);
    pl = INTP_LineLength(pattern, len < 0 ? 254 : len);
  } else {
    tl = TextLength(text, 255);
    pl = TextLength(pattern, 255);
  }
  if (len >= 0 && len < pl) pl = len;
  for (int i = 0; i <= tl - pl; ++i) {
    int k = 0;
    while (k < pl && ((flags & 1) ? Lower(static_cast<unsigned char>(text[i + k])) == Lower(static_cast<unsigned char>(pattern[k]))
                                  : text[i + k] == pattern[k]))
      ++k;
    if (k == pl) return i;
    // No match may begin behind a control character.
    if (static_cast<unsigned char>(text[i]) < 32) break;
  }
  return -1;
}

// Gives 0 for a match and -1 or 1 by the first difference. A * jumps to the first place where the
// literal run behind it occurs: for motor_temp against mo*temp, temp is found 4 characters into
// tor_temp, which uses up both sides and gives 0.
int INTP_WildcardCompare(const char* text, const char* pattern, int flags) {
  if (!text || !pattern) return -1;
  int tl = (flags & 2) ? INTP_LineLength(text, 254) : TextLength(text, 254);
  int pl = (flags & 2) ? INTP_LineLength(pattern, 254) : TextLength(pattern, 254);
  int i = 0, j = 0;
  char last = 0;
  while (j < tl) {
    if (i >= pl) return last == '*' ? 0 : 1;
    int oi = i, oj = j;
    char pc = pattern[i];
    if (pc == '*') {
      last = '*';
      ++i;
      if (i >= pl) return 0;
      int run = 0;
      while (i + run < pl && pattern[i + run] != '*' && pattern[i + run] != '?') ++run;
      if (run == 0) return 0;
      char piece[256];
      std::memcpy(piece, pattern + i, run);
      piece[run] = 0;
      char rest[256];
      std::memcpy(rest, text + j, tl - j);
      rest[tl - j] = 0;
      int at = INTP_FindSubstring(rest, piece, run, flags & 1);
      if (at < 0) return -1;
      j += at + run;
      i += run;
      last = pattern[i - 1];
    } else if (pc == '?') {
      last = '?';
      ++i;
      ++j;
    } else {
      int a = static_cast<unsigned char>(text[j]), b = static_cast<unsigned char>(pc);
      if (flags & 1) {
        a = Lower(a);
        b = Lower(b);
      }
      if (a < b) return -1;
      if (a > b) return 1;
      last = pc;
      ++i;
      ++j;
    }
    if (i == oi && j == oj) return -2;
  }
  if (i >= pl) return 0;
  return last == '*' ? 0 : -1;
}

int INTP_AnsiToDosChar(int c) {
  for (const auto& pair : kAnsiToDos)
    if (pair[0] == (c & 0xFF)) return pair[1];
  return c;
}

void INTP_AnsiToDosString(const char* text, char* buf, int len) {
  if (!buf || len < 0) return;
  int n = 0;
  if (text)
    for (; n < len && text[n]; ++n) buf[n] = static_cast<char>(INTP_AnsiToDosChar(static_cast<unsigned char>(text[n])));
  buf[n] = 0;
}

// Takes a number out of a text; the arguments are text, start, length, letter and default. With
// the text T=25.5C, start "T=", length 4 and letter F, the part 25.5 is read as a float. When no
// digits are read, the default stands.
int32_t INTP_EvalFunction(int mode, int* encoding) {
  (void)mode;
  IntpResultType = 1;
  const char* nameStart = IntpCursor;
  if (!INTP_AcceptChar('(')) return 0;
  char text[256];
  text[0] = 0;
  int enc = 0;
  if (!INTP_ReadStringExpr(text, 255, 0, &enc)) {
    if (LogSourceId != 2) LogMessage(63, "CLI: missing argument in eval() near \"%s\".", nameStart);
    IntpResultType = 15;
    return 0;
  }
  if (encoding) *encoding = enc;
  int32_t start = 0, length = 0;
  char letter = 'F';
  double def = 0;
  if (INTP_SkipComma()) {
    const char* at = IntpCursor;
    start = CalcSum(4);
    if ((CalcSumType & 0xFFC7FFFF) == 3) {
      (void)at;
      int pos = INTP_FindSubstring(text, CalcSumText, -1, 0);
      // A start given as text means the position just behind its first occurrence. 0x7FFF lies
      // past a text of at most 255 characters, so a start that is not found leads to the default.
      start = pos < 0 ? 0x7FFF : pos + TextLength(CalcSumText, 255);
    }
    if (INTP_SkipComma()) {
      length = CalcSum(4);
      if (INTP_SkipComma()) {
        INTP_SkipSpaces();
        if (INTP_IsLetter(static_cast<unsigned char>(*IntpCursor))) letter = *IntpCursor++;
        if (INTP_SkipComma()) {
          int32_t v = CalcSum(0);
          uint32_t t = CalcSumType & 0xFFC7FFFF;
          def = (t == 2 || t == 10) ? CalcSumDouble : v;
        }
      }
    }
  }
  INTP_SkipRightParen();
  const char* after = IntpCursor;
  IntpResultDouble = def;
  IntpResultType = 1;
  int32_t result = FloatToInt(def);
  int tl = TextLength(text, 255);
  if (start >= 0 && start < tl - 1) {
    char part[256];
    int remain = tl - start;
    int n = length < remain ? length : remain;
    if (n < 0) n = 0;
    std::memcpy(part, text + start, n);
    part[n] = 0;
    // The number readers work on IntpCursor, so it points into the local part for now and is set
    // back behind the call before the function returns.
    IntpCursor = part;
    if (letter == 'D' || letter == 'F') {
      double v = INTP_ReadFloat();
      if (IntpDigitCount > 0) {
        result = FloatToInt(v);
        IntpResultDouble = v;
        IntpResultType = 2;
      }
    } else if (letter == 'H') {
      int32_t count = 0;
      uint32_t v = INTP_ReadHexCounted(&count);
      if (count > 0) result = static_cast<int32_t>(v);
    } else {
      int32_t count = 0;
      int32_t v = INTP_ReadDecimal(&count);
      if (count > 0) result = v;
    }
  }
  IntpCursor = after;
  return result;
}
