#include "terminal/can/terminal_can_driver.h"

#include <atomic>
#include <cstring>

#include "terminal/host/can_controller.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

int CanDrv_ControllerInitialised;
uint16_t CanDrv_BusRate[4];
CanDrv_BusSettings CanDrv_Settings[4];
CanFrame CanDrv_RxBuffer, CanDrv_TxBuffer;
int32_t CanDrv_RxIdList[CANDRV_RX_IDS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int CanDrv_DuplicateId;

namespace {
int firstCall = 1;
uint8_t lastStatus;
uint32_t filterCode, filterMask;
std::atomic<CanDrv_RxHandlerFn> rxHandler{nullptr};
std::atomic<bool> servicing{false};

bool ValidBus(int bus) { return bus >= 0 && bus < 4; }

// Shows the layer's text once in the CAN driver message group, then clears it.
void PassOnLastError() {
  if (UCAN_LastError[0] && UCAN_InterfaceType() != 0) {
    LogCanDriverMessage(MSGTYPE_INFO, "%s", UCAN_LastError);
    UCAN_LastError[0] = 0;
  }
}

CanDrv_TxObserverFn txObserver = nullptr;

bool LinCarries(int bus) { return ValidBus(bus) && UCAN_Bus[bus].linNode != nullptr; }
}  // namespace

// A bus that the serial port's LIN node carries works without any CAN adapter.
int CanDrv_ReceptionOn() {
  if (CanDrv_ControllerInitialised) return 1;
  for (int bus = 0; bus < 4; ++bus)
    if (LinCarries(bus)) return 1;
  return 0;
}

void CanDrv_SetTxObserver(CanDrv_TxObserverFn observer) { txObserver = observer; }

int CanDrv_TransmitFrame(int bus, CanFrame* frame, bool needController, bool terminalThread) {
  if (!frame || !ValidBus(bus)) return 0;
  frame->timeStamp = UCAN_GetTimeStamp();   // an adapter with a clock of its own stamps it again
  frame->flags |= CANFRAME_FLAG_SENT;
  if (txObserver) txObserver(*frame);
  int sent = 0;
  if (!needController || CanDrv_ControllerInitialised || LinCarries(bus)) {
    sent = UCAN_Transmit(bus, frame) ? 1 : 0;
    if (!sent) PassOnLastError();
  }
  // The frame as it stood on its bus: the trace and the logger see the bus in the identifier.
  CanFrame seen = *frame;
  seen.id = (seen.id & 0x3FFFFFFFu) | (uint32_t(bus) << 30);
  if (!sent) TraceHist_AddCanFrame(seen);   // the layer traces only what an adapter took
  if (terminalThread && UCAN_TerminalFrameHook) UCAN_TerminalFrameHook(&seen);
  return sent;
}

namespace {
int Send(int bus, CanFrame* frame) { return CanDrv_TransmitFrame(bus, frame, true, true); }
}  // namespace

int CanDrv_InitBus(int bus, int kbitPerSec, int sjw, int fdKbitPerSec, int samplePoint) {
  lastStatus = 0;
  if (firstCall) {
    firstCall = 0;
    UCAN_RxCount = UCAN_TxCount = 0;
    std::memset(CanDrv_Settings, 0, sizeof CanDrv_Settings);
    CanDrv_ClearRxIdList();
  }
  if (ValidBus(bus)) CanDrv_BusRate[bus] = uint16_t(kbitPerSec);
  if (kbitPerSec == 0) {
    CanDrv_ControllerInitialised = 0;
    return 1;
  }
  PassOnLastError();
  if (ValidBus(bus)) CanDrv_Settings[bus] = {kbitPerSec, sjw, samplePoint, fdKbitPerSec};
  int ok = UCAN_InitCtrl(bus, kbitPerSec, fdKbitPerSec) ? 1 : 0;
  PassOnLastError();
  CanDrv_ControllerInitialised = ok;
  return ok;
}

int CanDrv_Exit() { return UCAN_Exit(); }

uint8_t CanDrv_GetStatus(int bus) {
  lastStatus = uint8_t(UCAN_Status(bus));
  return lastStatus;
}

void CanDrv_SetRxFilter(int bus, uint32_t code, uint32_t mask) {
  filterCode = code;
  filterMask = mask;
  if (UCAN_InterfaceType() == 0) return;
  if (!CanDrv_ControllerInitialised) {
    LogCanDriverMessage(MSGTYPE_INFO, "CANnot add id, controller not initialized");
    return;
  }
  if (!UCAN_SetRcvID(bus, code, mask)) PassOnLastError();
}

int CanDrv_GetRxFilterCode() { return int(filterCode); }
int CanDrv_GetRxFilterMask() { return int(filterMask); }

void CanDrv_ClearRxIdList() {
  for (auto& id : CanDrv_RxIdList) id = -1;
  CanDrv_DuplicateId = 0;
}

int CanDrv_AddRxId(uint32_t id) {
  CanDrv_DuplicateId = 0;
  int32_t key = int32_t(id & 0x3FFFFFFF);
  int result = 0;
  for (auto& entry : CanDrv_RxIdList) {
    if (entry == key) {
      CanDrv_DuplicateId = 1;
      break;
    }
    if (entry == -1) {
      entry = key;
      result = 1;
      break;
    }
  }
  UCAN_LastError[0] = 0;
  return result;
}

int CanDrv_RemoveRxId(uint32_t id) {
  int32_t key = int32_t(id & 0x3FFFFFFF);
  for (int i = 0; i < CANDRV_RX_IDS; ++i) {
    if (CanDrv_RxIdList[i] != key) continue;
    for (int j = i; j < CANDRV_RX_IDS - 1; ++j) CanDrv_RxIdList[j] = CanDrv_RxIdList[j + 1];
    CanDrv_RxIdList[CANDRV_RX_IDS - 1] = -1;
    UCAN_LastError[0] = 0;
    return 1;
  }
  return 0;
}

int CanDrv_ReadFrame(int bus) {
  if (!CanDrv_ReceptionOn()) return 0;
  return UCAN_GetRxFrame(bus, &CanDrv_RxBuffer) ? 1 : 0;
}

void CanDrv_SetRxHandler(CanDrv_RxHandlerFn handler) { rxHandler.store(handler); }
CanDrv_RxHandlerFn CanDrv_GetRxHandler() { return rxHandler.load(); }

int CanDrv_ServiceRx() {
  CanDrv_RxHandlerFn handler = rxHandler.load();
  if (!handler || !CanDrv_ReceptionOn()) return 0;
  // A handler that waits (and so pumps the tick driver) must not start a second drain inside this one.
  if (servicing.exchange(true)) return 0;
  int n = 0;
  CanFrame frame;
  // Bounded by one ring's worth, so that a sender faster than the handler cannot hold the tick here.
  while (n < UCAN_RX_RING_SIZE && UCAN_GetRxFrame(255, &frame)) {
    handler(&frame);
    ++n;
  }
  servicing.store(false);
  return n;
}

int CanDrv_SendTxBuffer(int bus) { return Send(bus, &CanDrv_TxBuffer); }

int CanDrv_SendFrame(int bus, CanFrame* frame) { return frame ? Send(bus, frame) : 0; }

void CanDrv_ClearFrame(CanFrame* frame) {
  if (!frame) return;
  frame->id = 0;
  frame->length = 8;
  frame->remote = 0;
  frame->flags = 0;
}

void CanDrv_CopyData(const void* source, void* destination, int length) {
  int words = (length + 3) / 4;
  if (words > 16) words = 16;
  if (words > 0) std::memcpy(destination, source, size_t(words) * 4);
}

int CanDrv_DlcToLength(int dlc) {
  static const int fd[] = {12, 16, 20, 24, 32, 48, 64};
  if (dlc >= 0 && dlc <= 8) return dlc;
  if (dlc >= 9 && dlc <= 15) return fd[dlc - 9];
  return 0;
}

int CanDrv_LengthToDlc(int length) {
  static const int limits[] = {12, 16, 20, 24, 32, 48, 64};
  if (length >= 0 && length <= 8) return length;
  for (int i = 0; i < 7; ++i)
    if (length >= 0 && length <= limits[i]) return 9 + i;
  return 0;
}

int CanDrv_HasFdDataRate(int bus) { return ValidBus(bus) && CanDrv_Settings[bus].fdKbitPerSec > 0 ? 1 : 0; }

int CanDrv_GetBitTiming(int, CanBitTiming* timing) {
  if (timing) std::memset(timing, 0, sizeof *timing);
  return 0;
}

// A bus carried by the LIN node of the serial port: the node listens from the attach on.
int CanDrv_AttachSerialLink(int bus, int attach, void* linNode) {
  if (!ValidBus(bus)) return 0;
  if (!linNode) return 1;
  return UCAN_AttachLinNode(bus, attach ? 0 : -1, linNode);
}
