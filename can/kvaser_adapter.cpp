/*
 * Binds the CANLIB library at run time and puts its channels behind bus numbers 0 to 3,
 * translating rates, frames, status bits and errors on the way. KVASER_CAN_LoadAndCheckCanLib has
 * to succeed first, as it fills the entry-point table `fn` that the other functions call through.
 * KVASER_CAN_OpenChannel then stores a handle and a clock offset in `ch`, from which reading,
 * writing and the clock work until the handle is closed. Both tables are shared without a lock, so
 * calls must not overlap.
 */
#include "can/kvaser_adapter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "can/adapter_library.h"
#include "can/kvaser_api.h"
#include "can/ucan_layer.h"
#include "terminal/core/trace_history.h"

namespace {
void* lib;
int initialised;
int channelCount;

// The `void*` entries are only looked up, to check that the library has them; calling one needs a
// typed signature first.
struct Entries {
  KvVoidFn initializeLibrary;
  KvHandleFn close, busOn, busOff, resetBus;
  KvStatusFn unloadLibrary;
  KvSetBusParamsFn setBusParams;
  KvGetBusParamsFn getBusParams;
  KvSetBusParamsFdFn setBusParamsFd;
  KvGetBusParamsFdFn getBusParamsFd;
  KvOutputControlFn setOutputControl;
  void* getOutputControl;
  void* accept;
  KvAcceptanceFn setAcceptanceFilter;
  KvReadStatusFn readStatus;
  void* readErrorCounters;
  KvWriteFn write;
  KvWriteWaitFn writeWait;
  void* writeSync;
  KvReadFn read;
  void *readWait, *readSpecific, *readSync, *readSyncSpecific, *readSpecificSkip, *setNotify, *translateBaud;
  KvErrorTextFn getErrorText;
  void* getVersion;
  KvVersionExFn getVersionEx;
  KvIoCtlFn ioCtl;
  KvReadTimerFn readTimer;
  KvOpenFn openChannel;
  KvChannelCountFn getNumberOfChannels;
  KvChannelDataFn getChannelData;
} fn;

// A handle of -1 marks a closed channel; 0 is valid. `offset` turns the adapter's millisecond
// timer into CAN layer time, and `lastTimer` lets KVASER_CAN_ClockMs notice a timer restart.
struct Channel {
  int32_t handle = -1;
  int offset = 0, base = 0;
  uint32_t lastTimer = 0;
};
Channel ch[4];
int traceCount;
char versionText[96];
char errorText[260];

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (traceCount >= 10) return;
  ++traceCount;
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  TraceHist_AddText(TRACE_KIND_ERROR, buf);
}

template <typename T>
bool Find(T& slot, const char* name) {
  slot = reinterpret_cast<T>(AdapterLib_Symbol(lib, name));
  return slot != nullptr;
}

// Looks up every entry even after a miss. The optional ones stay null when absent: the FD calls
// then return KV_ERR_DYNALOAD and KVASER_CAN_Write falls back to canWrite.
bool FindAll() {
  bool ok = true;
  ok &= Find(fn.initializeLibrary, "canInitializeLibrary");
  ok &= Find(fn.close, "canClose");
  ok &= Find(fn.unloadLibrary, "canUnloadLibrary");
  ok &= Find(fn.busOn, "canBusOn");
  ok &= Find(fn.busOff, "canBusOff");
  ok &= Find(fn.resetBus, "canResetBus");
  ok &= Find(fn.setBusParams, "canSetBusParams");
  ok &= Find(fn.getBusParams, "canGetBusParams");
  Find(fn.setBusParamsFd, "canSetBusParamsFd");   // optional
  Find(fn.getBusParamsFd, "canGetBusParamsFd");   // optional
  ok &= Find(fn.setOutputControl, "canSetBusOutputControl");
  ok &= Find(fn.getOutputControl, "canGetBusOutputControl");
  ok &= Find(fn.accept, "canAccept");
  ok &= Find(fn.setAcceptanceFilter, "canSetAcceptanceFilter");
  ok &= Find(fn.readStatus, "canReadStatus");
  ok &= Find(fn.readErrorCounters, "canReadErrorCounters");
  ok &= Find(fn.write, "canWrite");
  Find(fn.writeWait, "canWriteWait");   // optional
  ok &= Find(fn.writeSync, "canWriteSync");
  ok &= Find(fn.read, "canRead");
  ok &= Find(fn.readWait, "canReadWait");
  ok &= Find(fn.readSpecific, "canReadSpecific");
  ok &= Find(fn.readSync, "canReadSync");
  ok &= Find(fn.readSyncSpecific, "canReadSyncSpecific");
  ok &= Find(fn.readSpecificSkip, "canReadSpecificSkip");
  ok &= Find(fn.setNotify, "canSetNotify");
  ok &= Find(fn.translateBaud, "canTranslateBaud");
  ok &= Find(fn.getErrorText, "canGetErrorText");
  ok &= Find(fn.getVersion, "canGetVersion");
  ok &= Find(fn.getVersionEx, "canGetVersionEx");
  ok &= Find(fn.ioCtl, "canIoCtl");
  ok &= Find(fn.readTimer, "canReadTimer");
  ok &= Find(fn.openChannel, "canOpenChannel");
  ok &= Find(fn.getNumberOfChannels, "canGetNumberOfChannels");
  ok &= Find(fn.getChannelData, "canGetChannelData");
  return ok;
}

// Clears the pointers along with the library, so that later calls find null instead of addresses
// in an unloaded module. Open handles have to be closed before.
void Forget() {
  fn = Entries{};
  if (lib) AdapterLib_Close(lib);
  lib = nullptr;
  initialised = 0;
}

bool ValidBus(int bus) { return bus >= 0 && bus < 4; }
bool Open(int bus) { return ValidBus(bus) && ch[bus].handle >= 0; }

// Rounds up to a length CAN FD can carry: 9 becomes 12, 33 becomes 48. Negative input gives 0,
// anything above 64 gives 64.
int FdLength(int n) {
  if (n <= 8) return n < 0 ? 0 : n;
  if (n <= 12) return 12;
  if (n <= 16) return 16;
  if (n <= 20) return 20;
  if (n <= 24) return 24;
  if (n <= 32) return 32;
  if (n <= 48) return 48;
  return 64;
}

int TimingText(int capacity, char* text, int tseg1, int tseg2, int sjw, int tq, int samples, bool withSamples) {
  if (!text || capacity <= 40) return 0;
  int n = std::snprintf(text, size_t(capacity), "ts1=%d, ts2=%d, sjw=%d, tq=%d ns", tseg1, tseg2, sjw, tq);
  if (n < 0 || n >= capacity) return 0;
  if (withSamples && samples != 1 && capacity - n > 10) std::snprintf(text + n, size_t(capacity - n), ", nSamp=%d", samples);
  return 0;
}
}  // namespace

int KVASER_CAN_LoadAndCheckCanLib() {
  KVASER_CAN_UnloadDriver();
  UCAN_DebugPrintf("KVASER_CAN_LoadAndCheckCanLib: trying to load library..\n");
  lib = AdapterLib_Open("CANLIB32");
  if (!lib) return 0;
  if (!FindAll()) {
    Forget();
    return 0;
  }
  UCAN_DebugPrintf("KVASER_CAN_LoadAndCheckCanLib: trying to initialize library..\n");
  fn.initializeLibrary();
  initialised = 1;
  int32_t n = 0;
  if (fn.getNumberOfChannels(&n) != 0) n = 0;
  // Limited to the size of `ch`: 6 reported channels count as 4, a failed query as 0. The loops
  // for bus 255 rely on it to stay inside the array.
  channelCount = n < 0 ? 0 : (n > 4 ? 4 : n);
  for (Channel& c : ch) c = Channel{};
  UCAN_DebugPrintf("KVASER_CAN_LoadAndCheckCanLib: returning, success.\n");
  return initialised;
}

// Handles are closed first, then canUnloadLibrary runs, and only then does Forget drop the
// pointers both steps need. With nothing loaded, only the channel table and the count are reset.
void KVASER_CAN_UnloadDriver() {
  if (lib && fn.close)
    for (Channel& c : ch)
      if (c.handle >= 0) fn.close(c.handle);
  for (Channel& c : ch) c = Channel{};
  channelCount = 0;
  if (lib) {
    UCAN_DebugPrintf("KVASER_CAN_UnloadDriver: trying to unload library..\n");
    if (fn.unloadLibrary) fn.unloadLibrary();
    Forget();
  }
}

int KVASER_CAN_IsLoaded() { return initialised; }

const char* KVASER_CAN_Version() {
  if (!initialised) return "CANLIB-API not initialized; can't get version-info";
  if (!fn.getVersionEx) return "Can't find canGetVersionEx() in the CANLIB API DLL !";
  // Major, minor and letter sit in bytes 2, 1 and 0: 0x00050861 reads as V5.8a.
  uint32_t v = fn.getVersionEx(2);
  char letter = char(v & 0xFF);
  std::snprintf(versionText, sizeof versionText, "Kvaser CANLIB32 V%d.%d%c", int((v >> 16) & 0xFF), int((v >> 8) & 0xFF),
                letter ? letter : ' ');
  if (fn.getVersionEx(3) != 0) std::strncat(versionText, "BETA", sizeof versionText - std::strlen(versionText) - 1);
  return versionText;
}

// Goes on the bus last, so that the controller does not join with the wrong timing. A failure
// after canOpenChannel leaves the handle stored, and the channel counts as open until it is
// closed.
int KVASER_CAN_OpenChannel(int bus, int rate, int fdRate) {
  if (!initialised) return KV_ERR_DYNALOAD;
  if (!ValidBus(bus)) return KV_ERR_PARAM;
  if (ch[bus].handle >= 0) KVASER_CAN_CloseChannel(bus);
  int32_t flags = KV_OPEN_ACCEPT_VIRTUAL | (fdRate ? (KV_OPEN_CAN_FD | KV_OPEN_ACCEPT_LARGE_DLC) : 0);
  int32_t h = fn.openChannel(bus, flags);
  if (h < 0) return h;
  ch[bus].handle = h;
  int t0 = UCAN_MsSinceEpoch();
  // With CAN FD a positive nominal rate needs a code: 500 turns into -1000, which
  // KVASER_CAN_SetBusParams hands on unchanged. A rate without one, such as 250, turns into 0 and
  // is refused there with KV_ERR_PARAM.
  if (fdRate && rate > 0) rate = KVASER_CAN_FdNominalCode(rate);
  int r = KVASER_CAN_SetBusParams(bus, rate);
  if (r >= 0 && fdRate) r = KVASER_CAN_SetFdBusParams(bus, fdRate);
  if (r >= 0) r = fn.setOutputControl(h, 4);
  if (r >= 0) r = fn.busOn(h);
  if (r < 0) return r;
  uint32_t timer = fn.readTimer(h);
  int now = UCAN_MsSinceEpoch();
  if (now < t0 || now > t0 + 200) Trace("Windows QueryPerformanceCounter() is running wild, delta t = %d ms !", now - t0);
  // Ties the adapter's timer to the layer's clock: at now = 5000 and a timer of 20 the offset is
  // 4980, so a later timer of 120 means 5100.
  ch[bus].offset = now - int(timer);
  ch[bus].base = -now;
  ch[bus].lastTimer = timer;
  return 0;
}

// Bus 255 stands for all channels the library reported. A handle is dropped even when canClose
// fails, and the last error seen is returned.
int KVASER_CAN_CloseChannel(int bus) {
  int first = bus, last = bus;
  if (bus == 255) {
    first = 0;
    last = channelCount - 1;
  } else if (!ValidBus(bus) || bus >= channelCount) {
    return KV_ERR_PARAM;
  }
  if (!fn.close) return KV_ERR_DYNALOAD;
  int result = 0;
  for (int b = first; b <= last; ++b) {
    if (ch[b].handle < 0) continue;
    int r = fn.close(ch[b].handle);
    ch[b].handle = -1;
    if (r) result = r;
  }
  return result;
}

// A negative rate is already a CANLIB constant and goes through as it is; the FD codes arrive that
// way.
int KVASER_CAN_SetBusParams(int bus, int rate) {
  if (!ValidBus(bus)) return KV_ERR_PARAM;
  if (!fn.setBusParams) return KV_ERR_DYNALOAD;
  if (!Open(bus)) return KV_ERR_INVHANDLE;
  int32_t h = ch[bus].handle;
  if (rate < 0) return fn.setBusParams(h, rate, 0, 0, 0, 0, 0);
  int constant;
  switch (rate) {
    case 10: constant = -9; break;
    case 50: constant = -7; break;
    case 83: constant = -8; break;
    case 100: constant = -5; break;
    case 125: constant = -4; break;
    case 250: constant = -3; break;
    case 500: constant = -2; break;
    case 1000: constant = -1; break;
    case 666: case 667: return fn.setBusParams(h, 666667, 19, 4, 2, 1, 0);
    // Explicit timing: 1 + 7 + 2 = 10 quanta of 125 ns, sampled after 8 of them, at 80 %.
    case 800: return fn.setBusParams(h, 800000, 7, 2, 2, 1, 0);
    default: return KV_ERR_PARAM;
  }
  return fn.setBusParams(h, constant, 0, 0, 0, 0, 0);
}

// Serves nominal and data rates alike. 0 means that there is no code, for which
// KVASER_CAN_SetFdBusParams uses explicit timing instead.
int KVASER_CAN_FdNominalCode(int rate) {
  switch (rate) {
    case 500: return -1000;
    case 1000: return -1001;
    case 2000: return -1002;
    case 4000: return -1003;
    case 8000: return -1004;
    default: return 0;
  }
}

int KVASER_CAN_SetFdBusParams(int bus, int fdRate) {
  if (!ValidBus(bus)) return KV_ERR_PARAM;
  if (!fn.setBusParamsFd) return KV_ERR_DYNALOAD;
  if (!Open(bus)) return KV_ERR_INVHANDLE;
  int32_t h = ch[bus].handle;
  if (fdRate < 0) return fn.setBusParamsFd(h, fdRate, 0, 0, 0);
  if (int c = KVASER_CAN_FdNominalCode(fdRate)) return fn.setBusParamsFd(h, c, 0, 0, 0);
  // A bit of 1 + 15 + 4 = 20 quanta, sampled at 80 %: 5000 gives 5000000 bit/s and quanta of 10
  // ns.
  return fn.setBusParamsFd(h, fdRate * 1000, 15, 4, 4);
}

// The text is emptied before the checks, so an error leaves no old text behind. `rate`,
// `samplePoint` and `text` may be null.
int KVASER_CAN_GetBusParams(int bus, int* rate, int* samplePoint, int capacity, char* text) {
  if (text && capacity > 0) text[0] = 0;
  if (!ValidBus(bus)) return KV_ERR_PARAM;
  if (!fn.getBusParams) return KV_ERR_DYNALOAD;
  if (!Open(bus)) return KV_ERR_INVHANDLE;
  int32_t freq = 0;
  uint32_t t1 = 0, t2 = 0, sjw = 0, samples = 0, sync = 0;
  int r = fn.getBusParams(ch[bus].handle, &freq, &t1, &t2, &sjw, &samples, &sync);
  if (r) return r;
  // The extra 1 is the synchronisation quantum. At 500000 bit/s with tseg1 13 and tseg2 2 a bit
  // has 16 quanta: the sample point is 14 * 100 / 16 = 87 and a quantum lasts 125 ns.
  int64_t q = int64_t(t1) + t2 + 1;
  if (rate) *rate = freq / 1000;
  if (samplePoint) *samplePoint = int((int64_t(t1) + 1) * 100 / q);
  int tq = freq < 1 ? 0 : int(1000000000LL / (q * freq));
  TimingText(capacity, text, int(t1), int(t2), int(sjw), tq, int(samples), true);
  return 0;
}

int KVASER_CAN_GetFdBusParams(int bus, int* rate, int* samplePoint, int capacity, char* text) {
  if (text && capacity > 0) text[0] = 0;
  if (!ValidBus(bus)) return KV_ERR_PARAM;
  if (!fn.getBusParamsFd) return KV_ERR_DYNALOAD;
  if (!Open(bus)) return KV_ERR_INVHANDLE;
  int32_t freq = 0;
  uint32_t t1 = 0, t2 = 0, sjw = 0;
  int r = fn.getBusParamsFd(ch[bus].handle, &freq, &t1, &t2, &sjw);
  if (r) return r;
  int64_t q = int64_t(t1) + t2 + 1;
  if (rate) *rate = freq / 1000;
  if (samplePoint) *samplePoint = int((int64_t(t1) + 1) * 100 / q);
  int tq = freq < 1 ? 0 : int(1000000000LL / (q * freq));
  TimingText(capacity, text, int(t1), int(t2), int(sjw), tq, 1, false);
  return 0;
}

// Asks by channel number, not by handle, so the channel need not be open. A failed query counts as
// no CAN FD.
int KVASER_CAN_IsFdChannel(int bus) {
  if (!ValidBus(bus) || !fn.getChannelData) return 0;
  uint32_t flags = 0;
  if (fn.getChannelData(bus, 3, &flags, sizeof flags) != 0) return 0;
  return (flags & 0x4) ? 1 : 0;
}

// Closed channels are skipped without an error, so 0 does not prove that a filter was set.
int KVASER_CAN_SetAcceptance(int bus, uint32_t code, uint32_t mask, int extended) {
  int first = bus, last = bus;
  if (bus == 255) {
    first = 0;
    last = channelCount - 1;
  } else if (!ValidBus(bus) || bus >= channelCount) {
    return KV_ERR_PARAM;
  }
  if (!fn.setAcceptanceFilter) return KV_ERR_DYNALOAD;
  int result = 0;
  for (int b = first; b <= last; ++b) {
    if (ch[b].handle < 0) continue;
    int r = fn.setAcceptanceFilter(ch[b].handle, code, mask, extended);
    if (r) result = r;
  }
  return result;
}

// With bus 255 the channels are tried in ascending order, once each, and the first data frame
// wins. `*frame` is written only when 0 is returned.
int KVASER_CAN_Read(int bus, CanFrame* frame) {
  if (!fn.read) return KV_ERR_DYNALOAD;
  int first, last;
  if (bus == 255) {
    first = Open(0) ? 0 : 1;
    last = channelCount - 1;
  } else {
    if (!ValidBus(bus) || bus >= channelCount) return KV_ERR_PARAM;
    if (!Open(bus)) return KV_ERR_INVHANDLE;
    first = last = bus;
  }
  for (int b = first; b <= last; ++b) {
    if (!Open(b)) continue;
    {
      int32_t id = 0;
      uint32_t length = 0, flags = 0, time = 0;
      CanFrame f{};
      if (fn.read(ch[b].handle, &id, f.data, &length, &flags, &time) != 0) continue;
      // The fields are filled for rejected messages too; the error time below depends on it.
      int data = KVASER_CAN_MessageToFrame(b, id, length, flags, time, ch[b].offset, &f);
      if (flags & KV_MSG_ERROR_FRAME) {
        ++UCAN_Bus[b].errorFrames;
        UCAN_Bus[b].lastErrorTime = f.timeStamp;
      }
      if (!data) continue;   // on with the next channel
      *frame = f;
      return 0;
    }
  }
  return KV_ERR_NOMSG;
}

int KVASER_CAN_WriteLength(int length) { return FdLength(length); }

int KVASER_CAN_MessageToFrame(int bus, int32_t id, uint32_t length, uint32_t flags, uint32_t time, int offset,
                              CanFrame* f) {
  // There are 40 ticks to the millisecond: time 100 with offset 4980 gives 203200. The 64-bit
  // product is cut to 32 bits, so the stamp wraps after about 29.8 hours.
  f->timeStamp = uint32_t((int64_t(time) + offset) * 40);
  // The bus goes into the top two bits: standard identifier 0x123 on bus 2 becomes 0x80000123.
  f->id = (uint32_t(id) & 0x3FFFFFFF) | (uint32_t(bus & 3) << 30);
  f->flags = 0;
  f->remote = 0;
  bool data = true;
  if (flags & KV_MSG_RTR) {
    f->flags |= CANFRAME_FLAG_REMOTE;
    f->remote = 1;
  }
  if (flags & KV_MSG_STD) {
  } else if (flags & KV_MSG_EXT) {
    f->flags |= CANFRAME_FLAG_EXTENDED;
    f->id |= CANID_EXTENDED;
  } else {
    data = false;
  }
  if (flags & (KV_MSG_TXACK | KV_MSG_ERROR_FRAME)) data = false;
  if (flags & KV_FDMSG_FDF) f->flags |= CANFRAME_FLAG_FD;
  if (flags & KV_FDMSG_BRS) f->flags |= CANFRAME_FLAG_BRS;
  if (flags & KV_FDMSG_ESI) f->flags |= CANFRAME_FLAG_ERROR;
  uint32_t limit = (flags & KV_FDMSG_FDF) ? 64 : 8;
  f->length = uint8_t(length > limit ? limit : length);
  return data ? 1 : 0;
}

// The argument `bus` picks the channel, not the bus bits in frame->id. A length of 13 is sent as
// 16, and the three extra bytes are taken from frame->data as well.
int KVASER_CAN_Write(int bus, const CanFrame* frame) {
  if (!ValidBus(bus)) return KV_ERR_PARAM;
  if (!fn.write) return KV_ERR_DYNALOAD;
  uint32_t flags = (frame->id & CANID_EXTENDED) ? KV_MSG_EXT : KV_MSG_STD;
  if (frame->remote) flags |= KV_MSG_RTR;
  if (frame->flags & CANFRAME_FLAG_FD) flags |= KV_FDMSG_FDF;
  if (frame->flags & CANFRAME_FLAG_BRS) flags |= KV_FDMSG_BRS;
  if (frame->flags & CANFRAME_FLAG_ERROR) flags |= KV_FDMSG_ESI;
  uint32_t length = uint32_t(FdLength(frame->length));
  if (!Open(bus)) return KV_ERR_INVHANDLE;
  int32_t id = int32_t(frame->id & CANID_MASK);
  // canWriteWait can hold the calling thread for up to 20 ms; canWrite only queues the message.
  if (fn.writeWait) return fn.writeWait(ch[bus].handle, id, frame->data, length, flags, 20);
  return fn.write(ch[bus].handle, id, frame->data, length, flags);
}

// 0 means an empty queue, but also a closed channel or a failed query.
int KVASER_CAN_TxQueueLevel(int bus) {
  if (!initialised || !Open(bus) || !fn.ioCtl) return 0;
  uint32_t level = 0;
  if (fn.ioCtl(ch[bus].handle, 9, &level, 4) != 0) return 0;
  return int(level);
}

int KVASER_CAN_Status(int bus) {
  if (!initialised || !Open(bus) || !fn.readStatus) return 0x01;
  uint32_t s = 0;
  if (fn.readStatus(ch[bus].handle, &s) != 0) return 0x01;
  int bits = 0;
  // The overrun flags do not tell the direction, so the pending flags decide: 0x200 with 0x20
  // gives 0x02, with 0x10 it gives 0x04.
  bool overrun = (s & (KV_STAT_HW_OVERRUN | KV_STAT_SW_OVERRUN)) != 0;
  if (overrun && (s & KV_STAT_TX_PENDING)) bits |= 0x04;
  if (overrun && (s & KV_STAT_RX_PENDING)) bits |= 0x02;
  if (s & (KV_STAT_ERROR_WARNING | KV_STAT_TXERR | KV_STAT_RXERR)) bits |= 0x40;
  if (s & KV_STAT_BUS_OFF) bits |= 0x80;
  return bits;
}

int KVASER_CAN_ResetBus(int bus) {
  if (!Open(bus) || !fn.resetBus) return 0;
  return fn.resetBus(ch[bus].handle) == 0 ? 1 : 0;
}

int KVASER_CAN_IsChannelOpen(int bus) {
  if (bus == 255) {
    for (int b = 0; b < 4; ++b)
      if (Open(b)) return 1;
    return 0;
  }
  return Open(bus) ? 1 : 0;
}

// Bus 255 uses channel 0, or else 1. Without an open channel the layer's own clock answers, to
// which the offsets were matched on opening.
int KVASER_CAN_ClockMs(int bus) {
  int b = -1;
  if (bus == 255) b = Open(0) ? 0 : (Open(1) ? 1 : -1);
  else if (Open(bus)) b = bus;
  if (!initialised || b < 0 || !fn.readTimer) return UCAN_MsSinceEpoch();
  uint32_t t = fn.readTimer(ch[b].handle);
  // With offset 4980, last reading 1000 and new reading 10 the offset becomes 5970 and the result
  // 5980, the same as before the restart. KVASER_CAN_Read stamps frames with this offset too.
  if (ch[b].lastTimer > t) {
    // The adapter's timer went back (restarted): go on from the value shown last.
    ch[b].offset = ch[b].offset + int(ch[b].lastTimer) - int(t);
  }
  ch[b].lastTimer = t;
  return ch[b].offset + int(t);
}

// The library's own text comes first; the table serves when no library is loaded, the usual case
// for KV_ERR_DYNALOAD. Formatted text sits in a static buffer and lasts until the next call.
const char* KVASER_CAN_ErrorText(int code) {
  if (fn.getErrorText) {
    char buf[256] = {};
    if (fn.getErrorText(code, buf, 255) == 0) {
      buf[255] = 0;
      std::snprintf(errorText, sizeof errorText, "%s", buf);
      return errorText;
    }
  }
  switch (code) {
    case -8: return "Lib not initialized";
    case -9: return "Can't get handle";
    case -10: return "Handle is invalid";
    case -11: return "Error in the ini-file (16-bit only)";
    case -12: return "CAN driver type not supported";
    case -13: return "Transmit buffer overflow";
    case -14: return "Some RESERVED error";
    case -15: return "Some hardware error has occurred";
    case -16: return "Can't find requested DLL";
    case -17: return "DLL seems to be wrong version";
    case -18: return "Error when initializing DLL";
    default: std::snprintf(errorText, sizeof errorText, "Some other strange error code (%d)", code); return errorText;
  }
}
