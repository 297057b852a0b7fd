/*
 * Turns performance counter ticks into elapsed times. The TIM_ calls go through Now10us and so
 * resolve steps of 10 us, while the debugging slots keep raw ticks and scale only the difference
 * when stopped. A slot has to be started before its stop gives a meaningful result;
 * DebugStopwatch_Set stores a time measured elsewhere.
 */
#include "terminal/core/stopwatch.h"

#include <cstring>

#include "platform/clock.h"

namespace {
DebugStopwatch watches[DEBUG_STOPWATCHES];
bool watchesReady = false;

// At 10 MHz a millisecond is 10000 ticks, so 25000 ticks give 250 units, which is 2.5 ms.
int64_t Now10us() {
  int64_t f = Plat_PerfFrequency();
  if (f <= 1000) return 0;
  return Plat_PerfCounter() * 100 / (f / 1000);
}
}  // namespace

void TIM_StopwatchStart(int64_t* sw) {
  if (sw) *sw = Now10us();
}

int TIM_StopwatchMs(const int64_t* sw) {
  if (!sw || Plat_PerfFrequency() <= 1000) return 0;
  return int((Now10us() - *sw) / 100);
}

int TIM_StopwatchUs(const int64_t* sw) {
  if (!sw || Plat_PerfFrequency() <= 1000) return 0;
  return int((Now10us() - *sw) * 10);
}

void DebugStopwatch_Start(int slot, const char* name) {
  int64_t now = Plat_PerfCounter();
  // The first start, whatever its slot, empties the whole table, so results stored earlier by
  // DebugStopwatch_Set are lost.
  if (!watchesReady) {
    watchesReady = true;
    for (auto& w : watches) {
      w.resultUs = 0;
      w.name[0] = 0;
      w.start = now;
    }
  }
  if (slot < 0 || slot >= DEBUG_STOPWATCHES) return;
  if (name) {
    std::strncpy(watches[slot].name, name, 15);
    watches[slot].name[15] = 0;
  }
  watches[slot].start = now;
}

void DebugStopwatch_Stop(int slot) {
  if (slot < 0 || slot >= DEBUG_STOPWATCHES) return;
  int64_t f = Plat_PerfFrequency();
  if (f < 1000) f = 1000;
  watches[slot].resultUs = int32_t((Plat_PerfCounter() - watches[slot].start) * 1'000'000 / f);
}

void DebugStopwatch_Set(int slot, const char* name, int us) {
  if (slot < 0 || slot >= DEBUG_STOPWATCHES) return;
  if (name) {
    std::strncpy(watches[slot].name, name, 15);
    watches[slot].name[15] = 0;
  }
  watches[slot].resultUs = us;
}

const DebugStopwatch* DebugStopwatch_Get(int slot) {
  return slot >= 0 && slot < DEBUG_STOPWATCHES ? &watches[slot] : nullptr;
}
