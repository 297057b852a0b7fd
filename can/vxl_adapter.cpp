/*
 * Drives CAN hardware through the XL driver library, which is loaded at run time and called
 * through function pointers. Loading resolves the names, binds the pointers in use, opens the
 * driver and reads its channel list. Opening a bus then picks a channel mask from that list and
 * gets a port, which reads, writes and resets activate on demand. Received events become frames
 * stamped against a common clock base, while chip-state events feed one status word. Bit rate,
 * status word, clock base and channel list are shared by the four buses, so a change made for one
 * bus shows on the others. Unloading closes the ports first, because that still needs the bound
 * pointers.
 */
#include "can/vxl_adapter.h"

#include <cstdio>
#include <cstring>

#include "can/adapter_library.h"
#include "can/ucan_layer.h"
#include "can/vxl_api.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"

// Position matters: xlLoadLibrary stores the address of name i in entry[i], and Entry finds it
// again by the same index. Loading fails if one name is missing, even one that BindAll does not
// use.
const char* const VXL_EntryNames[VXL_ENTRY_COUNT] = {
    "xlOpenDriver", "xlCloseDriver", "xlGetApplConfig", "xlSetApplConfig", "xlGetDriverConfig", "xlGetChannelIndex",
    "xlGetChannelMask", "xlOpenPort", "xlSetTimerRate", "xlResetClock", "xlSetNotification", "xlFlushReceiveQueue",
    "xlGetReceiveQueueLevel", "xlActivateChannel", "xlReceive", "xlGetEventString", "xlGetErrorString",
    "xlGenerateSyncPulse", "xlGetSyncTime", "xlPopupHwConfig", "xlDeactivateChannel", "xlClosePort",
    "xlCanSetChannelOutput", "xlCanSetChannelMode", "xlCanSetReceiveMode", "xlCanSetChannelTransceiver",
    "xlCanSetChannelParams", "xlCanSetChannelParamsC200", "xlCanSetChannelBitrate", "xlCanSetChannelAcceptance",
    "xlCanAddAcceptanceRange", "xlCanRemoveAcceptanceRange", "xlCanResetAcceptance", "xlCanRequestChipState",
    "xlCanFlushTransmitQueue", "xlCanTransmit", "xlLinSetChannelParams", "xlLinSetDLC", "xlLinSetSlave",
    "xlLinSendRequest", "xlLinWakeUp", "xlLinSetChecksum", "xlLinSwitchSlave", "xlDAIOSetPWMOutput",
    "xlDAIOSetDigitalOutput", "xlDAIOSetAnalogOutput", "xlDAIORequestMeasurement", "xlDAIOSetDigitalParameters",
    "xlDAIOSetAnalogParameters", "xlDAIOSetAnalogTrigger", "xlDAIOSetMeasurementFrequency", "xlMostReceive",
    "xlMostCtrlTransmit", "xlMostSwitchEventSources", "xlMostSetAllBypass", "xlMostGetAllBypass",
    "xlMostSetTimingMode", "xlMostGetTimingMode", "xlMostSetFrequency", "xlMostGetFrequency", "xlMostWriteRegister",
    "xlMostReadRegister", "xlMostWriteRegisterBit", "xlMostSyncGetAllocTable", "xlMostCtrlSyncAudio",
    "xlMostCtrlSyncAudioEx", "xlMostSyncVolume", "xlMostSyncMute", "xlMostSyncGetVolumeStatus",
    "xlMostSyncGetMuteStatus", "xlMostGetRxLight", "xlMostSetTxLight", "xlMostGetTxLight", "xlMostSetLightPower",
    "xlMostGetLockStatus", "xlMostGenerateLightError", "xlMostGenerateLockError", "xlMostCtrlRxBuffer",
    "xlMostTwinklePowerLed", "xlMostAsyncTransmit", "xlMostCtrlConfigureBusload", "xlMostCtrlGenerateBusload",
    "xlMostAsyncConfigureBusload", "xlMostAsyncGenerateBusload"};

namespace {
// Null means no library is loaded; the pointers in entry and fn are only valid while this is set.
void* lib;
void* entry[VXL_ENTRY_COUNT];
int initialised;
// Nothing in this module sets it back, so later failures show only in the result of
// VXL_ActivateChannel.
int activationReported;   // the first activation failure of the run is reported

struct Fns {
  VxlStatusFn openDriver, closeDriver;
  VxlGetDriverConfigFn getDriverConfig;
  VxlOpenPortFn openPort;
  VxlPortFn flushReceiveQueue, closePort;
  VxlActivateFn activateChannel;
  VxlReceiveFn receive;
  VxlErrorStringFn getErrorString;
  VxlSyncTimeFn getSyncTime;
  VxlPopupFn popupHwConfig;
  VxlPortMaskFn deactivateChannel, flushTransmitQueue;
  VxlBitrateFn setBitrate;
  VxlAcceptanceFn setAcceptance;
  VxlTransmitFn transmit;
} fn;

// Last channel list read successfully. A dllVersion of 0 is what VXL_Version takes as "library not
// found".
VxlDriverConfig config;
struct Bus {
  uint64_t accessMask = 0;
  // -1 means closed; the other functions test for a value below 0 before they treat the bus as
  // open.
  int32_t port = -1;
  int active = 0;
};
Bus buses[4];
// In kbit/s, one value for all buses; 0 means not known yet.
int currentRate;
uint16_t statusWord;
// The driver time in milliseconds that counts as zero for frame stamps and VXL_ClockMs; a negative
// value makes VXL_ClockMs take the driver's current time as the new base.
int64_t clockBase = -1;
char errorText[260];
char versionText[64];

// A name that is not in the table gives null, just like an unresolved entry, so a misspelt name in
// BindAll shows up as a function that is not available.
void* Entry(const char* name) {
  for (int i = 0; i < VXL_ENTRY_COUNT; ++i)
    if (std::strcmp(VXL_EntryNames[i], name) == 0) return entry[i];
  return nullptr;
}

// The cast is unchecked: the slot's type must match the library function's real signature, and the
// compiler cannot tell if it does not.
template <typename T>
void Bind(T& slot, const char* name) {
  slot = reinterpret_cast<T>(Entry(name));
}

void BindAll() {
  Bind(fn.openDriver, "xlOpenDriver");
  Bind(fn.closeDriver, "xlCloseDriver");
  Bind(fn.getDriverConfig, "xlGetDriverConfig");
  Bind(fn.openPort, "xlOpenPort");
  Bind(fn.flushReceiveQueue, "xlFlushReceiveQueue");
  Bind(fn.activateChannel, "xlActivateChannel");
  Bind(fn.receive, "xlReceive");
  Bind(fn.getErrorString, "xlGetErrorString");
  Bind(fn.getSyncTime, "xlGetSyncTime");
  Bind(fn.popupHwConfig, "xlPopupHwConfig");
  Bind(fn.deactivateChannel, "xlDeactivateChannel");
  Bind(fn.closePort, "xlClosePort");
  Bind(fn.setBitrate, "xlCanSetChannelBitrate");
  Bind(fn.setAcceptance, "xlCanSetChannelAcceptance");
  Bind(fn.flushTransmitQueue, "xlCanFlushTransmitQueue");
  Bind(fn.transmit, "xlCanTransmit");
}

// The pointers are cleared before the library is closed, so none is left pointing into unloaded
// code. Afterwards the null checks in the callers take effect, and VXL_ErrorText falls back to its
// own table.
void Forget() {
  std::memset(entry, 0, sizeof entry);
  fn = Fns{};
  if (lib) AdapterLib_Close(lib);
  lib = nullptr;
}

int64_t PerfMs() {
  int64_t f = Plat_PerfFrequency();
  if (f <= 0) return 0;
  return Plat_PerfCounter() * 1000 / f;
}

bool ValidBus(int bus) { return bus >= 0 && bus < 4; }

// Reads the driver configuration; a channel count above the table is cut to it.
int16_t ReadConfig() {
  if (!fn.getDriverConfig) return 201;
  // The driver fills a local copy, so a failed call leaves the previous list in place.
  VxlDriverConfig c{};
  int16_t r = fn.getDriverConfig(&c);
  if (r != 0) return r;
  if (c.channelCount > VXL_MAX_CHANNELS) c.channelCount = VXL_MAX_CHANNELS;
  // Forces a terminator, since the names are later compared with strcmp and logged as text.
  for (uint32_t i = 0; i < c.channelCount; ++i) c.channel[i].name[VXL_NAME_SIZE - 1] = 0;
  config = c;
  for (int i = 0; i < 4 && uint32_t(i) < config.channelCount; ++i) {
    if (config.channel[i].channelMask & buses[i].accessMask) {
      // The driver reports bit/s and the module keeps whole kbit/s: 500000 becomes 500 and 83333
      // becomes 83.
      currentRate = int(config.channel[i].bitRate / 1000);
      break;
    }
  }
  return 0;
}

// Runs once until VXL_Unload clears the flag. It wipes the bus table, so it must not run while
// ports are open, or their handles would be lost. The library version survives the wipe because
// VXL_Version depends on it.
void Prepare() {
  if (initialised) return;
  clockBase = PerfMs();
  uint32_t dll = config.dllVersion;
  config = VxlDriverConfig{};
  config.dllVersion = dll;
  for (Bus& b : buses) b = Bus{};
  initialised = 1;
}
}  // namespace

int xlLoadLibrary(const char* name) {
  // A library that is already loaded counts as success, whatever name is passed.
  if (lib) return 0;
  UCAN_DebugPrintf("xlLoadLibrary: trying to load library...\n");
  lib = AdapterLib_Open(name);
  if (!lib) {
    UCAN_DebugPrintf("xlLoadLibrary: Failed loading the XL Driver Library (dynamically) !!\n");
    return 255;
  }
  int notFound = 0;
  for (int i = 0; i < VXL_ENTRY_COUNT; ++i) {
    entry[i] = AdapterLib_Symbol(lib, VXL_EntryNames[i]);
    // Keeps the table position plus one of the last missing name, so that 0 can mean "all found":
    // if only xlOpenPort at index 7 is missing, the log shows 8.
    if (!entry[i]) notFound = i + 1;
  }
  if (notFound) {
    UCAN_DebugPrintf("xlLoadLibrary: Didn't find all functions; NotFoundAll=%d\n", notFound);
    Forget();
    return 255;
  }
  BindAll();
  UCAN_DebugPrintf("xlLoadLibrary: returning, success .\n");
  return 0;
}

// Starts from a full unload, so it can be called again to reload. A driver that refuses to open is
// unloaded again, and its error text is logged before that, while the library can still supply it.
// A failed read of the channel list does not fail the call.
int VXL_LoadAndOpen() {
  VXL_Unload();
  config = VxlDriverConfig{};
  if (xlLoadLibrary("vxlapi") != 0) return 0;
  UCAN_DebugPrintf("xlLoadLibrary: calling xlDllOpenDriver..\n");
  int16_t r = fn.openDriver();
  UCAN_DebugPrintf("xlLoadLibrary returned, stat=\"%s\" .\n", VXL_ErrorText(r));
  if (r != 0) {
    VXL_Unload();
    return 0;
  }
  Prepare();
  initialised = 1;
  ReadConfig();
  return 1;
}

// The order is fixed: ports are closed through the bound pointers, then the driver, and only then
// does Forget drop the pointers and the library. Clearing the flag lets the next Prepare start
// with a fresh bus table and clock base.
void VXL_Unload() {
  for (int b = 0; b < 4; ++b)
    if (buses[b].port >= 0) VXL_CloseChannel(b);
  if (lib) {
    if (fn.closeDriver) fn.closeDriver();
    Forget();
    config.dllVersion = 0;
  }
  currentRate = 0;   // the rate the unloaded driver was set to is unknown to the next one
  initialised = 0;
}

int VXL_IsLoaded() { return lib != nullptr; }
int VXL_IsInitialised() { return initialised; }

const char* VXL_Version() {
  if (config.dllVersion == 0) return "VXLAPI.DLL not found ?!";
  std::snprintf(versionText, sizeof versionText, "VXLAPI.DLL Vers=0x%08lX Channels=%d",
                static_cast<unsigned long>(config.dllVersion), int(config.channelCount));
  return versionText;
}

// An open port on the bus is closed first. The caller's access mask is the fallback; a channel
// with exactly the given name replaces it, and if several share the name the last one wins. A null
// or empty name matches nothing, which logs the available channels but still tries the mask. A
// rate of 0 leaves the bit rate alone; otherwise the result is that of VXL_SetBitrate, and the
// port stays open even if that fails.
int VXL_OpenChannel(int bus, const char* name, uint32_t accessMask, int rate) {
  if (!ValidBus(bus)) return 111;
  Prepare();
  if (buses[bus].port >= 0) VXL_CloseChannel(bus);
  if (!fn.openPort) return 201;
  Bus& b = buses[bus];
  b.accessMask = accessMask;
  ReadConfig();
  bool matched = false;
  for (uint32_t i = 0; name && *name && i < config.channelCount; ++i) {
    if (std::strcmp(config.channel[i].name, name) == 0) {
      b.accessMask = config.channel[i].channelMask;
      UCAN_DebugPrintf("Found matching channel name (%s) in xlDriverConfig\n", name);
      matched = true;
    }
  }
  if (!matched) {
    if (config.channelCount > 0) {
      LogMessage(LOG_WARNING,
                 "Didn't find a matching channel name in Vector's xlDriverConfig. Use one of the following in the CAN "
                 "Interface Selection:");
      for (uint32_t i = 0; i < config.channelCount; ++i) LogMessage(LOG_WARNING, "  %s\n", config.channel[i].name);
    } else {
      LogMessage(LOG_ERROR, "Problem with VXLAPI: xlGetDriverConfig reports NO CHANNELS at all !\n");
    }
  }
  b.active = 0;
  // Passed by address, so it needs its own variable: the driver may write to it, while the bus
  // keeps the mask it asked for.
  uint64_t permission = b.accessMask;
  int32_t port = -1;
  int16_t r = fn.openPort(&port, "ORV", b.accessMask, &permission, 256, 3, 1);
  if (r != 0) return r;
  b.port = port;
  ReadConfig();
  if (rate) return VXL_SetBitrate(bus, rate);
  return r;
}

// Cheap to call before each transfer, as an active bus returns at once. After a failure the next
// call tries again.
int VXL_ActivateChannel(int bus) {
  if (!ValidBus(bus)) return 0;
  Bus& b = buses[bus];
  if (b.active) return 1;
  if (!fn.activateChannel || b.port < 0) return 0;
  int16_t r = fn.activateChannel(b.port, b.accessMask, 1, 0);
  if (r == 0) {
    b.active = 1;
  } else if (!activationReported) {
    activationReported = 1;
    UCAN_DebugPrintf("xlActivateChannel failed (\"%s\") !\n", VXL_ErrorText(r));
    std::snprintf(UCAN_LastError, UCAN_LAST_ERROR_SIZE, "VECTOR:xlActivateChannel failed, %s", VXL_ErrorText(r));
  }
  return b.active;
}

// Bus 255 closes all four. Closed buses are skipped, and the last non-zero code is returned. The
// bus is marked closed even when the driver reports an error, so a failed close is not repeated.
int VXL_CloseChannel(int bus) {
  int first = bus, last = bus;
  if (bus == 255) {
    first = 0;
    last = 3;
  } else if (!ValidBus(bus)) {
    return 111;
  }
  int result = 0;
  for (int i = first; i <= last; ++i) {
    Bus& b = buses[i];
    if (b.port < 0) continue;
    if (fn.deactivateChannel) {
      int r = fn.deactivateChannel(b.port, b.accessMask);
      if (r) result = r;
    }
    b.active = 0;
    if (fn.closePort) {
      int r = fn.closePort(b.port);
      if (r) result = r;
    }
    b.port = -1;
  }
  return result;
}

int VXL_SetBitrate(int bus, int rate) {
  if (!ValidBus(bus)) return 111;
  Bus& b = buses[bus];
  if (b.port < 0) return 255;
  // An active channel is taken off the bus before the rate changes. It is not reactivated here;
  // the next VXL_Read, VXL_Write or VXL_ResetChannel does that.
  if (b.active && fn.deactivateChannel) {
    fn.deactivateChannel(b.port, b.accessMask);
    b.active = 0;
  }
  // Two nominal rates are not whole kbit/s: 83 stands for 83333 bit/s, and 666 or 667 for 666667.
  // Others are multiplied, so 500 gives 500000.
  uint32_t bps = rate == 83 ? 83333u : (rate == 666 || rate == 667) ? 666667u : uint32_t(rate) * 1000u;
  if (!fn.setBitrate) return 255;
  int16_t r = fn.setBitrate(b.port, b.accessMask, bps);
  if (r == 0) currentRate = rate;
  return r;
}

int VXL_GetBitrate(int bus, int* rate) {
  if (!ValidBus(bus)) return 111;
  if (currentRate == 0) return 255;
  if (rate) *rate = currentRate;
  return 0;
}

// Bus 255 applies the filter to each open bus, and closed ones are skipped without an error. The
// final argument selects the identifier range: 2 for extended, 1 for standard.
int VXL_SetAcceptance(int bus, uint32_t code, uint32_t mask, int extended) {
  int first = bus, last = bus;
  if (bus == 255) {
    first = 0;
    last = 3;
  } else if (!ValidBus(bus)) {
    return 111;
  }
  int result = 0;
  for (int i = first; i <= last; ++i) {
    if (buses[i].port < 0) continue;
    if (!fn.setAcceptance) return 201;
    int r = fn.setAcceptance(buses[i].port, buses[i].accessMask, code, mask, extended ? 2 : 1);
    if (r) result = r;
  }
  return result;
}

// Returns at most one frame, so a caller empties the queues by calling until it gets 0. Bus 255
// scans upwards and returns the first frame found, so a lower bus is served before a higher one.
int VXL_Read(int bus, CanFrame* frame) {
  bool all = bus == 255;
  int start = all ? (buses[0].port >= 0 ? 0 : 1) : bus;
  if (!ValidBus(start)) return 111;
  if (!fn.receive) return 201;
  VXL_ActivateChannel(start);
  if (all && start < 3) VXL_ActivateChannel(start + 1);
  for (int i = start; i < 4; ++i) {
    Bus& b = buses[i];
    if (b.port < 0) {
      if (!all) return 0;
      continue;
    }
    // Events that carry no frame are consumed here, so a chip state or transmit echo does not end
    // the read while a frame may be queued behind it.
    for (;;) {
      VxlEvent ev{};
      uint32_t count = 1;
      int16_t r = fn.receive(b.port, &count, &ev);
      // Code 10 is an empty queue; 255 is treated the same way, so the scan moves on to the next
      // bus. Other errors end the whole read.
      if (r == 10 || r == 255) break;
      if (r != 0) return r;
      CanFrame f{};
      int kind = VXL_EventToFrame(i, ev, clockBase, &f);
      if (kind == 1) {
        *frame = f;
        return 1;
      }
      if (kind == 2) {
        ++UCAN_Bus[i].errorFrames;
        UCAN_Bus[i].lastErrorTime = uint32_t(int64_t(ev.timeStamp / 1000000u) - clockBase);
      }
      if (ev.tag == VXL_TAG_CHIP_STATE) statusWord = VXL_ChipStateBits(statusWord, ev.tagData.chipState.busStatus);
    }
    if (!all) return 0;
  }
  return 0;
}

int VXL_EventToFrame(int bus, const VxlEvent& ev, int64_t clockBase, CanFrame* f) {
  int64_t ms = int64_t(ev.timeStamp / 1000000u);
  // Milliseconds times 40 gives 25 us ticks: an event at 5000 ms with a base of 2000 is stamped
  // 120000. It is set before the checks below, so error frames carry a time too.
  f->timeStamp = uint32_t((ms - clockBase) * 40);
  if (ev.tag != VXL_TAG_RECEIVE) return 0;
  const VxlCanMsg& m = ev.tagData.msg;
  if (m.flags & 0x01) return 2;
  // Echoes of this program's own transmissions are not delivered as received frames.
  if (m.flags & (0x40 | 0x80)) return 0;
  f->remote = (m.flags & 0x10) ? 1 : 0;
  f->id = (m.id & VXL_EXT_ID) ? ((m.id & 0x3FFFFFFF) | CANID_EXTENDED) : (m.id & 0x7FF);
  // The top two bits carry the bus, so the driver's extended flag in bit 31 had to be moved to
  // CANID_EXTENDED first. Standard identifier 0x123 on bus 2 becomes 0x80000123.
  f->id |= uint32_t(bus & 3) << 30;
  f->length = uint8_t(m.length > 8 ? 8 : m.length);
  std::memcpy(f->data, m.data, 8);
  f->flags = 0;
  return 1;
}

// Bus off (0x80) and error passive (0x20) stay set until an event reports error active, whereas
// the warning bit 0x40 follows each event. Starting from 0, a bus status of 0x06 gives 0x60, and a
// following 0x08 brings it back to 0.
uint16_t VXL_ChipStateBits(uint16_t status, uint8_t busStatus) {
  if (busStatus & 0x01) status |= 0x80;
  if (busStatus & 0x02) status |= 0x20;
  if (busStatus & 0x04) status |= 0x40;
  else status &= uint16_t(~0x40);
  if (busStatus & 0x08) status &= uint16_t(~(0x80 | 0x20));
  return status;
}

int VXL_Write(int bus, CanFrame* frame) {
  if (!ValidBus(bus)) return 111;
  VXL_ActivateChannel(bus);
  if (!fn.transmit) return 201;
  VxlEvent ev{};
  ev.tag = VXL_TAG_TRANSMIT;
  // The bus number must be masked off, because the driver reads bit 31 as the extended flag: a
  // standard frame for bus 2 would otherwise go out as extended.
  ev.tagData.msg.id = (frame->id & 0x3FFFFFFF) | ((frame->id & CANID_EXTENDED) ? VXL_EXT_ID : 0);
  ev.tagData.msg.flags = frame->remote ? 0x10 : 0;
  ev.tagData.msg.length = frame->length > 8 ? 8 : frame->length;
  std::memcpy(ev.tagData.msg.data, frame->data, 8);
  uint32_t count = 1;
  return fn.transmit(buses[bus].port, buses[bus].accessMask, &count, &ev);
}

// An invalid bus reads as bus off.
int VXL_Status(int bus) { return ValidBus(bus) ? statusWord : 0x80; }

// Takes the channel off the bus, discards what waits in both queues and activates it again.
// Returns 1 if the bus ends up active; for bus 255, if at least one does.
int VXL_ResetChannel(int bus) {
  if (bus == 255) {
    int any = 0;
    for (int i = 0; i < 4; ++i)
      if (buses[i].port >= 0 && VXL_ResetChannel(i)) any = 1;
    return any;
  }
  if (!ValidBus(bus) || !initialised || buses[bus].port < 0) return 0;
  Bus& b = buses[bus];
  int t0 = VXL_ClockMs();
  if (b.active && fn.deactivateChannel) {
    fn.deactivateChannel(b.port, b.accessMask);
    b.active = 0;
  }
  if (fn.flushReceiveQueue) fn.flushReceiveQueue(b.port);
  if (fn.flushTransmitQueue) fn.flushTransmitQueue(b.port, b.accessMask);
  VXL_ActivateChannel(bus);
  int t1 = VXL_ClockMs();
  // Lowers the base by the amount the clock went back. With base 2000 and driver time falling from
  // 7000 to 6500, the readings are 5000 and 4500; the base becomes 1500, and 6500 reads as 5000
  // again.
  if (t1 < t0) clockBase -= t0 - t1;
  return b.active;
}

// Driver time comes through bus 0's port; without it, the computer's performance counter is
// returned in milliseconds, not reduced by the base.
int VXL_ClockMs() {
  if (initialised && fn.getSyncTime && buses[0].port >= 0) {
    uint64_t t = 0;
    if (fn.getSyncTime(buses[0].port, &t) == 0) {
      int64_t ms = int64_t(t / 1000000u);
      // Prepare sets the base from the computer's counter, which may be ahead of the driver's
      // clock. With base 90000 and driver time 400, the base becomes 400 and the result 0 instead
      // of a negative time.
      if (clockBase < 0 || clockBase > ms) clockBase = ms;
      return int(ms - clockBase);
    }
  }
  return int(PerfMs());
}

int VXL_PopupHwConfig() {
  Prepare();
  if (!fn.popupHwConfig) return 0;
  return fn.popupHwConfig(nullptr, 0) == 0 ? 1 : 0;
}

// The library's own text comes first, the table below second. Formatted texts share one buffer, so
// the next call may overwrite a result that is still held.
const char* VXL_ErrorText(int code) {
  if (fn.getErrorString) {
    if (const char* s = fn.getErrorString(int16_t(code))) {
      std::snprintf(errorText, sizeof errorText, "%.255s", s);
      return errorText;
    }
  }
  switch (code) {
    case 0: return "success";
    case 1: return "pending";
    case 10: return "Error: queue is empty";
    case 11: return "Error: queue is full";
    case 12: return "TX not possible";
    case 14: return "no license";
    case 101: return "wrong parameter";
    case 110: return "twice registered";
    case 111: return "invalid channel index";
    case 112: return "invalid access";
    case 113: return "port is off-line";
    case 116: return "port is on-line";
    case 117: return "not implemented";
    case 118: return "invalid port";
    case 120: return "hardware not ready";
    case 121: return "command timeout";
    case 129: return "hardware not present";
    case 131: return "notify already active";
    case 152: return "no resources";
    case 153: return "wrong chip type";
    case 154: return "wrong command";
    case 155: return "invalid handle";
    case 201: return "cannot open driver";
    case 202: return "wrong bus type";
    case 255: return "other error (255)";
    default: std::snprintf(errorText, sizeof errorText, "Some other strange error code (%d)", code); return errorText;
  }
}
