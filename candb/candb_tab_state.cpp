#include "candb/candb_tab_state.h"

#include "candb/candb_signal_table.h"

CdbBrowser CdbMainBrowser;
int CdbConversionPending;
int CdbCheckPending;
int CdbTreeRebuildPending;

void ClearCdbSignalTable() {
  CANdb_ClearSignalTable();
  CdbBrowser_Init(&CdbMainBrowser);
  CANdbTabRefreshRequest = 1;
}

void CdbTab_ProgramLoaded() {
  CdbConversionPending = 0;
  CdbBrowser_FillNodes(&CdbMainBrowser);
  CANdbFileDef first;
  if (GetCANdbFileDef(0, &first))
    CdbBrowser_Select(&CdbMainBrowser, first.bus, first.nodeName, first.msgName, first.sigName);
  else
    CdbBrowser_Select(&CdbMainBrowser, 0, "", "", "");
  // The full check of the table and the tree rebuild belong to the tab; it runs them when it shows.
  CdbCheckPending = 1;
  CdbTreeRebuildPending = 1;
  CANdbTabRefreshRequest = 1;
}
