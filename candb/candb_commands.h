// candb_commands.h — the CANdb tab's commands without windows: the statistics and warning line of
// the check, connecting and marking signals, the node whose signals the terminal sends, the delete
// commands, loading a database for a bus with its import history and options, and feeding the
// message layout from the table and from the variables. Dialogs are reached through hooks; without
// a hook a dialog counts as cancelled.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "candb/msg_layout.h"

struct ImportHistoryEntry;
struct CdbImportReport;

// ---- check and statistics ----------------------------------------------------------------------
extern std::string CdbStatisticsText;   // Lab_CdbStatistics
extern bool CdbConvertEnabled;          // "Ready, transfer to Variables"
// Shows the results of the last check: statistics, at most one warning or error, the button.
// maxRxPerBus: the messages per bus the terminal model receives.
void CdbShowCheckResults(int signalRows, const int32_t results[], int maxRxPerBus);
// The tab's message line after an import: its summary (CdbImportSummary), orange when something
// was left out. After the check that follows: the check's finding, with what the import left out
// before it (`report` none: the text and colour from before the check, when it found nothing).
void CdbShowImportOutcome(const CdbImportReport& report);
void CdbKeepImportOutcome(const CdbImportReport* report, const std::string& text, int32_t colour);
void CdbTab_CheckTableClick();          // "Check Table"
// "row N" in the row label, in the user's language.
void CdbShowCursorRow(int row);
// The statistics line and the row label told again in the user's language (after it changed).
void CdbTab_FollowLanguage();

// ---- connecting ----------------------------------------------------------------------------------
constexpr int CDB_MAP_DISCONNECT = 0x01, CDB_MAP_CONNECT = 0x02, CDB_MAP_TOGGLE = 0x04, CDB_MAP_RX = 0x10,
              CDB_MAP_TX = 0x20;
int  SetCdbSignalMapping(int row, int flags);           // 1 when a cell changed
void MarkNodeSignalsAsTx(const std::string& name, bool on);
void CdbTab_SetTxNode(const std::string& name);         // old node off, new one on, modified
int  CdbTab_NodeForTransmissionClick();                  // asks for the name, then CdbTab_SetTxNode
// The list of variable names for a list dialog: names up to the last defined one, sorted; the index
// of the entry equal to select (-1 none) in *selected.
std::vector<std::string> FillVariableNameList(const std::string& select, int* selected);
// The list dialog: caption, label, items, the preselected index (in/out). Returns 1 on OK.
using CdbListDialogHook = int (*)(const char* caption, const char* label, const std::vector<std::string>& items,
                                  int* index, int helpTopic);
void CdbSetListDialogHook(CdbListDialogHook hook);
int  ConnectCdbSignalToExistingVar();

// ---- delete commands -----------------------------------------------------------------------------
bool DeleteCdbTableRow(int row);
int  DeleteSelectedCdbSignal();
int  DeleteSelectedCdbMessage();
int  DeleteCdbNode(const std::string& name);
int  DeleteUnconnectedCdbRows();
extern int CdbProgressUpdates;   // how often the progress line in the node list changed
// The popup commands with their confirmations; 1 when rows were removed.
int  CdbTab_DeleteSignalClick();
int  CdbTab_DeleteMessageClick();
int  CdbTab_DeleteNodeClick();
int  CdbTab_DeleteUnconnectedClick();
int  CdbTab_DeleteRowClick();
int  CdbTab_EraseTableClick();

// ---- loading and history -------------------------------------------------------------------------
// What the file dialog is opened with, and the chosen path.
struct CdbFileDialog {
  std::string title, filter, defaultExt, initialDir, fileName;
  int filterIndex = 1;
};
using CdbFileDialogHook = int (*)(CdbFileDialog& dialog, std::string& chosen);
void CdbSetFileDialogHook(CdbFileDialogHook hook);
// The check-list dialog of the import options: caption, label, entries with their marks. 1 OK.
using CdbCheckListHook = int (*)(const char* caption, const char* label, std::vector<std::string>& entries,
                                 std::vector<bool>& checked, int helpTopic);
void CdbSetCheckListHook(CdbCheckListHook hook);
extern std::string CdbLastDatabaseFile;
extern std::string CdbProgramsFolder;   // the initial folder before a first load

// 1 imported, 0 no file chosen, -1 the chosen file was refused (the message line says why).
int  LoadCanDatabaseFile(const char* fileName, const char* folder, int bus);
void ClearImportHistory();
void AddImportHistoryEntry(int bus, const char* fileName, const char* path, const char* date);
std::vector<std::string> FillImportHistoryList();
std::string ImportHistoryFilePath(int bus);       // "" none
std::string CdbFileDateText(const char* path);    // "%04d-%02d-%02d %02d:%02d" or "unknown"
int  CdbTab_LoadClick(int bus);                   // the load buttons and menu items
// The tree's bus popup "Import *.dbc for <bus>": loads for the browser's current bus, marks the
// transmitting node's signals, conversion pending, modified.
int  CdbTree_ImportForBusClick();
int  CdbTab_ShowHistoryClick();
void CdbTab_DeleteHistoryClick();
int  EditCdbImportOptions();

// ---- help and the busy window -------------------------------------------------------------------
using CdbHelpHook = int (*)(int topic);                               // 1 when a page opened
void CdbSetHelpHook(CdbHelpHook hook);
using CdbBusyHook = void (*)(const char* line1, const char* line2);   // null lines: hide the window
void CdbSetBusyHook(CdbBusyHook hook);
int  CdbTab_HelpClick();           // "Help": the topic asked for (an AUTOSAR item selected: its topic)
int  CdbTab_HelpOnImportClick();   // "Help on CAN database import"

// ---- message layout feed -------------------------------------------------------------------------
extern MsgLayout CdbLayout;        // the layout window's list
extern bool CdbLayoutVisible;      // the window is shown
// Collects the selected message of the tab; the marked index, -1 none.
int ShowCdbMessageLayout();
// Collects the CAN-signal variables of one message; varIndex -1: none.
int ShowVarMessageLayout(int varIndex);
// A click into the layout window: selects the signal's row (status text into *status).
int CdbLayoutClicked(int x, int y, std::string* status);
// The layout window's click, left for the main timer: set by a hit, taken by CdbTakeLayoutHit.
extern int CdbLayoutHitPending;
// On the CANdb tab the signal's row is selected ("Selected signal ..." or "Couldn't find ...");
// elsewhere *variable receives the signal's name (the variable of that name is to be selected).
int CdbTakeLayoutHit(bool candbTabShown, std::string* status, std::string* variable);
