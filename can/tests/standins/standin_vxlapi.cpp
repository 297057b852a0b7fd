// Stand-in of the XL driver library: the channels of its driver configuration are the names set by
// the test ("Virtual Channel 1", "Virtual Channel 2" by default), channel i with mask 1 << i and
// 500 kbit/s. A port works on the lowest channel of its access mask (virtual bus 0..3).
// STANDIN_NO_NAME leaves out xlCanRequestChipState.
#include <cstdio>
#include <cstring>

#include "can/vxl_api.h"
#include "standin_common.h"

using namespace standin;

namespace {
// A default Port has channel -1, which marks its slot as free: xlOpenPort searches for that value
// and xlClosePort puts it back.
struct Port {
  int channel = -1;
  int active = 0;
};
// The index is the port handle. Slot 0 is not given out, so handles run from 1 to 15.
Port ports[16];
// Read only by xlOpenPort, which answers 201 while it is 0. Closing the driver leaves ports that
// are already open in place.
int driverOpen;

// Gives null for a handle out of range or a free slot, and the callers turn that into 118. The
// range tests stand first so that ports is not indexed with a bad handle; callers likewise use
// ports[port] only after this check has passed.
Channel* ByPort(int32_t port) {
  if (port < 1 || port > 15 || ports[port].channel < 0) return nullptr;
  return At(ports[port].channel);
}

// An empty list counts as not set, so setting no names gives the two defaults and not a driver
// without channels.
std::vector<std::string> ChannelNames() {
  std::vector<std::string> names = Names();
  if (names.empty()) names = {"Virtual Channel 1", "Virtual Channel 2"};
  return names;
}
}  // namespace

// #name makes the text for Enter from the same word as the function, so the two cannot drift
// apart. The functions take no parameters, so Enter gets the name alone.
#define STANDIN_ZERO(name) \
  STANDIN_EXPORT int16_t name() { return int16_t(Enter(#name)); }
// The comma calls Enter for its effect and drops its result: the status is 117 whatever Enter
// returns, unlike STANDIN_ZERO, which passes the result on.
#define STANDIN_NOT_IMPLEMENTED(name) \
  STANDIN_EXPORT int16_t name() { return Enter(#name), int16_t(117); }

// These keep no state here and do not check a port handle; their status is just what Enter
// returns.
STANDIN_ZERO(xlGetApplConfig)
STANDIN_ZERO(xlSetApplConfig)
STANDIN_ZERO(xlGetChannelIndex)
STANDIN_ZERO(xlGetChannelMask)
STANDIN_ZERO(xlSetTimerRate)
STANDIN_ZERO(xlResetClock)
STANDIN_ZERO(xlSetNotification)
STANDIN_ZERO(xlGetReceiveQueueLevel)
STANDIN_ZERO(xlGetEventString)
STANDIN_ZERO(xlGenerateSyncPulse)
STANDIN_ZERO(xlCanSetChannelOutput)
STANDIN_ZERO(xlCanSetChannelMode)
STANDIN_ZERO(xlCanSetReceiveMode)
STANDIN_ZERO(xlCanSetChannelTransceiver)
STANDIN_ZERO(xlCanSetChannelParams)
STANDIN_ZERO(xlCanSetChannelParamsC200)
STANDIN_ZERO(xlCanAddAcceptanceRange)
STANDIN_ZERO(xlCanRemoveAcceptanceRange)
STANDIN_ZERO(xlCanResetAcceptance)
#ifndef STANDIN_NO_NAME
STANDIN_ZERO(xlCanRequestChipState)
#endif
STANDIN_NOT_IMPLEMENTED(xlLinSetChannelParams)
STANDIN_NOT_IMPLEMENTED(xlLinSetDLC)
STANDIN_NOT_IMPLEMENTED(xlLinSetSlave)
STANDIN_NOT_IMPLEMENTED(xlLinSendRequest)
STANDIN_NOT_IMPLEMENTED(xlLinWakeUp)
STANDIN_NOT_IMPLEMENTED(xlLinSetChecksum)
STANDIN_NOT_IMPLEMENTED(xlLinSwitchSlave)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetPWMOutput)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetDigitalOutput)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetAnalogOutput)
STANDIN_NOT_IMPLEMENTED(xlDAIORequestMeasurement)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetDigitalParameters)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetAnalogParameters)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetAnalogTrigger)
STANDIN_NOT_IMPLEMENTED(xlDAIOSetMeasurementFrequency)
STANDIN_NOT_IMPLEMENTED(xlMostReceive)
STANDIN_NOT_IMPLEMENTED(xlMostCtrlTransmit)
STANDIN_NOT_IMPLEMENTED(xlMostSwitchEventSources)
STANDIN_NOT_IMPLEMENTED(xlMostSetAllBypass)
STANDIN_NOT_IMPLEMENTED(xlMostGetAllBypass)
STANDIN_NOT_IMPLEMENTED(xlMostSetTimingMode)
STANDIN_NOT_IMPLEMENTED(xlMostGetTimingMode)
STANDIN_NOT_IMPLEMENTED(xlMostSetFrequency)
STANDIN_NOT_IMPLEMENTED(xlMostGetFrequency)
STANDIN_NOT_IMPLEMENTED(xlMostWriteRegister)
STANDIN_NOT_IMPLEMENTED(xlMostReadRegister)
STANDIN_NOT_IMPLEMENTED(xlMostWriteRegisterBit)
STANDIN_NOT_IMPLEMENTED(xlMostSyncGetAllocTable)
STANDIN_NOT_IMPLEMENTED(xlMostCtrlSyncAudio)
STANDIN_NOT_IMPLEMENTED(xlMostCtrlSyncAudioEx)
STANDIN_NOT_IMPLEMENTED(xlMostSyncVolume)
STANDIN_NOT_IMPLEMENTED(xlMostSyncMute)
STANDIN_NOT_IMPLEMENTED(xlMostSyncGetVolumeStatus)
STANDIN_NOT_IMPLEMENTED(xlMostSyncGetMuteStatus)
STANDIN_NOT_IMPLEMENTED(xlMostGetRxLight)
STANDIN_NOT_IMPLEMENTED(xlMostSetTxLight)
STANDIN_NOT_IMPLEMENTED(xlMostGetTxLight)
STANDIN_NOT_IMPLEMENTED(xlMostSetLightPower)
STANDIN_NOT_IMPLEMENTED(xlMostGetLockStatus)
STANDIN_NOT_IMPLEMENTED(xlMostGenerateLightError)
STANDIN_NOT_IMPLEMENTED(xlMostGenerateLockError)
STANDIN_NOT_IMPLEMENTED(xlMostCtrlRxBuffer)
STANDIN_NOT_IMPLEMENTED(xlMostTwinklePowerLed)
STANDIN_NOT_IMPLEMENTED(xlMostAsyncTransmit)
STANDIN_NOT_IMPLEMENTED(xlMostCtrlConfigureBusload)
STANDIN_NOT_IMPLEMENTED(xlMostCtrlGenerateBusload)
STANDIN_NOT_IMPLEMENTED(xlMostAsyncConfigureBusload)
STANDIN_NOT_IMPLEMENTED(xlMostAsyncGenerateBusload)

STANDIN_EXPORT int16_t xlOpenDriver() {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlOpenDriver")) return int16_t(f);
  driverOpen = 1;
  return 0;
}

STANDIN_EXPORT int16_t xlCloseDriver() {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlCloseDriver")) return int16_t(f);
  driverOpen = 0;
  return 0;
}

STANDIN_EXPORT int16_t xlGetDriverConfig(VxlDriverConfig* config) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlGetDriverConfig")) return int16_t(f);
  if (!config) return 101;
  // Channels past the last name stay all zero, and channelCount is 0 unless the loop runs.
  std::memset(config, 0, sizeof *config);
  config->dllVersion = 0x0A020304;
  std::vector<std::string> names = ChannelNames();
  for (size_t i = 0; i < names.size() && i < VXL_MAX_CHANNELS; ++i) {
    // Cuts a long name to VXL_NAME_SIZE - 1 characters and still ends it with a zero.
    std::snprintf(config->channel[i].name, VXL_NAME_SIZE, "%s", names[i].c_str());
    // The one is widened before the shift, since shifting a plain int would fail for high
    // channels. Index 1 gives mask 2.
    config->channel[i].channelMask = uint64_t(1) << i;
    config->channel[i].bitRate = 500000;
    // Rewritten in each round, so it ends as the number of channels filled in: 2 with the default
    // names, at most VXL_MAX_CHANNELS.
    config->channelCount = uint32_t(i + 1);
  }
  return 0;
}

STANDIN_EXPORT int16_t xlOpenPort(int32_t* port, const char* appName, uint64_t accessMask, uint64_t* permissionMask,
                                  uint32_t rxQueue, uint32_t version, uint32_t busType) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  // The mask goes in whole and again as its upper half: 0x100000002 is passed as 4294967298 and 1.
  // The name is passed as its length, with -1 for null, so null and an empty name (0) stay
  // distinct.
  if (int64_t f = Enter("xlOpenPort", {int64_t(accessMask), int64_t(accessMask >> 32), rxQueue, version, busType,
                                       appName ? int64_t(std::strlen(appName)) : -1}))
    return int16_t(f);
  if (!driverOpen) return 201;
  int channel = -1;
  // The lowest set bit wins: mask 6 (binary 110) picks channel 1. Bits from kChannels upward are
  // not looked at, so a mask with only those ends in 112.
  for (int i = 0; i < kChannels; ++i)
    if (accessMask & (uint64_t(1) << i)) {
      channel = i;
      break;
    }
  if (channel < 0) return 112;
  // Takes the lowest free handle, so a closed one is soon given out again. Nothing keeps two ports
  // off the same channel; they then share its queues and settings.
  for (int32_t p = 1; p < 16; ++p) {
    if (ports[p].channel >= 0) continue;
    ports[p] = Port{channel, 0};
    if (port) *port = p;
    // The whole request is granted, although the port works on one channel only.
    if (permissionMask) *permissionMask = accessMask;
    channels[channel].open = 1;
    return 0;
  }
  // Reached when all 15 handles are taken.
  return 152;
}

STANDIN_EXPORT int16_t xlClosePort(int32_t port) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlClosePort", {port})) return int16_t(f);
  Channel* c = ByPort(port);
  if (!c) return 118;
  // Frees the slot for the next xlOpenPort and drops its active mark. The channel keeps its open
  // mark, bit rate and queued frames.
  ports[port] = Port{};
  return 0;
}

STANDIN_EXPORT int16_t xlActivateChannel(int32_t port, uint64_t mask, uint32_t busType, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlActivateChannel", {port, int64_t(mask), busType, flags})) return int16_t(f);
  if (!ByPort(port)) return 118;
  // The mask is not used to pick a channel: the port as a whole becomes active. From here
  // xlReceive hands out frames and xlCanSetChannelBitrate refuses with 116.
  ports[port].active = 1;
  return 0;
}

STANDIN_EXPORT int16_t xlDeactivateChannel(int32_t port, uint64_t mask) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlDeactivateChannel", {port, int64_t(mask)})) return int16_t(f);
  if (!ByPort(port)) return 118;
  // Frames already in rx are kept and can be read once the port is active again.
  ports[port].active = 0;
  return 0;
}

STANDIN_EXPORT int16_t xlFlushReceiveQueue(int32_t port) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlFlushReceiveQueue", {port})) return int16_t(f);
  Channel* c = ByPort(port);
  if (!c) return 118;
  // The queue belongs to the channel, so another port on the same channel loses its waiting frames
  // too.
  c->rx.clear();
  return 0;
}

STANDIN_EXPORT int16_t xlCanFlushTransmitQueue(int32_t port, uint64_t mask) {
  return int16_t(Enter("xlCanFlushTransmitQueue", {port, int64_t(mask)}));
}

STANDIN_EXPORT int16_t xlCanSetChannelBitrate(int32_t port, uint64_t mask, uint32_t bitrate) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlCanSetChannelBitrate", {port, int64_t(mask), bitrate})) return int16_t(f);
  Channel* c = ByPort(port);
  if (!c) return 118;
  if (ports[port].active) return 116;   // port is on-line
  // Reached only while the port is inactive, so a caller sets the rate before xlActivateChannel or
  // after xlDeactivateChannel.
  c->bitrate = bitrate;
  return 0;
}

STANDIN_EXPORT int16_t xlCanSetChannelAcceptance(int32_t port, uint64_t mask, uint32_t code, uint32_t accMask,
                                                 uint32_t idRange) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlCanSetChannelAcceptance", {port, int64_t(mask), code, accMask, idRange})) return int16_t(f);
  Channel* c = ByPort(port);
  if (!c) return 118;
  // Stored but not applied: xlReceive hands out frames whatever their identifier.
  c->accCode = code;
  c->accMask = accMask;
  c->accExtra = idRange;
  return 0;
}

// Injected frames: flags bits 0-15 the message flags, bits 24-31 the event tag (0 = 1, a received
// message); a chip-state event (tag 4) carries its bus status in data[0].
STANDIN_EXPORT int16_t xlReceive(int32_t port, uint32_t* count, VxlEvent* event) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlReceive", {port})) return int16_t(f);
  Channel* c = ByPort(port);
  if (!c) return 118;
  // count is read as well as written: it must come in as at least 1, and one event at most is
  // handed out however large it is.
  if (!count || *count < 1 || !event) return 101;
  if (c->rx.empty() || !ports[port].active) {
    *count = 0;
    // An inactive port looks the same as an empty queue: status 10 and a count of 0.
    return 10;
  }
  StandinFrame s = c->rx.front();
  c->rx.pop_front();
  std::memset(event, 0, sizeof *event);
  // The top byte of the injected flags selects the event: 0x04000000 gives tag 4, while 0x00000001
  // gives tag 0, which becomes 1 with message flag 1.
  uint8_t tag = uint8_t(s.flags >> 24);
  event->tag = tag ? tag : 1;
  event->channelIndex = uint8_t(ports[port].channel);
  event->portHandle = uint16_t(port);
  // A stamp of 0 means none was given, so the clock's present time is used.
  event->timeStamp = s.timeNs ? s.timeNs : ClockNs();
  if (event->tag == 4) {
    // The rest of the event stays zero from the memset; identifier, flags and length of the
    // injected frame are not passed on for this tag.
    event->tagData.chipState.busStatus = s.data[0];
  } else {
    event->tagData.msg.id = s.id;
    // The cast drops the tag byte and keeps bits 0-15.
    event->tagData.msg.flags = uint16_t(s.flags);
    event->tagData.msg.length = uint16_t(s.length);
    std::memcpy(event->tagData.msg.data, s.data, 8);
  }
  *count = 1;
  return 0;
}

STANDIN_EXPORT int16_t xlCanTransmit(int32_t port, uint64_t mask, uint32_t* count, void* events) {
  std::lock_guard<std::recursive_mutex> lock(mu);
  if (int64_t f = Enter("xlCanTransmit", {port, int64_t(mask)})) return int16_t(f);
  Channel* c = ByPort(port);
  if (!c) return 118;
  if (!count || !events) return 101;
  // Tested before the loop, so a set error keeps the whole call out of tx, and the events are not
  // looked at.
  if (c->error) return int16_t(c->error);
  const VxlEvent* ev = static_cast<const VxlEvent*>(events);
  for (uint32_t i = 0; i < *count; ++i) {
    // Events before the wrong one are already in tx: with a bad third event, 101 is returned and
    // two frames stay queued.
    if (ev[i].tag != 10) return 101;
    StandinFrame s;
    s.id = ev[i].tagData.msg.id;
    s.flags = ev[i].tagData.msg.flags;
    s.length = ev[i].tagData.msg.length;
    std::memcpy(s.data, ev[i].tagData.msg.data, 8);
    c->tx.push_back(s);
  }
  return 0;
}

STANDIN_EXPORT int16_t xlGetSyncTime(int32_t port, uint64_t* time) {
  if (int64_t f = Enter("xlGetSyncTime", {port})) return int16_t(f);
  if (time) *time = ClockNs();
  return 0;
}

// The configuration tool cannot be opened here.
STANDIN_EXPORT int16_t xlPopupHwConfig(char*, uint32_t wait) { return Enter("xlPopupHwConfig", {wait}), int16_t(255); }

STANDIN_EXPORT const char* xlGetErrorString(int16_t code) {
  // The result is dropped, so a text comes back in any case.
  Enter("xlGetErrorString", {code});
  // One buffer serves all calls: the next call overwrites the text, so a caller that wants to keep
  // it has to copy it.
  static char text[64];
  std::snprintf(text, sizeof text, "stand-in XL status %d", code);
  return text;
}
