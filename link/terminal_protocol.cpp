/*
 * Brings the terminal's CAN buses up from the user settings and moves received frames into the
 * signal FIFO. Frames arrive by three routes: the handler given to the driver, the polling loop
 * with its budget, and direct injection. Each route cuts the length to 8 bytes, or 64 for a CAN FD
 * frame, before CanRxFifoPut. Bus set-up clears the driver's receive identifier list, so
 * identifiers have to be registered after it. Many of the remaining functions give a fixed answer
 * and keep no state.
 */
#include "link/terminal_protocol.h"

#include <cstring>

#include "can/can_frame.h"
#include "can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "link/can_rx_monitors.h"
#include "link/can_signals.h"
#include "link/cvudp.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

namespace {
int cmdPortOn;
CvUDP_Instance terminalLink;
bool canFailureReported;
bool inCanRx;

void InitBusFromSettings(int index, int kbitPerSec) {
  const UserSettingsRec& us = APPL_UserSettings();
  CanDrv_InitBus(index, kbitPerSec, us.canSjw[index], us.canFdRate[index], us.canSam[index]);
}
}  // namespace

void KLV_Prot_InitCan2() {
  int rate = APPL_UserSettings().canBaud[1];
  // A rate outside 10..1667, such as 0 for an unused bus, leaves CAN2 as it was; the sentinel is
  // cleared either way.
  if (rate >= 10 && rate <= 1667) InitBusFromSettings(1, rate);
  CanSig_ClearRxIdSentinel();
}

int KLV_Prot_InitCanBuses(int busMask, int bitRate) {
  if (bitRate <= 0) bitRate = APPL_Bus1BitRate();
  // Read once, before any bus is touched, so the reporting below goes by the layer's state on
  // entry.
  bool layerUp = UCAN_IsInitialised() != 0;
  // Only bit 0 of the mask is tested here. CAN2 is set up further down on every call, whatever the
  // mask says.
  if ((!layerUp && !canFailureReported) || ResetRequests.fullProtInit) busMask = 0x0F;
  if (busMask & 1) InitBusFromSettings(0, bitRate);
  if (layerUp) {
    // Rearms the one-time report, so a layer that goes down later is logged again.
    canFailureReported = false;
    for (int bus = 0; bus < 2; ++bus) {
      int kbit = 0, fd = 0;
      char timing[256] = "";
      if (UCAN_GetBaudrate(bus, &kbit, &fd, int(sizeof timing), timing)) {
        LogMessage(LOG_INFO, "CAN%d configured for %d kbps, FD=%d kbps", bus + 1, kbit, fd);
        LogMessage(LOG_INFO, "CAN%d bit timing : %s", bus + 1, timing);
      } else if (bus == 0) {
        // Only the first bus counts as an error; a second bus that gives no baud rate is passed
        // over silently.
        LogMessage(LOG_ERROR, "Failed to configure CAN%d (%s) !", bus + 1, UCAN_LastError);
      }
    }
  } else if (!canFailureReported) {
    canFailureReported = true;
    LogSimMessage(2, "Error: Couldn't initialize CAN1 with %d kBit/sec !", bitRate);
  }
  CanDrv_ClearRxIdList();
  KLV_Prot_InitCan2();
  ResetRequests.fullProtInit = 0;
  return 1;
}
// Every frame the driver's receive service hands over goes into the signal FIFO at once, as the
// terminal's receive interrupt does. The simulator drains the driver in bursts of several ticks, more
// than the FIFO holds, so a full FIFO is decoded first instead of dropping the frame.
static void OnCanFrameReceived(const CanFrame* f) {
  int limit = (f->flags & CANFRAME_FLAG_FD) ? 64 : 8;
  int length = f->length > limit ? limit : f->length;
  if (CanSig_FifoCount() >= CANSIG_FIFO_SIZE - 1) CanSig_DrainRxFifo();
  CanRxFifoPut(f->id, f->timeStamp, length, f->data);
}
void KLV_Prot_InstallCanRxHandler() { CanDrv_SetRxHandler(&OnCanFrameReceived); }
void KLV_Prot_RefreshCmdPortSettings() {}
void KLV_Prot_SetCmdPortOn(int on) { cmdPortOn = on; }
int KLV_Prot_CmdPortOn() { return cmdPortOn; }
int KLV_Prot_AnswerPending() { return 0; }
uint32_t KLV_Prot_CmdPortTxId() { return 0xFFFF; }
void KLV_Prot_ResetState() { CrxInit(); }
int KLV_Prot_RegisterRxIds(int) { return 1; }
int KLV_Prot_FinishInit() { return 1; }
int KLV_Prot_TransferState() { return 0; }
int KLV_Prot_InjectCanFrame(const CanFrame& frame) {
  int limit = (frame.flags & CANFRAME_FLAG_FD) ? 64 : 8;
  int length = frame.length > limit ? limit : frame.length;
  // Counted before the FIFO is tried, so a frame refused with 0 still shows in the counter and in
  // the hook.
  ++UCAN_RxCount;
  if (UCAN_TerminalFrameHook) {   // the terminal's logger sees injected frames as received ones
    // The hook takes a non-const pointer, so it gets a copy; that copy still has the frame's uncut
    // length.
    CanFrame seen = frame;
    UCAN_TerminalFrameHook(&seen);
  }
  return CanRxFifoPut(frame.id, frame.timeStamp, length, frame.data);
}

// Frames from the CAN driver go on into the signal FIFO; the budget bounds one call's work.
void KLV_Prot_HandleCanRx(int maxFrames) {
  if (!CanDrv_ControllerInitialised) return;
  // Each read lands in the one CanDrv_RxBuffer, which the loop uses by reference; a nested call
  // would replace the frame under it.
  if (inCanRx) {
    LogMessage(LOG_ERROR, "KLV_Prot_HandleCanRx: Illegal recursive call !");
    return;
  }
  inCanRx = true;
  for (int i = 0; i < maxFrames; ++i) {
    if (!CanDrv_ReadFrame(255)) break;
    const CanFrame& f = CanDrv_RxBuffer;
    int limit = (f.flags & CANFRAME_FLAG_FD) ? 64 : 8;
    int length = f.length > limit ? limit : f.length;
    CanRxFifoPut(f.id, f.timeStamp, length, f.data);
  }
  inCanRx = false;
}
void KLV_Prot_ServeCmdPort() {}
void KLV_Prot_SendDuePdos() {}
int KLV_Prot_SendCanFrame(int, const CanFrame*) { return 0; }
int KLV_Prot_TakeRemoteControlRequest() { return 0; }
int KLV_Prot_SessionFlag() { return 0; }
CvUDP_Instance* KLV_Prot_CvUdpInstance() { return &terminalLink; }
uint32_t KLV_Prot_CvUdpBlockHook(CvUDP_Instance*, intptr_t, int, int, const uint8_t*) { return 0; }

#include "terminal/script/calc_arg.h"
int32_t CalcUdpComponent(int mode) { return CalcSkipComponent(mode); }
