// Stand-in of CANLIB: four channels; handle = channel + 10. STANDIN_NO_OPTIONAL leaves out the
// CAN FD bus parameters and canWriteWait, STANDIN_NO_BUSON leaves out canBusOn.
#include <cstdio>
#include <cstring>

#include "can/kvaser_api.h"
#include "standin_common.h"

using namespace standin;

namespace {
// Handles 10 to 13 map to channels 0 to 3. Any other value, such as a bare channel number passed
// by mistake, falls outside At's range and gives null.
Channel* ByHandle(int32_t h) { return At(h - 10); }

struct Timing {
  int32_t freq;
  uint32_t t1, t2, sjw;
};
// Kept apart from Channel, which has room for the rate only. standin_reset does not clear these
// tables, so a timing stays until the next call that sets it.
Timing timing[kChannels];
#ifndef STANDIN_NO_OPTIONAL
Timing fdTiming[kChannels];
#endif

// Common body of canWrite and canWriteWait. The name and argument list come from the caller so
// that each entry is counted and recorded under its own name. A planned failure wins over the
// handle check, then a closed channel, then the error set by the test; a frame reaches tx only
// when all three are passed.
int32_t Write(const char* name, int32_t h, int32_t id, const void* data, uint32_t length, uint32_t flags,
              std::vector<int64_t> args) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter(name, std::move(args))) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c || !c->open) return KV_ERR_INVHANDLE;
  if (c->error) return int32_t(c->error);
  StandinFrame s;
  s.id = uint32_t(id);
  s.flags = flags;
  s.length = length;
  // At most 64 bytes are copied, but s.length keeps the length as given, so a test can see exactly
  // what the caller asked for. Null data leaves the bytes zero.
  if (data) std::memcpy(s.data, data, length < 64 ? length : 64);
  c->tx.push_back(s);
  return 0;
}
}  // namespace

// Entries that only count their call and return 0 or a planned failure. They are declared without
// parameters and so ignore what the caller passes; output buffers stay untouched. C linkage keeps
// the exported symbol equal to the plain name.
#define STANDIN_ZERO(name) \
  STANDIN_EXPORT int32_t name() { return int32_t(Enter(#name)); }
STANDIN_ZERO(canGetBusOutputControl)
STANDIN_ZERO(canAccept)
STANDIN_ZERO(canReadErrorCounters)
STANDIN_ZERO(canWriteSync)
STANDIN_ZERO(canReadWait)
STANDIN_ZERO(canReadSpecific)
STANDIN_ZERO(canReadSync)
STANDIN_ZERO(canReadSyncSpecific)
STANDIN_ZERO(canReadSpecificSkip)
STANDIN_ZERO(canSetNotify)
STANDIN_ZERO(canTranslateBaud)
STANDIN_ZERO(canGetVersion)

STANDIN_EXPORT void canInitializeLibrary() { Enter("canInitializeLibrary"); }
STANDIN_EXPORT int32_t canUnloadLibrary() { return int32_t(Enter("canUnloadLibrary")); }

STANDIN_EXPORT int32_t canGetNumberOfChannels(int32_t* count) {
  if (int64_t f = Enter("canGetNumberOfChannels")) return int32_t(f);
  if (count) *count = kChannels;
  return 0;
}

// The handle differs from the channel number on purpose of the mapping in ByHandle: channel 2
// gives handle 12. Opening an open channel again succeeds with the same handle and replaces its
// flags; opens are not counted, so one canClose closes it.
STANDIN_EXPORT int32_t canOpenChannel(int32_t channel, int32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canOpenChannel", {channel, flags})) return int32_t(f);
  Channel* c = At(channel);
  if (!c) return -3;   // not found
  c->open = 1;
  c->openFlags = uint32_t(flags);
  return channel + 10;
}

STANDIN_EXPORT int32_t canClose(int32_t h) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canClose", {h})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c) return KV_ERR_INVHANDLE;
  // Only the open mark is cleared. Queued frames, the bit rate and the open flags stay, and
  // closing twice also succeeds.
  c->open = 0;
  return 0;
}

#ifndef STANDIN_NO_BUSON
// Checks that the handle is in range, not that the channel is open.
STANDIN_EXPORT int32_t canBusOn(int32_t h) {
  if (int64_t f = Enter("canBusOn", {h})) return int32_t(f);
  return ByHandle(h) ? 0 : KV_ERR_INVHANDLE;
}
#endif
STANDIN_EXPORT int32_t canBusOff(int32_t h) { return int32_t(Enter("canBusOff", {h})); }
STANDIN_EXPORT int32_t canResetBus(int32_t h) {
  if (int64_t f = Enter("canResetBus", {h})) return int32_t(f);
  return ByHandle(h) ? 0 : KV_ERR_INVHANDLE;
}

STANDIN_EXPORT int32_t canSetBusParams(int32_t h, int32_t freq, uint32_t t1, uint32_t t2, uint32_t sjw, uint32_t samples,
                                       uint32_t sync) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canSetBusParams", {h, freq, t1, t2, sjw, samples, sync})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c) return KV_ERR_INVHANDLE;
  // The value is kept as passed, so a test can tell whether the caller used a negative rate code
  // or a plain frequency.
  c->bitrate = freq;
  static const struct { int32_t code, freq; } kCodes[] = {{-1, 1000000}, {-2, 500000}, {-3, 250000}, {-4, 125000},
                                                          {-5, 100000},  {-7, 50000},  {-8, 83333},  {-9, 10000},
                                                          {-1000, 500000}, {-1001, 1000000}, {-1002, 2000000}};
  // Starts from the caller's own timing and replaces it when freq is a listed code. With -3 the
  // table holds 250000, 13, 2, 1 and the caller's segments are ignored, while bitrate above stays
  // -3. An unlisted value is stored unchanged.
  Timing t{freq, t1, t2, sjw};
  for (const auto& k : kCodes)
    if (k.code == freq) t = Timing{k.freq, 13, 2, 1};
  timing[h - 10] = t;
  return 0;
}

STANDIN_EXPORT int32_t canGetBusParams(int32_t h, int32_t* freq, uint32_t* t1, uint32_t* t2, uint32_t* sjw,
                                       uint32_t* samples, uint32_t* sync) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canGetBusParams", {h})) return int32_t(f);
  if (!ByHandle(h)) return KV_ERR_INVHANDLE;
  // Gives back the expanded timing, so a channel set with code -2 reads as 500000. The sample
  // count and sync value are fixed at 1 and 0, whatever was set. Each output pointer may be null.
  const Timing& t = timing[h - 10];
  if (freq) *freq = t.freq;
  if (t1) *t1 = t.t1;
  if (t2) *t2 = t.t2;
  if (sjw) *sjw = t.sjw;
  if (samples) *samples = 1;
  if (sync) *sync = 0;
  return 0;
}

#ifndef STANDIN_NO_OPTIONAL
STANDIN_EXPORT int32_t canSetBusParamsFd(int32_t h, int32_t freq, uint32_t t1, uint32_t t2, uint32_t sjw) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canSetBusParamsFd", {h, freq, t1, t2, sjw})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c) return KV_ERR_INVHANDLE;
  // Only -1002 is expanded here; other values, negative ones included, are stored with the
  // caller's segments.
  fdTiming[h - 10] = freq == -1002 ? Timing{2000000, 15, 4, 4} : Timing{freq, t1, t2, sjw};
  return 0;
}

STANDIN_EXPORT int32_t canGetBusParamsFd(int32_t h, int32_t* freq, uint32_t* t1, uint32_t* t2, uint32_t* sjw) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canGetBusParamsFd", {h})) return int32_t(f);
  if (!ByHandle(h)) return KV_ERR_INVHANDLE;
  const Timing& t = fdTiming[h - 10];
  if (freq) *freq = t.freq;
  if (t1) *t1 = t.t1;
  if (t2) *t2 = t.t2;
  if (sjw) *sjw = t.sjw;
  return 0;
}

// Does not wait: the timeout is just recorded as the fifth argument, and the frame is queued or
// refused at once as in canWrite. Use standin_slow_next to get a real delay.
STANDIN_EXPORT int32_t canWriteWait(int32_t h, int32_t id, const void* data, uint32_t length, uint32_t flags,
                                    uint32_t timeout) {
  return Write("canWriteWait", h, id, data, length, flags, {h, id, length, flags, timeout});
}
#endif

STANDIN_EXPORT int32_t canSetBusOutputControl(int32_t h, uint32_t driver) {
  return int32_t(Enter("canSetBusOutputControl", {h, driver}));
}

// A channel has a single filter slot, so a later call replaces an earlier one even when the two
// differ in extended. The filter is only recorded; canRead does not apply it.
STANDIN_EXPORT int32_t canSetAcceptanceFilter(int32_t h, uint32_t code, uint32_t mask, int32_t extended) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canSetAcceptanceFilter", {h, code, mask, extended})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c) return KV_ERR_INVHANDLE;
  c->accCode = code;
  c->accMask = mask;
  c->accExtra = uint32_t(extended);
  return 0;
}

STANDIN_EXPORT int32_t canReadStatus(int32_t h, uint32_t* flags) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canReadStatus", {h})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c) return KV_ERR_INVHANDLE;
  if (flags) *flags = c->status;
  return 0;
}

STANDIN_EXPORT int32_t canWrite(int32_t h, int32_t id, const void* data, uint32_t length, uint32_t flags) {
  return Write("canWrite", h, id, data, length, flags, {h, id, length, flags});
}

// Takes the oldest injected frame. The frame is removed even when output pointers are null, and an
// empty queue is reported as KV_ERR_NOMSG rather than success.
STANDIN_EXPORT int32_t canRead(int32_t h, int32_t* id, void* data, uint32_t* length, uint32_t* flags, uint32_t* time) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canRead", {h})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c || !c->open) return KV_ERR_INVHANDLE;
  if (c->rx.empty()) return KV_ERR_NOMSG;
  StandinFrame s = c->rx.front();
  c->rx.pop_front();
  if (id) *id = int32_t(s.id);
  // A library writes at most 64 data bytes; the length word it reports is passed on as it is.
  if (data) std::memcpy(data, s.data, s.length < 64 ? s.length : 64);
  if (length) *length = s.length;
  if (flags) *flags = s.flags;
  // Whole milliseconds, cut to 32 bits: a frame stamped 2500000 ns reads as 2. A stamp of 0 means
  // the clock at the time of reading, not of injection.
  if (time) *time = uint32_t((s.timeNs ? s.timeNs : ClockNs()) / 1000000u);
  return 0;
}

STANDIN_EXPORT int32_t canGetErrorText(int32_t code, char* buffer, uint32_t size) {
  if (int64_t f = Enter("canGetErrorText", {code})) return int32_t(f);
  if (!buffer || size == 0) return KV_ERR_PARAM;
  // snprintf cuts the text to the buffer and always terminates it, given the size check above.
  std::snprintf(buffer, size, "stand-in error %d", code);
  return 0;
}

// Item 2 gives 0x050C00, other items 0. A failure planned for this entry is used up without
// changing the result.
STANDIN_EXPORT uint32_t canGetVersionEx(uint32_t item) {
  Enter("canGetVersionEx", {item});
  return item == 2 ? (5u << 16 | 12u << 8) : 0;
}

STANDIN_EXPORT int32_t canIoCtl(int32_t h, uint32_t function, void* buffer, uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canIoCtl", {h, function, size})) return int32_t(f);
  Channel* c = ByHandle(h);
  if (!c) return KV_ERR_INVHANDLE;
  // Function 9 is the only one supported. Its answer is the channel's aux value, set by the test
  // and narrowed to 32 bits; the buffer must hold four bytes.
  if (function != 9 || size < 4 || !buffer) return KV_ERR_PARAM;
  uint32_t level = uint32_t(c->aux);
  std::memcpy(buffer, &level, 4);
  return 0;
}

STANDIN_EXPORT uint32_t canReadTimer(int32_t h) {
  Enter("canReadTimer", {h});
  // The same clock and unit as the frame times in canRead, so the two can be compared. The 32-bit
  // value wraps after about 49.7 days.
  return uint32_t(ClockNs() / 1000000u);
}

// Takes a channel number, not a handle, so it also works on a channel that was never opened.
STANDIN_EXPORT int32_t canGetChannelData(int32_t channel, int32_t item, void* buffer, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canGetChannelData", {channel, item})) return int32_t(f);
  Channel* c = At(channel);
  if (!c || item != 3 || size < 4 || !buffer) return KV_ERR_PARAM;
  // An open CAN FD channel gives 0x6 and a plain open one 0x2. The open flags outlive canClose, so
  // a closed channel last opened for CAN FD still gives 0x4.
  uint32_t flags = (c->open ? 0x2u : 0u) | ((c->openFlags & KV_OPEN_CAN_FD) ? 0x4u : 0u);
  std::memcpy(buffer, &flags, 4);
  return 0;
}
