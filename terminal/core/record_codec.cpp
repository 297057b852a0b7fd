/*
 * Writes and reads the terminal's definitions as text records of two-character keys, such as
 * xp=10,yp=20, and also keeps the drawing rectangle and the reason for a page switch.
 * REC_SetOutput comes before any writer; each field is then appended at IntpOutCursor with a
 * trailing comma, and REC_EndFields removes the last one. A reader expects IntpCursor behind a tag
 * such as "ms " and gives ReadKeys a handler for its keys. Writers leave out many fields that hold
 * the reader's default, so a default must be changed on both sides together.
 */
#include "terminal/core/record_codec.h"
#include "terminal/core/log_call.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "terminal/can/candb_signal_def.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

namespace {
// Lets REC_EndFields see whether anything was written, so it does not look at the byte before the
// buffer.
char* outStart;

// A number of the signal records over the whole float range ("3.40282e+38"), read with '.' in any
// locale; the cursor moves past it. Nothing readable gives 0 and leaves the cursor.
double ReadWideFloat() {
  INTP_SkipSpaces();
  const char* p = IntpCursor;
  bool negative = false;
  // The sign is taken here because from_chars does not accept a leading plus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
  if (result.ptr == p) return 0;
  if (result.ec == std::errc::result_out_of_range) value = 0;
  IntpCursor = result.ptr;
  if (value != value) return 0;
  if (value > FLT_MAX) value = FLT_MAX;   // the record's fields are floats
  return negative ? -value : value;
}

char pageSwitchReason[128];
APPL_DrawRectRec drawRect;
APPL_ChangedAreaRec changedArea;
int pageScaled, pageDesignWidth, pageDesignHeight;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Scales a coordinate from the designed extent of the page to the screen's.
void Scale(int32_t* v, int design, int screen) {
  if (!v || !pageScaled || design < 1) return;
  // With a design width of 320 and a screen of 480, 160 becomes 240. The product is formed in 64
  // bits, and the result is held within -480 to 479. A design size below 1 was turned away above,
  // which also rules out a division by zero.
  int64_t scaled = static_cast<int64_t>(*v) * screen / design;
  *v = static_cast<int32_t>(scaled < -screen ? -screen : (scaled > screen - 1 ? screen - 1 : scaled));
}

// Scaling comes before the offset, so delta counts screen pixels. The CalcAbsolute flags are
// tested only after CalcSum has read the expression, and the unsigned sum wraps instead of
// overflowing.
int32_t ReadCoordinate(int horizontal, int delta) {
  int32_t v = CalcSum(0);
  if (horizontal && !CalcAbsoluteX) APPL_ScaleX(&v);
  if (!horizontal && !CalcAbsoluteY) APPL_ScaleY(&v);
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
}


// Packs two characters into one integer, v and n into 0x766E. It has to stay constexpr because the
// readers use it in case labels.
constexpr int Key(char a, char b) { return (static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b); }

int IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int IsKeyFirst(char c) { return c >= 'a' && c <= 'z'; }
int IsKeySecond(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void SkipBlanks() {
  while (*IntpCursor == ' ' || *IntpCursor == '\t') ++IntpCursor;
}

int AcceptComma() {
  SkipBlanks();
  if (*IntpCursor != ',') return 0;
  ++IntpCursor;
  return 1;
}

// Appends up to n bytes, never past the output limit, and keeps the output terminated.
void Append(const char* text, size_t n) {
  if (!IntpOutCursor || !IntpOutLimit || IntpOutCursor > IntpOutLimit) return;
  // IntpOutLimit is the last byte, kept for the terminator, so room counts text only and whatever
  // does not fit is cut off.
  size_t room = static_cast<size_t>(IntpOutLimit - IntpOutCursor);
  if (n > room) n = room;
  std::memcpy(IntpOutCursor, text, n);
  IntpOutCursor += n;
  *IntpOutCursor = 0;
}

void Append(const char* text) { Append(text, std::strlen(text)); }

void AppendKey(char k1, char k2) {
  const char key[3] = {k1, k2, '='};
  Append(key, 3);
}

void PutFormatted(char k1, char k2, const char* format, ...) __attribute__((format(printf, 3, 4)));
void PutFormatted(char k1, char k2, const char* format, ...) {
  char value[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(value, sizeof value, format, args);
  va_end(args);
  AppendKey(k1, k2);
  Append(value);
  Append(",", 1);
}

// A first byte of 0xFF, the erased state, or a blank or control character means that there is no
// text.
int Exists(const char* text) {
  uint8_t c = static_cast<uint8_t>(text[0]);
  return c > ' ' && c < 0xFF;
}

// The shared loop of every record reader: a known key is read by the handler, an unknown key's
// value is stepped over; a ',' continues, anything else ends the record with 1. A record that ends
// where a key was expected gives 1 only on ';'. A handler returning -1 stops with result 0.
template <typename Handler>
int ReadKeys(Handler handler, int quotedName = 0, char* nameField = nullptr, int nameLen = 0) {
  if (!IntpCursor) return 0;
  for (;;) {
    SkipBlanks();
    // A quoted value without a key goes to nameField, so a record may start with "Speed" instead
    // of vn="Speed".
    if (quotedName && *IntpCursor == '"') {
      REC_ReadStringValue(nameField, nameLen);
    } else {
      int key = REC_ReadKey();
      if (!key) return *IntpCursor == ';' ? 1 : 0;
      int handled = handler(key);
      if (handled < 0) return 0;
      // Stepping over unknown keys lets a record with extra fields still be read.
      if (!handled) REC_SkipValue();
    }
    SkipBlanks();
    if (*IntpCursor != ',') return 1;
    ++IntpCursor;
  }
}

// The low half of the byte is the horizontal factor and the high half the vertical one; a 0 in
// either is raised to 1. Zooms are kept in sixteenths: 0x23 gives zoomX 48 and zoomY 32, and 0
// gives 16 for both.
void SetZoomFromByte(EEP_DisplDef& d, int32_t value) {
  uint8_t v = static_cast<uint8_t>(value);
  if ((v & 0x0F) == 0) v |= 1;
  if (v < 16) v |= 0x10;
  d.zoomX = static_cast<uint8_t>((v & 15) * 16);
  d.zoomY = static_cast<uint8_t>(v & 0xF0);
}

int DisplayTypeIsColour() { return TerminalConstants.display_type > 1; }
}  // namespace

// Terminates the buffer at once, so it reads as an empty text until a field is written. Without a
// usable buffer all three pointers become null, and Append then drops everything.
void REC_SetOutput(char* buf, int size) {
  if (!buf || size < 1) {
    IntpOutCursor = nullptr;
    IntpOutLimit = nullptr;
    outStart = nullptr;
    return;
  }
  buf[0] = 0;
  IntpOutCursor = buf;
  IntpOutLimit = buf + size - 1;
  outStart = buf;
}

void REC_PutInt(char k1, char k2, int32_t value) { PutFormatted(k1, k2, "%d", value); }
void REC_PutLong(char k1, char k2, int32_t value) { PutFormatted(k1, k2, "%ld", static_cast<long>(value)); }
void REC_PutHex(char k1, char k2, uint32_t value) { PutFormatted(k1, k2, "0x%8.8lX", static_cast<unsigned long>(value)); }
void REC_PutFloat(char k1, char k2, float value) {
  char text[40];
  REC_FormatFloat(value, text, sizeof text);
  PutFormatted(k1, k2, "%s", text);
}

namespace {
// "%.Ng" in the C locale's form (a decimal comma of the desktop's locale would split a field),
// N the digits of the shortest text that reads back as the value, and at least the 6 of plain
// "%g": a value that needs no more is written as "%g" always wrote it, and no other gets a digit
// more than it needs. A float is read back as a float. The shortest digits are laid out as "%g"
// lays out its own: "%g" of that many digits gives the same digits, the nearest ones to the value.
template <class T>
int FormatShortest(T value, char* out, int size) {
  if (!out || size < 1) return 0;
  char sci[64];
  // The type of value matters here: 0.1f yields the single digit 1, while the same value widened
  // to a double would need many more.
  const char* sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  char text[64];
  int n = 0;
  if (!std::isfinite(value)) {   // "inf", "-inf", "nan" as "%g" writes them
    n = static_cast<int>(sciEnd - sci);
    std::memcpy(text, sci, static_cast<size_t>(n));
  } else if (value != 0 && std::fabs(value) < std::numeric_limits<T>::min()) {
    // Below the normal range a value keeps fewer digits than its text shows: "%g" and more digits
    // until the text reads back.
    for (int digits = 6; digits <= 17; ++digits) {
      n = static_cast<int>(
          std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, digits).ptr - text);
      T back = 0;
      auto read = std::from_chars(text, text + n, back, std::chars_format::general);
      if (read.ec != std::errc() || back == value) break;
    }
  } else {
    const char* p = sci;
    if (*p == '-') text[n++] = *p++;
    char digits[24];
    int count = 0;
    for (; p < sciEnd && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9' && count < 20) digits[count++] = *p;
    int exponent = 0;
    // Steps over the plus of e+02, which from_chars would refuse, but keeps the minus of e-05.
    std::from_chars(p < sciEnd ? p + 1 + (p[1] == '+') : sciEnd, sciEnd, exponent);
    // As with %g, the scientific form is used below an exponent of -4 or from the precision
    // upward. 1000000 has one digit, so the precision is 6 and the exponent 6 gives 1e+06; 1234567
    // has seven digits and stays as it is.
    const int precision = count > 6 ? count : 6;
    if (exponent < -4 || exponent >= precision) {
      text[n++] = digits[0];
      if (count > 1) {
        text[n++] = '.';
        for (int i = 1; i < count; ++i) text[n++] = digits[i];
      }
      text[n++] = 'e';
      text[n++] = exponent < 0 ? '-' : '+';
      const int magnitude = exponent < 0 ? -exponent : exponent;
      if (magnitude < 10) text[n++] = '0';
      n = static_cast<int>(std::to_chars(text + n, text + sizeof text, magnitude).ptr - text);
    } else if (exponent < 0) {
      text[n++] = '0';
      text[n++] = '.';
      // 0.00012 has the digits 12 and the exponent -4, so three zeros go in behind the point.
      for (int i = -1; i > exponent; --i) text[n++] = '0';
      for (int i = 0; i < count; ++i) text[n++] = digits[i];
    } else {
      // Places without a digit before the point are filled with zeros: 12 with exponent 3 becomes
      // 1200, while 125 with exponent 1 becomes 12.5.
      for (int i = 0; i <= exponent; ++i) text[n++] = i < count ? digits[i] : '0';
      if (count > exponent + 1) {
        text[n++] = '.';
        for (int i = exponent + 1; i < count; ++i) text[n++] = digits[i];
      }
    }
  }
  if (n > size - 1) n = size - 1;
  std::memcpy(out, text, static_cast<size_t>(n));
  out[n] = 0;
  return n;
}
}  // namespace

int REC_FormatNumber(double value, char* out, int size) { return FormatShortest(value, out, size); }
int REC_FormatFloat(float value, char* out, int size) { return FormatShortest(value, out, size); }

// The text may fill len without a terminator. Copying ends at the first byte below a blank, line
// breaks included, so the record stays on one line.
void REC_PutString(char k1, char k2, const char* text, int len) {
  AppendKey(k1, k2);
  Append("\"", 1);
  if (text) {
    int n = 0;
    while (n < len && static_cast<uint8_t>(text[n]) >= ' ') ++n;
    for (int i = 0; i < n; ++i) {
      char c = text[i];
      // A quote is escaped so that it does not end the value. A backslash before a letter stays
      // single, as in \meter; any other is doubled, since at the end of the text it would hide the
      // closing quote.
      if (c == '"' || (c == '\\' && !(i + 1 < n && IsLetter(text[i + 1])))) Append("\\", 1);
      Append(&c, 1);
    }
  }
  Append("\",", 2);
}

// Writes the byte without quotes, the form REC_ReadCharValue takes back; a control character
// becomes a question mark.
void REC_PutChar(char k1, char k2, char c) {
  AppendKey(k1, k2);
  char out[2] = {static_cast<uint8_t>(c) < ' ' ? '?' : c, ','};
  Append(out, 2);
}

void REC_PutColour(char k1, char k2, tColor colour) {
  AppendKey(k1, k2);
  Append(INTP_FormatColor(colour));
  Append(",", 1);
}

void REC_PutText(const char* text) {
  if (text) Append(text);
}

// Takes back the comma of the last field, because ReadKeys expects another key after a comma. With
// nothing written it does nothing.
void REC_EndFields() {
  if (!outStart || !IntpOutCursor || IntpOutCursor <= outStart || IntpOutCursor > IntpOutLimit) return;
  if (IntpOutCursor[-1] == ',') {
    --IntpOutCursor;
    *IntpOutCursor = 0;
  }
}

int REC_PutHexBytes(const uint8_t* data, int len, char* out, int room) {
  if (!out || room < 1) return 0;
  out[0] = 0;
  if (!data || len <= 0) return 0;
  static const char hex[] = "0123456789ABCDEF";
  int pos = 0;
  if (room >= 2) out[pos++] = '$';
  // Goes on only while a whole pair and the terminator still fit: with room for 6 characters, $
  // and two bytes are written. The result is 1 even when bytes were left out.
  for (int i = 0; i < len && pos + 2 < room; ++i) {
    out[pos++] = hex[data[i] >> 4];
    out[pos++] = hex[data[i] & 15];
  }
  out[pos] = 0;
  return 1;
}

// Returns the packed key with the cursor on its value, or 0 with the cursor on the first character
// that is not blank. In "ms vn=" the tag ms is not taken for a key, because = has to come next.
int REC_ReadKey() {
  if (!IntpCursor) return 0;
  SkipBlanks();
  const char* p = IntpCursor;
  if (!IsKeyFirst(p[0]) || !IsKeySecond(p[1])) return 0;
  const char* q = p + 2;
  while (*q == ' ' || *q == '\t') ++q;
  if (*q != '=') return 0;
  IntpCursor = q + 1;
  SkipBlanks();
  return Key(p[0], p[1]);
}

int REC_ReadHexBytes(uint8_t* buf, int len) {
  if (!IntpCursor || !buf) return 0;
  SkipBlanks();
  if (*IntpCursor == '$') ++IntpCursor;
  int n = 0;
  while (n < len) {
    int hi = 0, lo = 0;
    // The second character is looked at only when the first is a hex digit, so reading stops at
    // the terminator. An odd last digit stays unread.
    if (!INTP_HexDigitValue(IntpCursor[0], &hi) || !INTP_HexDigitValue(IntpCursor[1], &lo)) break;
    buf[n++] = static_cast<uint8_t>(hi * 16 + lo);
    IntpCursor += 2;
  }
  return n;
}

int32_t REC_ReadIntValue() { return CalcSumPure(4); }

int32_t REC_ReadNarrowValue(int bits, int32_t kept, const char* key) {
  return REC_CheckNarrowValue(REC_ReadIntValue(), bits, kept, key);
}

// Accepts both the signed and the unsigned reading of the width, for 8 bits -128 to 255. A value
// outside is logged and replaced by kept rather than cut to fit. bits may be at most 30, as the
// limits are formed by shifting an int.
int32_t REC_CheckNarrowValue(int32_t v, int bits, int32_t kept, const char* key) {
  const int32_t lo = -(1 << (bits - 1)), hi = (1 << bits) - 1;
  if (v >= lo && v <= hi) return v;
  LogMessage(63, "Warning: %s=%d does not fit its %d bits, kept %d", key, int(v), bits, int(kept));
  return kept;
}

double REC_ReadFloatValue() { return INTP_ReadFloat(); }
double REC_ReadWideFloatValue() { return ReadWideFloat(); }

void (*REC_StringCutObserver)(int room);

// buf must hold len + 1 bytes. A null buf or a negative len still steps over the value, so the
// rest of the record can be read.
void REC_ReadStringValue(char* buf, int len) {
  if (!buf || len < 0) {
    REC_SkipValue();
    return;
  }
  // A record line holds at most 4096 characters: read whole, a value longer than its room is seen.
  constexpr int kWhole = 4096;
  // Without an observer the value goes straight into buf. With one it is read whole first, so that
  // REC_StringCutObserver can be told the room that was too small.
  if (len >= kWhole || !REC_StringCutObserver) {
    buf[0] = 0;
    INTP_ReadNameOrString(buf, len);
    buf[len] = 0;
    return;
  }
  char whole[kWhole + 1];
  whole[0] = 0;
  INTP_ReadNameOrString(whole, kWhole);
  size_t n = std::strlen(whole);
  if (n > size_t(len)) {
    n = size_t(len);
    REC_StringCutObserver(len);
  }
  std::memcpy(buf, whole, n);
  buf[n] = 0;
}

// Takes one byte, whatever it is, so the value is not quoted. At the end of the text it gives 0
// and the cursor stays.
uint8_t REC_ReadCharValue() {
  uint8_t c = static_cast<uint8_t>(*IntpCursor);
  if (c) ++IntpCursor;
  return c;
}

tColor REC_ReadColourValue() {
  int saved = IntpNoSideEffects;
  // Holds back side effects while the colour is read; the earlier setting is put back because a
  // caller may have set it already.
  IntpNoSideEffects = 1;
  tColor c = INTP_ReadColor(4);
  IntpNoSideEffects = saved;
  return c;
}

// Moves to the comma or semicolon that ends the value, ignoring those inside quotes or brackets:
// from f(1,"a,b"),yp=2 it stops at the comma before yp. An unmatched closing bracket or a line end
// stops it too.
void REC_SkipValue() {
  if (!IntpCursor) return;
  int depth = 0;
  while (*IntpCursor) {
    char c = *IntpCursor;
    if (c == '"') {
      ++IntpCursor;
      while (*IntpCursor && *IntpCursor != '"') {
        if (*IntpCursor == '\\' && IntpCursor[1]) ++IntpCursor;
        ++IntpCursor;
      }
      if (*IntpCursor == '"') ++IntpCursor;
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')') {
      if (depth == 0) return;
      --depth;
    } else if ((c == ',' || c == ';') && depth == 0) {
      return;
    } else if (c == '\r' || c == '\n') {
      return;
    }
    ++IntpCursor;
  }
}

int APPL_ReadSdoChannel(EEP_SdoChnl* ch) {
  if (!ch || !IntpCursor) return 0;
  // Keys missing from the record thus read as 0.
  std::memset(ch, 0, sizeof *ch);
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('s', 'c'): ch->sc = static_cast<uint32_t>(REC_ReadIntValue()); return 1;
      case Key('c', 's'): ch->cs = static_cast<uint32_t>(REC_ReadIntValue()); return 1;
      case Key('s', 'n'): REC_ReadNarrow(ch->sn, "sn"); return 1;
      // pr is a key of APPL_ReadPdoChannel. Meeting it ends the reading with 0, so such a record
      // is not taken for this kind.
      case Key('p', 'r'): return -1;
    }
    return 0;
  });
}

void APPL_WriteSdoChannel(const EEP_SdoChnl* ch) {
  if (!ch) return;
  REC_PutLong('s', 'c', static_cast<int32_t>(ch->sc));
  REC_PutLong('c', 's', static_cast<int32_t>(ch->cs));
  REC_PutInt('s', 'n', ch->sn);
  REC_EndFields();
}

int APPL_ReadPdoChannel(EEP_PdoChnl* ch) {
  if (!ch || !IntpCursor) return 0;
  std::memset(ch, 0, sizeof *ch);
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('p', 'r'): ch->pr = static_cast<uint32_t>(REC_ReadIntValue()); return 1;
      case Key('f', 'l'): REC_ReadNarrow(ch->fl, "fl"); return 1;
      case Key('t', 't'): REC_ReadNarrow(ch->tt, "tt"); return 1;
      case Key('t', 'd'): REC_ReadNarrow(ch->td, "td"); return 1;
      case Key('c', 'y'): REC_ReadNarrow(ch->cy, "cy"); return 1;
      case Key('i', 't'): REC_ReadNarrow(ch->it, "it"); return 1;
    }
    return 0;
  });
}

void APPL_WritePdoChannel(const EEP_PdoChnl* ch) {
  if (!ch) return;
  REC_PutLong('p', 'r', static_cast<int32_t>(ch->pr));
  REC_PutInt('f', 'l', ch->fl);
  REC_PutInt('t', 't', ch->tt);
  REC_PutInt('t', 'd', ch->td);
  REC_PutInt('c', 'y', ch->cy);
  if (ch->it) REC_PutInt('i', 't', ch->it);
  REC_EndFields();
}

int APPL_ReadCanDbSignal(CANdbFileDef* def) {
  if (!def || !IntpCursor) return 0;
  std::memset(def, 0, sizeof *def);
  def->factor = 1.0f;
  int result = ReadKeys(
      [&](int key) {
        switch (key) {
          case Key('v', 'n'): REC_ReadStringValue(def->varName, 40); return 1;
          case Key('s', 'n'): REC_ReadStringValue(def->sigName, 40); return 1;
          case Key('m', 'n'): REC_ReadStringValue(def->msgName, 40); return 1;
          case Key('n', 'n'): REC_ReadStringValue(def->nodeName, 40); return 1;
          case Key('u', 'n'): REC_ReadStringValue(def->unit, 8); return 1;
          case Key('v', 't'): REC_ReadStringValue(def->valueTable, 255); return 1;
          case Key('m', 'u'): REC_ReadStringValue(def->mux, 40); return 1;
          case Key('b', 'n'): REC_ReadNarrow(def->bus, "bn"); return 1;
          case Key('t', 'y'): def->type = REC_ReadCharValue(); return 1;
          case Key('b', 'o'): def->byteOrder = REC_ReadCharValue(); return 1;
          case Key('f', 'a'): def->factor = static_cast<float>(ReadWideFloat()); return 1;
          case Key('o', 'f'): def->offset = static_cast<float>(ReadWideFloat()); return 1;
          case Key('m', 'i'): def->minimum = static_cast<float>(ReadWideFloat()); return 1;
          case Key('m', 'a'): def->maximum = static_cast<float>(ReadWideFloat()); return 1;
          case Key('s', 'b'): REC_ReadNarrow(def->startBit, "sb"); return 1;
          case Key('n', 'b'): REC_ReadNarrow(def->nbits, "nb"); return 1;
          case Key('e', 'x'):
            // ex is kept as bit 29, above the 29 bits of the identifier. Both keys are merged with
            // OR, so they may come in either order: ex=1 and id=291 give 0x20000123.
            if (REC_ReadIntValue()) def->idWord |= 0x20000000u;
            return 1;
          case Key('i', 'd'): def->idWord |= static_cast<uint32_t>(REC_ReadIntValue()); return 1;
          case Key('t', 'f'): REC_ReadNarrow(def->flags, "tf"); return 1;
        }
        return 0;
      },
      1, def->varName, 40);
  // Done after the loop because bn and id may come in any order. A bus of 0 means none was given,
  // and it is then worked out from the identifier.
  if (result == 1 && def->bus == 0) def->bus = static_cast<uint8_t>(CanIdToBusNr(def->idWord));
  return result;
}

void APPL_WriteCanDbSignal(const CANdbFileDef* def) {
  if (!def) return;
  REC_PutText("ms ");
  REC_PutString('v', 'n', def->varName, 40);
  REC_PutString('s', 'n', def->sigName, 40);
  REC_PutString('m', 'n', def->msgName, 40);
  REC_PutString('n', 'n', def->nodeName, 40);
  REC_PutInt('b', 'n', def->bus ? def->bus : CanIdToBusNr(def->idWord));
  REC_PutChar('t', 'y', static_cast<char>(def->type));
  REC_PutString('u', 'n', def->unit, 8);
  REC_PutFloat('f', 'a', def->factor);
  REC_PutFloat('o', 'f', def->offset);
  REC_PutFloat('m', 'i', def->minimum);
  REC_PutFloat('m', 'a', def->maximum);
  REC_PutInt('s', 'b', def->startBit);
  REC_PutInt('n', 'b', def->nbits);
  REC_PutChar('b', 'o', static_cast<char>(def->byteOrder));
  REC_PutInt('e', 'x', (def->idWord >> 29) & 1);
  REC_PutLong('i', 'd', static_cast<int32_t>(def->idWord & 0x1FFFFFFFu));
  if (Exists(def->mux)) REC_PutString('m', 'u', def->mux, 40);
  if (def->flags) REC_PutInt('t', 'f', def->flags);
  if (Exists(def->valueTable)) REC_PutString('v', 't', def->valueTable, 255);
  REC_EndFields();
}

// Fills the first entry whose bus is 0, the mark of a free one, in place; with no free entry the
// result is 0. A record without bn leaves the entry marked as free.
int APPL_ReadImportHistory() {
  ImportHistoryEntry* entry = nullptr;
  for (int i = 0; i < MAX_IMPORT_HISTORY && !entry; ++i) {
    ImportHistoryEntry* e = APPL_GetImportHistory(i);
    if (e->bus == 0) entry = e;
  }
  if (!entry || !IntpCursor) return 0;
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('b', 'n'): REC_ReadNarrow(entry->bus, "bn"); return 1;
      case Key('f', 'n'): REC_ReadStringValue(entry->fileName, 64); return 1;
      case Key('f', 'p'): REC_ReadStringValue(entry->filePath, 64); return 1;
      case Key('f', 'd'): REC_ReadStringValue(entry->fileDate, 32); return 1;
    }
    return 0;
  });
}

void APPL_WriteImportHistory(const ImportHistoryEntry* entry) {
  if (!entry) return;
  REC_PutText("mh ");
  REC_PutInt('b', 'n', entry->bus);
  REC_PutString('f', 'n', entry->fileName, 64);
  REC_PutString('f', 'p', entry->filePath, 64);
  REC_PutString('f', 'd', entry->fileDate, 32);
  REC_EndFields();
}

int APPL_ReadTextLine(TextLine* line) {
  if (!line || !IntpCursor) return 0;
  // 0xFF is the erased state, which APPL_WriteTextLine turns into an empty text when the record
  // had no ms.
  std::memset(line, 0xFF, sizeof *line);
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('u', 'r'): line->ur = REC_ReadIntValue(); return 1;
      case Key('m', 's'): REC_ReadStringValue(line->text, MAX_TEXT_ARRAY_LINE_L); return 1;
    }
    return 0;
  });
}

void APPL_WriteTextLine(const TextLine* line) {
  if (!line) return;
  REC_PutInt('u', 'r', line->ur);
  // An erased text (0xFF bytes) is written as an empty text.
  REC_PutString('m', 's', static_cast<uint8_t>(line->text[0]) == 0xFF ? "" : line->text, MAX_TEXT_ARRAY_LINE_L);
  REC_EndFields();
}

// Clears the header and then sets defaults for what APPL_WritePageHeader may leave out. A record
// without dw and dh counts as designed for this terminal's own display.
int APPL_ReadPageHeader(Page_Header* h, int n) {
  if (!h || n < 0 || n > 255 || !IntpCursor) return 0;
  std::memset(h, 0, sizeof *h);
  h->pageNr = n;
  h->textColorDay = 0;
  h->bgColorDay = 7;
  h->textColorNight = 7;
  h->bgColorNight = 0;
  h->designWidth = static_cast<int16_t>(TerminalConstants.display_width);
  h->designHeight = static_cast<int16_t>(TerminalConstants.display_height);
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('p', 'n'): REC_ReadStringValue(h->name, MAX_PAGE_NAME_LENGTH); return 1;
      case Key('g', 'r'): REC_ReadNarrow(h->group, "gr"); return 1;
      case Key('g', 's'): REC_ReadNarrow(h->subGroup, "gs"); return 1;
      case Key('f', 'l'): REC_ReadNarrow(h->flags, "fl"); return 1;
      case Key('u', 't'): REC_ReadNarrow(h->updateTime, "ut"); return 1;
      case Key('d', 'w'): REC_ReadNarrow(h->designWidth, "dw"); return 1;
      case Key('d', 'h'): REC_ReadNarrow(h->designHeight, "dh"); return 1;
      case Key('f', 'c'): h->textColorDay = REC_ReadColourValue(); return 1;
      case Key('b', 'c'): h->bgColorDay = REC_ReadColourValue(); return 1;
      case Key('f', 'n'): h->textColorNight = REC_ReadColourValue(); return 1;
      case Key('b', 'n'): h->bgColorNight = REC_ReadColourValue(); return 1;
      case Key('b', 'f'): REC_ReadStringValue(h->bgFile, 43); return 1;
    }
    return 0;
  });
}

void APPL_WritePageHeader(const Page_Header* h) {
  if (!h) return;
  REC_PutString('p', 'n', h->name, MAX_PAGE_NAME_LENGTH);
  if (h->group) REC_PutInt('g', 'r', h->group);
  if (h->subGroup) REC_PutInt('g', 's', h->subGroup);
  REC_PutInt('f', 'l', h->flags);
  if (h->updateTime) REC_PutInt('u', 't', h->updateTime);
  // The designed size is written for every target: the reader would put the display's size in its
  // place, and a page laid out for another screen would lose what it was laid out for.
  if (h->designWidth > 0) REC_PutInt('d', 'w', h->designWidth);
  if (h->designHeight > 0) REC_PutInt('d', 'h', h->designHeight);
  // Without a colour display these fields are left out, and a reader falls back on text 0 over
  // background 7 by day and 7 over 0 by night.
  if (DisplayTypeIsColour()) {
    REC_PutColour('f', 'c', h->textColorDay);
    REC_PutColour('b', 'c', h->bgColorDay);
    REC_PutColour('f', 'n', h->textColorNight);
    REC_PutColour('b', 'n', h->bgColorNight);
    if (h->bgFile[0]) REC_PutString('b', 'f', h->bgFile, 43);
  }
  REC_EndFields();
}

// Sets what a display line holds where its record says nothing. APPL_ReadDisplayLine does not
// clear the line, and APPL_WriteDisplayLine leaves out colours equal to COLOR_DEFAULT, so reading
// into a line not set up here can keep its old colours.
void APPL_InitDisplayLine(EEP_Command* cmd) {
  if (!cmd) return;
  std::memset(cmd, 0, sizeof *cmd);
  cmd->type = LINE_DISPLAY;
  cmd->u.displ.visible = 1;
  cmd->u.displ.base = 10;
  cmd->u.displ.fgColor = COLOR_DEFAULT;
  cmd->u.displ.bgColor = COLOR_DEFAULT;
  cmd->u.displ.bgColor2 = COLOR_DEFAULT;
}

void APPL_InitEventDef(EEP_Command* cmd) {
  if (!cmd) return;
  std::memset(cmd, 0, sizeof *cmd);
  cmd->type = LINE_EVENT;
}

int APPL_ReadDisplayLine(EEP_Command* cmd) {
  if (!cmd || !IntpCursor) return 0;
  EEP_DisplDef& d = cmd->u.displ;
  cmd->type = LINE_DISPLAY;
  d.base = 10;
  int result = ReadKeys([&](int key) {
    switch (key) {
      case Key('n', 'a'): REC_ReadStringValue(cmd->name, 20); return 1;
      case Key('x', 'p'): REC_ReadNarrow(d.x, "xp"); return 1;
      case Key('y', 'p'): REC_ReadNarrow(d.y, "yp"); return 1;
      case Key('w', 'p'): REC_ReadNarrow(d.width, "wp"); return 1;
      case Key('h', 'p'): REC_ReadNarrow(d.height, "hp"); return 1;
      case Key('f', 'n'): REC_ReadNarrow(d.font, "fn"); return 1;
      case Key('d', 'm'): REC_ReadNarrow(d.drawMode, "dm"); return 1;
      // bc sets both backgrounds, so b2 has to come later in the record to keep its own value; the
      // writer uses this order.
      case Key('b', 'c'): d.bgColor = d.bgColor2 = REC_ReadColourValue(); return 1;
      case Key('b', '2'): d.bgColor2 = REC_ReadColourValue(); return 1;
      case Key('f', 'c'): d.fgColor = REC_ReadColourValue(); return 1;
      case Key('z', 'x'): REC_ReadNarrow(d.zoomX, "zx"); return 1;
      case Key('z', 'y'): REC_ReadNarrow(d.zoomY, "zy"); return 1;
      case Key('z', 'o'): SetZoomFromByte(d, REC_ReadIntValue()); return 1;
      case Key('b', 'a'): REC_ReadNarrow(d.base, "ba"); return 1;
      case Key('v', 'n'): REC_ReadStringValue(d.varName, MAX_DISPL_EXPR_LENGTH); return 1;
      case Key('a', 'r'): REC_ReadNarrow(d.access, "ar"); return 1;
      case Key('f', 'l'): REC_ReadNarrow(d.flags, "fl"); return 1;
      case Key('f', 's'): REC_ReadStringValue(d.format, MAX_FORMAT_STRING_LEN); return 1;
      case Key('i', 'd'): REC_ReadStringValue(d.id, 20); return 1;
      case Key('c', 'o'): {
        // One number holds both colours: 0x1F gives foreground 15 and background 1.
        int32_t v = REC_ReadIntValue();
        d.fgColor = static_cast<tColor>(v & 15);
        d.bgColor = d.bgColor2 = static_cast<tColor>(v >> 4);
        return 1;
      }
    }
    return 0;
  });
  // A zoom still at 0 becomes 16, a factor of 1, so a record without zoom keys gets the plain
  // size.
  if (d.zoomX == 0) d.zoomX = 16;
  if (d.zoomY == 0) d.zoomY = 16;
  return result;
}

void APPL_WriteDisplayLine(const EEP_Command* cmd) {
  if (!cmd) return;
  const EEP_DisplDef& d = cmd->u.displ;
  const int colour = DisplayTypeIsColour();
  REC_PutText("d ");
  if (static_cast<uint8_t>(cmd->name[0]) > ' ') REC_PutString('n', 'a', cmd->name, 20);
  if (d.x) REC_PutInt('x', 'p', d.x);
  if (d.y) REC_PutInt('y', 'p', d.y);
  // Width and height are written for every target: buttons, bars, meters, tables and polylines of
  // any terminal draw with them, and a line read back without them is drawn with no size at all.
  if (d.width > 0) REC_PutInt('w', 'p', d.width);
  if (d.height > 0) REC_PutInt('h', 'p', d.height);
  if (d.font) REC_PutInt('f', 'n', d.font);
  if (d.drawMode) REC_PutInt('d', 'm', d.drawMode);
  if (colour) {
    if (d.bgColor != COLOR_DEFAULT) REC_PutColour('b', 'c', d.bgColor);
    if (d.bgColor2 != d.bgColor) REC_PutColour('b', '2', d.bgColor2);
    if (d.fgColor != COLOR_DEFAULT) REC_PutColour('f', 'c', d.fgColor);
  }
  // A factor that is not whole needs a field for each direction: zoomX 24 means 1.5 and is written
  // as zx=24. Whole factors share one byte: zoomX 32 and zoomY 16 give 0x12, written as zo=18.
  if ((d.zoomX & 15) || (d.zoomY & 15)) {
    REC_PutInt('z', 'x', d.zoomX);
    REC_PutInt('z', 'y', d.zoomY);
  } else {
    // Written as a load reads it back: a factor 0 (a line made without a zoom) is the plain size.
    EEP_DisplDef read = d;
    SetZoomFromByte(read, (d.zoomY & 0xF0) | (d.zoomX >> 4));
    REC_PutInt('z', 'o', (read.zoomY & 0xF0) | (read.zoomX >> 4));
  }
  if (d.base != 10) REC_PutInt('b', 'a', d.base);
  REC_PutString('v', 'n', d.varName, MAX_DISPL_EXPR_LENGTH);
  if (d.access) REC_PutInt('a', 'r', d.access);
  if (d.flags) REC_PutInt('f', 'l', d.flags);
  REC_PutString('f', 's', d.format, MAX_FORMAT_STRING_LEN);
  if (d.id[0]) REC_PutString('i', 'd', d.id, 20);
  REC_EndFields();
}

int APPL_ReadCommandLine(EEP_Command* cmd) {
  if (!cmd || !IntpCursor) return 0;
  cmd->type = LINE_COMMAND;
  return ReadKeys([&](int key) {
    if (key != Key('c', 'm')) return 0;
    REC_ReadStringValue(cmd->u.cmd.text, MAX_COMMAND_LINE_LEN);
    return 1;
  });
}

void APPL_WriteCommandLine(const EEP_Command* cmd) {
  if (!cmd) return;
  REC_PutText("g ");
  REC_PutString('c', 'm', cmd->u.cmd.text, MAX_COMMAND_LINE_LEN);
  REC_EndFields();
}

int APPL_ReadEventDef(EEP_Command* cmd) {
  if (!cmd || !IntpCursor) return 0;
  cmd->type = LINE_EVENT;
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('e', 'v'): REC_ReadStringValue(cmd->u.evt.event, MAX_EVENT_STRING_LEN); return 1;
      case Key('r', 'e'): REC_ReadStringValue(cmd->u.evt.reaction, MAX_REACTION_STR_LEN); return 1;
    }
    return 0;
  });
}

void APPL_WriteEventDef(const EEP_Command* cmd) {
  if (!cmd) return;
  REC_PutText("e ");
  REC_PutString('e', 'v', cmd->u.evt.event, MAX_EVENT_STRING_LEN);
  REC_PutString('r', 'e', cmd->u.evt.reaction, MAX_REACTION_STR_LEN);
  REC_EndFields();
}

int APPL_ReadIconHeader(IconHeader* h) {
  if (!h || !IntpCursor) return 0;
  return ReadKeys([&](int key) {
    switch (key) {
      case Key('n', 'a'): REC_ReadStringValue(h->name, MAX_ICON_NAME_LENGTH); return 1;
      case Key('t', 'y'): REC_ReadNarrow(h->type, "ty"); return 1;
      case Key('w', 'i'): REC_ReadNarrow(h->width, "wi"); return 1;
      case Key('h', 'e'): REC_ReadNarrow(h->height, "he"); return 1;
      case Key('c', 'm'): REC_ReadNarrow(h->cm, "cm"); return 1;
    }
    return 0;
  });
}

void APPL_WriteIconHeader(const IconHeader* h) {
  if (!h) return;
  REC_PutString('n', 'a', h->name, MAX_ICON_NAME_LENGTH);
  REC_PutInt('t', 'y', h->type);
  REC_PutInt('w', 'i', h->width);
  REC_PutInt('h', 'e', h->height);
  REC_EndFields();
}

// Bytes in one row, with a started byte counted as whole: a width of 13 takes 7 bytes for type 1,
// 13 for types 2 and 3, 26 for type 4, and 2 for other types, which pack eight pixels into a byte.
int APPL_IconRowLength(const IconHeader* h) {
  if (!h || h->width < 1) return 0;
  switch (h->type) {
    case 1: return (h->width + 1) / 2;
    case 2:
    case 3: return h->width;
    case 4: return 2 * h->width;
    default: return (h->width + 7) / 8;
  }
}

// Writes one row of hex bytes straight into the icon's pixels and returns how many were read; a
// short row leaves the remaining bytes as they were. The header must already hold its final type,
// width and height, as they fix the length and place of the row.
int APPL_ReadIconRow(const IconHeader* icon, int row) {
  if (!icon || !IntpCursor || row < 0 || row >= icon->height) return 0;
  int len = APPL_IconRowLength(icon);
  int32_t size = 0;
  uint8_t* pixels = STOR_IconPixels(icon, &size);
  if (!pixels || len <= 0 || static_cast<int64_t>(row + 1) * len > size) return 0;
  uint8_t* out = pixels + static_cast<int64_t>(row) * len;
  SkipBlanks();
  if (*IntpCursor == '$') ++IntpCursor;
  int n = 0;
  while (n < len) {
    int hi = 0, lo = 0;
    if (!INTP_HexDigitValue(IntpCursor[0], &hi) || !INTP_HexDigitValue(IntpCursor[1], &lo)) break;
    out[n++] = static_cast<uint8_t>(hi * 16 + lo);
    IntpCursor += 2;
    // The comma is optional because APPL_WriteIconRow puts it only into rows of up to 16 bytes.
    if (*IntpCursor == ',') ++IntpCursor;
  }
  return n;
}

void APPL_WriteIconRow(const IconHeader* h, const uint8_t* rowData, int room) {
  if (!h || !rowData) return;
  static const char hex[] = "0123456789ABCDEF";
  int len = APPL_IconRowLength(h);
  const int shortRow = len <= 16;
  // Sets 3 characters aside; a byte then takes 3 with its comma or 2 without. With room for 40, a
  // row of 20 bytes is cut to (40 - 3) / 2 = 18.
  int most = shortRow ? (room - 3) / 3 : (room - 3) / 2;
  if (len > most) len = most;
  Append("$", 1);
  for (int i = 0; i < len; ++i) {
    if (i && shortRow) Append(",", 1);
    const char digits[2] = {hex[rowData[i] >> 4], hex[rowData[i] & 15]};
    Append(digits, 2);
  }
}

// Reads id, first bit, bit count and letter, with or without brackets, by borrowing IntpCursor and
// putting it back. The caller's cursor moves on even when the result is 0, which means that no
// positive bit count was read.
int APPL_ParseCanSignalRef(const char** cursor, CanSignalRef* ref) {
  if (!cursor || !*cursor || !ref) return 0;
  const char* saved = IntpCursor;
  IntpCursor = *cursor;
  SkipBlanks();
  if (*IntpCursor == '(') ++IntpCursor;
  std::memset(ref, 0, sizeof *ref);
  ref->id = INTP_ReadInt(0);
  INTP_SkipComma();
  ref->firstBit = static_cast<int16_t>(INTP_ReadInt(0));
  INTP_SkipComma();
  ref->nbits = static_cast<int16_t>(INTP_ReadInt(0));
  INTP_SkipComma();
  if (*IntpCursor) ref->letter = static_cast<uint8_t>(*IntpCursor++);
  SkipBlanks();
  if (*IntpCursor == ')') ++IntpCursor;
  *cursor = IntpCursor;
  IntpCursor = saved;
  return ref->nbits > 0 ? 1 : 0;
}

int APPL_FormatCanSignalRef(const CanSignalRef* ref, char* out, int size) {
  if (!out || size < 1) return 0;
  out[0] = 0;
  if (!ref || ref->nbits <= 0) return 0;
  std::snprintf(out, static_cast<size_t>(size), "%ld,%d,%d,%c", static_cast<long>(ref->id), ref->firstBit, ref->nbits,
                ref->letter);
  return 1;
}

APPL_DrawRectRec& APPL_DrawRect() { return drawRect; }
APPL_ChangedAreaRec& APPL_ChangedArea() { return changedArea; }

// Has to be set before a page's coordinates are read. APPL_ScaleX and APPL_ScaleY change nothing
// while scaled is 0 or their design size is below 1.
void APPL_SetPageScaling(int scaled, int designWidth, int designHeight) {
  pageScaled = scaled;
  pageDesignWidth = designWidth;
  pageDesignHeight = designHeight;
}

int APPL_PageScaled() { return pageScaled; }

void APPL_ScaleX(int32_t* x) { Scale(x, pageDesignWidth, LCD_GetWidth()); }
void APPL_ScaleY(int32_t* y) { Scale(y, pageDesignHeight, LCD_GetHeight()); }

int APPL_ReadPoint(int dx, int dy) {
  if (!IntpCursor) return 0;
  // Cleared so that a flag left by an earlier expression does not switch off scaling here.
  CalcAbsoluteX = CalcAbsoluteY = 0;
  drawRect.x1 = ReadCoordinate(1, dx);
  if (!AcceptComma()) return 0;
  drawRect.y1 = ReadCoordinate(0, dy);
  // Held inside the screen: 500 on a screen 480 wide becomes 479.
  drawRect.x1 = Clamp(drawRect.x1, 0, LCD_GetWidth() - 1);
  drawRect.y1 = Clamp(drawRect.y1, 0, LCD_GetHeight() - 1);
  return 1;
}

// The second corner is optional: x2 and y2 keep their earlier values where the text gives none.
// They are still held inside the screen.
int APPL_ReadRect(int dx, int dy) {
  if (!APPL_ReadPoint(dx, dy)) return 0;
  CalcAbsoluteX = CalcAbsoluteY = 0;
  if (AcceptComma()) {
    drawRect.x2 = ReadCoordinate(1, dx);
    if (AcceptComma()) drawRect.y2 = ReadCoordinate(0, dy);
  }
  drawRect.x2 = Clamp(drawRect.x2, 0, LCD_GetWidth() - 1);
  drawRect.y2 = Clamp(drawRect.y2, 0, LCD_GetHeight() - 1);
  return 1;
}

// Starts a new changed area from the drawing rectangle; APPL_ExtendChangedArea then only lets it
// grow.
void APPL_SetChangedArea() {
  changedArea.x1 = drawRect.x1;
  changedArea.x2 = drawRect.x2;
  changedArea.y1 = drawRect.y1;
  changedArea.y2 = drawRect.y2;
}

void APPL_ExtendChangedArea() {
  LCD_Rect clip{};
  LCD_GetClipWindow(&clip);
  // Only the part inside the clip window counts: with a clip from 0 to 99, a rectangle from 90 to
  // 120 extends the area to 99. Each corner is tested against both sides below, so the corners may
  // come in either order.
  const int32_t xs[2] = {Clamp(drawRect.x1, clip.x1, clip.x2), Clamp(drawRect.x2, clip.x1, clip.x2)};
  const int32_t ys[2] = {Clamp(drawRect.y1, clip.y1, clip.y2), Clamp(drawRect.y2, clip.y1, clip.y2)};
  for (int32_t x : xs) {
    if (x < changedArea.x1) changedArea.x1 = x;
    if (x > changedArea.x2) changedArea.x2 = x;
  }
  for (int32_t y : ys) {
    if (y < changedArea.y1) changedArea.y1 = y;
    if (y > changedArea.y2) changedArea.y2 = y;
  }
}

void APPL_RequestPageSwitch(int page, int fromLineFlag, const char* name) {
  // A page that does not exist, is shown now or is already pending is ignored, so a repeated
  // request neither changes the reason nor restarts the scan timer.
  if (page < 0 || page >= APPL_GetPageCount() || page == CurrentPageNumber() || page == PendingPageSwitch()) return;
  if (Page.quitting || OfflineRendering || RunMode != 1) return;
  const char* who = (name && static_cast<uint8_t>(name[0]) > ' ') ? name : nullptr;
  char text[sizeof pageSwitchReason];
  // Says where the request came from: a global event first, then the page's line unless
  // fromLineFlag is set, else just the name. The name menu in global event 3 gives "menu in global
  // event #3".
  if (IntpLocation.globalEvent >= 0) {
    std::snprintf(text, sizeof text, "%s%sglobal event #%d", who ? who : "", who ? " in " : "", IntpLocation.globalEvent);
  } else if (IntpLocation.line >= 0 && !fromLineFlag) {
    std::snprintf(text, sizeof text, "%s%spage %d, line %d", who ? who : "", who ? " on " : "", IntpLocation.page,
                  IntpLocation.line);
  } else {
    std::snprintf(text, sizeof text, "%s", who ? who : "");
  }
  // Built in a local text first, because name may point at pageSwitchReason itself, and snprintf
  // must not read and write the same buffer.
  std::memcpy(pageSwitchReason, text, sizeof text);
  RequestPageSwitch(page, pageSwitchReason);
  RestartPageScanTimer();
}

const char* APPL_PageSwitchReason() { return pageSwitchReason; }
void APPL_ClearPageSwitchReason() { pageSwitchReason[0] = 0; }
