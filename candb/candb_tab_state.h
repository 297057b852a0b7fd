// candb_tab_state.h — the CANdb tab's state around a program file: its main browser over the signal
// table, the flags of imports not yet transferred to variables, of a pending check and of a pending
// tree rebuild, and what the tab does before and after the application file is read.
// This is the least working form of the tab's services: the check and the tree come with the
// CANdb tab itself; here a pending check or rebuild is only noted and the tab asked to refill.
#pragma once
#include "candb/candb_browser.h"

extern CdbBrowser CdbMainBrowser;      // binds the signal table to the tab's three lists
extern int CdbConversionPending;       // imported or changed, not yet transferred to variables
extern int CdbCheckPending;
extern int CdbTreeRebuildPending;

// Empties the signal table before a program file is read (TMainForm::ClearCdbSignalTable).
void ClearCdbSignalTable();
// After a program file was read: no conversion pending, the node list refilled, the lists on the
// bus, node, message and signal of the table's first row, the table checked, the tree rebuilt.
void CdbTab_ProgramLoaded();
