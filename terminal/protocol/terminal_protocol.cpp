#include "terminal/protocol/terminal_protocol.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "terminal/can/can_frame.h"
#include "terminal/host/can_simulator_feed.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/host/can_controller.h"
#include "terminal/can/can_rx_monitors.h"
#include "terminal/can/can_signals.h"
#include "terminal/host/cvudp_link.h"
#include "terminal/host/transfer_client.h"
#include "terminal/can/pdo_channels.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/prot_can_settings.h"
#include "terminal/protocol/remote_screen.h"
#include "terminal/host/remote_control.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/protocol/xmodem_shell.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/message_box.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_test.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/prn_generator.h"
#include "terminal/system/sys_diag.h"
#include "terminal/script/script_can.h"

KlvProtRec KlvProt;

namespace {
// Guards the hand-over of complete lines between the CAN-via-UDP receive thread and the owner.
std::mutex lineLock;
CvUDP_Instance terminalLink;
bool (*fileOwnerTryLock)() = nullptr;   // the lock of the thread that owns the drives, when there is one
void (*fileOwnerUnlock)() = nullptr;
bool canFailureReported;
bool inCanRx, inServe;
bool scriptTookFrame;   // set by HandleCanRxMsg when a script handler consumed the frame
uint8_t lastCanStatus;
uint16_t configuredRxId = 0x7F1, configuredTxId = 0x7F0;
int configuredNodeId = 2;
// A UDP line that spans several blocks, with its line end, under lineLock: what fits, whether it
// went on beyond that, and its last byte (a full block may end in CR and the next bring the LF).
char udpJoin[KLV_LINE_SIZE];
int udpJoinLength;
bool udpJoinCut;
uint8_t udpJoinLast;
// Refused UDP lines the main task has yet to answer.
std::atomic<int> udpRefusedUnanswered;
// Application blocks the CAN-via-UDP receive thread hands over, with their sender, in the order they
// came; the owner takes them in KLV_Prot_HandleCanRx, where it takes the link's CAN frames too (the
// blocks change the terminal's transfer state, which belongs to the owner). Under udpBlockLock.
struct UdpBlock {
  uint8_t data[CVUDP_MAX_RX_PAYLOAD];
  int n;
  uint8_t ip[4];
  uint16_t port;
};
constexpr int kUdpBlocks = 64;
std::mutex udpBlockLock;
UdpBlock udpBlocks[kUdpBlocks];
int udpBlockFirst, udpBlockCount;
std::atomic<uint32_t> udpBlocksLost;

struct UdpOverride {
  bool set;
  int mode;
  uint8_t remoteIp[4], localIp[4];
  uint16_t remotePort, localPort;
  char allowed[128];
} udpOverride{false, 0, {}, {}, 0, 0, "127.0.0.1"};

uint16_t Tick16() { return TimState.ticks16; }

void InitBusFromSettings(int index, int kbitPerSec) {
  const UserSettingsRec& us = APPL_UserSettings();
  CanDrv_InitBus(index, kbitPerSec, us.canSjw[index], us.canFdRate[index], us.canSam[index]);
}

void (*serveStepHook)(int step, const char* line) = nullptr;
void ServeStep(int step, const char* line) {
  if (serveStepHook) serveStepHook(step, line);
}

// A line that finds both line buffers taken is lost: it is counted and logged, never dropped
// without a word (the sender overran the two lines it may have in flight). Under lineLock.
void LineLost(const char* text, int length) {
  ++KlvProt.errors;
  LogMessage(LOG_ERROR, "Transfer Error: both line buffers full, line lost: \"%.*s\"", length < 40 ? length : 40, text);
}

// A complete line goes into the first free line buffer; with both taken it is lost. Under lineLock.
void StoreCompleteLine(const char* text, int length) {
  int pending = KlvProt.pending.load();
  char* target = !(pending & 1) ? KlvProt.line1 : !(pending & 2) ? KlvProt.line2 : nullptr;
  if (!target) {
    LineLost(text, length);
    return;
  }
  if (length > KLV_LINE_SIZE - 1) length = KLV_LINE_SIZE - 1;
  std::memcpy(target, text, size_t(length));
  target[length] = 0;
  KlvProt.pending.store(pending | (target == KlvProt.line1 ? 1 : 2));
}

// A complete line without its line end, from either medium. A line longer than the receive line (a
// sender keeps its lines to KLV_LINE_SIZE - 2 characters and the line end), or one that was cut on
// the way in, is refused whole, counted and logged: a cut line would be taken for another command.
// 1 when the line was stored or lost for want of a buffer, 0 when it was refused. Under lineLock.
int TakeCompleteLine(const char* text, int length, bool cut) {
  if (cut || length > KLV_LINE_SIZE - 2) {
    ++KlvProt.errors;
    LogMessage(LOG_ERROR, "Transfer Error: line longer than %d characters refused: \"%.*s\"", KLV_LINE_SIZE - 2,
               length < 40 ? length : 40, text);
    return 0;
  }
  StoreCompleteLine(text, length);
  return 1;
}

bool AckHandling() {
  int medium = TransferState.medium;
  if (medium == MEDIUM_UDP) return true;
  return medium == MEDIUM_CAN && KlvProt.cmdPortTxId != 0xFFFF;
}

// The next piece of the picture being sent (at most `most` bytes); after the last one the sender
// listens for the next request again.
void SendScreenshotPiece(int most) {
  const uint8_t* image = LCD_ShownFrameBuffer();
  int size = LCD_GetWidth() * LCD_GetHeight() * 2;
  if (size > int(LCD_FRAMEBUFFER_SIZE)) size = int(LCD_FRAMEBUFFER_SIZE);
  int piece = size < most ? size : most;
  if (size - KlvProt.screenshotOffset < piece) piece = size - KlvProt.screenshotOffset;
  if (image && piece > 0) SendCmdBytes(image + KlvProt.screenshotOffset, piece);
  KlvProt.lastTxTick = Tick16();
  KlvProt.awaitingAck = 1;
  KlvProt.screenshotOffset += piece;
  if (KlvProt.screenshotOffset >= size) {
    KlvProt.screenshotState = 2;
    KlvProt.screenshotOffset = -1;
    KlvProt.rxLength = 0;
  }
}

void ServeScreenshotRequest(const CanFrame& f) {
  if (f.length == 0) return;
  if ((f.data[0] == '!' && KlvProt.screenshotState == 1) ||
      (f.length >= 8 && std::memcmp(f.data, "!send_sc", 8) == 0)) {
    KlvProt.screenshotState = 2;
    KlvProt.screenshotOffset = -1;
    KlvProt.rxLength = 0;
  }
  if (KlvProt.screenshotState == 1 && KlvProt.screenshotOffset >= 0) {
    SendScreenshotPiece(128);
    return;
  }
  if (KlvProt.screenshotState != 2) return;
  for (int i = 0; i < f.length && i < 8; ++i) {
    if (KlvProt.rxLength < 4104) KlvProt.rxLine[KlvProt.rxLength++] = char(f.data[i]);
    if (f.data[i] != '\n') continue;
    KlvProt.rxLine[KlvProt.rxLength] = 0;
    if (std::strncmp(KlvProt.rxLine, "!send_screenshot!", 17) == 0) {
      char header[80];
      int n = BuildScreenshotHeader(header, sizeof header);
      KlvProt.screenshotState = 1;
      KlvProt.screenshotOffset = 0;
      SendCmdBytes(reinterpret_cast<const uint8_t*>(header), n);
    } else if (std::strncmp(KlvProt.rxLine, "!exit!", 6) == 0) {
      KlvProt.screenshotState = 0;
    }
    KlvProt.rxLength = 0;
  }
}

bool FileTransferServerOnCan() {
  XModemSession* s = XMODEM_ShellSession();
  return s && XMODEM_IsActive(s) && XMODEM_SessionMedium(s) >= 1 && XMODEM_SessionMedium(s) <= 4;
}

// A received frame: the protocol and the script's handlers first, then the signal FIFO, whatever the
// protocol did, unless a script handler consumed the frame. With drainWhenFull a full FIFO is decoded
// first instead of refusing the frame. 1 when the frame was taken, 0 when the FIFO refused it.
int OfferFrame(CanFrame* frame, bool drainWhenFull) {
  scriptTookFrame = false;
  HandleCanRxMsg(frame);
  if (scriptTookFrame) return 1;
  int limit = (frame->flags & CANFRAME_FLAG_FD) ? 64 : 8;
  int length = frame->length > limit ? limit : frame->length;
  if (drainWhenFull && CanSig_FifoCount() >= CANSIG_FIFO_SIZE - 1) CanSig_DrainRxFifo();
  return CanRxFifoPut(frame->id, frame->timeStamp, length, frame->data);
}

// One frame taken from a source.
void TakeFrame(CanFrame frame) {
  ++KlvProt.framesReceived;
  OfferFrame(&frame, true);
}

// Every frame the driver's receive service hands over takes the receive road at once, as the
// terminal's receive interrupt does.
void OnCanFrameReceived(const CanFrame* f) { TakeFrame(*f); }

const char* const kCanStatusTexts[8] = {
    "CAN-Error: Hardware Fault, st=0x%02X .", "CAN-Error: Rx Overflow, st=0x%02X .",
    "CAN-Error: Tx Overflow, st=0x%02X .",    "CAN-Error: IRQ failed, st=0x%02X .",
    "CAN-Error: No TX-acknowledge, st=0x%02X .", "CAN-Error: any BUS-Error, st=0x%02X .",
    "CAN-Warng: status=0x%02X .",             "CAN-Error: Bus-Off, st=0x%02X ."};

void CheckCanStatus() {
  uint8_t status = CanDrv_GetStatus(0);
  if (status == lastCanStatus) return;
  uint8_t fresh = uint8_t(status & ~lastCanStatus);
  for (int bit = 0; bit < 8; ++bit)
    if (fresh & (1 << bit)) LogMessage(bit == 6 ? LOG_WARNING : LOG_ERROR, kCanStatusTexts[bit], status);
  if (!fresh) LogMessage(LOG_WARNING, "CAN-Warng: status changed: new=0x%02X, old=0x%02X .", status, lastCanStatus);
  lastCanStatus = status;
}

// Line characters that arrive while both line buffers are full wait here without their
// acknowledge until the main task has taken a line: the sender waits for each frame's acknowledge,
// so nothing of a program is lost however fast its frames come.
constexpr int kHeldFrames = 64;
CanFrame heldFrames[kHeldFrames];
int heldFirst, heldCount;

void ClearReceiveState() {
  std::lock_guard<std::mutex> guard(lineLock);
  heldFirst = heldCount = 0;
  KlvProt.pending = 0;
  KlvProt.rxLength = 0;
  KlvProt.rxTooLong = false;
  KlvProt.rxLine[0] = 0;
  udpJoinLength = 0;
  udpJoinCut = false;
  udpRefusedUnanswered = 0;
  KlvProt.udpLinesOpen = 0;
}

// A UDP block that answers a line of ours: a lone acknowledge byte or the end of a peer's line.
void UdpLineAnswered() {
  int open = KlvProt.udpLinesOpen.load();
  while (open > 0 && !KlvProt.udpLinesOpen.compare_exchange_weak(open, open - 1)) {}
}
}  // namespace

const char* TransferMediumName(int medium) {
  switch (medium) {
    case MEDIUM_CAN: return "CAN";
    case MEDIUM_3964R: return "3964R";
    case MEDIUM_RS232: return "RS-232";
    case MEDIUM_YMODEM: return "YMODEM";
    case MEDIUM_YMODEM_TCP: return "YMODEM/TCP";
    case MEDIUM_UDP: return "UDP";
    case MEDIUM_FILE: return "FILE";
    default: return "?medium?";
  }
}

int FileTransferChannelOfMedium(int medium) {
  switch (medium) {
    case MEDIUM_CAN: return 18;
    case MEDIUM_3964R:
    case MEDIUM_YMODEM: return 17;
    case MEDIUM_YMODEM_TCP: return 36;
    case MEDIUM_UDP: return 128;
    default: return 0;
  }
}

void KLV_Prot_ConfigureCmdPort(uint32_t rxId, uint32_t txId) {
  configuredRxId = uint16_t(rxId > 0xFFFF ? 0xFFFF : rxId);
  configuredTxId = uint16_t(txId > 0xFFFF ? 0xFFFF : txId);
  KLV_Prot_RefreshCmdPortSettings();
}

void KLV_Prot_ConfigureNodeId(int nodeId) { configuredNodeId = nodeId; }

void KLV_Prot_InitCan2() {
  int rate = APPL_UserSettings().canBaud[1];
  if (rate >= 10 && rate <= 1667) InitBusFromSettings(1, rate);
  CanSig_ClearRxIdSentinel();
}

int KLV_Prot_InitCanBuses(int busMask, int bitRate) {
  if (bitRate <= 0) bitRate = APPL_Bus1BitRate();
  bool layerUp = UCAN_IsInitialised() != 0;
  if ((!layerUp && !canFailureReported) || ResetRequests.fullProtInit) busMask = 0x0F;
  if (busMask & 1) InitBusFromSettings(0, bitRate);
  if (layerUp) {
    canFailureReported = false;
    for (int bus = 0; bus < 2; ++bus) {
      int kbit = 0, fd = 0;
      char timing[256] = "";
      if (UCAN_GetBaudrate(bus, &kbit, &fd, int(sizeof timing), timing)) {
        LogMessage(LOG_INFO, "CAN%d configured for %d kbps, FD=%d kbps", bus + 1, kbit, fd);
        LogMessage(LOG_INFO, "CAN%d bit timing : %s", bus + 1, timing);
      } else if (bus == 0) {
        LogMessage(LOG_ERROR, "Failed to configure CAN%d (%s) !", bus + 1, UCAN_LastError);
      }
    }
  } else if (!canFailureReported) {
    canFailureReported = true;
    // Without an interface there is nothing that failed: the start-up said so in one line.
    if (UCAN_InterfaceType() != CANINTF_NONE)
      LogSimMessage(2, "Error: Couldn't initialize CAN1 with %d kBit/sec !", bitRate);
  }
  CanDrv_ClearRxIdList();
  ScriptCanResetWarnings();
  KLV_Prot_InitCan2();
  ResetRequests.fullProtInit = 0;
  return 1;
}

void KLV_Prot_InstallCanRxHandler() { CanDrv_SetRxHandler(&OnCanFrameReceived); }
void KLV_Prot_RefreshCmdPortSettings() {
  KlvProt.cmdPortRxId = configuredRxId;
  KlvProt.cmdPortTxId = configuredTxId;
}
void KLV_Prot_SetCmdPortOn(int on) { KlvProt.cmdPortEnabled = on; }
int KLV_Prot_CmdPortOn() { return KlvProt.cmdPortEnabled; }
int KLV_Prot_AnswerPending() { return KlvProt.preambleAnswer[0] != 0 || KlvProt.pending.load() != 0; }
uint32_t KLV_Prot_CmdPortTxId() { return KlvProt.cmdPortTxId; }

void KLV_Prot_Reset() {
  KLV_Prot_ResetTransferMarks();
  KlvProt.framesSent = KlvProt.framesReceived = KlvProt.errors = 0;
  ClearReceiveState();
  KlvProt.sendBusy = 0;
  KlvProt.remoteActive = KlvProt.toolPresent = KlvProt.escHeld = 0;
  KlvProt.prevKeyByte = 0;
  KlvProt.ftWrite = KlvProt.ftRead = 0;
  KlvProt.preState = KlvProt.preCount = KlvProt.preLength = 0;
  KlvProt.preambleAnswer[0] = 0;
  KLV_Prot_ResetNmtState();
  // CANopen allows node ids 1..127 only; anything else would make the terminal answer as no node.
  KlvProt.nodeId = (configuredNodeId <= 0 || configuredNodeId > 127) ? 1 : configuredNodeId;
  CheckDataIntegrity(7, __LINE__);
}

void KLV_Prot_ResetState() {
  CrxInit();
  KLV_Prot_Reset();
}

int KLV_Prot_FinishInit() { return 1; }
// 1 while a program comes in line by line: its tables are half written, nothing may work on them.
int KLV_Prot_TransferState() { return Reception_Active() ? 1 : 0; }

int KLV_Prot_InjectCanFrame(const CanFrame& frame) {
  CanFrame f = frame;
  f.timeStamp = UCAN_GetTimeStamp();   // received now, on the CAN layer's clock like an adapter's frame
  ++UCAN_RxCount;
  if (UCAN_TerminalFrameHook) {   // the terminal's logger sees injected frames as received ones
    CanFrame seen = f;
    UCAN_TerminalFrameHook(&seen);
  }
  return OfferFrame(&f, false);
}

int KLV_Prot_InjectReplayFrame(const CanFrame& frame) {
  CanFrame f = frame;
  CanDrv_RxBuffer = f;   // the shared copy of the frame that reached the reception last
  if (HandleCanRxMsg(&f)) return 1;
  if ((f.id & 0xFFFF) == KlvProt.cmdPortRxId && KlvProt.cmdPortRxId != 0xFFFF) return 1;
  int limit = (f.flags & CANFRAME_FLAG_FD) ? 64 : 8;
  return CanRxFifoPut(f.id, f.timeStamp, f.length > limit ? limit : f.length, f.data);
}

// Receive-ID registration of the command port (the PDO part is in pdo_channels.cpp).
void KLV_Prot_RegisterCmdPortIds() {
  KlvProt.ackEnabled = 0;
  KlvProt.lastRxByte = 0;
  KlvProt.awaitingAck = 0;
  if (KlvProt.cmdPortRxId != 0xFFFF) CanDrv_AddRxId(KlvProt.cmdPortRxId);
  if (KlvProt.textStreamRxId != -1) CanDrv_AddRxId(uint32_t(KlvProt.textStreamRxId));
}

void RxCmdLineChar(int index, uint8_t c) {
  if (c >= 0x10 && c <= 0x1F && index == 0) {
    if (TransferState.medium != MEDIUM_UDP) {
      uint8_t expected = uint8_t(0x10 | (KlvProt.framesInLine & 0x0F));
      if (c != expected) {
        if (c == 0x13) {
          KBD_PutKey(73);
          c = 0;
        } else {
          ++KlvProt.errors;
          LogMessage(LOG_INFO, "Transfer Error: wrong ack, rcvd=%02X, expct=%02X.", c, expected);
        }
      }
    }
  } else if (c == '\r' || c == '\n') {
    if (KlvProt.rxLength > 0 || APPL_ImportingScript()) {
      // The zero counts like a character for the acknowledge; the line keeps room for it, so that
      // rxLength never reaches the end of the line, however many line ends come.
      if (KlvProt.rxLength < KLV_LINE_SIZE - 1) {
        KlvProt.rxLine[KlvProt.rxLength++] = 0;
        KlvProt.ackValue = uint8_t(0x10 | (((KlvProt.rxLength + 7) / 8) & 0x0F));
      }
      if (KlvProt.lastRxByte == '\r' && c == '\n') {
        KlvProt.rxLine[KLV_LINE_SIZE - 1] = 0;
        {
          std::lock_guard<std::mutex> guard(lineLock);
          TakeCompleteLine(KlvProt.rxLine, int(std::strlen(KlvProt.rxLine)), KlvProt.rxTooLong);
        }
        KlvProt.rxLength = 0;
        KlvProt.rxTooLong = false;
      }
    }
  } else if (c >= 0x20) {
    if (KlvProt.rxLength == 0) KlvProt.rxTooLong = false;   // a new line, also after a reset from elsewhere
    if (KlvProt.pending.load() != 3 && KlvProt.rxLength < KLV_LINE_SIZE - 2) {
      KlvProt.rxLine[KlvProt.rxLength++] = char(c);
      KlvProt.ackValue = uint8_t(0x10 | (((KlvProt.rxLength + 7) / 8) & 0x0F));
    } else if (KlvProt.pending.load() != 3) {
      KlvProt.rxTooLong = true;   // a cut line would be taken for another command: it is refused whole
    }
  }
  KlvProt.lastRxByte = c;
}

namespace {
void TakeCmdPortFrame(const CanFrame& f, int length) {
  ++KlvProt.peerHeard;
  KlvProt.ackReceived = 1;
  KlvProt.awaitingAck = 0;
  KlvProt.lastTxTick = 0;
  KlvProt.ackValue = 0;
  for (int i = 0; i < length; ++i) {
    if (KlvProt.remoteActive && !KlvProt.toolPresent) RemoteKeyboardChar(f.data[i]);
    RxCmdLineChar(i, f.data[i]);
  }
  bool loneAck = length == 1 && f.data[0] >= 0x10 && f.data[0] <= 0x1F;
  if (KlvProt.ackEnabled && length > 0 && !loneAck && !KlvProt.awaitingAck && KlvProt.cmdPortTxId != 0xFFFF) {
    if (!(KlvProt.txLeft > 0 && ContinueSendingCmd())) {
      CanFrame ack;
      CanDrv_ClearFrame(&ack);
      ack.id = KlvProt.cmdPortTxId;
      ack.length = KlvProt.ackValue ? 1 : 0;
      ack.data[0] = KlvProt.ackValue;
      KLV_Prot_SendCanFrame(0, &ack);
      KlvProt.awaitingAck = 1;
      KlvProt.lastTxTick = Tick16();
    }
  }
}

void HoldCmdPortFrame(const CanFrame& f) {
  if (heldCount == kHeldFrames) {   // a sender that ignores the missing acknowledges
    ++KlvProt.errors;
    return;
  }
  heldFrames[(heldFirst + heldCount++) % kHeldFrames] = f;
}

void TakeHeldCmdPortFrames() {
  while (heldCount > 0 && KlvProt.pending.load() != 3) {
    CanFrame f = heldFrames[heldFirst];
    heldFirst = (heldFirst + 1) % kHeldFrames;
    --heldCount;
    TakeCmdPortFrame(f, f.length > 8 ? 8 : f.length);
  }
}
}  // namespace

int HandleCanRxMsg(CanFrame* frame) {
  if (!frame) return 0;
  CanFrame& f = *frame;
  ++KlvProt.framesHandled;
  CanSim_QueueSeenFrame(CanId_Bus(f.id), &f, 1);
  if (CanTest_Active) CanTest_PushFrame(1, &f);
  uint32_t id = f.id;
  bool cmdPortFrame = (id == KlvProt.cmdPortRxId || id == KlvProt.cmdPortTxId) &&
                      (KlvProt.cmdPortEnabled || KlvProt.screenshotState != 0);
  // The script's CAN handlers are offered every frame that is not the command port's own.
  if (!cmdPortFrame && ScriptCanRxDispatch(f)) {
    scriptTookFrame = true;
    return 1;
  }
  if (PDO_StoreRxFrame(f)) return 1;
  if ((id & 0xFFFF) == KlvProt.cmdPortRxId && KlvProt.cmdPortRxId != 0xFFFF) {
    int length = f.length > 8 ? 8 : f.length;
    // The tool's own live services take the port's bytes while they run.
    if (ScreenshotExpected() || RemoteLink.active) {
      if (ScreenshotExpected()) ReceiveScreenshotBytes(f.data, length);
      else
        for (int i = 0; i < length; ++i) RemoteControlRxByte(MEDIUM_CAN, f.data[i], nullptr);
      return 0;
    }
    int content = TransferState.content;
    if (FTU_TakesCanBytes() && content != 16 && content != 32 && content != 1) {
      // The tool's file-transfer client works over CAN: its receive ring takes the bytes.
      FTU_PutRxBytes(f.data, length);
    } else if (KlvProt.screenshotState != 0) {
      ServeScreenshotRequest(f);
    } else if (!KlvProt.cmdPortEnabled && TransferState.content != 16) {
      // a disabled port only listens for the wake-up preamble
    } else if (!FileTransferServerOnCan() || KlvProt.sendBusy || KlvProt.remoteActive) {
      bool loneAck = length == 1 && f.data[0] >= 0x10 && f.data[0] <= 0x1F;
      if (!loneAck && length > 0 && (heldCount > 0 || KlvProt.pending.load() == 3)) HoldCmdPortFrame(f);
      else TakeCmdPortFrame(f, length);
    } else {
      for (int i = 0; i < length; ++i) {
        KlvProt.ftRing[KlvProt.ftWrite] = f.data[i];
        KlvProt.ftWrite = (KlvProt.ftWrite + 1) % 2048;
        ShellInput_Put(f.data[i]);
      }
    }
    if ((length == 8 && f.data[0] == 'x' && f.data[1] == 'x') || KlvProt.preState != 0) {
      for (int i = 0; i < length; ++i) RxPrnPreambleChar(f.data[i], MEDIUM_CAN);
    } else {
      KlvProt.preState = 0;
    }
  }
  // The display's pop-up takes the text stream of its CAN identifier (bus bits aside), but not while
  // a transfer holds the terminal.
  if (KlvProt.textStreamRxId != -1 && (id & ~0xC0000000u) == uint32_t(KlvProt.textStreamRxId) && RunMode != 3)
    PopupFeed(f.data, f.length > 8 ? 8 : f.length);
  return 0;
}

namespace {
uint32_t HandleUdpBlock(CvUDP_Instance* inst, const uint8_t senderIp[4], uint16_t senderPort, int n,
                        const uint8_t* data);

void TakeHandedOverUdpBlocks() {
  static UdpBlock block;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(udpBlockLock);
      if (udpBlockCount == 0) break;
      block = udpBlocks[udpBlockFirst];
      udpBlockFirst = (udpBlockFirst + 1) % kUdpBlocks;
      --udpBlockCount;
    }
    HandleUdpBlock(&terminalLink, block.ip, block.port, block.n, block.data);
  }
  if (uint32_t lost = udpBlocksLost.exchange(0))
    LogMessage(LOG_ERROR, "CAN-via-UDP: %u application blocks lost, the terminal did not take them in time.",
               unsigned(lost));
}
}  // namespace

void KLV_Prot_DropUdpInput() {
  {
    std::lock_guard<std::mutex> guard(udpBlockLock);
    udpBlockFirst = udpBlockCount = 0;
  }
  ClearReceiveState();
}

void KLV_Prot_HandleCanRx(int maxFrames) {
  if (!CanDrv_ReceptionOn() && !terminalLink.slot) return;
  if (inCanRx) {
    LogMessage(LOG_ERROR, "KLV_Prot_HandleCanRx: Illegal recursive call !");
    return;
  }
  inCanRx = true;
  TakeHandedOverUdpBlocks();
  CvUDP_TftpPoll(&terminalLink);
  if (CanDrv_ControllerInitialised) CheckCanStatus();
  for (int i = 0; i < maxFrames; ++i) {
    bool any = false;
    if (CanDrv_ReadFrame(255)) {
      TakeFrame(CanDrv_RxBuffer);
      any = true;
    }
    const CanFrame* udpFrame = nullptr;
    if (CvUDP_PeekRxFrame(&terminalLink, &udpFrame) && udpFrame) {
      CanFrame copy = *udpFrame;
      CvUDP_DropRxFrame(&terminalLink);
      TakeFrame(copy);
      any = true;
    }
    if (!any || (KlvProt.pending.load() & 1)) break;
  }
  inCanRx = false;
}

int ContinueSendingCmd() {
  if (KlvProt.txLeft <= 0) return 0;
  int medium = TransferState.medium;
  if (medium == MEDIUM_UDP) {
    int n = KlvProt.txLeft < KLV_MAX_UDP_LINE_BLOCK ? KlvProt.txLeft : KLV_MAX_UDP_LINE_BLOCK;
    KlvProt.ackReceived = 0;
    // The line is open before its last block leaves: the answer may come before the send returns.
    bool last = n == KlvProt.txLeft;
    if (last) ++KlvProt.udpLinesOpen;
    if (!CvUDP_SendBlock(&terminalLink, CVUDP_KLV_APP, KlvProt.txBuffer + KlvProt.txPos, n)) {
      if (last) UdpLineAnswered();
      return 0;
    }
    KlvProt.txPos += n;
    KlvProt.txLeft -= n;
    ++KlvProt.framesSent;
    ++KlvProt.framesInLine;
    KlvProt.awaitingAck = 1;
    return 1;
  }
  if (medium == MEDIUM_CAN && KlvProt.cmdPortTxId != 0xFFFF) {
    CanFrame f;
    CanDrv_ClearFrame(&f);
    f.id = KlvProt.cmdPortTxId;
    int n = KlvProt.txLeft < 8 ? KlvProt.txLeft : 8;
    f.length = uint8_t(n);
    std::memcpy(f.data, KlvProt.txBuffer + KlvProt.txPos, size_t(n));
    KLV_Prot_SendCanFrame(0, &f);
    KlvProt.txPos += n;
    KlvProt.txLeft -= n;
    KlvProt.ackReceived = 0;
    ++KlvProt.framesInLine;
    KlvProt.lastTxTick = Tick16();
    KlvProt.awaitingAck = 1;
    return 1;
  }
  return 0;
}

int KLV_Prot_SendUdpBytes(const uint8_t* bytes, int n) {
  if (!bytes || n <= 0) return 0;
  for (int off = 0; off < n; off += KLV_MAX_UDP_LINE_BLOCK) {
    int piece = n - off < KLV_MAX_UDP_LINE_BLOCK ? n - off : KLV_MAX_UDP_LINE_BLOCK;
    if (!CvUDP_SendBlock(&terminalLink, CVUDP_KLV_APP, bytes + off, piece)) return 0;
  }
  return 1;
}

int SendCmdBytes(const uint8_t* bytes, int n) {
  if (!bytes || n <= 0) return 0;
  if (TransferState.medium == MEDIUM_UDP) return KLV_Prot_SendUdpBytes(bytes, n);
  if (KlvProt.cmdPortTxId == 0xFFFF) return 0;
  int all = 1;
  for (int off = 0; off < n; off += 8) {
    CanFrame f;
    CanDrv_ClearFrame(&f);
    f.id = KlvProt.cmdPortTxId;
    f.length = uint8_t(n - off < 8 ? n - off : 8);
    std::memcpy(f.data, bytes + off, f.length);
    if (!KLV_Prot_SendCanFrame(0, &f)) all = 0;
  }
  return all;
}

int SendCmdStr(const char* text, int length) {
  if (!KlvProt.cmdPortEnabled || KlvProt.sendBusy || !text) return 0;
  if (length != 0xFFFF && (length <= 0 || length > KLV_LINE_SIZE)) return 0;
  bool acks = AckHandling();
  KlvProt.sendBusy = 1;
  if (acks && KlvProt.lastTxTick != 0 && uint16_t(Tick16() - KlvProt.lastTxTick) <= 1) {
    BIOS_Idle10ms();
    KLV_Prot_HandleCanRx(10);
  }
  int n;
  if (length == 0xFFFF) {
    n = int(strnlen(text, KLV_LINE_SIZE));
    if (n > KLV_LINE_SIZE - 2) n = KLV_LINE_SIZE - 2;
    std::memcpy(KlvProt.txBuffer, text, size_t(n));
    if (n == 0 || (uint8_t(KlvProt.txBuffer[n - 1]) >= 0x20 && n < KLV_LINE_SIZE - 2)) {
      KlvProt.txBuffer[n++] = '\r';
      KlvProt.txBuffer[n++] = '\n';
    }
  } else {
    n = length;
    std::memcpy(KlvProt.txBuffer, text, size_t(n));
  }
  if (!acks) {
    KlvProt.sendBusy = 0;
    return 0;
  }
  KlvProt.txPos = 0;
  KlvProt.txLeft = n;
  KlvProt.framesInLine = 0;
  int64_t start = Plat_NowNs();
  int result = 1;
  // The peer keeps two complete lines and loses a third, and it answers each line only once it has
  // served it: over UDP a new line waits while two are unanswered, so a slow peer (or an acknowledge
  // that came after the 200 ms below) never costs a line. Only a peer silent for the whole send time
  // is sent to regardless.
  if (TransferState.medium == MEDIUM_UDP) {
    while (KlvProt.udpLinesOpen.load() >= 2 && Plat_NowNs() - start < 10'000'000'000LL && !TerminalTerminating) {
      KLV_Prot_HandleCanRx(10);
      if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
      Plat_SleepMs(1);
    }
  }
  while (KlvProt.txLeft > 0) {
    if (!ContinueSendingCmd()) {
      // A failed block stays pending and is tried again after a pause.
      BIOS_Idle10ms();
    }
    if (Plat_NowNs() - start > 10'000'000'000LL) {
      result = 0;
      break;
    }
    // Over UDP the receiver answers the whole line, not its blocks, and the window of two lines in
    // flight (above) paces the lines: a line does not wait for its own answer.
    if (TransferState.medium == MEDIUM_UDP) continue;
    int64_t pieceStart = Plat_NowNs();
    while (!KlvProt.ackReceived && Plat_NowNs() - pieceStart < 200'000'000LL && !TerminalTerminating) {
      KLV_Prot_HandleCanRx(10);
      if (KlvProt.ackReceived) break;
      if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
      Plat_SleepMs(1);
    }
  }
  if (result) LogCmdPortTx(reinterpret_cast<const uint8_t*>(KlvProt.txBuffer), uint16_t(n));
  KlvProt.txLeft = 0;
  KlvProt.sendBusy = 0;
  return result;
}

namespace {
void AnswerUdpLineWithoutAnswer() {
  const uint8_t ack = 0x10;
  CvUDP_SendBlock(&terminalLink, CVUDP_KLV_APP, &ack, 1);
  LogCmdPortTx(&ack, 1);
}
}  // namespace

namespace {
bool ToolCommandDuringRemoteControl(const char* line) {
  for (const char* c : {"!remote_keyboard!", "!send_screenshot!", "!connect!", "!exit!"})
    if (std::strncmp(line, c, std::strlen(c)) == 0) return true;
  return false;
}

bool RemoteKeysOverUdp() {
  return KlvProt.remoteActive && !KlvProt.toolPresent && TransferState.medium == MEDIUM_UDP &&
         KlvProt.keyboardChannel == FileTransferChannelOfMedium(MEDIUM_UDP);
}
}  // namespace

void KLV_Prot_ServeCmdPort() {
  if (!KlvProt.cmdPortEnabled && !KlvProt.preambleAnswer[0]) return;
  if (FTU_IsActive()) return;   // the file-transfer client has the command port
  if (inServe) {
    LogMessage(LOG_ERROR, "KLV_Prot_ServeCmdPort: Illegal recursive call !");
    return;
  }
  inServe = true;
  if (KlvProt.preambleAnswer[0]) {
    static char answer[KLV_LINE_SIZE];
    std::snprintf(answer, sizeof answer, "%s", KlvProt.preambleAnswer);
    KlvProt.preambleAnswer[0] = 0;
    SendCmdStr(answer, 0xFFFF);
  }
  if (!KlvProt.sendBusy) {
    // Taking line 1 and moving line 2 up is one step under the line lock, and the line is answered
    // only afterwards: a sender with two lines in flight puts its next line into the freed buffer
    // behind the older one, never in front of it.
    static char line[KLV_LINE_SIZE];
    bool took = false;
    {
      std::lock_guard<std::mutex> guard(lineLock);
      int pending = KlvProt.pending.load();
      if (pending & 1) {
        std::memcpy(line, KlvProt.line1, sizeof line);
        took = true;
        pending &= ~1;
      }
      if (pending == 2) {
        std::memcpy(KlvProt.line1, KlvProt.line2, sizeof KlvProt.line1);
        pending = 1;
      }
      KlvProt.pending.store(pending);
    }
    // Over UDP a remote keyboard's keys come as blocks of their own: they are keys, not lines; a
    // command among them ("!remote_keyboard!" again) is still handled as one.
    if (took && RemoteKeysOverUdp()) {
      line[KLV_LINE_SIZE - 1] = 0;
      // The tool's own requests during the session are commands only: typed, their letters would
      // reach the application as keys.
      const bool command = ToolCommandDuringRemoteControl(line);
      if (!command)
        for (const char* k = line; *k && RemoteKeysOverUdp(); ++k) RemoteKeyboardChar(uint8_t(*k));
      took = line[0] == '!';
    }
    if (took) {
      ServeStep(KLV_SERVE_LINE_TAKEN, line);
      line[KLV_LINE_SIZE - 1] = 0;
      int length = int(std::strlen(line));
      if (length > 0 || APPL_ImportingScript()) LogCmdPortRx(reinterpret_cast<const uint8_t*>(line), uint16_t(length));
      static char answer[KLV_LINE_SIZE];
      answer[0] = 0;
      HandleCtrlCmd(line, length, TransferState.medium, KLV_LINE_SIZE - 1, answer);
      ServeStep(KLV_SERVE_LINE_HANDLED, line);
      if (answer[0]) SendCmdStr(answer, 0xFFFF);
      else if (TransferState.medium == MEDIUM_UDP) AnswerUdpLineWithoutAnswer();
      ServeStep(KLV_SERVE_LINE_ANSWERED, line);
    }
    // A refused line is answered as one without an answer: the peer counts the answers to the
    // lines it has in flight.
    for (int refused = udpRefusedUnanswered.exchange(0); refused > 0; --refused)
      if (TransferState.medium == MEDIUM_UDP) AnswerUdpLineWithoutAnswer();
  }
  TakeHeldCmdPortFrames();
  if (RunMode == 3 && (TransferState.medium == MEDIUM_CAN || TransferState.medium == MEDIUM_UDP) &&
      !KlvProt.sendBusy && !(TransferState.content & 0x30)) {
    static char next[KLV_LINE_SIZE];
    int length = 0;
    if (KLV_Prot_TransferDriver(next, KLV_LINE_SIZE - 2, TransferState.medium, &length) && length >= 0) {
      next[length] = 0;
      if (TransferSeq.preamble && TransferState.medium == MEDIUM_CAN) {
        TransferSeq.preamble = 0;
        SendWithWakeupPreamble(next);
      } else {
        TransferSeq.preamble = 0;
        // Command and program lines get their line end; firmware blocks go as they are.
        bool block = TransferState.content == 2 && TransferSeq.state == SEQ_DATA;
        SendCmdStr(next, block && length > 0 ? length : 0xFFFF);
      }
    }
  }
  if (KlvProt.escHeld && uint16_t(Tick16() - KlvProt.escTick) >= 20) {
    KlvProt.escHeld = 0;
    PutRemoteKey(27);
  }
  RemoteScreen_Serve();
  inServe = false;
}

uint32_t KLV_Prot_OnUdpBlock(CvUDP_Instance* inst, intptr_t, int type, int n, const uint8_t* data) {
  if (type == CVUDP_FILE_TR) return 0;   // the file-transfer layer reads its blocks itself
  if (type != CVUDP_KLV_APP || !data || n <= 0) return 0;
  uint8_t ip[4] = {};
  uint16_t port = 0;
  if (inst) CvUDP_GetSender(inst, ip, &port);
  return HandleUdpBlock(inst, ip, port, n, data);
}

namespace {
uint32_t HandleUdpBlock(CvUDP_Instance* inst, const uint8_t senderIp[4], uint16_t senderPort, int n,
                        const uint8_t* data) {
  // The terminal sends its picture over UDP as over CAN, a piece for each "ack" of the tool; a piece
  // is one whole block (the tool acknowledges each block it takes). The tool's last "ack" (for the
  // last piece) and a repeated one are no keys of a remote keyboard nor a command: they are taken here.
  if (KlvProt.screenshotState != 0 && TransferState.medium == MEDIUM_UDP && n >= 3 && std::memcmp(data, "ack", 3) == 0 &&
      (n == 3 || (n == 5 && data[3] == '\r' && data[4] == '\n'))) {
    if (KlvProt.screenshotState == 1 && KlvProt.screenshotOffset >= 0) SendScreenshotPiece(KLV_MAX_UDP_LINE_BLOCK);
    return 0x10000;
  }
  if (ScreenshotExpected()) {
    ReceiveScreenshotBytes(data, n);
    return 0x10000;
  }
  if (RemoteLink.active && RemoteLink_State() >= 5) {
    for (int i = 0; i < n; ++i) RemoteControlRxByte(MEDIUM_UDP, data[i], nullptr);
    return 0x10000;
  }
  // A peer that connects or asks for the date is a tool: the link turns to it. The terminal's
  // answer ("!comp_date!=...") is no such line, and a side that drives a transfer itself keeps its
  // own content and direction (a fonts transfer stays one).
  bool connectLine = n > 8 && (std::memcmp(data, "!connect!", 9) == 0 ||
                               (n >= 11 && std::memcmp(data, "!comp_date!", 11) == 0 && (n == 11 || data[11] != '=')));
  bool drivingTransfer = RunMode == 3 && TransferSeq.driving;
  if (connectLine && !drivingTransfer &&
      (TransferState.direction <= 1 || TransferState.medium == MEDIUM_NONE ||
       TransferState.medium == MEDIUM_CAN || TransferState.medium == MEDIUM_UDP)) {
    if (inst) CvUDP_AdoptPeer(inst, senderIp, senderPort);
    KlvProt.cmdPortEnabled = 1;
    KlvProt.ackEnabled = 1;
    KlvProt.udpLinesOpen = 0;   // a peer that (re)connects owes no answers
    if (TransferState.direction == 0) TransferState.direction = 1;
    TransferState.content = 1;
    TransferState.medium = MEDIUM_UDP;
  }
  if (!(TransferState.medium == MEDIUM_UDP && (KlvProt.cmdPortEnabled || TransferState.content == 16)))
    return 0x10000;
  ++KlvProt.peerHeard;
  KlvProt.ackReceived = 1;
  KlvProt.awaitingAck = 0;
  // Any single byte 0x10..0x1F is an acknowledge, whatever its count bits say.
  if (n == 1 && data[0] >= 0x10 && data[0] <= 0x1F) {
    UdpLineAnswered();
    return 0x10000;
  }
  std::lock_guard<std::mutex> guard(lineLock);
  // A full block that does not end the line is continued by the next blocks (see ContinueSendingCmd).
  bool joining = udpJoinLength > 0;
  bool endsLine = data[n - 1] == '\n' && (n >= 2 ? data[n - 2] == '\r' : joining && udpJoinLast == '\r');
  bool cut = false;
  if (joining || (n == KLV_MAX_UDP_LINE_BLOCK && !endsLine)) {
    int take = n < KLV_LINE_SIZE - udpJoinLength ? n : KLV_LINE_SIZE - udpJoinLength;
    std::memcpy(udpJoin + udpJoinLength, data, size_t(take));
    udpJoinLength += take;
    udpJoinCut = udpJoinCut || take < n;
    udpJoinLast = data[n - 1];
    if (!endsLine) return 0x10000;
    data = reinterpret_cast<const uint8_t*>(udpJoin);
    n = udpJoinLength;
    cut = udpJoinCut;
    udpJoinLength = 0;
    udpJoinCut = false;
  }
  UdpLineAnswered();
  if (n >= 2 && data[n - 2] == '\r' && data[n - 1] == '\n') n -= 2;
  // A command may come with a line end in front of it (a terminal answers "\r\n!remote_keyboard!:..."),
  // which is no part of the command.
  int lead = 0;
  while (lead < n && (data[lead] == '\r' || data[lead] == '\n')) ++lead;
  if (lead > 0 && lead < n && data[lead] == '!') {
    data += lead;
    n -= lead;
  }
  if (!TakeCompleteLine(reinterpret_cast<const char*>(data), n, cut)) ++udpRefusedUnanswered;
  return 0x10000;
}
}  // namespace

uint32_t KLV_Prot_CvUdpBlockHook(CvUDP_Instance* inst, intptr_t user, int type, int n, const uint8_t* payload) {
  if (type != CVUDP_KLV_APP || !payload || n <= 0) return KLV_Prot_OnUdpBlock(inst, user, type, n, payload);
  // On the receive thread: the block waits for the owner, with the sender it came from.
  std::lock_guard<std::mutex> guard(udpBlockLock);
  if (udpBlockCount == kUdpBlocks || n > CVUDP_MAX_RX_PAYLOAD) {
    ++udpBlocksLost;
    return 0x10000;
  }
  UdpBlock& b = udpBlocks[(udpBlockFirst + udpBlockCount) % kUdpBlocks];
  std::memcpy(b.data, payload, size_t(n));
  b.n = n;
  CvUDP_GetSender(inst, b.ip, &b.port);
  ++udpBlockCount;
  return 0x10000;
}

CvUDP_Instance* KLV_Prot_CvUdpInstance() { return &terminalLink; }

void KLV_Prot_SetFileOwnerLock(bool (*tryLock)(), void (*unlock)()) {
  fileOwnerTryLock = tryLock;
  fileOwnerUnlock = unlock;
  if (terminalLink.valid == CVUDP_VALID && terminalLink.tftp.ownerPolls)
    CvUDP_TftpSetOwnerPolls(&terminalLink, 1, tryLock, unlock);
}

void KLV_Prot_SetUdpOverride(int mode, const uint8_t remoteIp[4], uint16_t remotePort, const uint8_t localIp[4],
                             uint16_t localPort, const char* allowedPeers) {
  udpOverride.set = true;
  udpOverride.mode = mode;
  std::memcpy(udpOverride.remoteIp, remoteIp, 4);
  std::memcpy(udpOverride.localIp, localIp, 4);
  udpOverride.remotePort = remotePort;
  udpOverride.localPort = localPort;
  std::snprintf(udpOverride.allowed, sizeof udpOverride.allowed, "%s", allowedPeers ? allowedPeers : "127.0.0.1");
}

void KLV_Prot_ClearUdpOverride() { udpOverride = {false, 0, {}, {}, 0, 0, "127.0.0.1"}; }

void KLV_Prot_OpenCvUdp() {
  CvUDP_Instance* link = &terminalLink;
  CvUDP_Init(link);
  CvUDP_SetBlockHook(link, KLV_Prot_CvUdpBlockHook, 0);
  CvUDP_SetGatewayHook(link, KLV_Prot_ForwardGatewayFrame, 0);
  // FILE_TR requests of the peer are served with the terminal's drives, through their name rules.
  static PFS_FileCtrlBlock udpFiles;
  PFS_InitFileCtrlBlock(&udpFiles);
  CvUDP_TftpSetFileCallback(link, XMODEM_TerminalFileAccess, &udpFiles, 1);
  // The drives belong to the main task: requests run under its lock, or wait for its next pass.
  CvUDP_TftpSetOwnerPolls(link, 1, fileOwnerTryLock, fileOwnerUnlock);
  APPL_UdpSettings udp = APPL_GetUdpSettings();
  if (udpOverride.set) {
    udp.mode = udpOverride.mode;
    std::memcpy(udp.remoteIp, udpOverride.remoteIp, 4);
    std::memcpy(udp.localIp, udpOverride.localIp, 4);
    udp.remotePort = udpOverride.remotePort;
    udp.localPort = udpOverride.localPort;
  }
  // Who may take the command port over UDP: the configured peer and this list (loopback by default).
  // In place before the receive thread starts, which checks every caller against it.
  uint8_t allowed[CVUDP_MAX_ALLOWED_PEERS][4];
  int count = CvUDP_ParseAddressList(udpOverride.allowed, allowed, CVUDP_MAX_ALLOWED_PEERS);
  CvUDP_SetAllowedPeers(link, allowed, count);
  CvUDP_Open(link, udp.mode, udp.remoteIp, udp.remotePort, udp.localIp, udp.localPort);
}

namespace {
// The protocol's frames go to the CAN layer without the controller check of the driver's road;
// frames forwarded for a gateway peer run on the CAN-via-UDP thread and stay away from the logger.
int SendOnBus(int bus, const CanFrame* frame, bool terminalThread) {
  if (!frame || bus < 0 || bus > 3) return 0;
  CanFrame f = *frame;
  int result = CanDrv_TransmitFrame(bus, &f, false, terminalThread);
  if (CanTest_Active) {
    CanFrame rec = f;
    if (bus & 1) rec.id |= 1u << 30;
    if (bus & 2) rec.id |= 1u << 31;
    CanTest_PushFrame(2, &rec);
  }
  if (result) ++KlvProt.framesSent;
  return result;
}
}  // namespace

// Frames the checked peer of a server-mode link wants on a real bus: only while the link runs as
// server and the CAN layer is up; UCAN_Lock is held while sending.
int KLV_Prot_ForwardGatewayFrame(CvUDP_Instance* inst, intptr_t, CanFrame* frame) {
  if (!inst || !frame || !(inst->mode & CVUDP_SERVER) || !UCAN_IsInitialised()) return 0;
  int bus = int((frame->id >> 30) & 3);
  CanFrame f = *frame;
  f.id &= 0x3FFFFFFFu;
  CriticalSectionGuard guard(UCAN_Lock);
  return SendOnBus(bus, &f, false);
}

void KLV_Prot_SetTxObserver(void (*observer)(const CanFrame& frame)) { CanDrv_SetTxObserver(observer); }
void KLV_Prot_SetServeStepHook(void (*hook)(int step, const char* line)) { serveStepHook = hook; }

int KLV_Prot_SendCanFrame(int bus, const CanFrame* frame) { return SendOnBus(bus, frame, true); }

int KLV_Prot_TakeRemoteControlRequest() {
  if (!KlvProt.remoteActive) return 0;
  if (KlvProt.remoteOverCan) LogMessage(LOG_INFO, "REMOTE CONTROL disconnected");
  KlvProt.remoteActive = 0;
  return 1;
}
int KLV_Prot_SessionFlag() { return KlvProt.remoteActive; }

int KLV_Prot_RemoteKeyboardState() {
  return KlvProt.remoteActive && !KlvProt.toolPresent && KlvProt.keyboardChannel == FileTransferChannelOfMedium(MEDIUM_3964R);
}

void KLV_Prot_SerialKeyInput(uint8_t byte) {
  if (KLV_Prot_RemoteKeyboardState()) RemoteKeyboardChar(byte);
}

void RemoteKeyboardChar(uint8_t c) {
  int key = c;
  if (KlvProt.escHeld || KlvProt.prevKeyByte == 27) {
    KlvProt.escHeld = 0;
    switch (c) {
      case 29: key = 27; break;
      case 'A': key = 0x48; break;
      case 'B': key = 0x50; break;
      case 'C': key = 0x4D; break;
      case 'D': key = 0x4B; break;
      case 'P': key = 0x3B; break;
      case 'Q': key = 0x3C; break;
      case 'R': key = 0x3D; break;
      case 'S': key = 0x3E; break;
      case 254:
        if (KlvProt.remoteActive && KlvProt.remoteOverCan) LogMessage(LOG_INFO, "REMOTE CONTROL disconnected");
        KlvProt.remoteActive = 0;
        key = 0;
        break;
      default: break;
    }
    c = 0;   // the pair is used up
  } else {
    switch (c) {
      case 1: key = 0x3B; break;
      case 2: key = 0x3C; break;
      case 3: key = 0x3D; break;
      case 19: key = 73; break;
      case 27:
        KlvProt.escHeld = 1;
        key = 0;
        break;
      default: break;
    }
  }
  KlvProt.prevKeyByte = c;
  KlvProt.escTick = Tick16();
  // F12 (or Ctrl-S) of the remote keyboard enters the system menu, like F2+F3 at the terminal; inside
  // the menu the key goes back to its main page. Either way the remote view gets the whole menu.
  if (key == 73 && KlvProt.remoteActive) {
    RemoteScreen_Reset();
    if (SysMenuState() == 0) {
      MainTask_SetSysMenuRequest(1);
      key = 0;
    }
  }
  if (key) PutRemoteKey(key);
}

// A key of the remote keyboard arrives as a press and a release of the terminal's own keys would:
// the application's key handlers (a script's OnKeyDown, a page's input) see it first, and only a key
// nobody takes goes on into the key buffer (the message loop's default).
void PutRemoteKey(int key) {
  KBD_PostKeyEvent(MSG_KEYDOWN, key);
  KBD_PostKeyEvent(MSG_KEYUP, key);
}

int BuildScreenshotHeader(char* out, int size) {
  return std::snprintf(out, size_t(size), "!screenshot!:w=%d h=%d b=%d\r\n", LCD_GetWidth(), LCD_GetHeight(), 16);
}

void RxPrnPreambleChar(uint8_t c, int medium) {
  switch (KlvProt.preState) {
    case 0:
      if (c == 'x') KlvProt.preState = 1;
      break;
    case 1:
      if (c == 'x') {
        KlvProt.preState = 2;
        KlvProt.preCount = 0;
        KlvProt.preSeed = 0;
      } else {
        KlvProt.preState = 0;
      }
      break;
    case 2: {
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) {
        KlvProt.preState = 0;
        break;
      }
      KlvProt.preSeed = (KlvProt.preSeed << 4) | uint32_t(v);
      if (++KlvProt.preCount == 8) {
        KlvProt.preState = 3;
        KlvProt.preCount = 0;
      }
      break;
    }
    case 3:
      if (c != uint8_t(PRN_Letter(PRN_Next(&KlvProt.preSeed)))) {
        KlvProt.preState = 0;
      } else if (++KlvProt.preCount == PRN_PREAMBLE_LETTERS) {
        KlvProt.preState = 4;
        KlvProt.preLength = 0;
      }
      break;
    case 4:
      if (c >= 0x20) {
        if (KlvProt.preLength < KLV_LINE_SIZE - 1) KlvProt.preLine[KlvProt.preLength++] = char(c);
      } else {
        KlvProt.preState = c == '\r' ? 5 : 0;
      }
      break;
    case 5:
      if (c != '\n') {
        KlvProt.preState = 0;
        break;
      }
      KlvProt.preLine[KlvProt.preLength] = 0;
      KlvProt.ftWrite = KlvProt.ftRead = 0;
      TransferState.content = 0;
      KlvProt.remoteActive = 0;
      KlvProt.screenshotState = 0;
      TransferState.medium = medium;
      KlvProt.preambleAnswer[0] = 0;
      if (HandleCtrlCmd(KlvProt.preLine, KlvProt.preLength, medium, KLV_LINE_SIZE - 1, KlvProt.preambleAnswer)) {
        KlvProt.preState = 0;
        KlvProt.cmdPortEnabled = 1;
      }
      KlvProt.preState = 0;
      break;
    default: KlvProt.preState = 0; break;
  }
}

int KLV_Prot_BuildPreamble(uint32_t seed, char* out, int size) {
  if (!out || size < 11 + PRN_PREAMBLE_LETTERS) return 0;
  uint32_t state = seed ? seed : 1;
  for (int i = 0; i < PRN_WARMUP_STEPS; ++i) PRN_Next(&state);
  int n = std::snprintf(out, size_t(size), "xx%08X", unsigned(state));
  for (int i = 0; i < PRN_PREAMBLE_LETTERS; ++i) out[n++] = PRN_Letter(PRN_Next(&state));
  out[n] = 0;
  return n;
}

int SendWithWakeupPreamble(const char* line) {
  static char buf[KLV_LINE_SIZE + 300];
  int n = KLV_Prot_BuildPreamble(uint32_t(Plat_NowNs() ^ 0x5EED1234u), buf, sizeof buf);
  n += std::snprintf(buf + n, sizeof buf - size_t(n), "%s\r\n", line ? line : "");
  if (n > int(sizeof buf) - 1) n = int(sizeof buf) - 1;
  return SendCmdBytes(reinterpret_cast<const uint8_t*>(buf), n);
}
