#include "link/transfer_host.h"
#include "terminal/system/sim_hardware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "can/can_interface_settings.h"
#include "can/can_intf_choice.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "link/file_transfer_client.h"
#include "link/firmware_image.h"
#include "link/remote_link.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/file_password.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tone.h"
#include "terminal/core/var_update.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_host.h"

TransferHostRec TransferHost;
char TransferFatalMessage[256];
int TransferFatalFromDevice;

namespace {
std::thread transferThread;
std::thread::id transferThreadId;
// The running thread's own stop word: 1 stop, 2 abandoned (its stop was not acknowledged in time:
// it ends after the step it is in and leaves the shared flags to the thread after it), 3 ended.
constexpr int kStop = 1, kAbandoned = 2, kEnded = 3;
std::shared_ptr<std::atomic<int>> threadStop;
bool serving;
int serveLocation;

int64_t NowMs() { return Plat_NowNs() / 1'000'000; }
int64_t transferBeganMs;   // the transfer's start, for the lines that tell how long it took

// The user answered No or Cancel to a transfer's question: the transfer ends without success.
void EndedByAnswer() {
  TransferSeq.aborted = 1;
  LogMessage(LOG_INFO, "Info: Transfer via %s **ABORTED**, %d milliseconds.", TransferMediumName(TransferState.medium),
             int(NowMs() - transferBeganMs));
}
bool German() { return SimHostService.languageCode && SimHostService.languageCode() == 49; }
bool PleaseWaitShown() { return SimHostService.pleaseWaitShown && SimHostService.pleaseWaitShown(); }

void HidePleaseWait() {
  if (PleaseWaitShown() && SimHostService.hidePleaseWait) SimHostService.hidePleaseWait();
}

void ShowLine(int line, const char* text) {
  if (!PleaseWaitShown()) return;
  Seq_ShowProgress(line, "%s", text);
}

void SetCaption() {
  std::snprintf(TransferHost.questionCaption, sizeof TransferHost.questionCaption, "%s",
                German() ? "Problem bei Programm-Transfer" : "Transfer problem");
}

// A please-wait text is shown once per sequencer state, not on every step.
void ProgressOncePerState(int medium) {
  int state = TransferSeq.state;
  if (state == TransferHost.shownState) return;
  TransferHost.shownState = state;
  switch (state) {
    case SEQ_QUERY:
      TransferHost.startMs = NowMs();
      ShowLine(1, medium == MEDIUM_UDP ? "Trying to communicate via UDP..." : "Trying to communicate via CAN...");
      break;
    case SEQ_SEND_COMMAND:
      TransferHost.startMs = NowMs();
      ShowLine(1, medium == MEDIUM_UDP ? "Reading terminal info via UDP" : "Reading terminal info via CAN");
      break;
    default: break;
  }
}

void ThreadMain(std::shared_ptr<std::atomic<int>> stop) {
  TransferHost.threadAlive = 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto lastPause = std::chrono::steady_clock::now();
  while (TransferLockCreated && !stop->load()) {
    TransferHost.threadAlive = 1;
    int runMode;
    {
      CriticalSectionGuard guard(TransferLock);   // the GUI thread sets it
      runMode = RunMode;
    }
    if (runMode != 0 && runMode != 1) {
      auto now = std::chrono::steady_clock::now();
      if (now - lastPause >= std::chrono::milliseconds(200)) {
        lastPause = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
      {
        CriticalSectionGuard guard(TransferLock);
        if (!stop->load()) ServeTransfer();
      }
      {
        CriticalSectionGuard guard(TransferLock);
        if (!stop->load() && TransferState.medium == MEDIUM_3964R) KLV_Prot_ServeSerialPort();
      }
      // Without a pause of its own the loop would spin between the 200 ms rests.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (TransferHost.stopRequest) break;
  }
  if (stop->exchange(kEnded) == kAbandoned) return;   // a thread of its own may run by now
  TransferHost.stopAck = 1;
  TransferHost.threadAlive = 0;
  TransferHost.threadRunning = 0;
}

// Over UDP the tool reaches a real terminal through the protocol's CAN-via-UDP link, opened as a
// client from the connection parameters (Local IP, Remote IP); the simulated terminal's own endpoint
// (from its application) comes back when the transfer ends.
bool udpLinkBorrowed;
int64_t udpLinkOpenedMs;
// The link's counts when the transfer opened it: they run on for the link's whole life, and only
// what this transfer's calls got counts for it (a refusal of an earlier transfer, or one of the
// simulated terminal's own calls, says nothing of this one's terminal).
int udpRefusalsAtOpen, udpDatagramsAtOpen;
// A terminal that answers none of the link's CONNECTs in this time will not answer a query either:
// the transfer is given up then, not after every retry of the first query has waited its time-out.
constexpr int64_t kUdpConnectLimitMs = 15000;

void TellTransferProblem(const char* text) {
  LogMessage(LOG_ERROR, "%s", text);
  if (SimHostService.messageBox) SimHostService.messageBox(text, TranslateHostText("Transfer problem"));
}

// An address of the connection parameters; one that is none is told to the user.
bool ReadTransferAddress(const char* text, uint8_t ip[4], uint16_t* port) {
  if (ParseHostAddress(text, ip, port)) return true;
  char message[128];
  std::snprintf(message, sizeof message, "Invalid IP (%s) ?", text);
  TellTransferProblem(message);
  return false;
}

bool OpenUdpTransferLink() {
  CvUDP_Instance* link = KLV_Prot_CvUdpInstance();
  uint8_t local[4] = {}, remote[4] = {};
  uint16_t localPort = 0, remotePort = 0;
  if (!ReadTransferAddress(FTU_RemoteIpText(), remote, &remotePort)) return false;
  if (remotePort == 8080 || remotePort == 0) remotePort = 51234;
  const char* localText = FTU_LocalIpText();
  if (localText[0] && !ReadTransferAddress(localText, local, &localPort)) return false;
  // Without a local address a terminal on this PC is reached from the loopback address, where it
  // looks for its peers; any other from the PC's own address.
  if (!local[0] && !local[1] && !local[2] && !local[3] && remote[0] == 127) local[0] = 127, local[3] = 1;
  udpRefusalsAtOpen = link->refusedByPeer.load();
  udpDatagramsAtOpen = link->datagramsReceived.load();
  if (link->valid != CVUDP_VALID || !CvUDP_Open(link, CVUDP_CLIENT, remote, remotePort, local, localPort)) {
    // Say why: most often the Local IP is none of this PC's addresses (a setting from another PC).
    char why[300] = "";
    bool any = !local[0] && !local[1] && !local[2] && !local[3];
    char localText[20];
    std::snprintf(localText, sizeof localText, "%d.%d.%d.%d", local[0], local[1], local[2], local[3]);
    std::vector<std::string> own = CanIntf_LocalIPv4Addresses();
    if (!any && std::find(own.begin(), own.end(), localText) == own.end())
      std::snprintf(why, sizeof why,
                    "\nThe Local IP %s is not an address of this PC: choose \"Any\" or one of its addresses "
                    "(Transfer, Connection Parameters, Local IP).",
                    localText);
    else
      std::snprintf(why, sizeof why, "\nThe reason is on the Errors tab.");
    char text[400];
    std::snprintf(text, sizeof text, "Couldn't launch CAN-via-UDP client for file transfer !%s", why);
    TellTransferProblem(text);
    KLV_Prot_OpenCvUdp();
    return false;
  }
  KLV_Prot_DropUdpInput();
  udpLinkBorrowed = true;
  udpLinkOpenedMs = NowMs();
  return true;
}

// Over a borrowed UDP link that never came up the sequencer gives up (the abort report follows).
void GiveUpUnconnectedUdpLink() {
  const CvUDP_Instance* link = KLV_Prot_CvUdpInstance();
  if (!udpLinkBorrowed || link->linkState == CVUDP_CONNECTED) return;
  if (TransferSeq.state != SEQ_QUERY && TransferSeq.state != SEQ_WAIT_ANSWER) return;
  const uint8_t* ip = link->remoteIp;
  // A terminal that answers the calls with DISCONNECT (twice: it tells a caller at most once a
  // second) is linked to another peer and will not take this one: said now, not after every retry.
  const int refusals = link->refusedByPeer.load() - udpRefusalsAtOpen;
  if (refusals >= 2) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The terminal at %d.%d.%d.%d:%d refuses the link over UDP: it is linked to another peer "
                  "(another PC or program).",
                  ip[0], ip[1], ip[2], ip[3], link->remotePort);
    LogMessage(LOG_ERROR, "Transfer: %s", text);
    TransferSeq.state = SEQ_GAVE_UP;
    TransferSeq.aborted = 1;
    return;
  }
  // A peer that sent anything else is there: the sequencer's own retries and questions deal with it.
  if (link->datagramsReceived.load() - udpDatagramsAtOpen > refusals ||
      NowMs() - udpLinkOpenedMs < kUdpConnectLimitMs * KLV_Prot_SecondTicks() / 100)
    return;
  LogMessage(LOG_WARNING, "Transfer: no answer from %d.%d.%d.%d:%d over UDP within %d seconds (nothing listens there ?).",
             ip[0], ip[1], ip[2], ip[3], link->remotePort, int(kUdpConnectLimitMs / 1000));
  TransferSeq.state = SEQ_GAVE_UP;
  TransferSeq.aborted = 1;
}

// Over CAN-via-UDP the bus is the server's, and a server that was just started (or started anew)
// loses what comes before and right after this client's CONNECT: the first query of a send found
// no answer and the send stalled for the query's time-out (10 s; 30 s for the transfer command).
// Once the link came up during the transfer, a query or transfer command that finds no answer
// within a short wait is sent again at once, one time per line; an answer takes milliseconds, so
// the line is not repeated to a server that answers it (a second answer would be taken for the
// answer to the next query).
constexpr int64_t kAnswerAfterLinkUpMs = 1500;
struct CanLinkWatch {
  int connections = -1;   // the link's count of times it came up, at the transfer's start
  int64_t lineOutMs = 0;  // when the line waiting for its answer was out whole (0 not yet)
  bool repeating = false; // the line is sent again: the next line is that one
  bool repeated = false;  // the line waiting for its answer is the one sent again
  int upSeen = -1;        // the link's count when its coming up was first seen here
  uint32_t heardAtUp = 0; // the peer's lines heard by then
} canLinkWatch;

const CvUDP_Instance* CanViaUdpLink() {
  return UCAN_InterfaceType() == CANINTF_CVUDP ? UCAN_CvUdpInstance() : nullptr;
}

bool WaitsForTheLine(int state) { return state == SEQ_WAIT_ANSWER || state == SEQ_WAIT_READY; }

void WatchCanLinkFromStart() {
  canLinkWatch = CanLinkWatch{};
  if (const CvUDP_Instance* link = CanViaUdpLink()) canLinkWatch.connections = link->connections.load();
}

// Before the command port's step.
void ResendWhenCanLinkCameUp() {
  const CvUDP_Instance* link = CanViaUdpLink();
  if (!link) return;
  CanLinkWatch& w = canLinkWatch;
  const int connections = link->connections.load();
  if (w.connections == connections || link->linkState != CVUDP_CONNECTED) return;
  const uint32_t heard = KlvProt.peerHeard.load();
  if (w.upSeen != connections) {
    w.upSeen = connections;
    w.heardAtUp = heard;
  }
  // Once the peer has answered on the link that came up, each line waits for its own answer as usual
  // (a line just sent on a working link is not sent again).
  if (heard != w.heardAtUp) {
    w.connections = connections;
    return;
  }
  if (!WaitsForTheLine(TransferSeq.state)) return;
  if (KlvProt.sendBusy) return;
  const int64_t now = NowMs();
  if (!w.lineOutMs) w.lineOutMs = now;
  if (w.repeated || now - w.lineOutMs < kAnswerAfterLinkUpMs * KLV_Prot_SecondTicks() / 100) return;
  if (!TransferSeq.driving || TransferHost.questionState != TQ_NONE) return;
  w.repeating = true;
  TransferSeq.state = TransferSeq.state == SEQ_WAIT_ANSWER ? SEQ_QUERY : SEQ_SEND_COMMAND;
  LogMessage(LOG_INFO, "Transfer: no answer since the CAN-via-UDP link came up, the last command goes again.");
}

// After the command port's step: a new line waits for its answer.
void NoteLineSentOnCanLink(int stateBefore) {
  if (!CanViaUdpLink() || !WaitsForTheLine(TransferSeq.state) || WaitsForTheLine(stateBefore)) return;
  canLinkWatch.lineOutMs = 0;
  canLinkWatch.repeated = canLinkWatch.repeating;
  canLinkWatch.repeating = false;
}

void GiveUdpLinkBack() {
  if (!udpLinkBorrowed) return;
  udpLinkBorrowed = false;
  KLV_Prot_OpenCvUdp();
}

void JobText(char* out, size_t size, int medium, int job) {
  const char* what = job == TM_RECEIVE_PROGRAM ? "Receiving program"
                     : job == TM_SEND_FONTS    ? "Sending FONTS"
                     : job == TM_REMOTE_CONTROL ? "Starting remote control"
                                                : "Sending program";
  int n = std::snprintf(out, size, "%s", TranslateHostText(what));
  if (n < 0 || size_t(n) >= size) return;
  if (medium == MEDIUM_CAN) {
    // The rate the bus runs at (a read has cleared the application's own setting by now).
    int rate = CanDrv_BusRate[0] > 0 ? int(CanDrv_BusRate[0]) : APPL_Bus1BitRate();
    std::snprintf(out + n, size - size_t(n), "  via CAN, %d kBit/s, tx=0x%03X, rx=0x%03X ", rate,
                  unsigned(KlvProt.cmdPortTxId), unsigned(KlvProt.cmdPortRxId));
  } else if (medium == MEDIUM_UDP) {
    const CvUDP_Instance* inst = KLV_Prot_CvUdpInstance();
    const uint8_t* ip = inst ? inst->remoteIp : nullptr;
    std::snprintf(out + n, size - size_t(n), " via UDP, remote=%d.%d.%d.%d:%d", ip ? ip[0] : 0, ip ? ip[1] : 0,
                  ip ? ip[2] : 0, ip ? ip[3] : 0, inst ? inst->remotePort : 0);
  } else {
    // The port as the user chose it: a device path here.
    std::snprintf(out + n, size - size_t(n), "  via RS-232/3964R, %s, %d Bit/sec ", SER_PortName()[0] ? SER_PortName() : "COM1",
                  SER_GetBaudrate());
  }
}
}  // namespace

TransferLockScope::TransferLockScope() : held(TransferLockCreated != 0) {
  if (held) TransferLock.Enter();
}
TransferLockScope::~TransferLockScope() {
  if (held) TransferLock.Leave();
}

const char* TranslateHostText(const char* text) {
  return SimHostService.translate ? SimHostService.translate(text) : text;
}

int CountProgramLines(uint32_t mask) {
  int n = 0;
  StartProgramExport(mask);
  while (n < 20000 && GetNextProgramLine(0)) ++n;
  StartProgramExport(mask);
  TransferSeq.linesTotal = n;
  return n;
}

int StartTransfer(int medium, int mode) {
  TransferSeq.restoreRunMode = -1;
  int job = mode & TM_JOB_MASK;
  int direction = 2, content;
  uint32_t exportMask = 0;
  if (job == TM_RECEIVE_PROGRAM) {
    // The application the user had comes back unless a whole application arrives.
    Reception_KeepApplicationToRead();
    KLV_Init(0);
    LimitTerminalConstants(0);
    ClearApplication();
    direction = 1;
    content = 1;
  } else {
    content = job == TM_SEND_PROGRAM ? 1 : job == TM_SEND_FONTS ? 4 : job == TM_SEND_FIRMWARE ? 2
              : job == TM_REMOTE_CONTROL                        ? 16
                                                                : 8;
    if (job == TM_SEND_PROGRAM) exportMask = 0x7FFFDFFFu;
    if (job == TM_SEND_FONTS) exportMask = 0x2000u;
  }
  if (mode & TM_NO_THREAD) TransferHost.handshake = 0;
  if (mode & TM_HANDSHAKE) TransferHost.handshake = 1;
  int ramOnly = (mode & TM_RAM_ONLY) ? 1 : 0;
  TransferHost.mode = mode;
  bool setUp = true;
  if (medium == MEDIUM_CAN || medium == MEDIUM_UDP) {
    TransferHost.cmdFramesTxBase = KlvProt.framesSent;
    TransferHost.cmdFramesRxBase = KlvProt.framesReceived;
  }
  if (medium == MEDIUM_3964R) {
    // A telegram left over from a transfer that was stopped or gave up is not this one's: the link
    // starts clean, its counters with it.
    T3964R_ResetHooks();
    T3964R_Init(direction == 2 ? 1 : 0);
    ResetRs232Counters();
  }
  // The tool's own transfers over UDP go to the Remote IP the user set; the simulated terminal's
  // (its system menu, its protocol side) use its own endpoint.
  if (medium == MEDIUM_UDP) {
    if (!(mode & TM_NO_THREAD)) setUp = OpenUdpTransferLink();
    else {
      const CvUDP_Instance* inst = KLV_Prot_CvUdpInstance();
      setUp = inst && inst->valid == CVUDP_VALID;
    }
  }
  KlvProt.errors = 0;
  TransferHost.questionKind = TQ_NONE;
  TransferHost.questionState = TQ_NONE;
  TransferHost.passwordState = TP_NONE;
  TransferHost.shownState = -1;
  TransferHost.recursionWarned = 0;
  if (setUp) {
    KLV_Prot_StartDriving(medium, content, direction, ramOnly);   // run mode 3, sequencer state 0
    TransferHost.cmdFramesTxBase = KlvProt.framesSent;   // the transfer counts its own frames
    TransferHost.cmdFramesRxBase = KlvProt.framesReceived;
    if (job == TM_SEND_PROGRAM || job == TM_SEND_FONTS) StartProgramExport(exportMask);
    TransferHost.receiveProgram = job == TM_RECEIVE_PROGRAM && TransferHost.handshake;
    if (job == TM_RECEIVE_PROGRAM) TransferPasswordCallback = LoaderPasswordQuery;
    if (!TransferHost.handshake) {
      if (job == TM_RECEIVE_PROGRAM) TransferSeq.state = SEQ_READING;
      if (job == TM_SEND_PROGRAM || job == TM_SEND_FONTS) TransferSeq.state = SEQ_DATA;
    }
    // With the handshake the terminal is queried first (over UDP the first query also connects),
    // and the sequencer then asks it for its program.
    if (job == TM_RECEIVE_PROGRAM && TransferHost.handshake) TransferSeq.readFromTerminal = 0;
    if (job == TM_REMOTE_CONTROL) RemoteLink_Begin();
    if (job != TM_FILE_TRANSFER && !(mode & TM_NO_THREAD)) {
      char text[200];
      JobText(text, sizeof text, medium, job);
      char line2[120];
      std::snprintf(line2, sizeof line2, " %s:  V %d.%d.%d-%d", TranslateHostText("Recommended Firmware"),
                    SwId_VersionNumber(0), SwId_VersionNumber(1), SwId_VersionNumber(2), SwId_VersionNumber(3));
      if (SimHostService.showStopWait) SimHostService.showStopWait(TranslateHostText("Starting transfer"), text, line2);
      ShowMessageScreen(text);
    }
  }
  TransferSeq.connectRetries = 10;
  if (setUp) {
    TransferSeq.linesDone = 0;
    TransferSeq.linesTotal = exportMask ? CountProgramLines(exportMask) : 1000;
    if (content == 2) {
      TransferSeq.linesDone = int(FirmwareImageBottom());
      TransferSeq.linesTotal = int(FirmwareImageTop());
      FirmwareImage.sendAddress = 0;
      KLV_Prot_SetFirmwareSource(FirmwareBlockForTransfer);
    }
  }
  TransferHost.startMs = transferBeganMs = NowMs();
  WatchCanLinkFromStart();
  if (setUp && !(mode & TM_NO_THREAD)) LaunchMainThread(1);
  if (!setUp) Reception_GiveUp("the transfer could not be started");
  return setUp ? 1 : 0;
}

int LaunchMainThread(int start) {
  if (start) {
    TransferHost.stopRequest = 0;
    TransferHost.stopAck = 0;
    TransferLockCreated = 1;
    if (!TransferHost.threadRunning) {
      try {
        TransferHost.threadRunning = 1;
        threadStop = std::make_shared<std::atomic<int>>(0);
        transferThread = std::thread(ThreadMain, threadStop);
        transferThreadId = transferThread.get_id();
      } catch (...) {
        TransferHost.threadRunning = 0;
        if (SimHostService.messageBox) SimHostService.messageBox("LaunchMainThread", "CreateThread failed.");
        return 0;
      }
    }
    LogMessage(LOG_INFO, "Created transfer thread .");
    TransferHost.threadAlive = 1;
    return 1;
  }
  TransferHost.stopRequest = 1;
  int result = 1;
  if (transferThread.joinable()) {
    threadStop->store(kStop);
    for (int i = 0; i < 100 && !TransferHost.stopAck; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!TransferHost.stopAck && threadStop->exchange(kAbandoned) != kEnded) {
      // A thread is never killed: it is left to end on its own, after the step it is in. It serves
      // no more, and the next transfer gets a thread of its own.
      LogMessage(250, "Dangerous termination of TRANSFER thread ! EXIT IMMEDIATELY ! !");
      transferThread.detach();
      TransferHost.threadRunning = 0;
      result = 0;
    } else {
      transferThread.join();
      LogMessage(LOG_INFO, "Terminated transfer thread (politely) .");
    }
    transferThreadId = std::thread::id();
    TransferHost.stopAck = 0;
    TransferHost.threadAlive = 0;
  }
  TransferHost.stopRequest = 0;
  return result;
}

void ServeTransfer() {
  if (TransferHost.passwordState == TP_ASKED) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  if (serving) {
    if (!TransferHost.recursionWarned) {
      TransferHost.recursionWarned = 1;
      LogMessage(LOG_WARNING, "Warning: Recursive call to transfer handler ! (%d)", serveLocation);
    }
    return;
  }
  serving = true;
  serveLocation = __LINE__;
  KLV_Prot_CountDownTimeout();
  int medium = TransferState.medium, content = TransferState.content;
  if (medium == MEDIUM_CAN || medium == MEDIUM_UDP) {
    KLV_Prot_HandleCanRx(10);
    // The file-transfer client steps here while the thread runs (its window then only shows it).
    if (content != 16 && FTU_IsActive()) FTU_Step();
    if (PleaseWaitShown() && RunMode >= 3 && RunMode <= 5) {
      char text[80];
      if (medium == MEDIUM_CAN)
        std::snprintf(text, sizeof text, German() ? "CAN-Message-Zähler: TX=%d,  RX=%d ." : "CAN message counters: TX=%d,  RX=%d .",
                      uint16_t(KlvProt.framesSent - TransferHost.cmdFramesTxBase),
                      uint16_t(KlvProt.framesReceived - TransferHost.cmdFramesRxBase));
      else {
        const CvUDP_Instance* inst = KLV_Prot_CvUdpInstance();
        std::snprintf(text, sizeof text, German() ? "UDP-Paket-Zähler: TX=%d,  RX=%d ." : "UDP frame counters: TX=%d,  RX=%d .",
                      inst ? inst->datagramsSent.load() : 0, inst ? inst->datagramsReceived.load() : 0);
      }
      Seq_ShowProgress(2, "%s", text);
    }
    if (content == 1 || content == 4) {
      ProgressOncePerState(medium);
      if (medium == MEDIUM_UDP) GiveUpUnconnectedUdpLink();
      if (medium == MEDIUM_CAN) ResendWhenCanLinkCameUp();
    }
  } else if (medium == MEDIUM_3964R) {
    if (FTU_IsActive()) FTU_Step();
    if (KLV_Prot_DropUnacknowledgedTelegram())
      LogMessage(LOG_WARNING, "Transfer: the terminal did not acknowledge via %s, telegram dropped.",
                 TransferMediumName(medium));
    // The transfer ends once its last telegram ("!run!", "!transfer_finished!") is acknowledged:
    // ended while the telegram is still on its way, the peer would wait for it in vain. A peer that
    // no longer acknowledges holds the end up no longer than the sequencer's time limit.
    bool lastTelegramOut = TransferSeq.job == JOB_NONE && !T3964R_TelegramWaiting();
    if (RunMode == 3 && TransferSeq.state == SEQ_DONE && (lastTelegramOut || !TransferSeq.timeout))
      TransferSeq.restoreRunMode = 0;
  }
  if (TransferSeq.state == SEQ_GAVE_UP && (content == 1 || content == 2 || content == 4)) {
    TransferAbortReport();
    LogMessage(LOG_INFO, "Info: Transfer via %s **ABORTED**, %d milliseconds.", TransferMediumName(medium),
               int(NowMs() - transferBeganMs));
    TransferSeq.restoreRunMode = 0;
    TransferSeq.state = SEQ_DONE;
  }
  // The terminal did not take what was sent (its user kept his application, the fonts came short):
  // the user hears its reason once the transfer has ended, as a message from the device.
  if (TransferSeq.driving && TransferSeq.notTaken[0] && !TransferSeq.notTakenTold && TransferSeq.state == SEQ_DONE) {
    TransferSeq.notTakenTold = 1;
    if (!TransferFatalMessage[0]) {
      TransferFatalFromDevice = 1;
      std::snprintf(TransferFatalMessage, sizeof TransferFatalMessage, "%s", TransferSeq.notTaken);
    }
  }
  // Receiving from a terminal, the received commands' jobs (the end of the import) run here: the
  // main timer runs no pass of the terminal while the thread serves.
  if (TransferState.direction == 1 && TransferSeq.job > 0) MainThread();
  if (content == 32) ServeScreenshot();
  if (content == 16) {
    ServeRemoteKeyboard();
    if (KlvProt.pending.load()) KLV_Prot_ServeCmdPort();
  } else if (medium != MEDIUM_3964R) {
    const int stateBefore = TransferSeq.state;
    KLV_Prot_ServeCmdPort();
    if (medium == MEDIUM_CAN && (content == 1 || content == 4)) NoteLineSentOnCanLink(stateBefore);
  }
  // The sequencer marks a question; it is posted here and asked by the main timer.
  if (TransferHost.questionKind == TQ_NONE) {
    if (TransferSeq.noReaction && TransferSeq.questionPending) AskNoReaction(TransferSeq.lastQuery);
    else if (TransferSeq.compatProblem && TransferSeq.questionPending) AskCompatibility();
  }
  serving = false;
}

void TransferAbortReport() {
  const bool de = German();
  const long serial = long(TransferSeq.serialNumber);
  const char* where = de ? "   (im Hauptmenü unter 'Transfer' .. 'Verbindungs-Parameter' )"
                         : "   (in the main menu under 'Transfer' .. 'Communication Parameters' )";
  LogMessage(LOG_WARNING, "%s", de ? "Die Übertragung wurde erfolglos abgebrochen ." : "The transfer has been aborted without success .");
  // Over UDP the terminal is reached by its address: its serial number picks none.
  if (serial < 0 && TransferState.medium == MEDIUM_UDP) {
    LogMessage(LOG_WARNING, "%s", de ? " Vor dem nächsten Versuch bitte die IP-Adresse und den Port des Terminals prüfen "
                                       "oder 'ORV-Geräte im Netzwerk suchen' !"
                                     : " For the next attempt, please check the terminal's IP address and port, or "
                                       "'discover ORV-devices in the network' !");
    LogMessage(LOG_WARNING, "%s", where);
  } else if (serial < 0) {
    LogMessage(LOG_WARNING, "%s", de ? " Vor dem nächsten Versuch bitte die SERIALNUMMER des zu programmierenden Gerätes eingeben !"
                                     : " For the next attempt, please enter the device's SERIAL NUMBER !");
    LogMessage(LOG_WARNING, "%s", where);
  } else {
    if (TransferState.medium == MEDIUM_UDP)
      LogMessage(LOG_WARNING, "%s", de ? " Vor dem nächsten Versuch bitte 'ORV-Geräte im Netzwerk suchen' !"
                                       : " Try again after 'discover ORV-devices in the network' !");
    else
      LogMessage(LOG_WARNING, "%s", de ? " Für den nächsten Versuch ggf. eine andere SERIALNUMMER verwenden !"
                                       : " You may try again with A DIFFERENT serial number .");
    LogMessage(LOG_WARNING, "%s", where);
    LogMessage(LOG_WARNING, de ? " Beim letzten (erfolglosen) Versuch wurde die Serialnummer %ld verwendet ."
                               : " On the last (failed) attempt, the serial number was %ld .",
               serial);
  }
  TransferFatalFromDevice = 0;
  std::snprintf(TransferFatalMessage, sizeof TransferFatalMessage, "%s",
                de ? "Übertragung abgebrochen; bitte lesen Sie die Hinweise auf der Registerkarte 'Fehler und Meldungen' !"
                   : TranslateHostText("Transfer aborted; please read the notes on the tabsheet 'ERRORS and MESSAGES' !"));
}

void AskNoReaction(const char* query) {
  TransferHost.questionKind = TQ_NO_REACTION;
  switch (TransferHost.questionState.load()) {
    case TQ_NONE:
      LogMessage(LOG_WARNING, "Transfer: No reaction for a query. Firmware too old ???");
      SetCaption();
      // The causes named are those of the medium the transfer runs on.
      if (TransferState.medium == MEDIUM_UDP)
        std::snprintf(TransferHost.questionText, sizeof TransferHost.questionText,
                      German() ? "Das Terminal hat auf die Abfrage \"%s\" nicht reagiert.\r\nMöglicherweise ist die FIRMWARE zu alt,\r\n"
                                 "   das Terminal unter seiner IP-Adresse und seinem Port nicht erreichbar,\r\n"
                                 "   oder/und es wurde ausgeschaltet.\r\nDieses Problem ignorieren und trotzdem übertragen ?\r\n"
                               : "The terminal did not respond to query \"%s\" .\r\nThe firmware may be too old,\r\n"
                                 "   or the terminal cannot be reached at its IP address and port,\r\n"
                                 "   or/and it was switched off.\r\nIgnore this problem and continue anyway ?\r\n",
                      query ? query : "");
      else if (TransferState.medium != MEDIUM_CAN)
        std::snprintf(TransferHost.questionText, sizeof TransferHost.questionText,
                      German() ? "Das Terminal hat auf die Abfrage \"%s\" nicht reagiert.\r\nMöglicherweise ist die FIRMWARE zu alt,\r\n"
                                 "   die Baudrate der seriellen Schnittstelle falsch eingestellt,\r\n"
                                 "   oder/und das Kabel fehlerhaft.\r\nDieses Problem ignorieren und trotzdem übertragen ?\r\n"
                               : "The terminal did not respond to query \"%s\" .\r\nThe firmware may be too old,\r\n"
                                 "   or the serial port's baud rate is wrong,\r\n"
                                 "   or/and the cable is bad.\r\nIgnore this problem and continue anyway ?\r\n",
                      query ? query : "");
      else
        std::snprintf(TransferHost.questionText, sizeof TransferHost.questionText,
                      German() ? "Das Terminal hat auf die Abfrage \"%s\" nicht reagiert.\r\nMöglicherweise ist die FIRMWARE zu alt,\r\n"
                                 "   die CAN-Baudrate falsch eingestellt,\r\n   die CAN-Verkabelung fehlerhaft,\r\n"
                                 "   oder/und es fehlt ein Abschlusswiderstand.\r\nDieses Problem ignorieren und trotzdem übertragen ?\r\n"
                               : "The terminal did not respond to query \"%s\" .\r\nThe firmware may be too old,\r\n"
                                 "   or the CAN-Baudrate is wrong,\r\n   or the CAN-bus-wiring is bad,\r\n"
                                 "   or/and a termination resistor is missing.\r\nIgnore this problem and continue anyway ?\r\n",
                      query ? query : "");
      TransferHost.questionState = TQ_ASKED;
      break;
    case TQ_YES:
      if (TransferSeq.state == SEQ_WAIT_ANSWER) {
        TransferSeq.queryStep = 10;
        TransferSeq.state = SEQ_QUERY;
      } else if (TransferSeq.state == SEQ_WAIT_FINISHED) {
        TransferSeq.timeout = 40;   // keep waiting for the terminal's end of the transfer
      }
      TransferSeq.noReaction = TransferSeq.questionPending = 0;
      TransferHost.questionState = TQ_NONE;
      TransferHost.questionKind = TQ_NONE;
      break;
    case TQ_NO:
    case TQ_CANCEL:
      EndedByAnswer();
      TransferSeq.state = SEQ_DONE;
      TransferSeq.restoreRunMode = 0;
      TransferSeq.noReaction = TransferSeq.questionPending = 0;
      TransferHost.questionState = TQ_NONE;
      TransferHost.questionKind = TQ_NONE;
      break;
    default: break;
  }
}

void AskCompatibility() {
  TransferHost.questionKind = TQ_COMPATIBILITY;
  switch (TransferHost.questionState.load()) {
    case TQ_NONE: {
      LogMessage(LOG_WARNING, "Transfer: There may be a compatibility problem.");
      SetCaption();
      const PeerTerminalInfoRec& p = PeerTerminalInfo;
      std::snprintf(TransferHost.questionText, sizeof TransferHost.questionText,
                    German() ? "Es besteht möglicherweise ein Kompatibilitätsproblem.\r\nDas angeschlossene Gerät meldete folgende Eigenschaften:\r\n"
                               "     Software Artikel-Nr.:   %ld\r\n     Compilationsdatum:   %s\r\n     Hardware-Name    :   %s\r\n"
                               "     Software-Name     :   %s\r\n     Software-Step       :   %ld   (Sollwert: %ld)\r\n"
                               "Eventuell ist die FIRMWARE zu alt, oder das Gerät befindet sich\r\nim falschen Betriebszustand (Bootloader oder Terminal-Firmware).\r\n\r\n"
                               "Dieses Problem ignorieren und trotzdem übertragen ?\r\n"
                             : "There may be a compatibility problem.\r\nThe connected device reported these properties:\r\n"
                               "     Software article :   %ld\r\n     Compilation date :   %s\r\n     Hardware name    :   %s\r\n"
                               "     Software name     :   %s\r\n     Software step     :   %ld   (should be: %ld)\r\n"
                               "The firmware may be too old, or the device may be in the wrong\r\nmode of operation (bootloader or terminal-firmware).\r\n\r\n"
                               "Ignore this problem and continue anyway ?\r\n",
                    long(p.softwareArtNr), p.compDate, p.hardwareName, p.softwareName, long(p.softwareStep),
                    long(SwId_SoftwareStep()));
      TransferHost.questionState = TQ_ASKED;
      break;
    }
    case TQ_YES:
      TransferSeq.state = SEQ_SEND_COMMAND;
      TransferSeq.compatProblem = TransferSeq.questionPending = 0;
      TransferHost.questionState = TQ_NONE;
      TransferHost.questionKind = TQ_NONE;
      break;
    case TQ_NO:
    case TQ_CANCEL:
      EndedByAnswer();
      TransferSeq.state = SEQ_DONE;
      TransferSeq.restoreRunMode = 0;
      TransferSeq.compatProblem = TransferSeq.questionPending = 0;
      TransferHost.questionState = TQ_NONE;
      TransferHost.questionKind = TQ_NONE;
      break;
    default: break;
  }
}

void AskFontsMissing() {
  SetRunMode(0);
  TransferHost.questionKind = TQ_FONTS_MISSING;
  switch (TransferHost.questionState.load()) {
    case TQ_NONE:
      LogMessage(LOG_WARNING, "%s", TranslateHostText("Problem: The terminal reports missing user-FONTS ."));
      SetCaption();
      std::snprintf(TransferHost.questionText, sizeof TransferHost.questionText, "%s",
                    German() ? "Das Terminal meldet fehlende BENUTZERDEFINIERTE Fonts.\r\nWollen Sie die Zeichensätze im Terminal jetzt aktualisieren ?\r\n"
                             : "The terminal reports MISSING USER-DEFINED FONTS.\r\nDo you want to update the fonts in the terminal now ?\r\n");
      TransferHost.questionState = TQ_ASKED;
      break;
    case TQ_YES: {
      TransferHost.questionState = TQ_NONE;
      TransferHost.questionKind = TQ_NONE;
      StartTransfer(TransferState.medium, TM_HANDSHAKE | TM_SEND_FONTS);
      TransferSeq.state = SEQ_QUERY;
      break;
    }
    case TQ_NO:
    case TQ_CANCEL:
      TransferHost.questionState = TQ_NONE;
      TransferHost.questionKind = TQ_NONE;
      break;
    default: break;
  }
}

void ServeTransferQuestion() {
  switch (TransferHost.questionKind.load()) {
    case TQ_NO_REACTION: AskNoReaction(TransferSeq.lastQuery); break;
    case TQ_COMPATIBILITY: AskCompatibility(); break;
    case TQ_FONTS_MISSING: AskFontsMissing(); break;
    default: TransferHost.questionState = TQ_NONE; break;
  }
}

int TransferPasswordMatches(const char* typed) { return PWD_Equal(typed ? typed : "", TransferHost.filePassword); }

int LoaderPasswordQuery(const ProgFileImportInfo* info) {
  if (!info) return 1;
  if (info->kind == 3) {
    std::snprintf(TransferHost.fileHint, sizeof TransferHost.fileHint, "%.40s", info->text ? info->text : "");
    return 1;
  }
  if (info->kind != 2 || (info->flags & 1) || !info->text || !info->text[0]) return 1;
  std::snprintf(TransferHost.filePassword, sizeof TransferHost.filePassword, "%.40s", info->text);
  TransferHost.passwordState = TP_ASKED;
  // The main timer asks the user and needs TransferLock meanwhile: the transfer thread leaves it
  // for the wait and takes it again afterwards.
  bool onThread = std::this_thread::get_id() == transferThreadId;
  if (onThread) TransferLock.Leave();
  while (TransferHost.passwordState == TP_ASKED && !TransferHost.stopRequest)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (onThread) TransferLock.Enter();
  int answer = TransferHost.passwordState;
  TransferHost.passwordState = TP_NONE;
  std::memset(TransferHost.filePassword, 0, sizeof TransferHost.filePassword);
  return answer == TP_CORRECT ? 1 : 2;
}

int StopTransfer() {
  LaunchMainThread(0);
  {
    // A thread that did not stop may still be serving: the kept application loads under the lock.
    CriticalSectionGuard guard(TransferLock);
    Reception_GiveUp("the transfer ended before the whole program came");
  }
  int mode = RunMode;
  if (RunMode >= 3 && RunMode <= 5) {
    HidePleaseWait();
    SetRunMode(0);
  }
  if (TransferState.medium == MEDIUM_3964R) TransferHost.rs232ReportCountdown = 20;
  if (TransferPasswordCallback == LoaderPasswordQuery) TransferPasswordCallback = SIM_PasswordCallback;
  // A screenshot taken during remote control leaves content 32: the session ends all the same.
  if (TransferState.content == 32) EndScreenshot();
  if (TransferState.content == 16 || RemoteLink.active) RemoteLink_End();
  {
    CriticalSectionGuard guard(TransferLock);
    GiveUdpLinkBack();
  }
  RequestFullRedraw();
  return mode;
}

void RestoreAfterTransfer(int runMode) {
  UpdateLcdFromTerminalConstants();
  SetRunMode(uint8_t(runMode));
  HidePleaseWait();
  SwitchToPage(1, 0);
  if (TransferSeq.fontsMissing) {
    AskFontsMissing();
    TransferSeq.fontsMissing = 0;
  }
  TransferSeq.restoreRunMode = -1;
}

void RestartSimulatedTerminal(int runMode) {
  HW_MarkLedsChangedByTest(0);
  CloseAllScriptFiles();
  Inet_CloseAllSockets();
  ScriptResetRuntime();
  DeleteMainWindow();
  SetRunMode(uint8_t(runMode));
  for (int i = 0; i < 255; ++i)
    if (VarVals* v = VAR_GetVals(i)) *v = VarVals{};
  LCD_SetInverseScreen(0);
  LCD_ClearScreen();
  ResetPageState(0);
  KLV_Prot_RegisterRxIds(1);
  KLV_Prot_Reset();
  VAR_InitValues();
  VAR_BuildNameIndex();
  VAR_AssignDaqChannels();
  CreateMainWindow();
  int flags = SCRIPT_CTRL_COMPILE | (runMode == 1 ? SCRIPT_CTRL_SET_PC : 0);
  ScriptControl(flags, -1);
  SwitchToPage(1, 0);
}

namespace {
uint32_t rs232RxBase, rs232TxBase;
}

void ResetRs232Counters() {
  rs232RxBase = SER_BytesReceived();
  rs232TxBase = SER_BytesSent();
}

void LogRs232Counters() {
  long received = long(SER_BytesReceived() - rs232RxBase);
  LogMessage(LOG_INFO, "Info: %ld [%ld] chars received, %ld chars sent via RS-232.", received, received,
             long(SER_BytesSent() - rs232TxBase));
}

void TransferHost_Tick() {
  if (TransferHost.rs232ReportCountdown > 0 && --TransferHost.rs232ReportCountdown == 0) LogRs232Counters();
}

int KLV_Tool_UpdateCanSettings() {
  UCAN_ApplySettings(&CanIntfSettings);
  int ok = UCAN_Init(&CanIntfSettings);
  // The simulated terminal's buses go on at the rates it gave them, on the adapter chosen now: an
  // adapter chosen while the tool runs (the one before may have been none, which opened no
  // controller) would otherwise send the terminal's frames but let none in. Before the terminal's
  // start no bus has a rate yet.
  for (int bus = 0; ok && bus < 4; ++bus) {
    const CanDrv_BusSettings& b = CanDrv_Settings[bus];
    if (CanDrv_BusRate[bus] > 0 && b.kbitPerSec > 0)
      CanDrv_InitBus(bus, b.kbitPerSec, b.sjw, b.fdKbitPerSec, b.samplePoint);
  }
  if (!ok && UCAN_InterfaceType() == CANINTF_NONE) {
    // No interface is a plain choice (the simulated terminal then runs without a CAN bus), not a fault.
    LogMessage(LOG_INFO, "No CAN interface selected: the simulated terminal runs without a CAN bus.");
    UCAN_LastError[0] = 0;
  } else if (!ok && UCAN_LastError[0]) {
    LogMessage(LOG_WARNING, "Error: %s", UCAN_LastError);
    UCAN_LastError[0] = 0;
  }
  return ok;
}

int AskResetCanOnBusOff() {
  if (!UCAN_IsInitialised() || !(UCAN_Status(0) & UCAN_ST_BUS_OFF)) return 1;
  int answer = SimHostService.askYesNoCancel
                   ? SimHostService.askYesNoCancel(TranslateHostText("The CAN driver reports 'BUS-OFF'.\nTry to reset the CAN-bus ?"),
                                                   "Vistrel", 336)
                   : 0;
  if (answer == 2) return 0;
  if (answer == 6) UCAN_ResetController(0);
  return 1;
}

int TransferProgressPercent() {
  int total = TransferSeq.linesTotal;
  if (total < 1) return 0;
  int64_t p = int64_t(TransferSeq.linesDone) * 100 / total;
  return p < 0 ? 0 : p > 100 ? 100 : int(p);
}

int StartFileTransferThread(int ftuMedium, int* runModeBefore) {
  int medium = ftuMedium == FTU_MEDIUM_CAN ? MEDIUM_CAN : ftuMedium == FTU_MEDIUM_SERIAL ? MEDIUM_3964R : MEDIUM_NONE;
  if (medium == MEDIUM_NONE || !TransferLockCreated || TransferHost.threadAlive) return 0;
  if (runModeBefore) *runModeBefore = RunMode;
  return StartTransfer(medium, TM_FILE_TRANSFER);
}

void EndFileTransferThread(int runModeBefore) {
  StopTransfer();
  RestoreAfterTransfer(runModeBefore);
}
