// clock.h — the one time source of the program: a real steady clock, or a virtual clock that tests
// and the headless harness advance by hand so that every run sees the same times.
// The performance counter of the tool side and the 25 us time stamps of CAN frames are both derived
// from Plat_NowNs(), so the simulated terminal and the tool always agree on "now".
#pragma once
#include <cstdint>

int64_t Plat_NowNs();                       // nanoseconds since the clock was started (monotonic)
// The real steady clock even while the virtual clock is on: only for guards that bound how long the
// host may be held (a runaway script), never for what the simulated terminal sees.
int64_t Plat_RealNowNs();
int64_t Plat_PerfCounter();                 // performance counter, counts of Plat_PerfFrequency()
int64_t Plat_PerfFrequency();               // counts per second (10 MHz)
void    Plat_SleepMs(int ms);               // real sleep, or an advance of the virtual clock

// Wall clock (UTC) for time-stamped log lines: split into its fields.
struct Plat_DateTime { int year, month, day, hour, minute, second, hundredths; };
Plat_DateTime Plat_UtcNow();

// Virtual time: while on, Plat_NowNs() only moves by Plat_AdvanceVirtualClock (and Plat_SleepMs).
// The wall clock then starts at 2026-01-01 00:00:00 UTC plus the virtual time.
void Plat_UseVirtualClock(bool on);
bool Plat_IsVirtualClock();
void Plat_AdvanceVirtualClock(int64_t ns);
// Lets tests pretend a slow performance counter (the runtime treats 1000 Hz or less as "none").
void Plat_SetPerfFrequencyForTest(int64_t countsPerSecond);   // 0 = back to normal
