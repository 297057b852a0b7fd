/*
 * Collects what a CANdb import logs and counts, then words the result for the user. While a
 * CdbReportScope lives, lines passed to CdbImportLog or CdbImportLogf reach both the program log
 * and the scope's report. The text functions only read the report: CdbImportSummary asks
 * CdbNoRowsReason when no row was written, and otherwise puts the left-out, renamed and
 * kept-as-written texts before the usage hint. The current report is a plain global without a
 * lock, so scopes and logging must stay on one thread.
 */
#include "candb/import_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "candb/candb_signal_table.h"
#include "terminal/core/log_call.h"

namespace {
CdbImportReport* collecting = nullptr;

// A file with a fault on every line would otherwise keep its whole text twice in memory.
constexpr size_t kKeptLogLines = 100000;

// "1 signal", "3 signals" (the words translated as a pair of texts).
std::string Count(int n, const char* one, const char* many) {
  // Anything but 1 takes the plural text, and the result is cut at 199 characters.
  char text[200];
  std::snprintf(text, sizeof text, "%d %s", n, CdbTranslate(n == 1 ? one : many));
  return text;
}
}  // namespace

// The report is held by raw pointer and must outlive the scope. Saving the previous one lets
// scopes nest, provided they end in reverse order; a null report pauses collecting.
CdbReportScope::CdbReportScope(CdbImportReport* report) : previous_(collecting) { collecting = report; }
CdbReportScope::~CdbReportScope() { collecting = previous_; }
CdbImportReport* CdbCollectingReport() { return collecting; }

void CdbImportLog(int level, const char* text) {
  LogMessage(level, "%s", text);
  if (!collecting) return;
  // Counted before the size check, so the number stays right even when the line itself is dropped.
  if (level >= LOG_ERROR) ++collecting->errors;
  if (collecting->log.size() >= kKeptLogLines) {
    ++collecting->logLinesDropped;
    return;
  }
  const char* kind = level >= LOG_ERROR ? "E: " : level >= LOG_WARNING ? "W: " : "I: ";
  collecting->log.push_back(kind + std::string(text));
}

void CdbImportLogf(int level, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  // Text beyond 511 characters is cut here, before it reaches either log.
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  CdbImportLog(level, text);
}

namespace {
// Clauses of a summary, joined by ", ".
struct Clauses {
  std::string text;
  void operator()(const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  // "n things" when n is not 0.
  void Counted(int n, const char* one, const char* many) {
    if (n) (*this)(Count(n, one, many));
  }
};
}  // namespace

std::string CdbLeftOutText(const CdbImportReport& r) {
  Clauses add;
  if (r.badStatements) {
    std::string part = Count(r.badStatements, "unreadable statement", "unreadable statements");
    // The signal count is told only as a bracket on this clause; without badStatements it does not
    // appear.
    if (r.signalsInBadStatements) part += " (" + Count(r.signalsInBadStatements, "signal", "signals") + ")";
    add(part);
  }
  if (r.badIdMessages)
    add(Count(r.badIdMessages, "message with an identifier outside the CAN range",
              "messages with identifiers outside the CAN range") +
        (r.badIdSignals ? " (" + Count(r.badIdSignals, "signal", "signals") + ")" : std::string()));
  add.Counted(r.noFrameSignals, "signal of no frame", "signals of no frame");
  add.Counted(r.misfitSignals, "signal outside its frame", "signals outside their frames");
  add.Counted(r.partialConditions, "multiplexed signal with only part of its condition",
              "multiplexed signals with only part of their conditions");
  add.Counted(r.statementsWithoutTarget, "statement for a message or signal the file lacks",
              "statements for messages or signals the file lacks");
  add.Counted(r.badValueDescriptions, "value description whose value is not written as a whole 64-bit number",
              "value descriptions whose values are not written as whole 64-bit numbers");
  add.Counted(r.badValueTypes, "float or double type of a signal of another length",
              "float or double types of signals of other lengths");
  add.Counted(r.nulCharacters, "NUL character of a text", "NUL characters of texts");
  if (r.stopped) add(CdbTranslate("the rest after Cancel"));
  return add.text;
}

std::string CdbRenamedText(const CdbImportReport& r) {
  if (!r.renamedSignals) return std::string();
  return Count(r.renamedSignals, "signal imported under another name (its name was taken in its message)",
               "signals imported under other names (their names were taken in their messages)");
}

std::string CdbKeptAsWrittenText(const CdbImportReport& r) {
  Clauses add;
  add.Counted(r.sharedIdMessages, "message with the identifier of an earlier message",
              "messages with the identifiers of earlier messages");
  add.Counted(r.badLengthMessages, "message with a frame length no CAN frame has",
              "messages with frame lengths no CAN frame has");
  add.Counted(r.unselectedSignals, "multiplexed signal in a message without a multiplexor",
              "multiplexed signals in messages without a multiplexor");
  return add.text;
}

std::string CdbNoRowsReason(const CdbImportReport& r) {
  if (!r.failure.empty()) return r.failure;
  // This must come before CdbLeftOutText, which also reports a Cancel and would turn it into
  // "every signal was left out: the rest after Cancel".
  if (r.stopped) return CdbTranslate("stopped by Cancel");
  std::string leftOut = CdbLeftOutText(r);
  if (!leftOut.empty()) return std::string(CdbTranslate("every signal was left out: ")) + leftOut;
  if (r.errors) return Count(r.errors, "error in the log, no signal read", "errors in the log, no signal read");
  return CdbTranslate("the file holds no signal");
}

std::string CdbImportSummary(const CdbImportReport& r) {
  if (r.rows <= 0) {
    std::string why = CdbNoRowsReason(r);
    // The reason follows a full stop here, so it gets a capital. Only a to z is changed; a leading
    // digit or other letter stays.
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] = char(why[0] - 'a' + 'A');
    // The file kind the user chose: an AUTOSAR file is no DBC file.
    return std::string(CdbTranslate(r.arxml ? "Could not import the ARXML-file." : "Could not import the DBC-file.")) +
           " " + why + ".";
  }
  std::string text = CdbTranslate("Double-click into table to use SIGNALS as KLV-variables");
  std::string told;
  const std::string leftOut = CdbLeftOutText(r), renamed = CdbRenamedText(r), kept = CdbKeptAsWrittenText(r);
  // Commas already separate clauses within a group, so groups are joined by "; ". Untranslated, 5
  // rows with 2 misfit signals and 1 bad frame length give "5 signals imported; left out: 2
  // signals outside their frames; kept as written: 1 message with a frame length no CAN frame has
  // (see the Errors tab)." and then the hint.
  if (!leftOut.empty()) told = CdbTranslate("left out: ") + leftOut;
  if (!renamed.empty()) told += (told.empty() ? "" : "; ") + renamed;
  if (!kept.empty()) told += std::string(told.empty() ? "" : "; ") + CdbTranslate("kept as written: ") + kept;
  if (!told.empty())
    text = Count(r.rows, "signal imported", "signals imported") + "; " + told + " " + CdbTranslate("(see the Errors tab)") +
           ". " + text;
  return text;
}
