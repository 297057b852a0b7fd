// Stand-in of the PEAK light drivers: the dongle driver, or the USB driver with STANDIN_PEAK_USB.
// One channel (0); CAN_Init opens it with its bus timing.
#include <cstdio>
#include <cstring>

#include "can/peak_api.h"
#include "standin_common.h"

using namespace standin;

namespace {
// Common body of both CAN_Init forms. A nonzero result from Enter becomes the return value before
// the channel changes, so such a call leaves the channel as it was.
uint32_t Init(uint16_t btr, std::vector<int64_t> args) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Init", std::move(args))) return uint32_t(f);
  channels[0].open = 1;
  // The timing word is kept as it came, not turned into a rate; compare bitrate with the btr
  // value.
  channels[0].bitrate = btr;
  return 0;
}
}  // namespace

#ifdef STANDIN_PEAK_USB
STANDIN_EXPORT uint32_t CAN_Init(uint16_t btr, int32_t type) { return Init(btr, {btr, type}); }
#else
STANDIN_EXPORT uint32_t CAN_InitPnP() { return uint32_t(Enter("CAN_InitPnP")); }
STANDIN_EXPORT uint32_t CAN_Init(uint16_t btr, int32_t type, int32_t hw, uint32_t io, uint16_t irq) {
  return Init(btr, {btr, type, hw, io, irq});
}
#endif

STANDIN_EXPORT uint32_t CAN_Close() {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Close")) return uint32_t(f);
  // Only the open mark falls; bitrate, status and both queues stay.
  channels[0].open = 0;
  return 0;
}

STANDIN_EXPORT uint32_t CAN_Status() {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Status")) return uint32_t(f);
  return channels[0].status;
}

STANDIN_EXPORT uint32_t CAN_Write(PeakMsg* msg) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Write")) return uint32_t(f);
  // Enter has already been called here, so a null message still passes through it.
  if (!msg) return PEAK_ERR_ILLPARAMVAL;
  StandinFrame s;
  s.id = msg->id;
  s.flags = msg->type;
  s.length = msg->length;
  std::memcpy(s.data, msg->data, 8);
  channels[0].tx.push_back(s);
  // The frame is in tx by now, even when error is nonzero.
  return channels[0].error;
}

STANDIN_EXPORT uint32_t CAN_Read(PeakMsg* msg) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("CAN_Read")) return uint32_t(f);
  // Has to come before front(), which is undefined on an empty queue.
  if (channels[0].rx.empty()) return PEAK_ERR_QRCVEMPTY;
  StandinFrame s = channels[0].rx.front();
  channels[0].rx.pop_front();
  msg->id = s.id;
  // Keeps the low eight bits: flags 0x102 would give type 0x02.
  msg->type = uint8_t(s.flags);
  msg->length = uint8_t(s.length);
  std::memcpy(msg->data, s.data, 8);
  return 0;
}

STANDIN_EXPORT uint32_t CAN_VersionInfo(char* text) {
  if (int64_t f = Enter("CAN_VersionInfo")) return uint32_t(f);
  if (text) std::strcpy(text, "stand-in light driver 1.0");
  return 0;
}
