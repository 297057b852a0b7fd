/*
 * Evaluates the built-in names of script expressions, from clock, key and CAN bus values to
 * functions such as str() and lim(). CalcBuiltinName offers the text at IntpCursor first to the
 * simulation language's hook, then to Prefix, which hands whole component families to other
 * handlers, and last to Function, which branches on the first letter. A match moves the cursor
 * behind the name and its arguments, returns the integer value and describes the result in
 * IntpResultType, IntpResultDouble and IntpResultText. Names that report an event clear it when
 * read, but only while MayConsume allows it.
 */
#include "terminal/script/builtin_names.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "terminal/host/sim_host.h"
#include "platform/file_path.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/number_format.h"
#include "terminal/core/sim_language.h"
#include "terminal/core/storage.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/string_expr.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_array.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_can_text.h"
#include "terminal/system/audio_commands.h"
#include "terminal/can/can_rx_monitors.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/core/tone.h"
#include "terminal/system/sys_diag.h"
#include "terminal/can/can_signals.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/display/diagram.h"
#include "terminal/display/message_box.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/device_io.h"
#include "terminal/system/hardware.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sim_hardware.h"

// Encoder positions against which the rot flags measure a turn. left and right jump to the current
// position when read, while leftStep and rightStep follow one step per read. offset is added only
// to the position reported by rot.p, and used collects one bit for each flag that has been read.
RotaryRefsRec RotaryRefs;

namespace {
// One state for all random() calls, starting at 1, so each program start gives the same sequence.
uint32_t randomState = 1;
uint32_t beeperCountSeen;   // the beeper's finished count as bo saw it last

bool Inspect() { return IntpEvalMode == INTP_MODE_INSPECT; }
// Guards every read that clears an event or moves a reference. Inspecting an expression, or
// evaluating text inside val(), must leave the event for the script that really waits for it.
bool MayConsume() { return !Inspect() && !IntpNoSideEffects; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// The word at the cursor, not followed by a further lower-case letter.
bool Word(const char* w) {
  size_t n = std::strlen(w);
  // Only a lower-case letter blocks the match, so a digit, '.', '[' or '(' may follow directly.
  // "c" therefore does not match in "cnt", and the short and long spellings can be tested in
  // either order. The cursor moves only on success.
  if (std::strncmp(IntpCursor, w, n) != 0 || IsLower(IntpCursor[n])) return false;
  IntpCursor += n;
  return true;
}

// The word at the cursor with an optional decimal number behind it (inp3, ain2); *n = -1 without.
bool NumberedWord(const char* w, int* n) {
  size_t len = std::strlen(w);
  if (std::strncmp(IntpCursor, w, len) != 0) return false;
  const char* p = IntpCursor + len;
  // -1 keeps a missing number apart from an explicit 0. For ain12, v runs -1, 1, 12. The loop ends
  // once v reaches 1000, so v stays at or below 9999 and cannot overflow.
  int v = -1;
  while (*p >= '0' && *p <= '9' && v < 1000) v = (v < 0 ? 0 : v * 10) + (*p++ - '0');
  if (IsLower(*p)) return false;
  IntpCursor = p;
  *n = v;
  return true;
}

// Plain prefix match without a look at what follows, for optional tails and for names that end in
// punctuation such as "rtc.". Where a longer word must not match, the caller tests the next
// character itself, and by then the cursor has already moved.
bool Text(const char* w) {
  size_t n = std::strlen(w);
  if (std::strncmp(IntpCursor, w, n) != 0) return false;
  IntpCursor += n;
  return true;
}

// Finishes an integer result (type 1). The value is stored as a double too, so that both result
// forms agree.
int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

// Finishes a text result (type 3), cut to 255 characters plus the terminator. memmove allows the
// source to lie in IntpResultText itself. The numeric value of a text is 0.
int32_t Str(const char* text) {
  size_t n = strnlen(text, 255);
  std::memmove(IntpResultText, text, n);
  IntpResultText[n] = 0;
  IntpResultType = 3;
  IntpResultDouble = 0;
  return 0;
}

// Finishes with an error code and result type 15. The name still counts as matched, so callers
// return this value directly; passing it through Int() would overwrite the type with 1. No message
// is printed here.
int32_t Fail(int code) {
  INTP_SetError(code);
  IntpResultType = 15;
  return 0;
}

// One argument in parentheses evaluated as an int (a float truncated).
int32_t IntArg(int32_t* out) {
  // Without a '(' the result is 0 and *out stays as it was, which lets the caller choose between
  // an error and a default. A missing ')' is tolerated.
  if (!INTP_AcceptChar('(')) return 0;
  int32_t v = CalcSumAsInt(0);
  INTP_AcceptChar(')');
  *out = v;
  return 1;
}

// First quarter of a sine wave in 256 steps, scaled to 32767 and computed on the first call. Entry
// 0 is 0 and entry 255 is 32766, since the exact peak would be at step 256.
int16_t SineQuarter(int x) {
  static int16_t table[256];
  static bool built;
  if (!built) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(std::lround(32767.0 * std::sin(i * 3.14159265358979 / 512.0)));
    built = true;
  }
  return table[x & 255];
}

// Sine with 1024 steps per turn, built from the quarter table by mirroring and negating.
int32_t ISin(int32_t x) {
  int64_t v = x;
  // Adds the multiple of 4096 that makes v non-negative; as 4096 is four whole turns, the phase
  // stays the same. For x = -256, v becomes 3840, r is 768 and the result is -32766. The 64-bit
  // type lets even the smallest int32 be negated.
  if (v < 0) v += ((-v + 4095) / 4096) * 4096;
  int r = static_cast<int>(v & 0x3FF);
  if (r < 256) return SineQuarter(r);
  if (r < 512) return SineQuarter(511 - r);
  if (r < 768) return -SineQuarter(r - 512);
  return -SineQuarter(1023 - r);
}

// Position of the n-th set bit, counted from 1 at the lowest bit, or the number of set bits for n
// = 0. For v = 20 (bits 2 and 4), n = 1 gives 3, n = 2 gives 5, n = 3 gives 0 and n = 0 gives 2.
int32_t NthBit(uint32_t v, int32_t n) {
  int count = 0;
  for (int b = 0; b < 32; ++b)
    if (v & (1u << b)) {
      ++count;
      if (n != 0 && count == n) return b + 1;
    }
  return n == 0 ? count : 0;
}

int32_t Random(int32_t n) {
  // Linear congruential step that wraps at 32 bits. The result is taken from bits 16 to 30, as the
  // low bits of such a generator repeat after short periods. From state 1 the next state is
  // 22695478, which gives r = 346, so a first random(10) is 6.
  randomState = randomState * 22695477u + 1u;
  int32_t r = static_cast<int32_t>((randomState >> 16) & 0x7FFF);
  if (n == 0) return r;
  if (n > 0) return r % n;
  int64_t m = -2 * static_cast<int64_t>(n) - 1;
  return static_cast<int32_t>(n + r % m);
}

int32_t StrFunction() {
  const char* at = IntpCursor;
  if (!INTP_AcceptChar('(')) return Fail(4);
  char format[256];
  int enc = 0;
  INTP_SkipSpaces();
  // The format has to start with a quote at the cursor; a string expression that begins with a
  // name is refused before it is read.
  if (*IntpCursor != '"' || !INTP_ReadStringExpr(format, 255, 0, &enc)) {
    if (!Inspect()) INTP_ReportError(63, "Missing format string in str()-function.");
    (void)at;
    return Fail(2);
  }
  if (!INTP_SkipComma()) {
    if (!Inspect()) INTP_ReportError(63, "Missing value in str()-function.");
    return Fail(2);
  }
  // CalcSum leaves the type and the double of its result in globals, so both are picked up before
  // anything else is evaluated. Types 2 and 10 take the double, other valid types the returned
  // integer.
  int32_t v = CalcSum(0);
  uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  if (t == 15) return Fail(2);
  double d = (t == 2 || t == 10) ? CalcSumDouble : v;
  INTP_AcceptChar(')');
  char out[512];
  INTP_FormatNumber((t == 2 || t == 10) ? 2 : 1, d, format, out);
  return Str(out);
}

// val(text): the text is evaluated as an expression without side effects, as it may come from
// outside (a received line, a web request).
int32_t ValFunction(int mode) {
  if (!INTP_AcceptChar('(')) return Fail(4);
  char text[256];
  int enc = 0;
  INTP_ReadConditionalText(text, 255, 0, &enc);
  if (!INTP_AcceptChar(')')) return Fail(5);
  // The main text is already read up to its ')' here, so the cursor can be pointed at the local
  // copy and put back afterwards. IntpNoSideEffects returns to its former value rather than to 0,
  // so that a val() nested in another one does not lift the outer protection.
  const char* saved = IntpCursor;
  IntpCursor = text;
  int savedPure = IntpNoSideEffects;
  IntpNoSideEffects = 1;
  int32_t v = CalcSum(mode);
  IntpNoSideEffects = savedPure;
  IntpCursor = saved;
  // The inner result arrives in the CalcSum globals and has to be copied to the result variables
  // of this name. The type is masked for the comparison, while its further bits are kept in
  // IntpResultType.
  IntpResultType = CalcSumType;
  IntpResultDouble = CalcSumDouble;
  if ((static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK) == 3) Str(CalcSumText);
  return v;
}

int32_t TextArrayLine(bool byRef) {
  if (!INTP_AcceptChar('[')) {
    // The message is printed only if evaluation has not set an error already, so that the first
    // cause stays the one reported.
    if (IntpErrorCode == 0 && !Inspect()) INTP_ReportError(63, "CalcArg,sa[]: %s", INTP_ErrorText(6));
    return Fail(6);
  }
  int32_t n = CalcSumAsInt(0);
  if (!INTP_AcceptChar(']')) {
    if (IntpErrorCode == 0 && !Inspect()) INTP_ReportError(63, "CalcArg,sa[]: %s", INTP_ErrorText(7));
    return Fail(7);
  }
  // sr[] searches for the line by its reference number, sa[] takes n as the line index itself. A
  // line that is not found or cannot be loaded gives an empty text, not an error.
  int line = byRef ? STOR_FindTextLineByRef(n) : n;
  if (line < 0 || !STOR_LoadTextLine(line)) return Str("");
  // One byte longer than the stored field, whose text may fill its array without a terminator.
  char text[sizeof APPL_CurrentTextLine().text + 1];
  std::memcpy(text, APPL_CurrentTextLine().text, sizeof APPL_CurrentTextLine().text);
  text[sizeof text - 1] = 0;
  return Str(text);
}

int32_t Rtc() {
  IntpLiveFlag = 1;
  BIOS_ReadRtc(1);
  const BIOS_RtcTime& c = BIOS_Clock;
  // Takes up to seven letters of the component name, the longest being "packed". The rest stays at
  // the cursor, and at keeps the start of the component for the messages.
  char word[8] = {0};
  int n = 0;
  while (IsLower(*IntpCursor) && n < 7) word[n++] = *IntpCursor++;
  const char* at = IntpCursor - n;
  auto is = [&](const char* a) { return std::strcmp(word, a) == 0; };
  // Packs a time in the FAT layout: seconds/2 in bits 0 to 4, minutes from 5, hours from 11, day
  // from 16, month from 21 and years since 1980 from 25. 2024-03-05 12:30:10 gives 1483039685. Odd
  // seconds are rounded down, a year up to 1979 is taken as already relative to 1980, and from
  // 2044 on the result is negative.
  auto packed = [](int y, int mo, int d, int h, int mi, int s) {
    if (y > 1979) y -= 1980;
    return static_cast<int32_t>((static_cast<uint32_t>(s / 2) & 31) | (static_cast<uint32_t>(mi & 63) << 5) |
                                (static_cast<uint32_t>(h & 31) << 11) | (static_cast<uint32_t>(d & 31) << 16) |
                                (static_cast<uint32_t>(mo & 15) << 21) | (static_cast<uint32_t>(y) << 25));
  };
  if (is("h") || is("hr")) return Int(c.hour);
  if (is("m") || is("mi") || is("min")) return Int(c.minute);
  if (is("s") || is("se") || is("sec")) return Int(c.second);
  if (is("da") || is("dm")) return Int(c.day);
  if (is("dw")) return Int(BIOS_GetDayOfWeek());
  if (is("mo") || is("mon")) return Int(c.month);
  // The letters e, a and r are each optional but must keep this order, so y, yr, ye and year all
  // match.
  if (word[0] == 'y') {
    const char* r = word + 1;
    for (char opt : {'e', 'a', 'r'})
      if (*r == opt) ++r;
    if (*r == 0) return Int(c.year);
  }
  char text[40];
  if (is("dstr")) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
    return Str(text);
  }
  if (is("tstr")) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return Str(text);
  }
  if (is("packed")) return Int(packed(c.year, c.month, c.day, c.hour, c.minute, c.second));
  if (is("pack") && INTP_AcceptChar('(')) {
    int32_t v[6];
    int got = 0;
    for (; got < 6; ++got) {
      if (got && !INTP_SkipComma()) break;
      v[got] = CalcSumAsInt(0);
    }
    INTP_AcceptChar(')');
    if (got < 6) {
      if (!Inspect()) INTP_ReportError(63, "Too few arguments for rtc.pack(year,month,day,hour,minute,second) near \"%s\" .", at);
      return Fail(2);
    }
    return Int(packed(v[0], v[1], v[2], v[3], v[4], v[5]));
  }
  if (!Inspect()) INTP_ReportError(63, "Unknown rtc-component near \"%s\" .", at);
  return Fail(2);
}

// Reads up to two digits as a key number from 0 to 15, with 0 if there is none. A larger number
// gives -1 with an error while inspecting; otherwise it is reported and 0 is used.
int32_t KeyNumber() {
  if (!INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) return 0;
  int32_t n = *IntpCursor++ - '0';
  if (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) n = n * 10 + (*IntpCursor++ - '0');
  if (n > 15) {
    if (Inspect()) {
      Fail(2);
      return -1;
    }
    INTP_ReportError(63, "Illegal KEY number (%d).", n);
    return 0;
  }
  return n;
}

int32_t Keys() {
  char second = IntpCursor[1];
  IntpCursor += 2;
  IntpLiveFlag = 1;
  // kc reads the last key and consumes it if allowed; kcb passes 0 and leaves the key where it is.
  if (second == 'c') {
    if (Text("b")) return Int(INTP_LastKey(1, 0));
    return Int(INTP_LastKey(0, MayConsume()));
  }
  if (second != 'h' && second != 'l' && second != 'm' && *IntpCursor == '(') {
    // k?(key): the key named in parentheses against the last key, which it consumes on a match.
    ++IntpCursor;
    ParseContext at{};
    INTP_InitParseContext(&at, IntpCursor);
    int key = ReadKeyNameOrNumber(&at);
    IntpCursor = at.cursor;
    // An unknown name matches no key; the rest of it up to the ')' is passed over.
    while (*IntpCursor && *IntpCursor != ')') ++IntpCursor;
    INTP_AcceptChar(')');
    // Looks at the last key without taking it and consumes it only on a match, so a test for one
    // key does not swallow another that a later test waits for.
    int last = INTP_LastKey(0, 0);
    if (key <= 0 || key != last) return Int(0);
    INTP_LastKey(0, MayConsume());
    return Int(1);
  }
  switch (second) {
    case 'b': case 'r': {
      int key = KeyNumber();
      // KeyNumber has already set the error; returning without Int() keeps the result type at 15.
      if (key < 0) return 0;
      // The key-event flags belong to the display event module.
      return Int(INTP_KeyEventFlag(key, second == 'r', MayConsume()));
    }
    case 'd': case 'u': {
      int key = KeyNumber();
      if (key < 0) return 0;
      int down = (KBD_GetKeyBits() >> key) & 1;
      return Int(second == 'd' ? down : !down);
    }
    case 'h': return Int(KBD_KeyAvailable() ? 1 : 0);
    case 'l':
      // kl: the keyboard countdown's reload setting; klt: the countdown itself.
      if (Text("t")) return Int(KBD_SecondsCountdown);
      return Int(KBD.secondsReload);
    case 'm':
      if (INTP_AcceptChar('[')) {
        int32_t i = CalcSumAsInt(0);
        INTP_AcceptChar(']');
        return Int((i >= 0 && i < 6) ? KBD.matrix[i] : 0);
      }
      return Int(static_cast<int32_t>(KBD_MatrixWord()));
    default:
      if (!Inspect()) INTP_ReportError(63, "Unknown KEY-Event-Code (c%c).", second);
      return Int(0);
  }
}

int32_t Rotary() {
  IntpLiveFlag = 1;
  int32_t pos = KBD_GetEncoderPosition();
  bool pending = PendingPageSwitch() >= 0;
  if (Word("p")) return Int(pos + RotaryRefs.offset);
  if (Word("f")) {
    int m = KBD_GetEncoderMode();
    return Int(m == 1 ? 2 : m == 2 ? 1 : m == 3 ? 3 : 0);
  }
  if (Word("l") || Word("r")) {
    // The letter just passed tells which of the two words matched. With ref 10 and position 13,
    // rot.r gives 1 and moves the reference to 13, so the next read gives 0. While a page switch
    // is pending the reference stays, and the turn is still seen afterwards.
    bool left = IntpCursor[-1] == 'l';
    int32_t& ref = left ? RotaryRefs.left : RotaryRefs.right;
    int r = left ? pos < ref : pos > ref;
    if (MayConsume()) {
      if (!pending) ref = pos;
      RotaryRefs.used |= left ? 1 : 2;
    }
    return Int(r);
  }
  if (Word("lb") || Word("rb")) {
    bool left = IntpCursor[-2] == 'l';
    // The stepwise flags report nothing during a pending page switch, and their references do not
    // move.
    if (pending) return Int(0);
    int32_t& ref = left ? RotaryRefs.leftStep : RotaryRefs.rightStep;
    int r = left ? pos < ref : pos > ref;
    if (MayConsume()) {
      // Each read uses up one step: with ref 10 and position 13, rot.rb gives 1 three times, then
      // 0. A backlog of more than 20 steps is dropped by jumping to the position, and a turn in
      // the opposite direction moves the reference along at once, so it need not be undone first.
      if (ref != pos) ref += ref < pos ? 1 : -1;
      if (left ? (ref < pos || ref > pos + 20) : (ref < pos - 20 || ref > pos)) ref = pos;
      RotaryRefs.used |= left ? 4 : 8;
    }
    return Int(r);
  }
  if (!Inspect()) INTP_ReportError(63, "Unknown rot-component near \"%s\" .", IntpCursor);
  return Fail(2);
}

// nm.s / nmt.s (state), nm.t / nmt.t (time): the terminal's NMT node. A wrong or missing component
// is told, and the name gives 0 without an error code.
int32_t Nmt() {
  IntpLiveFlag = 1;
  const char* at = IntpCursor;
  if (!INTP_AcceptChar('.') || !IsLower(*IntpCursor)) {
    if (!Inspect()) INTP_ReportError(63, "Structure-component of NMT is missing near \"%s\" .", at);
    return Int(0);
  }
  // The first letter alone decides, and the remaining letters are passed over.
  char c = *IntpCursor;
  while (IsLower(*IntpCursor)) ++IntpCursor;
  if (c == 's') return Int(NmtState);
  if (c == 't') return Int(static_cast<int32_t>(NmtStateTime * 10u));
  if (!Inspect()) INTP_ReportError(63, "Unknown Structure-component of NMT (%c).", c);
  return Int(0);
}

// sy.c / syn.cnt (the SYNC counter), sy.r / syn.rcv (a SYNC came; consumed). The cursor stands behind
// "sy" or "syn"; a wrong component is told and gives 0 without an error code.
int32_t Sync() {
  IntpLiveFlag = 1;
  INTP_AcceptChar('.');
  const char* at = IntpCursor;
  if (Word("c") || Word("cnt")) return Int(static_cast<int32_t>(SyncState.counter));
  if (Word("r") || Word("rcv")) {
    int r = SyncState.received != 0;
    if (MayConsume()) SyncState.received = 0;
    return Int(r);
  }
  while (IsLower(*IntpCursor)) ++IntpCursor;
  if (!Inspect()) INTP_ReportError(63, "Unknown sync-component near \"%s\" .", at);
  return Int(0);
}

// cs, cb, co, ct, cw, ce: the CAN controller's status byte (bit 1 receive overrun, 2 transmit overrun,
// 4 no acknowledge, 6 warning level, 7 bus off), whole or as one condition.
int32_t CanStatus(char which) {
  IntpLiveFlag = 1;
  uint8_t s = CanDrv_GetStatus(0);
  switch (which) {
    case 's': return Int(s);
    case 'b': return Int((s >> 7) & 1);
    case 'o': return Int((s >> 1) & 1);
    // The mask 0x14 joins bits 2 and 4, so either transmit condition sets ct.
    case 't': return Int((s & 0x14) != 0);
    case 'w': return Int(s != 0);
    default:
      // ce1..ce9 name error counters the controller does not keep.
      if (INTP_IsDigit(static_cast<unsigned char>(*IntpCursor))) {
        ++IntpCursor;
        return Int(0);
      }
      // Leaves out the warning level in bit 6. A status of 0x40 gives cw = 1 but ce = 0, while
      // 0x80 gives 1 for both.
      return Int((s & ~0x40) != 0);
  }
}

// pdo[n].component: the four PDO channels of the terminal protocol.
int32_t Pdo() {
  IntpLiveFlag = 1;
  const char* at = IntpCursor;
  int32_t n = 0;
  if (INTP_AcceptChar('[')) {
    n = CalcSumAsInt(0);
    INTP_AcceptChar(']');
  }
  // Checked before the number is used as an array index. Without brackets the channel is 0.
  if (n < 0 || n > 3) {
    if (!Inspect()) INTP_ReportError(63, "Illegal PDO-Number (%ld) near \"%s\" .", static_cast<long>(n), at);
    return Fail(17);
  }
  if (*IntpCursor != '.') {
    if (!Inspect()) INTP_ReportError(63, "Missing pdo-component near \"%s\" .", at);
    return Fail(2);
  }
  ++IntpCursor;
  PdoChannelRt& ch = PdoChannels[n];
  // def can be null for a channel without a definition; cyc and mod then give 0, while the other
  // components read the runtime state in ch.
  const EEP_PdoChnl* def = APPL_GetPdoChannel(n);
  if (Word("cyc")) return Int(def ? def->cy : 0);
  if (Word("c") || Word("cnt")) return Int(ch.msgCounter);
  if (Word("d") || Word("dat")) {
    int32_t i = 0;
    if (INTP_AcceptChar('[')) {
      i = CalcSumAsInt(0);
      INTP_AcceptChar(']');
    }
    // The index wraps within the eight data bytes, so dat[9] reads byte 1.
    return Int(ch.frame.data[i & 7]);
  }
  if (Word("i") || Word("id")) return Int(static_cast<int32_t>(ch.frame.id));
  if (Word("m") || Word("mod")) return Int(def ? def->tt : 0);
  if (Word("s") || Word("syn")) return Int(ch.syncCount);
  if (Word("r") || Word("rcv") || Word("t") || Word("trn")) {
    // The last letter of the matched word selects the flag: r and rcv end in 'r' or 'v', t and trn
    // in 't' or 'n'. The chosen flag is cleared once it has been read.
    uint8_t& flag = (IntpCursor[-1] == 'r' || IntpCursor[-1] == 'v') ? ch.newData : ch.sent;
    int r = flag != 0;
    if (MayConsume()) flag = 0;
    return Int(r);
  }
  if (!Inspect()) INTP_ReportError(63, "Unknown pdo-component near \"%s\" .", at);
  return Fail(2);
}

// The component prefixes handed to their owners' handlers.
int32_t Prefix(int mode, int* matched) {
  *matched = 1;
  // The values behind these prefixes count as live, so the flag is set before a handler is called.
  // It is put back if no prefix matches; otherwise each name resolved by Function would be marked
  // live too.
  int32_t live = IntpLiveFlag;
  IntpLiveFlag = 1;
  int m = mode | 0x20;
  if (Word("sys")) return CalcSys(m);
  if (Word("ser") || Word("se")) return CalcSer(m);
  if (Word("gps")) return CalcGps(m);
  if (Word("logger")) return CalcLogger(m);
  if (Word("snoop")) return CalcSnoop(m);
  if (Word("card") || Word("cdr")) return CalcCardComponent(m);
  if (Word("udp")) return CalcUdpComponent(m);
  if (Word("signals")) return CalcSignalsComponent(m);
  if (Word("crx")) return CalcCrx(m);
  if (Word("display") || Word("disp") || Word("dis")) return CalcDisplayLine(m);
  if (Word("diagram") || Word("dia")) return CalcDiagram(m);
  if (Word("popup")) return CalcPopup(m);
  if (Word("vkey")) return CalcVKey(m);
  *matched = 0;
  IntpLiveFlag = live;
  return 0;
}

// Each case either returns a result or breaks to the end, where the match is withdrawn. *matched
// is set in advance so that the many direct returns, errors included, need not set it.
int32_t Function(int mode, int* matched) {
  const char* start = IntpCursor;
  *matched = 1;
  int32_t x = 0;
  switch (start[0]) {
    case 'a':
      if (Word("always")) return Int(1);
      if (NumberedWord("ain", &x)) return Int(HW_AnalogIn(x < 0 ? 1 : x));
      if (NumberedWord("aout", &x)) return Int(HW_AnalogOut(x < 0 ? 1 : x));
      if (Text("a2t")) {
        if (!INTP_AcceptChar('(')) return Fail(4);
        char text[256];
        int enc = 0;
        if (!INTP_ReadStringExpr(text, 255, 0, &enc)) return Fail(11);
        INTP_AcceptChar(')');
        char out[256];
        INTP_AnsiToDosString(text, out, 255);
        return Str(out);
      }
      if (Word("arr")) return CalcArrayOperand(mode);
      if (Text("audio.")) {
        int known = 0;
        int32_t v = AudioRec_IntpValue(&known);
        return known ? v : Fail(2);
      }
      // Any name that begins with "ap" ends in this block, with an empty text for an unknown
      // component. A new name with these letters has to be tested before it.
      if (Text("ap")) {
        Text("pl.");
        char path[512];
        std::snprintf(path, sizeof path, "%s", APPL_GetFileName());
        if (Word("fname")) return Str(path);
        if (Word("name")) {
          char name[256];
          std::snprintf(name, sizeof name, "%.255s", Plat_FileNameOnly(path).c_str());
          // Cuts at the last dot only: demo.v2.bin becomes demo.v2.
          if (char* dot = std::strrchr(name, '.')) *dot = 0;
          return Str(name);
        }
        while (IsLower(*IntpCursor)) ++IntpCursor;
        return Str("");
      }
      break;
    case 'b':
      if (Word("bt")) return Int(0);
      // The level the display command bl set last; the backlight follows it.
      if (Word("bl") || Word("bv")) return Int(IntpLevelByte);
      if (Word("bk") || Word("bs")) return IntpLiveFlag = 1, Int(PressedHotkey());
      if (Word("bo")) {
        IntpLiveFlag = 1;
        uint32_t count = TONE_FinishedCount();
        // Compares for inequality, so the counter may wrap. Several tones that finished between
        // two reads are reported as a single 1.
        int changed = count != beeperCountSeen;
        if (MayConsume()) beeperCountSeen = count;
        return Int(changed);
      }
      break;
    case 'c':
      if (Word("cgate")) {
        Text(".state");
        return Int(0);
      }
      if (Word("clnr")) return Int(CurrentLineNumber());
      if (Word("contrast")) return Int(IntpContrast);
      if (Word("cs") || Word("cb") || Word("co") || Word("ct") || Word("cw") || Word("ce")) return CanStatus(start[1]);
      if (Word("cfi")) return IntpLiveFlag = 1, Int(CanDrv_GetRxFilterCode());
      if (Word("cfm")) return IntpLiveFlag = 1, Int(CanDrv_GetRxFilterMask());
      break;
    case 'd':
      // db<d>.c<k> / db<d>.i<k>: cycle word / identifier word of transmit message k (0..9).
      if (start[1] == 'b' && start[2] >= '0' && start[2] <= '9' && start[3] == '.' &&
          (start[4] == 'c' || start[4] == 'i') && start[5] >= '0' && start[5] <= '9') {
        IntpCursor += 6;
        const CanTxMsg* m = CanSig_TxMsg(start[5] - '0');
        return Int(int32_t(start[4] == 'i' ? m->id : m->cycle));
      }
      if (Word("dw")) return Int(LCD_GetWidth());
      if (Word("dh")) return Int(LCD_GetHeight());
      if (Word("di")) return Int(LcdState.inverseScreen ? 1 : 0);
      if (Word("dm")) return Int(LcdState.drawMode);
      break;
    case 'e':
      if (Word("else")) return Int(IntpElseFlag);
      if (Word("eval")) {
        int enc = 0;
        return INTP_EvalFunction(mode, &enc);
      }
      if (start[1] == 'l') {
        if (Inspect()) Fail(2);
        else INTP_ReportError(63, "Unknown function (h%c..).", start[1]);
        *matched = 0;
        return 0;
      }
      break;
    case 'h':
      if (Text("hex$")) {
        if (!INTP_AcceptChar('(')) return Fail(4);
        int32_t v = CalcSumAsInt(0), n = 8;
        if (INTP_SkipComma()) n = CalcSumAsInt(0);
        INTP_AcceptChar(')');
        // Keeps the digit count within 1 to 8, the number of hex digits in a 32-bit value.
        n = n < 1 ? 1 : (n > 8 ? 8 : n);
        char text[40];
        INTP_FormatInt(text, v, n, 2);
        return Str(text);
      }
      break;
    case 'g':
      if (Word("gesture")) return Int(IntpGestureCode);
      break;
    case 'm':
      if (Word("mm")) return Int(Page.editState);
      if (Word("mi")) return Int(Page.selectedLine);
      break;
    case 'i':
      if (NumberedWord("inp", &x)) {
        uint32_t in = HW_DigitalInputs();
        // Without a number the whole input word is returned. inp1 to inp32 name bits 0 to 31, so
        // with inputs 5 (binary 101) inp3 gives 1 and inp2 gives 0; other numbers give 0.
        return Int(x < 0 ? int32_t(in) : (x >= 1 && x <= 32) ? int32_t((in >> (x - 1)) & 1) : 0);
      }
      if (Word("int")) {
        if (!IntArg(&x)) return Fail(4);
        return Int(x);
      }
      if (Word("isin")) {
        if (!IntArg(&x)) x = 0;
        return Int(ISin(x));
      }
      break;
    case 'l':
      // Accepts li and lim, each only if no further lower-case letter follows.
      if (start[1] == 'i' && (start[2] == 'm' || !IsLower(start[2])) && !IsLower(start[start[2] == 'm' ? 3 : 2])) {
        IntpCursor += start[2] == 'm' ? 3 : 2;
        bool paren = INTP_AcceptChar('(');
        int32_t v = CalcSumAsInt(0);
        // Both limits are optional, and lim(v,,hi) leaves out the lower one. lim(150,0,100) gives
        // 100. The upper limit is applied last and wins if the two cross: lim(5,10,3) first
        // becomes 10, then 3.
        if (INTP_SkipComma()) {
          INTP_SkipSpaces();
          if (*IntpCursor != ',' && *IntpCursor != ')') {
            int32_t lo = CalcSumAsInt(0);
            if (v < lo) v = lo;
          }
          if (INTP_SkipComma()) {
            INTP_SkipSpaces();
            if (*IntpCursor != ')') {
              int32_t hi = CalcSumAsInt(0);
              if (v > hi) v = hi;
            }
          }
        }
        if (paren) INTP_AcceptChar(')');
        return Int(v);
      }
      break;
    case 'k':
      // Every name made of k and a lower-case letter is decided in Keys, which also reports
      // unknown codes, so none of them falls through as unmatched.
      if (IsLower(start[1])) return Keys();
      break;
    case 'j':
      // The joystick: jc its centre button, jx and jy its position, jxr and jyr the raw position
      // (the simulated stick is not calibrated: the same values).
      if (Word("jc")) return IntpLiveFlag = 1, Int(SysDiag_JoystickCentre());
      if (Word("jx") || Word("jxr")) return IntpLiveFlag = 1, Int(KBD_JoystickX());
      if (Word("jy") || Word("jyr")) return IntpLiveFlag = 1, Int(KBD_JoystickY());
      break;
    case 'n':
      if (Word("never")) return Int(0);
      if (Word("nm") || Word("nmt")) return Nmt();
      if (Word("night")) return IntpLiveFlag = 1, Int(DayNightMode());
      if (Word("nv")) {
        // -1 makes a missing index fail the range check below, just like one that is out of range.
        int32_t i = -1;
        if (INTP_AcceptChar('[')) {
          i = CalcSumAsInt(0);
          INTP_AcceptChar(']');
        }
        if (i < 0 || i >= NR_OF_NV_VALUES) {
          if (!Inspect()) INTP_ReportError(63, "Illegal array index: nv[%d].", static_cast<int>(i));
          return Int(0);
        }
        return Int(APPL_UserSettings().nv[i]);
      }
      if (Word("nbit") || Word("nb")) {
        if (!INTP_AcceptChar('(')) return Fail(4);
        // n defaults to 1, the lowest set bit: nbit(20) is 3, and nbit(20,0) counts two bits.
        int32_t v = CalcSumAsInt(0), n = 1;
        if (INTP_SkipComma()) n = CalcSumAsInt(0);
        INTP_AcceptChar(')');
        return Int(NthBit(static_cast<uint32_t>(v), n));
      }
      break;
    case 'o':
      if (Word("obd")) return Fail(15);
      if (NumberedWord("out", &x))
        return Int(x < 0 ? int32_t(IntpOutputs) : (x >= 1 && x <= 32) ? int32_t((IntpOutputs >> (x - 1)) & 1) : 0);
      break;
    case 'p':
      if (Word("pn") || Word("pnr")) {
        if (INTP_AcceptChar('(')) {
          // Room for 16 characters and the terminator, in step with the length passed to
          // INTP_ReadStringExpr.
          char name[17];
          int enc = 0;
          INTP_ReadStringExpr(name, 16, 0, &enc);
          INTP_AcceptChar(')');
          return Int(APPL_FindPageByName(name));
        }
        return Int(CurrentPageNumber());
      }
      if (Word("pcnt") || Word("pc")) return Int(APPL_PageCount());
      if (Word("pdo")) return Pdo();
      if (Word("pscan")) {
        IntpLiveFlag = 1;
        if (*IntpCursor != '.') return Int(PageScanInterval());
        const char* at = IntpCursor;
        if (Text(".timer") && !IsLower(*IntpCursor)) return Int(ProtState.pageScanCountdown);
        IntpCursor = at;
        if (!Inspect()) INTP_ReportError(63, "Unknown component near \"%s\" .", at);
        return Int(0);
      }
      if (Word("pg") || Word("pgr") || Word("pgs")) {
        // Read before the argument is parsed, while the cursor still stands directly behind the
        // matched word.
        bool sub = IntpCursor[-1] == 's';
        int page = CurrentPageNumber();
        if (INTP_AcceptChar('(')) {
          char name[17];
          int enc = 0;
          INTP_ReadStringExpr(name, 16, 0, &enc);
          INTP_AcceptChar(')');
          page = APPL_FindPageByName(name);
        }
        return Int(sub ? APPL_GetPageSubGroup(page) : APPL_GetPageGroup(page));
      }
      if (Word("pq")) return Int(PendingPageSwitch() >= 0);
      if (Word("pe")) return IntpLiveFlag = 1, Int(Page.enterHandlerPending ? 1 : 0);
      if (Word("pr")) return IntpLiveFlag = 1, Int(PageDrawnCompletely());
      if (Word("puc")) return IntpLiveFlag = 1, Int(Page.updateCount);
      if (Word("pur")) {
        IntpLiveFlag = 1;
        // Update rate since the page was entered, in tenths of updates per second, rounded. d is
        // the time in tenths of a second and at least 1, which avoids a division by zero. 50
        // updates in 2500 ms give d = 25 and (5000 + 12) / 25 = 200, that is 20.0 per second.
        int64_t d = TIM_StopwatchMs(&Page.enteredAt) / 100;
        if (d < 1) d = 1;
        return Int(static_cast<int32_t>((static_cast<int64_t>(Page.updateCount) * 100 + d / 2) / d));
      }
      if (Word("pktime")) return Int(IntpPeakHoldTime);
      if (Text("pow")) {
        Text("e");
        Text("r");
        // A longer word is not this name; the break leads to the end, where the letters already
        // passed are given back.
        if (IsLower(*IntpCursor)) break;
        IntpLiveFlag = 1;
        // -1 means that the supervision is off and -2 that its status is not zero. Only after both
        // tests is PowerGood returned as 1 or 0.
        if (PowerSupervisionEnable == 0) return Int(-1);
        if (PowerSupervisionStatus != 0) return Int(-2);
        return Int(PowerGood ? 1 : 0);
      }
      break;
    case 'r':
      if (Text("rtc.")) return Rtc();
      if (Text("rot.")) return Rotary();
      if (Word("random")) {
        if (!IntArg(&x)) x = 0;
        return Int(Random(x));
      }
      break;
    case 's':
      if (Word("str")) return StrFunction();
      if (Word("sa")) return TextArrayLine(false);
      if (Word("sr")) return TextArrayLine(true);
      if (Word("sy") || Word("syn")) return Sync();
      break;
    case 't':
      // Has to come before the test for "ti": an underscore does not block Word, so "ti" would
      // match here and leave "_ms" behind.
      if (Text("ti_ms") && !IsLower(*IntpCursor)) return IntpLiveFlag = 1, Int(static_cast<int32_t>(TIM_GetMs()));
      if (Text("ti_sec") && !IsLower(*IntpCursor)) {
        IntpLiveFlag = 1;
        IntpResultType = 10;
        IntpResultDouble = TIM_GetSeconds();
        return FloatToInt(IntpResultDouble);
      }
      // Time in tenths of a second: 1234 ms give 12.
      if (Word("ti") || Word("tim") || Word("time")) return IntpLiveFlag = 1, Int(static_cast<int32_t>(TIM_GetMs() / 100u));
      // t0 to t9 tell whether a user timer stands at 0, while tv0 to tv9 give its remaining count.
      // A timer at 25 gives t = 0 and tv = 25.
      if (INTP_IsDigit(static_cast<unsigned char>(start[1])) || (start[1] == 'v' && INTP_IsDigit(static_cast<unsigned char>(start[2])))) {
        bool value = start[1] == 'v';
        IntpLiveFlag = 1;
        int d = start[value ? 2 : 1] - '0';
        IntpCursor += value ? 3 : 2;
        uint16_t t = ProtState.userTimers[d];
        return Int(value ? t : t == 0);
      }
      if (Word("type2str") || Word("ty2s")) {
        if (!IntArg(&x)) return Fail(4);
        return Str(INTP_DataTypeName(x));
      }
      break;
    case 'v':
      if (Word("val")) return ValFunction(mode);
      if (Word("var")) return CalcVarByName(mode);
      // A single v is the value of the current display line. With a letter or digit behind it, the
      // name is left unmatched.
      if (!IsLower(start[1]) && !INTP_IsDigit(static_cast<unsigned char>(start[1]))) {
        ++IntpCursor;
        double d;
        int isFloat;
        int32_t v = CurrentLineValue(&d, &isFloat);
        if (isFloat) {
          IntpResultType = 2;
          IntpResultDouble = d;
          return FloatToInt(d);
        }
        return Int(v);
      }
      break;
    case 'x':
    case 'y':
      // The last pixel column or row, so a width of 480 gives 479. Using the name also records the
      // dependence on the screen size (bit 1 for x, bit 2 for y) and marks the coordinate as
      // absolute.
      if (Word(start[0] == 'x' ? "xmax" : "ymax") || Word(start[0] == 'x' ? "xm" : "ym")) {
        if (start[0] == 'x') {
          IntpScreenSizeUse |= 1;
          CalcAbsoluteX = 1;
          return Int(LCD_GetWidth() - 1);
        }
        IntpScreenSizeUse |= 2;
        CalcAbsoluteY = 1;
        return Int(LCD_GetHeight() - 1);
      }
      if (Word("xx")) {
        IntpResultType = 0;
        return 0;
      }
      break;
  }
  // Needed although most failed tests do not move the cursor: Text may have passed part of a
  // longer word before a case gave up.
  IntpCursor = start;
  *matched = 0;
  return 0;
}
}  // namespace

// Takes the current encoder position as the new reference, so turns made before the call are no
// longer reported by rot.l and rot.r. The stepwise references move only if all is non-zero;
// otherwise their unread steps remain.
void ResetRotaryRefs(int all) {
  int32_t pos = KBD_GetEncoderPosition();
  RotaryRefs.left = RotaryRefs.right = pos;
  if (all) RotaryRefs.leftStep = RotaryRefs.rightStep = pos;
}

// Entry point for a name at IntpCursor. *matched tells whether the name was known, and the
// returned value counts only then; after a miss the cursor is back at the start, so the caller can
// try another meaning. The simulation language comes first and can therefore replace a built-in
// name, and a prefix family takes precedence over the names in Function.
int32_t CalcBuiltinName(int mode, int* matched) {
  const char* start = IntpCursor;
  int32_t v = 0;
  if (IntpSimLanguage.evalName && IntpSimLanguage.evalName(mode, &v)) {
    *matched = 1;
    return v;
  }
  v = Prefix(mode, matched);
  if (*matched) return v;
  v = Function(mode, matched);
  if (!*matched) IntpCursor = start;
  return v;
}
