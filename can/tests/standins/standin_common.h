// standin_common.h — what every stand-in adapter library shares: a virtual bus per channel, call
// counting, injected failures and delays, the arguments of the last call of each entry, and a
// settable clock. Tests reach it through the "standin_" entries of the loaded library.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

struct StandinFrame {
  uint32_t id = 0;
  uint32_t flags = 0;     // the family's own flag word
  uint32_t length = 0;
  uint8_t data[64] = {};
  uint64_t timeNs = 0;    // 0 = the stand-in's clock when taken
};

namespace standin {
constexpr int kChannels = 4;

struct Channel {
  std::deque<StandinFrame> rx, tx;
  uint32_t status = 0;     // the family's status word
  uint32_t error = 0;      // the result the write entry gives (0 = success)
  int64_t bitrate = 0;     // last bit rate (or code) set
  int64_t aux = 0;         // a second value some families need (queue level, data rate)
  uint32_t accCode = 0, accMask = 0, accExtra = 0;
  int open = 0;
  uint32_t openFlags = 0;
};

extern Channel channels[kChannels];
extern std::recursive_mutex mu;

// Counts the call of `name`, waits when a delay was asked for it, and returns the failure code
// asked for its next call (0 = none). `args` are kept as the call's last arguments.
int64_t Enter(const char* name, std::vector<int64_t> args = {});
uint64_t ClockNs();
Channel* At(int channel);   // null outside 0..3
// Comma-separated names set by the test (net names, channel names); empty = the family's default.
const std::vector<std::string>& Names();
}  // namespace standin
