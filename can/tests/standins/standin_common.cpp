#include "standin_common.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace standin {
Channel channels[kChannels];
// Recursive because many driver entries hold it while they call Enter or ClockNs, which lock it
// again; a plain mutex would deadlock there.
std::recursive_mutex mu;

namespace {
// These maps are keyed by the exported entry name. Plans in failNext and slowNext are used once,
// and planning again before the call replaces the earlier value.
std::map<std::string, int> calls;
std::map<std::string, int64_t> failNext;
std::map<std::string, int> slowNext;
std::map<std::string, std::vector<int64_t>> lastArgs;
uint64_t fixedClock;
std::vector<std::string> names;
}  // namespace

// Both plans for a name are consumed by the same call, so an entry can be slow and then fail. A
// planned code of 0 cannot be told from no plan, and the entry then carries on normally.
int64_t Enter(const char* name, std::vector<int64_t> args) {
  int wait = 0;
  int64_t code = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mu);
    ++calls[name];
    lastArgs[name] = std::move(args);
    auto s = slowNext.find(name);
    if (s != slowNext.end()) {
      wait = s->second;
      slowNext.erase(s);
    }
    auto f = failNext.find(name);
    if (f != failNext.end()) {
      code = f->second;
      failNext.erase(f);
    }
  }
  // Sleeps after Enter's own lock is released. An entry that took mu before calling Enter, such as
  // canRead, still holds it during the wait, so other locked entries wait as well; canBusOn does
  // not hold it.
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  return code;
}

// A fixed value wins over the real clock; 0 means none is set, so time 0 itself cannot be
// simulated. The monotonic clock is unaffected by changes to the system date.
uint64_t ClockNs() {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (fixedClock) return fixedClock;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

Channel* At(int channel) { return channel >= 0 && channel < kChannels ? &channels[channel] : nullptr; }

const std::vector<std::string>& Names() { return names; }

// Replaces the whole list. Empty pieces are dropped but spaces are kept: "A,,B" gives A and B,
// while "A, B" gives "A" and " B". Null acts like an empty list.
void SetNames(const char* list) {
  names.clear();
  std::string cur;
  for (const char* p = list ? list : "";; ++p) {
    // The terminating zero is handled like a comma, so that the last name is stored before the
    // loop ends.
    if (*p == ',' || *p == 0) {
      if (!cur.empty()) names.push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += *p;
    }
  }
}

void SetClock(uint64_t ns) { fixedClock = ns; }
int Calls(const char* name) {
  // Uses find because indexing the map would add an entry for a name that was merely asked about.
  auto it = calls.find(name);
  return it == calls.end() ? 0 : it->second;
}
void FailNext(const char* name, int64_t code) { failNext[name] = code; }
void SlowNext(const char* name, int ms) { slowNext[name] = ms; }
// Returns the full number of recorded arguments even when fewer fit: 20 recorded with room for 16
// writes 16 and returns 20. Callers must cap the count before they read out.
int LastArgs(const char* name, int64_t* out, int capacity) {
  auto it = lastArgs.find(name);
  if (it == lastArgs.end()) return -1;
  int n = 0;
  for (int64_t v : it->second)
    if (n < capacity) out[n++] = v;
  return int(it->second.size());
}
// Also drops undelivered frames and unused plans, and returns the clock to real time. State kept
// in a driver's own source, such as handle counters, is not reached from here.
void Reset() {
  for (Channel& c : channels) c = Channel{};
  calls.clear();
  failNext.clear();
  slowNext.clear();
  lastArgs.clear();
  names.clear();
  fixedClock = 0;
}
}  // namespace standin

using namespace standin;

STANDIN_EXPORT void standin_reset() {
  std::lock_guard<std::recursive_mutex> lock(mu);
  Reset();
}

STANDIN_EXPORT void standin_inject(int channel, uint32_t id, uint32_t flags, uint32_t length, const uint8_t* data,
                                   uint64_t timeNs) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  Channel* c = At(channel);
  // A channel out of range is ignored silently, so the frame is lost without a sign to the test.
  if (!c) return;
  StandinFrame f;
  f.id = id;
  f.flags = flags;
  f.length = length;
  // The copy stops at 64 bytes while f.length keeps the given value: length 100 stores 64 bytes
  // and still reports 100. This lets a test feed the layer an over-long length.
  if (data) std::memcpy(f.data, data, length < 64 ? length : 64);
  f.timeNs = timeNs;
  c->rx.push_back(f);
}

// The oldest frame written on a channel: 1 and its fields, or 0 when none is left.
STANDIN_EXPORT int standin_take_written(int channel, uint32_t* id, uint32_t* flags, uint32_t* length, uint8_t* data64) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  Channel* c = At(channel);
  if (!c || c->tx.empty()) return 0;
  StandinFrame f = c->tx.front();
  c->tx.pop_front();
  if (id) *id = f.id;
  if (flags) *flags = f.flags;
  if (length) *length = f.length;
  // Copies 64 bytes whatever the frame's length, so the caller's buffer must be that large.
  if (data64) std::memcpy(data64, f.data, 64);
  return 1;
}

STANDIN_EXPORT void standin_set_status(int channel, uint32_t status) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (Channel* c = At(channel)) c->status = status;
}
// Stays in force for later writes until set again; 0 restores success. Whether a frame is still
// queued under an error depends on the driver's write entry.
STANDIN_EXPORT void standin_set_error(int channel, uint32_t error) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (Channel* c = At(channel)) c->error = error;
}
STANDIN_EXPORT void standin_set_aux(int channel, int64_t value) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (Channel* c = At(channel)) c->aux = value;
}
// The name must match the exported entry exactly; a misspelt one is stored but never used up.
STANDIN_EXPORT void standin_fail_next(const char* name, int64_t code) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  FailNext(name, code);
}
STANDIN_EXPORT void standin_slow_next(const char* name, int ms) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  SlowNext(name, ms);
}
STANDIN_EXPORT int64_t standin_bitrate(int channel) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  Channel* c = At(channel);
  // 0 can mean a bad channel or one whose rate was not set. Depending on the driver, the value is
  // a frequency, a negative code or a register code.
  return c ? c->bitrate : 0;
}
STANDIN_EXPORT void standin_acceptance(int channel, uint32_t* code, uint32_t* mask, uint32_t* extra) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  Channel* c = At(channel);
  // For a bad channel the outputs are left as they were, so callers should initialise them.
  if (!c) return;
  if (code) *code = c->accCode;
  if (mask) *mask = c->accMask;
  if (extra) *extra = c->accExtra;
}
STANDIN_EXPORT int standin_calls(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  return Calls(name);
}
// The arguments of the last call of `name` (as 64-bit values); their count, -1 when never called.
STANDIN_EXPORT int standin_last_args(const char* name, int64_t* out, int capacity) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  return LastArgs(name, out, capacity);
}
STANDIN_EXPORT void standin_set_clock_ns(uint64_t ns) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  SetClock(ns);
}
STANDIN_EXPORT void standin_set_names(const char* commaList) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  SetNames(commaList);
}
STANDIN_EXPORT int standin_rx_pending(int channel) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  Channel* c = At(channel);
  return c ? int(c->rx.size()) : 0;
}
