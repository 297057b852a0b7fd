/*
 * Converts CAN messages between the binary record and text in both directions, and holds a few
 * readers for the display language. CanMsgToText and CanMsgFromText choose the trace or the brace
 * form by the format flag; ReadTrace passes CAN FD lines on to ReadTraceFd. The pointer-based
 * readers work on a local copy of the cursor and store it back when their whole part has been
 * read, so a failed attempt costs the caller nothing. StringToCan and ReadOptionalDigit instead
 * move the shared IntpCursor directly, and StringToCan may have advanced it even when it fails.
 */
#include "terminal/script/script_can_text.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "terminal/can/can_frame.h"
#include "terminal/core/key_names.h"
#include "terminal/net/net_helpers.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/string_expr.h"

namespace {

// The terminating zero gives -1 too, so testing characters from left to right with this stops at
// the end of the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// Up to maxDigits hexadecimal digits; false when none.
bool ReadHex(const char** p, int maxDigits, uint32_t* out, int* digits) {
  // Digits beyond maxDigits are left unread and are no error: with a limit of 2, "1A2" gives 0x1A
  // and leaves "2". The caller must check what follows.
  uint32_t v = 0;
  int n = 0;
  while (n < maxDigits && HexDigit((*p)[n]) >= 0) v = (v << 4) | uint32_t(HexDigit((*p)[n++]));
  if (n == 0) return false;
  *p += n;
  *out = v;
  if (digits) *digits = n;
  return true;
}

// A decimal number of at most 9 digits.
bool ReadDecimal(const char** p, uint32_t* out) {
  uint32_t v = 0;
  int n = 0;
  while ((*p)[n] >= '0' && (*p)[n] <= '9') {
    // Nine digits reach at most 999999999, which fits 32 bits. A tenth digit fails the whole
    // number instead of splitting it.
    if (n == 9) return false;
    v = v * 10 + uint32_t((*p)[n++] - '0');
  }
  if (n == 0) return false;
  *p += n;
  *out = v;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends formatted text; false when it did not fit.
template <typename... A>
bool Append(char* buffer, int size, int* at, const char* format, A... args) {
  int n;
  // Text without arguments is printed through "%s", so a percent sign in it stays a plain
  // character.
  if constexpr (sizeof...(args) == 0) {
    n = std::snprintf(buffer + *at, size_t(size - *at), "%s", format);
  } else {
    n = std::snprintf(buffer + *at, size_t(size - *at), format, args...);
  }
  // snprintf returns the length it would have needed, so a value reaching the remaining space
  // means the text was cut. The position then stays, which keeps the remaining space at one or
  // more.
  if (n < 0 || n >= size - *at) return false;
  *at += n;
  return true;
}

int TraceLine(const tCANmsg& m, int size, char* buffer, int32_t timeOffset) {
  if (size < 80) return 0;
  // The subtraction is done in unsigned 32 bits, so it stays right when the tick counter has
  // wrapped between the offset and the message. A difference of 60000 ticks is 1.5 s.
  double seconds = double(uint32_t(m.tim - uint32_t(timeOffset))) * 0.000025;
  char time[32];
  if (FloatToFixedText(time, sizeof time, 1, 4, seconds) < 0) std::snprintf(time, sizeof time, "0.0000");
  int at = 0;
  uint32_t id = m.id & CANID_MASK;
  int length = int(m.len & 0xFF);
  if (length > 8) length = 8;
  if ((m.len & CANMSG_LEN_FDF) && !(m.len & CANMSG_LEN_RTR) && length > 0) {
    // A CAN FD message is a "CANFD" line: channel, direction, identifier, bit-rate switch, error
    // state, DLC code and data length, then the bytes (up to 8 bytes the DLC code is the length).
    // Readers of the form take such a line of data length 0 for a remote frame: a CAN FD message
    // without data stays a classic line.
    bool ok = Append(buffer, size, &at, "%10s CANFD %d %s ", time, int(m.id >> 30) + 1, (m.len & CANMSG_LEN_TX) ? "Tx" : "Rx");
    ok = ok && ((m.id & CANMSG_ID_EXTENDED) ? Append(buffer, size, &at, "%08Xx", id) : Append(buffer, size, &at, "%X", id));
    ok = ok && Append(buffer, size, &at, " %d %d %X %d", (m.len & CANMSG_LEN_BRS) ? 1 : 0, (m.len & CANMSG_LEN_ESI) ? 1 : 0,
                      length, length);
    for (int i = 0; ok && i < length; ++i) ok = Append(buffer, size, &at, " %02X", m.b[i]);
    if (!ok) buffer[0] = 0;
    return ok ? 1 : 0;
  }
  // Time, channel and blanks take 13 characters for a time of up to ten. A three-digit identifier
  // then ends at 16 and an extended one at 22, and padding both to 23 lines up the direction
  // column.
  bool ok = Append(buffer, size, &at, "%10s %d ", time, int(m.id >> 30) + 1);
  ok = ok && ((m.id & CANMSG_ID_EXTENDED) ? Append(buffer, size, &at, "%08Xx", id)
                                          : Append(buffer, size, &at, "%03X", id));
  while (ok && at < 23) ok = Append(buffer, size, &at, " ");
  ok = ok && Append(buffer, size, &at, "%s   ", (m.len & CANMSG_LEN_TX) ? "Tx" : "Rx");
  // A remote frame carries no data, yet one "xx" is written for each byte of its length because
  // ReadTrace demands them.
  if (m.len & CANMSG_LEN_RTR) {
    ok = ok && Append(buffer, size, &at, "r %d", length);
    for (int i = 0; ok && i < length; ++i) ok = Append(buffer, size, &at, " xx");
  } else {
    ok = ok && Append(buffer, size, &at, "d %d", length);
    for (int i = 0; ok && i < length; ++i) ok = Append(buffer, size, &at, " %02X", m.b[i]);
  }
  // A line that did not fit is emptied, so the caller never finds half a message.
  if (!ok) buffer[0] = 0;
  return ok ? 1 : 0;
}

// The identifier word is written whole, with its extended and bus bits, while the flags of len are
// lost. The longest escaped text with eight bytes has 39 characters, which with the terminator
// just fills the minimum of 40.
int BraceText(const tCANmsg& m, int escape, int size, char* buffer) {
  if (size < 40) return 0;
  const char* open = (escape & CANMSG_ESCAPE_BRACES) ? "\\{" : "{";
  const char* close = (escape & CANMSG_ESCAPE_BRACES) ? "\\}" : "}";
  int length = int(m.len & 0xFF);
  int at = 0;
  bool ok = Append(buffer, size, &at, "%s %08X %d", open, m.id, length);
  // The written length may exceed 8, but the record has no more than 8 bytes to print.
  for (int i = 0; ok && i < length && i < 8; ++i) ok = Append(buffer, size, &at, " %02X", m.b[i]);
  ok = ok && Append(buffer, size, &at, "%s", close);
  if (!ok) buffer[0] = 0;
  return ok ? 1 : 0;
}

// The time of a trace line in seconds, '.' as separator, as ticks of 25 us (truncated).
bool ReadTraceTime(const char** p, uint32_t* ticks) {
  const char* s = *p;
  uint64_t whole = 0;
  int digits = 0;
  while (*s >= '0' && *s <= '9') {
    if (++digits > 9) return false;
    whole = whole * 10 + uint64_t(*s++ - '0');
  }
  uint64_t fraction = 0, scale = 1;
  if (*s == '.') {
    ++s;
    while (*s >= '0' && *s <= '9') {
      // Fraction digits after the ninth are passed over without effect, so the product with 40000
      // stays well inside 64 bits. "1.5" gives fraction 5 and scale 10, hence 40000 + 20000 =
      // 60000 ticks.
      if (scale < 1000000000ull) {
        fraction = fraction * 10 + uint64_t(*s - '0');
        scale *= 10;
      }
      ++s;
      ++digits;
    }
  }
  // Digits on either side of the point count, so ".5" and "5." are times but a lone "." is not.
  if (digits == 0) return false;
  *ticks = uint32_t(whole * 40000 + fraction * 40000 / scale);
  *p = s;
  return true;
}

// The rest of a "CANFD" line: "<channel> <Rx|Tx> <id> <brs> <esi> <dlc> <data length> <data> ...". A
// message holds 8 bytes: a longer frame is no message (the line is not read rather than cut).
// A trace line's data bytes, each two hex digits behind a blank.
bool ReadTraceBytes(const char** at, uint32_t length, tCANmsg* m) {
  // The caller must have limited length to 8, the size of the record's data.
  const char* p = *at;
  for (uint32_t i = 0; i < length; ++i) {
    if (!IsBlank(*p)) return false;
    SkipBlanks(&p);
    uint32_t byte = 0;
    // Both digits are required and tested in order, so p[1] is not looked at when p[0] ends the
    // text. ReadHex cannot fail after this.
    if (HexDigit(p[0]) < 0 || HexDigit(p[1]) < 0) return false;
    ReadHex(&p, 2, &byte, nullptr);
    m->b[i] = uint8_t(byte);
  }
  *at = p;
  return true;
}

// A trace line's identifier: more than three hex digits, or an 'x' behind them, make it extended.
bool ReadTraceId(const char** at, uint32_t bus, tCANmsg* m) {
  uint32_t id = 0;
  int digits = 0;
  if (!ReadHex(at, 8, &id, &digits)) return false;
  bool extended = digits > 3;
  if (**at == 'x' || **at == 'X') {
    extended = true;
    ++*at;
  }
  // The mask removes high bits that an eight-digit number may bring along; the extended bit and
  // the bus come solely from the digit count, the 'x' and the channel.
  m->id = (id & CANID_MASK) | (extended ? CANMSG_ID_EXTENDED : 0) | (bus << 30);
  return true;
}

// Starts behind the word CANFD. Flags are OR-ed into len, so the record must come in zeroed.
// Channels 1..4 become bus 0..3.
bool ReadTraceFd(const char** at, const char** cursor, tCANmsg* m) {
  const char* p = *at;
  if (*p < '1' || *p > '4' || !IsBlank(p[1])) return false;
  uint32_t bus = uint32_t(*p++ - '1');
  SkipBlanks(&p);
  if ((p[0] != 'R' && p[0] != 'T') || p[1] != 'x' || !IsBlank(p[2])) return false;
  if (p[0] == 'T') m->len |= CANMSG_LEN_TX;
  p += 3;
  SkipBlanks(&p);
  uint32_t brs = 0, esi = 0, dlc = 0, length = 0;
  if (!ReadTraceId(&p, bus, m)) return false;
  for (uint32_t* field : {&brs, &esi}) {
    if (!IsBlank(*p)) return false;
    SkipBlanks(&p);
    if (*p != '0' && *p != '1') return false;
    *field = uint32_t(*p++ - '0');
  }
  if (!IsBlank(*p)) return false;
  SkipBlanks(&p);
  if (!ReadHex(&p, 1, &dlc, nullptr) || !IsBlank(*p)) return false;
  SkipBlanks(&p);
  // The DLC code equals the byte count just up to 8; in CAN FD a code of 9 already means 12 bytes.
  // Requiring both to agree rejects inconsistent lines as well.
  if (!ReadDecimal(&p, &length) || length > 8 || dlc != length) return false;
  m->len |= length | CANMSG_LEN_FDF | (brs ? CANMSG_LEN_BRS : 0) | (esi ? CANMSG_LEN_ESI : 0);
  if (!ReadTraceBytes(&p, length, m)) return false;
  *cursor = p;
  return true;
}

// Reads time, channel, identifier, direction, frame kind, length and bytes in that order, the
// counterpart of TraceLine.
bool ReadTrace(const char** cursor, tCANmsg* m) {
  const char* p = *cursor;
  SkipBlanks(&p);
  if (!ReadTraceTime(&p, &m->tim)) return false;
  SkipBlanks(&p);
  if (std::strncmp(p, "CANFD", 5) == 0 && IsBlank(p[5])) {
    p += 5;
    SkipBlanks(&p);
    return ReadTraceFd(&p, cursor, m);
  }
  // The channel is a single digit: "12" is refused rather than read as channel 1.
  if (*p < '1' || *p > '4' || (p[1] >= '0' && p[1] <= '9')) return false;
  uint32_t bus = uint32_t(*p++ - '1');
  SkipBlanks(&p);
  if (!ReadTraceId(&p, bus, m)) return false;
  SkipBlanks(&p);
  if ((p[0] == 'R' || p[0] == 'T') && p[1] == 'x' && IsBlank(p[2])) {
    if (p[0] == 'T') m->len |= CANMSG_LEN_TX;
    p += 3;
  } else {
    return false;
  }
  SkipBlanks(&p);
  bool remote = false;
  // 'd' is a data frame, 'r' a remote frame and 'f' a CAN FD frame in the classic line layout.
  if ((p[0] == 'd' || p[0] == 'r' || p[0] == 'f') && IsBlank(p[1])) {
    remote = p[0] == 'r';
    if (p[0] == 'f') m->len |= CANMSG_LEN_FDF;
    if (remote) m->len |= CANMSG_LEN_RTR;
    p += 2;
  } else {
    return false;
  }
  SkipBlanks(&p);
  uint32_t length = 0;
  if (!ReadHex(&p, 1, &length, nullptr)) return false;
  // The length is one hex digit, so it can be up to 15. With "f C" the first eight bytes are read
  // and the other four stay unread behind the cursor.
  if (length > 8) length = 8;
  m->len |= length;
  for (uint32_t i = 0; i < length; ++i) {
    if (!IsBlank(*p)) return false;
    SkipBlanks(&p);
    if (remote) {
      if ((p[0] != 'x' && p[0] != 'X') || (p[1] != 'x' && p[1] != 'X')) return false;
      p += 2;
    } else {
      uint32_t byte = 0;
      if (HexDigit(p[0]) < 0 || HexDigit(p[1]) < 0) return false;
      ReadHex(&p, 2, &byte, nullptr);
      m->b[i] = uint8_t(byte);
    }
  }
  *cursor = p;
  return true;
}

// The identifier is taken as it stands, including extended and bus bits. Escaped braces are not
// accepted, since the text must begin with '{' itself.
bool ReadBrace(const char** cursor, tCANmsg* m) {
  const char* p = *cursor;
  SkipBlanks(&p);
  if (*p != '{') return false;
  ++p;
  SkipBlanks(&p);
  if (!ReadHex(&p, 8, &m->id, nullptr)) return false;
  if (!IsBlank(*p)) return false;
  SkipBlanks(&p);
  uint32_t length = 0;
  if (!ReadDecimal(&p, &length)) return false;
  if (length > 8) length = 8;
  m->len = length;
  // After the length is cut to 8 the closing brace must follow the eighth byte, so a text that
  // lists more bytes is rejected.
  if (!ReadTraceBytes(&p, length, m)) return false;
  SkipBlanks(&p);
  if (*p != '}') return false;
  *cursor = p + 1;
  return true;
}

}  // namespace

int CanMsgToText(const uint8_t* msg, int escape, int flags, int size, char* buffer, int32_t timeOffset) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!msg) return 0;
  tCANmsg m;
  // The copy into a local record frees the caller from aligning msg.
  std::memcpy(&m, msg, sizeof m);
  if (flags & CANMSG_FORMAT_TRACE) return TraceLine(m, size, buffer, timeOffset);
  return BraceText(m, escape, size, buffer);
}

int CanMsgFromText(const char** cursor, tCANmsg* msg, int flags) {
  if (!cursor || !*cursor || !msg) return 0;
  // The caller's record is overwritten even on failure, with whatever had been read by then; the
  // cursor moves on success alone.
  tCANmsg m{};
  const char* p = *cursor;
  bool ok = (flags & CANMSG_FORMAT_TRACE) ? ReadTrace(&p, &m) : ReadBrace(&p, &m);
  *msg = m;
  if (!ok) return 0;
  *cursor = p;
  return 1;
}

int StringToCan(CanFrame* frame) {
  if (!frame) return 0;
  int32_t id = CalcSum(1);
  if ((uint32_t(CalcSumType) & INTP_TYPE_MASK) != 1) return 0;
  uint32_t word = uint32_t(id);
  // The suffix decides over bit 29 of the number: ".x" sets it and ".s" clears it. Without one the
  // bit stays as the number gave it, and a dot with any other character behind it is merely
  // skipped.
  if (*IntpCursor == '.') {
    char suffix = IntpCursor[1];
    if (suffix == 's' || suffix == 'S') {
      word &= ~CANMSG_ID_EXTENDED;
      IntpCursor += 2;
    } else if (suffix == 'x' || suffix == 'X') {
      word |= CANMSG_ID_EXTENDED;
      IntpCursor += 2;
    } else {
      ++IntpCursor;
    }
  }
  frame->id = word;
  INTP_SkipSpaces();
  if (*IntpCursor == ',') ++IntpCursor;
  INTP_SkipSpaces();
  frame->remote = 0;
  // The test of the next character keeps a data expression whose name begins with r from being
  // taken for the remote mark.
  if (*IntpCursor == 'r' && !INTP_IsAlnum(static_cast<unsigned char>(IntpCursor[1]))) {
    frame->remote = 1;
    ++IntpCursor;
    // "r," as the identifier and the data list are written: the comma only separates.
    INTP_SkipSpaces();
    if (*IntpCursor == ',') ++IntpCursor;
  }
  uint8_t data[8] = {};
  int n = INTP_ParseDataBytes(data, 8);
  if (n < 0) n = 0;
  if (n > 8) n = 8;
  frame->length = uint8_t(n);
  // Just the n parsed bytes are copied; the rest of the frame's data keeps its former content, and
  // length tells what is valid.
  std::memcpy(frame->data, data, size_t(n));
  return IntpErrorCode == 0 ? 1 : 0;
}

int ReadKeyNameOrNumber(ParseContext* ctx) {
  if (!ctx || !ctx->cursor) return -1;
  int code = 0;
  // Names are tried in table order before numbers, and the first one accepted wins. The loop ends
  // at the row without a name.
  for (int i = 0;; ++i) {
    const char* name = KeyNameTableRow(i, &code);
    if (!name) break;
    if (INTP_CtxAcceptKeywordNoCase(name, ctx)) return code;
  }
  const char* p = ctx->cursor;
  while (*p == ' ') ++p;
  if (*p == '#' || (*p >= '0' && *p <= '9')) {
    if (*p == '#') ++p;
    int32_t value = 0;
    int used = STR_ScanInt(p, &value);
    if (used <= 0) return -1;
    ctx->cursor = p + used;
    return value;
  }
  return -1;
}

int ReadOptionalDigit() {
  // A written 0 and a missing digit both return 0; the cursor alone tells them apart. Of "12" the
  // 1 is taken and the 2 stays.
  char c = *IntpCursor;
  if (c < '0' || c > '9') return 0;
  ++IntpCursor;
  return c - '0';
}
