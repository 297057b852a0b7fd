// import_report.h — what one CAN database import wrote, what it left out and why, and every line it
// logged. A file from the field either imports whole or the user learns what is missing: the import
// fills the report, the CANdb tab makes its summary line from it and the tool harness prints its
// log lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CdbImportReport {
  int rows = 0;                 // rows written
  bool arxml = false;           // an AUTOSAR file (else DBC)
  int badStatements = 0;        // statements that could not be read and were skipped
  int signalsInBadStatements = 0;   // signals lost with them (a bad signal, or the signals of a bad message)
  int badIdMessages = 0;        // messages whose identifier lies outside the CAN identifier range
  int badIdSignals = 0;         //   and their signals
  int noFrameSignals = 0;       // signals of the pseudo message that holds signals of no frame
  int misfitSignals = 0;        // signals that do not lie in their frame
  int partialConditions = 0;    // multiplexed signals whose whole condition the table cannot hold
  int renamedSignals = 0;       // signals named like another of their message, imported under a name of their own
  int statementsWithoutTarget = 0;   // comments, value descriptions .. for a message or signal the file lacks
  int badValueDescriptions = 0; // value descriptions whose value is not written as a whole number of 64 bits
  int badValueTypes = 0;        // float or double value types refused for a signal of another length
  int nulCharacters = 0;        // NUL characters of texts (left out of them)
  // Kept as the file writes them, and told:
  int sharedIdMessages = 0;     // messages with the identifier of an earlier message
  int badLengthMessages = 0;    // messages whose frame length no CAN frame has
  int unselectedSignals = 0;    // multiplexed signals in a message without a multiplexor
  bool stopped = false;         // the user stopped the import (Cancel)
  int errors = 0;               // lines logged at the error level
  std::string failure;          // why the file could not be read, or why it holds no signal
  std::vector<std::string> log; // "E: ", "W: " or "I: " and the text, in the order logged
  int64_t logLinesDropped = 0;  // lines beyond the kept number (counted, not kept)

  // Anything the table does not hold as the file says it, or the file says wrongly.
  bool LeftSomethingOut() const {
    return badStatements || badIdMessages || noFrameSignals || misfitSignals || partialConditions || renamedSignals ||
           statementsWithoutTarget || badValueDescriptions || badValueTypes || nulCharacters || sharedIdMessages ||
           badLengthMessages || unselectedSignals || stopped;
  }
};

// The report that the import's log lines go to besides the program log while it runs (none: only
// the log). One import runs at a time, on the GUI thread.
class CdbReportScope {
 public:
  explicit CdbReportScope(CdbImportReport* report);
  ~CdbReportScope();
  CdbReportScope(const CdbReportScope&) = delete;
  CdbReportScope& operator=(const CdbReportScope&) = delete;

 private:
  CdbImportReport* previous_;
};
CdbImportReport* CdbCollectingReport();

// Logs the text at the level (LogMessage) and keeps it in the collecting report.
void CdbImportLog(int level, const char* text);
void CdbImportLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What was left out, as one clause for the CANdb tab's summary line ("" when nothing was):
// for example "2 unreadable statements (3 signals), 1 message with an identifier outside the CAN
// range (4 signals)".
std::string CdbLeftOutText(const CdbImportReport& report);
// The signals the table holds under other names than the file's, as a clause ("" when none): "2
// signals imported under other names (their names were taken in their messages)".
std::string CdbRenamedText(const CdbImportReport& report);
// What the import kept as the file writes it though no CAN bus has it so, as a clause ("" when
// nothing): "2 messages with the identifier of an earlier message, 1 message with a frame length
// no CAN frame has".
std::string CdbKeptAsWrittenText(const CdbImportReport& report);
// The tab's line after an import: the hint to use the signals, with what was left out; or why
// nothing could be imported.
std::string CdbImportSummary(const CdbImportReport& report);
// Why an import gave no row, in a few words.
std::string CdbNoRowsReason(const CdbImportReport& report);
