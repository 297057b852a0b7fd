#include "terminal/protocol/program_reception.h"

#include <cstdio>

#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_check.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"

namespace {
struct Reception {
  bool active = false;           // a reception under way has kept the application
  bool reading = false;          // this side asked the other for its program (the tool's Read)
  bool hadApplication = false;   // there was one to keep
  std::string text, name;        // the kept application: its program text and its file name
  uint8_t modified = 0;          // and its mark of changes not saved yet
  ProgramTextCheck check;        // the lines received so far
  bool stopped = false;          // the import refused the program at stopLine
  int stopLine = 0;
  bool expectingLines = false;
  int64_t lastLineMs = 0;
  int runModeBefore = -1;        // noted when the transfer mode began; -1 none
  int runModeAfter = -1;         // for "!run!" after a reception whose program was not taken
  bool brokenOff = false;        // the last reception ended before its "!finish_transfer!"
};
Reception rx;
std::string lastRefusal;
int refusals;

int64_t NowMs() { return Plat_NowNs() / 1'000'000; }

// A terminal that was left in transfer mode by an earlier transfer goes on running.
uint8_t ModeBefore() { return uint8_t(rx.runModeBefore >= 0 ? rx.runModeBefore : 1); }

// The kept application is loaded again as a load of its text, and the reception ends. A program
// this side asked for was not read; one sent to it is not taken.
void RunKeptApplicationAgain(const char* what, const std::string& why) {
  if (rx.reading) what = ": the program was not read";
  lastRefusal = std::string("Transfer via ") + TransferMediumName(TransferState.medium) + what + " (" + why + ")";
  ++refusals;
  LogMessage(LOG_WARNING, "%s; %s.", lastRefusal.c_str(),
             !rx.hadApplication ? "the terminal holds no application, as before"
             : rx.reading       ? "the application before it is kept"
                                : "the application before it runs again");
  uint8_t mode = RunMode;   // a load stops the terminal; the transfer is not over yet
  if (!rx.hadApplication) {
    ClearApplication();
    APPL_ApplicationLoaded() = 0;
  } else if (!APPL_LoadProgramText(rx.name.c_str(), rx.text, nullptr, 0)) {
    LogMessage(LOG_ERROR, "Transfer: the application before could not be loaded again: %s", APPL_LastLoadError().c_str());
  } else {
    APPL_Modified() = rx.modified;
  }
  SetRunMode(mode);
  rx.active = rx.expectingLines = false;
  rx.text.clear();
  rx.text.shrink_to_fit();
  rx.runModeAfter = ModeBefore();
}

std::string StoppedReason() {
  return "its import was stopped at line " + std::to_string(rx.stopLine) +
         " (a password was refused or an icon could not be allocated)";
}

// Ends a reception before its "!finish_transfer!": the terminal leaves transfer mode for runMode and
// starts the application again from the reset that follows, as after a load.
void BreakOff(const char* why, uint8_t runMode) {
  RunKeptApplicationAgain(" broke off", why);
  rx.brokenOff = true;
  KLV_Prot_LeaveTransferMode(runMode);
}
}  // namespace

void Reception_Reset() { rx = Reception{}; }
int Reception_Active() { return rx.active ? 1 : 0; }

void Reception_NoteRunMode(uint8_t before) {
  if (before != 3) rx.runModeBefore = before;
}

void Reception_KeepApplication() {
  if (!rx.active) {
    rx.active = true;
    rx.reading = false;
    rx.hadApplication = APPL_ApplicationLoaded() != 0;
    rx.text = rx.hadApplication ? APPL_ProgramText(SAVE_ALL_BUT_FONT_DATA) : std::string();
    rx.name = APPL_GeneralSettings().fileName;
    rx.modified = APPL_Modified();
  }
  rx.check = ProgramTextCheck{};
  rx.stopped = rx.brokenOff = false;
  rx.runModeAfter = -1;
}

void Reception_ExpectLines() {
  if (!rx.active) return;
  rx.expectingLines = true;
  rx.lastLineMs = NowMs();
}

bool Reception_TakeLine(const char* line) {
  if (!rx.active) return true;
  rx.lastLineMs = NowMs();
  if (rx.stopped) return false;
  rx.check.TakeLine(line);
  return true;
}

void Reception_LineImported(int result, int lineNumber) {
  if (!rx.active) return;
  rx.lastLineMs = NowMs();   // an import may have waited for the user's password
  if (result == 2 && !rx.stopped) {
    rx.stopped = true;
    rx.stopLine = lineNumber;
  }
}

void Reception_KeepApplicationToRead() {
  Reception_KeepApplication();
  rx.reading = true;
}

int Reception_Reading() { return rx.active && rx.reading ? 1 : 0; }

void Reception_RefuseBeforeSending(const char* why) {
  lastRefusal = std::string("Transfer via ") + TransferMediumName(TransferState.medium) +
                ": the program is not taken (" + (why && why[0] ? why : "refused") + ")";
  ++refusals;
  LogMessage(LOG_WARNING, "%s; it was refused before it was sent, the application runs on.", lastRefusal.c_str());
  rx.runModeAfter = ModeBefore();
}

void Reception_GiveUp(const char* why) {
  if (!rx.active) return;
  RunKeptApplicationAgain(" broke off", rx.stopped ? StoppedReason() : std::string(why));
}

bool Reception_Finish(std::string* why) {
  why->clear();
  if (!rx.active) return !(rx.brokenOff && RunMode != 3);
  std::string reason = rx.stopped ? StoppedReason() : rx.check.Verdict(false);
  if (reason.empty()) {
    int before = rx.runModeBefore;
    rx = Reception{};
    rx.runModeBefore = before;
    return true;
  }
  RunKeptApplicationAgain(": the program is not taken", reason);
  *why = reason;
  return false;
}

void Reception_Supervise() {
  if (!rx.active) return;
  if (RunMode != 3) {
    BreakOff("the terminal left transfer mode", RunMode);
  } else if (rx.expectingLines && NowMs() - rx.lastLineMs > kReceptionSilenceMs) {
    char why[60];
    std::snprintf(why, sizeof why, "no line came for %d s", kReceptionSilenceMs / 1000);
    BreakOff(why, ModeBefore());
  }
}

int Reception_Refusals() { return refusals; }
const std::string& Reception_LastRefusal() { return lastRefusal; }

uint8_t Reception_RunModeAfter() {
  int mode = rx.runModeAfter;
  rx.runModeAfter = -1;
  return uint8_t(mode >= 0 ? mode : 1);
}
