/*
 * Provides the terminal's basic services on a PC: input messages, date and time, waiting, the
 * crash locator, and configuration and clock memory held in RAM. Messages are posted into a ring
 * from which readers take them by index, and the default handler turns those no window wants into
 * keys. The time is a cached copy of the PC's clock, stamped with the tick at which it was read so
 * that its age can be checked. BIOS_Init has to run before the memory and the start time are
 * usable; BIOS_Shutdown, also hooked to process exit, releases the memory.
 */
#include "terminal/system/bios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "terminal/host/sim_host.h"
#include "platform/clock.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/system/hardware.h"
#include "terminal/display/window_input.h"
#include "terminal/display/window_manager.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_yield.h"
#include "terminal/system/touch.h"

BIOS_RtcTime BIOS_Clock;

namespace {
// One writer index serves every reader, and a reader whose index equals it has nothing to read.
// Posting does not look at the readers, so one may lag by at most INPUT_RING_SIZE - 1 messages.
InputMessage ring[INPUT_RING_SIZE];
int32_t writeIndex;
int32_t defaultReader;

constexpr uint32_t kLocatorMarker = 0x434F4C42;   // "BLOC"
struct {
  int32_t initialised;
  uint32_t marker;
  char name[44];
  int32_t line;
} locator;

std::unique_ptr<uint8_t[]> eeprom;
constexpr int kEepromSize = 16384;
int eepromWritten;
uint8_t rtcRam[256];
int rtcRamChanged;
uint16_t clockChip = 0;           // no chip in the simulated terminal
uint8_t powerGoodMarker = 0xFF;
uint8_t i2cError, i2cErrorCount, rtcErrorCount;
uint16_t rtcErrorWord;
int irqNesting;
bool clockRead;

// Fills the cached time, in UTC from the virtual clock when one is in use and otherwise in the
// PC's local time.
void ReadPcClock() {
  std::time_t t;
  int hundredths;
  if (Plat_IsVirtualClock()) {
    Plat_DateTime d = Plat_UtcNow();
    BIOS_Clock.year = uint16_t(d.year);
    BIOS_Clock.month = uint8_t(d.month);
    BIOS_Clock.day = uint8_t(d.day);
    BIOS_Clock.hour = uint8_t(d.hour);
    BIOS_Clock.minute = uint8_t(d.minute);
    BIOS_Clock.second = uint8_t(d.second);
    BIOS_Clock.hundredths = uint8_t(d.hundredths);
  } else {
    t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    hundredths = int((Plat_NowNs() / 10'000'000) % 100);
    BIOS_Clock.year = uint16_t(local.tm_year + 1900);
    BIOS_Clock.month = uint8_t(local.tm_mon + 1);
    BIOS_Clock.day = uint8_t(local.tm_mday);
    BIOS_Clock.hour = uint8_t(local.tm_hour);
    BIOS_Clock.minute = uint8_t(local.tm_min);
    BIOS_Clock.second = uint8_t(local.tm_sec);
    BIOS_Clock.hundredths = uint8_t(hundredths);
  }
  TIM_UpdateTicks();
  // BIOS_GetUnixTime compares this stamp with the current tick to decide whether the cached time
  // is too old.
  BIOS_Clock.readTick = TIM_GetTicksLow();
  clockRead = true;
}
}  // namespace

int BIOS_PostMessage(int, int code, int param1, int param2) {
  InputMessage& m = ring[writeIndex];
  m = {code, 0, BIOS_GetTickCount(), 0, param1, param2};
  writeIndex = (writeIndex + 1) % INPUT_RING_SIZE;
  return 1;
}

// A null readIndex uses the shared default reader. With both codes 0 every message matches;
// otherwise messages outside the range are passed over and are gone for this reader. The result
// points into the ring and holds its content only until the writer comes round again. An index out
// of range is wrapped first, so -1 becomes the last entry.
InputMessage* BIOS_GetMessage(int32_t* readIndex, int firstCode, int lastCode) {
  int32_t* idx = readIndex ? readIndex : &defaultReader;
  *idx = ((*idx % INPUT_RING_SIZE) + INPUT_RING_SIZE) % INPUT_RING_SIZE;
  while (*idx != writeIndex) {
    InputMessage* m = &ring[*idx];
    *idx = (*idx + 1) % INPUT_RING_SIZE;
    if ((firstCode || lastCode) && (uint32_t(m->code) < uint32_t(firstCode) || uint32_t(m->code) > uint32_t(lastCode)))
      continue;
    return m;
  }
  return nullptr;
}

// Steps the default reader back by one, and only for the entry directly before its index: with the
// index at 5 that is entry 4, with 0 the last of the ring. Any other pointer is refused with 0.
// The flag bits stay on the message for whoever reads it again.
int BIOS_UngetMessage(InputMessage* msg, uint32_t flagBits) {
  int before = (defaultReader + INPUT_RING_SIZE - 1) % INPUT_RING_SIZE;
  if (msg != &ring[before]) return 0;
  defaultReader = before;
  msg->flags |= flagBits;
  return 1;
}

void BIOS_SkipMessages(int32_t* readIndex) { (readIndex ? *readIndex : defaultReader) = writeIndex; }

// Windows get the message first, and 1 means that one of them took it. Messages turned into keys
// here still return 0.
int BIOS_DefaultMessageHandler(InputMessage* msg) {
  if (!msg) return 0;
  if (MWin_DispatchEvent(msg)) return 1;
  switch (msg->code) {
    case MSG_ERASEBKGND: Menu_RequestRedraw(); break;
    case MSG_KEYDOWN: KBD_PutKey(msg->param1 & 0xFF); break;
    case MSG_ENCODER: {
      // The step count is the signed low half of the parameter, so 0xFFFF is one step back. One
      // key is sent per message however many steps it carries, and modes 2 and 3 are mirror
      // images: -1 gives 72 in the one and 80 in the other.
      int steps = int16_t(msg->param1 & 0xFFFF);
      int mode = KBD_GetEncoderMode();
      int key = mode == 1 ? (steps <= 0 ? 75 : 77) : mode == 2 ? (steps < 0 ? 72 : 80) : mode == 3 ? (steps < 0 ? 80 : 72) : 0;
      if (key) KBD_PutKey(key);
      break;
    }
    case MSG_ENCODER_DOWN: KBD_PutKey(13); break;
    default: break;
  }
  return 0;
}

uint32_t BIOS_GetTickCount() { return TimState.biosTicks; }

int BIOS_ReadRtc(int refresh) {
  if (refresh) ReadPcClock();
  return 1;
}

int BIOS_ReadRtcDate(int refresh) {
  if (refresh) ReadPcClock();
  return 1;
}

int BIOS_SetRtc() { return 1; }

// The tick stamp is kept, but the year becomes 0, which makes the next BIOS_GetUnixTime read the
// clock again.
void RTC_ClearDateTime() {
  uint32_t tick = BIOS_Clock.readTick;
  BIOS_Clock = BIOS_RtcTime{};
  BIOS_Clock.readTick = tick;
}

// The cached time is read again when it is missing, cleared or more than 20000 ticks old, which is
// half a second at 40000 ticks per second.
uint32_t BIOS_GetUnixTime() {
  TIM_UpdateTicks();
  int32_t age = int32_t(TIM_GetTicksLow() - BIOS_Clock.readTick);
  if (!clockRead || BIOS_Clock.year == 0 || age < 0 || age > 20000) BIOS_ReadRtc(1);
  uint32_t mjd = uint32_t(BIOS_DateToMJD(BIOS_Clock.year, BIOS_Clock.month, BIOS_Clock.day));
  // 40587 is the day number of 1970-01-01. The product for today's dates exceeds 32 bits, but the
  // unsigned arithmetic wraps and the subtraction brings the result back into range.
  return BIOS_Clock.second + 60u * BIOS_Clock.minute + 3600u * BIOS_Clock.hour + 86400u * mjd - 40587u * 86400u;
}

// Sunday is 0. Day 40587, a Thursday, gives 40590 % 7 = 4.
int BIOS_GetDayOfWeek() { return (BIOS_DateToMJD(BIOS_Clock.year, BIOS_Clock.month, BIOS_Clock.day) + 3) % 7; }

// January and February count as months 13 and 14 of the year before, which puts the leap day at
// the end of the counted year. For 1970-01-01 that is d = 1969, a = 428 and b = 477, and the sum
// comes to 40587.
int32_t BIOS_DateToMJD(int year, int month, int day) {
  int d = month < 3 ? year - 1 : year;
  int a = (month > 2 ? month + 1 : month + 13) * 153 / 5;
  int b = (year > 1581 || month > 9 || day > 14) ? d / 400 + d / 4 - d / 100 : (d + 4716) / 4 - 1181;
  return a + b + 365 * d + day - 679004;
}

// Inverse of BIOS_DateToMJD, in integers: b counts centuries, c the years within one, and the rest
// is split into month and day. Day 40587 gives b = 68, c = 69 and g = 1, hence 6800 + 69 + 1 -
// 4900 = 1970, month 1, day 1. Each output pointer may be null.
void BIOS_MJDToDate(int32_t mjd, int* year, int* month, int* day) {
  int64_t a = int64_t(mjd) + 2468570;
  int64_t b = 4 * a / 146097;
  a = a - ((146097 * b + ((b & 0x4000) ? 6 : 3)) >> 2);
  int64_t c = 4000 * (a + 1) / 1461001;
  int64_t e = 1461 * c + ((c & 0x800) ? 3 : 0);
  a = a + 31 - (e >> 2);
  int64_t f = 80 * a;
  int64_t g = f / 26917;
  if (day) *day = int(a - (f / 2447) * 2447 / 80);
  if (month) *month = int(f / 2447 - 12 * g + 2);
  if (year) *year = int(100 * b + c + g - 4900);
}

// Expands runs of Y, M, D, h, m and s and copies other characters as they are. The seconds count
// from 1970 without any zone shift: 86399 in the default template gives "1970-01-01 23:59:59".
// Output that does not fit is cut, and the text is terminated whenever there is a buffer at all.
void BIOS_FormatDateTime(const char* tmpl, uint32_t seconds, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  static const char* const upper[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static const char* const mixed[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!tmpl) tmpl = "YYYY-MM-DD hh:mm:ss";
  uint32_t days = seconds / 86400, rest = seconds % 86400;
  int hour = int(rest / 3600), minute = int(rest / 60 % 60), second = int(rest % 60);
  int year, month, day;
  BIOS_MJDToDate(int32_t(days + 40587), &year, &month, &day);
  int n = 0;
  auto put = [&](const char* fmt, int v) {
    if (n < outSize - 1) {
      int w = snprintf(out + n, size_t(outSize - n), fmt, v);
      // snprintf returns the length it would have needed, so n is held at the terminator's place
      // when the number was cut.
      if (w > 0) n = n + w < outSize - 1 ? n + w : outSize - 1;
    }
  };
  auto putText = [&](const char* text) {
    for (; *text && n < outSize - 1; ++text) out[n++] = *text;
  };
  auto run = [&](const char* p, char c) {
    int k = 0;
    while (p[k] == c) ++k;
    return k;
  };
  const char* p = tmpl;
  while (*p && n < outSize - 1) {
    if (*p == 'Y') {
      int k = run(p, 'Y');
      // A run longer than four is taken in pieces. Shorter ones show the last digits of the year,
      // so "YY" turns 2024 into 24.
      if (k > 4) k = 4;
      static const int mod[] = {0, 10, 100, 1000, 100000};
      static const char* const fmt[] = {"", "%01d", "%02d", "%03d", "%04d"};
      put(fmt[k], k == 4 ? year : year % mod[k]);
      p += k;
    } else if (*p == 'M') {
      auto at = [&](const char* pat) { return std::strncmp(p, pat, std::strlen(pat)) == 0; };
      bool name = month >= 1 && month <= 12;
      // The three-letter patterns have to be tested before the two-letter ones, or "MMM" would
      // come out as two numbers. For May, "MMM" gives MAY, "MMm" gives May, "MM" gives 05 and "M"
      // gives 5.
      if (at("MMM") || at("MmM")) {
        putText(name ? upper[month - 1] : "---");
        p += 3;
      } else if (at("MMm") || at("Mmm")) {
        putText(name ? mixed[month - 1] : "---");
        p += 3;
      } else if (at("MM") || at("Mm")) {
        put("%02d", month);
        p += 2;
      } else {
        put("%01d", month);
        p += 1;
      }
    } else if (*p == 'D' || *p == 'h' || *p == 'm' || *p == 's') {
      char c = *p;
      // At most two letters are taken at a time, so "sss" at second 7 prints 077.
      int k = run(p, c) >= 2 ? 2 : 1;
      int v = c == 'D' ? day : c == 'h' ? hour : c == 'm' ? minute : second;
      put(k == 2 ? "%02d" : "%01d", v);
      p += k;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = 0;
}

int BIOS_ClearRtcErrors() {
  rtcErrorCount = 0;
  rtcErrorWord = 0;
  return 1;
}

void BIOS_SetCrashLocator(const char* name, int line) {
  // A null name keeps the previous one and updates the line alone. The pointer test avoids copying
  // the buffer onto itself, which snprintf does not allow.
  if (name && name != locator.name) std::snprintf(locator.name, sizeof locator.name, "%s", name);
  locator.line = line;
  locator.marker = kLocatorMarker;
  // The terminal's own crash record follows the locator.
  Crash.marker = CRASH_RECORD_VALID;
  std::snprintf(Crash.name, sizeof Crash.name, "%.40s", locator.name);
  Crash.line = line;
}

// The waits keep the terminal's 10 ms clock and CAN reception going while they pass time.
namespace {
void PumpHost() {
  if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
}
}  // namespace

void BIOS_Idle1ms() {
  SIM_YieldToHost(nullptr);
  Plat_SleepMs(1);
  PumpHost();
}

void BIOS_Idle10ms() {
  SIM_YieldToHost(nullptr);
  Plat_SleepMs(10);
  PumpHost();
}

// Twenty slices of 50 ms, so that the host and the tick are served in between and a request to
// terminate or exit ends the wait early.
void wait_1sec() {
  for (int i = 0; i < 20 && !TerminalTerminating && !ExitRequest; ++i) {
    SIM_YieldToHost("wait_1sec");
    Plat_SleepMs(50);
    PumpHost();
  }
}

// The upper limit is applied last and therefore wins if min is greater than max.
void BIOS_LimitInt(int32_t* v, int32_t min, int32_t max) {
  if (*v < min) *v = min;
  if (*v > max) *v = max;
}

void BIOS_LimitShort(int16_t* v, int16_t min, int16_t max) {
  if (*v < min) *v = min;
  if (*v > max) *v = max;
}

// Only the nesting depth is counted; no interrupt is masked. Each call needs its BIOS_IrqRestore
// to bring the count back.
int BIOS_IrqDisable() {
  ++irqNesting;
  return 0;
}
int BIOS_IrqRestore(int x) {
  --irqNesting;
  return x;
}
int BIOS_IrqNesting() { return irqNesting; }
// The runtime's assertions hold by construction in this build; a terminal has no assertion output to feed.
void BIOS_ReportAssertion(const char*, int) {}

// 255 stands for a position out of range or memory not allocated, the same value an unwritten cell
// holds.
int BIOS_EepromReadByte(int pos) { return eeprom && pos >= 0 && pos < kEepromSize ? eeprom[pos] : 255; }

void BIOS_EepromWriteByte(int pos, int value) {
  if (!eeprom || pos < 0 || pos >= kEepromSize) return;
  eeprom[pos] = uint8_t(value);
  eepromWritten = 1;
}

// Copies what lies inside the memory and reports 1 only if that was everything: 10 bytes from
// 16380 copy 4 and return 0. Without memory, only a request for no bytes succeeds.
int BIOS_EepromRead(void* dest, int pos, int count) {
  uint16_t n = uint16_t(count);
  if (!eeprom || pos < 0) return n == 0;
  int avail = pos < kEepromSize ? kEepromSize - pos : 0;
  int take = n < avail ? n : avail;
  if (take > 0) std::memcpy(dest, eeprom.get() + pos, size_t(take));
  return take == n;
}

int BIOS_EepromWrite(const void* src, int pos, int count) {
  uint16_t n = uint16_t(count);
  if (!eeprom || pos < 0) return n == 0;
  int avail = pos < kEepromSize ? kEepromSize - pos : 0;
  int take = n < avail ? n : avail;
  if (take > 0) std::memcpy(eeprom.get() + pos, src, size_t(take));
  return take == n;
}

// Writing the value already there does not count as a change; BIOS_Shutdown returns whether there
// was one.
int BIOS_RtcWriteRegister(int pos, int value) {
  if (pos < 0 || pos >= 256) return 0;
  if (rtcRam[pos] != uint8_t(value)) rtcRamChanged = 1;
  rtcRam[pos] = uint8_t(value);
  return 1;
}

// The PC has no clock chip to read back: every read fails, so verified writes fail without a word.
int BIOS_RtcReadRegister(int, int, void*) { return 0; }

int BIOS_RtcWriteVerified(int pos, int value) {
  // The clock chip cannot be read back on the PC, so verification always fails, silently.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!BIOS_RtcWriteRegister(pos, value)) BIOS_RtcWriteRegister(pos, value);
    uint8_t back;
    if (BIOS_RtcReadRegister(pos, 1, &back) && back == uint8_t(value)) return 1;
  }
  return 0;
}

int BIOS_WriteRtcRamMarker(int value) {
  bool chipWithRam = clockChip == 1307 || clockChip == 4156 || clockChip == 4111;
  if (uint8_t(value) != powerGoodMarker && chipWithRam) return BIOS_RtcWriteRegister(18, value);
  return value;
}

int BIOS_ReadRtcRamMarker() {
  bool chipWithRam = clockChip == 1307 || clockChip == 4156 || clockChip == 4111;
  if (chipWithRam && (rtcRam[18] == 'e' || rtcRam[18] == 'o')) return rtcRam[18];
  return 'o';
}

void BIOS_ClearI2cError() { i2cError = i2cErrorCount = 0; }
void BIOS_CountI2cError() {
  i2cError = 1;
  ++i2cErrorCount;
}

// To be polled with the key's state; returns a character once the pause after it is long enough,
// otherwise 0. The state holds the tick of the last change in bytes 0 to 3, the collected elements
// in 4 and 5 and the previous key state in 6, copied with memcpy because the byte array need not
// be aligned.
int BIOS_MorseDecode(uint8_t state[12], int pressed) {
  uint32_t last;
  uint16_t acc;
  std::memcpy(&last, state, 4);
  std::memcpy(&acc, state + 4, 2);
  uint8_t wasPressed = state[6];
  TIM_UpdateTicks();
  uint32_t now = TIM_GetTicksLow();
  int32_t gap = int32_t(now - last);
  // A negative gap or one above ten seconds is treated as 0, so a release after it counts as a
  // short element.
  if (gap < 0 || gap > 400000) gap = 0;
  int result = 0;
  if (wasPressed && !pressed) {
    // Each release appends two bits, 1 for short and 3 for a press of more than a third of a
    // second. Short then long gives 1 and then 1 * 4 + 3 = 7, the table's 'a'.
    acc = uint16_t(acc * 4 + (gap > 13332 ? 3 : 1));
    last = now;
  } else if (!wasPressed && pressed) {
    last = now;
  } else if (!pressed && gap >= 26666) {
    // After about two thirds of a second without a press the character is complete. A code not in
    // the table leaves the result at 0 and is dropped with the rest.
    if (acc) {
      static const struct { uint16_t code; uint8_t ch; } table[] = {
          {1, 'e'}, {3, 't'}, {5, 'i'}, {7, 'a'}, {13, 'n'}, {15, 'm'}, {21, 's'}, {23, 'u'}, {29, 'r'}, {31, 'w'},
          {53, 'd'}, {55, 'k'}, {61, 'g'}, {63, 'o'}, {85, 'h'}, {87, 'v'}, {93, 'f'}, {95, 252}, {117, 'l'},
          {125, 'p'}, {127, 'j'}, {213, 'b'}, {215, 'x'}, {221, 'c'}, {223, 'y'}, {245, 'z'}, {247, 'q'},
          {341, '5'}, {343, '4'}, {351, '3'}, {383, '2'}, {511, '1'}, {853, '6'}, {855, '='}, {981, '7'},
          {1013, '8'}, {1021, '9'}, {1023, '0'}, {1399, 'S'}, {1525, '?'}, {1911, '.'}, {3415, '-'}};
      for (const auto& t : table)
        if (t.code == acc) result = t.ch;
    }
    acc = 0;
    last = now;
  }
  state[6] = uint8_t(pressed ? 1 : 0);
  std::memcpy(state, &last, 4);
  std::memcpy(state + 4, &acc, 2);
  return result;
}

namespace {
void AllocateEeprom() {
  // Existing content is kept, so BIOS_ReadConfigEeprom and BIOS_Init may run in either order, or
  // repeatedly, without erasing what was written.
  if (eeprom) return;
  eeprom.reset(new uint8_t[kEepromSize]);
  std::memset(eeprom.get(), 0xFF, kEepromSize);
}
}  // namespace

int BIOS_ReadConfigEeprom() {
  // The emulated configuration memory holds what was written during this run; it is never stored,
  // so there is nothing to read into it and no read can fail.
  AllocateEeprom();
  return 0;
}

void BIOS_Init() {
  locator.initialised = 1;
  AllocateEeprom();
  eepromWritten = 0;
  std::memset(rtcRam, 0, sizeof rtcRam);
  rtcRamChanged = 0;
  static bool exitHook = false;
  // The exit hook is registered once even if BIOS_Init runs again.
  if (!exitHook) {
    exitHook = true;
    std::atexit([] { BIOS_Shutdown(); });
  }
  BIOS_EepromReadByte(0);
  i2cError = i2cErrorCount = 0;
  TIM_SetStarted();
  BIOS_ClearRtcErrors();
  BIOS_ReadRtcDate(1);
  BIOS_ReadRtc(0);
  uint64_t ticks;
  TIM_GetTicks64(&ticks);
  // The wall-clock second at which the tick counter stood at 0: with 120000 ticks passed, three
  // seconds are taken off the present time.
  ClockStartSeconds = int32_t(BIOS_GetUnixTime() - uint32_t(ticks / 40000));
  KBD_Init();
  TOUCH_Init();
}

// Returns whether the clock memory was changed since BIOS_Init and resets that mark, so a second
// call, such as the one at exit, returns 0 unless something was written in between.
int BIOS_Shutdown() {
  eepromWritten = 0;
  eeprom.reset();
  int changed = rtcRamChanged;
  rtcRamChanged = 0;
  return changed;
}
