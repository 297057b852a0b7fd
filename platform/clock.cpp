/*
 * Gives the time from the steady clock or, while the virtual clock is on, from a counter that
 * moves only on request. The performance counter is scaled from that same time, and a sleep in
 * virtual mode advances the counter and returns at once. The state is atomic, so threads can read
 * the time while another moves it.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {
const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
std::atomic<bool> virtualOn{false};
std::atomic<int64_t> virtualNs{0};
std::atomic<int64_t> perfFreqOverride{0};
constexpr int64_t kPerfFrequency = 10'000'000;
constexpr int64_t kVirtualEpoch = 1767225600;   // 2026-01-01 00:00:00 UTC
}

int64_t Plat_NowNs() {
  if (virtualOn.load(std::memory_order_acquire)) return virtualNs.load(std::memory_order_acquire);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

int64_t Plat_RealNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

int64_t Plat_PerfFrequency() {
  int64_t f = perfFreqOverride.load();
  return f > 0 ? f : kPerfFrequency;
}

int64_t Plat_PerfCounter() {
  // Computed in two parts so that large times never overflow 64 bits.
  int64_t ns = Plat_NowNs();
  int64_t f = Plat_PerfFrequency();
  // At 10 MHz, 1.5 s gives 1 * 10000000 + 500000000 * 10000000 / 1000000000 = 15000000 counts.
  return (ns / 1'000'000'000) * f + (ns % 1'000'000'000) * f / 1'000'000'000;
}

void Plat_SleepMs(int ms) {
  if (ms < 0) ms = 0;
  if (virtualOn.load()) {
    virtualNs.fetch_add(int64_t(ms) * 1'000'000);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Plat_DateTime Plat_UtcNow() {
  int64_t secs;
  int hundredths;
  if (virtualOn.load()) {
    int64_t ns = virtualNs.load();
    secs = kVirtualEpoch + ns / 1'000'000'000;
    // 1234000000 ns are 123 hundredths in all, 23 within the second.
    hundredths = int((ns / 10'000'000) % 100);
  } else {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 10;
    secs = cs / 100;
    hundredths = int(cs % 100);
  }
  std::time_t t = std::time_t(secs);
  std::tm tmv{};
  gmtime_r(&t, &tmv);
  return {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, hundredths};
}

void Plat_UseVirtualClock(bool on) {
  // Only the change from off to on resets the time, and before the flag is set, so a reader that
  // sees the clock on does not get the old count.
  if (on && !virtualOn.load()) virtualNs.store(0);
  virtualOn.store(on, std::memory_order_release);
}

bool Plat_IsVirtualClock() { return virtualOn.load(); }

void Plat_AdvanceVirtualClock(int64_t ns) {
  // Zero and negative steps are ignored, so virtual time does not run backwards here.
  if (ns > 0) virtualNs.fetch_add(ns, std::memory_order_acq_rel);
}

void Plat_SetPerfFrequencyForTest(int64_t countsPerSecond) { perfFreqOverride.store(countsPerSecond); }
