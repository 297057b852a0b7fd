/*
 * Reads the interpreter's source text piece by piece: blanks, punctuation, keywords, numbers,
 * strings and type names. One family works on the shared IntpCursor, the other on a cursor the
 * caller passes in by pointer or inside a ParseContext, and both mostly run through the same small
 * helpers. Keyword and text matchers advance only on a match, while single-character tests may
 * step over blanks even when they fail, so callers can try alternatives one after another.
 * INTP_Init puts the shared cursors, location and error state back to their start values, and
 * after that the first error code set is the one that stays.
 */
#include "terminal/core/intp_text.h"

#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_host.h"

char IntpResultText[256];
// Starts on the zero-filled result buffer, so a reader called before any command text is set finds
// an empty string instead of a null pointer.
const char* IntpCursor = IntpResultText;
char* IntpOutCursor = IntpResultText;
// Points at the last byte of the buffer, index 255, which leaves room for the terminating zero.
char* IntpOutLimit = IntpResultText + sizeof IntpResultText - 1;
uint8_t IntpErrorCode;
IntpLocationRec IntpLocation = {-1, -1, -1};
char IntpFirstErrorText[256];
int32_t IntpReportsOff;
// Set by INTP_ReadFloat to the digits of the whole part plus those of the fraction. Exponent
// digits do not count, so "1.25e3" gives 3, and 0 means that no number was there.
int32_t IntpDigitCount;
IntpInputValueRec IntpInputValue = {0, INTP_NO_DOUBLE, nullptr, 0};
DisplayBreakResumeRec DisplayBreakResume;

namespace {
char pendingError[256];

// Gives null for a code without a text, such as 29 or 55, which lets INTP_ErrorText format the
// number instead.
const char* KnownErrorText(int code) {
  switch (code) {
    case 0: return "no error";
    case 1: return "late return from handler";
    case 2: return "syntax error";
    case 3: return "missing argument";
    case 4: return "missing left parenthesis";
    case 5: return "missing right parenthesis";
    case 6: return "missing ' [ '";
    case 7: return "missing ' ] '";
    case 8: return "missing ' { ' (opening brace)";
    case 9: return "missing ' } ' (closing brace)";
    case 10: return "missing operand";
    case 11: return "type conflict";
    case 12: return "division by zero";
    case 13: return "illegal value";
    case 14: return "function unknown";
    case 15: return "function permanently unavailable";
    case 16: return "function temporarily unavailable";
    case 17: return "illegal array index or similar";
    case 18: return "missing component";
    case 19: return "unknown component";
    case 20: return "function failed";
    case 21: return "bad array subscript";
    case 22: return "illegal pointer address";
    case 23: return "illegal handle";
    case 24: return "comma or closing parenthesis expected";
    case 25: return "too many arguments";
    case 26: return "wrong number of arguments";
    case 27: return "incompatible argument";
    case 28: return "cannot call from interpreter";
    case 30: return "expecting a semicolon";
    case 31: return "expecting a comma";
    case 32: return "name expected";
    case 33: return "var-name expected";
    case 34: return "expecting an assignment";
    case 35: return "expecting a data type";
    case 36: return "expecting a numeric or symbolic CONSTANT";
    case 37: return "ambiguous type suffix, insert space after the name";
    case 38: return "expecting an integer value";
    case 39: return "expecting a string value";
    case 40: return "undefined variable";
    case 41: return "out of memory";
    case 42: return "symbol table overflow";
    case 43: return "struct or block too large";
    case 44: return "address error in struct";
    case 45: return "illegal channel";
    case 46: return "label not found";
    case 47: return "return without gosub";
    case 48: return "stack overflow";
    case 49: return "stack underflow";
    case 50: return "stack corrupted";
    case 51: return "too many local vars";
    case 52: return "name too long";
    case 53: return "subscript too long";
    case 54: return "bad input";
    case 60: return "'for' without 'next'";
    case 61: return "'next' without 'for'";
    case 62: return "Loop variable mismatch after 'next'";
    case 63: return "Warning: Loop variable not specified after 'next'";
    case 64: return "Warning: Possibly incompatible (argument-) type";
    case 70: return "'if' without 'endif'";
    case 71: return "'else' without 'if'";
    case 72: return "'endif' without 'if'";
    case 73: return "'case' without 'select'";
    case 74: return "duplicate 'case' value";
    case 75: return "'endselect' without 'select'";
    case 76: return "'select' without 'endselect'";
    case 77: return "'select' without 'case'";
    case 78: return "'while' without 'endwhile'";
    case 79: return "'endwhile' without 'while'";
    case 80: return "'repeat' without 'until'";
    case 81: return "'until' without 'repeat'";
    case 82: return "no loop to exit from";
    case 83: return "only callable from SCRIPT";
    case 84: return "cannot define a function or procedure here";
    case 85: return "cannot break out of the current block";
    case 86: return "'proc' without 'endproc'";
    case 87: return "'endproc' without 'proc'";
    case 88: return "'endfunc' without 'func'";
    case 90: return "Use simple variables only";
    case 91: return "variable or element is READ-ONLY";
    case 92: return "cannot write-back an 'output' argument";
    case 93: return "illegal opcode";
    case 94: return "function not implemented yet";
    case 100: return "RPN stack overflow";
    case 101: return "RPN stack underflow";
    case 102: return "illegal code pointer";
    case 103: return "illegal sub-token after opcode";
    case 104: return "cannot use as LVALUE (in assignment)";
    case 105: return "cannot use as RVALUE (not readable)";
    case 106: return "cannot call function as a PROCEDURE";
    case 107: return "can only call this as a PROCEDURE";
    case 108: return "can only call this as a FUNCTION";
    case 110: return "not an allowed ARRAY type";
    case 111: return "ARRAY type mismatch (dimensions, etc)";
    case 112: return "only one pointer indirection";
    case 113: return "name already defined";
    case 114: return "missing 'struct' or 'endstruct'";
    case 115: return "include file not found / not loaded";
    case 120: return "file access failed";
    case 121: return "multitasking conflict";
    case 123: return "timeout in script function";
    case 124: return "script not compiled";
    case 125: return "script not initialized";
    case 126: return "script hit a breakpoint";
    case 127: return "tried to free data from a PARTIAL array reference";
    case 128: return "failed 'linking'";
    case 129: return "internal error - SORRY !";
    default: return nullptr;
  }
}

// Wider than the identifier rule of INTP_ReadIdentAt: a name may start with a digit and contain
// '%'. The argument must be an unsigned char, because 176 and 248 would be negative in a signed
// char and never compare equal.
bool IsNameChar(unsigned char c) {
  return INTP_IsAlnum(c) || c == '_' || c == '%' || c == 176 || c == 248;
}

// Stops at a non-breaking space (160), unlike SkipBlanksAndNbsp, and at tabs.
void SkipBlanks(const char** p) {
  while (**p == ' ') ++*p;
}

void SkipBlanksAndNbsp(const char** p) {
  while (**p == ' ' || static_cast<unsigned char>(**p) == 160) ++*p;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Without a hex digit the result is 0 and the cursor stays. There is no limit on the digits:
// beyond eight the upper bits fall out, so "123456789" gives 0x23456789.
uint32_t ReadHexLoop(const char** p) {
  uint32_t value = 0;
  int v;
  while (INTP_HexDigitValue(static_cast<unsigned char>(**p), &v)) {
    value = value * 16 + uint32_t(v);
    ++*p;
  }
  return value;
}

// Takes "=" or ":=" but leaves "==" alone, since that is a comparison. The flag decides about
// ":==": when true, ":=" is taken and the second "=" stays for the next reader; when false,
// nothing is taken. Leading blanks are consumed in either case.
int AcceptAssignAt(const char** p, bool colonBeforeEqualsToo) {
  const char* s = *p;
  SkipBlanks(&s);
  *p = s;
  if (s[0] == '=' && s[1] != '=') {
    *p = s + 1;
    return 1;
  }
  if (s[0] == ':' && s[1] == '=' && (colonBeforeEqualsToo || s[2] != '=')) {
    *p = s + 2;
    return 1;
  }
  return 0;
}

// Matches exactly two of the character: "++" is taken, "+" and "+++" are not. Blanks are not
// skipped, so the cursor must already stand on the operator.
int AcceptDoubleAt(const char** p, char c) {
  const char* s = *p;
  // The tests run left to right and stop at the first mismatch, so nothing behind the terminating
  // zero is read.
  if (s[0] == c && s[1] == c && s[2] != c) {
    *p = s + 2;
    return 1;
  }
  return 0;
}
}  // namespace

// An unknown code is formatted into one static buffer, so its text holds only until the next
// unknown code is asked for. Known codes return constant strings.
const char* INTP_ErrorText(int code) {
  if (const char* text = KnownErrorText(code)) return text;
  static char unknown[40];
  std::snprintf(unknown, sizeof unknown, "unknown error code (%d)", code);
  return unknown;
}

// The result buffer is emptied before the cursor is set to it, so that parsing right after this
// call meets the end of the text at once. The buffer behind INTP_PendingErrorMessage is not
// touched here.
void INTP_Init() {
  LogSourceId = 0;
  IntpResultText[0] = 0;
  IntpCursor = IntpResultText;
  IntpOutCursor = IntpResultText;
  IntpOutLimit = IntpResultText + sizeof IntpResultText - 1;
  IntpErrorCode = 0;
  IntpInputValue = {0, INTP_NO_DOUBLE, nullptr, 0};
  IntpReportsOff = 0;
  IntpFirstErrorText[0] = 0;
  IntpLocation = {-1, -1, -1};
  DisplayBreakResume = {};
  ScriptResetRuntime();
}

// Hands out the buffer itself, not a copy, so a caller can write into it; it holds 255 characters
// and the terminating zero.
char* INTP_PendingErrorMessage() { return pendingError; }

// The first error wins, because later ones are often just its consequences. The code is stored in
// 8 bits, so it has to stay within 1 to 255 to be seen as an error.
void INTP_SetError(int code) {
  if (IntpErrorCode == 0) IntpErrorCode = uint8_t(code);
}

// Bytes count as unsigned, so 0xFF adds 255 and not -1. Null data or a length of 0 or less gives
// 0.
int INTP_ByteSum(const void* data, int len) {
  if (!data) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int sum = 0;
  for (int i = 0; i < len; ++i) sum += bytes[i];
  return sum;
}

// The context keeps the pointer and not a copy of the text, so the text must stay valid for as
// long as the context is parsed.
void INTP_InitParseContext(ParseContext* ctx, const char* text) {
  if (!ctx) return;
  *ctx = ParseContext{};
  ctx->cursor = text;
  ctx->guard1 = 0xAB;
  ctx->guard2 = 0xCD;
}

// A context lives on its caller's stack and holds nothing to give back.
void INTP_DoneParseContext(ParseContext*) {}

// Tests ASCII ranges only and does not depend on the locale; a negative or accented character code
// is simply no letter.
int INTP_IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int INTP_IsIdentStart(int c) { return INTP_IsLetter(c) || c == '_'; }
int INTP_IsDigit(int c) { return c >= '0' && c <= '9'; }
int INTP_IsAlnum(int c) { return INTP_IsLetter(c) || INTP_IsDigit(c); }

// Returns the first character behind the blanks without consuming it, 0 at the end of the text.
// Only this variant reports non-breaking spaces, once for each one met.
char INTP_SkipSpaces() {
  for (;;) {
    // Without the unsigned cast, character 160 would be negative where char is signed, and the
    // comparison below would never match.
    unsigned char c = static_cast<unsigned char>(*IntpCursor);
    if (c == ' ') {
      ++IntpCursor;
    } else if (c == 160) {
      INTP_ReportError(LOG_WARNING,
                       "File was poisoned by some LOUSY TEXT EDITOR with 'non breaking spaces' [chr(160)] !");
      ++IntpCursor;
    } else {
      return char(c);
    }
  }
}

// Skips non-breaking spaces silently, where INTP_SkipSpaces reports them.
char INTP_CtxSkipSpaces(ParseContext* ctx) {
  SkipBlanksAndNbsp(&ctx->cursor);
  return *ctx->cursor;
}

char INTP_SkipSpacesAt(const char** p) {
  SkipBlanksAndNbsp(p);
  return **p;
}

int INTP_AcceptChar(char c) { return INTP_TakeCharAt(&IntpCursor, c); }

// Blanks stay skipped even when the character does not match, so after a failed try the cursor
// stands on the next non-blank character.
int INTP_TakeCharAt(const char** p, char c) {
  SkipBlanks(p);
  // A request for character 0 never matches; otherwise it would match the terminator and move the
  // cursor behind the end of the text.
  if (c != 0 && **p == c) {
    ++*p;
    return 1;
  }
  return 0;
}

int INTP_AcceptCharAt(const char** p, char c) { return INTP_TakeCharAt(p, c); }
int INTP_SkipComma() { return INTP_AcceptChar(','); }
int INTP_SkipLeftParen() { return INTP_AcceptChar('('); }
int INTP_SkipRightParen() { return INTP_AcceptChar(')'); }
// Refuses ":==", which INTP_CtxTakeAssign accepts as ":=" followed by "=".
int INTP_SkipAssign() { return AcceptAssignAt(&IntpCursor, false); }
int INTP_CtxTakeAssign(ParseContext* ctx) { return AcceptAssignAt(&ctx->cursor, true); }
int INTP_CtxAcceptAssign(ParseContext* ctx) { return INTP_CtxTakeAssign(ctx); }
int INTP_AcceptIncrementAt(const char** p) { return AcceptDoubleAt(p, '+'); }
int INTP_AcceptDecrementAt(const char** p) { return AcceptDoubleAt(p, '-'); }

// Matches a whole word only, case-sensitive: "I" is not found in "I16" or "I_x". On failure the
// cursor keeps its place, blanks included, so several words can be tried in turn.
int INTP_AcceptKeywordAt(const char* word, const char** p) {
  // An empty word would match anywhere without moving the cursor, so it counts as no match.
  if (!word || !*word) return 0;
  const char* s = *p;
  SkipBlanks(&s);
  size_t n = std::strlen(word);
  if (std::strncmp(s, word, n) != 0) return 0;
  unsigned char next = static_cast<unsigned char>(s[n]);
  if (INTP_IsAlnum(next) || next == '_') return 0;
  *p = s + n;
  return 1;
}

// Ignores ASCII case. The word ends at anything but a letter or digit, so an underscore behind it
// does not prevent the match, unlike in INTP_AcceptKeywordAt.
int INTP_CtxAcceptKeywordNoCase(const char* word, ParseContext* ctx) {
  if (!word || !*word) return 0;
  const char* s = ctx->cursor;
  SkipBlanks(&s);
  size_t n = 0;
  // If the text is shorter than the word, its terminating zero differs from the word's character
  // and ends the loop before anything behind it is read.
  for (; word[n]; ++n)
    if (AsciiUpper(s[n]) != AsciiUpper(word[n])) return 0;
  if (INTP_IsAlnum(static_cast<unsigned char>(s[n]))) return 0;
  ctx->cursor = s + n;
  return 1;
}

// There is no check for the end of a word: "ab" also matches the start of "abc". Where one text
// begins with another, the longer one has to be tried first.
int INTP_AcceptTextAt(const char** p, const char* text) {
  if (!text || !*text) return 0;
  const char* s = *p;
  SkipBlanks(&s);
  size_t n = std::strlen(text);
  if (std::strncmp(s, text, n) != 0) return 0;
  *p = s + n;
  return 1;
}

int INTP_AcceptText(const char* text) { return INTP_AcceptTextAt(&IntpCursor, text); }

// Looks at the character directly at text, without skipping blanks. A single '=' is no operator
// here, nor is '!' without '=', and "//" does not count as a division.
int INTP_IsOperatorStart(const char* text) {
  if (!text) return 0;
  switch (text[0]) {
    case '/': return text[1] == '/' ? 0 : 1;
    case '%': case '&': case '*': case '+': case '-': case '<': case '>': case '|': return 1;
    case '=': return text[1] == '=';
    case '!': return text[1] == '=';
    default: return 0;
  }
}

// Expects the cursor behind an opening parenthesis, which is why the depth starts at 1. In "a,(b))
// c" the depth goes 2, 1, 0 and the cursor ends at " c". Parentheses between quotes do not count.
// Without a closing one the result is 0 and the cursor stands at the end of the text.
int INTP_SkipPastClosingParen(const char** p) {
  const char* s = *p;
  int depth = 1;
  bool quoted = false;
  for (; *s; ++s) {
    if (*s == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (*s == '(') ++depth;
      else if (*s == ')') --depth;
      if (depth <= 0) {
        *p = s + 1;
        return 1;
      }
    }
  }
  *p = s;
  return 0;
}

// Copies the raw text of one argument up to a comma or closing parenthesis of its own level, and
// leaves the cursor on that delimiter. In "max(1,2),3" the first comma lies at depth 1 and is
// copied, so the result is "max(1,2)". A short buffer cuts the copy, but the cursor still passes
// the whole argument.
int INTP_CopyArgText(char* buf, int len) {
  int copied = 0;
  int depth = 0;
  bool quoted = false;
  const char* s = IntpCursor;
  if (buf && len > 0) buf[0] = 0;
  for (; *s; ++s) {
    if (*s == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (*s == '(') ++depth;
      else if (*s == ')' && --depth < 0) break;
      else if (*s == ',' && depth == 0) break;
    }
    if (buf && copied < len - 1) {
      buf[copied++] = *s;
      buf[copied] = 0;
    }
  }
  IntpCursor = s;
  // A delimiter counts as success even for an empty argument. At the end of the text, success
  // depends on the characters stored, so a null buffer gives 0 there.
  if (*s) return 1;
  return copied > 0 ? 1 : 0;
}

// Takes no blanks and no sign, and wraps at 32 bits: 4294967296 gives 0. INTP_ReadDecimal is the
// variant that clamps.
uint32_t INTP_ReadDigitsAt(const char** p) {
  uint32_t value = 0;
  while (INTP_IsDigit(static_cast<unsigned char>(**p))) value = value * 10 + uint32_t(*(*p)++ - '0');
  return value;
}

// A sign without a digit behind it is not consumed and gives 0.
int32_t INTP_ReadSignedIntAt(const char** p) {
  const char* s = *p;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  if (!INTP_IsDigit(static_cast<unsigned char>(*s))) return 0;
  uint32_t v = INTP_ReadDigitsAt(&s);
  *p = s;
  // Negating as unsigned keeps the lowest value legal: for "-2147483648" both v and 0u - v are
  // 0x80000000, which becomes INT32_MIN without signed overflow.
  return negative ? int32_t(0u - v) : int32_t(v);
}

// A sign is consumed even if no digit follows. The result is then 0, and only the count tells this
// apart from a real zero.
int32_t INTP_ReadDecimal(int32_t* count) {
  INTP_SkipSpaces();
  bool negative = false;
  if (*IntpCursor == '-' || *IntpCursor == '+') negative = *IntpCursor++ == '-';
  // Accumulated wide and saturated: digits beyond 32 bits clamp the number, they never wrap it.
  uint64_t value = 0;
  int32_t digits = 0;
  while (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) {
    value = value * 10 + uint64_t(*IntpCursor++ - '0');
    // Parking the value at 2^32 keeps the next step at 42949672969 or less, so 64 bits hold it
    // however many digits follow, and it still compares as too large.
    if (value > 0xFFFFFFFFu) value = 0x100000000u;
    ++digits;
  }
  if (count) *count = digits;
  // INT32_MIN is returned directly, because its magnitude does not fit into an int32_t that could
  // be negated.
  if (negative) return value >= 2147483648u ? INT32_MIN : -int32_t(value);
  return value > 2147483647u ? INT32_MAX : int32_t(value);
}

namespace {
// Digits of a radix into 64 bits; a magnitude beyond them saturates, never wraps.
uint64_t ReadWideDigits(int radix) {
  uint64_t value = 0;
  // Once set, it stays set. Further digits are still consumed, so that the cursor ends behind the
  // whole number and not in its middle.
  bool full = false;
  int v;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*IntpCursor);
    if (radix == 2) {
      if (c != '0' && c != '1') break;
      v = c - '0';
    } else if (radix == 10) {
      if (!INTP_IsDigit(c)) break;
      v = c - '0';
    } else if (!INTP_HexDigitValue(c, &v)) {
      break;
    }
    ++IntpCursor;
    // Both builtins store the wrapped result on overflow, so value is meaningless from then on and
    // the flag alone decides what is returned.
    if (full || __builtin_mul_overflow(value, uint64_t(radix), &value) || __builtin_add_overflow(value, uint64_t(v), &value))
      full = true;
  }
  return full ? UINT64_MAX : value;
}

// The number INTP_ReadInt reads, with its sign, radix and whole magnitude.
struct WideNumber {
  // Without the sign; UINT64_MAX when the digits went beyond 64 bits.
  uint64_t magnitude;
  bool negative;
  // Selects the 32-bit rule: decimal numbers clamp to the signed range, hex and binary ones are
  // taken as bit patterns.
  bool decimal;
};

// A prefix overrides the flags: '$' or "0x" for hex, '%' for binary, '#' for decimal. Without a
// prefix, bit 1 of the flags (value 2) means binary, else bit 0 means hex, and neither means
// decimal. The sign comes before the prefix, and "0X" with a capital X is not a prefix.
WideNumber ReadWideNumber(int flags) {
  INTP_SkipSpaces();
  WideNumber n{0, false, false};
  if (*IntpCursor == '-' || *IntpCursor == '+') n.negative = *IntpCursor++ == '-';
  int radix;
  if (*IntpCursor == '$') {
    ++IntpCursor;
    radix = 16;
  } else if (IntpCursor[0] == '0' && IntpCursor[1] == 'x') {
    IntpCursor += 2;
    radix = 16;
  } else if (*IntpCursor == '%') {
    ++IntpCursor;
    radix = 2;
  } else if (*IntpCursor == '#' || !(flags & 3)) {
    // Decimal: blanks and a further sign may stand behind the '#' or the first sign.
    if (*IntpCursor == '#') ++IntpCursor;
    INTP_SkipSpaces();
    // Two signs cancel each other: in "--5" the first sets negative, the second flips it back, and
    // the number is 5.
    if (*IntpCursor == '-' || *IntpCursor == '+') n.negative = n.negative != (*IntpCursor++ == '-');
    radix = 10;
  } else {
    radix = (flags & 2) ? 2 : 16;
  }
  n.decimal = radix == 10;
  n.magnitude = ReadWideDigits(radix);
  return n;
}

// Whether the number is what 32 bits hold as INTP_ReadInt gives them: a decimal number in the signed
// range, a hex or binary one of at most 32 bits (which gives its bits, 0xFFFFFFFF being -1).
bool FitsInt32(const WideNumber& n) {
  // The negative range reaches one further: 2147483648 fits with a minus sign, not without.
  if (n.decimal) return n.negative ? n.magnitude <= 2147483648u : n.magnitude <= 2147483647u;
  return n.magnitude <= 0xFFFFFFFFu;
}

// Decimal 4294967295 clamps to 2147483647, while 0xFFFFFFFF keeps its bits and gives -1. A minus
// before a hex number negates those bits, so -$1 is -1 as well.
int32_t Int32Of(const WideNumber& n) {
  if (n.decimal) {
    if (n.negative) return n.magnitude >= 2147483648u ? INT32_MIN : -int32_t(n.magnitude);
    return n.magnitude > 2147483647u ? INT32_MAX : int32_t(n.magnitude);
  }
  uint32_t bits = n.magnitude > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n.magnitude);
  return n.negative ? int32_t(0u - bits) : int32_t(bits);
}
}  // namespace

int32_t INTP_ReadInt(int flags) { return Int32Of(ReadWideNumber(flags)); }

// For "3000000000" the result is 2147483647, with 3e9 in *wide and 0 in *fits. For 0xFFFFFFFF the
// result is -1 and *fits is 1, yet *wide holds 4294967295, so the two values may differ even when
// the number fits.
int32_t INTP_ReadIntWide(int flags, double* wide, int* fits) {
  WideNumber n = ReadWideNumber(flags);
  double magnitude = double(n.magnitude);
  if (wide) *wide = n.negative ? -magnitude : magnitude;
  if (fits) *fits = FitsInt32(n) ? 1 : 0;
  return Int32Of(n);
}

// Clamps in every radix: unlike the 32-bit reader, 0xFFFFFFFFFFFFFFFF gives INT64_MAX here and not
// -1.
int64_t INTP_ReadInt64(int flags) {
  WideNumber n = ReadWideNumber(flags);
  if (n.negative) return n.magnitude >= uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(n.magnitude);
  return n.magnitude > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(n.magnitude);
}

// A prefix in the text overrides the radix passed in. Signs are not accepted, and a number beyond
// 32 bits wraps.
uint32_t INTP_ReadUnsigned(int radix) {
  INTP_SkipSpaces();
  if (*IntpCursor == '$') {
    ++IntpCursor;
    radix = 16;
  } else if (IntpCursor[0] == '0' && IntpCursor[1] == 'x') {
    IntpCursor += 2;
    radix = 16;
  } else if (*IntpCursor == '#') {
    ++IntpCursor;
    radix = 10;
  } else if (*IntpCursor == '%') {
    ++IntpCursor;
    radix = 2;
  }
  if (radix <= 0) radix = 10;
  if (radix > 16) radix = 16;
  uint32_t value = 0;
  int v;
  // A digit outside the radix ends the number: "19" in radix 8 gives 1 and leaves the cursor on
  // the 9.
  while (INTP_HexDigitValue(static_cast<unsigned char>(*IntpCursor), &v) && v < radix) {
    if (radix <= 10 && !INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) break;
    value = value * uint32_t(radix) + uint32_t(v);
    ++IntpCursor;
  }
  return value;
}

uint32_t INTP_ReadHexAt(const char** p) {
  SkipBlanks(p);
  if ((*p)[0] == '0' && (*p)[1] == 'x') *p += 2;
  else if (**p == '$') ++*p;
  return ReadHexLoop(p);
}

// Takes neither blanks nor a prefix: "0x10" gives 0 and leaves the cursor on the 'x'.
uint32_t INTP_ReadHexDigitsAt(const char** p) { return ReadHexLoop(p); }

// The count is the characters taken from the first non-blank on, prefix included, so "0x1F" counts
// 4.
uint32_t INTP_ReadHexCounted(int32_t* count) {
  INTP_SkipSpaces();
  const char* start = IntpCursor;
  if (IntpCursor[0] == '0' && IntpCursor[1] == 'x') IntpCursor += 2;
  uint32_t value = ReadHexLoop(&IntpCursor);
  if (count) *count = int32_t(IntpCursor - start);
  return value;
}

// Leaves *v alone when c is no hex digit, so callers may use it only after a non-zero result.
int INTP_HexDigitValue(int c, int* v) {
  int value;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  else return 0;
  if (v) *v = value;
  return 1;
}

int INTP_NextHexDigit() { return INTP_NextHexDigitAt(&IntpCursor); }

// Gives the value of a hex digit, or the character's own code for anything else: "F" gives 15, "G"
// gives 71. At the end of the text it gives 0, like the digit '0', but does not move the cursor.
int INTP_NextHexDigitAt(const char** p) {
  unsigned char c = static_cast<unsigned char>(**p);
  if (c) ++*p;
  int v;
  return INTP_HexDigitValue(c, &v) ? v : c;
}

// Needs two adjacent hex digits; otherwise neither the cursor nor *b changes. The second character
// is read only when the first is a digit, so the terminator is never passed.
int INTP_ReadHexByteAt(const char** p, uint8_t* b) {
  int hi, lo;
  const char* s = *p;
  if (!INTP_HexDigitValue(static_cast<unsigned char>(s[0]), &hi)) return 0;
  if (!INTP_HexDigitValue(static_cast<unsigned char>(s[1]), &lo)) return 0;
  if (b) *b = uint8_t(hi * 16 + lo);
  *p = s + 2;
  return 1;
}

// Stops at n bytes, a ':', the end of the text or an incomplete pair. *end is left behind the last
// good pair and before any blanks: "01 02 :" gives 2 with *end at " :". A null out only counts.
int INTP_ParseHexBytes(const char* text, uint8_t* out, int n, const char** end) {
  int count = 0;
  const char* s = text ? text : "";
  while (count < n) {
    const char* pair = s;
    SkipBlanks(&pair);
    if (*pair == 0 || *pair == ':') break;
    uint8_t b;
    if (!INTP_ReadHexByteAt(&pair, &b)) break;
    if (out) out[count] = b;
    ++count;
    s = pair;
  }
  if (end) *end = s;
  return count;
}

void INTP_HexDump(const uint8_t* data, int count, char* buf, int buflen) {
  if (!buf || buflen <= 0) return;
  buf[0] = 0;
  int pos = 0;
  for (int i = 0; data && i < count; ++i) {
    // A further byte needs a blank, two digits and the terminator, so four characters must be
    // free. With a buffer of 6, two bytes fit: "01 02" and the zero.
    if (buflen - pos < 4) break;
    if (i > 0) buf[pos++] = ' ';
    std::snprintf(buf + pos, size_t(buflen - pos), "%02X", data[i]);
    pos += 2;
  }
}

// The minus is taken first and remembered, because the whole part alone would lose it: in "-0.5"
// the whole part is 0, which has no sign. The whole part clamps at 2147483647.
double INTP_ReadFloat() {
  IntpDigitCount = 0;
  INTP_SkipSpaces();
  bool negative = INTP_AcceptChar('-') != 0;
  int32_t whole = INTP_ReadDecimal(&IntpDigitCount);
  double value;
  if (whole < 0) {
    negative = true;
    value = -double(whole);
  } else {
    value = double(whole);
  }
  // Two dots in a row are not a decimal point, so "1..5" reads as 1 and leaves "..5" in place.
  if (IntpCursor[0] == '.' && IntpCursor[1] != '.') {
    ++IntpCursor;
    // Fraction digits are weighed one by one: gathering them as one 32-bit number first would
    // clamp a long fraction such as 14159265358979 and give a wrong value.
    double scale = 0.1;
    while (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) {
      value += (*IntpCursor++ - '0') * scale;
      scale *= 0.1;
      ++IntpDigitCount;
    }
  }
  if (*IntpCursor == 'e' || *IntpCursor == 'E') {
    ++IntpCursor;
    int32_t exponent = INTP_ReadDecimal(nullptr);
    // Only one of the two loops runs: "1.5e3" multiplies by 10 three times to 1500, and a negative
    // exponent multiplies by 0.1 instead.
    if (exponent >= -30 && exponent <= 30) {
      for (int i = 0; i < exponent; ++i) value *= 10.0;
      for (int i = 0; i > exponent; --i) value *= 0.1;
    }
  }
  return negative ? -value : value;
}

// Without an opening bracket the result is 0, the same as for "[0]". A missing closing bracket is
// tolerated.
int32_t INTP_ReadIndex() {
  if (!INTP_AcceptChar('[')) return 0;
  int32_t value = CalcSum(0);
  INTP_AcceptChar(']');
  return value;
}

// Here len is the number of characters without the terminator, so the buffer must hold len + 1.
// Excess characters are consumed but not stored. An empty quoted string counts as found; an
// unquoted name needs at least one character.
int INTP_ReadNameOrString(char* buf, int len) {
  int stored = 0;
  auto store = [&](char c) {
    if (buf && stored < len) {
      buf[stored++] = c;
      buf[stored] = 0;
    }
  };
  if (buf && len > 0) buf[0] = 0;
  INTP_SkipSpaces();
  if (*IntpCursor == '"') {
    ++IntpCursor;
    // Control characters, the terminator among them, end an unclosed string. The cast keeps
    // characters from 128 up from looking negative and ending it too.
    while (static_cast<unsigned char>(*IntpCursor) >= 32 && *IntpCursor != '"') {
      char c = *IntpCursor++;
      if (c == '\\' && (*IntpCursor == '"' || *IntpCursor == '\\')) c = *IntpCursor++;
      store(c);
    }
    if (*IntpCursor == '"') ++IntpCursor;
    return 1;
  }
  int taken = 0;
  while (IsNameChar(static_cast<unsigned char>(*IntpCursor))) {
    store(*IntpCursor++);
    ++taken;
  }
  return taken > 0 ? 1 : 0;
}

// Here len is the whole buffer, terminator included. The result is the full length of the
// identifier even if the copy was cut, so a result of len or more shows a cut.
int INTP_ReadIdentAt(const char** p, char* buf, int len) {
  SkipBlanksAndNbsp(p);
  if (buf && len > 0) buf[0] = 0;
  if (!INTP_IsIdentStart(static_cast<unsigned char>(**p))) return 0;
  int n = 0;
  while (INTP_IsAlnum(static_cast<unsigned char>(**p)) || **p == '_') {
    if (buf && n < len - 1) {
      buf[n] = **p;
      buf[n + 1] = 0;
    }
    ++n;
    ++*p;
  }
  return n;
}

void INTP_EscapeText(const char* text, char* buf, int len) {
  if (!buf || len <= 0) return;
  int pos = 0;
  // The inverse of the string reader, which takes \" and \\ as one character and every other
  // backslash as it stands: a backslash is doubled only where the reader would otherwise join it
  // with what follows (a quote, a backslash, the closing quote), so that \x1B stays \x1B.
  bool loneBackslash = false;
  for (const char* s = text ? text : ""; *s; ++s) {
    bool escape = *s == '"' || (*s == '\\' && (s[1] == '"' || s[1] == '\\' || s[1] == 0));
    // Reserves room for the whole escaped pair and the terminator, so a cut never splits a pair:
    // with len 4, the text ab"c ends as ab, because the quote would need 5.
    if (pos + (escape ? 2 : 1) + 1 > len) {
      if (loneBackslash) --pos;   // cut here, it would join the closing quote
      break;
    }
    if (escape) buf[pos++] = '\\';
    buf[pos++] = *s;
    loneBackslash = *s == '\\' && !escape;
  }
  buf[pos] = 0;
}

// Works in place, which is possible because the text never grows and the write position never
// overtakes the read position. A backslash before any other character stays as it is.
void INTP_UnescapeCrLf(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* s = text; *s; ++s) {
    if (s[0] == '\\' && (s[1] == 'n' || s[1] == 'r' || s[1] == '\\')) {
      ++s;
      *out++ = *s == 'n' ? '\n' : *s == 'r' ? '\r' : '\\';
    } else {
      *out++ = *s;
    }
  }
  *out = 0;
}

void INTP_DeleteChar(char* text) {
  if (!text || !*text) return;
  // The length of the old text equals the number of remaining characters plus the terminator, so
  // the zero moves along. The ranges overlap, hence memmove.
  std::memmove(text, text + 1, std::strlen(text));
}

// The limit is tested before the character, so a field of max bytes without a terminator is not
// read beyond its end.
int INTP_TextLength(const char* text, int max) {
  if (!text) return 0;
  if (max > 0xFFFF) max = 0xFFFF;
  int n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

void INTP_TrimTrailingBlanks(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

int INTP_ParseDataTypeName(const char** p) {
  static const struct { const char* name; int code; } names[] = {
      {"BOOLEAN", 1},   {"BOOL", 1},       {"INTEGER8", 2},   {"SIGNED8", 2},      {"INTEGER16", 3},
      {"SIGNED16", 3},  {"INT16", 3},      {"INTEGER32", 4},  {"INT32", 4},        {"SIGNED32", 4},
      {"I8", 2},        {"I16", 3},        {"S16", 3},        {"I32", 4},          {"S32", 4},
      {"UNSIGNED8", 5}, {"U8", 5},         {"UNSIGNED16", 6}, {"U16", 6},          {"UNSIGNED32", 7},
      {"U32", 7},       {"BYTE", 5},       {"uint16_t", 6},   {"DWORD", 7},        {"LONG", 4},
      {"FLOAT", 8},     {"FLT", 8},        {"FLOAT32", 8},    {"F32", 8},          {"F64", 17},
      {"FLOAT64", 17},  {"VIS_STRING", 9}, {"STRING", 9},     {"STR", 9},          {"OCTET_STRING", 10},
      {"OCT", 10},      {"DOMAIN", 15},    {"???", 0},        {"I", 4},            {"W", 6},
      {"B", 5}};
  for (const auto& n : names)
    if (INTP_AcceptKeywordAt(n.name, p)) return n.code;
  return -1;
}

// The names for 1 to 10 and 17 read back to the same code through INTP_ParseDataTypeName;
// "UNKNOWN" is not in its table.
const char* INTP_DataTypeName(int code) {
  switch (code) {
    case 0: return "UNKNOWN";
    case 1: return "BOOL";
    case 2: return "I8";
    case 3: return "I16";
    case 4: return "I32";
    case 5: return "U8";
    case 6: return "U16";
    case 7: return "U32";
    case 8: return "F32";
    case 9: return "STR";
    case 10: return "OCT";
    case 17: return "F64";
    default: return "???";
  }
}
