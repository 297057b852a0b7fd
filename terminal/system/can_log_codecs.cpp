/*
 * Turns CAN message, signal, expression and multiplexer records into one-line texts and back.
 * Writers add their fields to an Out over the caller's buffer, which cuts and terminates the text
 * as it grows. Readers point the shared IntpCursor at the text through a CursorScope, then loop:
 * read a key, read the value that key calls for, and go on while NextField finds a comma. The
 * cursor is global, so a reader that runs inside another one has to leave it as found. A signal
 * text embeds the multiplexer text, both when written and when read.
 */
#include "terminal/system/can_log_codecs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/script/calc_arg.h"

namespace {
// Builds one record text within a fixed buffer; what does not fit is cut.
struct Out {
  // The buffer belongs to the caller. With a size above 0, n stays below size, so p[n] has room
  // for the terminator.
  char* p;
  int size, n = 0;
  Out(char* buf, int sz) : p(buf), size(sz) {
    if (size > 0) p[0] = 0;
  }
  void Add(const char* text) {
    // Stops at size - 1 characters: with size 4, "abcdef" leaves "abc" and n = 3. With size 0
    // nothing is written, not even the terminator.
    for (; *text && n + 1 < size; ++text) p[n++] = *text;
    if (size > 0) p[n] = 0;
  }
  void Fmt(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // One call yields at most 127 characters; the longer texts of a record go through Quoted,
    // which has no such limit.
    char tmp[128];
    va_list ap;
    va_start(ap, format);
    vsnprintf(tmp, sizeof tmp, format, ap);
    va_end(ap);
    Add(tmp);
  }
  // ",key=" and the shortest text that reads back as the value ("%g"'s layout, C locale).
  void Number(const char* key, double value) {
    char text[40];
    REC_FormatNumber(value, text, sizeof text);
    Add(",");
    Add(key);
    Add("=");
    Add(text);
  }
  void Quoted(const char* key, const char* text, int maxLen) {
    Add(key);
    Add("=\"");
    for (int i = 0; i < maxLen && text[i]; ++i) {
      uint8_t c = uint8_t(text[i]);
      // Control characters are dropped, and a quote or backslash gets a backslash in front, so
      // that a quote within the text does not end it for a reader. maxLen counts source
      // characters, so the output can be longer.
      if (c < 32) continue;
      char one[3] = {0, 0, 0};
      if (c == '"' || c == '\\') {
        one[0] = '\\';
        one[1] = char(c);
      } else {
        one[0] = char(c);
      }
      Add(one);
    }
    Add("\"");
  }
};

// A comma would split the field and a zero would end the text, so these, blanks and control
// characters become '?'. The cast keeps codes from 128 up from counting as negative, so they pass
// unchanged.
char SafeChar(char c) { return uint8_t(c) < 33 || c == ',' ? '?' : c; }

// The parser works on the display interpreter's cursor, which it saves and restores.
struct CursorScope {
  const char* saved;
  // The initialiser saves the cursor before the body moves it, and the destructor restores it on
  // every return path. This lets CanLogParseMux run in the middle of CanLogParseSig.
  explicit CursorScope(const char* text) : saved(IntpCursor) { IntpCursor = text; }
  ~CursorScope() { IntpCursor = saved; }
};

void SkipBlanks() {
  while (*IntpCursor == ' ' || *IntpCursor == '\t') ++IntpCursor;
}

// An unsigned number: decimal, or hexadecimal after "0x" or "$".
uint32_t ReadUnsigned() {
  SkipBlanks();
  int base = 10;
  if (IntpCursor[0] == '$') {
    base = 16;
    ++IntpCursor;
  } else if (IntpCursor[0] == '0' && (IntpCursor[1] == 'x' || IntpCursor[1] == 'X')) {
    base = 16;
    IntpCursor += 2;
  }
  int negative = 0;
  if (base == 10 && *IntpCursor == '-') {
    negative = 1;
    ++IntpCursor;
  }
  uint32_t v = 0;
  for (;;) {
    int c = *IntpCursor, d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // For "0x1F" this gives 1, then 1 * 16 + 15 = 31. Without any digit the result stays 0.
    v = v * uint32_t(base) + uint32_t(d);
    ++IntpCursor;
  }
  // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF, which the cast to int32_t in the callers
  // turns back into -1.
  return negative ? 0u - v : v;
}

double ReadDouble() {
  SkipBlanks();
  char* end = nullptr;
  double v = std::strtod(IntpCursor, &end);
  // Without a number the cursor stays where it is and the value is 0. "fa=,of=2" thus sets the
  // factor to 0 and goes on with the next key.
  if (end == IntpCursor) return 0.0;
  IntpCursor = end;
  return v;
}

void ReadText(char* buf, int len) { REC_ReadStringValue(buf, len); }

char ReadChar() {
  SkipBlanks();
  char c = *IntpCursor;
  // A comma is left for NextField and reported as 0; stepping over it here would end the record at
  // this field.
  if (c && c != ',') ++IntpCursor;
  return c == ',' ? 0 : c;
}

int32_t ReadExpr() { return REC_ReadIntValue(); }

// 1 when a ',' follows (consumed), so another key may come.
int NextField() {
  SkipBlanks();
  if (*IntpCursor != ',') return 0;
  ++IntpCursor;
  return 1;
}

// Packs the letters as REC_ReadKey's result is compared: 'i' and 'd' give 0x69 and 0x64, together
// 0x6964.
int Key(char a, char b) { return (a << 8) | b; }
}  // namespace

int CanLogFormatMux(const CDB_Signal* s, char* out, int size) {
  Out o(out, size > 21 ? 21 : size);   // the field is cut to 20 characters
  if (s->muxNbits > 0)
    o.Fmt("mu=(%ld,%d,%d,%c)", long(int32_t(s->muxValue)), s->muxFirstBit, s->muxNbits, SafeChar(s->muxByteOrder));
  return o.n;
}

int CanLogFormatMsg(const CDB_Message* m, char* out, int size) {
  Out o(out, size);
  // The id is printed unsigned, so -1 becomes 0xFFFFFFFF, which ReadUnsigned and the cast turn
  // back into -1.
  o.Fmt("id=0x%08X,bn=%d,", uint32_t(m->id), m->bus);
  o.Quoted("mn", m->name, 40);
  o.Add(",");
  o.Quoted("nn", m->senderNode, 40);
  o.Fmt(",wi=%d", m->interval);
  return o.n;
}

int CanLogFormatSig(const CDB_Signal* s, char* out, int size) {
  Out o(out, size);
  o.Fmt("id=0x%08X,", uint32_t(s->messageId));
  o.Quoted("sn", s->name, 40);
  o.Fmt(",ty=%c,", SafeChar(s->type));
  o.Quoted("un", s->unit, 8);
  o.Number("fa", s->factor);
  o.Number("of", s->offset);
  o.Number("mi", s->minimum);
  o.Number("ma", s->maximum);
  o.Fmt(",sb=%d,nb=%d,bo=%c", s->firstBit, s->nbits, SafeChar(s->byteOrder));
  char mux[24];
  if (CanLogFormatMux(s, mux, sizeof mux) > 0) {
    o.Add(",");
    o.Add(mux);
  }
  return o.n;
}

int CanLogFormatExpr(const CDB_Expression* e, char* out, int size) {
  Out o(out, size);
  o.Quoted("ex", e->text, 40);
  o.Add(",");
  o.Quoted("na", e->name, 40);
  o.Number("mi", e->minimum);
  o.Number("ma", e->maximum);
  return o.n;
}

int CanLogParseMsg(const char* text, CDB_Message* m) {
  // Done ahead of the null check, so a null text also leaves a reset record.
  CDB_InitMessage(m);
  if (!text) return 0;
  CursorScope scope(text);
  int keys = 0, haveBus = 0;
  for (;;) {
    int k = REC_ReadKey();
    if (k == Key('i', 'd')) m->id = int32_t(ReadUnsigned());
    else if (k == Key('b', 'n')) {
      m->bus = uint8_t(ReadUnsigned());
      haveBus = 1;
    } else if (k == Key('m', 'n')) ReadText(m->name, 40);
    else if (k == Key('n', 'n')) ReadText(m->senderNode, 40);
    else if (k == Key('w', 'i')) m->interval = uint16_t(ReadUnsigned());
    else break;
    ++keys;
    if (!NextField()) break;
  }
  // Without a "bn" key the bus comes from the top two bits of the id: 0x40000123 gives bus 1. The
  // shift must be unsigned, as a negative id would otherwise drag its sign bits into the bus
  // number.
  if (keys && !haveBus) m->bus = uint8_t(uint32_t(m->id) >> 30);
  return keys > 0;
}

int CanLogParseMux(const char* text, CDB_Signal* s) {
  if (!text) return 0;
  CursorScope scope(text);
  SkipBlanks();
  if (*IntpCursor == '"') ++IntpCursor;
  SkipBlanks();
  if (*IntpCursor != '(') return 0;
  ++IntpCursor;
  SkipBlanks();
  // The old value, position and width are cleared once the parenthesis is found; a text without
  // one returns above and leaves the signal untouched.
  s->muxValue = 0;
  s->muxFirstBit = s->muxNbits = 0;
  if (std::strncmp(IntpCursor, "MUX_SIGNAL", 10) == 0) {
    IntpCursor += 10;
  } else {
    // The later fields are optional. When one comma is missing, the NextField calls after it fail
    // at the same spot, so "(5)" gives value 5 with position and width 0.
    s->muxValue = ReadExpr();
    if (NextField()) s->muxFirstBit = int16_t(ReadExpr());
    if (NextField()) s->muxNbits = int16_t(ReadExpr());
    if (NextField()) {
      char c = ReadChar();
      // In "(3,8,4,)" the character read is the closing parenthesis, which must not become the
      // byte order.
      if (c && c != ')') s->muxByteOrder = c;
    }
  }
  SkipBlanks();
  if (*IntpCursor == ')') ++IntpCursor;
  if (*IntpCursor == '"') ++IntpCursor;
  return 1;
}

int CanLogParseSig(const char* text, CDB_Signal* s) {
  CDB_InitSignal(s);
  if (!text) return 0;
  CursorScope scope(text);
  int keys = 0;
  for (;;) {
    // Keys may come in any order and a repeated one overwrites the earlier value. The name is
    // accepted under "sn" or "vn", though CanLogFormatSig writes "sn".
    int k = REC_ReadKey();
    if (k == Key('i', 'd')) s->messageId = int32_t(ReadUnsigned());
    else if (k == Key('s', 'n') || k == Key('v', 'n')) ReadText(s->name, 40);
    else if (k == Key('t', 'y')) s->type = ReadChar();
    else if (k == Key('b', 'o')) s->byteOrder = ReadChar();
    else if (k == Key('u', 'n')) ReadText(s->unit, 8);
    else if (k == Key('f', 'a')) s->factor = ReadDouble();
    else if (k == Key('o', 'f')) s->offset = ReadDouble();
    else if (k == Key('m', 'i')) s->minimum = ReadDouble();
    else if (k == Key('m', 'a')) s->maximum = ReadDouble();
    else if (k == Key('s', 'b')) s->firstBit = int16_t(ReadExpr());
    else if (k == Key('n', 'b')) s->nbits = int16_t(ReadExpr());
    else if (k == Key('m', 'u')) {
      // The multiplexer parser keeps its own cursor; continue behind what it consumed.
      const char* start = IntpCursor;
      CanLogParseMux(start, s);
      SkipBlanks();
      if (*IntpCursor == '"') ++IntpCursor;
      if (*IntpCursor == '(') {
        // CanLogParseMux has put the cursor back at the start of the value, so the group is
        // stepped over here by counting parentheses. For "(3,(8),4)" the depth runs 1, 2, 1, 0 and
        // the loop ends behind the last one. An unclosed group ends at the terminator.
        int depth = 0;
        while (*IntpCursor) {
          if (*IntpCursor == '(') ++depth;
          if (*IntpCursor == ')' && --depth == 0) {
            ++IntpCursor;
            break;
          }
          ++IntpCursor;
        }
        if (*IntpCursor == '"') ++IntpCursor;
      }
    } else break;
    ++keys;
    if (!NextField()) break;
  }
  // Checked after the loop because type and width are separate keys in any order; CanLogFormatSig
  // writes "ty" before "nb".
  if ((s->type == 'F' || s->type == 'f') && s->nbits == 64) s->type = 'D';
  return keys > 0;
}

int CanLogParseExpr(const char* text, CDB_Expression* e) {
  CDB_InitExpression(e);
  if (!text) return 0;
  CursorScope scope(text);
  int keys = 0;
  for (;;) {
    int k = REC_ReadKey();
    if (k == Key('e', 'x')) ReadText(e->text, 40);
    else if (k == Key('n', 'a')) ReadText(e->name, 40);
    else if (k == Key('m', 'i')) e->minimum = ReadDouble();
    else if (k == Key('m', 'a')) e->maximum = ReadDouble();
    else break;
    ++keys;
    if (!NextField()) break;
  }
  return keys > 0;
}
