// Stand-in of the NTCAN library: one channel (0) shared by every handle of net 0..3; another net
// gives 2 (net not found). STANDIN_NO_CANSTATUS leaves out canStatus.
#include <bitset>
#include <cstring>

#include "can/ntcan_api.h"
#include "standin_common.h"

using namespace standin;

namespace {
// One set for all handles, with a bit per 11-bit identifier, empty at load. standin_reset does not
// clear it, so enabled identifiers carry over until they are deleted.
std::bitset<2048> enabled;
// Counts up from 100 and is not reset, so each open gets a new handle and a test should not rely
// on a particular number.
int32_t nextHandle = 100;
}  // namespace

// These entries only count the call and return 0 or a planned failure. canRead is among them: it
// reports success without touching its outputs, and injected frames are delivered by canTake
// alone.
#define STANDIN_ZERO(name) \
  STANDIN_EXPORT uint32_t name() { return uint32_t(Enter(#name)); }
STANDIN_ZERO(canIdRangeAdd)
STANDIN_ZERO(canIdDelete)
STANDIN_ZERO(canGetOverlappedResult)
STANDIN_ZERO(canRead)
STANDIN_ZERO(canSend)
STANDIN_ZERO(canReadEvent)
STANDIN_ZERO(canSendEvent)

STANDIN_EXPORT uint32_t canOpen(int32_t net, uint32_t flags, int32_t txq, int32_t rxq, int32_t txTimeout,
                                int32_t rxTimeout, int32_t* handle) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canOpen", {net, flags, txq, rxq, txTimeout, rxTimeout})) return uint32_t(f);
  // The net is checked after Enter, so a refused open is still counted and its arguments recorded.
  // Nets 0 to 3 all lead to channel 0.
  if (net < 0 || net > 3) return 2;
  channels[0].open = 1;
  if (handle) *handle = nextHandle++;
  return 0;
}

// Does not check the handle and leaves the channel marked open, since other handles may share it.
STANDIN_EXPORT uint32_t canClose(int32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canClose", {handle})) return uint32_t(f);
  return 0;
}

#ifndef STANDIN_NO_CANSTATUS
STANDIN_EXPORT uint32_t canStatus(int32_t handle, NtcanStatus* status) {
  if (int64_t f = Enter("canStatus", {handle})) return uint32_t(f);
  if (status) {
    // Zeroed first so that fields not set below do not show the caller's old memory.
    std::memset(status, 0, sizeof *status);
    status->boardStatus = channels[0].status;
    std::strcpy(status->boardId, "stand-in");
  }
  return 0;
}
#endif

STANDIN_EXPORT uint32_t canSetBaudrate(int32_t handle, uint32_t code) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canSetBaudrate", {handle, code})) return uint32_t(f);
  // The raw code is kept without a check, and canGetBaudrate returns the same number.
  channels[0].bitrate = code;
  return 0;
}

STANDIN_EXPORT uint32_t canGetBaudrate(int32_t handle, uint32_t* code) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canGetBaudrate", {handle})) return uint32_t(f);
  if (code) *code = uint32_t(channels[0].bitrate);
  return 0;
}

STANDIN_EXPORT uint32_t canIdAdd(int32_t handle, int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canIdAdd", {handle, id})) return uint32_t(f);
  // Identifier 2047 is the last one accepted; 2048 is refused before it could reach the bitset,
  // whose set would throw.
  if (id < 0 || id >= 2048) return NTCAN_INSUFFICIENT_RESOURCES;
  enabled.set(size_t(id));
  return 0;
}

STANDIN_EXPORT uint32_t canIdRangeDelete(int32_t handle, int32_t first, int32_t last) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canIdRangeDelete", {handle, first, last})) return uint32_t(f);
  // The range is clipped to 0..2047: -5 to 5000 clears everything, and a last below first clears
  // nothing.
  for (int32_t i = first < 0 ? 0 : first; i <= last && i < 2048; ++i) enabled.reset(size_t(i));
  return 0;
}

// On entry count is the room in the caller's array, on return the number delivered. One message at
// most is given per call, however large the room, so a caller has to repeat until count is 0. The
// enabled identifiers are not consulted.
STANDIN_EXPORT uint32_t canTake(int32_t handle, NtcanMsg* msg, int32_t* count) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  // A null count is recorded as -1, which keeps the call visible in the arguments although it is
  // refused below.
  if (int64_t f = Enter("canTake", {handle, count ? *count : -1})) return uint32_t(f);
  if (!count || *count < 1) return 87;
  if (channels[0].rx.empty()) {
    *count = 0;
    return 0;
  }
  StandinFrame s = channels[0].rx.front();
  channels[0].rx.pop_front();
  msg->id = int32_t(s.id);
  // Only the low eight bits of the injected length survive. The injected flags and time are not
  // passed on.
  msg->length = uint8_t(s.length);
  std::memset(msg->reserved, 0, 3);
  std::memcpy(msg->data, s.data, 8);
  *count = 1;
  return 0;
}

// Queues exactly one message, whatever count says, and leaves count unchanged; the value is read
// just for the record. With an error set, nothing is queued.
STANDIN_EXPORT uint32_t canWrite(int32_t handle, NtcanMsg* msg, int32_t* count, void*) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("canWrite", {handle, count ? *count : -1})) return uint32_t(f);
  if (channels[0].error) return channels[0].error;
  StandinFrame s;
  s.id = uint32_t(msg->id);
  s.length = msg->length;
  std::memcpy(s.data, msg->data, 8);
  channels[0].tx.push_back(s);
  return 0;
}

// Whether identifier `id` is enabled for reception.
STANDIN_EXPORT int standin_ntcan_id_enabled(int id) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  // The range is tested first because bitset::test throws for a position outside the set.
  return id >= 0 && id < 2048 && enabled.test(size_t(id)) ? 1 : 0;
}
