// candb_browser.h — the node, message and signal lists beside the signal table: a browser binds them
// to a table and keeps the current bus, node, message and signal. Choosing in a list narrows the
// next list and moves the table's cursor; the signal search finds names by '*' and '?' patterns.
// Rules a caller must know:
// - An empty stored bus means any bus. Nodes on buses above 1 are listed as "NAME (d)"; such an
//   entry narrows every list and look-up by NAME on bus d.
// - The lists are plain models (CdbListBox); the window shows them and forwards clicks.
#pragma once
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "terminal/can/candb_signal_def.h"
#include "candb/cdb_grid.h"

// Set when the CAN database tab must be refilled; the main timer serves it while the tab shows.
extern int CANdbTabRefreshRequest;

// A list box without a window: entries, the sorted flag and the selection (-1 none).
struct CdbListBox {
  std::vector<std::string> items;
  bool sorted = false;
  int itemIndex = -1;
  std::function<void()> observer;   // the view refills itself

  void Clear();
  int  Add(const std::string& text);   // sorted lists insert in place (case ignored); the index
  int  IndexOf(const std::string& text) const;   // first entry equal to the text, -1 none
  void Changed() { if (observer) observer(); }
  std::unordered_set<std::string> present;   // entries, for a quick "already listed"
};

struct CdbBrowser {
  CdbGrid* grid = nullptr;
  CdbListBox* nodeList = nullptr;
  CdbListBox* messageList = nullptr;
  CdbListBox* signalList = nullptr;
  std::string bus, node, message, signal;   // at most 80 characters each
  // Called when a move of the table's cursor chose another row (the tab runs its quick check and
  // shows the row); null: nothing.
  std::function<void(int row)> rowChosen;
};

int  CdbBrowser_Init(CdbBrowser* b, CdbGrid* grid, CdbListBox* nodes, CdbListBox* messages, CdbListBox* signalList);
bool CdbBrowser_IsValid(const CdbBrowser* b);
void CdbBrowser_FillNodes(CdbBrowser* b);
void CdbBrowser_FillMessages(CdbBrowser* b, const char* bus, const char* node);
void CdbBrowser_FillSignals(CdbBrowser* b, const char* bus, const char* node, const char* message);
// 1 when a table row of the node was found.
int  CdbBrowser_Select(CdbBrowser* b, const char* bus, const char* node, const char* message, const char* signal,
                       int moveCursor);
// ask: prompt for the pattern first (through CdbAskString), starting at row 1. 1 when a signal was
// found; nextRow then holds the row after it. No match: a beep and 0.
int  CdbBrowser_FindSignal(CdbBrowser* b, int ask, std::string* pattern, int* nextRow);
int  FindListBoxItem(const CdbListBox* list, const char* text);

// The prompt for a text (the tool's string dialog: caption, two labels, the text shown and
// answered, the maximum length; returns 1 OK), and the default beep. Installed by the window side;
// without them the prompt answers Cancel and the beep is only counted.
using CdbAskStringHook = int (*)(const char* caption, const char* label1, const char* label2, std::string& text,
                                 int maxLength);
void CdbSetAskStringHook(CdbAskStringHook hook);
// The string dialog through the hook; 0 (cancelled) without one.
int  CdbAskString(const char* caption, const char* label1, const char* label2, std::string& text, int maxLength);
using CdbBeepHook = void (*)();
void CdbSetBeepHook(CdbBeepHook hook);
extern int CdbBeepCount;

// Older look-ups of the main table, kept for their callers.
int FindCdbRowByVarName(const char* varName);        // -1 none
int FindCdbSignalRow(const char* message, const char* signal, int bus, const char* node);   // bus 0 / node null: any
int CdbRowToSignalDef(int row, CANdbFileDef* out);   // 1 read
std::string ProposeVarNameForSignal(const char* signalName);
// Creates the signal's variable, or updates the variable of that name; 0 with a reason when the
// variable table is full.
int CreateVarForCdbSignal(const CANdbFileDef& def, std::string* error);
