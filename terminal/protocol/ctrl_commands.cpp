// The command set of the terminal command protocol: every "!" line a tool or a terminal sends, with
// its answer and its effect, and the program lines of a transfer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/sw_id_record.h"
#include "terminal/protocol/remote_screen.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/host/remote_control.h"
#include "terminal/protocol/program_reception.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/message_box.h"
#include "terminal/script/script_host.h"
#include "terminal/system/can_logger.h"

PeerTerminalInfoRec PeerTerminalInfo;

namespace {
char reportedSoftwareName[sizeof SwId.softwareName + 1];   // empty: the terminal's own
bool Prefix(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

// Peer texts are kept to their 80-character fields; a longer one is cut.
void Store80(char* target, const char* text) {
  size_t n = strnlen(text, 80);
  std::memcpy(target, text, n);
  target[n] = 0;
}

// The answer was accepted: the driving side goes on with the next query.
void AnswerAccepted() {
  TransferSeq.state = SEQ_QUERY;
  ++TransferSeq.queryStep;
}

void ParseCompDate(const char* text) {
  Store80(PeerTerminalInfo.compDate, text);
  if (char* v = std::strstr(PeerTerminalInfo.compDate, " V")) *v = 0;
  int* ver = PeerTerminalInfo.version;
  ver[0] = ver[1] = ver[2] = ver[3] = 0;
  const char* v = std::strstr(text, " V");
  if (v) {
    const char* p = v + 2;
    const char separators[4] = {'.', '.', '-', 0};
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      long n = std::strtol(p, &end, 10);
      if (end == p) break;
      if (i < 3 && *end != separators[i]) break;
      ver[i] = int(n);
      if (i == 3) break;
      p = end + 1;
    }
  }
  int own[4];
  for (int i = 0; i < 4; ++i) own[i] = SwId_VersionNumber(i);
  bool outdated = ver[0] != own[0] ? ver[0] < own[0] : ver[1] != own[1] ? ver[1] < own[1] : ver[2] < own[2];
  char line3[240];
  int n = std::snprintf(line3, sizeof line3, " %s : V %d.%d.%d-%d , ", "Recommended Firmware", own[0], own[1], own[2], own[3]);
  n += std::snprintf(line3 + n, sizeof line3 - size_t(n), "%s : V %d.%d.%d-%d", "Detected Firmware", ver[0], ver[1], ver[2],
                     ver[3]);
  if (outdated) std::snprintf(line3 + n, sizeof line3 - size_t(n), " **%s**", "OUTDATED");
  Seq_ShowProgress(3, "%s", line3);
}

bool FirmwareTransfer() { return TransferState.content == 2; }

void CompatibilityProblem() { TransferSeq.compatProblem = TransferSeq.questionPending = 1; }

int ProgramLine(char* line, int medium) {
  bool import = Reception_TakeLine(line);
  if (line[0] || APPL_ImportingScript()) {
    if (line[0] && TransferSeq.timeout < 5) TransferSeq.timeout = 5;
    int r = import ? ImportProgramLine(line, KLV_LINE_SIZE - 1, 0, 0, TransferPasswordCallback) : 0;
    Reception_LineImported(r, TransferSeq.linesDone + 1);
    if (r == 2) {
      TransferSeq.state = SEQ_DONE;
      return 2;
    }
  }
  ++TransferSeq.linesDone;
  Seq_ShowProgress(1, Seq_InUserLanguage("Received line #%d from %s"), TransferSeq.linesDone, TransferMediumName(medium));
  return 1;
}

// A line of a fonts reception: the user fonts it carries are taken, the application stays.
void FontLine(char* line, int medium) {
  if (line[0] && TransferSeq.timeout < 5) TransferSeq.timeout = 5;
  ImportUserFontLine(line, KLV_LINE_SIZE - 1);
  ++TransferSeq.linesDone;
  Seq_ShowProgress(1, Seq_InUserLanguage("Received line #%d from %s"), TransferSeq.linesDone, TransferMediumName(medium));
}

// The medium code of a shell line: the CAN command port's bus, serial port 1, or the UDP link.
int ShellCode(int medium) {
  if (medium == MEDIUM_UDP) return FileTransferChannelOfMedium(MEDIUM_UDP);
  return medium == MEDIUM_CAN ? 1 : (medium == MEDIUM_3964R || medium == MEDIUM_RS232) ? 16 : 0;
}

// The shell's session serves the UDP link: the link's other lines are its input (a listing goes
// on at every line end), as the serial line's bytes are when the shell serves it.
bool ShellTakesUdpInput(int medium, const char* line) {
  XModemSession* shell = XMODEM_ShellSession();
  if (medium != MEDIUM_UDP || !XMODEM_IsActive(shell) ||
      XMODEM_SessionMedium(shell) != FileTransferChannelOfMedium(MEDIUM_UDP))
    return false;
  for (const char* p = line; *p; ++p) ShellInput_Put(uint8_t(*p));
  ShellInput_Put('\r');
  return true;
}
}  // namespace

void KLV_Prot_SetReportedSoftwareName(const char* name) {
  std::snprintf(reportedSoftwareName, sizeof reportedSoftwareName, "%s", name ? name : "");
}

int HandleCtrlCmd(const char* text, int length, int medium, int capacity, char* answer) {
  if (answer && capacity > 0) answer[0] = 0;
  if (!text) return 0;
  static char line[KLV_LINE_SIZE];
  if (length < 0 || length > KLV_LINE_SIZE - 1) length = KLV_LINE_SIZE - 1;
  size_t n = strnlen(text, size_t(length));
  std::memcpy(line, text, n);
  line[n] = 0;
  auto Answer = [&](const char* format, auto... args) {
    if (answer && capacity > 0) std::snprintf(answer, size_t(capacity), format, args...);
  };
  if (line[0] != '!') {
    if (RunMode == 3 && TransferState.direction == 1 && (TransferState.content & 1) && medium == TransferState.medium) {
      if (ProgramLine(line, medium) == 2) Answer("%s", "!stop!");
      return 1;
    }
    if (RunMode == 3 && TransferState.direction == 1 && TransferState.content == 4 && medium == TransferState.medium) {
      FontLine(line, medium);
      return 1;
    }
    static const char* const words[] = {"list", "delete", "help", "receive", "send", "xmodem", "ymodem"};
    for (const char* w : words)
      if (strncasecmp(line, w, std::strlen(w)) == 0) {
        int code = ShellCode(medium);
        if (!code) return 0;
        ShellInput_SetLine(line, code);
        return 1;
      }
    ShellTakesUdpInput(medium, line);
    return 1;
  }
  if (Prefix(line, "!connect!")) {
    // The shell takes the line as "connect" and what follows the marks ("!connect! xmodem" is the
    // shell's "connect xmodem").
    char shellLine[KLV_LINE_SIZE];
    std::snprintf(shellLine, sizeof shellLine, "connect%s", line + 9);
    if (int code = ShellCode(medium)) ShellInput_SetLine(shellLine, code);
    return 1;
  }
  if (std::strcmp(line, "!comp_date!") == 0) {
    Answer("!comp_date!=%s V%d.%d.%d-%04d", SwId.buildDate, SwId_VersionNumber(0), SwId_VersionNumber(1),
           SwId_VersionNumber(2), SwId_VersionNumber(3));
    KlvProt.toolPresent = 1;
    KlvProt.ackEnabled = 1;
    return 1;
  }
  if (Prefix(line, "!comp_date!=")) {
    ParseCompDate(line + 12);
    KlvProt.ackEnabled = 1;
    AnswerAccepted();
    return 1;
  }
  if (std::strcmp(line, "!hardware_name!") == 0) {
    Answer("!hardware_name!=%s", GetHardwareProfileName());
    return 1;
  }
  if (Prefix(line, "!hardware_name!=")) {
    Store80(PeerTerminalInfo.hardwareName, line + 16);
    if (!(TransferSeq.shown & 0x100)) {
      TransferSeq.shown |= 0x100;
      Seq_ShowProgress(1, Seq_InUserLanguage("Reading terminal info via %s"), TransferMediumName(medium));
    }
    AnswerAccepted();
    return 1;
  }
  if (std::strcmp(line, "!software_name!") == 0) {
    Answer("!software_name!=%s", reportedSoftwareName[0] ? reportedSoftwareName : SwId.softwareName);
    return 1;
  }
  if (Prefix(line, "!software_name!=")) {
    Store80(PeerTerminalInfo.softwareName, line + 16);
    bool boot = Prefix(PeerTerminalInfo.softwareName, "BOOT");
    if (boot != FirmwareTransfer()) CompatibilityProblem();
    AnswerAccepted();
    return 1;
  }
  if (std::strcmp(line, "!software_art_nr!") == 0) {
    Answer("!software_art_nr!=%ld", long(SwId_ArticleNumber()));
    return 1;
  }
  if (Prefix(line, "!software_art_nr!=")) {
    long number = std::strtol(line + 18, nullptr, 10);
    if (FirmwareTransfer() && TransferSeq.queryStep > 2) PeerTerminalInfo.bootArtNr = int32_t(number);
    else PeerTerminalInfo.softwareArtNr = int32_t(number);
    if (!FirmwareTransfer() && number >= 11001 && number <= 19999)
      std::snprintf(FirmwareImageFile, sizeof FirmwareImageFile, "art%ld.hex", number);
    AnswerAccepted();
    return 1;
  }
  if (std::strcmp(line, "!software_step!") == 0) {
    Answer("!software_step!=%d", SwId_SoftwareStep());
    return 1;
  }
  if (Prefix(line, "!software_step!=")) {
    int step = std::atoi(line + 16), own = SwId_SoftwareStep();
    PeerTerminalInfo.softwareStep = step;
    if (!FirmwareTransfer() && step < own) {
      if (IsArm7Profile(PeerTerminalInfo.hardwareName)) {
        if (!(step == 10 && (own == 11 || own == 12))) CompatibilityProblem();
      } else {
        LogMessage(LOG_WARNING, "Ignoring different SW-step-number for old hardware (%s), rcvd step=%d, wanted=%d",
                   PeerTerminalInfo.hardwareName, step, own);
      }
    }
    AnswerAccepted();
    return 1;
  }
  if (Prefix(line, "!transfer_finished!")) {
    // Also while the transfer command waits for "!ready!": the peer refused the program before it was sent.
    if (TransferSeq.state == SEQ_WAIT_FINISHED || TransferSeq.state == SEQ_DONE ||
        (TransferSeq.driving && TransferSeq.state == SEQ_WAIT_READY))
      TransferSeq.state = SEQ_SUMMARY;
    if (line[19] == ',') {
      LogMessage(LOG_WARNING, "%s Please check the remote device's 'Error History' for details.", line + 20);
      ++KlvProt.errors;
      // The peer says why it did not take (all of) what this side sent.
      if (TransferSeq.driving) std::snprintf(TransferSeq.notTaken, sizeof TransferSeq.notTaken, "%s", line + 20);
    }
    return 1;
  }
  if (std::strcmp(line, "!fonts_missing!") == 0) {
    TransferSeq.fontsMissing = 1;
    if (TransferSeq.state == SEQ_WAIT_FINISHED) TransferSeq.state = SEQ_SUMMARY;
    return 1;
  }
  if (std::strcmp(line, "!finish_transfer!") == 0) {
    TransferSeq.job = JOB_FINISH;
    return 1;
  }
  if (std::strcmp(line, "!run!") == 0) {
    // After a program that was not taken the terminal goes on as it was before the transfer.
    uint8_t mode = Reception_RunModeAfter();
    ResetRequests.appReset = 1;
    ResetRequests.runAfterReset = mode == 1;
    TransferSeq.restoreRunMode = mode;
    if (RunMode == 3 && !TransferSeq.driving) SetRunMode(mode);
    if (KlvProt.remoteActive) KlvProt.toolPresent = 0;
    return 1;
  }
  if (std::strcmp(line, "!shell! ") == 0) return 1;
  if (std::strcmp(line, "!call_boot!") == 0) {
    CanLogStop();
    CloseAllScriptFiles();
    return 1;
  }
  if (std::strcmp(line, "!protocol_info!") == 0) {
    if (medium == MEDIUM_3964R) {
      int k = std::snprintf(answer, size_t(capacity), "!protocol_info!:bs=%d,bd=(", KLV_LINE_SIZE);
      const char* sep = "";
      static const int rates[3] = {9600, 19200, 38400};
      for (int rate : rates)
        if (SER_IsStandardBaudrate(rate) && k < capacity) {
          k += std::snprintf(answer + k, size_t(capacity - k), "%s%d", sep, rate / 100);
          sep = ",";
        }
      if (k < capacity) std::snprintf(answer + k, size_t(capacity - k), ")");
    }
    return 1;
  }
  if (Prefix(line, "!protocol_info!:")) {
    Store80(PeerTerminalInfo.protocolInfo, line + 16);
    AnswerAccepted();
    return 1;
  }
  if (Prefix(line, "!set_baudrate_")) {
    if (medium == MEDIUM_3964R) {
      // The number is in hundreds of bit/s; one beyond the fastest rate is refused before it is
      // multiplied, whatever its size.
      long hundreds = std::strtol(line + 14, nullptr, 10);
      int rate = hundreds > 0 && hundreds <= 115200 / 100 ? int(hundreds) * 100 : 0;
      bool ok = SER_IsStandardBaudrate(rate) != 0;
      T3964R_SetPendingRate(ok ? rate : 0);
      Answer("%s", ok ? "!baudrate_ok!" : "!baudrate_not_ok!");
    }
    return 1;
  }
  if (std::strcmp(line, "!baudrate_ok!") == 0) {
    T3964R_MarkRateChangeDue();
    return 1;
  }
  if (std::strcmp(line, "!baudrate_not_ok!") == 0) {
    T3964R_SetPendingRate(-1);
    return 1;
  }
  if (std::strcmp(line, "!bootloader_active!") == 0) {
    if (TransferSeq.state == SEQ_WAIT_ANSWER) AnswerAccepted();
    return 1;
  }
  if (std::strcmp(line, "!wait!") == 0) {
    // The peer's user decides whether to take the program: the command needs no repeat, and the
    // wait for "!ready!" starts again.
    if (TransferSeq.driving && TransferSeq.state == SEQ_WAIT_READY) {
      TransferSeq.timeout = 30;
      TransferSeq.commandTries = 0;
      Seq_ShowProgress(1, Seq_InUserLanguage("Waiting for the partner's user via %s"), TransferMediumName(medium));
    }
    return 1;
  }
  if (std::strcmp(line, "!ready!") == 0) {
    if (TransferSeq.state != SEQ_READING) TransferSeq.state = SEQ_DATA;
    KlvProt.ackEnabled = 1;
    return 1;
  }
  if (Prefix(line, "!receive_program!")) {
    // The command again while the user decides about the push: the same push, told to wait.
    if (TransferSeq.awaitingUser && TransferSeq.job == JOB_RECEIVE_PROGRAM && medium == TransferState.medium) {
      TransferSeq.lastWaitTick = 0;
      return 1;
    }
    // The command again once the push was taken but before any of its lines came: the pusher did
    // not hear "!ready!". It is the same push, not one to ask the user about again: it hears
    // "!ready!" once more.
    if (Reception_Active() && !Reception_Reading() && !TransferSeq.driving && RunMode == 3 &&
        TransferState.content == 1 && TransferState.direction == 1 && medium == TransferState.medium &&
        TransferSeq.linesDone == 0 && (TransferSeq.job == JOB_NONE || TransferSeq.job == JOB_ANSWER_READY_PROGRAM)) {
      TransferSeq.job = JOB_ANSWER_READY_PROGRAM;
      return 1;
    }
    ++ProgramPushes;
    TransferSeq.awaitingUser = 0;
    TransferSeq.refusedTick = 0;
    TransferSeq.job = JOB_RECEIVE_PROGRAM;
    TransferSeq.jobError[0] = 0;
    TransferSeq.ramOnly = std::strcmp(line + 17, " NoFlash") == 0;
    Reception_NoteRunMode(SetRunMode(3));
    TransferSeq.driving = 0;
    TransferSeq.waitingMedium = 0;      // the program waited for comes
    TransferSeq.readFromTerminal = 0;   // a request of this side's own for the program is answered so
    TransferSeq.restoreRunMode = -1;
    TransferState.medium = medium;
    TransferState.direction = 1;
    TransferState.content = 1;
    if (medium == MEDIUM_3964R) T3964R_SetPriority(0);
    return 1;
  }
  if (std::strcmp(line, "!receive_fonts!") == 0) {
    TransferSeq.job = JOB_RECEIVE_FONTS;
    TransferSeq.jobError[0] = 0;
    TransferState.medium = medium;
    if (medium == MEDIUM_3964R) T3964R_SetPriority(0);
    return 1;
  }
  if (std::strcmp(line, "!send_program!") == 0) {
    // A side that is sending its program already (started from its menu) keeps going: starting
    // the export again would send the first lines twice.
    if (RunMode == 3 && TransferSeq.driving && TransferState.direction == 2 && TransferState.content == 1)
      return 1;
    TransferSeq.job = JOB_SEND_PROGRAM;
    TransferState.medium = medium;
    TransferState.direction = 2;
    TransferState.content = 1;
    if (medium == MEDIUM_3964R) T3964R_SetPriority(1);
    KlvProt.ackEnabled = 1;
    return 1;
  }
  if (std::strcmp(line, "!ready_for_firmware!") == 0) {
    TransferSeq.state = SEQ_DATA;
    return 1;
  }
  if (std::strcmp(line, "!error_during_erase!") == 0) return 1;
  if (Prefix(line, "!remote_keyboard!:")) {
    if (RemoteLink.active) HandleRemoteKeyboardAnswer(line, nullptr, nullptr);
    return 1;
  }
  if (Prefix(line, "!remote_keyboard!")) {
    if (!KlvProt.remoteActive) LogMessage(LOG_INFO, "REMOTE CONTROL active via %s", TransferMediumName(medium));
    KlvProt.toolPresent = 0;
    ShowTimedMessage(2, 2, "%s", "Remote Control");
    KlvProt.remoteActive = 1;
    KlvProt.remoteOverCan = medium == MEDIUM_CAN;
    // RS-232 is serial port 1 without 3964R: its keys come on the port, as over 3964R.
    KlvProt.keyboardChannel = FileTransferChannelOfMedium(medium == MEDIUM_RS232 ? MEDIUM_3964R : medium);
    RemoteScreen_Reset();   // the tool's view starts empty
    Answer("%s", "\r\n!remote_keyboard!:VT100,ORV");
    return 1;
  }
  if (Prefix(line, "!send_screenshot!")) {
    BuildScreenshotHeader(answer, capacity);
    KlvProt.screenshotState = 1;
    KlvProt.screenshotOffset = 0;
    return 1;
  }
  if (Prefix(line, "!screenshot!")) {
    if (TransferState.content == 32) HandleScreenshotHeader(line);
    return 1;
  }
  return 0;
}
