// candb_tab_state.h — the CANdb tab without its window: the main browser over the signal table and
// its three lists, the tab's flags, the labels it shows, what happens when the user moves in the
// table or chooses in a list, the quick and full checks, and the preparation of its popup menus.
// The window (candb/gui) shows these models and forwards its events here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "candb/candb_browser.h"
#include "candb/candb_check.h"
#include "candb/import_report.h"

extern CdbListBox CdbNodeList, CdbMessageList, CdbSignalList;   // LB_CANdbNodes, LB_CANdbMessages, LB_CANdbSignals
extern CdbBrowser CdbMainBrowser;      // binds the signal table to the tab's three lists
extern int CdbConversionPending;       // imported or changed, not yet transferred to variables
extern int CdbCheckPending;
extern int CdbTreeRebuildPending;
extern int CdbShortPopupMenus;
extern int CdbPopupContext;            // 1 table, 2 node list, 3 message list, 4 signal list
extern int CdbImportOptions;
extern std::string CdbTxNodeName;      // the node whose signals the terminal transmits
extern std::string CdbFindPattern;
extern int CdbFindNextRow;
// Refills of the tab's controls raise this; their change handlers do nothing while it is above 0.
extern int SuppressChangeEvents;

// Labels of the tab: the cursor position, and the hint or error line with its colour
// (0xRRGGBB, -1 the button face).
extern std::string CdbCursorPosText;
extern std::string CdbErrorMsgText;
extern int32_t CdbErrorMsgColour;
extern int32_t CdbCheckResults[CDB_RES_COUNT];

void CdbTab_Init();                    // binds the main browser; the table gets its header row
// The tool's message box, string dialog and dictionary for the tab's questions and texts (null:
// the headless defaults).
void CdbTab_InstallHooks(int (*msgBox)(const char* text, const char* caption, int style, int helpTopic),
                         CdbAskStringHook askString, const char* (*translate)(const char* text));
// Empties the signal table before a program file is read (TMainForm::ClearCdbSignalTable).
void ClearCdbSignalTable();
// After a program file was read: the node for transmission the application holds, no conversion pending, the node list refilled, no selection in
// the lists, the table checked, the tree rebuild noted.
void CdbTab_ProgramLoaded();
// The node for transmission as the application holds it (after it was loaded or made anew).
void CdbTab_TakeTxNodeFromApplication();
// Imports a CAN database for a bus into the main table, then refills the lists and checks the table
// with the duplicate search; the message line tells the outcome (CdbShowImportOutcome). The rows
// written; 0 or less is a failure. `report` (if given) learns what was left out and the log lines.
int  CdbTab_ImportFile(const char* path, int bus, int options, CdbImportReport* report = nullptr);

// The check of the main table with the browser's selection (mode 0 the quick check after a
// selection change). The number of signal rows.
int  CheckCdbSignalTable(int mode);

// Table and list events.
void CdbTab_GoToTableCell(int row, int col);
void CdbTab_SyncListsToRow(int row, int moveCursor);
void CdbTab_NodeClicked();
void CdbTab_MessageClicked(int index);
int  CdbTab_SignalClicked(int index);
int  CdbTab_FindSignal(int ask);       // "&Find signal by name" (ask) and "F&ind next occurrence"
// The in-place editor ended its edit of a cell (SG_CdbSignalTableSetEditText): true when the cell
// took the text (in the table's form); false when the column takes no typing or the text was
// refused, the cell keeping its text and the message line saying why.
bool CdbTab_CellEdited(int col, int row, const std::string& text);

// Popup menus: the items the preparation touches, with their state and caption ("" keeps the
// form's caption).
struct CdbMenuItem {
  std::string name;
  bool enabled = true;
  bool checked = false;
  std::string caption;
};
std::vector<CdbMenuItem> CdbTab_PrepareFullPopup();    // Pop_CANdbSigsPopup
std::vector<CdbMenuItem> CdbTab_PrepareShortPopup();   // PM_CANdbSigInTreePopup
