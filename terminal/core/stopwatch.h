// stopwatch.h — elapsed real time from the performance counter.
// TIM_Stopwatch* keep a caller-owned start in units of 10 us; the 20 debugging stopwatches are
// shared program-wide by slot number (0 "Tim1Intv" ... 13 "CanTransmit") and listed by the tool.
#pragma once
#include <cstdint>

void TIM_StopwatchStart(int64_t* sw);
int  TIM_StopwatchMs(const int64_t* sw);
int  TIM_StopwatchUs(const int64_t* sw);

constexpr int DEBUG_STOPWATCHES = 20;
struct DebugStopwatch {
  int32_t resultUs;
  char    name[16];
  int64_t start;
};
void DebugStopwatch_Start(int slot, const char* name);
void DebugStopwatch_Stop(int slot);
void DebugStopwatch_Set(int slot, const char* name, int us);
const DebugStopwatch* DebugStopwatch_Get(int slot);   // nullptr outside 0..19
