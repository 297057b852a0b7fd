// tick_timer.h — the simulated terminal's two notions of time.
// The firmware clock counts 25 us ticks (40 per millisecond) and follows the CAN layer's time-stamp
// clock. The 10 ms tick is the terminal's timer interrupt: the tool calls TIM_10msTick once per
// 10 ms of real time under the CAN and tick lock; it drives counters, countdowns, the blink phase,
// the 100 ms flags, the user timers t0..t9 and the 10 ms protocol work.
#pragma once
#include <atomic>
#include <cstdint>

// Counters and countdowns of the 10 ms tick. Written by the tick, read by many modules.
struct TIM_TickState {
  uint16_t ticks16;            // read by the protocol task and the window timers
  uint8_t  ticks8;             // read by the 3964R link
  // TIM_Get10msTicks; the CAN-via-UDP receive thread reads it for its link's time-outs.
  std::atomic<uint32_t> ticks32;
  uint32_t biosTicks;          // time base of InputMessage (BIOS_GetTickCount)
  int32_t  msCounter;          // +10 per tick
  uint16_t blinkCountdown;     // reloaded with 100; the blink phase toggles once per second
  uint8_t  blinkPhase;
  uint16_t lcdFlushCountdown;  // reloaded by LCD_Flush
  uint8_t  housekeepingCountdown;   // HW_MeasureTempAndVsup reloads it with 20
  uint8_t  idleTextCountdown;  // reloaded with 25 by the main task
  uint16_t gpsCountdown;
};

// State of the 10 ms protocol work (PROT_10msTick).
struct PROT_TickState {
  int32_t  ticksSinceMainTask;   // cleared by each main-task pass
  uint16_t pendingProtTicks;     // cleared by the protocol task and the CAN receive
  uint8_t  keyStateCountdown;    // while 0 the main task refreshes the key states
  uint16_t pageUpdateMsCountdown;
  uint8_t  prescaler100ms;       // reloaded with 10
  uint8_t  flags100ms;           // set to 0xFF every 100 ms; each consumer clears its own bit
  uint8_t  counter100ms;
  uint16_t userTimers[10];       // t0..t9, 0xFFFF = stopped
  int32_t  pageScanCountdown;    // 100 ms countdowns
  int32_t  timedBoxCountdown;
  int32_t  cardBoxCountdown;
  int32_t  popupCountdown;
  uint16_t pdoEventTimers[4];    // 10 ms units
};

constexpr uint8_t FLAG100MS_MAINTASK = 0x08;

extern TIM_TickState TimState;
extern PROT_TickState ProtState;
extern int32_t ClockStartSeconds;   // real-time clock seconds at firmware-clock zero

// Firmware clock
void     TIM_SetStarted();
bool     TIM_IsStarted();
void     TIM_UpdateTicks();
uint32_t TIM_GetTicksLow();         // low word as last refreshed
uint32_t TIM_GetMs();
void     TIM_GetTicks64(uint64_t* out);
double   TIM_GetSeconds();
int      TIM_MsSinceTicks(uint32_t t);
void     TIM_ExtendTicks(uint64_t* value);
uint64_t TIM_GetTimeUs(uint64_t* out);
uint64_t TIM_TicksToTimeUs(uint32_t ticks, uint64_t* out);
uint64_t TIM_Ticks64ToTimeUs(const uint64_t* ticks, uint64_t* out);
void     TIM_TimeUsToTicks64(const uint64_t* us, uint64_t* out);
uint32_t TIM_TimeUsToTicks32(uint64_t us);

// 10 ms tick
void     TIM_Init();
void     TIM_10msTick();
uint32_t TIM_Get10msTicks();
uint32_t TIM_Read10msTicks();
int      TIM_GetMsCounter();
void     PROT_10msTick();

// The display language's memory-card component "card." (flags bit 0x40 = assignment).
int      CalcCardComponent(int flags);
extern uint8_t CardState;           // 1 inserted, 4 removed
