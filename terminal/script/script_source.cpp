/*
 * Reads the lexical pieces of script source and folds constant expressions. A ParseContext carries
 * the cursor and, through its script, the current line; many readers take a Mark first so that a
 * failed attempt can go back. ScriptReadConstant brings literals and named constants together and
 * serves as the operand reader for EvalExpr, which calculates in a Folded before
 * EvalConstantExpression turns the result into a ScriptValue. The helpers that take a plain text
 * pointer need no context and count no lines. Names from const blocks are found only after
 * ScriptAddConstBlock has entered the block, and only in compile pass 1.
 */
#include "terminal/script/script_source.h"
#include "terminal/script/script_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "terminal/core/charset.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_names.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

uint32_t ScriptCompileFlags;
int ScriptDefaultStringEncoding;

namespace {

// A context without a script has no line counter: reading it gives 0, and SetLine and NextLine do
// nothing.
int Line(const ParseContext* c) { return c->script ? c->script->currentLine : 0; }
void SetLine(ParseContext* c, int line) {
  if (c->script) c->script->currentLine = line;
}
void NextLine(ParseContext* c) {
  if (c->script) ++c->script->currentLine;
}

// Where a reader started, to go back there when it fails.
struct Mark {
  const char* cursor;
  // Saved together with the cursor because skipping space may already have counted newlines; going
  // back with the cursor alone would count them again on the next attempt.
  int line;
};
Mark Take(const ParseContext* c) { return Mark{c->cursor, Line(c)}; }
// Puts back position only. An error raised in between stays raised, and a value already written
// stays written.
void Restore(ParseContext* c, const Mark& m) {
  c->cursor = m.cursor;
  SetLine(c, m.line);
}

// Expects the byte as 0 to 255, as Ch delivers it. Line ends are not blanks, so each skipping
// function decides about them itself.
bool IsBlank(int ch) { return ch == ' ' || ch == '\t' || ch == 160; }
bool IsLetter(int ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }
// Reads the byte unsigned, so that bytes from 128 up do not turn negative where char is signed.
int Ch(const char* p) { return uint8_t(*p); }

// m x 10^e with the whole exponent: a negative one divides (10^-e is exact where 10^e is not), and
// a very small one in two steps, so that a value near the smallest double is not lost on the way.
double ScaleByPowerOfTen(double m, int e) {
  if (e >= 0) return m * std::pow(10.0, e);
  // For e = -310, pow(10, 310) would be infinite and the quotient 0. Instead m is divided by 1e300
  // first and then, with e = -10, by 10^10.
  if (e < -300) {
    m /= 1e300;
    e += 300;
  }
  return m / std::pow(10.0, -e);
}

// c->error keeps the first code, so follow-up errors do not hide the cause, but each call is still
// passed on to ScriptRaiseErrorText.
void Raise(ParseContext* c, int code, const char* text = nullptr) {
  if (c->error == 0) c->error = code;
  ScriptRaiseErrorText(c->script, code, text);
}

void SetInt(ScriptValue* v, uint32_t type, int32_t value) {
  v->type = type;
  v->payload = uint32_t(value);
}
void SetFloat(ScriptValue* v, float f) {
  v->type = ST_FLOAT;
  // The payload holds the float's bit pattern, not a converted number: 1.0f is stored as
  // 0x3F800000. FloatOf is the reverse.
  memcpy(&v->payload, &f, 4);
}
float FloatOf(const ScriptValue* v) {
  float f;
  memcpy(&f, &v->payload, 4);
  return f;
}
// A double value with its own 8-byte block; without heap space the value becomes a float.
// A string value with its own copy of the text; the empty text is a string without a block.
int SetString(ScriptValue* v, const char* text, int encoding, int32_t owner) {
  v->type = ST_STRING | ScriptEncodingTypeBits(encoding);
  v->payload = 0;
  // The encoding bits are already in the type here, so an empty literal keeps its encoding
  // although it has no block.
  if (!text || !*text) return 1;
  return ScriptVal_SetString(v, text, v->type, owner);
}

void SetDouble(ScriptValue* v, double d, int32_t owner) {
  uint32_t block = ScriptHeap_Alloc(8, owner);
  if (!block) {
    // The type is then ST_FLOAT and the payload is no address, so users of the value must look at
    // the type before treating the payload as a block.
    SetFloat(v, float(d));
    return;
  }
  memcpy(ScriptSpace_At(block), &d, 8);
  v->type = ST_DOUBLE;
  v->payload = block;
}

}  // namespace

int ScriptIsIdentChar(int ch) { return IsLetter(ch) || IsDigit(ch); }

// strchr also finds the terminating zero, so 0 has to be ruled out first or the end of the text
// would count as an operator.
int IsOperatorChar(int ch) { return ch != 0 && strchr("+-*/%<>=!&|^~", ch) != nullptr; }

int HexDigitValue(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Stays on the current line: a newline is not skipped but returned as the next character, and so
// is the slash of a // comment. The line counter is never touched.
int ScriptSkipBlanks(ParseContext* c) {
  if (!c || !c->cursor) return 0;
  const char* p = c->cursor;
  for (;;) {
    if (IsBlank(Ch(p))) {
      ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* q = p + 2;
      while (*q && *q != '\n' && *q != '\r' && !(q[0] == '*' && q[1] == '/')) ++q;
      if (q[0] != '*') break;  // not closed on this line: left for the line-spanning skip
      p = q + 2;
    } else {
      break;
    }
  }
  c->cursor = p;
  return Ch(p);
}

// Crosses line ends and counts them. Without a script nothing is skipped and the result is 0,
// which a caller cannot tell from the end of the text.
int ScriptSkipSpace(ParseContext* c) {
  if (!c || !c->cursor || !c->script) return 0;
  const char* p = c->cursor;
  for (;;) {
    int ch = Ch(p);
    if (IsBlank(ch) || ch == '\r') {
      ++p;
    } else if (ch == '\n') {
      // The // branch below stops in front of the newline instead of taking it, so the end of a
      // commented line is counted here as well.
      ++p;
      NextLine(c);
    } else if (p[0] == '/' && p[1] == '/') {
      while (*p && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      p += 2;
      while (*p && !(p[0] == '*' && p[1] == '/')) {
        if (*p == '\n') NextLine(c);
        ++p;
      }
      // An unclosed comment runs up to the terminator, which must not be stepped over.
      if (*p) p += 2;
    } else {
      break;
    }
  }
  c->cursor = p;
  return Ch(p);
}

// SCF_MULTILINE decides whether an expression may go on after a line end. The literal readers and
// EvalExpr skip through this function, so the flag changes all of them together.
int ScriptSkip(ParseContext* c) {
  return (ScriptCompileFlags & SCF_MULTILINE) ? ScriptSkipSpace(c) : ScriptSkipBlanks(c);
}

// Looks across line ends whatever the compile flags say. When another character is found, cursor
// and line both go back, so a newline that ends a statement is still there for the caller.
int ScriptAcceptChar(ParseContext* c, char ch) {
  if (!c || !c->cursor) return 0;
  Mark m = Take(c);
  ScriptSkipSpace(c);
  // A request for 0 must fail, otherwise it would match at the end of the text and move the cursor
  // past the terminator.
  if (*c->cursor == ch && ch != 0) {
    ++c->cursor;
    return 1;
  }
  Restore(c, m);
  return 0;
}

int ScriptAcceptComma(ParseContext* c) { return ScriptAcceptChar(c, ','); }

int ScriptAcceptWord(ParseContext* c, const char* word) {
  if (!c || !c->cursor || !word || !*word) return 0;
  const char* start = c->cursor;
  ScriptSkipBlanks(c);
  size_t n = strlen(word);
  // The spelling must match in case, and no identifier character may follow: "ptr" is not accepted
  // at the start of "ptrSize".
  if (strncmp(c->cursor, word, n) == 0 && !ScriptIsIdentChar(Ch(c->cursor + n))) {
    c->cursor += n;
    return 1;
  }
  // Putting back the cursor is enough, since ScriptSkipBlanks does not change the line.
  c->cursor = start;
  return 0;
}

int ScriptAcceptPointerMark(ParseContext* c) {
  if (!c || !c->cursor) return 0;
  Mark m = Take(c);
  ScriptSkipBlanks(c);
  const char* p = c->cursor;
  // A blank or a letter has to follow the star: "*p" and "* p" are pointer marks, while "**", "*="
  // and "*(" are left for other readers.
  if (p[0] == '*' && (IsBlank(Ch(p + 1)) || IsLetter(Ch(p + 1)))) {
    c->cursor = p + 1;
    return 1;
  }
  Restore(c, m);
  return ScriptAcceptWord(c, "ptr");
}

// Tests exactly at text, without skipping blanks. The prefix letter has to be lower case with the
// quote directly behind it; ScriptReadStringLiteral takes the encoding from it.
int IsStringLiteralStart(const char* text) {
  if (!text) return 0;
  if (text[0] == '"') return 1;
  return (text[0] == 'a' || text[0] == 'd' || text[0] == 'u') && text[1] == '"';
}

// Skips blanks only; unlike ScriptSkipBlanks it stops at comments.
int ScriptSkipBlanksAt(const char** p) {
  if (!p || !*p) return 0;
  while (IsBlank(Ch(*p))) ++*p;
  return Ch(*p);
}

int ScriptIdentLength(const char* p) {
  if (!p || !IsLetter(Ch(p))) return 0;
  int n = 0;
  while (ScriptIsIdentChar(Ch(p + n))) ++n;
  return n;
}

int SkipIdentifier(const char** p) {
  if (!p || !*p) return 0;
  // Works on a copy, so that *p stays in front of the blanks when no identifier follows.
  const char* q = *p;
  ScriptSkipBlanksAt(&q);
  int n = ScriptIdentLength(q);
  if (!n) return 0;
  *p = q + n;
  return 1;
}

int ScriptReadIdentAt(const char** p, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!p || !*p) return 0;
  const char* q = *p;
  ScriptSkipBlanksAt(&q);
  int n = ScriptIdentLength(q);
  if (!n) return 0;
  if (buffer && size > 0) {
    // Only the copy is cut, not the reading: "counter" with size 4 stores "cou", returns 7 and
    // moves *p behind the whole name. A result of size or more tells that the name was shortened.
    int kept = n < size - 1 ? n : size - 1;
    memcpy(buffer, q, size_t(kept));
    buffer[kept] = 0;
  }
  *p = q + n;
  return n;
}

int ScriptIsDelimiter(int ch, int classes) {
  // The end of the text delimits whatever classes are asked for; the loop in ScriptReadWord relies
  // on this to stop.
  if (ch == 0) return 1;
  if (classes & SWD_ALL) classes |= SWD_SPACE | SWD_OPERATOR | SWD_PUNCT;
  if ((classes & SWD_SPACE) && (IsBlank(ch) || ch == '\r' || ch == '\n')) return 1;
  if ((classes & SWD_OPERATOR) && IsOperatorChar(ch)) return 1;
  if ((classes & SWD_PUNCT) && (ch == ',' || ch == ':' || ch == ';')) return 1;
  if ((classes & SWD_OPEN) && ch == '(') return 1;
  if ((classes & SWD_CLOSE) && ch == ')') return 1;
  // The dot works the other way round from the classes above: it ends a word unless
  // SWD_DOT_IN_WORD is given. Without that flag "1.5" is read as "1".
  if (ch == '.' && !(classes & SWD_DOT_IN_WORD)) return 1;
  return 0;
}

int ScriptReadWord(const char** p, char* buffer, int size, int classes) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!p || !*p) return 0;
  const char* q = *p;
  ScriptSkipBlanksAt(&q);
  int n = 0;
  while (!ScriptIsDelimiter(Ch(q + n), classes)) {
    if (buffer && n < size - 1) buffer[n] = q[n];
    // Counts on when the buffer is full, so the result is the length in the text and may exceed
    // what was stored.
    ++n;
  }
  if (buffer && size > 0) buffer[n < size - 1 ? n : size - 1] = 0;
  *p = q + n;
  return n;
}

// The list has to end with a null pointer. The index of the first entry that matches in any case
// is returned, so the order of the entries is part of the contract.
int ScriptMatchWordList(const char* word, const char* const* list) {
  if (!word || !list) return -1;
  for (int i = 0; list[i]; ++i)
    if (strcasecmp(list[i], word) == 0) return i;
  return -1;
}

const char* ScriptFindLine(const char* text, int line) {
  if (!text || line < 0) return nullptr;
  const char* p = text;
  for (int i = 0; i < line; ++i) {
    p = strchr(p, '\n');
    if (!p) return nullptr;
    ++p;
  }
  return p;
}

int ScriptLineColOfPointer(const char* text, const char* p, int* line, int* column) {
  if (line) *line = -1;
  if (column) *column = -1;
  if (!text || !p || p < text) return 0;
  int l = 0, c = 0;
  for (const char* q = text; q < p; ++q) {
    // Meeting the terminator before p means that p lies behind this text; line and column then
    // stay at -1.
    if (*q == 0) return 0;
    if (*q == '\n') {
      ++l;
      c = 0;
    } else {
      // Columns count bytes from 0: a tab is one column, a UTF-8 character of two bytes is two.
      ++c;
    }
  }
  if (line) *line = l;
  if (column) *column = c;
  return 1;
}

int ScriptSkipToNextLine(const char** p, int n, int* newline) {
  if (newline) *newline = 0;
  if (!p || !*p) return 0;
  const char* q = *p;
  // Looks at no more than n bytes. When no newline is among them, *p stays where it was.
  for (int i = 0; i < n && q[i]; ++i) {
    if (q[i] == '\n') {
      if (newline) *newline = (i > 0 && q[i - 1] == '\r') ? 2 : 1;
      *p = q + i + 1;
      // For "a\r\n" the result is 0 although *p has moved and *newline is 2. Callers need *newline
      // to tell a final line end from a missing one.
      return **p != 0;
    }
  }
  return 0;
}

void ScriptTrimRight(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && (IsBlank(Ch(text + n - 1)) || text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = 0;
}

const char* EnumValueToName(int32_t value, const ScriptEnumName* table) {
  // The number text is shared by all calls and lasts only until the next unknown value; names from
  // the table stay valid as long as the table does.
  static char text[16];
  for (const ScriptEnumName* row = table; row && row->text; ++row)
    if (row->value == value) return row->text;
  snprintf(text, sizeof text, "%d", int(value));
  return text;
}

int TypeSuffixToType(const char* text, int* type) {
  if (!text) return 0;
  int t;
  switch (text[0]) {
    case '!': t = ST_FLOAT; break;
    case '#': t = ST_DOUBLE; break;
    case '$': t = ST_STRING; break;
    case '%': case '&': t = ST_INT; break;
    default: return 0;
  }
  // "$" in "a$b" is no suffix, because the name would go on behind it. *type is left alone on
  // failure, so callers set their own default first.
  if (ScriptIsIdentChar(Ch(text + 1))) return 0;
  if (type) *type = t;
  return 1;
}

// The buffer must hold SCRIPT_IDENT_MAX + 1 bytes; no size is passed in. The result is the stored
// length, and the cursor goes past the whole name even when it was too long.
int ReadScriptIdentifier(ParseContext* c, char* buffer, int* type) {
  if (buffer) buffer[0] = 0;
  if (!c || !c->cursor) return 0;
  ScriptSkipBlanks(c);
  const char* p = c->cursor;
  if (!IsLetter(Ch(p))) return 0;
  char name[SCRIPT_IDENT_MAX + 1];
  int kept = 0, read = 0;
  bool tooLong = false;
  // read counts each character taken from the source, kept only those stored. tooLong makes error
  // 52 appear once for a name, not once for each extra character.
  auto take = [&](char ch) {
    if (kept < SCRIPT_IDENT_MAX) {
      name[kept++] = ch;
    } else if (!tooLong) {
      tooLong = true;
      name[kept] = 0;
      Raise(c, 52, name);
    }
    ++read;
  };
  while (ScriptIsIdentChar(Ch(p + read))) take(p[read]);
  int suffixType = 0;
  int ch = Ch(p + read);
  if (ch == '!' || ch == '#' || ch == '$' || ch == '%' || ch == '&') {
    int after = Ch(p + read + 1);
    bool ends = after == 0 || after == '\r' || after == '\n' || after == ' ' || after == ')' || after == ',' ||
                after == ':' || after == ';' || after == ']' || IsOperatorChar(after);
    if (ends) {
      // The suffix stays part of the name when there is room: "s$" before a comma gives the name
      // "s$", length 2, and ST_STRING in *type.
      TypeSuffixToType(p + read, &suffixType);
      take(char(ch));
    } else {
      name[kept] = 0;
      Raise(c, 37, name);
    }
  }
  name[kept] = 0;
  c->cursor = p + read;
  if (buffer) memcpy(buffer, name, size_t(kept) + 1);
  if (type) *type = suffixType;
  return kept;
}

// Returns 0 without going back to the starting cursor; callers that want to try something else
// keep their own mark, as ScriptReadConstant does.
int ScriptReadNumber(ParseContext* c, ScriptValue* value) {
  if (!c || !c->cursor || !value) return 0;
  int line = Line(c);
  ScriptSkip(c);
  // Gives the caller a defined int 0 even when no number follows.
  SetInt(value, ST_INT, 0);
  const char* p = c->cursor;
  const char* start = p;
  bool negative = false;
  int base = 10;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  } else if (p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && p[1] == 'b') {
    base = 2;
    p += 2;
  }
  int digits = 0;
  if (base != 10) {
    uint32_t v = 0;
    for (;;) {
      int d = base == 16 ? HexDigitValue(Ch(p)) : (*p == '0' || *p == '1') ? *p - '0' : -1;
      if (d < 0) break;
      v = v * uint32_t(base) + uint32_t(d);
      ++p;
      ++digits;
    }
    c->cursor = p;
    if (!digits) {
      SetLine(c, line);
      return 0;
    }
    // The value is a 32-bit pattern: 0xFFFFFFFF becomes the int -1.
    SetInt(value, ST_INT, int32_t(v));
    return 1;
  }
  // Decimal: the integer digits accumulate in 64 bits (their low 32 bits are the int), the fraction
  // as a double, so that long literals keep their value.
  uint64_t whole = 0;
  while (IsDigit(Ch(p))) {
    whole = whole * 10 + uint64_t(*p - '0');
    ++p;
    ++digits;
  }
  bool fractional = false;
  double fraction = 0, scale = 0.1;
  // Two dots do not belong to the number: "1..5" gives the int 1 and leaves the cursor on the
  // first dot.
  if (*p == '.' && p[1] != '.') {
    ++p;
    fractional = true;
    while (IsDigit(Ch(p))) {
      fraction += (*p - '0') * scale;
      scale *= 0.1;
      ++p;
      ++digits;
    }
  }
  // Digits on one side of the dot are enough, so "5." and ".5" are numbers; a lone sign or dot is
  // not.
  if (!digits) {
    c->cursor = p;
    SetLine(c, line);
    return 0;
  }
  bool scaled = false;
  int exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '-' || *q == '+') expNegative = *q++ == '-';
    // Without a digit behind it the letter is not an exponent: "2em" gives 2 and leaves the cursor
    // on the e.
    if (IsDigit(Ch(q))) {
      while (IsDigit(Ch(q))) {
        // The exponent stops growing once it has reached 1000, so it ends at 9999 at most and a
        // long run of digits cannot overflow the int.
        if (exponent < 1000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (expNegative) exponent = -exponent;
      scaled = true;
      p = q;
    }
  }
  c->cursor = p;
  if (!fractional && !scaled && whole <= 0xFFFFFFFFu) {
    uint32_t v = uint32_t(whole);
    // Negating as unsigned avoids signed overflow: -2147483648 comes out as INT32_MIN. Without a
    // sign 4294967295 becomes -1, the same bits as 0xFFFFFFFF.
    SetInt(value, ST_INT, int32_t(negative ? 0u - v : v));
    return 1;
  }
  double d = double(whole) + fraction;
  if (scaled) d = ScaleByPowerOfTen(d, exponent);
  if (negative) d = -d;
  // A literal its type cannot hold (beyond the largest float, or so small that nothing of it is
  // left) is refused here rather than run as infinity or zero.
  const bool asFloat = (fractional || scaled) && !(ScriptCompileFlags & SCF_DOUBLES);
  const double kept = asFloat ? double(float(d)) : d;
  // Checks the value as it will be stored. 1e-50 is 0 as a float although whole is 1, so it raises
  // 54; with SCF_DOUBLES it fits and passes. A literal 0.0 has no digit other than zero and is
  // accepted.
  if (!std::isfinite(kept) || (kept == 0 && (whole != 0 || fraction != 0))) {
    std::string literal(start, size_t(p - start));
    Raise(c, 54, ("number out of range: " + literal).c_str());
    return 0;
  }
  if (!fractional && !scaled) {
    // An integer too large for 32 bits is kept as a double rather than cut to its low bits.
    SetDouble(value, d, OWNER_TEMP);
  } else if (ScriptCompileFlags & SCF_DOUBLES) {
    SetDouble(value, d, OWNER_TEMP);
  } else {
    SetFloat(value, float(d));
  }
  return 1;
}

int ScriptReadCharLiteral(ParseContext* c, ScriptValue* value) {
  if (!c || !c->cursor || !value) return 0;
  Mark m = Take(c);
  ScriptSkip(c);
  const char* p = c->cursor;
  if (p[0] != '\'' || p[1] == 0) {
    Restore(c, m);
    return 0;
  }
  // Testing p[2] first keeps the look at p[3] inside the text. The form takes four characters, so
  // '\n' gives 10 and moves the cursor by 4.
  if (p[1] == '\\' && p[2] && p[3] == '\'') {
    int code = -1;
    switch (p[2]) {
      case 'n': code = 10; break;
      case 'r': code = 13; break;
      case '\\': code = 92; break;
      case '"': code = 34; break;
      default: break;
    }
    if (code >= 0) {
      SetInt(value, ST_INT, code);
      c->cursor = p + 4;
      return 1;
    }
  }
  if (p[2] == 0) {
    Restore(c, m);
    return 0;
  }
  // The result is the raw byte, without the re-encoding that string literals get: 'A' gives 65,
  // and bytes above 127 stay positive.
  SetInt(value, ST_INT, Ch(p + 1));
  c->cursor = p + 3;
  return 1;
}

int ScriptReadStringLiteral(ParseContext* c, char* buffer, int size, int* encoding) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!c || !c->cursor) return 0;
  Mark m = Take(c);
  ScriptSkip(c);
  const char* p = c->cursor;
  // *encoding works both ways: it brings the default for a literal without a prefix letter and
  // takes back the encoding really used.
  int enc = encoding ? *encoding : 0;
  if (p[0] != '"') {
    if (!IsStringLiteralStart(p)) {
      Restore(c, m);
      return 0;
    }
    enc = p[0] == 'a' ? ceANSI : p[0] == 'd' ? ceDOS : ceUnicode;
    ++p;
  }
  ++p;
  int n = 0;
  int room = size > 0 ? size - 1 : 0;
  auto put = [&](int byte) {
    // Text that does not fit is dropped, but the literal is still read to its closing quote and
    // the call succeeds.
    if (n < room && buffer) buffer[n] = char(byte);
    if (n < room) ++n;
  };
  // Source bytes from 128 up are read as ANSI and converted to the literal's encoding, which may
  // take several bytes for one. Plain ASCII, ANSI and unknown encodings go through unchanged.
  auto putChar = [&](int byte) {
    if (byte < 128 || enc == ceANSI || enc == ceUnknown) {
      put(byte);
      return;
    }
    char one[2] = {char(byte), 0};
    uint32_t cp = 0;
    int valid = 0;
    STR_DecodeChar(one, ceANSI, &cp, &valid);
    char out[4];
    int len = STR_EncodeChar(cp, enc, out, 4);
    if (len <= 0 || len > room - n) return;  // a character that does not fit is dropped whole
    for (int i = 0; i < len; ++i) put(uint8_t(out[i]));
  };
  for (;;) {
    int ch = Ch(p);
    if (ch == '"') break;
    // A literal has to close on its own line: any byte below 32, including the terminator, a
    // newline and a raw tab, makes the read fail with cursor and line put back.
    if (ch < 32) {
      Restore(c, m);
      if (buffer && size > 0) buffer[0] = 0;
      return 0;
    }
    if (ch == '\\') {
      int next = Ch(p + 1);
      if (next == '"' || next == '\\') {
        put(next);
        p += 2;
        continue;
      }
      if (next == 'n' || next == 'r') {
        put(next == 'n' ? 10 : 13);
        p += 2;
        continue;
      }
      // The digits are tested in order, so p + 3 is looked at only when p + 2 is a digit and not
      // the terminator. With fewer than two digits the backslash is kept as text.
      if (next == 'x' && HexDigitValue(Ch(p + 2)) >= 0 && HexDigitValue(Ch(p + 3)) >= 0) {
        int byte = HexDigitValue(Ch(p + 2)) * 16 + HexDigitValue(Ch(p + 3));
        // A zero byte would end the stored text early, so \x00 adds nothing. Other values go in as
        // raw bytes, without conversion.
        if (byte) put(byte);
        p += 4;
        continue;
      }
      // Only the backslash is taken here and the next round reads the character behind it, so "\q"
      // is stored as both characters.
      put('\\');
      ++p;
      continue;
    }
    putChar(ch);
    ++p;
  }
  if (buffer && size > 0) buffer[n] = 0;
  c->cursor = p + 1;
  if (encoding) *encoding = enc;
  return 1;
}

int ScriptReadStringConst(ParseContext* c, ScriptValue* value, int32_t owner) {
  if (!value) return 0;
  // One buffer for all calls, so the function is not reentrant; SetString gives the value its own
  // copy before the next literal overwrites it.
  static char text[SCRIPT_MAX_STRING_LITERAL + 1];
  int enc = ScriptDefaultStringEncoding;
  if (!ScriptReadStringLiteral(c, text, sizeof text, &enc)) return 0;
  if (!SetString(value, text, enc, owner)) {
    Raise(c, 41);
    return 0;
  }
  return 1;
}

// The first character picks the reader, and that choice is final: a malformed number is not tried
// again as a name. On failure cursor and line are back at the start.
int ScriptReadConstant(ParseContext* c, ScriptValue* value, int32_t owner) {
  if (!c || !c->cursor || !value) return 0;
  Mark m = Take(c);
  ScriptSkip(c);
  int ch = Ch(c->cursor);
  // A sign belongs to the number only with a digit or dot behind it, so "-5" is a constant and
  // "-x" is not. In "3-5" the minus never gets here, because ReadOperator takes it after the 3.
  if (IsDigit(ch) || ((ch == '-' || ch == '+' || ch == '.') && (IsDigit(Ch(c->cursor + 1)) || c->cursor[1] == '.'))) {
    if (ScriptReadNumber(c, value)) return 1;
    Restore(c, m);
    return 0;
  }
  if (IsStringLiteralStart(c->cursor)) {
    if (ScriptReadStringConst(c, value, owner)) return 1;
    Restore(c, m);
    return 0;
  }
  if (ch == '\'') {
    if (ScriptReadCharLiteral(c, value)) return 1;
    Restore(c, m);
    return 0;
  }
  char name[SCRIPT_IDENT_MAX + 1];
  if (ReadScriptIdentifier(c, name, nullptr) && ResolveNamedConstant(c->script, name, value, nullptr)) return 1;
  Restore(c, m);
  return 0;
}

namespace {

const char FirmwareCompDate[] = __DATE__;   // "Mmm dd yyyy", the day right-aligned

// With a row "clRed" the name "clred" matches and "ClRed" does not. Both texts must be non-empty,
// since the comparison goes on at their second character.
bool NameMatchesConstant(const char* row, const char* name) {
  return row[0] == name[0] && strcasecmp(row + 1, name + 1) == 0;
}

const ScriptConstRow* FindIntConstant(const char* name) {
  if (!name || !*name) return nullptr;
  // The first letter as written, the rest in any case: indexed, as every identifier passes here.
  static const ScriptNameIndex<ScriptConstRow> index = [] {
    // Built once, on the first lookup, up to the row without a name.
    ScriptNameIndex<ScriptConstRow> built(true);
    for (const ScriptConstRow* row = ScriptIntConstants; row->name; ++row) built.Add(row->name, row);
    built.Seal();
    return built;
  }();
  const ScriptConstRow* found = nullptr;
  if (index.Find(name, &found)) return found;
  // A miss in the index is confirmed by walking the whole table, so an unknown name costs a full
  // scan.
  for (const ScriptConstRow* row = ScriptIntConstants; row->name; ++row)
    if (NameMatchesConstant(row->name, name)) return row;
  return nullptr;
}

// Offsets relative to ScriptCodeStart; only the first ConstBlockCount entries are in use.
uint32_t ConstBlocks[SCRIPT_MAX_CONST_BLOCKS];
int ConstBlockCount;

// The entry of that name in the const blocks (script-space offset), 0 when none. Entries are chained
// by their next pointers; a chain that leaves the written code or runs longer than its block ends.
uint32_t FindConstEntry(const char* name) {
  for (int b = 0; b < ConstBlockCount; ++b) {
    uint32_t block = ScriptCodeStart + ConstBlocks[b];
    // The first test catches an offset so large that the 32-bit sum wrapped round. The block must
    // also lie inside the written code and start with the byte 0xCE.
    if (block < ScriptCodeStart || block + 4 > ScriptCodeEnd || ScriptSpaceArena[block] != 0xCE) continue;
    uint32_t length = ScriptSpaceArena[block + 1] | (uint32_t(ScriptSpaceArena[block + 2]) << 8);
    // The length counts from the byte after 0xCE, low byte first. A length of 0 sets no limit of
    // its own, and the end of the written code takes its place.
    uint32_t blockEnd = length ? block + 1 + length : ScriptCodeEnd;
    if (blockEnd > ScriptCodeEnd) blockEnd = ScriptCodeEnd;
    uint32_t entry = block + 4;
    // The guard ends a chain that links back to itself: a length of 64 allows 64 / 16 + 1 = 5, so
    // at most six entries are visited.
    for (uint32_t guard = 0; entry && guard <= length / 16 + 1; ++guard) {
      if (entry < block + 4 || entry + 16 > blockEnd) break;
      // An entry is four 32-bit words: type, payload, name address and the address of the next
      // entry.
      uint32_t nameAt = ScriptSpace_Read32(entry + 8);
      if (ScriptSpace_InRange(nameAt, ScriptCodeStart, ScriptCodeEnd - ScriptCodeStart)) {
        const char* entryName = ScriptSpace_Text(nameAt);
        size_t room = ScriptCodeEnd - nameAt;
        // memchr makes sure the name ends inside the written code before strcmp reads it. Unlike
        // the built-in names, these must match in case throughout.
        if (memchr(entryName, 0, room) && strcmp(entryName, name) == 0) return entry;
      }
      entry = ScriptSpace_Read32(entry + 12);
    }
  }
  return 0;
}

}  // namespace

// While this is 0, ResolveNamedConstant does not ask ScriptFile_ResolveFormatName.
int ScriptOfferFormatNames;

// Call this before the code space is filled anew; offsets of the earlier code would otherwise go
// on being searched.
void ScriptResetConstBlocks() { ConstBlockCount = 0; }

int ScriptAddConstBlock(uint32_t codeOffset) {
  // A full table refuses the block, and its names then cannot be resolved, so the result needs
  // checking.
  if (ConstBlockCount >= SCRIPT_MAX_CONST_BLOCKS) return 0;
  ConstBlocks[ConstBlockCount++] = codeOffset;
  return 1;
}

// The order decides who wins: built-in names come before const blocks, and const blocks before
// global const symbols, so a script constant cannot replace a built-in of the same name. *item is
// set only for a const block entry.
int ResolveNamedConstant(ScriptContext* ctx, const char* name, ScriptValue* value, const void** item) {
  if (item) *item = nullptr;
  if (!name || !*name || !value) return 0;
  if (strcmp(name, "__LINE__") == 0) {
    SetInt(value, ST_INT, ctx ? ctx->currentLine : 0);
    return 1;
  }
  if (const ScriptConstRow* row = FindIntConstant(name)) {
    SetInt(value, row->type, row->value);
    return 1;
  }
  int32_t marker = 0;
  if (ScriptOfferFormatNames && ScriptFile_ResolveFormatName(name, &marker)) {
    SetInt(value, ST_INT, marker);
    return 1;
  }
  if (ScriptSameNameNoCase(name, "cPI")) {
    SetFloat(value, 3.1415927f);
    return 1;
  }
  if (ScriptSameNameNoCase(name, "cTimestampFrequency")) {
    SetFloat(value, 40000.0f);
    return 1;
  }
  if (ScriptSameNameNoCase(name, "cFirmwareCompDate")) {
    // The one built-in whose value needs a heap copy, so the lookup can return 0 here although the
    // name is known.
    return SetString(value, FirmwareCompDate, ceANSI, OWNER_CONST);
  }
  if (ctx && ctx->compilePass == 1) {
    if (uint32_t entry = FindConstEntry(name)) {
      // Arrays stay where they are (the value addresses their data); other values are copied. Data
      // behind a copied value (text, double) lies in the code space and belongs to the block.
      value->type = ScriptSpace_Read32(entry);
      value->payload = ScriptSpace_Read32(entry + 4);
      if (item) *item = ScriptSpace_At(entry);
      return 1;
    }
  }
  const ScriptSymbol* s = FindSymbol(ctx, 0, name);
  if (s && s->scope == 0 && (s->type & SSF_CONST)) {
    // The const flag and the encoding bits are removed before the type is compared. constValue
    // goes into the payload directly, so for a float it has to hold the bit pattern. Constants of
    // other types are not resolved here.
    uint32_t t = s->type & ~(SSF_CONST | STF_ENCODING);
    if (t == ST_INT || t == ST_FLOAT) {
      SetInt(value, t, int32_t(s->constValue));
      return 1;
    }
  }
  return 0;
}

// Returns the spelling of the built-in, not the caller's, and null for constants declared by the
// script.
const char* ScriptBuiltinConstantName(const char* name) {
  if (!name || !*name) return nullptr;
  if (strcmp(name, "__LINE__") == 0) return "__LINE__";
  if (const ScriptConstRow* row = FindIntConstant(name)) return row->name;
  // These names repeat the ones ResolveNamedConstant tests one by one; a built-in added there has
  // to be added here too.
  for (const char* builtin : {"cPI", "cTimestampFrequency", "cFirmwareCompDate"})
    if (ScriptSameNameNoCase(name, builtin)) return builtin;
  return nullptr;
}

int ScriptConstIntByName(const char* name, int32_t* value) {
  const ScriptConstRow* row = FindIntConstant(name);
  if (!row) return 0;
  if (value) *value = row->value;
  return 1;
}

int ScriptColorConstByName(const char* name, uint32_t* color) {
  const ScriptConstRow* row = FindIntConstant(name);
  if (!row || row->type != ST_COLOR) return 0;
  if (color) *color = uint32_t(row->value);
  return 1;
}

// Several names can share a value; the first row wins, and the prefix, compared in exact case,
// narrows the choice. A null or empty prefix accepts any name.
const char* ScriptConstNameOfValue(int32_t value, const char* prefix) {
  size_t n = prefix ? strlen(prefix) : 0;
  for (const ScriptConstRow* row = ScriptIntConstants; row->name; ++row)
    if (row->value == value && (n == 0 || strncmp(row->name, prefix, n) == 0)) return row->name;
  return nullptr;
}

namespace {

// Skips a balanced (...) or [...] group at the cursor, string and character literals included.
// Raises `error` when the group is not closed.
bool SkipGroup(ParseContext* c, char open, char close, int error) {
  const char* p = c->cursor;
  if (*p != open) return false;
  int depth = 0;
  int lines = 0;
  while (*p) {
    char ch = *p;
    if (ch == '"') {
      ++p;
      while (*p && *p != '"' && *p != '\n') p += (p[0] == '\\' && p[1]) ? 2 : 1;
      // A string left open ends at the newline, which is not taken here, so the main loop still
      // counts the line.
      if (*p == '"') ++p;
      continue;
    }
    if (ch == '\n') ++lines;
    if (ch == open) ++depth;
    if (ch == close && --depth == 0) {
      // Cursor and line move together and only on success; an unclosed group leaves both at the
      // opening bracket.
      c->cursor = p + 1;
      if (c->script) c->script->currentLine += lines;
      return true;
    }
    ++p;
  }
  Raise(c, error);
  return false;
}

// The folded value while an expression is evaluated: no heap data until the end.
struct Folded {
  uint32_t type = ST_INT;   // int kinds, float, double or string
  int32_t i = 0;
  // Holds ST_FLOAT values too. They are narrowed only in ToValue, so the steps in between run in
  // double precision.
  double d = 0;
  int encoding = 0;
  // The buffer makes each Folded large, and EvalExpr keeps one on the stack per operand; raising
  // kMaxFoldDepth costs at least this much more stack for each level.
  char text[SCRIPT_MAX_STRING_LITERAL + 1] = {};
};

bool IsIntKind(uint32_t t) {
  switch (t) {
    case ST_INT: case ST_BYTE: case ST_WORD: case ST_DWORD: case ST_INT16: case ST_BOOL: case ST_COLOR:
      return true;
    default:
      return false;
  }
}
bool IsFloatKind(uint32_t t) { return t == ST_FLOAT || t == ST_DOUBLE; }

// Text counts as the number at its start: "12abc" gives 12 and text without a number 0.
// ScriptParseDouble takes no leading plus, so "+5" gives 0 as well.
int32_t FoldedInt(const Folded& f) {
  if (IsIntKind(f.type)) return f.i;
  if (IsFloatKind(f.type)) return FloatToInt(f.d);
  const char* p = f.text;
  return FloatToInt(ScriptParseDouble(&p, 40));
}
double FoldedDouble(const Folded& f) { return IsIntKind(f.type) ? double(f.i) : f.d; }

// Takes over a value read by the constant readers; its heap data is released.
void FromValue(Folded& f, ScriptValue* v) {
  uint32_t t = v->type & ~STF_ENCODING;
  f.type = t;
  // The encoding sits in bits 20 and 21 of the type word.
  f.encoding = int((v->type >> 20) & 3);
  if (t == ST_FLOAT) {
    f.d = FloatOf(v);
  } else if (t == ST_DOUBLE) {
    f.d = ScriptVal_DoubleOf(v);
    ScriptHeap_Free(v->payload);
  } else if (t == ST_STRING) {
    const char* s = ScriptVal_Text(v);
    snprintf(f.text, sizeof f.text, "%s", s ? s : "");
    ScriptVal_Release(v);
  } else {
    if (!IsIntKind(t)) f.type = ST_INT;
    f.i = int32_t(v->payload);
    // Undoes the change to ST_INT for a raw pointer, so that ToValue hands the address back under
    // its full type.
    if (t & STF_RAWPTR) f.type = v->type;
  }
  // The heap data has been given up by now; an int 0 keeps the caller from using or releasing it
  // again.
  v->type = ST_INT;
  v->payload = 0;
}

// Operands are read with OWNER_TEMP and released in FromValue; only the finished result gets data
// under OWNER_CONST.
void ToValue(const Folded& f, ScriptValue* v) {
  if (f.type == ST_FLOAT) {
    SetFloat(v, float(f.d));
  } else if (f.type == ST_DOUBLE) {
    SetDouble(v, f.d, OWNER_CONST);
  } else if (f.type == ST_STRING) {
    SetString(v, f.text, f.encoding, OWNER_CONST);
  } else {
    SetInt(v, f.type, f.i);
  }
}

// Operators of constant expressions, longest spelling first.
struct OpSpelling {
  const char* text;
  int op;
  bool word;
};
// The first match wins: with "<" ahead of "<<" a shift would be read as a comparison. Spellings
// with the same meaning share a code, such as "%" and MOD.
const OpSpelling Operators[] = {
    {"**", 0x29, false}, {">=", 0x2A, false}, {"<=", 0x2B, false}, {"==", 0x2C, false},
    {"<>", 0x2D, false}, {"!=", 0x2D, false}, {"&&", 0x30, false}, {"||", 0x31, false},
    {"<<", 0x35, false}, {">>", 0x36, false}, {"*", 0x26, false},  {"/", 0x27, false},
    {"%", 0x28, false},  {"+", 0x24, false},  {"-", 0x25, false},  {">", 0x2E, false},
    {"<", 0x2F, false},  {"&", 0x32, false},  {"|", 0x33, false},  {"^", 0x34, false},
    {"MOD", 0x28, true}, {"SHL", 0x35, true}, {"SHR", 0x36, true}, {"AND", 0x30, true},
    {"OR", 0x31, true},  {"BIT_AND", 0x32, true}, {"BIT_OR", 0x33, true}, {"EXOR", 0x34, true},
};

int ReadOperator(ParseContext* c) {
  Mark m = Take(c);
  ScriptSkip(c);
  const char* p = c->cursor;
  for (const OpSpelling& op : Operators) {
    size_t n = strlen(op.text);
    if (strncmp(p, op.text, n) != 0) continue;
    // Keeps a name such as MODE from being read as MOD followed by E. The words are recognised in
    // upper case only.
    if (op.word && ScriptIsIdentChar(Ch(p + n))) continue;
    c->cursor = p + n;
    return op.op;
  }
  Restore(c, m);
  return 0;
}

int EvalExpr(ParseContext* c, Folded& f);

// One operand: a parenthesised expression or one constant term. 1 constant, 0 not.
int EvalOperand(ParseContext* c, Folded& f) {
  ScriptSkip(c);
  if (*c->cursor == '(') {
    ++c->cursor;
    int r = EvalExpr(c, f);
    // EvalExpr stops in front of the closing parenthesis without taking it, so the caller that
    // opened the group has to.
    if (!ScriptAcceptChar(c, ')')) {
      Raise(c, 5);
      return 0;
    }
    // A string result of 3 is reduced to 1; for an operand only constant or not matters.
    return r > 0 ? 1 : 0;
  }
  ScriptValue v{ST_INT, 0};
  if (ScriptReadConstant(c, &v, OWNER_TEMP)) {
    FromValue(f, &v);
    return 1;
  }
  // Moves over the term that is not constant, so that EvalExpr can go on with the operators behind
  // it.
  ScriptSkipTerm(c);
  return 0;
}

// The left operand's type picks the arithmetic: 2 + 1.5 becomes the float 3.5, while 2 * 3.0 turns
// the 3.0 into an int and gives the int 6. Returns false for what is not folded, such as
// comparisons or text on the left of a plus; the expression then counts as not constant.
bool Apply(ParseContext* c, Folded& left, int op, const Folded& right, bool constant) {
  uint32_t lt = left.type;
  switch (op) {
    case 0x24:
    case 0x25:
      if (IsIntKind(lt)) {
        if (right.type == ST_FLOAT || right.type == ST_DOUBLE) {
          double r = FoldedDouble(right);
          left.d = op == 0x24 ? double(left.i) + r : double(left.i) - r;
          left.type = ST_FLOAT;
        } else {
          // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 1
          // gives -2147483648.
          uint32_t r = uint32_t(FoldedInt(right));
          left.i = int32_t(op == 0x24 ? uint32_t(left.i) + r : uint32_t(left.i) - r);
        }
        return true;
      }
      if (IsFloatKind(lt)) {
        double r = FoldedDouble(right);
        left.d = op == 0x24 ? left.d + r : left.d - r;
        return true;
      }
      return false;
    case 0x26:
      if (IsIntKind(lt)) {
        left.i = int32_t(uint32_t(left.i) * uint32_t(FoldedInt(right)));
        return true;
      }
      if (IsFloatKind(lt)) {
        left.d *= FoldedDouble(right);
        return true;
      }
      return false;
    case 0x27: {
      if (!IsIntKind(lt)) return false;
      int32_t r = FoldedInt(right);
      if (r == 0) {
        // The quotient is set to 0 so that evaluation can go on after error 12.
        left.i = 0;
        if (constant) Raise(c, 12);
      } else if (left.i == INT32_MIN && r == -1) {
        left.i = INT32_MIN;   // the one quotient that does not fit wraps instead of trapping
      } else {
        left.i /= r;
      }
      return true;
    }
    case 0x29:
      // The result is a double even for two ints: 2 ** 3 gives 8.0.
      left.d = std::pow(FoldedDouble(left), FoldedDouble(right));
      left.type = ST_DOUBLE;
      return true;
    case 0x32: case 0x33: case 0x34: case 0x35: case 0x36: {
      // Both sides must be int kinds. Shift counts are taken modulo 32, so 1 << 33 gives 2, and a
      // right shift keeps the sign, so -8 >> 1 gives -4.
      if (!IsIntKind(lt) || !IsIntKind(right.type)) return false;
      uint32_t a = uint32_t(left.i), b = uint32_t(right.i);
      if (op == 0x32) a &= b;
      else if (op == 0x33) a |= b;
      else if (op == 0x34) a ^= b;
      else if (op == 0x35) a <<= (b & 31);
      else a = uint32_t(left.i >> (b & 31));
      left.i = int32_t(a);
      return true;
    }
    default:
      return false;
  }
}

// Folding recurses through parentheses; outside text must not be able to exhaust the stack.
constexpr int kMaxFoldDepth = 64;
int foldDepth;

// The destructor lowers the count on every way out of EvalExpr. A missed decrement would add up
// until each expression was refused as too deep.
struct FoldDepthGuard {
  FoldDepthGuard() { ++foldDepth; }
  ~FoldDepthGuard() { --foldDepth; }
};

// Returns 1 for a constant, 3 when it starts with a string literal and 0 when it is not constant.
// Operators apply in the order they are read, without precedence: 2+3*4 goes from 2 to 5 to 20,
// and 2+(3*4) gives 14.
int EvalExpr(ParseContext* c, Folded& f) {
  FoldDepthGuard guard;
  if (foldDepth > kMaxFoldDepth) {
    Raise(c, 41);
    ScriptSkipTerm(c);
    return 0;
  }
  ScriptSkip(c);
  // Drops only the "#"; the parenthesis stays and is handled as a group below.
  if (c->cursor[0] == '#' && c->cursor[1] == '(') ++c->cursor;
  int result;
  const char* p = c->cursor;
  if (IsStringLiteralStart(p)) {
    ScriptValue v{ST_INT, 0};
    result = ScriptReadStringConst(c, &v, OWNER_TEMP) ? 3 : 0;
    if (result) FromValue(f, &v);
  } else if (*p == '&') {
    // An address is not folded; the term behind the sign is only skipped.
    ++c->cursor;
    ScriptSkipTerm(c);
    result = 0;
  } else if (*p == '(') {
    ++c->cursor;
    result = EvalExpr(c, f);
    if (!ScriptAcceptChar(c, ')')) {
      Raise(c, 5);
      result = 0;
    }
  } else if (*p == '[') {
    SkipGroup(c, '[', ']', 7);
    result = 0;
  } else {
    ScriptValue v{ST_INT, 0};
    if (ScriptReadConstant(c, &v, OWNER_TEMP)) {
      FromValue(f, &v);
      result = 1;
    } else {
      ScriptSkipTerm(c);
      result = 0;
    }
  }
  for (;;) {
    const char* before = c->cursor;
    int op = ReadOperator(c);
    if (op) {
      Folded right;
      int r = EvalOperand(c, right);
      if (!r) result = 0;
      // Once result is 0, f no longer holds a usable value, and the remaining operators and
      // operands are read only to move the cursor.
      if (result && !Apply(c, f, op, right, result > 0)) result = 0;
      continue;
    }
    int ch = ScriptSkip(c);
    const char* q = c->cursor;
    // The ending character is left for the caller. A newline turns up here only without
    // SCF_MULTILINE, since ScriptSkip passes over it otherwise.
    if (ch == ')' || ch == ']' || ch == 0 || ch == ';' || ch == ',' || ch == '\n' || ch == '\r') break;
    if (IsStringLiteralStart(q)) {
      // The text is thrown away; the literal is read only to get behind it.
      char skip[2];
      int enc = 0;
      ScriptReadStringLiteral(c, skip, sizeof skip, &enc);
    } else if (ch == '(') {
      ++c->cursor;
      Folded inner;
      int r = EvalExpr(c, inner);
      if (!ScriptAcceptChar(c, ')')) {
        Raise(c, 5);
        r = 0;
      }
      if (!r) result = 0;
    } else if (ch == '.') {
      ++c->cursor;
      ScriptSkipTerm(c);
      result = 0;
    } else if (ch == '[') {
      SkipGroup(c, '[', ']', 7);
      result = 0;
    }
    // When no branch has moved the cursor, the character is unknown here; without this exit the
    // loop would meet it for ever.
    if (c->cursor == before || c->cursor == q) break;
  }
  return result;
}

}  // namespace

int EvalConstantExpression(ParseContext* c, ScriptValue* value) {
  if (!c || !c->cursor) return 0;
  // Static, so calls must not overlap; nested parentheses use their own Folded inside EvalExpr. It
  // is cleared each time because FromValue and Apply set only the fields their type needs.
  static Folded f;
  f = Folded{};
  int result = EvalExpr(c, f);
  if (value) {
    // The value is written in either case, so a 0 in it proves nothing; the result tells whether
    // the expression was constant.
    if (result > 0) ToValue(f, value);
    else SetInt(value, ST_INT, 0);
  }
  return result;
}

int32_t ScriptEvalConstInt(ParseContext* c) {
  if (!c || !c->cursor) return 0;
  static Folded f;
  f = Folded{};
  // Gives 0 for an expression that is not constant and also for a float or string constant, so a
  // caller cannot tell these from a real 0.
  if (EvalExpr(c, f) <= 0 || !IsIntKind(f.type)) return 0;
  return f.i;
}

int ScriptSkipTerm(ParseContext* c) {
  if (!c || !c->cursor) return 0;
  ScriptValue v{ST_INT, 0};
  Mark m = Take(c);
  if (ScriptReadConstant(c, &v, OWNER_TEMP)) {
    // The constant was read only to get past it, and a string or double among them has a heap
    // block to give back.
    ScriptVal_Release(&v);
    return 1;
  }
  Restore(c, m);
  ScriptSkip(c);
  if (*c->cursor == '(') {
    SkipGroup(c, '(', ')', 5);
    return 0;
  }
  // Walks a chain such as list.items[2].get(x): a name, the groups directly behind it, then a dot
  // that leads to the next name.
  while (ReadScriptIdentifier(c, nullptr, nullptr)) {
    while (*c->cursor == '(' || *c->cursor == '[') {
      if (!SkipGroup(c, *c->cursor, *c->cursor == '(' ? ')' : ']', *c->cursor == '(' ? 5 : 7)) return 0;
    }
    if (*c->cursor != '.') break;
    ++c->cursor;
  }
  return 0;
}

namespace {

double ParseNumber(const char** cursor, int n, bool allowPlus) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  // A negative n stands for at most 255 characters.
  int limit = n < 0 ? 255 : n;
  const char* end = p + limit;
  // Reads as 0 from the limit on, so the limit acts like the end of the text.
  auto at = [&](const char* q) { return q < end ? Ch(q) : 0; };
  while (at(p) == ' ') ++p;
  bool neg = false;
  if (at(p) == '-' || (allowPlus && at(p) == '+')) neg = *p++ == '-';
  uint32_t whole = 0, frac = 0;
  int wholeDigits = 0, fracDigits = 0;
  while (IsDigit(at(p))) {
    whole = whole * 10 + uint32_t(*p++ - '0');
    ++wholeDigits;
  }
  if (at(p) == '.' && at(p + 1) != '.') {
    ++p;
    while (IsDigit(at(p))) {
      frac = frac * 10 + uint32_t(*p++ - '0');
      ++fracDigits;
    }
  }
  if (wholeDigits + fracDigits == 0) return 0;   // no number: the cursor stays
  double v = double(frac);
  // "2.25" gives frac = 25 with two digits; two steps of 0.1 make it 0.25, and adding whole gives
  // 2.25.
  for (int i = 0; i < fracDigits; ++i) v *= 0.1;
  v += whole;
  if (at(p) == 'e' || at(p) == 'E') {
    const char* q = p + 1;
    bool eneg = false;
    if (at(q) == '-' || at(q) == '+') eneg = *q++ == '-';
    if (IsDigit(at(q))) {
      int e = 0;
      while (IsDigit(at(q))) {
        if (e < 1000) e = e * 10 + (*q - '0');
        ++q;
      }
      if (eneg) e = -e;
      v = ScaleByPowerOfTen(v, e);
      p = q;
    }
  }
  // The limit fell inside a run of digits, as in "12345" with n = 3: the cut number is not
  // returned and the cursor stays. This looks at the character at the limit itself, so that one
  // must be readable too.
  if (p >= end && IsDigit(Ch(p))) return -3e37;
  *cursor = p;
  return neg ? -v : v;
}

}  // namespace

// Rounds to float precision and accepts a leading plus; ScriptParseDouble does neither.
double ScriptParseFloat(const char** cursor, int n) { return double(float(ParseNumber(cursor, n, true))); }
double ScriptParseDouble(const char** cursor, int n) { return ParseNumber(cursor, n, false); }

int ScriptQuoteString(const char* text, char* buffer, int n) {
  // The two quotes and the terminator need 3 bytes; a smaller buffer gets an empty text.
  if (!buffer || n < 3) {
    if (buffer && n > 0) buffer[0] = 0;
    return 0;
  }
  int w = 0;
  buffer[w++] = '"';
  for (const char* p = text ? text : ""; *p; ++p) {
    char esc = *p == '\r' ? 'r' : *p == '\n' ? 'n' : *p == '"' ? '"' : *p == '\\' ? '\\' : 0;
    int need = esc ? 2 : 1;
    // Keeps room for the closing quote and the terminator, and an escape goes in whole or not at
    // all. With n = 5 "ab" just fits, and a third character would be dropped.
    if (w + need + 2 > n) break;
    if (esc) {
      buffer[w++] = '\\';
      buffer[w++] = esc;
    } else {
      buffer[w++] = *p;
    }
  }
  buffer[w++] = '"';
  buffer[w] = 0;
  return w;
}

int ScriptUnquoteString(const char* text, char* buffer, int n) {
  if (!buffer || n <= 0) return 0;
  buffer[0] = 0;
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  // The result 0 stands both for text without an opening quote and for an empty quoted text.
  if (*text != '"') return 0;
  ++text;
  int w = 0;
  // A missing closing quote is accepted, and text longer than the buffer is cut at n - 1
  // characters.
  while (*text && *text != '"' && w < n - 1) {
    char ch = *text++;
    if (ch == '\\' && *text) {
      char e = *text++;
      ch = e == 'r' ? '\r' : e == 'n' ? '\n' : e;
    }
    buffer[w++] = ch;
  }
  buffer[w] = 0;
  return w;
}
