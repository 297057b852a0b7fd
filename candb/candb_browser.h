// candb_browser.h — what the page designer asks of the CAN database signal table: a browser over
// its nodes, messages and signals, look-ups of rows by variable or by message and signal name, a
// variable name proposed for a signal and the variable made for it.
// Rows are counted as in the signal grid: row 1 is the first signal (table index 0).
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <string>
#include <vector>

#include "candb/candb_signal_def.h"

// Set when the CAN database tab must be refilled; the main timer serves it while the tab shows.
extern int CANdbTabRefreshRequest;

// A browser over the signal table: the three lists and the names selected in them.
struct CdbBrowser {
  std::vector<std::string> nodes, messages, signals;
  int bus = 0;                  // 0 any
  std::string node, message, signal;
  std::string pattern;          // of the last signal search
  int lastFoundRow = 0;
};
void CdbBrowser_Init(CdbBrowser* b);
void CdbBrowser_FillNodes(CdbBrowser* b);
// Selects the names (each may be empty) and refills the lists below them; nonzero on success.
int  CdbBrowser_Select(CdbBrowser* b, int bus, const char* node, const char* message, const char* signal);
// The first signal matching the pattern (wildcards * and ?, case ignored), or with an empty pattern
// the next match of the stored one; selects it and returns its row, -1 none.
int  CdbBrowser_FindSignal(CdbBrowser* b, const char* pattern);

int CdbRowToSignalDef(int row, CANdbFileDef* out);   // 1 read
int FindCdbRowByVarName(const char* varName);        // -1 none
int FindCdbSignalRow(const char* message, const char* signal, int bus, const char* node);   // bus 0 / node null: any
std::string ProposeVarNameForSignal(const char* signalName);
// Creates the signal's variable, or updates the variable of that name; 0 with a reason when the
// variable table is full.
int CreateVarForCdbSignal(const CANdbFileDef& def, std::string* error);
