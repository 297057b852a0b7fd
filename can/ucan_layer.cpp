/*
 * Gives several CAN adapters and a CAN-via-UDP link one set of calls, most of which switch on the
 * interface type in the working settings. UCAN_ApplySettings must come first, then UCAN_Init loads
 * the driver or opens the link, and UCAN_InitCtrl opens a bus. UCAN_PollRx moves frames from
 * UCAN_Receive into a ring that injected frames share, and UCAN_GetRxFrame takes them out and
 * calls the hooks. UCAN_Transmit hands a frame straight to the adapter, the link or a LIN node. A
 * driver call that takes too long pauses polling and clock reads for a while.
 */
#include "can/ucan_layer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "can/adapter_library.h"
#include "can/can_interface_settings.h"
#include "can/kvaser_adapter.h"
#include "can/ntcan_adapter.h"
#include "can/peak_adapter.h"
#include "can/peak_api.h"
#include "can/vxl_adapter.h"
#include "link/cvudp.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/audio.h"

char UCAN_LastError[UCAN_LAST_ERROR_SIZE];
uint16_t UCAN_RxCount, UCAN_TxCount;
// Counts the frames that RingPut turned away, over all buses together; ringLostPerBus holds the
// same losses split by bus.
std::atomic<int> UCAN_RxRingDropped{0};
UCAN_FrameHook UCAN_RxHook, UCAN_TxHook;
UCAN_FrameHook UCAN_TerminalFrameHook;
UCAN_MessageHookFn UCAN_MessageHook;
CriticalSection UCAN_Lock;
UCAN_BusState UCAN_Bus[UCAN_BUSES];

namespace {
// The layer's own copy of the settings, changed by UCAN_ApplySettings. UCAN_Init takes the
// CAN-via-UDP fields (addresses, ports, flags, peers) not from here but from the settings passed
// to it, or from CanIntfSettings when it gets null.
struct WorkingSettings {
  int debugFlags = 0;
  int interfaceType = 0;
  // The type the last UCAN_Init ran with; a different type now makes the next UCAN_Init unload the
  // PEAK, Kvaser and Vector libraries first.
  int previousType = 0;
  int dongleBaseAddr = 888;
  int ntcanNet = 0, startPcc = 0, stopPcc = 0;
  int pcanIoPort = 888;
  uint16_t pcanInterrupt = 7;
  char pcanNetNames[256] = "OrvNet";
  int vectorAccessMask = 1;
  char vectorChannelName[256] = "";
};
WorkingSettings ws;

// Every thread that logs reads the layer's clock (UCAN_GetTimeStamp): whether the layer is up, the
// slow-driver pause and the clock alignment below are shared with them.
std::atomic<int> initialised;
// controllerOk becomes 1 only when a bus was opened or its rate was set; loading the driver in
// UCAN_Init is not enough.
int controllerOk, firstInit = 1;
uint16_t statusWord;
// Set by SlowCheck, cleared by UCAN_SlowPauseOver or UCAN_Exit. slowAtCounter holds the
// performance counter at which the pause began and means something only while slowPending is set.
std::atomic<int> slowPending;
std::atomic<int64_t> slowAtCounter;

// The counter value UCAN_MsSinceEpoch counts from; -1 makes the next call take the present counter
// as its zero.
int64_t msEpoch = -1;

// The receive ring: one consumer index, one producer index, both free-running and moved under
// ringLock (the poll, the injections and the reader may run on different threads).
CanFrame ring[UCAN_RX_RING_SIZE];
// The number of waiting frames is write minus read in unsigned arithmetic, which stays right when
// an index wraps: write 5 and read 0xFFFFFFFE give 7. The slot is the index modulo the ring size,
// and it stays in step across the wrap only while that size is a power of two.
std::atomic<uint32_t> ringWrite{0}, ringRead{0};
CriticalSection ringLock;
std::atomic<uint32_t> ringLostPerBus[UCAN_BUSES];

// The loss report: what was last reported per bus and when.
uint32_t lostReported[UCAN_BUSES], socketLostReported;
std::atomic<bool> reportBusy{false};   // the poll runs on more than one thread
int64_t lostReportNs = -1;   // -1 = nothing reported yet

CvUDP_Instance cvudp;
// CAN-via-UDP has no controller to ask: the rates are those the bus was last opened with (0 = not yet).
int cvudpRate[UCAN_BUSES];

// Only stores the text, cut to the size of UCAN_LastError. TraceError copies what is stored into
// the trace history, so it has to be called after this.
void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(UCAN_LastError, sizeof UCAN_LastError, format, args);
  va_end(args);
}

void TraceError() { TraceHist_AddText(TRACE_KIND_ERROR, UCAN_LastError); }

bool ValidBus(int bus) { return bus >= 0 && bus < UCAN_BUSES; }

// Starts the pause when a driver call took more than a fifth of a second. At 10,000,000 counts per
// second the limit is 2,000,000 counts, so a call of 3,000,000 is logged as 300 ms. Further slow
// calls during a pause are neither logged nor do they prolong it.
void SlowCheck(const char* operation, int64_t startCounter) {
  int64_t f = Plat_PerfFrequency();
  int64_t took = Plat_PerfCounter() - startCounter;
  if (f <= 0 || took <= f / 5 || slowPending) return;
  // The time is stored before slowPending is set, so a thread that sees the flag finds the start
  // of this pause and not of an earlier one.
  slowAtCounter = Plat_PerfCounter();
  int ms = int(took * 1000 / f);
  UCAN_DebugPrintf("UCAN: Incredibly slow driver function call (%s: %d ms)\n", operation, ms);
  LogMessage(LOG_ERROR, "UCAN: Incredibly slow driver function call (%s: %d ms)", operation, ms);
  slowPending = 1;
}

double NowMs() {
  int64_t f = Plat_PerfFrequency();
  int64_t c = Plat_PerfCounter();
  // Keeps the divisions below from dividing by zero.
  if (f < 1000) f = 1000;
  // With a fast counter c * 1000 would leave the 64-bit range much sooner, so the frequency is
  // scaled instead: 5,000,000,000 counts at 1 GHz give 5,000,000,000 / 1,000,000 = 5000 ms.
  if (f > 10'000'000) return double(c) / (double(f) * 0.001);
  return double(c * 1000) / double(f);
}

// Frames for a local bus that the checked peer of the gateway server sends.
int GatewayTransmit(CvUDP_Instance*, intptr_t, CanFrame* frame) {
  // UCAN_Transmit takes no lock itself, so the lock is taken here to keep this send apart from
  // other code that holds UCAN_Lock.
  CriticalSectionGuard guard(UCAN_Lock);
  return UCAN_Transmit(CanId_Bus(frame->id), frame);
}

// Since the indices run freely, full (difference equal to the ring size) and empty (difference 0)
// differ without giving up a slot.
bool RingFull() {
  return ringWrite.load(std::memory_order_relaxed) - ringRead.load(std::memory_order_acquire) >=
         uint32_t(UCAN_RX_RING_SIZE);
}

// Puts one frame into the ring unless it is full; 1 when stored.
int RingPut(const CanFrame& frame) {
  // Call with ringLock held. When the ring is full the new frame is the one that is lost; frames
  // already waiting stay in their order.
  if (RingFull()) {
    ++UCAN_RxRingDropped;
    ringLostPerBus[CanId_Bus(frame.id)].fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  uint32_t w = ringWrite.load(std::memory_order_relaxed);
  ring[w % UCAN_RX_RING_SIZE] = frame;
  // The index moves only after the frame is copied, with release order, so a thread that sees the
  // new index also sees the whole frame.
  ringWrite.store(w + 1, std::memory_order_release);
  return 1;
}

// Without ringLock the answer is only a snapshot; UCAN_GetRxFrame therefore asks again once it
// holds the lock.
bool RingEmpty() { return ringWrite.load(std::memory_order_acquire) == ringRead.load(std::memory_order_acquire); }

// One line per bus and second at most, with the frames lost since the previous line.
void ReportLossesOnce() {
  int64_t now = Plat_NowNs();
  // Losses within the second are not forgotten: lostReported stays as it was, and the next line
  // covers them. A clock that has gone backwards does not hold the report up.
  if (lostReportNs >= 0 && now >= lostReportNs && now - lostReportNs < 1'000'000'000) return;
  bool reported = false;
  for (int bus = 0; bus < UCAN_BUSES; ++bus) {
    uint32_t lost = UCAN_RxFramesLost(bus);
    if (lost == lostReported[bus]) continue;
    if (lost < lostReported[bus]) {
      // The link's counters started again (a new CvUDP_Init): nothing new to report.
      lostReported[bus] = lost;
      continue;
    }
    // Only the growth is told: with 10 already reported and 25 counted now, the line says 15.
    LogMessage(LOG_WARNING, "CAN bus %d: %u frames lost (receive queue full)", bus + 1, unsigned(lost - lostReported[bus]));
    lostReported[bus] = lost;
    reported = true;
  }
  uint32_t socketLost = cvudp.socketDropped.load(std::memory_order_relaxed);
  if (socketLost < socketLostReported) socketLostReported = socketLost;
  if (socketLost != socketLostReported) {
    LogMessage(LOG_WARNING, "CAN-via-UDP: %u datagrams lost (socket buffer full)", unsigned(socketLost - socketLostReported));
    socketLostReported = socketLost;
    reported = true;
  }
  // Only a pass that logged something starts a new second, so the first loss after a quiet time is
  // told at the next poll.
  if (reported) lostReportNs = now;
}

// A new start of the layer reports from here on, at once.
void RestartLossReport() {
  // The ring's loss counters go on over a restart of the layer, so their present values become the
  // baseline and old losses are not told again.
  for (int bus = 0; bus < UCAN_BUSES; ++bus) lostReported[bus] = UCAN_RxFramesLost(bus);
  socketLostReported = cvudp.socketDropped.load(std::memory_order_relaxed);
  lostReportNs = -1;
}

void ReportLosses() {
  // A second thread leaves instead of waiting. Nothing is missed, as the counters keep the losses
  // for the next call.
  if (reportBusy.exchange(true, std::memory_order_acquire)) return;
  ReportLossesOnce();
  reportBusy.store(false, std::memory_order_release);
}

// Vendor adapter state of the layer.
int32_t ntcanHandle = -1;
int pccStarted;
// Failed Kvaser sends since the last UCAN_Init, used to limit how many of them are traced.
int kvTxErrors;
// Each message hook call for these PEAK errors happens once per UCAN_Init, which clears both
// flags.
int peakNetErrorShown, peakHwErrorShown;
uint32_t windowHandle;
// The PEAK net name tried last; after a successful open it is the one in use.
char netNameInUse[256] = "OrvNet";

// Clock alignment with an adapter's clock (types 4, 7 and 8); the pair of times under clockLock.
std::atomic<bool> clockAligned;
std::mutex clockLock;
double alignedAtMs, adapterClockAtAlign;

bool AlignsClock(int type) { return type == CANINTF_PCAN_API2 || type == CANINTF_KVASER || type == CANINTF_VECTOR_XL; }

void CloseNtcanHandle() {
  if (ntcanHandle >= 0) NTCAN_canClose(ntcanHandle);
  ntcanHandle = -1;
}

bool NtcanReady() { return NTCAN_IsLoaded() && ntcanHandle >= 0; }

void ShortBeep() {
  Beeper_SetTone(1000, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  Beeper_SetTone(0, 0);
}

// "cpcc start" / "cpcc stop": 1 when the program started.
int RunControlProgram(const char* argument) {
  std::string path = AdapterLib_FindProgram("cpcc");
  const char* args[] = {argument, nullptr};
  if (path.empty()) {
    UCAN_DebugPrintf("UCAN: cpcc not found in the adapter folder or on the program path\n");
    return 0;
  }
  return AdapterLib_StartProgram(path, args);
}

// Turns the bits of a failed PEAK write into status bits: e = 0x90 sets both UCAN_ST_NO_ACK and
// UCAN_ST_BUS_OFF. The text is traced at each failure, while the message hook hears of the 0x1C00
// group only once until the next UCAN_Init.
void PeakTransmitError(uint32_t e) {
  if (e & 0x80) statusWord |= UCAN_ST_NO_ACK;
  if (e & 0x10) statusWord |= UCAN_ST_BUS_OFF;
  SetError("%s", PEAK_ErrorText(e));
  TraceError();
  if ((e & 0x1C00) && !peakHwErrorShown) {
    peakHwErrorShown = 1;
    if (UCAN_MessageHook) UCAN_MessageHook(3, UCAN_LastError);
  }
}

// NTCAN is not among them: UCAN_Init only closes its handle, and UCAN_Exit unloads the library.
void UnloadOtherVendors() {
  if (PEAK_IsLoaded()) PEAK_Unload();
  if (KVASER_CAN_IsLoaded()) KVASER_CAN_UnloadDriver();
  if (VXL_IsLoaded() || VXL_IsInitialised()) VXL_Unload();
}
}  // namespace

void UCAN_SetWindowHandle(uint32_t handle) { windowHandle = handle; }

// The calls below switch on ws.interfaceType as soon as it changes here, so after a change of type
// UCAN_Init must run before a bus is used. Null leaves the settings as they are.
void UCAN_ApplySettings(const CanInterfaceSettings* s) {
  if (!s) return;
  ws.debugFlags = s->debugFlags;
  ws.interfaceType = s->interfaceType;
  ws.dongleBaseAddr = s->dongleBaseAddr;
  ws.ntcanNet = s->ntcanNetNumber;
  ws.startPcc = s->ntcanStartPcc;
  ws.stopPcc = s->ntcanStopPcc;
  ws.pcanIoPort = s->pcanIoPort;
  ws.pcanInterrupt = s->pcanInterrupt;
  // The precision of 255 keeps the text within the 256-byte field, with room for the closing zero.
  std::snprintf(ws.pcanNetNames, sizeof ws.pcanNetNames, "%.255s", s->pcanNetNames);
  ws.vectorAccessMask = s->vectorAccessMask;
  std::snprintf(ws.vectorChannelName, sizeof ws.vectorChannelName, "%.255s", s->vectorChannelName);
  AdapterLib_SetFolder(s->adapterFolder);
}

namespace {
// NTCAN and the PEAK adapters carry every bus of this layer on one channel (the Vector adapter
// opens a port per bus): the first bus that opens it sets its bit rate for all.
int sharedChannelBus = -1, sharedChannelRate = 0;
}  // namespace

// Closes what the previous start left open, then opens the CAN-via-UDP link and/or loads the
// driver of the chosen type. It returns 1 on success, but no adapter bus is open yet: that is the
// work of UCAN_InitCtrl. The argument is not copied into the working settings.
int UCAN_Init(const CanInterfaceSettings* settings) {
  const CanInterfaceSettings& s = settings ? *settings : CanIntfSettings;
  if (firstInit) {
    firstInit = 0;
    // Only the first start clears the bus table, so LIN nodes attached after it survive later
    // calls of UCAN_Init.
    std::memset(UCAN_Bus, 0, sizeof UCAN_Bus);
    // The ring's memory is taken here, once, and not page by page as the first 64 Ki frames
    // arrive: the tool's size stays the same from one CAN send to the next.
    CriticalSectionGuard guard(ringLock);
    // Frames injected before the first start are kept: the ring is written over only when nothing
    // waits in it.
    if (RingEmpty()) std::fill(std::begin(ring), std::end(ring), CanFrame{});
  }
  UCAN_DebugPrintf("UCAN_Init(intf=%d)\n", ws.interfaceType);
  UCAN_LastError[0] = 0;
  // Resetting the epoch and calling UCAN_MsSinceEpoch at once makes this moment its zero.
  msEpoch = -1;
  UCAN_MsSinceEpoch();
  kvTxErrors = 0;
  peakNetErrorShown = peakHwErrorShown = 0;
  // The net is closed while its library is still loaded, as a change of type may unload it on the
  // next line.
  PEAK_CloseNet();
  if (ws.interfaceType != ws.previousType) UnloadOtherVendors();
  CloseNtcanHandle();
  ws.previousType = ws.interfaceType;
  clockAligned = false;
  int result = 0;
  initialised = 0;
  controllerOk = 0;
  sharedChannelBus = -1;   // the channel is opened anew
  sharedChannelRate = 0;

  // A server can run beside an adapter. The switch further down then sets the result for the
  // adapter, whereas with CAN-via-UDP as the interface it falls through to its default and the
  // result found here stands.
  if (ws.interfaceType == CANINTF_CVUDP || (s.cvudpFlags & CANINTF_CVUDP_SERVER)) {
    CvUDP_Init(&cvudp);
    RestartLossReport();
    uint8_t local[4], remote[4];
    int localOk = ParseHostAddress(s.localIp, local, nullptr);
    int remoteOk = ParseHostAddress(s.remoteIp, remote, nullptr);
    // Beside an adapter an unusable address is not logged; the link simply stays closed. In both
    // cases it opens only when both addresses could be read.
    if (ws.interfaceType == CANINTF_CVUDP) {
      if (!localOk) LogMessage(LOG_INFO, "Invalid 'local' IP (%s) ?", s.localIp);
      if (!remoteOk) LogMessage(LOG_INFO, "Invalid 'remote' IP (%s) ?", s.remoteIp);
    }
    if (localOk && remoteOk) {
      uint8_t allowed[CVUDP_MAX_ALLOWED_PEERS][4];
      // The peer list, the gateway hook and the handling of transmit frames are set before
      // CvUDP_Open, so they are in place when datagrams start to arrive.
      int count = CvUDP_ParseAddressList(s.cvudpAllowedPeers, allowed, CVUDP_MAX_ALLOWED_PEERS);
      CvUDP_SetAllowedPeers(&cvudp, allowed, count);
      if (s.cvudpGatewayForwarding) CvUDP_SetGatewayHook(&cvudp, GatewayTransmit, 0);
      // With CAN-via-UDP as the interface there is no adapter's bus behind a server: what its
      // client sends onto the bus reaches this node (the simulated terminal) itself.
      CvUDP_TakeTransmitFrames(&cvudp, ws.interfaceType == CANINTF_CVUDP && (s.cvudpFlags & CANINTF_CVUDP_SERVER));
      if (CvUDP_Open(&cvudp, s.cvudpFlags, remote, s.remoteServerPort, local, s.localServerPort)) {
        if (ws.interfaceType == CANINTF_CVUDP) LogMessage(LOG_INFO, "Initialized CAN-via-UDP .");
        const uint8_t* l = cvudp.localIp;
        const uint8_t* r = cvudp.remoteIp;
        if (s.cvudpFlags & CANINTF_CVUDP_SERVER)
          LogMessage(LOG_INFO, "Acting as SERVER for CAN-via-UDP on port %d, local IP=%d.%d.%d.%d .", cvudp.localPort,
                     l[0], l[1], l[2], l[3]);
        else
          LogMessage(LOG_INFO, "Acting as CLIENT using CAN-via-UDP, remote IP=%d.%d.%d.%d, remote port=%d .", r[0],
                     r[1], r[2], r[3], cvudp.remotePort);
        result = 1;
        initialised = 1;
      } else {
        SetError("UCAN_Init: Failed to init CAN-via-UDP !");
        TraceError();
        LogMessage(LOG_INFO, "%s", UCAN_LastError);
        result = 0;
      }
    }
  }

  // The control program is started before the NTCAN library is loaded, and only once until
  // UCAN_Exit clears pccStarted. It gets one second to come up. A failed start leaves a text but
  // does not stop the start of the layer.
  if (ws.interfaceType == CANINTF_NTCAN && ws.startPcc && !pccStarted) {
    ShortBeep();
    if (RunControlProgram("start")) {
      ShortBeep();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      ShortBeep();
      pccStarted = 1;
    } else {
      SetError("UCAN_Init: WinExec(\"cpcc start\") failed.");
    }
  }

  switch (ws.interfaceType) {
    case CANINTF_NTCAN: {
      result = 1;
      // A library still loaded from an earlier start is used again; only its handle was closed
      // above.
      if (!NTCAN_IsLoaded()) {
        uint32_t code = 6;
        if (!NTCAN_LoadAndCheck(ws.ntcanNet, &code)) {
          result = 0;
          SetError("%s", NTCAN_ErrorText(code));
          TraceError();
        }
      }
      initialised = NTCAN_IsLoaded() ? 1 : 0;
      break;
    }
    case CANINTF_PCAN_DONGLE_LIGHT:
      if (PEAK_LoadDongleLight(6, uint32_t(ws.pcanIoPort), ws.pcanInterrupt)) {
        // UCAN_LastError carries news of success too, here and in the branches below, so only the
        // return value tells whether the start worked.
        SetError("UCAN_Init: Loaded PCAN-DONGLE-LIGHT . Use PCAN-API2 if you have !");
        result = initialised = 1;
      } else {
        SetError("UCAN_Init: PCAN-DONGLE-LIGHT driver not loaded !");
        result = initialised = 0;
      }
      break;
    case CANINTF_PCAN_USB_LIGHT:
      if (PEAK_LoadUsbLight()) {
        SetError("UCAN_Init: Loaded PCAN-USB-LIGHT . Use PCAN-API2 if you have !");
        result = initialised = 1;
      } else {
        SetError("UCAN_Init: PCAN-USB-LIGHT driver (PCAN_USB.DLL) not loaded !");
        result = initialised = 0;
      }
      break;
    case CANINTF_PCAN_API2:
      if (PEAK_LoadApi2(windowHandle)) {
        SetError("UCAN_Init: Peak's CANAPI2 driver loaded.");
        result = initialised = 1;
      } else {
        SetError("UCAN_Init: Peak's CANAPI2 driver not loaded !");
        result = initialised = 0;
      }
      break;
    case CANINTF_KVASER:
      if (KVASER_CAN_LoadAndCheckCanLib()) {
        SetError("UCAN_Init: Loaded %s .", KVASER_CAN_Version());
        result = initialised = 1;
      } else {
        SetError("UCAN_Init: FAILED loading Kvaser's CANLIB32 !");
        result = initialised = 0;
      }
      break;
    case CANINTF_VECTOR_XL:
      if (VXL_LoadAndOpen()) {
        SetError("UCAN_Init: Loaded %s .", VXL_Version());
        result = initialised = 1;
      } else {
        SetError("UCAN_Init: FAILED loading Vector's VXLAPI.DLL !");
        result = initialised = 0;
      }
      break;
    case CANINTF_NONE: SetError("No interface selected, cannot initialize \"UCAN\" !"); break;
    default: break;
  }
  // Fills in a text only where no branch left one: a CAN-via-UDP start that worked arrives here
  // with an empty text and result 1, which gives "UCAN_Init successful."
  if (UCAN_LastError[0] == 0) SetError(result ? "UCAN_Init successful." : "UCAN_Init failed, why ?");
  return result;
}

// Closes all that UCAN_Init and UCAN_InitCtrl opened and returns 1 in every case. Frames still in
// the ring, the attached LIN nodes and the hooks stay as they are.
int UCAN_Exit() {
  // Cleared before any library goes: a UCAN_GetTimeStamp that starts after this uses the
  // performance counter and no longer asks the adapter.
  initialised = 0;
  controllerOk = 0;
  // The status bits belong to the adapter that is closed: the next one starts without them.
  statusWord = 0;
  // The handle must be closed while the library that owns it is still loaded.
  CloseNtcanHandle();
  if (NTCAN_IsLoaded()) NTCAN_Unload();
  // The control program is stopped only when this layer started it.
  if (ws.stopPcc && pccStarted) {
    ShortBeep();
    if (RunControlProgram("stop")) {
      ShortBeep();
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      ShortBeep();
    } else {
      SetError("UCAN_Exit: WinExec(\"cpcc stop\") failed.");
    }
  }
  pccStarted = 0;
  // Every vendor library still loaded goes, also one of a kind chosen since the last UCAN_Init.
  PEAK_CloseNet();
  if (PEAK_IsLoaded()) PEAK_Unload();
  if (KVASER_CAN_IsLoaded()) KVASER_CAN_UnloadDriver();
  if (VXL_IsLoaded() || VXL_IsInitialised()) {
    VXL_CloseChannel(255);
    VXL_Unload();
  }
  CvUDP_Exit(&cvudp);
  // With the rates back at 0, UCAN_GetBaudrate has no answer for the link until a bus is opened
  // again.
  for (int& r : cvudpRate) r = 0;
  RestartLossReport();
  ws.previousType = 0;
  clockAligned = false;
  // The pause after a slow call belongs to the library that was slow, which is gone now: the next
  // start reads its adapter at once.
  slowPending = 0;
  return 1;
}

int UCAN_IsInitialised() { return initialised; }
int UCAN_InterfaceType() { return ws.interfaceType; }
int UCAN_ControllerOk() { return controllerOk; }

namespace {
bool SharesOneChannel(int type) {
  return type == CANINTF_NTCAN || type == CANINTF_PCAN_API2 || type == CANINTF_PCAN_DONGLE_LIGHT ||
         type == CANINTF_PCAN_USB_LIGHT;
}
int InitCtrlOnAdapter(int bus, int kbitPerSec, int fdKbitPerSec);
}  // namespace

UCAN_NoticeFn UCAN_NoticeHook = nullptr;

// Opens a bus, or opens it again at another rate, and returns 1 when the bus can be used. That may
// be at another rate than asked: when CAN1 opened a shared channel at 500 kbit/s and CAN2 asks for
// 250, the call warns, leaves the channel at 500 and still returns 1. The bus that opened the
// channel can change its rate by calling again.
int UCAN_InitCtrl(int bus, int kbitPerSec, int fdKbitPerSec) {
  if (SharesOneChannel(ws.interfaceType) && sharedChannelBus >= 0 && bus != sharedChannelBus) {
    // Another bus on the shared channel: the channel keeps the rate it has (moving it would move
    // the first bus too, silently); a different rate is told.
    if (kbitPerSec != sharedChannelRate) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "CAN%d asks %d kbit/s of the adapter channel that CAN%d uses: the channel keeps %d kbit/s.", bus + 1,
                    kbitPerSec, sharedChannelBus + 1, sharedChannelRate);
      LogMessage(LOG_WARNING, "%s", text);
      if (UCAN_NoticeHook) UCAN_NoticeHook(text);
    }
    return 1;
  }
  int ok = InitCtrlOnAdapter(bus, kbitPerSec, fdKbitPerSec);
  // Noted only after success: a first open that fails leaves the channel unclaimed, and the next
  // bus may set the rate.
  if (ok && SharesOneChannel(ws.interfaceType)) {
    sharedChannelBus = bus;
    sharedChannelRate = kbitPerSec;
  }
  return ok;
}

namespace {
int InitCtrlOnAdapter(int bus, int kbitPerSec, int fdKbitPerSec) {
  switch (ws.interfaceType) {
    case CANINTF_NTCAN: {
      if (!NTCAN_IsLoaded()) {
        SetError("UCAN_Init: NTCAN not initialized !");
        return 0;
      }
      // The handle is opened once and then kept, so opening a bus again only sets the rate. The
      // result goes into a local first, and ntcanHandle stays -1 when the open fails.
      if (ntcanHandle < 0) {
        int32_t h = -1;
        uint32_t r = NTCAN_canOpen(ws.ntcanNet, 0, 50, 50, 500, 100, &h);
        if (r != 0) {
          SetError("%s", NTCAN_ErrorText(r));
          TraceError();
          ntcanHandle = -1;
          return 0;
        }
        ntcanHandle = h;
      }
      // For NTCAN the bit rate call decides about controllerOk; an open handle alone does not
      // count.
      return UCAN_SetBaudrate(bus, kbitPerSec, fdKbitPerSec);
    }
    case CANINTF_CVUDP: {
      // The only record of the link's rate, read back by UCAN_GetBaudrate; a bus outside the range
      // is not noted.
      if (bus >= 0 && bus < UCAN_BUSES) cvudpRate[bus] = kbitPerSec;
      int r = CvUDP_SetBaudrate(&cvudp, bus + 2, kbitPerSec) == 1 ? 1 : 0;
      controllerOk = r;
      return r;
    }
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT: {
      // A register value of 0 stands for a rate without one; the call then fails with
      // PEAK_ERR_ILLPARAMVAL and the driver is not touched.
      uint16_t btr = PEAK_BitrateToBtr(kbitPerSec);
      uint32_t r = btr ? PEAK_InitLight(btr, 0, 6, ws.pcanInterrupt, uint32_t(ws.pcanIoPort)) : PEAK_ERR_ILLPARAMVAL;
      if (r == 0) {
        controllerOk = 1;
        return 1;
      }
      controllerOk = 0;
      SetError("UCAN_InitCtrl: %s", PEAK_ErrorText(r));
      TraceError();
      return 0;
    }
    case CANINTF_PCAN_API2: {
      controllerOk = 0;
      // Starting with this code makes an empty name list end in the same "no valid net name"
      // branch as a list of unknown names.
      uint32_t r = PEAK_ERR_ILLNET;
      const char* p = ws.pcanNetNames;
      // Tries the names of the comma-separated list in order. Only an unknown net moves on to the
      // next name; success or any other error ends the search. For "OrvNet, Second" it tries
      // "OrvNet", then skips the comma and the blank and tries "Second". A blank in front of a
      // comma stays part of the name.
      while (*p) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? size_t(comma - p) : std::strlen(p);
        // A longer name is cut to what the buffer holds beside its closing zero.
        if (n > sizeof netNameInUse - 1) n = sizeof netNameInUse - 1;
        std::memcpy(netNameInUse, p, n);
        netNameInUse[n] = 0;
        r = PEAK_OpenNet(windowHandle, "UCAN_Client", netNameInUse, kbitPerSec);
        if (r != PEAK_ERR_ILLNET || !comma) break;
        p = comma + 1;
        while (*p == ' ') ++p;
      }
      if (r == 0) {
        SetError("UCAN_InitCtrl: PCAN_open ok, using net name \"%s\" .", netNameInUse);
        controllerOk = 1;
        uint8_t hw = 0;
        // The net counts as open even when no hardware handle can be had; the reset is then left
        // out.
        if (PEAK_GetHardwareHandle(&hw) == 0) PEAK_ResetHardware(hw);
        return 1;
      }
      if (r == PEAK_ERR_ILLNET) {
        // Told once per UCAN_Init; further attempts fail without a new text, so repeated tries do
        // not repeat the message.
        if (!peakNetErrorShown) {
          peakNetErrorShown = 1;
          SetError("InitCtrl: Peak-Error .. No valid net name in \"%s\" ??", ws.pcanNetNames);
          TraceError();
          if (UCAN_MessageHook) UCAN_MessageHook(3, UCAN_LastError);
        }
        return 0;
      }
      SetError("UCAN_InitCtrl: %s", PEAK_ErrorText(r));
      TraceError();
      return 0;
    }
    case CANINTF_KVASER: {
      int r = KVASER_CAN_OpenChannel(bus, kbitPerSec, fdKbitPerSec);
      if (r == 0) {
        controllerOk = 1;
        clockAligned = false;   // the adapter's clock now comes from the channel
        return 1;
      }
      SetError("UCAN: Can't open Kvaser Ch %d: %s", bus + 1, KVASER_CAN_ErrorText(r));
      TraceError();
      controllerOk = 0;
      return 0;
    }
    case CANINTF_VECTOR_XL: {
      int r = VXL_OpenChannel(bus, ws.vectorChannelName, uint32_t(ws.vectorAccessMask), kbitPerSec);
      if (r == 0) {
        controllerOk = 1;
        clockAligned = false;   // the adapter's clock now comes from the port
        return 1;
      }
      SetError("UCAN_InitCtrl: %s", VXL_ErrorText(r));
      TraceError();
      controllerOk = 0;
      return 0;
    }
    default: SetError("UCAN_Init: Unknown interface (CAN%d) !", bus + 1); return 0;
  }
}
}  // namespace

// Works for NTCAN alone. The bus and the FD rate are ignored, since one handle carries all buses.
int UCAN_SetBaudrate(int, int kbitPerSec, int) {
  // Cleared first, so each failing return below leaves the controller marked as not ready.
  controllerOk = 0;
  if (!NtcanReady()) {
    SetError("UCAN_Init: NTCAN not initialized !");
    return 0;
  }
  int code = NTCAN_BaudCode(kbitPerSec);
  if (code < 0) {
    SetError("UCAN: Baudrate not supported");
    TraceError();
    return 0;
  }
  uint32_t r = NTCAN_canSetBaudrate(ntcanHandle, uint32_t(code));
  if (r != 0) {
    SetError("%s", NTCAN_ErrorText(r));
    TraceError();
    return 0;
  }
  controllerOk = 1;
  return 1;
}

// Each output pointer may be null. The FD rate starts as 0 and is filled only for a Kvaser FD
// channel; text comes only from Kvaser and the link. When an adapter's query fails, *kbitPerSec
// keeps its old value, while the link writes 0 for a bus that was not opened.
int UCAN_GetBaudrate(int bus, int* kbitPerSec, int* fdKbitPerSec, int textCapacity, char* text) {
  if (fdKbitPerSec) *fdKbitPerSec = 0;
  if (text && textCapacity > 0) text[0] = 0;
  switch (ws.interfaceType) {
    case CANINTF_NTCAN: {
      if (!NtcanReady()) {
        SetError("UCAN_GetBaudrate: NTCAN not initialized !");
        return 0;
      }
      uint32_t code = 0;
      uint32_t r = NTCAN_canGetBaudrate(ntcanHandle, &code);
      if (r != 0) {
        SetError("%s", NTCAN_ErrorText(r));
        return 0;
      }
      int rate = NTCAN_CodeToRate(code);
      if (rate < 0) {
        SetError("UCAN: unknown Baud-Code (0x%04X)", unsigned(code));
        return 0;
      }
      if (kbitPerSec) *kbitPerSec = rate;
      return 1;
    }
    case CANINTF_CVUDP:
      // The rate the bus was opened with is the answer; before that there is none.
      if (kbitPerSec) *kbitPerSec = bus >= 0 && bus < UCAN_BUSES ? cvudpRate[bus] : 0;
      if (bus >= 0 && bus < UCAN_BUSES && cvudpRate[bus] > 0) {
        if (text && textCapacity > 0) std::snprintf(text, size_t(textCapacity), "%s", "set by the tool (CAN-via-UDP has no bit timing)");
        return 1;
      }
      SetError("UCAN_GetBaudrate: not supported !");
      return 0;
    case CANINTF_PCAN_API2:
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT: {
      int rate = 0;
      uint32_t r = PEAK_GetBitrate(&rate);
      if (r != 0) {
        SetError("UCAN: GetBaud error : %s", PEAK_ErrorText(r));
        return 0;
      }
      if (kbitPerSec) *kbitPerSec = rate;
      return 1;
    }
    case CANINTF_KVASER: {
      int rate = 0, sp = 0;
      int r = KVASER_CAN_GetBusParams(bus, &rate, &sp, textCapacity, text);
      if (r != 0) {
        SetError("UCAN: GetBaud error : %s", KVASER_CAN_ErrorText(r));
        return 0;
      }
      if (kbitPerSec) *kbitPerSec = rate;
      if (fdKbitPerSec && KVASER_CAN_IsFdChannel(bus)) {
        char fdText[256] = "";
        int fdRate = 0;
        if (KVASER_CAN_GetFdBusParams(bus, &fdRate, &sp, sizeof fdText, fdText) == 0) *fdKbitPerSec = fdRate;
        if (text && textCapacity > 0 && fdText[0]) {
          size_t used = std::strlen(text);
          // The FD part is added whole or not at all. The 8 covers "; FD:", the closing zero and
          // two spare places: with 64 bytes of which 40 are used, 24 are left and an FD text of up
          // to 15 characters fits.
          if (std::strlen(fdText) + 8 < size_t(textCapacity) - used)
            std::snprintf(text + used, size_t(textCapacity) - used, "; FD:%s", fdText);
        }
      }
      return 1;
    }
    case CANINTF_VECTOR_XL: {
      int rate = 0;
      int r = VXL_GetBitrate(bus, &rate);
      if (r != 0) {
        SetError("UCAN: GetBaud error : %s", VXL_ErrorText(r));
        return 0;
      }
      if (kbitPerSec) *kbitPerSec = rate;
      return 1;
    }
    default: SetError("UCAN_GetBaudrate: not supported !"); return 0;
  }
}

// Only Kvaser answers for the single bus. The other kinds answer for the whole link, handle or
// driver, whatever bus is asked for.
int UCAN_IsChannelOpen(int bus) {
  switch (ws.interfaceType) {
    case CANINTF_CVUDP: return cvudp.linkState == CVUDP_CONNECTED ? 1 : 0;
    case CANINTF_NTCAN: return NtcanReady() ? 1 : 0;
    case CANINTF_PCAN_API2:
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT: {
      char text[256];
      return PEAK_VersionInfo(text, sizeof text) == 0 ? 1 : 0;
    }
    case CANINTF_KVASER: return KVASER_CAN_IsChannelOpen(bus);
    case CANINTF_VECTOR_XL: return VXL_IsInitialised();
    default: SetError("UCAN_IsChannelOpen: unknown interface !"); return 0;
  }
}

// For NTCAN the status is what earlier sends gathered in statusWord. PEAK is asked anew, and its
// answer replaces the bits gathered by sends. Kvaser and Vector are asked per bus and leave
// statusWord alone. A return of 0 can also mean that there is nothing to ask, and then
// UCAN_LastError has the reason.
int UCAN_Status(int bus) {
  int64_t start = Plat_PerfCounter();
  int result = 0;
  switch (ws.interfaceType) {
    case CANINTF_NTCAN:
      if (!NtcanReady()) {
        SetError("UCAN_Status: NTCAN not initialized !");
        return 0;
      }
      result = statusWord & 0xFF;
      break;
    case CANINTF_CVUDP: result = 0; break;
    case CANINTF_PCAN_API2:
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT:
      result = PEAK_GetStatus();
      statusWord = uint16_t(result & 0xFF);
      break;
    case CANINTF_KVASER: result = KVASER_CAN_Status(bus); break;
    case CANINTF_VECTOR_XL: result = VXL_Status(bus); break;
    default: SetError("UCAN_ReadStatus: Unknown interface !"); return 0;
  }
  SlowCheck("Status", start);
  return result;
}

// Sets which identifiers the adapter lets through: a bit set in mask must equal the same bit of
// code, a clear bit may be anything. Code 0x120 with mask 0x7F0 admits 0x120 to 0x12F. Returns 1
// when the filter is set.
int UCAN_SetRcvID(int bus, uint32_t code, uint32_t mask) {
  switch (ws.interfaceType) {
    case CANINTF_CVUDP: return 0;   // CAN-via-UDP filters nothing
    case CANINTF_NTCAN: {
      if (!NtcanReady()) {
        SetError("UCAN_SetID: NTCAN not initialized !");
        return 0;
      }
      // The old identifiers go first, so the new filter replaces them instead of adding to them.
      NTCAN_canIdRangeDelete(ntcanHandle, 0, 2047);
      int ok = 1;
      for (uint32_t i = 0; i < 2048; ++i) {
        if (((i ^ code) & mask) != 0) continue;
        uint32_t r = NTCAN_canIdAdd(ntcanHandle, int32_t(i));
        // When the driver is short of resources it gets 100 ms and one more try. An identifier
        // that still fails makes the result 0, but the rest are added all the same.
        if (r == NTCAN_INSUFFICIENT_RESOURCES) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          r = NTCAN_canIdAdd(ntcanHandle, int32_t(i));
        }
        if (r != 0) ok = 0;
      }
      if (!ok) SetError("UCAN_SetRcvID: Couldn't set CAN-ID.");
      return ok;
    }
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT: SetError("UCAN_SetRcvID: Caution, PCAN-Light does not support ID filtering !"); return 0;
    case CANINTF_PCAN_API2: {
      // The driver takes one range, so the lowest and highest match are sent. If the mask leaves
      // gaps, the range admits more than was asked: code 0x100 with mask 0x70F matches 0x100,
      // 0x110 and so on to 0x1F0, yet 0x101 passes too.
      uint32_t lo = 2047, hi = 0;
      for (uint32_t i = 0; i < 2048; ++i) {
        if (((i ^ code) & mask) != 0) continue;
        if (i < lo) lo = i;
        if (i > hi) hi = i;
      }
      uint32_t r = PEAK_SetIdRange(lo, hi);
      if (r == 0) return 1;
      SetError("UCAN_SetID Error : %s .", PEAK_ErrorText(r));
      TraceError();
      return 0;
    }
    case CANINTF_KVASER:
    case CANINTF_VECTOR_XL: {
      int r = ws.interfaceType == CANINTF_KVASER ? KVASER_CAN_SetAcceptance(bus, code, mask, 0)
                                                 : VXL_SetAcceptance(bus, code, mask, 0);
      if (r == 0) return 1;
      SetError("UCAN_SetID Error : %s .",
               ws.interfaceType == CANINTF_KVASER ? KVASER_CAN_ErrorText(r) : VXL_ErrorText(r));
      TraceError();
      return 0;
    }
    case CANINTF_NONE: SetError("UCAN_SetRcvID: No interface selected !"); return 0;
    default: SetError("UCAN_SetRcvID: Unknown interface !"); return 0;
  }
}

// Reads one frame from the adapter or the link, past the ring; 0 means no frame or an error. Bus
// 255 asks for no particular bus, and the frame's identifier then tells which one it came from.
int UCAN_Receive(int bus, CanFrame* frame) {
  if (!frame) return 0;
  int64_t start = Plat_PerfCounter();
  bool forward = true;
  switch (ws.interfaceType) {
    case CANINTF_CVUDP: {
      const CanFrame* f = nullptr;
      // The frame still belongs to the link's queue, so it is copied before CvUDP_DropRxFrame lets
      // its place go.
      if (!CvUDP_PeekRxFrame(&cvudp, &f)) return 0;
      *frame = *f;
      // The link's buses 2 and 3 are this layer's buses 0 and 1, on the way in as on the way out.
      uint32_t linkBus = frame->id >> 30;
      // The bus sits in the top two bits of the identifier: 0xC0000123 from link bus 3 becomes
      // 0x40000123 on bus 1. Link buses 0 and 1 are left as they are.
      if (linkBus >= 2) frame->id = (frame->id & 0x3FFFFFFFu) | ((linkBus - 2) << 30);
      // Brings the server's ticks to this layer's 40000 per second: 2,000,000 ticks at a rate of
      // 1,000,000 become 80,000, which is two seconds. The product is formed in 64 bits; with no
      // known rate the time stays unchanged.
      if (cvudp.serverClockRate > 0)
        frame->timeStamp = uint32_t(int64_t(frame->timeStamp) * 40000 / cvudp.serverClockRate);
      CvUDP_DropRxFrame(&cvudp);
      // A frame that came over the link must not be sent back over it.
      forward = false;
      break;
    }
    case CANINTF_NTCAN: {
      if (!NtcanReady()) {
        SetError("UCAN_Receive: NTCAN not initialized !");
        return 0;
      }
      NtcanMsg m{};
      // Goes in as room for one message and comes back as the number taken; 0 is an empty queue
      // and no error.
      int32_t count = 1;
      uint32_t r = NTCAN_canTake(ntcanHandle, &m, &count);
      SlowCheck("CAN-Receive", start);
      if (r != 0) {
        SetError("UCAN_Receive failed.");
        return 0;
      }
      if (count < 1) return 0;
      NTCAN_MsgToFrame(m, UCAN_GetTimeStamp(), frame);
      break;
    }
    case CANINTF_PCAN_API2:
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT: {
      int got = PEAK_Read(frame);
      SlowCheck("CAN-Receive", start);
      if (!got) return 0;
      break;
    }
    case CANINTF_KVASER: {
      if (!KVASER_CAN_IsChannelOpen(bus)) return 0;
      int r = KVASER_CAN_Read(bus, frame);
      SlowCheck("CAN-Receive", start);
      // This code ends the read quietly; other codes leave an error text.
      if (r == -2) return 0;
      if (r != 0) {
        SetError("UCAN_Receive: %s", KVASER_CAN_ErrorText(r));
        return 0;
      }
      break;
    }
    case CANINTF_VECTOR_XL: {
      int r = VXL_Read(bus, frame);
      SlowCheck("CAN-Receive", start);
      if (r != 1) return 0;
      break;
    }
    default: SetError("UCAN_Receive: Unknown interface !"); return 0;
  }
  // The adapter branches measured their own driver call already; only the link is measured here.
  if (!forward) SlowCheck("CAN-Receive", start);
  // In virtual time a frame of an adapter with a clock of its own is on the layer's clock, as the
  // layer's clock is no longer the adapter's.
  if (AlignsClock(ws.interfaceType) && Plat_IsVirtualClock()) frame->timeStamp = UCAN_GetTimeStamp();
  ++UCAN_RxCount;
  if (bus == 255) bus = CanId_Bus(frame->id);
  TraceHist_AddCanFrame(*frame);
  if (forward) UCAN_ForwardToGatewayClient(bus, frame);
  return 1;
}

// Returns 1 when the ring holds a frame, whether this call fetched it or it was there before.
// During the pause after a slow call the adapter is not asked, but waiting and injected frames are
// still found.
int UCAN_PollRx(int bus) {
  {
    CriticalSectionGuard guard(ringLock);
    if (!slowPending || UCAN_SlowPauseOver()) {
      // Everything the adapter holds, while the ring has room; the rest waits in the adapter.
      while (!RingFull()) {
        uint32_t w = ringWrite.load(std::memory_order_relaxed);
        // The frame is read straight into the free slot, and the index moves only on success, so a
        // failed read leaves the slot unused. ringLock must be held throughout, or an injection
        // could write to the same slot.
        if (!UCAN_Receive(bus, &ring[w % UCAN_RX_RING_SIZE])) break;
        ringWrite.store(w + 1, std::memory_order_release);
        // The frame just read is kept, but a driver that has turned slow is not asked again in
        // this round.
        if (slowPending) break;
      }
    }
  }
  // Called after ringLock is released, so logging does not hold up readers and injections.
  ReportLosses();
  return RingEmpty() ? 0 : 1;
}

// Takes the oldest frame, from whatever bus, as the bus argument is ignored. The adapter is polled
// only when the ring is empty.
int UCAN_GetRxFrame(int, CanFrame* frame) {
  if (!frame) return 0;
  if (RingEmpty()) UCAN_PollRx(255);
  {
    CriticalSectionGuard guard(ringLock);
    // Another reader may have taken the last frame between the poll and the lock.
    if (RingEmpty()) return 0;
    uint32_t r = ringRead.load(std::memory_order_relaxed);
    *frame = ring[r % UCAN_RX_RING_SIZE];
    ringRead.store(r + 1, std::memory_order_release);
  }
  // The hooks run after ringLock is released, so a hook that injects a frame does not do so while
  // this thread still holds the lock.
  if (UCAN_RxHook) UCAN_RxHook(frame);
  if (UCAN_TerminalFrameHook) UCAN_TerminalFrameHook(frame);
  return 1;
}

int UCAN_RxRingCount() {
  // The read index is loaded first. Were the write index the older value, a reader moving on in
  // between could make the difference negative.
  uint32_t r = ringRead.load(std::memory_order_acquire), w = ringWrite.load(std::memory_order_acquire);
  return int(w - r);
}

// A negative bus gives the total over the buses plus the datagrams lost at the socket, which
// belong to no bus. An index past the last bus gives 0.
uint32_t UCAN_RxFramesLost(int bus) {
  if (bus < 0) {
    uint32_t n = cvudp.socketDropped.load(std::memory_order_relaxed);
    for (int b = 0; b < UCAN_BUSES; ++b) n += UCAN_RxFramesLost(b);
    return n;
  }
  if (!ValidBus(bus)) return 0;
  // Frames of the link arrive on its buses 2 and 3, this layer's buses 0 and 1.
  uint32_t linkLost = bus < 2 ? cvudp.rxLostPerBus[bus + 2].load(std::memory_order_relaxed) : 0;
  return ringLostPerBus[bus].load(std::memory_order_relaxed) + linkLost;
}

namespace {
// While this is null, a bus with a LIN node still sends through the adapter.
UCAN_LinTransmitFn LinTransmitter = nullptr;
}
void UCAN_SetLinTransmitter(UCAN_LinTransmitFn fn) { LinTransmitter = fn; }

// Sends one frame and returns 1 when the driver or the link took it. It writes to the caller's
// frame: the sent flag is set before the attempt and stays on failure, and several branches set
// the time stamp. NTCAN and PEAK get only the frame, without the bus argument. No lock is taken
// here, so callers on several threads must keep their sends apart.
int UCAN_Transmit(int bus, CanFrame* frame) {
  if (!ValidBus(bus)) {
    if (UCAN_LastError[0] == 0) SetError("UCAN_Transmit: Illegal bus-index (%d, allowed: 0..%d) !", bus, UCAN_BUSES - 1);
    return 0;
  }
  if (!frame) return 0;
  frame->flags |= CANFRAME_FLAG_SENT;
  // A bus carried by a LIN node on the serial port: the node sends the frame, not the adapter.
  if (UCAN_Bus[bus].linNode && LinTransmitter) return LinTransmitter(UCAN_Bus[bus].linNode, frame);
  switch (ws.interfaceType) {
    case CANINTF_CVUDP: {
      // Bus b of this layer is bus b + 2 of the link: a frame for bus 1 goes to the gateway's
      // second bus (the client marks the link's bus 3 in the record).
      CanFrame onLink = *frame;
      // Only the copy gets the link's number: 0x123 for bus 1 goes out as 0xC0000123, while the
      // caller's frame, the trace and the hook keep the layer's own bus.
      if (bus < 2) onLink.id = (onLink.id & 0x3FFFFFFFu) | (uint32_t(bus + 2) << 30);
      // A client asks the far end to send the frame on its bus; a server is a node on the bus its
      // client sees, so what it sends reaches the client as a frame from that bus.
      uint32_t kind = (cvudp.mode & CVUDP_SERVER) ? CVUDP_REC_FROM_BUS : CVUDP_REC_TRANSMIT;
      if (!CvUDP_SendCanFrame(&cvudp, bus + 2, kind, &onLink)) return 0;
      // The send time on this layer's clock, like every other frame's here (the link's own clock
      // starts elsewhere).
      frame->timeStamp = UCAN_GetTimeStamp();
      break;
    }
    case CANINTF_NTCAN: {
      if (!NtcanReady()) {
        SetError("UCAN_Transmit: NTCAN not initialized !");
        return 0;
      }
      NtcanMsg m{};
      m.id = int32_t(frame->id);
      m.length = frame->length;
      std::memcpy(m.data, frame->data, 8);
      frame->timeStamp = UCAN_GetTimeStamp();
      int32_t count = 1;
      uint32_t r = NTCAN_canWrite(ntcanHandle, &m, &count);
      if (r == 0) {
        // A write that works ends these three conditions; bits set by earlier failures would
        // otherwise stay in UCAN_Status.
        statusWord &= uint16_t(~(UCAN_ST_BUS_OFF | UCAN_ST_NO_ACK | UCAN_ST_TX_OVERFLOW));
        break;
      }
      SetError("UCAN_Transmit: %s", NTCAN_ErrorText(r));
      TraceError();
      if (r == NTCAN_TX_TIMEOUT || r == NTCAN_TX_ERROR) statusWord |= UCAN_ST_NO_ACK;
      if (r == NTCAN_CONTR_OFF_BUS) statusWord |= UCAN_ST_BUS_OFF;
      if (r == NTCAN_CONTR_BUSY) statusWord |= UCAN_ST_TX_OVERFLOW;
      if (r == NTCAN_CONTR_WARN) statusWord |= UCAN_ST_ERROR_WARNING;
      return 0;
    }
    case CANINTF_PCAN_API2:
    case CANINTF_PCAN_DONGLE_LIGHT:
    case CANINTF_PCAN_USB_LIGHT: {
      UCAN_LastError[0] = 0;
      uint32_t r = PEAK_Write(frame);
      if (r == 0) {
        statusWord &= uint16_t(~UCAN_ST_NO_ACK);
        break;
      }
      PeakTransmitError(r);
      return 0;
    }
    case CANINTF_KVASER: {
      if (!KVASER_CAN_IsChannelOpen(bus)) return 0;
      // Waits for the transmit queue to fall below 200 frames, looking ten times at most with 10
      // ms between, so about 100 ms. After that the write is tried anyway.
      for (int look = 0; look < 10 && KVASER_CAN_TxQueueLevel(bus) >= 200; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      frame->timeStamp = UCAN_GetTimeStamp();
      int r = KVASER_CAN_Write(bus, frame);
      if (r == 0) break;
      // A text is written only while none is pending and fewer than 20 sends have failed since
      // UCAN_Init, so a dead bus does not fill the trace.
      if (UCAN_LastError[0] == 0 && kvTxErrors < 20) {
        SetError("KvaserCanTransmit(%d): %s", bus, KVASER_CAN_ErrorText(r));
        TraceError();
      }
      if (kvTxErrors < 32767) ++kvTxErrors;
      statusWord |= UCAN_ST_NO_ACK;
      return 0;
    }
    case CANINTF_VECTOR_XL: {
      frame->timeStamp = UCAN_GetTimeStamp();
      int r = VXL_Write(bus, frame);
      if (r == 0) break;
      if (UCAN_LastError[0] == 0) {
        SetError("xlCanTransmit: %s", VXL_ErrorText(r));
        TraceError();
      }
      statusWord |= UCAN_ST_NO_ACK;
      return 0;
    }
    default: SetError("UCAN_Transmit: Unknown interface !"); return 0;
  }
  // Reached only by frames that were taken; failed sends are neither counted nor shown to the
  // hook.
  ++UCAN_TxCount;
  TraceHist_AddCanFrame(*frame);
  if (UCAN_TxHook) UCAN_TxHook(frame);
  return 1;
}

// Only CAN API 2, Kvaser and Vector are reset. For CAN API 2 a 1 means that a hardware handle was
// found and the reset was asked for; the reset's own answer is not looked at. For Vector the bus
// argument has no effect.
int UCAN_ResetController(int bus) {
  int64_t start = Plat_PerfCounter();
  int result = 0;
  switch (ws.interfaceType) {
    case CANINTF_NTCAN:
      if (!NTCAN_IsLoaded()) {
        SetError("UCAN_Init: NTCAN not initialized !");
        return 0;
      }
      return 0;
    case CANINTF_PCAN_API2: {
      uint8_t hw = 0;
      if (PEAK_GetHardwareHandle(&hw) == 0) {
        PEAK_ResetHardware(hw);
        result = 1;
      }
      break;
    }
    case CANINTF_KVASER: return KVASER_CAN_ResetBus(bus);
    case CANINTF_VECTOR_XL: return VXL_ResetChannel(255);
    default: return 0;
  }
  SlowCheck("ResetController", start);
  return result;
}

// Passes a frame read from the adapter on to the client of a running server. The result of the
// send is dropped, so trouble on the link does not disturb local reception.
void UCAN_ForwardToGatewayClient(int bus, CanFrame* frame) {
  if ((cvudp.mode & CVUDP_SERVER) && cvudp.linkState == CVUDP_CONNECTED)
    CvUDP_SendCanFrame(&cvudp, bus + 2, CVUDP_REC_FROM_BUS, frame);
}

namespace {
double AdapterClockMs() {
  switch (ws.interfaceType) {
    case CANINTF_PCAN_API2: return double(PEAK_ClockMs());
    case CANINTF_KVASER: return double(KVASER_CAN_ClockMs(255));
    case CANINTF_VECTOR_XL: return double(VXL_ClockMs());
    default: return NowMs();
  }
}
}  // namespace

// An adapter with its own clock (CAN API 2, Kvaser, Vector) sets the layer's clock once a second;
// in between the performance counter carries it on. Other kinds run on the performance counter.
double UCAN_QueryClock() {
  double now = NowMs();
  // In virtual time (the headless terminal, tests) the adapters' clocks still run in real time:
  // the layer keeps to the virtual clock.
  if (!initialised || !AlignsClock(ws.interfaceType) || Plat_IsVirtualClock()) return now;
  std::lock_guard<std::mutex> guard(clockLock);
  double elapsed = now - alignedAtMs;
  // Aligned at 10,000 ms with the adapter at 2,500 ms, a call at 10,400 ms gives 2,900; from
  // 11,000 ms on the adapter is read again. A counter that went backwards also forces a new
  // reading. During the slow pause the old pair is carried on however old it is, so the driver is
  // left alone.
  if (clockAligned && ((elapsed >= 0 && elapsed < 1000) || slowPending)) return adapterClockAtAlign + elapsed;
  int64_t start = Plat_PerfCounter();
  adapterClockAtAlign = AdapterClockMs();
  alignedAtMs = now;
  clockAligned = true;
  SlowCheck("QueryClock", start);
  return adapterClockAtAlign;
}

// The clock times 40, computed in integers so that a tick never gets lost to rounding.
uint32_t UCAN_GetTimeStamp() {
  // 40 ticks make a millisecond, and the 32-bit value wraps after about 29.8 hours, so compare
  // stamps by their difference.
  if (initialised && AlignsClock(ws.interfaceType)) return uint32_t(int64_t(UCAN_QueryClock() * 40.0));
  int64_t f = Plat_PerfFrequency();
  if (f < 1000) f = 1000;
  int64_t c = Plat_PerfCounter();
  // Whole seconds and the rest are scaled apart, as c * 40000 would overflow much sooner. With
  // 10,000,000 counts per second, 25,000,000 counts give 2 * 40000 + 5,000,000 * 40000 /
  // 10,000,000 = 100,000.
  return uint32_t(uint64_t((c / f) * 40000 + (c % f) * 40000 / f));
}

int UCAN_MsSinceEpoch() {
  int64_t f = Plat_PerfFrequency();
  if (f <= 0) return 0;
  int64_t c = Plat_PerfCounter();
  if (msEpoch < 0) msEpoch = c;
  return int((c - msEpoch) * 1000 / f);
}

// The pause lasts seven seconds. The first call after that clears it, so asking here is also what
// ends it; UCAN_PollRx does so before it reads the adapter.
int UCAN_SlowPauseOver() {
  if (!slowPending) return 1;
  if (Plat_PerfCounter() - slowAtCounter >= 7 * Plat_PerfFrequency()) {
    slowPending = 0;
    return 1;
  }
  return 0;
}

int UCAN_ShowAdapterConfig(int type) { return type == CANINTF_VECTOR_XL ? VXL_PopupHwConfig() : 0; }

UCAN_LinAttachFn LinAttachHook = nullptr;
void UCAN_SetLinAttachHook(UCAN_LinAttachFn fn) { LinAttachHook = fn; }

// Puts a node on a bus or, with a negative mode, takes it off; the mode is used for nothing else
// here. The layer keeps only the pointer, so the node must stay alive until it is detached.
int UCAN_AttachLinNode(int bus, int mode, void* node) {
  if (!ValidBus(bus)) return 0;
  void* old = UCAN_Bus[bus].linNode;
  UCAN_Bus[bus].linNode = mode >= 0 ? node : nullptr;
  // The table already holds the new node when the hooks run. The old one is told of its removal
  // first, and not at all when the same node is attached again, though the second call still goes
  // out.
  if (LinAttachHook && old && old != UCAN_Bus[bus].linNode) LinAttachHook(old, 0);
  if (LinAttachHook && UCAN_Bus[bus].linNode) LinAttachHook(UCAN_Bus[bus].linNode, 1);
  return 1;
}

namespace {
CanFrame LinFrame(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp) {
  CanFrame f{};
  // The top two bits put the frame on bus index 3: LIN identifier 0x21 becomes 0xC0000021.
  f.id = linId | 0xC0000000u;
  // The length is held to 0 to 8 so the copy stays within the frame's data. With null data the
  // length is kept and the bytes stay zero.
  if (length < 0) length = 0;
  if (length > 8) length = 8;
  f.length = uint8_t(length);
  if (data && length) std::memcpy(f.data, data, size_t(length));
  f.timeStamp = timeStamp;
  return f;
}
}  // namespace

// Queues a LIN frame as if it had been received. It does not pass UCAN_Receive, so it is not
// counted in UCAN_RxCount, traced or forwarded there; the receive hooks see it when
// UCAN_GetRxFrame takes it out.
void UCAN_InjectLinFrame(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp) {
  CanFrame f = LinFrame(linId, length, data, timeStamp);
  CriticalSectionGuard guard(ringLock);
  RingPut(f);
}

// The sending counterpart: the frame does not enter the ring but is counted, traced and shown to
// the transmit hook. A length of 0 reports nothing.
void UCAN_ReportLinTransmit(uint8_t linId, int length, const uint8_t* data, uint32_t timeStamp) {
  if (length == 0) return;
  CanFrame f = LinFrame(linId, length, data, timeStamp);
  ++UCAN_TxCount;
  TraceHist_AddCanFrame(f);
  if (UCAN_TxHook) UCAN_TxHook(&f);
}

// Reads one hexadecimal number after blanks and an optional "0x" or "$", and leaves the position
// behind it: "$1F 3" gives 0x1F and stops at the blank. Without a digit it returns false and
// leaves the value alone, but the position has still moved past blanks and prefix.
bool UCAN_ParseHexToken(const char** position, uint32_t* value, bool* wide) {
  if (wide) *wide = false;
  const char* p = *position;
  while (*p == ' ') ++p;
  if (p[0] == '0' && p[1] == 'x') p += 2;
  else if (*p == '$') ++p;
  uint32_t v = 0;
  int digits = 0;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    // Bits in the top four places would be pushed out by the next digit. So "123456789" is wide at
    // its ninth digit, while leading zeros, as in "000000012", do no harm. Without the wide
    // pointer the value just keeps its low 32 bits.
    if (wide && (v >> 28)) *wide = true;
    v = v * 16 + uint32_t(d);
    ++digits;
  }
  *position = p;
  if (digits && value) *value = v;
  return digits > 0;
}

// Reads text such as "rx 0x123 01 02": leading lower-case words are skipped, then come the
// identifier and up to eight data bytes, here giving length 2. Text without an identifier is
// ignored silently, and the time stamp stays 0.
void UCAN_InjectTextFrame(const char* text) {
  if (!text) return;
  const char* p = text;
  while (*p == ' ' || *p == '\r' || *p == '\n') ++p;
  // These words are skipped letter by letter, so an identifier that starts with a lower-case a to
  // f needs a "0x" or "$" in front, or capitals.
  while (*p >= 'a' && *p <= 'z') {
    ++p;
    while (*p == ' ') ++p;
  }
  // A number wider than its field (the identifier word's 32 bits, a data byte) is no frame the
  // sender meant: the frame is left out and logged, never injected with the number cut.
  auto refuse = [text](const char* what, const char* token, const char* end) {
    // The range named in the message hangs on the first letter of the field's name, so the names
    // passed to this helper must keep their initials apart.
    LogMessage(LOG_WARNING, "CAN frame text \"%.60s\": the %s %.*s is outside %s; the frame is not injected.", text, what,
               int(end - token), token, what[0] == 'd' ? "00..FF" : "32 bits");
  };
  uint32_t id;
  bool wide = false;
  while (*p == ' ') ++p;
  const char* token = p;
  if (!UCAN_ParseHexToken(&p, &id, &wide)) return;
  if (wide) return refuse("identifier", token, p);
  CanFrame f{};
  f.id = id;
  int count = 0;
  uint32_t value;
  while (count < 8) {
    while (*p == ' ') ++p;
    token = p;
    // The first thing that is no number ends the data; the bytes read so far make the frame.
    // Anything after the eighth byte is not looked at.
    if (!UCAN_ParseHexToken(&p, &value, &wide)) break;
    if (wide || value > 0xFF) return refuse("data byte", token, p);
    f.data[count++] = uint8_t(value);
  }
  f.length = uint8_t(count);
  CriticalSectionGuard guard(ringLock);
  RingPut(f);
}

void UCAN_InjectFrame(const CanFrame& frame) {
  CriticalSectionGuard guard(ringLock);
  RingPut(frame);
}

// Writes to stderr only while bit 0 of the debug flags is set; longer texts are cut to 255
// characters.
void UCAN_DebugPrintf(const char* format, ...) {
  if (!(ws.debugFlags & 1)) return;
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  std::fputs(buf, stderr);
}

// Hands out the live instance, not a copy. The address stays the same over restarts, but UCAN_Init
// and UCAN_Exit change what is in it.
CvUDP_Instance* UCAN_CvUdpInstance() { return &cvudp; }
