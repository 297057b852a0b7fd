/*
 * Keeps the simulated terminal's two clocks and evaluates the display language's card component.
 * The 25 us clock is a cached 64-bit value: getters for the current or elapsed time refresh it
 * first, while TIM_GetTicksLow and TIM_ExtendTicks use it as it stands. The 10 ms path enters at
 * TIM_10msTick, which steps TimState and calls PROT_10msTick; that steps ProtState and passes the
 * tick on to the PDO, CAN log and tone code.
 */
#include "terminal/core/tick_timer.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "terminal/host/can_controller.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tone.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/hardware.h"
#include "terminal/system/keyboard.h"

TIM_TickState TimState;
PROT_TickState ProtState;
int32_t ClockStartSeconds;
uint8_t CardState = 1;

namespace {
// 25 us ticks; the low word follows the CAN layer's clock. Any thread that logs reads it (the log
// stamps its entries), the CAN-via-UDP receive thread among them.
std::atomic<uint64_t> firmwareClock;
bool clockStarted;
}

void TIM_SetStarted() { clockStarted = true; }
bool TIM_IsStarted() { return clockStarted; }

void TIM_UpdateTicks() { firmwareClock = UCAN_GetTimeStamp(); }
uint32_t TIM_GetTicksLow() { return uint32_t(firmwareClock); }

uint32_t TIM_GetMs() {
  TIM_UpdateTicks();
  return uint32_t(firmwareClock / 40);
}

void TIM_GetTicks64(uint64_t* out) {
  TIM_UpdateTicks();
  if (out) *out = firmwareClock;
}

double TIM_GetSeconds() {
  TIM_UpdateTicks();
  return double(firmwareClock) * 0.000025;
}

int TIM_MsSinceTicks(uint32_t t) {
  TIM_UpdateTicks();
  int32_t diff = int32_t(uint32_t(firmwareClock) - t);   // modular difference, no overflow
  // Adding 20, half a millisecond, rounds to the nearest one: 60 ticks give 80 / 40 = 2, 59 give
  // 1. Widening keeps the sum from overflowing near the 32-bit limit.
  return int((int64_t(diff) + 20) / 40);
}

// Replaces the upper word of the value with the one that puts it nearest to the cached clock, so
// only stamps within about 2^31 ticks (some 15 hours) extend correctly. With the clock at
// 0x100000010 and a low word of 0xFFFFFFF0, d is below -2^31, so the stamp belongs to the previous
// wrap and becomes 0x0FFFFFFF0, 32 ticks ago.
void TIM_ExtendTicks(uint64_t* value) {
  if (!value) return;
  uint32_t low = uint32_t(*value);
  int64_t high = int64_t(firmwareClock >> 32);
  int64_t d = int64_t(uint32_t(firmwareClock)) - int64_t(low);
  if (d <= -(int64_t(1) << 31)) --high;
  else if (d >= (int64_t(1) << 31)) ++high;
  *value = (uint64_t(high) << 32) | low;
}

uint64_t TIM_GetTimeUs(uint64_t* out) {
  TIM_UpdateTicks();
  uint64_t us = uint64_t(int64_t(ClockStartSeconds) * 1'000'000) + uint64_t(uint32_t(firmwareClock)) * 25;
  if (out) *out = us;
  return us;
}

uint64_t TIM_TicksToTimeUs(uint32_t ticks, uint64_t* out) {
  uint64_t v = ticks;
  TIM_ExtendTicks(&v);
  return TIM_Ticks64ToTimeUs(&v, out);
}

uint64_t TIM_Ticks64ToTimeUs(const uint64_t* ticks, uint64_t* out) {
  uint64_t us = uint64_t(int64_t(ClockStartSeconds) * 1'000'000) + (ticks ? *ticks : 0) * 25;
  if (out) *out = us;
  return us;
}

// With ClockStartSeconds at 10, 10,000,050 us gives 400,002 - 400,000 = 2 ticks. A null pointer on
// either side leaves the output untouched.
void TIM_TimeUsToTicks64(const uint64_t* us, uint64_t* out) {
  if (!us || !out) return;
  *out = *us / 25 - uint64_t(int64_t(ClockStartSeconds) * 40'000);
}

uint32_t TIM_TimeUsToTicks32(uint64_t us) {
  uint64_t t;
  TIM_TimeUsToTicks64(&us, &t);
  return uint32_t(t);
}

void TIM_Init() {
  if (!clockStarted) TIM_SetStarted();
  TIM_UpdateTicks();   // a restarted terminal reads its clock anew, not the value of its last run
  // Zero makes the first tick flip the blink phase to 1 and reload the countdown.
  TimState.blinkCountdown = 0;
  TimState.blinkPhase = 0;
  TimState.ticks16 = 0;
  TimState.ticks8 = 0;
  TimState.ticks32 = 0;
  TimState.idleTextCountdown = 0;
  TimState.gpsCountdown = 0;
}

void TIM_10msTick() {
  ++TimState.ticks16;
  ++TimState.ticks8;
  TimState.ticks32 = TimState.ticks32 + 1;
  ++TimState.biosTicks;
  TimState.msCounter += 10;
  if (TimState.lcdFlushCountdown > 0) --TimState.lcdFlushCountdown;
  if (TimState.blinkCountdown == 0) {
    TimState.blinkPhase ^= 1;
    TimState.blinkCountdown = 100;
    if (KBD_SecondsCountdown > 0) --KBD_SecondsCountdown;
  } else {
    --TimState.blinkCountdown;
  }
  if (TimState.housekeepingCountdown > 0) --TimState.housekeepingCountdown;
  if (TimState.idleTextCountdown > 0) --TimState.idleTextCountdown;
  if (TimState.gpsCountdown > 0) --TimState.gpsCountdown;
  PROT_10msTick();
  KBD_ScanMatrix();
  T3964R_10msTick();
}

uint32_t TIM_Get10msTicks() {
  uint32_t a = TimState.ticks32, b = TimState.ticks32;
  if (a != b) b = TimState.ticks32;
  return b;
}

uint32_t TIM_Read10msTicks() { return TimState.ticks32; }

int TIM_GetMsCounter() {
  // The volatile access forces separate reads; if the tick changes the counter between them, the
  // newer value is returned.
  volatile int32_t* p = &TimState.msCounter;
  int a = *p, b = *p;
  if (a != b) b = *p;
  return b;
}

void PROT_10msTick() {
  // The fault location is set to this function while it works and put back at the end, so the
  // interrupted code's own location survives the tick.
  FaultLocation saved = Fault;
  SetIntFaultLocation("CAN ", __LINE__);
  ++ProtState.ticksSinceMainTask;
  ++ProtState.pendingProtTicks;
  if (ProtState.keyStateCountdown > 0) --ProtState.keyStateCountdown;
  ProtState.pageUpdateMsCountdown = ProtState.pageUpdateMsCountdown <= 10 ? 0 : ProtState.pageUpdateMsCountdown - 10;
  if (ProtState.prescaler100ms > 0) --ProtState.prescaler100ms;
  // The prescaler runs from 10 down, so the user timers step one tick before the 100 ms flags are
  // raised, once per ten ticks.
  if (ProtState.prescaler100ms == 1) {
    for (uint16_t& t : ProtState.userTimers)
      if (t != 0 && t != 0xFFFF) --t;
  } else if (ProtState.prescaler100ms == 0) {
    ProtState.prescaler100ms = 10;
    ProtState.flags100ms = 0xFF;
    ++ProtState.counter100ms;
    for (int32_t* c : {&ProtState.pageScanCountdown, &ProtState.timedBoxCountdown, &ProtState.cardBoxCountdown,
                       &ProtState.popupCountdown})
      if (*c > 0) --*c;
  }
  SetIntFaultLocation("CAN ", __LINE__);
  if (PDO_TxChannelSendsStatus(3)) {
    // Transmit PDO 4 with the "status" option carries run mode, page and the first key bytes.
    uint32_t keys = ReadKeyMatrix();
    uint8_t status[5] = {RunMode, 0, uint8_t(CurrentPageNumber()), uint8_t(keys), uint8_t(keys >> 8)};
    std::memcpy(PdoChannels[3].frame.data, status, sizeof status);
    PdoChannels[3].sendRequest = 1;
  }
  for (uint16_t& t : ProtState.pdoEventTimers)
    if (t > 0) --t;
  PDO_Tick10ms();
  CanLog_10msTick();
  TONE_10msTick();
  SetIntFaultLocation(saved.intTag, saved.intLine);
}

int CalcCardComponent(int flags) {
  // A reference, so parsing here moves the interpreter's own cursor.
  const char*& p = IntpCursor;
  while (*p == ' ') ++p;
  auto fail = [&]() {
    IntpResultType = 15;
    // An error code that is already set is kept, so the first error is the one reported.
    if (IntpErrorCode == 0) IntpErrorCode = 2;
    return 0;
  };
  if (*p != '.') return fail();
  ++p;
  auto member = [&](const char* name) {
    size_t n = std::strlen(name);
    // Only the prefix is compared, and the cursor moves only on a match, so a failed name can be
    // followed by a try at the next.
    if (std::strncmp(p, name, n) != 0) return false;
    p += n;
    return true;
  };
  if (member("insert")) {
    if (flags & 0x40) {
      CardState = 1;
      return 1;
    }
    return CardState == 1 ? 1 : 0;
  }
  if (member("dspace") || member("remove")) return 0;
  if (member("perf")) {
    CalcSum(0);
    return 0;
  }
  if (member("st")) {
    // Accepts "st", "sta", "stat" and "state", with spaces allowed before each optional letter;
    // the cursor stays behind the last letter that matched.
    for (char c : {'a', 't', 'e'}) {
      const char* q = p;
      while (*q == ' ') ++q;
      if (*q != c) break;
      p = q + 1;
    }
    return CardState;
  }
  return fail();
}
