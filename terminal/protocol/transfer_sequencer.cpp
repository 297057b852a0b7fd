#include "terminal/protocol/transfer_sequencer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/host/cvudp_link.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/protocol/terminal_protocol.h"
#include "platform/clock.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_console.h"
#include "terminal/system/sys_diag.h"
#include "terminal/system/device_io.h"

std::atomic<int> ProgramsReceived{0};
std::atomic<int> ProgramsSent{0};
std::atomic<int> ProgramPushes{0};

namespace {
TransferSeqRec SequencerAtStart() {
  TransferSeqRec r{};
  r.restoreRunMode = -1;
  r.serialNumber = -1;
  r.runModeAfterSending = 1;
  return r;
}
}  // namespace
TransferSeqRec TransferSeq = SequencerAtStart();

void KLV_Prot_ResetSequencer() {
  TransferSeq = SequencerAtStart();
  Reception_Reset();
}
char SeqProgressText[3][160];

namespace {
FirmwareBlockSource firmwareSource;

int64_t NowMs() { return Plat_NowNs() / 1'000'000; }
// The 10 ms ticks the sequencer's seconds are counted on (never 0: 0 marks "not yet"). A stall of
// this side (a slow PC, a blocked window) is not counted, as it is not for the link's own delays:
// a peer is judged only on the time this side was there to hear it.
uint32_t SeqTick() {
  const uint32_t t = TIM_Read10msTicks();
  return t ? t : 1;
}

// Texts shown once per transfer: one bit each.
enum OnceText { kTrying = 1, kReadingInfo = 2, kNoResponse = 4, kWaiting = 8, kAllSent = 16, kReadingFrom = 32 };
bool FirstTime(int bit) {
  if (TransferSeq.shown & bit) return false;
  TransferSeq.shown |= bit;
  return true;
}

int Produce(char* buf, int capacity, int* length, const char* text) {
  std::snprintf(buf, size_t(capacity), "%s", text);
  return CmdLineLength(buf, length);
}

const char* QueryOfStep(int content, int step, int* timeout) {
  const char* medium = TransferMediumName(TransferState.medium);
  if (content == 2) {
    switch (step) {
      case 0: Seq_ShowProgress(1, Seq_InUserLanguage("Trying to read sw-art-nr via %s..."), medium); return "!software_art_nr!";
      case 1: Seq_ShowProgress(1, Seq_InUserLanguage("Trying to read comp-date via %s..."), medium); return "!comp_date!";
      case 2:
      case 3: Seq_ShowProgress(1, Seq_InUserLanguage("Trying to communicate via %s..."), medium); return "!call_boot!";
      case 4: Seq_ShowProgress(1, Seq_InUserLanguage("Reading terminal info via %s"), medium); return "!comp_date!";
      case 5: return "!hardware_name!";
      case 6: return "!software_name!";
      case 7: return "!protocol_info!";
      default: return nullptr;
    }
  }
  switch (step) {
    case 0:
      if (FirstTime(kTrying)) Seq_ShowProgress(1, Seq_InUserLanguage("Trying to communicate via %s..."), medium);
      *timeout = 10;
      return "!comp_date!";
    case 1: return "!hardware_name!";
    case 2: return "!software_name!";
    case 3: return "!software_art_nr!";
    case 4: return "!software_step!";
    default: return nullptr;
  }
}

// The driving side gives up on its peer: the tool's transfer handler gives the abort report.
int GiveUp() {
  TransferSeq.state = SEQ_GAVE_UP;
  TransferSeq.aborted = 1;
  return 0;
}

// The end of a transfer this side drove, or of a sending a tool asked for; only a driver asked the
// peer for its version, so only it compares versions.
void Summary(bool compareVersions) {
  int medium = TransferState.medium;
  // This transfer's own counts: telegrams on 3964R, datagrams on UDP, command-port frames on CAN.
  int sent = medium == MEDIUM_3964R ? T3964R_TxCount() : KlvProt.framesSent;
  int rcvd = medium == MEDIUM_3964R ? T3964R_RxCount() : KlvProt.framesReceived;
  if (medium == MEDIUM_UDP) {
    const CvUDP_Instance* link = KLV_Prot_CvUdpInstance();
    sent = link->datagramsSent.load() - TransferSeq.udpSentBase;
    rcvd = link->datagramsReceived.load() - TransferSeq.udpReceivedBase;
  }
  // A peer that said it did not take the program (or fonts) leaves nothing done: the summary says so
  // and the transfer counts as given up, however well its lines went.
  if (TransferSeq.notTaken[0]) {
    TransferSeq.aborted = 1;
    LogMessage(LOG_WARNING, "Info: Transfer via %s NOT DONE (the peer did not take it: %s), %ld Errors or Warnings, %d "
               "frames sent, %d rcvd, %d milliseconds.",
               TransferMediumName(medium), TransferSeq.notTaken, long(KlvProt.errors), sent, rcvd,
               int(NowMs() - TransferSeq.startMs));
    return;
  }
  LogMessage(LOG_INFO, "Info: Transfer via %s finished, %ld Errors or Warnings, %d frames sent, %d rcvd, %d milliseconds.",
             TransferMediumName(medium), long(KlvProt.errors), sent, rcvd, int(NowMs() - TransferSeq.startMs));
  if (!compareVersions) return;
  const int* t = PeerTerminalInfo.version;
  long terminal = t[0] * 1000000L + t[1] * 100000L + t[2] * 10000L + t[3];
  int own[4];
  for (int i = 0; i < 4; ++i) own[i] = SwId_VersionNumber(i);
  long mine = own[0] * 1000000L + own[1] * 100000L + own[2] * 10000L + own[3];
  if (terminal != mine) {
    if (terminal < mine)
      LogMessage(LOG_WARNING, "Warning: A firmware update MAY be necessary (Vistrel software version > target firmware version):");
    else
      LogMessage(LOG_WARNING, "Warning: The Vistrel is outdated (Vistrel software version < target firmware version):");
    LogMessage(LOG_WARNING, "   Vistrel : V %d.%d.%d-%04d ,", own[0], own[1], own[2], own[3]);
    LogMessage(LOG_WARNING, "   Device Firmware  : V %d.%d.%d-%04d !", t[0], t[1], t[2], t[3]);
    TransferSeq.attention = 1;
  }
}
}  // namespace

void Seq_ShowProgress(int line, const char* format, ...) {
  if (line < 1 || line > 3) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(SeqProgressText[line - 1], sizeof SeqProgressText[0], format, args);
  va_end(args);
  if (SimHostService.showPleaseWait) SimHostService.showPleaseWait(SeqProgressText[0], SeqProgressText[line == 1 ? 1 : line - 1]);
}

const char* Seq_InUserLanguage(const char* text) {
  return SimHostService.translate ? SimHostService.translate(text) : text;
}

int CmdLineLength(const char* text, int* length) {
  *length = int(std::strlen(text));
  return 1;
}

void KLV_Prot_SetFirmwareSource(FirmwareBlockSource source) { firmwareSource = source; }

void KLV_Prot_ResetTransferMarks() {
  // A new transfer's window starts without the last one's progress lines.
  for (char* text : SeqProgressText) text[0] = 0;
  TransferSeq.timeout = 0;
  TransferSeq.lastCountTick = TimState.ticks16;
  TransferSeq.job = JOB_NONE;
  TransferSeq.jobError[0] = 0;
  TransferSeq.preamble = 0;
  TransferSeq.shown = 0;
  TransferSeq.responderSending = 0;
  TransferSeq.awaitingUser = 0;
  TransferSeq.refusedTick = 0;
}

void KLV_Prot_StartDriving(int medium, int content, int direction, int ramOnly) {
  KLV_Prot_ResetTransferMarks();
  TransferSeq.fromMenu = 0;
  TransferState.medium = medium;
  TransferState.content = content;
  TransferState.direction = direction;
  TransferSeq.driving = 1;
  TransferSeq.state = SEQ_QUERY;
  TransferSeq.queryStep = 0;
  TransferSeq.connectRetries = 10;
  TransferSeq.ramOnly = ramOnly;
  TransferSeq.readFromTerminal = direction == 1;
  TransferSeq.attention = TransferSeq.aborted = TransferSeq.noReaction = TransferSeq.compatProblem = 0;
  TransferSeq.notTaken[0] = 0;
  TransferSeq.notTakenTold = 0;
  TransferSeq.fontsMissing = 0;
  TransferSeq.linesDone = TransferSeq.linesTotal = 0;
  TransferSeq.commandTries = TransferSeq.finishAsked = TransferSeq.dataPhaseWatched = 0;
  TransferSeq.peerHeardSeen = KlvProt.peerHeard.load();
  TransferSeq.startMs = NowMs();
  if (direction == 2 && (content == 1 || content == 4))
    StartProgramExport(content == 4 ? 0x2000u : 0x7FFFDFFFu);
  KlvProt.ackEnabled = 1;
  // Lines of an earlier transfer that its peer never answered are not owed by this one's, and its
  // counts are its own.
  KlvProt.udpLinesOpen = 0;
  KlvProt.framesSent = KlvProt.framesReceived = 0;
  TransferSeq.udpSentBase = KLV_Prot_CvUdpInstance()->datagramsSent.load();
  TransferSeq.udpReceivedBase = KLV_Prot_CvUdpInstance()->datagramsReceived.load();
  SetRunMode(3);
}

namespace {
int secondTicks = 100;
}
void KLV_Prot_SetSecondTicks(int ticks) { secondTicks = ticks >= 1 && ticks <= 100 ? ticks : 100; }
int KLV_Prot_SecondTicks() { return secondTicks; }

// Every whole second that passed counts, also when a step took several (a line that waited for its
// acknowledges): a wait for a silent peer lasts its seconds, not its steps.
void KLV_Prot_CountDownTimeout() {
  uint16_t a = TimState.ticks16, b = TimState.ticks16;
  if (a != b) a = TimState.ticks16;
  int elapsed = uint16_t(a - TransferSeq.lastCountTick);
  if (elapsed > secondTicks) {
    int seconds = elapsed / secondTicks;
    TransferSeq.lastCountTick = uint16_t(TransferSeq.lastCountTick + seconds * secondTicks);
    TransferSeq.timeout = uint16_t(TransferSeq.timeout > seconds ? TransferSeq.timeout - seconds : 0);
  }
}

int KLV_Prot_TransferDriver(char* buf, int capacity, int medium, int* length) {
  TransferSeqRec& s = TransferSeq;
  const char* mediumName = TransferMediumName(medium);
  // A transfer the terminal drives from its own menu has nobody to ask whether to go on: it gives
  // up, and it ends the transfer itself instead of waiting in transfer mode for a tool to end it.
  if (s.fromMenu && s.driving && RunMode == 3) {
    if (s.questionPending) {
      LogMessage(LOG_WARNING, "Transfer via %s: %s; the transfer is given up.", mediumName,
                 s.compatProblem ? "there may be a compatibility problem" : "no reaction of the peer");
      s.questionPending = s.noReaction = s.compatProblem = 0;
      GiveUp();
    }
    if (s.state == SEQ_GAVE_UP) {
      LogMessage(LOG_INFO, "Info: Transfer via %s **ABORTED**, %d milliseconds.", mediumName, int(NowMs() - s.startMs));
      s.state = SEQ_DONE;
      s.restoreRunMode = 0;
      return 0;
    }
  }
  if (s.questionPending || RunMode != 3 || !buf || capacity < 2) return 0;
  if (s.job < 0) {
    int job = s.job;
    s.job = JOB_NONE;
    switch (job) {
      case JOB_ANSWER_FONTS_MISSING: return Produce(buf, capacity, length, "!fonts_missing!");
      case JOB_ANSWER_FINISHED: {
        int n = std::snprintf(buf, size_t(capacity), "!transfer_finished!");
        int extra = int(std::strlen(s.jobError));
        if (s.jobError[0] && n + extra + 3 < capacity) std::snprintf(buf + n, size_t(capacity - n), ",%s", s.jobError);
        return CmdLineLength(buf, length);
      }
      case JOB_ANSWER_READY_PROGRAM:
      case JOB_ANSWER_READY_FONTS: return Produce(buf, capacity, length, "!ready!");
      case JOB_ANSWER_READY_SEND:
        // Only a terminal asked for its program sends lines after its "!ready!"; one that is
        // about to receive stays quiet.
        s.responderSending = 1;
        s.linesDone = 0;
        return Produce(buf, capacity, length, "!ready!");
      default: return 0;
    }
  }
  if (s.readFromTerminal && s.state != SEQ_READING) {
    if (FirstTime(kReadingFrom)) Seq_ShowProgress(1, Seq_InUserLanguage("Reading from terminal via %s"), mediumName);
    s.state = SEQ_READING;
    s.timeout = 10;
    int content = TransferState.content;
    return Produce(buf, capacity, length,
                   content == 1 ? "!send_program!" : content == 4 ? "!send_fonts!" : "!send_firmware!");
  }
  // A terminal asked for its program sends it line by line, then ends the transfer.
  if (!s.driving && s.responderSending == 1) {
    // One line at a time: the next goes when the tool acknowledged the last (or after 200 ms).
    static uint16_t lastLineTick;
    if (s.linesDone > 0 && !KlvProt.ackReceived && uint16_t(TimState.ticks16 - lastLineTick) < 20) return 0;
    KlvProt.ackReceived = 0;
    lastLineTick = TimState.ticks16;
    if (GetNextProgramLine(0)) {
      std::snprintf(buf, size_t(capacity), "%s", ProgramLineBuffer());
      ++s.linesDone;
      return CmdLineLength(buf, length);
    }
    s.responderSending = 2;
    s.state = SEQ_WAIT_FINISHED;
    s.timeout = 40;
    return Produce(buf, capacity, length, "!finish_transfer!");
  }
  // Its sending over, the terminal goes back to running its application as before it was asked. It
  // sends no "!run!": the tool that read the program ends the transfer on its "!transfer_finished!"
  // and decides itself what to run. A tool that never answers does not keep it in transfer mode.
  if (!s.driving && s.responderSending == 2) {
    if (s.state == SEQ_SUMMARY) {
      Summary(false);
    } else if (s.timeout) {
      return 0;
    } else {
      LogMessage(LOG_WARNING, "Transfer via %s: no answer to \"!finish_transfer!\"; the terminal runs its application again.",
                 mediumName);
    }
    s.responderSending = 0;
    s.state = SEQ_DONE;
    // One that waited for a program from its menu when it was asked waits again.
    if (s.runModeAfterSending == 3 && s.waitingMedium) StartUdpTransferFromTerminal(s.waitingMedium);
    else KLV_Prot_LeaveTransferMode(uint8_t(s.runModeAfterSending));
    ++ProgramsSent;
    return 0;
  }
  // A program pushed to this side waits for its user: the pusher hears that it is to wait, so that
  // it neither gives up nor sends the command again and again while the user decides.
  if (!s.driving && s.awaitingUser && s.job == JOB_RECEIVE_PROGRAM) {
    const uint32_t now = SeqTick();
    if (s.lastWaitTick && now - s.lastWaitTick < uint32_t(kPushWaitSeconds * secondTicks)) return 0;
    s.lastWaitTick = now;
    return Produce(buf, capacity, length, "!wait!");
  }
  if (!s.driving) {
    s.timeout = 3;
    s.state = SEQ_RESPONDER;
    return 0;
  }
  int content = TransferState.content;
  bool sends = TransferState.direction == 2;
  switch (s.state) {
    case SEQ_QUERY: {
      s.timeout = 3;
      if (content != 1 && content != 2 && content != 4) {
        s.state = SEQ_WAIT_ANSWER;
        return CmdLineLength(buf, length);
      }
      if (content != 2 && s.queryStep >= 5 && s.queryStep <= 9) s.queryStep = 10;
      if (content == 2 && (s.queryStep == 8 || s.queryStep == 9)) s.queryStep = 10;
      if (s.queryStep >= 10) {
        s.state = SEQ_SEND_COMMAND;
        s.startMs = NowMs();
        return 0;
      }
      int timeout = s.timeout;
      const char* query = QueryOfStep(content, s.queryStep, &timeout);
      s.timeout = uint16_t(timeout);
      s.state = SEQ_WAIT_ANSWER;
      if (query) std::snprintf(s.lastQuery, sizeof s.lastQuery, "%s", query);
      return query ? Produce(buf, capacity, length, query) : 0;
    }
    case SEQ_WAIT_ANSWER:
      if (s.timeout) return 0;
      if (s.queryStep > 0) {
        if (FirstTime(kNoResponse)) Seq_ShowProgress(1, Seq_InUserLanguage("No response from %s !"), mediumName);
        if (content != 16 && content != 8) s.noReaction = s.questionPending = 1;
        return 0;
      }
      if (s.connectRetries <= 0) return GiveUp();
      --s.connectRetries;
      s.state = SEQ_QUERY;
      if (s.connectRetries >= 5 && s.connectRetries <= 9 && s.serialNumber >= 0) {
        std::snprintf(buf, size_t(capacity), "!connect! sn=%u", unsigned(s.serialNumber));
        s.preamble = 1;
        return CmdLineLength(buf, length);
      }
      return 0;
    case SEQ_SEND_COMMAND:
      // A terminal that answered the queries but takes no transfer command has gone (or cannot take
      // it): after a few tries the transfer is given up instead of asking on for ever.
      if (s.commandTries >= kTransferCommandTries) return GiveUp();
      ++s.commandTries;
      s.timeout = 30;
      s.state = SEQ_WAIT_READY;
      if (sends)
        return Produce(buf, capacity, length,
                       content == 1 ? (s.ramOnly ? "!receive_program! NoFlash" : "!receive_program!")
                       : content == 4 ? "!receive_fonts!" : "!receive_firmware!");
      return Produce(buf, capacity, length,
                     content == 1 ? "!send_program!" : content == 4 ? "!send_fonts!" : "!send_firmware!");
    case SEQ_WAIT_READY:
      if (FirstTime(kWaiting)) Seq_ShowProgress(1, Seq_InUserLanguage("Waiting for response from %s"), mediumName);
      if (s.timeout) return 0;
      Seq_ShowProgress(1, "%s", Seq_InUserLanguage("No response from partner, trying again."));
      LogMessage(LOG_WARNING, "Transfer: No reaction for \"%s\". Trying again.",
                 content == 1 ? "!receive_program!" : content == 4 ? "!receive_fonts!" : "!receive_firmware!");
      s.state = SEQ_SEND_COMMAND;
      return 0;
    case SEQ_GAVE_UP: return 0;   // stays until the tool ends the transfer
    case SEQ_READING:
      if (TransferState.direction != 1) return 0;
      if (KlvProt.peerHeard.load() != s.peerHeardSeen) {
        s.peerHeardSeen = KlvProt.peerHeard.load();
        s.commandTries = 0;
      }
      if (s.timeout) return 0;
      if (++s.commandTries > kReadRequestTries) return GiveUp();
      s.preamble = 1;
      s.timeout = 5;
      return Produce(buf, capacity, length, content == 4 ? "!send_fonts!" : "!send_program!");
    default: break;
  }
  if (s.state < SEQ_FINISH) {
    // The data phase hears the peer all the time (its acknowledges, its lines); one that has been
    // silent for the limit has gone, and the transfer is given up.
    uint32_t heard = KlvProt.peerHeard.load();
    if (content != 1 && content != 2 && content != 4) {
      // other contents (file transfer) have their own supervision
    } else if (!s.dataPhaseWatched || heard != s.peerHeardSeen) {
      s.dataPhaseWatched = 1;
      s.peerHeardSeen = heard;
      s.timeout = kDataSilenceSeconds;
    } else if (!s.timeout) {
      LogMessage(LOG_WARNING, "Transfer: no sign of the terminal via %s for %d seconds.", mediumName, kDataSilenceSeconds);
      return GiveUp();
    }
    if (sends && (content == 1 || content == 4)) {
      // Over UDP two lines may be in flight: with both unanswered the next waits here, where the
      // sequencer keeps counting, rather than in the send.
      if (medium == MEDIUM_UDP && KlvProt.udpLinesOpen.load() >= 2) return 0;
      if (GetNextProgramLine(0)) {
        std::snprintf(buf, size_t(capacity), "%s", ProgramLineBuffer());
        ++s.linesDone;
        if (s.linesTotal <= s.linesDone) s.linesTotal = s.linesDone + 1;
        Seq_ShowProgress(1, Seq_InUserLanguage("Sending line #%d of %d via %s"), s.linesDone, s.linesTotal, mediumName);
        return CmdLineLength(buf, length);
      }
      if (FirstTime(kAllSent)) Seq_ShowProgress(1, Seq_InUserLanguage("All lines sent via %s"), mediumName);
      s.state = SEQ_FINISH;
    } else if (sends) {
      int cap = capacity < 252 ? capacity : 252;
      uint32_t address = 0;
      int n = firmwareSource ? firmwareSource(reinterpret_cast<uint8_t*>(buf), cap, &address) : 0;
      if (n > 0) {
        if (n > cap) n = cap;
        s.linesDone = int(address);
        int64_t slot = NowMs() / 50;
        if (slot != s.lastFirmwareSlot) {
          s.lastFirmwareSlot = slot;
          Seq_ShowProgress(1, Seq_InUserLanguage("Sending firmware via %s, addr=0x%08lX"), mediumName, static_cast<unsigned long>(address));
        }
        *length = n;
        return 1;
      }
      s.linesDone = s.linesTotal;
      s.state = SEQ_FINISH;
    } else {
      return 0;
    }
  }
  if (s.state == SEQ_FINISH) {
    s.timeout = 40;
    s.state = SEQ_WAIT_FINISHED;
    return Produce(buf, capacity, length, "!finish_transfer!");
  }
  if (s.state == SEQ_WAIT_FINISHED) {
    if (s.timeout) return 0;
    // Asked once whether to wait on, the user is not asked again: the transfer is given up.
    if (s.finishAsked) return GiveUp();
    s.finishAsked = 1;
    std::snprintf(s.lastQuery, sizeof s.lastQuery, "%s", "finish_transfer");
    s.noReaction = s.questionPending = 1;
    return 0;
  }
  if (s.state == SEQ_SUMMARY) {
    Summary(true);
    s.state = SEQ_DONE;
    s.timeout = 10;   // how long the "!run!" may take to be acknowledged
    return Produce(buf, capacity, length, "!run!");
  }
  if (s.state == SEQ_DONE) s.restoreRunMode = 0;
  s.state = SEQ_DONE;
  return 0;
}

bool KLV_Prot_DropUnacknowledgedTelegram() {
  const int state = TransferSeq.state;
  const bool waits = state == SEQ_WAIT_ANSWER || state == SEQ_WAIT_READY || state == SEQ_READING || state == SEQ_DATA ||
                     state == SEQ_WAIT_FINISHED;
  return TransferSeq.driving && !TransferSeq.timeout && waits && TransferState.medium == MEDIUM_3964R &&
         T3964R_AbandonTelegram();
}

void EnterTransferRunMode() { SetRunMode(3); }

void KLV_Prot_LeaveTransferMode(uint8_t runMode) {
  ResetRequests.appReset = 1;
  ResetRequests.runAfterReset = runMode == 1;
  TransferSeq.restoreRunMode = runMode;
  SetRunMode(runMode);
}

void MainThread() {
  KLV_Prot_CountDownTimeout();
  Reception_Supervise();
  TransferSeqRec& s = TransferSeq;
  // A transfer from the terminal's own menu ends its waits as the tool's transfer handler does: a
  // line with nobody (or a port that does not run 3964R) at its other end does not keep the
  // terminal in transfer mode, nor does a last telegram ("!run!") that a peer gone meanwhile never
  // acknowledges once its time (10 s) is over.
  const bool lastTelegramOwed = s.state == SEQ_DONE && !s.timeout && TransferState.medium == MEDIUM_3964R;
  if (s.fromMenu && RunMode == 3 && (KLV_Prot_DropUnacknowledgedTelegram() || (lastTelegramOwed && T3964R_AbandonTelegram())))
    LogMessage(LOG_WARNING, "Transfer: the peer did not acknowledge via %s, telegram dropped.",
               TransferMediumName(TransferState.medium));
  if (s.refusedTick && (RunMode != 3 || s.driving)) s.refusedTick = 0;
  if (s.refusedTick && SeqTick() - s.refusedTick > uint32_t(kRefusedRunSeconds * secondTicks)) {
    LogMessage(LOG_WARNING, "Transfer via %s: no \"!run!\" came after the push was refused; the terminal goes on as before.",
               TransferMediumName(TransferState.medium));
    s.refusedTick = 0;
    KLV_Prot_LeaveTransferMode(Reception_RunModeAfter());
  }
  switch (s.job) {
    case JOB_RECEIVE_PROGRAM: {
      // A program pushed by a peer replaces the user's application: the tool asks about unsaved
      // changes before anything is cleared, and the job waits for the answer.
      const int arriving = Reception_Reading() || !SimHostService.programArriving ? 1 : SimHostService.programArriving();
      if (arriving == 0) {
        const uint32_t now = SeqTick();
        if (!s.awaitingUser) {
          s.lastWaitTick = 0;   // the first "!wait!" goes at once
          s.pushHeardTick = now;
          s.peerHeardSeen = KlvProt.peerHeard.load();
        }
        s.awaitingUser = 1;
        if (KlvProt.peerHeard.load() != s.peerHeardSeen) {
          s.peerHeardSeen = KlvProt.peerHeard.load();
          s.pushHeardTick = now;
        } else if (now - s.pushHeardTick > uint32_t(kPushSilenceSeconds * secondTicks)) {
          // The pusher has gone (switched off, its cable pulled): nothing comes for the user's
          // answer to take, and the terminal goes back to what it did before the push.
          char why[120];
          std::snprintf(why, sizeof why, "the pushing terminal was not heard for %d s while the user decided",
                        kPushSilenceSeconds);
          Reception_RefuseBeforeSending(why);
          // The last "!wait!" is not repeated to it for ever.
          if (TransferState.medium == MEDIUM_3964R) T3964R_AbandonTelegram();
          s.awaitingUser = 0;
          s.job = JOB_NONE;
          s.state = SEQ_DONE;
          KLV_Prot_LeaveTransferMode(Reception_RunModeAfter());
        }
        break;
      }
      s.awaitingUser = 0;
      s.driving = 0;
      if (arriving < 0) {
        // Refused before anything was sent: the pusher hears why at once, instead of "!ready!", and
        // the application stays as it is.
        Reception_RefuseBeforeSending("the user kept the application he has open");
        std::snprintf(s.jobError, sizeof s.jobError, "program not taken: %s", "the user kept the application he has open");
        s.refusedTick = SeqTick();
        s.state = SEQ_DONE;
        s.job = JOB_ANSWER_FINISHED;
        break;
      }
      SetRunMode(3);
      ShowRunModeScreen();
      LCD_Printf(s.ramOnly ? "Receive program ..\r\nDestination=RAM" : "Receive program ..\r\nErasing FLASH-DATA");
      Reception_KeepApplication();
      ClearApplication();
      TransferState.direction = 1;
      TransferState.content = 1;
      s.linesDone = 0;
      LCD_Printf("\r\nReceiving..");
      s.job = JOB_ANSWER_READY_PROGRAM;
      Reception_ExpectLines();
      break;
    }
    case JOB_RECEIVE_FONTS:
      LCD_Printf("Receive FONTS ..\r\nFormatting FONT-DRIVE");
      SetRunMode(3);
      TransferState.content = 4;
      TransferState.direction = 1;
      ShowRunModeScreen();
      ResetUserFontImport();   // the font drive is formatted: the fonts that come replace all
      s.linesDone = 0;
      LCD_Printf("\r\nReceiving..");
      s.job = JOB_ANSWER_READY_FONTS;
      break;
    case JOB_SEND_PROGRAM: {
      // A read-protected application is not given away.
      if (SysDiag_ReadProtected()) {
        ShowReadProtectedNotice();
        s.job = JOB_NONE;
        break;
      }
      TransferState.direction = 2;
      // A terminal left in transfer mode by an earlier transfer goes on running afterwards; one
      // waiting for a program from its menu waits again.
      uint8_t before = SetRunMode(3);
      s.runModeAfterSending = before != 3 ? before : s.waitingMedium ? 3 : 1;
      s.startMs = NowMs();
      s.responderSending = 0;
      ShowRunModeScreen();
      StartProgramExport(0x7FFFDFFFu);
      LCD_Printf("\r\nsending..");
      s.job = JOB_ANSWER_READY_SEND;
      break;
    }
    case JOB_FINISH: {
      int content = TransferState.content;
      std::string notTaken;
      bool fontsMissing = false;   // the program taken names user fonts the font drive does not hold
      if (content == 1) {
        LCD_Printf(s.ramOnly ? "\r\nFinish Transfer to RAM.." : "\r\nSaving tables in FLASH..");
        if (!Reception_Finish(&notTaken)) {
          if (notTaken.empty()) {   // the reception had broken off already
            s.job = JOB_NONE;
            break;
          }
          LCD_Printf("\r\n..error.");
        } else if (FinishProgramImport()) {
          InitCanAndProtocols(0x0F, 0);
          APPL_ApplicationLoaded() = 1;
          ++ProgramsReceived;
          LCD_Printf("\r\n..done.");
          // The sender hears it ("!fonts_missing!" in place of "!transfer_finished!") and may send
          // the fonts next.
          fontsMissing = APPL_UserFontRefErrors() > 0;
          if (fontsMissing)
            LogMessage(LOG_WARNING, "Transfer: the program names %d user font(s) that the font drive does not hold.",
                       APPL_UserFontRefErrors());
        } else {
          LCD_Printf("\r\n..error.");
        }
      } else if (content == 4) {
        LCD_Printf("\r\nSaving FONTS permanently..");
        int foreign = 0;
        const int shortFonts = FinishUserFontReception(&foreign);
        if (shortFonts) {
          // The sender is told (its summary counts the error), and so is the terminal's log.
          std::snprintf(s.jobError, sizeof s.jobError, "fonts incomplete: %d font(s) came short of their size",
                        shortFonts);
          LogMessage(LOG_WARNING, "Transfer: %s.", s.jobError);
          LCD_Printf("\r\n..error.");
        } else {
          LCD_Printf("\r\n..done.");
        }
        if (foreign) LogMessage(LOG_WARNING, "Transfer: %d line(s) of the fonts transfer held no fonts and were not taken.", foreign);
      }
      // A side that read its peer's program tells that it has it, as a sender does.
      if (s.driving && TransferState.direction == 1) Summary(true);
      s.state = SEQ_DONE;
      s.timeout = 10;   // how long the answer may take to be acknowledged
      s.readFromTerminal = 0;   // the program asked for has come: no further "!send_program!"
      // The answer says why a program was not taken (the sender logs it and counts an error).
      if (!notTaken.empty()) std::snprintf(s.jobError, sizeof s.jobError, "program not taken: %s", notTaken.c_str());
      s.job = content == 1 ? ((s.fontsMissing || fontsMissing) && notTaken.empty() ? JOB_ANSWER_FONTS_MISSING : JOB_ANSWER_FINISHED)
              : content == 4 ? JOB_ANSWER_FINISHED
                             : JOB_ANSWER_NOTHING;
      break;
    }
    default: break;
  }
}

namespace {
// Serial port 1 for a transfer from the terminal's menu: 19200 bit/s, the given protocol.
void SerialPortForTransfer(int protocol) {
  SER_SetBaudrate(19200);
  SER_SetProtocol(1, protocol);
}
}  // namespace

int StartSerialTransferFromTerminal(int sendProgram) {
  if (sendProgram && SysDiag_ReadProtected()) {
    ShowReadProtectedNotice();
    SetRunMode(1);
    return 0;
  }
  // The sending side keeps its telegram in a conflict (3964R high priority), the receiving side
  // gives way.
  SerialPortForTransfer(sendProgram ? 4 : 3);
  T3964R_Init(sendProgram ? 1 : 0);
  PeerTerminalInfo = PeerTerminalInfoRec{};
  KlvProt.errors = 0;
  if (sendProgram) {
    // The queries come first and the peer is told "!receive_program!": it starts a clean reception
    // whether or not it waits in its own receive mode.
    KLV_Prot_StartDriving(MEDIUM_3964R, 1, 2, 0);
    TransferSeq.fromMenu = 1;
    ShowRunModeScreen();
    LCD_Printf("\r\nsending..");
  } else {
    Reception_NoteRunMode(RunMode);
    KLV_Prot_StartDriving(MEDIUM_3964R, 1, 1, 0);   // asks the peer with "!send_program!"
    TransferSeq.fromMenu = 1;
    ShowRunModeScreen();
    LCD_Printf("Receive program ..\r\nErasing FLASH-DATA");
    Reception_KeepApplication();
    ClearApplication();
    LCD_Printf("\r\nReceiving..");
  }
  return 1;
}

int StartTransferFromTerminal(int medium, const char* fileName) {
  XModemSession* shell = XMODEM_ShellSession();
  if (!shell) return 0;
  SER_SetBaudrate(19200);
  SetRunMode(3);
  TransferState.medium = medium;
  TransferState.content = 1;
  TransferState.kind = 16;   // the session of serial port 1
  SER_SetProtocol(1, 5);
  TransferState.direction = 1;
  TransferSeq.ramOnly = 0;
  TransferSeq.driving = 0;
  // The application is replaced when a whole program file has arrived (the data_flash drive loads
  // it then): until then, and after a file that holds none, the one loaded stays.
  XMODEM_SetShellChannel(shell, 16);
  char command[300];
  std::snprintf(command, sizeof command, "xmodem rx %s", fileName && fileName[0] ? fileName : "unnamed.rxb");
  return XMODEM_ShellCommand(shell, command) ? 1 : 0;
}

int StartUdpTransferFromTerminal(int medium) {
  Reception_NoteRunMode(SetRunMode(3));
  TransferSeq.waitingMedium = medium;
  TransferState.medium = medium;
  TransferState.content = 1;
  TransferState.direction = 1;
  TransferSeq.driving = 0;
  // The endpoint serves the peer's files (TFTP) with the terminal's drives from its opening on
  // (KLV_Prot_OpenCvUdp), so a program file may come that way as well as line by line.
  ShowRunModeScreen();
  LCD_Printf("Waiting for a program via %s ..", TransferMediumName(medium));
  return 1;
}
