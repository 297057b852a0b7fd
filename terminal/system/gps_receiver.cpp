/*
 * Takes the receiver's bytes one at a time and hands them either to a UBX frame parser or to a
 * line collector for NMEA sentences. A finished sentence is checked and identified, and RMC and
 * GGA sentences update the position record and the fix counter. A polled state machine configures
 * the receiver by sending UBX messages and reading the parser's verdict on the answers. The
 * display language's gps. component reads and changes the same shared state, Gps and GPS_Pos.
 * GPS_Poll has to be called repeatedly, since time-outs and configuration steps advance there.
 */
#include "terminal/system/gps_receiver.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "terminal/core/float_to_int.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/number_format.h"
#include "terminal/core/string_expr.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/bios.h"

GPS_State Gps;
GPS_Position GPS_Pos;

namespace {

struct SentenceType {
  const char* prefix;
  uint32_t bit;
};
// In the order the sentences are identified.
const SentenceType kTypes[] = {{"$GPRMC,", 0x1},    {"$GPRMB,", 0x200},  {"$GPGGA,", 0x2},   {"$GPGSA,", 0x4},
                               {"$GPGSV,", 0x8},    {"$GPGLL,", 0x10},   {"$GPBOD,", 0x20},  {"$GPVTG,", 0x40},
                               {"$GPRTE,", 0x80},   {"$GPZDA,", 0x100},  {"$HCHDG,", 0x400}, {"$PGRME,", 0x800},
                               {"$PGRMZ,", 0x1000}, {"$PGRMM,", 0x2000}};
constexpr uint32_t kRmc = 0x1, kGga = 0x2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Callers that ignore the result go on at the same character when no comma is there.
bool Comma(const char*& s) {
  if (*s != ',') return false;
  ++s;
  return true;
}

// Up to `max` digits; *count gets the number read.
int32_t Digits(const char*& s, int max, int* count) {
  int32_t v = 0;
  int n = 0;
  while (n < max && IsDigit(*s)) v = v * 10 + (*s++ - '0'), ++n;
  if (count) *count = n;
  return v;
}

// Time "hhmmss" with an optional fraction; false when fewer than 6 digits were read.
bool ReadTime(const char*& s, GPS_Position& p) {
  int n = 0;
  int32_t hh = Digits(s, 2, &n);
  int total = n;
  int32_t mm = Digits(s, 2, &n);
  total += n;
  int32_t ss = Digits(s, 2, &n);
  total += n;
  int32_t hundredths = 0;
  if (*s == '.') {
    ++s;
    int32_t f = Digits(s, 3, &n);
    // Scales by the digits read: ".5" gives 50, ".25" gives 25 and ".123" gives 12. Further digits
    // are skipped.
    hundredths = n == 1 ? f * 10 : n == 2 ? f : n == 3 ? f / 10 : 0;
    while (IsDigit(*s)) ++s;
  }
  // An incomplete time clears the flag but leaves the previous hour, minute and second in the
  // record.
  p.timeValid = total >= 6;
  if (!p.timeValid) return false;
  p.hour = uint8_t(hh);
  p.minute = uint8_t(mm);
  p.second = uint8_t(ss);
  p.hundredths = uint8_t(hundredths);
  // Seconds since midnight: 12:34:56.50 becomes 45296.5. CountFix compares this value to recognise
  // a new epoch.
  p.timeOfDay = float(hh * 3600 + mm * 60 + ss) + float(hundredths) / 100.0f;
  return true;
}

void ReadDate(const char*& s, GPS_Position& p) {
  int n = 0, total = 0;
  int32_t dd = Digits(s, 2, &n);
  total += n;
  int32_t mo = Digits(s, 2, &n);
  total += n;
  int32_t yy = Digits(s, 2, &n);
  total += n;
  // As with the time, an incomplete date leaves the old fields and clears just the flag.
  p.dateValid = total >= 6;
  if (p.dateValid) {
    p.day = uint8_t(dd);
    p.month = uint8_t(mo);
    p.year = uint8_t(yy);
  }
}

double ReadDecimal(const char*& s) {
  bool negative = *s == '-';
  if (negative) ++s;
  int n = 0;
  // An empty field reads as 0, because Digits then consumes nothing.
  double v = Digits(s, 6, &n);
  if (*s == '.') {
    ++s;
    double scale = 0.1;
    while (IsDigit(*s)) v += (*s++ - '0') * scale, scale /= 10;
  }
  return negative ? -v : v;
}

// "ddmm.mmmm,N" (latitude, 2 degree digits) or "dddmm.mmmm,E"; false when incomplete.
bool ReadCoordinate(const char*& s, int degreeDigits, char positive, char negative, int32_t* out) {
  int n = 0;
  // Degrees and minutes are read as one number: 4807 means 48 degrees 7 minutes.
  int32_t whole = Digits(s, degreeDigits + 2, &n);
  if (n < 3 || *s != '.') return false;
  ++s;
  int64_t fraction = 0, scale = 1;
  while (IsDigit(*s)) {
    // Six fraction digits are used and the rest skipped, which bounds fraction and scale.
    if (scale < 1000000) fraction = fraction * 10 + (*s - '0'), scale *= 10;
    ++s;
  }
  if (!Comma(s)) return false;
  if (*s != positive && *s != negative) return false;
  bool south = *s++ == negative;
  // Works in 1/100 arc-second, 360000 to a degree and 6000 to a minute, rounded to nearest.
  // "4807.0380" gives 17280000 + 42000 + 228 = 17322228.
  int64_t value = int64_t(whole / 100) * 360000 + int64_t(whole % 100) * 6000 + (fraction * 60000 / scale + 5) / 10;
  *out = int32_t(south ? -value : value);
  return true;
}

void ReadPosition(const char*& s, GPS_Position& p) {
  int32_t lat, lon;
  bool latOk = ReadCoordinate(s, 2, 'N', 'S', &lat);
  if (latOk) p.latitude = lat;
  Comma(s);
  bool lonOk = ReadCoordinate(s, 3, 'E', 'W', &lon);
  if (lonOk) p.longitude = lon;
  // A good latitude or longitude is stored even if its partner fails, so readers must check this
  // flag before using the pair.
  p.positionValid = latOk && lonOk;
}

void SkipLetter(const char*& s) {
  if (*s >= 'A' && *s <= 'Z') ++s;
}

void ParseRmc(const char* s, GPS_Position& p) {
  // Without a full time the rest of the sentence is ignored and the other fields keep their last
  // values.
  if (!ReadTime(s, p) || !Comma(s)) return;
  if (*s >= 'A' && *s <= 'Z') p.status = uint8_t(*s++);
  Comma(s);
  ReadPosition(s, p);
  Comma(s);
  // RMC carries the speed in knots; the factor converts it to km/h.
  p.speed = float(ReadDecimal(s) * 1.8520043);
  Comma(s);
  // The value is dropped; the call just moves the cursor past the field.
  ReadDecimal(s);   // course
  Comma(s);
  ReadDate(s, p);
  Comma(s);
  ReadDecimal(s);   // magnetic variation
  Comma(s);
  SkipLetter(s);
  if (s[0] == ',' && s[1] >= 'A' && s[1] <= 'Z') s += 2;   // mode letter
}

void ParseGga(const char* s, GPS_Position& p) {
  if (!ReadTime(s, p) || !Comma(s)) return;
  ReadPosition(s, p);
  Comma(s);
  p.fixQuality = uint8_t(Digits(s, 1, nullptr));
  Comma(s);
  p.satellites = uint8_t(Digits(s, 2, nullptr));
  Comma(s);
  p.hdop = float(ReadDecimal(s));
  Comma(s);
  p.altitude = float(ReadDecimal(s));
}

// A new epoch starts when the time of day changed; one fix is counted per epoch: at the sentence
// that completes the pair of a receiver sending both RMC and GGA, at each sentence of one that
// sends only one of them.
void CountFix(uint32_t bit, float timeBefore) {
  int type = bit == kRmc ? 1 : 2;
  if (GPS_Pos.timeOfDay != timeBefore) {
    Gps.epochStart = type;
    // The mask of the finished epoch tells which sentences the receiver sends per epoch.
    Gps.prevMask = Gps.mask;
    Gps.mask = bit;
    Gps.epochCounted = 0;
  }
  uint32_t other = bit == kRmc ? kGga : kRmc;
  // Take a receiver sending RMC, then GGA. RMC opens the epoch and the last one had a GGA, so RMC
  // is not counted; GGA did not open it and is counted. With RMC alone the previous mask lacks
  // GGA, so RMC counts at once.
  bool count = !(Gps.epochStart == type && (Gps.prevMask & other));
  if (count && !Gps.epochCounted) {
    // The mask keeps the counter non-negative: after 0x7FFFFFFF it continues at 0.
    Gps.fixCounter = (Gps.fixCounter + 1) & 0x7FFFFFFF;
    Gps.epochCounted = 1;
  }
}

void SendMessage(const uint8_t* message, int n) { GPS_SendUbx(message, n); }

void SendCfgMsg(int n) {
  // A message starts with class, id and a two-byte length, low byte first, here 6. GPS_SendUbx
  // adds the sync bytes and the checksum.
  uint8_t m[10] = {0x06, 0x01, 6, 0, 0xF0, uint8_t(n), 0, uint8_t(n == 0 || n == 4 ? 1 : 0), 0, 0};
  SendMessage(m, sizeof m);
}

void SendCfgPrt() {
  uint8_t m[24] = {0x06, 0x00, 20, 0, 1, 0, 0, 0, 0xD0, 0x08, 0, 0, 0x00, 0x96, 0, 0, 0x07, 0, 0x03, 0, 0, 0, 0, 0};
  SendMessage(m, sizeof m);
}

void SendCfgRate(int selector) {
  // The period goes out low byte first; both values fit in that byte.
  int period = selector == 10 ? 100 : 250;
  uint8_t m[10] = {0x06, 0x08, 6, 0, uint8_t(period & 0xFF), uint8_t(period >> 8), 1, 0, 0, 0};
  SendMessage(m, sizeof m);
}

void StartCountdown(int ticks) { Gps.deadline = TIM_Get10msTicks() + uint32_t(ticks); }
// The signed difference survives a wrap of the tick counter: at tick 0xFFFFFFF0 a deadline of 5
// gives -21, not yet expired.
bool CountdownExpired() { return int32_t(TIM_Get10msTicks() - Gps.deadline) >= 0; }

void ArmParser() {
  // States 1 to 9 send incoming bytes to the frame parser, so no sentences are collected until an
  // answer or the time-out.
  Gps.ubxState = 1;
  // Class 255 stands for no answer, which sets a time-out apart from a received frame.
  Gps.ubxClass = 255;
  StartCountdown(50);
}

void UbxChar(uint8_t c) {
  // States 1 and 2 look for the sync bytes, 3 to 6 read class, id and length, 7 passes over the
  // payload, 8 and 9 compare the checksum, and 255 means finished.
  switch (Gps.ubxState) {
    case 1: Gps.ubxState = c == 0xB5 ? 2 : 1; break;
    case 2: Gps.ubxState = c == 0x62 ? 3 : 1; break;
    case 3:
      Gps.ubxClass = c;
      // The checksum begins at the class byte, leaving out the sync bytes; with both sums at zero
      // before it, each equals that byte.
      Gps.ubxSumA = c;
      Gps.ubxSumB = c;
      Gps.ubxState = 4;
      break;
    case 4:
    case 5:
    case 6:
      if (Gps.ubxState == 4) Gps.ubxId = c;
      else if (Gps.ubxState == 5) Gps.ubxLength = c;
      else Gps.ubxLength = uint16_t(Gps.ubxLength | c << 8);
      Gps.ubxSumA = uint8_t(Gps.ubxSumA + c);
      Gps.ubxSumB = uint8_t(Gps.ubxSumB + Gps.ubxSumA);
      Gps.ubxCount = 0;
      // A frame without payload goes straight to the checksum; state 7 would take a checksum byte
      // for data.
      Gps.ubxState = Gps.ubxState == 6 && Gps.ubxLength == 0 ? 8 : uint8_t(Gps.ubxState + 1);
      break;
    case 7:
      Gps.ubxSumA = uint8_t(Gps.ubxSumA + c);
      Gps.ubxSumB = uint8_t(Gps.ubxSumB + Gps.ubxSumA);
      // Payload bytes are summed and counted but not stored; the configuration needs just class
      // and id.
      if (++Gps.ubxCount >= Gps.ubxLength) Gps.ubxState = 8;
      break;
    case 8: Gps.ubxState = c == Gps.ubxSumA ? 9 : 1; break;
    case 9:
      if (c != Gps.ubxSumB) {
        Gps.ubxState = 1;   // a damaged frame is no answer: keep waiting
        break;
      }
      Gps.ubxState = 255;
      if (LogSwitches.otherProtocols)
        LogMessage(63, "GPS/ubx cls=%02x id=%02x len=%d", Gps.ubxClass, Gps.ubxId, int(Gps.ubxLength));
      break;
    default: break;
  }
}

void CompleteSentence() {
  Gps.line[Gps.lineLength] = 0;
  // The copy includes the terminator and frees the line buffer for the next sentence.
  std::memcpy(Gps.sentence, Gps.line, size_t(Gps.lineLength) + 1);
  Gps.sentenceCount = Gps.lineLength > 0 ? GPS_LINE_SIZE : 0;
  Gps.received = 1;
  Gps.lineLength = 0;
  Gps.line[0] = 0;
  if (LogSwitches.otherProtocols) AppendLogText(0, 0, GPS_LINE_SIZE, Gps.sentence);
  // Lines without a leading '$' are kept as the last sentence but not parsed.
  if (Gps.sentence[0] == '$') GPS_ParseSentence(Gps.sentence);
}

void RetryMessage() {
  if (Gps.retries <= 0) {
    Gps.cfgState = 255;
    return;
  }
  --Gps.retries;
  // Without an acknowledgement so far the bit rate may be wrong, so the next one is tried from the
  // start. After one, the rate is known to work and the same message is sent again.
  if (!Gps.acked) {
    Gps.cfgState = 1;
    GPS_NextBitRate();
  } else {
    Gps.ubxState = 0;
  }
}

void ConfigStep() {
  // Nothing advances while bytes are still going out, so a rate change cannot cut off a message.
  if (!SER_TxIdle()) return;
  // A time-out is turned into a finished answer of class 255, which state 3 handles as a retry.
  if (Gps.ubxState >= 1 && Gps.ubxState <= 9 && CountdownExpired()) {
    Gps.ubxState = 255;
    Gps.ubxClass = 255;
  }
  // The path is 1 start, 3 one message per answer, 4 port settings, 5 own bit rate, 6 pause and
  // rate message, 7 done and back to 0. State 255 means given up.
  switch (Gps.cfgState) {
    case 1:
      Gps.ubxState = 0;
      Gps.cfgState = 3;
      Gps.acked = 0;
      StartCountdown(250);
      Gps.msgIndex = 0;
      break;
    case 3:
      if (Gps.ubxState == 0) {
        // The parser is armed before sending, so it is ready for the first byte of the answer.
        ArmParser();
        SendCfgMsg(Gps.msgIndex);
      } else if (Gps.ubxState == 255) {
        // Class 5 with id 1 acknowledges the message, and id 0 rejects it and ends the
        // configuration.
        if (Gps.ubxClass == 0x05 && Gps.ubxId == 1) {
          Gps.acked = 1;
          Gps.ubxState = 0;
          // Nine acknowledged messages, numbers 0 to 8, complete this state.
          if (++Gps.msgIndex >= 9) Gps.cfgState = 4;
        } else if (Gps.ubxClass == 0x05 && Gps.ubxId == 0) {
          Gps.cfgState = 255;
          Gps.ubxState = 0;
        } else {
          RetryMessage();
        }
      }
      break;
    case 4:
      SendCfgPrt();
      Gps.cfgState = 5;
      break;
    case 5:
      // The port message has left at the old rate by now, because the idle check above comes
      // first.
      SER_SetBaudrate(38400);
      StartCountdown(50);
      Gps.cfgState = 6;
      break;
    case 6:
      if (!CountdownExpired()) break;
      SendCfgRate(Gps.cfgSelector);
      ArmParser();
      Gps.cfgState = 7;
      break;
    default:
      if (Gps.cfgState >= 7 && Gps.cfgState != 255) Gps.cfgState = 0;
      break;
  }
}

}  // namespace

void GPS_Reset() {
  Gps = GPS_State{};
  // Records the rate without changing that of the serial port.
  Gps.baud = 4800;
  GPS_Pos = GPS_Position{};
}

void GPS_HandleChar(uint8_t c) {
  // An expected UBX answer takes precedence, even while the protocol is OFF.
  if (Gps.ubxState >= 1 && Gps.ubxState <= 9) {
    UbxChar(c);
    return;
  }
  if (Gps.protocol != 1) return;
  // A line feed empties the buffer, so CR LF yields one sentence, completed at the CR.
  if (c == '\n' || c == 0) {
    Gps.lineLength = 0;
  } else if (c == '\r') {
    CompleteSentence();
  } else if (Gps.lineLength < GPS_LINE_SIZE) {
    Gps.line[Gps.lineLength++] = char(c);
  } else {
    // An overlong line loses what was collected, including this character, and collection restarts
    // with the next one.
    Gps.lineLength = 0;
  }
  Gps.line[Gps.lineLength] = 0;
}

int GPS_ParseSentence(const char* text) {
  // A sentence without '*' is accepted unchecked. Otherwise the XOR of the characters between '$'
  // and '*' must equal the two hex digits, or 0 is returned.
  if (const char* star = std::strchr(text, '*')) {
    uint8_t sum = 0;
    for (const char* q = text + 1; q < star; ++q) sum ^= uint8_t(*q);
    // The second digit is read only after a valid first one, so a text ending at '*' is not read
    // past its end.
    int hi = HexValue(star[1]), lo = hi >= 0 ? HexValue(star[2]) : -1;
    if (lo < 0 || sum != uint8_t(hi * 16 + lo)) return 0;
  }
  uint32_t bit = 0;
  for (const SentenceType& t : kTypes)
    if (std::strncmp(text, t.prefix, std::strlen(t.prefix)) == 0) {
      bit = t.bit;
      break;
    }
  if (!bit) {
    std::snprintf(Gps.unknown, sizeof Gps.unknown, "%s", text);
    return 1;
  }
  // Set before CountFix saves the mask, so prevMask can hold this sentence's own bit too; CountFix
  // tests just the other one.
  Gps.mask |= bit;
  if (bit != kRmc && bit != kGga) return 1;
  Gps.updating = 1;
  // Taken before parsing overwrites it, as CountFix needs the old time to detect a new epoch.
  float before = GPS_Pos.timeOfDay;
  if (bit == kRmc) ParseRmc(text + 7, GPS_Pos);
  else ParseGga(text + 7, GPS_Pos);
  CountFix(bit, before);
  Gps.updating = 0;
  return 1;
}

void GPS_Poll() {
  if (Gps.cfgState != 0 && Gps.cfgState != 255) {
    ConfigStep();
  } else if (Gps.ubxState >= 1 && Gps.ubxState <= 9 && CountdownExpired()) {
    Gps.ubxState = 255;   // an answer that never came must not keep the sentences from the parser
    Gps.ubxClass = 255;
  }
}
void GPS_Task() { GPS_Poll(); }
int GPS_LocationCounter() { return Gps.fixCounter; }

int GPS_Configure(int selector) {
  Gps.cfgSelector = uint8_t(selector);
  if (selector == 4 || selector == 10) {
    // A running configuration is not restarted, but it uses the new selector if the rate message
    // is still to come.
    if (Gps.cfgState == 0 || Gps.cfgState == 255) {
      Gps.cfgState = 1;
      Gps.retries = 20;
    }
  } else {
    // Other selectors stop a running configuration where it stands.
    Gps.cfgState = 0;
  }
  return 1;
}

int GPS_Transmit(const uint8_t* data, int n) {
  if ((RunMode != 1 && RunMode != 2) || n <= 0 || !data) return 0;
  for (int i = 0; i < n; ++i) SER_SendChar(data[i]);
  return 1;
}

void GPS_SendUbx(const uint8_t* message, int n) {
  uint8_t frame[2 + 64 + 2];
  // The buffer holds 64 message bytes, and n includes class, id and length.
  if (n < 0 || n > 64) return;
  frame[0] = 0xB5;
  frame[1] = 0x62;
  uint8_t a = 0, b = 0;
  for (int i = 0; i < n; ++i) {
    frame[2 + i] = message[i];
    a = uint8_t(a + message[i]);
    // The second sum adds up the first, so the order of bytes matters: 06 01 gives a = 07 and b =
    // 0D. UbxChar computes the same sums on reception.
    b = uint8_t(b + a);
  }
  frame[2 + n] = a;
  frame[3 + n] = b;
  GPS_Transmit(frame, n + 4);
}

void GPS_NextBitRate() {
  int rate = SER_GetBaudrate();
  // Cycles 38400, 9600, 4800 and back to 38400; another rate stays as it is.
  int next = rate == 4800 ? 38400 : rate == 9600 ? 4800 : rate == 38400 ? 9600 : rate;
  if (next != rate) SER_SetBaudrate(next);
}

const char* GPS_ProtocolName(int protocol) {
  return protocol == 0 ? "OFF" : protocol == 1 ? "NMEA" : "unknown?";
}

// -1 cannot be confused with midnight, which is 0.
double GPS_TimeOfDay(const GPS_Position& p) { return p.timeValid ? double(p.timeOfDay) : -1.0; }

void GPS_TimeText(const GPS_Position& p, char* out) {
  // The remainders hold each field to two digits, so the text fits the 9 bytes out must provide.
  if (p.timeValid) std::snprintf(out, 9, "%02d:%02d:%02d", p.hour % 100, p.minute % 100, p.second % 100);
  else std::snprintf(out, 9, "hh:mm:ss");
}

int32_t GPS_DateMJD(const GPS_Position& p) { return BIOS_DateToMJD(p.year + 2000, p.month, p.day); }

double GPS_UnixTime(const GPS_Position& p) {
  // 40587 is the Modified Julian Date of 1 January 1970.
  return double(GPS_DateMJD(p) - 40587) * 86400.0 + double(p.timeOfDay);
}

void GPS_FormatPosition(char* out, int32_t latitude, int32_t longitude) {
  auto split = [](int32_t v, int* d, int* m, int* s, int* t) {
    // Adding 5 rounds hundredths of a second to tenths: 17322228 becomes 17322233 and splits into
    // 48 degrees, 07 minutes, 02.3 seconds.
    int64_t a = std::llabs(int64_t(v)) + 5;
    *d = int(a / 360000 % 180);
    int64_t r = a % 360000;
    *m = int(r / 6000 % 60);
    *s = int(r % 6000 / 100 % 60);
    *t = int(r % 100 / 10);
  };
  int d, m, s, t;
  split(latitude, &d, &m, &s, &t);
  // 0xF8 is the degree sign in code page 437. The caller's buffer must hold 40 bytes.
  int n = std::snprintf(out, 40, "%02d\xF8%02d'%02d.%01d\"%c ", d, m, s, t, latitude < 0 ? 'S' : 'N');
  split(longitude, &d, &m, &s, &t);
  std::snprintf(out + n, size_t(40 - n), "%03d\xF8%02d'%02d.%01d\"%c", d, m, s, t, longitude < 0 ? 'W' : 'E');
}

// ---- the gps. component of the display language ----

namespace {

// In these modes expressions are still parsed so that the cursor advances, but CalcGps changes
// nothing and sends nothing.
bool CheckOnly() { return IntpEvalMode == INTP_MODE_INSPECT || IntpNoSideEffects; }

int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

int32_t Float(double v) {
  IntpResultType = 2;
  // The exact value travels in IntpResultDouble; the return value is its integer form.
  IntpResultDouble = v;
  return FloatToInt(v);
}

int32_t Str(const char* text) {
  size_t n = strnlen(text, 255);
  std::memmove(IntpResultText, text, n);
  IntpResultText[n] = 0;
  IntpResultType = 3;
  IntpResultDouble = 0;
  return 0;
}

int32_t Fail(int code) {
  INTP_SetError(code);
  IntpResultType = 15;
  return 0;
}

// The component name at the cursor, not followed by a further letter, digit or '_'.
bool Word(const char* w) {
  size_t n = std::strlen(w);
  if (std::strncmp(IntpCursor, w, n) != 0) return false;
  char c = IntpCursor[n];
  // Because '_' continues a name, "lat" does not match "lat_d". The cursor moves only on a match,
  // so a failed try leaves it for the next name.
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return false;
  IntpCursor += n;
  return true;
}

int TextArg(char* out, int size) {
  out[0] = 0;
  if (!INTP_SkipLeftParen()) return 0;
  int encoding = 0;
  INTP_ReadStringExpr(out, size - 1, 0, &encoding);
  return INTP_SkipRightParen();
}

}  // namespace

int32_t CalcGps(int mode) {
  bool assign = (mode & 0x40) != 0;
  bool effects = !CheckOnly();
  const GPS_Position& p = GPS_Pos;
  if (!INTP_AcceptChar('.')) return Fail(2);
  if (Word("baud")) {
    if (assign && INTP_SkipAssign()) {
      // The right side is evaluated in check mode as well, since the cursor has to pass it.
      int32_t rate = CalcSumAsInt(0);
      if (effects && (RunMode == 1 || RunMode == 2)) {
        if (rate > 0) Gps.baud = uint32_t(rate);
        if (!SER_SetBaudrate(rate)) LogMessage(3, "gps.baud: Couldn't set %ld bits/sec", long(rate));
      }
    }
    // Reports the rate the port has, which can differ from the one requested.
    return Int(SER_GetBaudrate());
  }
  if (Word("cfg")) {
    // -1 means no argument was given, so a plain read does not start a configuration.
    int32_t n = -1;
    if (INTP_AcceptChar('(')) {
      n = CalcSumAsInt(0);
      INTP_SkipRightParen();
    } else if (assign && INTP_SkipAssign()) {
      n = CalcSumAsInt(0);
    }
    if (assign && effects && n >= 0 && (RunMode == 1 || RunMode == 2)) GPS_Configure(n);
    return Int(Gps.cfgSelector);
  }
  if (Word("cfs")) return Int(Gps.cfgState);
  if (Word("da")) return Int(p.day);
  if (Word("mo")) return Int(p.month);
  // A stored year of 0 is reported as 0 and not as 2000.
  if (Word("yr")) return Int(p.year ? p.year + 2000 : 0);
  if (Word("hr")) return Int(p.hour);
  if (Word("mi")) return Int(p.minute);
  if (Word("sec")) return Float(p.second + p.hundredths / 100.0);
  if (Word("se")) return Int(p.second);
  if (Word("dstr")) {
    char text[16];
    if (p.dateValid) std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.year + 2000, p.month % 100, p.day % 100);
    else std::snprintf(text, sizeof text, "YYYY-MM-DD");
    return Str(text);
  }
  if (Word("tstr")) {
    char text[9];
    GPS_TimeText(p, text);
    return Str(text);
  }
  if (Word("time")) return Float(GPS_TimeOfDay(p));
  if (Word("unix_time")) return Float(GPS_UnixTime(p));
  if (Word("mjd")) return Int(GPS_DateMJD(p));
  if (Word("lat_d")) return Float(p.latitude / 360000.0);
  if (Word("lon_d")) return Float(p.longitude / 360000.0);
  if (Word("lat")) return Int(p.latitude);
  if (Word("lon")) return Int(p.longitude);
  if (Word("speed")) return Float(p.speed);
  if (Word("hdop")) return Float(p.hdop);
  if (Word("hasl")) return Float(p.altitude);
  if (Word("nsats") || Word("nsat")) return Int(p.satellites);
  if (Word("pos")) {
    char text[40];
    if (INTP_AcceptChar('(')) {
      int32_t lat = CalcSumAsInt(0);
      if (!INTP_SkipComma()) return Fail(3);
      int32_t lon = CalcSumAsInt(0);
      INTP_SkipRightParen();
      GPS_FormatPosition(text, lat, lon);
    } else if (p.positionValid) {
      GPS_FormatPosition(text, p.latitude, p.longitude);
    } else {
      std::snprintf(text, sizeof text, "dd\xF8mm'ss.s\"N ddd\xF8mm'ss.s\"E");
    }
    return Str(text);
  }
  if (Word("prot")) {
    if (assign && INTP_SkipAssign()) {
      char name[40];
      int encoding = 0;
      INTP_ReadStringExpr(name, sizeof name - 1, 0, &encoding);
      if (effects) {
        // An unknown name changes nothing, and the result shows the protocol still in force.
        if (std::strcmp(name, "OFF") == 0) Gps.protocol = 0;
        if (std::strcmp(name, "NMEA") == 0) Gps.protocol = 1;
      }
    }
    return Str(GPS_ProtocolName(Gps.protocol));
  }
  if (Word("rcvd")) {
    if (*IntpCursor == '(') {
      char pattern[GPS_LINE_SIZE * 2];
      if (!TextArg(pattern, sizeof pattern)) return Fail(3);
      INTP_UnescapeCrLf(pattern);
      int lines = std::strchr(pattern, '\r') ? 0 : 2;
      return Int(Gps.received && INTP_WildcardCompare(Gps.sentence, pattern, lines) == 0);
    }
    return Int(Gps.received);
  }
  if (Word("rstr")) {
    if (assign && INTP_SkipAssign()) {
      char text[GPS_LINE_SIZE + 1];
      int encoding = 0;
      INTP_ReadStringExpr(text, GPS_LINE_SIZE, 0, &encoding);
      // Replaces the stored text without parsing it, so position and fix counter stay unchanged.
      if (effects) std::snprintf(Gps.sentence, sizeof Gps.sentence, "%s", text);
    }
    return Str(Gps.sentence);
  }
  // With NMEA on this is the line still being collected, otherwise the last complete sentence.
  if (Word("rbuf")) return Str(Gps.protocol == 1 ? Gps.line : Gps.sentence);
  if (Word("rbcnt")) return Int(Gps.protocol == 1 ? Gps.lineLength : Gps.sentenceCount);
  if (Word("ustr")) return Str(Gps.unknown);
  if (Word("tx")) {
    char text[GPS_LINE_SIZE * 2];
    if (!TextArg(text, sizeof text)) return Fail(3);
    INTP_UnescapeCrLf(text);
    int n = int(std::strlen(text));
    // Check mode returns the length without sending or storing the text.
    if (!effects) return Int(n);
    if (!assign) return Int(0);
    // The last transmitted text is kept as far as it fits.
    size_t kept = std::min(std::strlen(text), sizeof Gps.txText - 1);
    std::memcpy(Gps.txText, text, kept);
    Gps.txText[kept] = 0;
    // The whole text is sent, even where the kept copy was cut.
    return Int(GPS_Transmit(reinterpret_cast<const uint8_t*>(text), n));
  }
  return Fail(2);
}
