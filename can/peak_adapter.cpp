/*
 * Drives PEAK CAN hardware through one library at a time, either a light driver or CAN API 2,
 * behind one set of functions that branch on which is loaded. A load function first drops the
 * previous library, fills the entry table and proves the driver with a trial call; PEAK_OpenNet
 * then starts the channel, and PEAK_Read and PEAK_Write convert between driver records and
 * CanFrame. With CAN API 2 a client is registered, then connected to a net, and the hardware is
 * found through that net. All of this state is shared by the whole file and has no lock.
 */
#include "can/peak_adapter.h"

#include <cstdio>
#include <cstring>

#include "can/adapter_library.h"
#include "can/peak_api.h"
#include "platform/clock.h"

namespace {
void* lib;
// Set only while CAN API 2 is loaded; it decides which calling convention the shared functions
// use.
int api2;
int hardwareType;

// Both library families export CAN_Write, CAN_Read and CAN_Status with different parameter lists,
// so each has its own typed slots. A slot is null when its library is not loaded or lacks the
// name, and must be tested before a call.
struct Entries {
  PeakDngInitFn dngInit;
  PeakUsbInitFn usbInit;
  PeakVoidFn initPnp, lightClose, lightStatus;
  PeakLightMsgFn lightWrite, lightRead;
  PeakTextFn versionInfo;
  // CAN API 2
  PeakVoidFn registerHardware, registerHardwarePci, registerNet, removeNet, removeHardware, closeAll, resetClient,
      getDriverName, msg2Text, getDiagnostic, getErrText, setNetParam, setClientParam, getClientParam;
  PeakApiHwFn apiStatus, resetHardware;
  PeakApiWriteFn apiWrite;
  PeakApiReadFn apiRead;
  PeakApiRegisterClientFn registerClient;
  PeakApiConnectFn connectToNet;
  PeakApiRegisterMsgFn registerMsg;
  PeakApiClientNetFn disconnectFromNet;
  PeakApiClientFn removeClient;
  PeakApiSystemTimeFn getSystemTime;
  PeakApiSetHwParamFn setHwParam;
  PeakApiGetParamFn getHwParam, getNetParam;
} fn;

// The last settings given to PEAK_InitLight, kept so that PEAK_OpenNet can start a light driver
// again with only a new rate.
struct LightParams {
  uint16_t busTiming;
  int msgType, hwType;
  uint32_t ioPort;
  uint16_t irq;
} light;

// The last rate asked for, in kbit/s, 0 when none. For the light drivers it is the only source
// PEAK_GetBitrate has.
int currentRate;
uint8_t client, net;
int registered, connected;
int64_t clockFreq = 1;
int clockSet;
// Why the last light driver could not be loaded; PEAK_ErrorText adds it behind NOVXD.
char loadNote[64];
char errorText[256];

template <typename T>
void Find(T& slot, const char* name) {
  slot = reinterpret_cast<T>(AdapterLib_Symbol(lib, name));
}

void TakeClockFrequency() {
  clockFreq = Plat_PerfFrequency();
  // PEAK_ClockMs divides by this value, so it must stay at 1 or more.
  if (clockFreq < 1) clockFreq = 1;
  clockSet = 1;
}

// Both light drivers name their start function CAN_Init, but the dongle's takes five parameters
// and the USB one two. Just one of the two slots is filled, and PEAK_InitLight picks the call by
// the slot that is not null.
void FindLight(bool dongle) {
  if (dongle) {
    Find(fn.initPnp, "CAN_InitPnP");
    Find(fn.dngInit, "CAN_Init");
  } else {
    Find(fn.usbInit, "CAN_Init");
  }
  Find(fn.lightClose, "CAN_Close");
  Find(fn.lightStatus, "CAN_Status");
  Find(fn.lightWrite, "CAN_Write");
  Find(fn.lightRead, "CAN_Read");
  Find(fn.versionInfo, "CAN_VersionInfo");
}

void FindApi2() {
  Find(fn.registerHardware, "CAN_RegisterHardware");
  Find(fn.registerHardwarePci, "CAN_RegisterHardwarePCI");
  Find(fn.registerNet, "CAN_RegisterNet");
  Find(fn.removeNet, "CAN_RemoveNet");
  Find(fn.removeHardware, "CAN_RemoveHardware");
  Find(fn.closeAll, "CAN_CloseAll");
  Find(fn.apiStatus, "CAN_Status");
  Find(fn.resetHardware, "CAN_ResetHardware");
  Find(fn.resetClient, "CAN_ResetClient");
  Find(fn.apiWrite, "CAN_Write");
  Find(fn.apiRead, "CAN_Read");
  Find(fn.registerClient, "CAN_RegisterClient");
  Find(fn.connectToNet, "CAN_ConnectToNet");
  Find(fn.registerMsg, "CAN_RegisterMsg");
  Find(fn.disconnectFromNet, "CAN_DisconnectFromNet");
  Find(fn.removeClient, "CAN_RemoveClient");
  Find(fn.getDriverName, "CAN_GetDriverName");
  Find(fn.msg2Text, "CAN_Msg2Text");
  Find(fn.getDiagnostic, "CAN_GetDiagnostic");
  Find(fn.getSystemTime, "CAN_GetSystemTime");
  Find(fn.getErrText, "CAN_GetErrText");
  Find(fn.setHwParam, "CAN_SetHwParam");
  Find(fn.getHwParam, "CAN_GetHwParam");
  Find(fn.setNetParam, "CAN_SetNetParam");
  Find(fn.getNetParam, "CAN_GetNetParam");
  Find(fn.setClientParam, "CAN_SetClientParam");
  Find(fn.getClientParam, "CAN_GetClientParam");
  Find(fn.versionInfo, "CAN_VersionInfo");
}

int LoadLight(bool dongle, int hwType, uint32_t ioPort, uint16_t irq) {
  // Unloading clears clockSet, so the clock frequency has to be taken after it.
  PEAK_Unload();
  TakeClockFrequency();
  loadNote[0] = 0;
  const char* name = dongle ? "PCAN_DNG" : "PCAN_USB";
  lib = AdapterLib_Open(name);
  if (!lib) {
    std::snprintf(loadNote, sizeof loadNote, "Could not load '%s.DLL' !", name);
    return 0;
  }
  hardwareType = hwType;
  FindLight(dongle);
  if (dongle && fn.dngInit && fn.lightClose) {
    // A trial start at 0x001C, the 500 kbit/s timing of PEAK_BitrateToBtr, shows whether the
    // hardware answers. It is closed at once; the real start comes later through PEAK_InitLight.
    if (fn.dngInit(0x001C, 0, hwType, ioPort, irq) == 0) {
      fn.lightClose();
      return 1;
    }
  } else if (!dongle && fn.usbInit && fn.lightClose) {
    if (fn.usbInit(0x001C, 0) == 0) {
      fn.lightClose();
      return 1;
    }
  }
  PEAK_Unload();
  return 0;
}

// Asks the connected net which hardware it runs on: the handle is the first byte of net parameter
// 19. The output is written only on success, so a caller must test the result first.
uint32_t NetHardware(uint8_t* hw) {
  if (!fn.getNetParam) return PEAK_ERR_NOVXD;
  uint8_t buf[4] = {};
  uint32_t r = fn.getNetParam(net, 19, buf, sizeof buf);
  if (r == 0) *hw = buf[0];
  return r;
}
}  // namespace

int PEAK_LoadDongleLight(int hwType, uint32_t ioPort, uint16_t irq) {
  // Other dongle types are refused, yet the earlier library is still unloaded and the old load
  // note cleared, as in a normal load.
  if (hwType != 5 && hwType != 6) {
    PEAK_Unload();
    TakeClockFrequency();
    loadNote[0] = 0;
    return 0;
  }
  return LoadLight(true, hwType, ioPort, irq);
}

int PEAK_LoadUsbLight() { return LoadLight(false, 255, 0, 0); }

int PEAK_LoadApi2(uint32_t window) {
  PEAK_Unload();
  lib = AdapterLib_Open("CANAPI2");
  if (!lib) return 0;
  api2 = 1;
  FindApi2();
  if (!clockSet) TakeClockFrequency();
  if (fn.registerClient && fn.removeClient) {
    uint8_t c = 0;
    // A client that can be registered proves that the driver works. It is removed again at once,
    // and PEAK_OpenNet registers the lasting one.
    if (fn.registerClient("TestClient", window, &c) == 0) {
      fn.removeClient(c);
      return 1;
    }
  }
  PEAK_Unload();
  return 0;
}

int PEAK_Unload() {
  // The net must be closed while the entry table is still filled, because the disconnect and the
  // client removal go through it.
  PEAK_CloseNet();
  if (lib) {
    fn = Entries{};
    AdapterLib_Close(lib);
    lib = nullptr;
    api2 = 0;
    hardwareType = 0;
    clockSet = 0;
  }
  currentRate = 0;
  registered = connected = 0;
  return 1;
}

int PEAK_IsLoaded() { return lib != nullptr; }
int PEAK_IsApi2() { return api2; }

uint32_t PEAK_InitLight(uint16_t busTiming, int msgType, int hwType, uint16_t irq, uint32_t ioPort) {
  light = LightParams{busTiming, msgType, hwType, ioPort, irq};
  currentRate = PEAK_BtrToBitrate(busTiming);
  if (fn.dngInit) return fn.dngInit(busTiming, msgType, hwType, ioPort, irq);
  if (fn.usbInit) return fn.usbInit(busTiming, msgType);
  return PEAK_ERR_NOVXD;
}

// Without CAN API 2 the window and both names are unused and the call becomes a light driver
// start. With it, the steps run in order: leave the old net, register the client, connect, open
// the id filter, set the rate.
uint32_t PEAK_OpenNet(uint32_t window, const char* clientName, const char* netName, int kbitPerSec) {
  if (!api2) {
    uint16_t btr = PEAK_BitrateToBtr(kbitPerSec);
    if (btr == 0) return PEAK_ERR_ILLPARAMVAL;
    // Hardware type 6 stands in when no earlier PEAK_InitLight has stored one.
    return PEAK_InitLight(btr, light.msgType, light.hwType ? light.hwType : 6, light.irq, light.ioPort);
  }
  if (connected && fn.disconnectFromNet && fn.disconnectFromNet(client, net) == 0) {
    net = 0;
    connected = 0;
  }
  // A client that is already registered is kept, so moving to another net does not register a
  // second one.
  if (!registered) {
    if (!fn.registerClient) return PEAK_ERR_NOVXD;
    uint32_t r = fn.registerClient(clientName, window, &client);
    if (r) return r;
    registered = 1;
  }
  if (!connected) {
    if (!fn.connectToNet) return PEAK_ERR_NOVXD;
    uint32_t r = fn.connectToNet(client, netName, &net);
    if (r) return r;
    connected = 1;
  }
  // The range 0 to 0x7FF lets in each 11-bit identifier; as the extended flag is not set, the
  // filter is registered for standard frames.
  uint32_t result = PEAK_SetIdRange(0, 0x7FF);
  PEAK_SetBitrate(kbitPerSec);
  currentRate = kbitPerSec;
  return result;
}

// Disconnects before removing the client, since the disconnect needs the client's handle. The
// result is that of the removal, and 0 when no client is registered, which is the normal case for
// the light drivers.
uint32_t PEAK_CloseNet() {
  if (registered && connected && fn.disconnectFromNet && fn.disconnectFromNet(client, net) == 0) {
    net = 0;
    connected = 0;
  }
  if (registered) {
    uint32_t r = fn.removeClient ? fn.removeClient(client) : PEAK_ERR_NOVXD;
    client = 0;
    registered = 0;
    connected = 0;
    return r;
  }
  return 0;
}

// Works only with CAN API 2, because the rate is set on the hardware behind the connected net. For
// 500 kbit/s it writes 0x001C to hardware parameter 7.
uint32_t PEAK_SetBitrate(int kbitPerSec) {
  if (!fn.getNetParam || !fn.setHwParam) return PEAK_ERR_NOVXD;
  uint16_t btr = PEAK_BitrateToBtr(kbitPerSec);
  if (btr == 0) return PEAK_ERR_ILLPARAMVAL;
  uint8_t hw = 0;
  uint32_t r = NetHardware(&hw);
  if (r) return r;
  currentRate = kbitPerSec;
  return fn.setHwParam(hw, 7, btr);
}

uint32_t PEAK_GetBitrate(int* kbitPerSec) {
  if (!api2) {
    if (currentRate == 0) return PEAK_ERR_NOVXD;
    if (kbitPerSec) *kbitPerSec = currentRate;
    return 0;
  }
  if (!fn.getNetParam || !fn.getHwParam) return PEAK_ERR_NOVXD;
  uint8_t hw = 0;
  uint32_t r = NetHardware(&hw);
  if (r) return r;
  uint8_t buf[4] = {};
  r = fn.getHwParam(hw, 7, buf, sizeof buf);
  if (r) return r;
  // The register comes back low byte first: bytes 0x1C and 0x00 give 0x001C, which is 500 kbit/s.
  // A timing outside the table gives 0 and is reported as ILLPARAMVAL.
  int rate = PEAK_BtrToBitrate(uint16_t(buf[0] | buf[1] << 8));
  if (rate == 0) return PEAK_ERR_ILLPARAMVAL;
  if (kbitPerSec) *kbitPerSec = rate;
  return 0;
}

uint32_t PEAK_SetIdRange(uint32_t first, uint32_t last) {
  if (!fn.registerMsg) return PEAK_ERR_NOVXD;
  PeakMsg a{}, b{};
  // The flag on the first identifier alone decides the type of both ends, so a range cannot run
  // from standard into extended identifiers.
  uint8_t type = (first & CANID_EXTENDED) ? 2 : 0;
  a.id = first & CANID_MASK;
  b.id = last & CANID_MASK;
  a.type = b.type = type;
  return fn.registerMsg(client, net, &a, &b);
}

int PEAK_Read(CanFrame* frame) {
  PeakMsg m{};
  PeakTime t{};
  uint32_t r;
  if (api2 && fn.apiRead) {
    uint8_t n = 0;
    r = fn.apiRead(client, &m, &n, &t);
  } else if (!api2 && fn.lightRead) {
    r = fn.lightRead(&m);
  } else {
    return 0;
  }
  if (r == PEAK_ERR_QRCVEMPTY || (r & PEAK_ERR_FIELD)) return 0;
  // The light record carries no receive time, so those frames are stamped with the clock at the
  // moment of reading.
  return PEAK_MsgToFrame(m, api2 ? t.millis : PEAK_ClockMs(), frame);
}

int PEAK_MsgToFrame(const PeakMsg& m, uint32_t timeMs, CanFrame* frame) {
  if (m.type & 0x80) return 0;   // a status message
  std::memset(frame, 0, sizeof *frame);
  frame->id = m.id & ((m.type & 2) ? CANID_MASK : 0x7FFu);
  if (m.type & 2) frame->id |= CANID_EXTENDED;
  frame->remote = m.type & 1;
  frame->length = m.length > 8 ? 8 : m.length;
  std::memcpy(frame->data, m.data, 8);
  // Frame time counts in steps of 25 microseconds, 40 to the millisecond: 1000 ms gives 40000. The
  // 32-bit value wraps after about 29.8 hours, so compare stamps by unsigned difference.
  frame->timeStamp = timeMs * 40u;
  return 1;
}

// Sends one frame and also writes its time stamp back into the caller's frame, before the call
// with CAN API 2 and after it with a light driver.
uint32_t PEAK_Write(CanFrame* frame) {
  PeakMsg m{};
  m.id = frame->id;
  m.type = uint8_t(((frame->id & CANID_EXTENDED) ? 2 : 0) | (frame->remote ? 1 : 0));
  m.length = frame->length > 8 ? 8 : frame->length;
  std::memcpy(m.data, frame->data, 8);
  if (api2) {
    if (!fn.apiWrite) return PEAK_ERR_NOVXD;
    frame->timeStamp = PEAK_ClockMs() * 40u;
    PeakTime zero{};
    uint32_t r = fn.apiWrite(client, net, &m, &zero);
    // Only BUSOFF, QXMTFULL, NOVXD and the bits of PEAK_ERR_FIELD count as a failed send here; a
    // bus warning such as 0x0004 returns 0.
    return (r & 0x1E90) ? r : 0;
  }
  if (!fn.lightWrite) return PEAK_ERR_NOVXD;
  uint32_t r = fn.lightWrite(&m);
  frame->timeStamp = PEAK_ClockMs() * 40u;
  // The light drivers use another mask: BUSOFF, QXMTFULL, NOVXD and RESOURCE.
  return (r & 0x2290) ? r : 0;
}

uint32_t PEAK_RawStatus() {
  if (!api2 && fn.lightStatus) return fn.lightStatus();
  if (api2 && fn.apiStatus && fn.getNetParam) {
    uint8_t hw = 0;
    uint32_t r = NetHardware(&hw);
    if (r) return r;
    return fn.apiStatus(hw);
  }
  return PEAK_ERR_NOVXD;
}

// Folds a PEAK word into the layer's status bits; several can be set at once. For example 0x0014,
// BUSLIGHT with BUSOFF, gives 0x40 | 0x80 = 0xC0, while QRCVEMPTY alone gives 0.
int PEAK_StatusBits(uint32_t w) {
  int s = 0;
  if (w & (PEAK_ERR_XMTFULL | PEAK_ERR_QXMTFULL)) s |= 0x04;
  if (w & (PEAK_ERR_OVERRUN | PEAK_ERR_QOVERRUN)) s |= 0x02;
  if (w & (PEAK_ERR_BUSLIGHT | PEAK_ERR_BUSHEAVY)) s |= 0x40;
  if (w & PEAK_ERR_BUSOFF) s |= 0x80;
  if (w & (PEAK_ERR_REGTEST | PEAK_ERR_NOVXD | PEAK_ERR_RESOURCE | PEAK_ERR_ILLPARAMTYPE | PEAK_ERR_ILLPARAMVAL)) s |= 0x01;
  // These three bits hold one number, not flags: ILLHW is 0x1400 and contains the bit of HWINUSE,
  // 0x0400. They must be compared as a whole.
  switch (w & PEAK_ERR_FIELD) {
    case PEAK_ERR_HWINUSE: case PEAK_ERR_NETINUSE: case PEAK_ERR_ILLHW: case PEAK_ERR_ILLNET: case PEAK_ERR_ILLCLIENT:
      s |= 0x01;
      break;
    default: break;
  }
  return s;
}

int PEAK_GetStatus() { return PEAK_StatusBits(PEAK_RawStatus()); }

// Prefers the driver's system time with CAN API 2, the time base of its receive stamps, and falls
// back to the performance counter if that call is missing or fails.
uint32_t PEAK_ClockMs() {
  if (api2 && fn.getSystemTime) {
    PeakTime t{};
    uint32_t ms = 0;
    if (fn.getSystemTime(&t, &ms) == 0) return ms;
  }
  if (!clockSet) TakeClockFrequency();
  if (clockFreq <= 0) return 0;
  // The CAN layer's own clock, the performance counter, so that the light drivers' frames (which the
  // layer does not align) carry time stamps on the layer's clock however long the tool ran before.
  const int64_t c = Plat_PerfCounter();
  // Whole seconds and the rest are scaled apart, because a large counter times 1000 could
  // overflow. At 10,000,000 ticks a second, 25,000,000 ticks give 2000 + 500 = 2500 ms.
  return uint32_t((c / clockFreq) * 1000 + (c % clockFreq) * 1000 / clockFreq);
}

// Lists the name of each known bit followed by a space, then the name held in the error field. The
// text lies in a shared buffer and lasts until the next call with a nonzero word.
const char* PEAK_ErrorText(uint32_t w) {
  if (w == 0) return "OK";
  static const struct { uint32_t bit; const char* name; } kBits[] = {
      {PEAK_ERR_XMTFULL, "XMTFULL"}, {PEAK_ERR_OVERRUN, "OVERRUN"}, {PEAK_ERR_BUSLIGHT, "BUSLIGHT"},
      {PEAK_ERR_BUSHEAVY, "BUSHEAVY"}, {PEAK_ERR_BUSOFF, "BUSOFF"}, {PEAK_ERR_QRCVEMPTY, "QRCVEMPTY"},
      {PEAK_ERR_QOVERRUN, "QOVERRUN"}, {PEAK_ERR_QXMTFULL, "QXMTFULL"}, {PEAK_ERR_REGTEST, "REGTEST"},
      {PEAK_ERR_NOVXD, "NOVXD"}, {PEAK_ERR_RESOURCE, "RESOURCE"}, {PEAK_ERR_ILLPARAMTYPE, "ILLPARAMTYPE"},
      {PEAK_ERR_ILLPARAMVAL, "ILLPARAMVAL"}};
  errorText[0] = 0;
  size_t n = 0;
  auto add = [&](const char* s) {
    int k = std::snprintf(errorText + n, sizeof errorText - n, "%s", s);
    // snprintf returns the length it wanted to write, so the position is held at 255 at most; the
    // space left then never falls below one byte and long texts are cut.
    if (k > 0) n = std::min(sizeof errorText - 1, n + size_t(k));
  };
  for (const auto& b : kBits) {
    if (!(w & b.bit)) continue;
    add(b.name);
    add(" ");
    if (b.bit == PEAK_ERR_NOVXD && loadNote[0]) {
      add("(");
      add(loadNote);
      add(") ");
    }
  }
  switch (w & PEAK_ERR_FIELD) {
    case PEAK_ERR_HWINUSE: add("HWINUSE"); break;
    case PEAK_ERR_NETINUSE: add("NETINUSE"); break;
    case PEAK_ERR_ILLHW: add("ILLHW"); break;
    case PEAK_ERR_ILLNET: add("ILLNET"); break;
    case PEAK_ERR_ILLCLIENT: add("ILLCLIENT"); break;
    default: break;
  }
  return errorText;
}

// Returns the timing register value for a rate, or 0 when the rate is not in the table; callers
// treat 0 as a bad parameter.
uint16_t PEAK_BitrateToBtr(int k) {
  switch (k) {
    case 5: return 0x7F7F;
    case 10: return 0x672F;
    case 20: return 0x532F;
    case 50: return 0x472F;
    case 83: return 0x051C;
    case 100: return 0x432F;
    case 125: return 0x031C;
    case 250: return 0x011C;
    case 500: return 0x001C;
    case 666: case 667: return 0x0018;
    case 800: return 0x0016;
    case 1000: return 0x0014;
    default: return 0;
  }
}

// Searches by way of PEAK_BitrateToBtr, so a new rate must be added to both. 0x0018 comes back as
// 667, even if 666 was set.
int PEAK_BtrToBitrate(uint16_t btr) {
  static const int kRates[] = {5, 10, 20, 50, 83, 100, 125, 250, 500, 667, 800, 1000};
  for (int r : kRates)
    if (PEAK_BitrateToBtr(r) == btr) return r;
  return 0;
}

uint32_t PEAK_GetHardwareHandle(uint8_t* hw) { return NetHardware(hw); }

uint32_t PEAK_ResetHardware(uint8_t hw) { return fn.resetHardware ? fn.resetHardware(hw) : PEAK_ERR_NOVXD; }

uint32_t PEAK_VersionInfo(char* text, int capacity) {
  char buf[256] = {};
  uint32_t r;
  if (!fn.versionInfo) {
    std::snprintf(buf, sizeof buf, "PCAN Light driver not initialized");
    r = PEAK_ERR_NOVXD;
  } else {
    r = fn.versionInfo(buf);
    // Ends the text inside the buffer even if the driver filled it to the last byte.
    buf[sizeof buf - 1] = 0;
  }
  // The text is copied out on failure too, cut to the caller's capacity, so a caller can show it
  // whatever the result.
  if (text && capacity > 0) std::snprintf(text, size_t(capacity), "%s", buf);
  return r;
}
