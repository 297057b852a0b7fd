/*
 * Keeps the signal-table tab's state and turns user actions into changes of the table, the three
 * lists and the message line. Bind ties one browser to the main table and the node, message and
 * signal lists; a click sets the browser's selection, which the check then reads back. List
 * changes that would trigger further events run under a Suppress guard. Each check rewrites the
 * message line, so a text that must survive it is saved beforehand and restored. Imports and
 * accepted edits also raise pending flags that other code picks up, and the popup functions derive
 * their entries from the selection and the cursor row.
 */
#include "candb/candb_tab_state.h"

#include "candb/candb_commands.h"
#include "terminal/core/terminal_constants.h"

#include <cstdio>
#include <cstring>

#include "candb/can_database.h"
#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "terminal/core/app_data.h"
#include "terminal/host/sim_host.h"

CdbListBox CdbNodeList, CdbMessageList, CdbSignalList;
CdbBrowser CdbMainBrowser;
// Raised by an import that brought rows and by an edit that changed a cell; a program load clears
// it.
int CdbConversionPending;
int CdbCheckPending;
int CdbTreeRebuildPending;
int CdbShortPopupMenus;
int CdbPopupContext = 1;
int CdbImportOptions;
std::string CdbTxNodeName;
std::string CdbFindPattern;
// Starts at 1 because row 0 holds the headers.
int CdbFindNextRow = 1;
// A nesting count, not a flag: events count as the user's own only while it is 0.
int SuppressChangeEvents;
std::string CdbCursorPosText;
std::string CdbErrorMsgText;
int32_t CdbErrorMsgColour = -1;
int32_t CdbCheckResults[CDB_RES_COUNT];

namespace {

constexpr int32_t kHintColour = 0xFFCF00;
constexpr int32_t kRefusalColour = 0xFF7F00;
std::string lastRefusal;   // the message line's refusal of a typed cell, until a typing is taken

// Suppression for the guard's scope, released on early returns too. Guards may nest; the test in
// the destructor keeps the count from going below 0 if it was reset meanwhile.
struct Suppress {
  Suppress() { ++SuppressChangeEvents; }
  ~Suppress() {
    if (SuppressChangeEvents > 0) --SuppressChangeEvents;
  }
};

void ShowRow(int row) { CdbShowCursorRow(row); }

bool IsDataRow(int row) { return row >= 1 && row < CdbSignalTable.RowCount(); }

// A set grid pointer marks the browser as bound, so handlers can call this freely and only the
// first call does the work. Choosing a row through the browser runs a quick check before the row
// is shown.
void Bind() {
  if (CdbMainBrowser.grid) return;
  CdbBrowser_Init(&CdbMainBrowser, &CdbSignalTable, &CdbNodeList, &CdbMessageList, &CdbSignalList);
  CdbMainBrowser.rowChosen = [](int row) {
    CheckCdbSignalTable(0);
    ShowRow(row);
  };
}

std::string Format(const char* format, const std::string& name) {
  std::string translated = CdbTranslate(format);
  // The first pass only measures, the second writes. For "Delete &NODE \"%s\"" with the name ECU
  // it gives 18, so the string gets 18 characters and the second pass may write 19 bytes, its
  // terminator landing on the string's own. A failed measurement yields an empty text. A
  // translation must keep exactly the one %s.
  int n = std::snprintf(nullptr, 0, translated.c_str(), name.c_str());
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, translated.c_str(), name.c_str());
  return out;
}

}  // namespace

void CdbTab_Init() {
  Bind();
  // Builds the grid only if columns are lacking or there is no data row below the header, so a
  // repeated call keeps imported rows.
  if (CdbSignalTable.ColCount() < CDB_COLUMNS || CdbSignalTable.RowCount() < 2) InitCdbSignalTableGrid(&CdbSignalTable);
}

void CdbTab_InstallHooks(int (*msgBox)(const char*, const char*, int, int), CdbAskStringHook askString,
                         const char* (*translate)(const char*)) {
  CdbSetMsgBoxHook(msgBox);
  CdbSetAskStringHook(askString);
  CdbSetTranslateHook(translate);
}

void ClearCdbSignalTable() {
  Suppress guard;
  ClearCdbSignalTableGrid(&CdbSignalTable);
  // Bind returns early while this pointer is set; clearing it forces a new binding to the emptied
  // table.
  CdbMainBrowser.grid = nullptr;
  Bind();
  CdbBrowser_Init(&CdbMainBrowser, &CdbSignalTable, &CdbNodeList, &CdbMessageList, &CdbSignalList);
  CdbBrowser_FillNodes(&CdbMainBrowser);
  // The remembered search position may lie beyond the single row that is left.
  CdbFindNextRow = 1;
  CANdbTabRefreshRequest = 1;
}

void CdbTab_TakeTxNodeFromApplication() {
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  // strnlen stops at the field's size, because a name that fills the whole field has no
  // terminator.
  CdbTxNodeName.assign(gs.tx_node_name, strnlen(gs.tx_node_name, sizeof gs.tx_node_name));
}

void CdbTab_ProgramLoaded() {
  Bind();
  CdbTab_TakeTxNodeFromApplication();
  CdbConversionPending = 0;
  {
    Suppress guard;
    CdbBrowser_FillNodes(&CdbMainBrowser);
    CdbNodeList.itemIndex = CdbMessageList.itemIndex = CdbSignalList.itemIndex = -1;
  }
  // The full check with duplicates, which also clears CdbCheckPending; the guard above has ended
  // by now.
  CheckCdbSignalTable(CDB_CHECK_DUPES);
  CdbTreeRebuildPending = 1;
  CANdbTabRefreshRequest = 1;
}

// Returns the importer's row count. The lists are refilled and the table checked even when no row
// came in, but only a count above 0 marks the program modified. A null report is replaced by a
// local one, since the outcome text needs it either way.
int CdbTab_ImportFile(const char* path, int bus, int options, CdbImportReport* report) {
  Bind();
  CdbImportReport own;
  CdbImportReport& r = report ? *report : own;
  int rows = ImportCanDatabase(path, &CdbSignalTable, bus, options, &r);
  CdbShowImportOutcome(r);
  // Copies, because the check below overwrites the message line; CdbKeepImportOutcome gets them
  // back afterwards.
  const std::string outcome = CdbErrorMsgText;
  const int32_t outcomeColour = CdbErrorMsgColour;
  {
    Suppress guard;
    CdbBrowser_FillNodes(&CdbMainBrowser);
  }
  CheckCdbSignalTable(CDB_CHECK_DUPES);
  CdbKeepImportOutcome(&r, outcome, outcomeColour);
  if (rows > 0) {
    CdbConversionPending = 1;
    CdbTreeRebuildPending = 1;
    MarkProgramModified();
  }
  CANdbTabRefreshRequest = 1;
  return rows;
}

// Checks the table against the browser's current selection, fills CdbCheckResults and shows the
// findings; returns CheckCdbTable's result. Mode 0 is the quick check after a selection, and only
// a mode with CDB_CHECK_DUPES settles CdbCheckPending.
int CheckCdbSignalTable(int mode) {
  Bind();
  const CdbBrowser& b = CdbMainBrowser;
  char name[81];
  // The stored node may be a list entry with its bus suffix; the check compares plain names.
  int suffix = SplitNodeBusSuffix(b.node.c_str(), name);
  // A suffix outranks the browser's bus: the entry "ECU (2)" is checked as node "ECU" on the bus
  // named by CdbBusName(2).
  std::string bus = suffix ? CdbBusName(suffix) : b.bus;
  int n = CheckCdbTable(&CdbSignalTable, mode, bus.c_str(), name, b.message.c_str(), b.signal.c_str(), CdbCheckResults);
  const std::string hint = CdbErrorMsgText;
  const int32_t hintColour = CdbErrorMsgColour;
  CdbShowCheckResults(n, CdbCheckResults, MaxCanRxMsgsOfModel(GetHardwareProfileName()));
  // A quick check after a selection keeps the selection's hint unless it has a finding to show.
  if (mode == 0 && CdbErrorMsgText.empty()) {
    CdbErrorMsgText = hint;
    CdbErrorMsgColour = hintColour;
  }
  if (!(mode & CDB_CHECK_DUPES)) return n;
  CdbCheckPending = 0;
  return n;
}

// Selects the row's node, message and signal in the lists. A row outside the data rows only clears
// the three selections: no check runs and the cursor stays, whatever moveCursor says.
void CdbTab_SyncListsToRow(int row, int moveCursor) {
  Bind();
  CdbGrid& g = CdbSignalTable;
  if (!IsDataRow(row)) {
    for (CdbListBox* list : {&CdbNodeList, &CdbMessageList, &CdbSignalList}) {
      list->itemIndex = -1;
      list->Changed();
    }
    return;
  }
  // Texts are cut to 80 characters, which with the terminator fill an 81-byte name buffer such as
  // the check's.
  const std::string bus = g.Cell(CDB_COL_BUS, row).substr(0, 80), node = g.Cell(CDB_COL_NODE, row).substr(0, 80),
                    msg = g.Cell(CDB_COL_MSG, row).substr(0, 80), sig = g.Cell(CDB_COL_SIG, row).substr(0, 80);
  // The table may have shrunk under the cursor: with 5 rows left, a cursor on row 11 goes to row
  // 4.
  if (g.row >= g.RowCount()) g.row = g.RowCount() - 1;
  {
    Suppress guard;
    CdbBrowser_Select(&CdbMainBrowser, bus.c_str(), node.c_str(), msg.c_str(), sig.c_str(), 0);
  }
  CheckCdbSignalTable(0);
  if (moveCursor) {
    // An open edit belongs to the old row, so it ends before the cursor moves.
    g.EndEdit();
    g.row = row;
    ShowRow(row);
  }
}

// A negative row or column leaves that part of the cursor where it is. Row 0 is accepted and
// clears the list selections.
void CdbTab_GoToTableCell(int row, int col) {
  CdbGrid& g = CdbSignalTable;
  if (row >= 0) {
    CdbTab_SyncListsToRow(row, 0);
    g.row = row;
  }
  if (col >= 0) g.col = col;
  ShowRow(g.row);
}

void CdbTab_NodeClicked() {
  if (SuppressChangeEvents > 0) return;
  Suppress guard;
  if (CdbNodeList.itemIndex < 0 || CdbNodeList.itemIndex >= static_cast<int>(CdbNodeList.items.size())) return;
  // A copy, so the text stays valid should the selection refill the lists.
  const std::string node = CdbNodeList.items[static_cast<size_t>(CdbNodeList.itemIndex)];
  CdbBrowser_Select(&CdbMainBrowser, "", node.c_str(), "", "", 1);
  CheckCdbSignalTable(0);
  CdbCheckPending = 0;
}

// Needs a node chosen earlier; without one, or with an index outside the list, the hint asks for
// it. The hint is set before the quick check, which replaces it only when it has a finding to
// show.
void CdbTab_MessageClicked(int index) {
  CdbBrowser& b = CdbMainBrowser;
  bool found = false;
  if (index >= 0 && index < static_cast<int>(CdbMessageList.items.size()) && !b.node.empty()) {
    // Copied first, because the selection works on the same browser these texts come from.
    const std::string bus = b.bus, node = b.node, msg = CdbMessageList.items[static_cast<size_t>(index)];
    found = CdbBrowser_Select(&b, bus.c_str(), node.c_str(), msg.c_str(), "", 1) != 0;
  }
  if (found) {
    CdbErrorMsgText = CdbTranslate("CANdb MESSAGE selected. Now select a SIGNAL please...");
    CdbErrorMsgColour = -1;
  } else {
    CdbErrorMsgText = CdbTranslate("First select CANdb NODE, then MESSAGE !");
    CdbErrorMsgColour = kHintColour;
  }
  CheckCdbSignalTable(0);
}

// Returns 1 when the cursor was moved to the signal's row, else 0. A valid index stays selected in
// the list even if no row matches.
int CdbTab_SignalClicked(int index) {
  CdbBrowser& b = CdbMainBrowser;
  CdbGrid& g = CdbSignalTable;
  int result = 0;
  if (index >= 0 && index < static_cast<int>(CdbSignalList.items.size())) {
    b.signal = CdbSignalList.items[static_cast<size_t>(index)];
    CdbSignalList.itemIndex = index;
    // The row of the node's message and signal, the node's bus included.
    char name[81];
    int suffix = SplitNodeBusSuffix(b.node.c_str(), name);
    std::string bus = suffix ? CdbBusName(suffix) : b.bus;
    int busNr = CdbBusFromName(bus.c_str());
    for (int r = 1; r < g.RowCount(); ++r) {
      int rowBus = CdbBusFromName(g.CellText(CDB_COL_BUS, r));
      // Bus numbers up to 1 count as the same bus. With bus 2 selected only rows of bus 2 pass;
      // with 0 or 1 selected, rows of 0 and 1 pass and a row of bus 2 is skipped. The names must
      // match exactly, case included, and the first such row wins.
      if ((busNr > 1 ? rowBus != busNr : rowBus > 1) || g.Cell(CDB_COL_NODE, r) != name ||
          g.Cell(CDB_COL_MSG, r) != b.message || g.Cell(CDB_COL_SIG, r) != b.signal)
        continue;
      g.EndEdit();
      g.row = r;
      g.col = 0;
      ShowRow(r);
      result = 1;
      break;
    }
  }
  CheckCdbSignalTable(0);
  return result;
}

int CdbTab_FindSignal(int ask) {
  Bind();
  return CdbBrowser_FindSignal(&CdbMainBrowser, ask, &CdbFindPattern, &CdbFindNextRow);
}

// Returns true when the table holds the accepted text, also if that equals the old one; false when
// the cell keeps its text. A column that takes no typing may be turned down without any message.
bool CdbTab_CellEdited(int col, int row, const std::string& text) {
  // The cell takes what its record keeps, or keeps its text and the message line says why.
  std::string take;
  const std::string refused = CdbTypedCellRefusal(&CdbSignalTable, col, row, text, &take);
  if (!refused.empty() || !CdbColumnTakesTyping(col)) {
    if (!refused.empty()) {
      CdbErrorMsgText = refused;
      CdbErrorMsgColour = kRefusalColour;
      // Remembered so that the next accepted typing removes this message only, and not one that a
      // check has put there since.
      lastRefusal = refused;
    }
    return false;
  }
  // A refusal shown for an earlier typing is answered by this one.
  if (!lastRefusal.empty() && CdbErrorMsgText == lastRefusal) {
    CdbErrorMsgText.clear();
    CdbErrorMsgColour = -1;
  }
  lastRefusal.clear();
  // Retyping the same value stops here and does not mark the program modified.
  if (CdbSignalTable.Cell(col, row) == take) return true;
  // Only a user's edit marks the table changed.
  CdbSignalTable.SetCell(col, row, take);
  // The text is stored even while events are suppressed; just the flags below are held back.
  if (SuppressChangeEvents != 0) return true;
  Suppress guard;
  CdbTreeRebuildPending = 1;
  CdbConversionPending = 1;
  MarkProgramModified();
  return true;
}

// Builds the full menu for the cursor row and the selection. CdbPopupContext picks which delete
// entry can be enabled: 1 the table row, 2 the node, 3 the message, 4 the signal.
std::vector<CdbMenuItem> CdbTab_PrepareFullPopup() {
  const CdbBrowser& b = CdbMainBrowser;
  const CdbGrid& g = CdbSignalTable;
  const int row = g.row;
  const bool dataRow = IsDataRow(row);
  const bool haveSignal = !b.signal.empty();
  const std::string varName = g.Cell(CDB_COL_VARNAME, row);
  std::vector<CdbMenuItem> items;
  items.push_back({"Pop_DeleteCANdbSig", CdbPopupContext == 4 && haveSignal && dataRow, false,
                   Format("Delete &SIGNAL \"%s\"", b.signal)});
  items.push_back({"Pop_DeleteCANdbMsg", CdbPopupContext == 3 && !b.message.empty() && dataRow, false,
                   Format("Delete &MESSAGE \"%s\"", b.message)});
  items.push_back({"Pop_DeleteCANdbNode", CdbPopupContext == 2 && !b.node.empty() && dataRow, false,
                   Format("Delete &NODE \"%s\"", b.node)});
  char rowText[48];
  std::snprintf(rowText, sizeof rowText, CdbTranslate("Delete row #%d from the table"), row);
  // Row 1 cannot be deleted from here, which keeps the one data row the table must have.
  items.push_back({"Pop_CDB_DeleteTableRow", CdbPopupContext == 1 && row > 1, false, rowText});
  // Needs at least two data rows: a header with one row gives 2 - 1 = 1 and stays disabled, a
  // third row enables it.
  items.push_back({"Pop_CANdbEraseUnconnectedSigs", g.RowCount() - 1 > 1, false,
                   CdbTranslate("Delete all &unconnected signals (with empty \"VarName\")")});
  items.push_back({"Pop_CANdbConnectExisting", dataRow && haveSignal, false,
                   CdbTranslate("Connect to already &existing KLV variable...")});
  // One entry with two roles: it disconnects when the row has a variable, else it connects for
  // reception. Reception is refused for signals of the terminal's own transmit node.
  items.push_back({"MI_ConnectOrDisconnectCANdbSigAndRxVar",
                   dataRow && haveSignal && (!varName.empty() || g.Cell(CDB_COL_NODE, row) != CdbTxNodeName), false,
                   !varName.empty() ? Format("Disconnect \"%s\" from KLV variable", b.signal)
                                    : Format("Connect \"%s\" to a new KLV variable, for reception", b.signal)});
  items.push_back({"ConnectCANdbSigToTxVar", dataRow && haveSignal && varName.empty(), false,
                   Format("Connect \"%s\" to a new KLV variable, for TRANSMISSION", b.signal)});
  items.push_back({"Pop_FindNextSignal", true, false, Format("F&ind next occurrence of \"%s\"", CdbFindPattern)});
  items.push_back({"MI_CANdbNodeForTransmission", true, false,
                   Format("Node name for CAN-TRANSMISSION : \"%s\"", CdbTxNodeName)});
  items.push_back({"Pop_CANdb_ShowDebugInfo", true, CdbDebugSwitch != 0, CdbTranslate("Show &debug info")});
  return items;
}

// All three entries start disabled, and stay so without a data row and a selected signal. A row
// with a variable offers only the disconnect. A free row offers transmission, and reception too
// unless its node is the transmit node or its mapping carries the transmit mark.
std::vector<CdbMenuItem> CdbTab_PrepareShortPopup() {
  const CdbBrowser& b = CdbMainBrowser;
  const CdbGrid& g = CdbSignalTable;
  const int row = g.row;
  CdbMenuItem rx{"Connect this signal to an KLV variable for RECEPTION", false, false, ""};
  CdbMenuItem tx{"Connect this signal to an KLV variable for TRANSMISSION", false, false, ""};
  CdbMenuItem off{"Disconnect this signal", false, false, ""};
  if (IsDataRow(row) && !b.signal.empty()) {
    if (g.Cell(CDB_COL_VARNAME, row).empty()) {
      tx.enabled = true;
      rx.enabled = g.Cell(CDB_COL_NODE, row) != CdbTxNodeName && !IsTxMapping(g.CellText(CDB_COL_MAPPING, row));
    } else {
      off.enabled = true;
    }
  }
  return {rx, tx, off};
}
