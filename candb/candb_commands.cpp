/*
 * Carries out the CANdb tab's commands on one shared signal table, in which row 0 is not data. A
 * typical command takes the browser's stored bus, node, message and signal, finds the row by them,
 * changes cells, then refills the browser lists and runs the table check again. The check's counts
 * become a statistics line and at most one message, which a load has to save beforehand because
 * showing results clears that line. Dialogs, help and the busy window are reached through hooks
 * that may be unset. The last part copies either table rows or variable definitions into one
 * layout list and turns a hit in that list back into a table row or a variable name.
 */
#include "candb/candb_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <strings.h>

#include "candb/can_database.h"
#include "candb/candb_browser.h"
#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_tree.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "platform/safe_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/record_codec.h"

std::string CdbStatisticsText;
bool CdbConvertEnabled;
int CdbProgressUpdates;
std::string CdbLastDatabaseFile;
std::string CdbProgramsFolder;
MsgLayout CdbLayout;
bool CdbLayoutVisible;

namespace {
constexpr int32_t kOrange = 0xFF7F00, kRed = 0xFF0000;
constexpr int kYes = 6, kYesNoCancelQuestion = 0x03 | 0x20 | 0x100;
CdbListDialogHook listDialog;
CdbFileDialogHook fileDialog;
CdbCheckListHook checkList;
CdbHelpHook helpHook;
CdbBusyHook busyHook;
constexpr int kHelpCandb = 2000, kHelpImport = 2022, kHelpArxml = 2050;

CdbGrid& T() { return CdbSignalTable; }
// Data rows start at 1, so row 0 and negative cursor values are rejected along with rows past the
// end.
bool IsDataRow(int row) { return row >= 1 && row < T().RowCount(); }
// A name that starts with a blank or control character counts as empty too: " Speed" is treated as
// no name.
bool EmptyName(const std::string& v) { return v.empty() || static_cast<unsigned char>(v[0]) <= ' '; }
std::string Tr(const char* text) { return CdbTranslate(text); }

// The browser's stored names as patterns: an empty bus is left out.
const char* Pattern(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
// The browser's node text may carry a bus suffix, which is split off here so that the plain node
// name can be compared with the table's node column.
std::string StoredNode() {
  char name[81];
  SplitNodeBusSuffix(CdbMainBrowser.node.c_str(), name);
  return name;
}

// With keepSelection the message and signal lists stay as they are and only the nodes are read
// again; without it both are filled for an empty selection. The suppress counter goes up and down
// rather than being set, so calls made while it is already raised do not release it early.
void RefillLists(bool keepSelection) {
  ++SuppressChangeEvents;
  CdbBrowser_FillNodes(&CdbMainBrowser);
  if (!keepSelection) {
    CdbBrowser_FillMessages(&CdbMainBrowser, "", "");
    CdbBrowser_FillSignals(&CdbMainBrowser, "", "", "");
  }
  --SuppressChangeEvents;
}

// Every answer other than Yes, including No and Cancel, means that the command is not carried out.
int Confirm(const std::string& text) {
  return CdbAskUser(text.c_str(), Tr("Vistrel").c_str(), kYesNoCancelQuestion, -1) == kYes;
}
void Warn(const std::string& text) { CdbAskUser(text.c_str(), "Vistrel Error", 0x30, -1); }

// The progress line in the node list while rows are removed.
struct Progress {
  int shown = 0;
  // Takes over the node list's contents, so whoever creates this must refill the node list
  // afterwards; the delete functions do it with RefillLists(false). Sorting is switched off so
  // that the percentage stays the third line, which Show overwrites by index.
  explicit Progress(const char* first) {
    CdbNodeList.Clear();
    CdbNodeList.sorted = false;
    CdbNodeList.Add(first);
    CdbNodeList.Add("  please wait.");
    CdbNodeList.Add("  0 %");
    CdbNodeList.Changed();
  }
  void Show(int percent) {
    // Repaints only when the whole percentage changes, so thousands of rows cause at most about a
    // hundred updates. The constructor already wrote 0 %, which is why a first call with 0 does
    // nothing.
    if (percent == shown) return;
    shown = percent;
    CdbNodeList.items[2] = "  " + std::to_string(percent) + " %";
    ++CdbProgressUpdates;
    CdbNodeList.Changed();
  }
};
}  // namespace

// ---- check and statistics ----------------------------------------------------------------------

void CdbShowImportOutcome(const CdbImportReport& report) {
  CdbErrorMsgText = CdbImportSummary(report);
  // Orange needs both imported rows and something left out. A refused import, with no rows, keeps
  // the default colour -1 and is told by its text alone.
  CdbErrorMsgColour = report.rows > 0 && report.LeftSomethingOut() ? kOrange : -1;
}

// Call this after the check, with the text saved before it. An empty message line means that the
// check had no finding. Otherwise the import's text is put in front of the finding, and the colour
// stays that of the finding.
void CdbKeepImportOutcome(const CdbImportReport* report, const std::string& text, int32_t colour) {
  if (CdbErrorMsgText.empty()) {
    // The load's outcome stays visible unless the check found something to report ...
    CdbErrorMsgText = text;
    if (report) CdbErrorMsgColour = colour;
  } else if (report && (report->rows <= 0 || report->LeftSomethingOut())) {
    // ... and what the import left out stays beside what the check found.
    CdbErrorMsgText = text + "  " + CdbErrorMsgText;
  }
}

namespace {
// What the statistics line and the row label last told, so that they can be told again in another
// language: the check's counts (signal rows -1: no check yet) and the cursor's row (-1: none yet).
int shownSignalRows = -1;
int32_t shownResults[CDB_RES_COUNT];
int shownCursorRow = -1;

// Before the first check the count is -1 and neither branch applies, so the line keeps whatever it
// holds.
void TellStatistics() {
  if (shownSignalRows > 0) {
    const int32_t* r = shownResults;
    char text[300];
    // The translated text is itself the format, so each translation must keep five %d in this same
    // order.
    std::snprintf(text, sizeof text,
                  CdbTranslate("%d signals in table, %d will be used as variables, %d of them SENT, %d messages on BUS1, %d messages on BUS2."),
                  int(r[CDB_RES_SIGNALS]), int(r[CDB_RES_WITH_VAR]), int(r[CDB_RES_SENT]), int(r[CDB_RES_IDS_CAN1]),
                  int(r[CDB_RES_IDS_CAN2]));
    CdbStatisticsText = text;
  } else if (shownSignalRows == 0) {
    CdbStatisticsText = Tr("no valid entry in the signal table");
  }
}
}  // namespace

// The row is remembered so that a language change can write the label again without asking the
// grid.
void CdbShowCursorRow(int row) {
  shownCursorRow = row;
  CdbCursorPosText = Tr("row ") + std::to_string(row);
}

void CdbTab_FollowLanguage() {
  TellStatistics();
  if (shownCursorRow >= 0) CdbShowCursorRow(shownCursorRow);
}

// Clears the message line before anything else, so a text that must outlive the check has to be
// saved by the caller. No signal rows, or no results, gives the "no valid entry" line and disables
// the conversion.
void CdbShowCheckResults(int signalRows, const int32_t r[], int maxRxPerBus) {
  CdbErrorMsgText.clear();
  CdbErrorMsgColour = -1;
  if (signalRows > 0 && r) {
    shownSignalRows = signalRows;
    std::copy(r, r + CDB_RES_COUNT, shownResults);
    TellStatistics();
    // Each call replaces the previous text, so the tests below run from least to most important
    // and the last one that applies wins. With too many messages on bus 1 and one duplicate
    // variable name, only the duplicate name is shown, in red.
    auto set = [](const std::string& t, int32_t colour) {
      CdbErrorMsgText = t;
      CdbErrorMsgColour = colour;
    };
    if (r[CDB_RES_IDS_CAN1] > maxRxPerBus)
      set(" Warning: " + std::to_string(r[CDB_RES_IDS_CAN1]) + " MESSAGES on bus #1 may cause problems later.", kOrange);
    if (r[CDB_RES_IDS_CAN2] > maxRxPerBus)
      set(" Warning: " + std::to_string(r[CDB_RES_IDS_CAN2]) + " MESSAGES on bus #2 may cause problems later.", kOrange);
    if (r[CDB_RES_WIDE_SIGNALS] > 0)
      set(" Warning: " + std::to_string(r[CDB_RES_WIDE_SIGNALS]) +
              " signal(s) of more than 32 bits: their variables keep only the low 32 bits.", kOrange);
    if (r[CDB_RES_RXTX] > 0)
      set("Error: " + std::to_string(r[CDB_RES_RXTX]) + " RX/TX conflicts between signals in a message !", kRed);
    if (r[CDB_RES_DUP_SIGNALS] > 0) set("Error: " + std::to_string(r[CDB_RES_DUP_SIGNALS]) + " duplicate SIGNAL DEF's !", kRed);
    if (r[CDB_RES_ILLEGAL_NAMES] > 0) set("Error: " + std::to_string(r[CDB_RES_ILLEGAL_NAMES]) + " illegal VAR name(s) !", kRed);
    if (r[CDB_RES_DUP_VARS] > 0) set("Error: " + std::to_string(r[CDB_RES_DUP_VARS]) + " duplicate VAR name(s) !", kRed);
    // Conversion needs at least one row with a variable and no duplicate variable names. The other
    // findings are reported without blocking it.
    CdbConvertEnabled = r[CDB_RES_WITH_VAR] > 0 && r[CDB_RES_DUP_VARS] == 0;
  } else {
    shownSignalRows = 0;
    TellStatistics();
    CdbConvertEnabled = false;
  }
  CdbShowCursorRow(T().row);
  T().Repaint();
}

void CdbTab_CheckTableClick() {
  // Keeps the user's message and signal lists, since a check does not remove rows.
  RefillLists(true);
  CheckCdbSignalTable(CDB_CHECK_DUPES | CDB_CHECK_LOG);
  CdbCheckPending = 0;
  RebuildCdbTree();
}

// ---- connecting ----------------------------------------------------------------------------------

int SetCdbSignalMapping(int row, int flags) {
  int changed = 0;
  if (IsDataRow(row)) {
    CdbGrid& g = T();
    // Read before any cell changes, because both toggle tests depend on the starting state.
    // Otherwise a toggle on a connected row would clear the name and then, finding it empty, fill
    // it again at once.
    bool wasEmpty = EmptyName(g.Cell(CDB_COL_VARNAME, row));
    bool mapping = (flags & (CDB_MAP_RX | CDB_MAP_TX)) != 0;
    if (((flags & CDB_MAP_TOGGLE) && !wasEmpty) || (flags & CDB_MAP_DISCONNECT)) {
      if (!g.Cell(CDB_COL_VARNAME, row).empty()) changed = 1;
      g.SetCell(CDB_COL_VARNAME, row, "");
    }
    if (((flags & CDB_MAP_TOGGLE) && wasEmpty) || (flags & CDB_MAP_CONNECT)) {
      std::string name = MakeVarNameFromSignal(g.CellText(CDB_COL_SIG, row));
      if (name != g.Cell(CDB_COL_VARNAME, row)) {
        g.SetCell(CDB_COL_VARNAME, row, name);
        changed = 1;
      }
      // Connecting also passes through the mapping step, so a connect without RX or TX removes a
      // direction mark left from before.
      mapping = true;
    }
    if (mapping) {
      std::string m = g.Cell(CDB_COL_MAPPING, row).substr(0, 255);
      size_t comma = m.rfind(',');
      // Cuts the last field only if it is a single direction letter. For "8,16,R" the last comma
      // is at 4 and the length is 6, so the difference is 2 and "8,16" remains; with TX it then
      // becomes "8,16,T". In "8,4" the digit is no direction letter and stays. The test for 0 is
      // needed because strchr also finds the terminator.
      if (comma != std::string::npos && m.size() - comma == 2 && m[comma + 1] != 0 &&
          std::strchr("RrTt", m[comma + 1]))
        m.resize(comma);
      // TX wins when both directions are given.
      if (flags & CDB_MAP_TX) m += ",T";
      else if (flags & CDB_MAP_RX) m += ",R";
      if (m != g.Cell(CDB_COL_MAPPING, row)) {
        g.SetCell(CDB_COL_MAPPING, row, m);
        changed = 1;
      }
      // A direction is applied to the row's whole message. When that changes something, other rows
      // may be affected, so all tree icons are refreshed instead of only this row's.
      if ((flags & (CDB_MAP_RX | CDB_MAP_TX)) && ApplyDirectionToMessage(&g, row, (flags & CDB_MAP_TX) ? 1 : 0)) {
        changed = 1;
        UpdateAllCdbTreeRowIcons(&g, &CdbTree);
      }
    }
    if (changed) {
      UpdateCdbTreeRowIcons(&g, row, false, &CdbTree);
      CdbConversionPending = 1;
    }
  }
  CheckCdbSignalTable(0);
  return changed;
}

// Adds or removes a trailing ",T" in the mapping of each row whose node equals the name exactly,
// including case. Switching on turns "0,16" into "0,16,T", and switching off cuts it back at the
// last comma. A mapping without a comma is left alone.
void MarkNodeSignalsAsTx(const std::string& name, bool on) {
  // Rows with an empty node cell would otherwise match an empty name and be marked.
  if (name.empty()) return;
  CdbGrid& g = T();
  for (int r = 1; r < g.RowCount(); ++r) {
    if (g.Cell(CDB_COL_NODE, r) != name) continue;
    std::string m = g.Cell(CDB_COL_MAPPING, r).substr(0, 255);
    size_t comma = m.rfind(',');
    if (comma == std::string::npos) continue;
    bool marked = comma + 1 < m.size() && m[comma + 1] == 'T';
    if (marked && !on) m.resize(comma);
    else if (!marked && on) m += ",T";
    g.SetCell(CDB_COL_MAPPING, r, m);
  }
  CheckCdbSignalTable(0);
}

void CdbTab_SetTxNode(const std::string& name) {
  // Copied before the global changes, so the argument may even be CdbTxNodeName itself. The old
  // marks must be removed while the global still holds the old name.
  std::string next = name.substr(0, 40);
  MarkNodeSignalsAsTx(CdbTxNodeName, false);
  CdbTxNodeName = next;
  MarkNodeSignalsAsTx(CdbTxNodeName, true);
  // The application keeps the name (saved and loaded with it).
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  // Clearing the whole field and copying at most its size minus one keeps the stored name
  // terminated, with no remains of a longer earlier name.
  std::memset(gs.tx_node_name, 0, sizeof gs.tx_node_name);
  std::memcpy(gs.tx_node_name, next.data(), std::min(next.size(), sizeof gs.tx_node_name - 1));
  MarkProgramModified();
}

// The dialog starts with the current name. An empty answer is accepted: the old node loses its
// marks and no new one gets any.
int CdbTab_NodeForTransmissionClick() {
  std::string name = CdbTxNodeName;
  if (CdbAskString(Tr("Vistrel").c_str(), Tr("Node name for TRANSMITTED CAN-messages").c_str(),
                   Tr(" ('Sending Node' in CANdb editors)").c_str(), name, 40) != 1)
    return 0;
  CdbTab_SetTxNode(name);
  return 1;
}

void CdbSetListDialogHook(CdbListDialogHook hook) { listDialog = hook; }

// Undefined slots below the last defined one stay in the list as empty names and sort to the top:
// slots "b", empty, "A" give "", "A", "b". Because of the sorting, a list index is not a variable
// index, and callers must go by the name.
std::vector<std::string> FillVariableNameList(const std::string& select, int* selected) {
  std::vector<std::string> names;
  int last = -1;
  for (int n = 0; n < 255; ++n) {
    EEP_VarDef* v = VAR_GetDef(n);
    if (v && static_cast<unsigned char>(v->name[0]) > ' ') last = n;
  }
  for (int n = 0; n <= last; ++n) {
    EEP_VarDef* v = VAR_GetDef(n);
    // The length is limited to the field, since a name that fills it completely may have no
    // terminator.
    names.emplace_back(v ? std::string(v->name, strnlen(v->name, sizeof v->name)) : std::string());
  }
  if (last < 0) names.emplace_back();   // the list dialog still offers one empty line
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  if (selected) {
    *selected = -1;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == select) {
        *selected = static_cast<int>(i);
        break;
      }
  }
  return names;
}

// Works on the browser's selected signal, not on the grid's cursor row. Without a matching row,
// without a hook or after a cancel the table stays unchanged, but the check still runs.
int ConnectCdbSignalToExistingVar() {
  const CdbBrowser& b = CdbMainBrowser;
  std::string node = StoredNode();
  int row = FindCdbRow(&T(), Pattern(b.bus), node.c_str(), b.message.c_str(), b.signal.c_str(), 1);
  int done = 0;
  if (row >= 1) {
    int index = -1;
    std::vector<std::string> names = FillVariableNameList(T().Cell(CDB_COL_VARNAME, row), &index);
    std::string label = "to connect Signal \"" + T().Cell(CDB_COL_SIG, row) + "\" ..";
    if (listDialog && listDialog(Tr("Select KLV variable").c_str(), label.c_str(), names, &index, 2000) &&
        index >= 0 && index < static_cast<int>(names.size())) {
      // Picking an empty entry clears the cell and so disconnects the signal.
      T().SetCell(CDB_COL_VARNAME, row, names[static_cast<size_t>(index)]);
      CdbConversionPending = 1;
      done = 1;
    }
  }
  CheckCdbSignalTable(0);
  return done;
}

// ---- delete commands -----------------------------------------------------------------------------

bool DeleteCdbTableRow(int row) {
  CdbGrid& g = T();
  if (row < 1 || row >= g.RowCount()) return false;
  for (int r = row; r + 1 < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c) g.SetCell(c, r, g.Cell(c, r + 1));
  for (int c = 0; c < g.ColCount(); ++c) g.SetCell(c, g.RowCount() - 1, "");
  // One data row is always kept: deleting the only one just blanks it and the row count stays.
  if (g.RowCount() > 2) {
    // The cursor must not point at the row about to vanish. Elsewhere it keeps its number and so
    // lands on the row that moved up.
    if (g.row == g.RowCount() - 1) g.row = 1;
    g.SetRowCount(g.RowCount() - 1);
  }
  CdbShowCursorRow(g.row);
  return true;
}

int DeleteSelectedCdbSignal() {
  CdbBrowser& b = CdbMainBrowser;
  // Taken as copies because refilling the lists below may change the browser's own fields.
  std::string node = StoredNode(), bus = b.bus, message = b.message;
  int row = FindCdbRow(&T(), Pattern(bus), node.c_str(), message.c_str(), b.signal.c_str(), 1);
  int ok = 0;
  if (row < 1) {
    Warn("Cannot delete CANdb signal\r\n" + node + "." + message + "." + b.signal);
  } else {
    DeleteCdbTableRow(row);
    MarkProgramModified();
    ok = 1;
  }
  ++SuppressChangeEvents;
  CdbBrowser_FillNodes(&b);
  // Returns the selection to the node while change events are suppressed, so the intermediate list
  // states trigger no handlers. The lists are rebuilt after a failed deletion as well.
  CdbBrowser_Select(&b, bus.c_str(), node.c_str(), "", "", 1);
  CdbBrowser_FillMessages(&b, bus.c_str(), node.c_str());
  CdbBrowser_FillSignals(&b, bus.c_str(), node.c_str(), message.c_str());
  --SuppressChangeEvents;
  CheckCdbSignalTable(0);
  return ok;
}

int DeleteSelectedCdbMessage() {
  CdbBrowser& b = CdbMainBrowser;
  std::string node = StoredNode(), bus = b.bus, message = b.message;
  int limit = T().RowCount();
  int row = FindCdbRow(&T(), Pattern(bus), node.c_str(), message.c_str(), nullptr, 1);
  int ok = row >= 1;
  // Each deletion shifts the rows, so the search starts again until nothing matches. The limit,
  // the row count at the start, ends the loop even if the table stops shrinking.
  while (row >= 1 && limit-- > 0) {
    if (!DeleteCdbTableRow(row)) {
      ok = 0;
      break;
    }
    CdbConversionPending = 1;
    row = FindCdbRow(&T(), Pattern(bus), node.c_str(), message.c_str(), nullptr, 1);
  }
  ++SuppressChangeEvents;
  CdbBrowser_FillNodes(&b);
  CdbBrowser_Select(&b, bus.c_str(), node.c_str(), "", "", 1);
  CdbBrowser_FillMessages(&b, bus.c_str(), node.c_str());
  CdbBrowser_FillSignals(&b, bus.c_str(), node.c_str(), "");
  --SuppressChangeEvents;
  CheckCdbSignalTable(CDB_CHECK_DUPES);
  MarkProgramModified();
  if (!ok) Warn("Cannot delete CANdb message\r\n" + node + "." + message);
  return ok;
}

// Deletes the node's rows on the browser's current bus; with no bus selected, the bus does not
// restrict the search.
int DeleteCdbNode(const std::string& name) {
  const std::string bus = CdbMainBrowser.bus;
  int limit = T().RowCount(), total = limit;
  int row = FindCdbRow(&T(), Pattern(bus), name.c_str(), nullptr, nullptr, 1);
  int ok = row >= 1;
  if (ok) {
    Progress progress("Deleting node,");
    int processed = 0;
    while (row >= 1 && limit-- > 0) {
      // Widened to 64 bits so that the multiplication by 100 cannot overflow for large tables.
      progress.Show(static_cast<int>(int64_t(processed) * 100 / (total ? total : 1)));
      if (!DeleteCdbTableRow(row)) {
        ok = 0;
        break;
      }
      ++processed;
      // The search goes on from the same row number, where the next row has just moved in; the
      // rows above were already passed. If row 5 was deleted and the next match is row 9, the 4
      // rows skipped count as processed, which keeps the percentage moving.
      int next = FindCdbRow(&T(), Pattern(bus), name.c_str(), nullptr, nullptr, row);
      if (next > row) processed += next - row;
      row = next;
    }
  }
  // Also puts the node names back in place of the progress lines.
  RefillLists(false);
  CheckCdbSignalTable(CDB_CHECK_DUPES);
  MarkProgramModified();
  if (!ok) Warn("Cannot delete CANdb node\r\n" + name);
  return ok;
}

int DeleteUnconnectedCdbRows() {
  int removed = 0;
  if (T().RowCount() > 2) {
    Progress progress("Deleting unused def's,");
    T().row = 1;
    for (int i = 2; i < T().RowCount();) {
      // The divisor is the current row count, so progress rises with deletions as well: row 10 of
      // 40 shows 25 %, and the same row shows 50 % once only 20 rows are left.
      progress.Show(static_cast<int>(int64_t(i) * 100 / T().RowCount()));
      if (T().Cell(CDB_COL_VARNAME, i).empty()) {
        // The index stays put after a deletion, because the next row has moved into this place and
        // must be tested too.
        if (!DeleteCdbTableRow(i)) break;
        ++removed;
      } else {
        ++i;
      }
    }
  }
  RefillLists(false);
  CheckCdbSignalTable(CDB_CHECK_DUPES);
  MarkProgramModified();
  return removed;
}

int CdbTab_DeleteSignalClick() { return DeleteSelectedCdbSignal(); }

int CdbTab_DeleteMessageClick() {
  if (!Confirm(Tr("Are you sure to delete this CANdb MESSAGE definition,\r\nincluding all its SIGNALS ?"))) return 0;
  return DeleteSelectedCdbMessage();
}

int CdbTab_DeleteNodeClick() {
  if (!Confirm(Tr("Are you sure to delete this CANdb NODE definition,\r\nincluding all its MESSAGES and SIGNALS ?")))
    return 0;
  return DeleteCdbNode(StoredNode());
}

int CdbTab_DeleteUnconnectedClick() {
  const char* text = CdbGerman()
      ? "L\xC3\xB6schen aller nicht verwendeten Zeilen in der CANdb-Tabelle,\r\n    (d.h. alle Zeilen mit leerer Spalte \"VarName\") \r\nSind Sie sicher ?"
      : "Are you sure to erase all definition lines from the CANdb table,\r\nwhich are NOT connected to a variable (=empty \"VarName\") ?";
  if (!Confirm(text)) return 0;
  int n = DeleteUnconnectedCdbRows();
  MarkProgramModified();
  return n > 0;
}

int CdbTab_DeleteRowClick() {
  if (T().row < 0) return 0;
  bool ok = DeleteCdbTableRow(T().row);
  MarkProgramModified();
  return ok ? 1 : 0;
}

int CdbTab_EraseTableClick() {
  const char* text = CdbGerman()
      ? "Sind Sie sicher, dass Sie die gesamte CANdb-Definitionstabelle\r\n   inklusive aller NODE-, MESSAGE- und SIGNAL-Definitionen\r\n   l\xC3\xB6schen wollen ?"
      : "Are you sure to erase the whole CANdb definition table,\r\nincluding all NODES, MESSAGES and SIGNALS ?";
  if (!Confirm(text)) return 0;
  // The table has to be empty first, since the lists, the check and the tree are all rebuilt from
  // it.
  ClearCdbSignalTable();
  RefillLists(false);
  CheckCdbSignalTable(CDB_CHECK_DUPES);
  RebuildCdbTree();
  return 1;
}

// ---- loading and history -------------------------------------------------------------------------

void CdbSetFileDialogHook(CdbFileDialogHook hook) { fileDialog = hook; }
void CdbSetCheckListHook(CdbCheckListHook hook) { checkList = hook; }

// Zeroed entries have bus 0, which the readers of the history take as the end of the list.
void ClearImportHistory() {
  for (int i = 0; i < 8; ++i)
    if (ImportHistoryEntry* e = APPL_GetImportHistory(i)) std::memset(e, 0, sizeof *e);
}

// The newest entry goes to slot 0 and the eighth drops out. The bus must not be 0, because that
// would end the list at this entry. Names and paths are cut to 63 characters and the date to 31.
void AddImportHistoryEntry(int bus, const char* fileName, const char* path, const char* date) {
  ImportHistoryEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.bus = static_cast<uint8_t>(bus);
  std::strncpy(entry.fileName, fileName ? fileName : "", 63);
  std::strncpy(entry.filePath, path ? path : "", 63);
  std::strncpy(entry.fileDate, date ? date : "", 31);
  ImportHistoryEntry* first = APPL_GetImportHistory(0);
  // Zero filling makes unused bytes compare equal, so importing the same unchanged file twice in a
  // row adds one entry. A new file date makes a new entry, and only the newest one is compared.
  if (!first || std::memcmp(first, &entry, sizeof entry) == 0) return;
  // Runs from the oldest slot down, so that no entry is overwritten before it has been copied.
  for (int i = 7; i > 0; --i) *APPL_GetImportHistory(i) = *APPL_GetImportHistory(i - 1);
  *first = entry;
}

// Line number and history slot are the same, because reading stops at the first free slot; the
// history command relies on that. For bus 1 and "a.dbc" the head has 10 characters and is padded
// to 20, so the date starts at column 21 and the path at 39 or later. Longer names push the
// columns right instead of being cut.
std::vector<std::string> FillImportHistoryList() {
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) {
    const ImportHistoryEntry* e = APPL_GetImportHistory(i);
    if (!e || e->bus == 0) break;
    char head[100];
    std::snprintf(head, sizeof head, "%3d %.63s ", int(e->bus), e->fileName);
    std::string line = head;
    if (line.size() < 20) line.resize(20, ' ');
    line += ' ';
    line += std::string(e->fileDate, strnlen(e->fileDate, 31));
    if (line.size() < 38) line.resize(38, ' ');
    line += ' ';
    line += std::string(e->filePath, strnlen(e->filePath, 64));
    lines.push_back(line);
  }
  return lines;
}

// Entries are ordered newest first, so the first hit is the bus's latest import. A separator is
// added only when the stored folder lacks one.
std::string ImportHistoryFilePath(int bus) {
  for (int i = 0; i < 8; ++i) {
    const ImportHistoryEntry* e = APPL_GetImportHistory(i);
    if (!e || e->bus == 0) break;
    if (e->bus != bus) continue;
    std::string folder(e->filePath, strnlen(e->filePath, 63));
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder + std::string(e->fileName, strnlen(e->fileName, 63));
  }
  return {};
}

std::string CdbFileDateText(const char* path) {
  struct stat st {};
  // Only a regular file has a date here: a FIFO under the name is not waited on.
  int fd = path ? Plat_OpenRegular(path, INT64_MAX, nullptr) : -1;
  if (fd < 0) return Tr("unknown");
  int ok = fstat(fd, &st) == 0;
  ::close(fd);
  if (!ok) return Tr("unknown");
  std::tm local{};
  time_t t = st.st_mtime;
  localtime_r(&t, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

namespace {
bool EndsNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  // The length test comes first, as the pointer would otherwise start before a string shorter than
  // the tail.
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}
}  // namespace

// Start folder: the given one, else the programs folder before a first load, else the folder of
// the file chosen last. Even after a cancel or a refusal the lists, the check and the tree are
// brought up to date. An import that yields no rows counts as refused and enters no history.
int LoadCanDatabaseFile(const char* fileName, const char* folder, int bus) {
  CdbFileDialog d;
  std::string given = fileName ? fileName : "";
  char title[200];
  std::snprintf(title, sizeof title,
                CdbTranslate(given.empty() ? "Load a CAN Database File for %s" : "Load/Update a CAN Database File for %s"),
                CdbBusName(bus));
  d.title = title;
  d.filter = "DataBase for CAN (*.dbc)|*.DBC;*.dbc|AUTOSAR XML (*.arxml)|*.ARXML;*.arxml";
  bool arxml = EndsNoCase(given, ".arxml");
  d.defaultExt = arxml ? "ARXML" : "DBC";
  d.filterIndex = arxml ? 2 : 1;
  if (folder && folder[0]) d.initialDir = folder;
  else if (CdbLastDatabaseFile.empty()) d.initialDir = CdbProgramsFolder;
  else {
    size_t slash = CdbLastDatabaseFile.find_last_of("/\\");
    d.initialDir = slash == std::string::npos ? std::string() : CdbLastDatabaseFile.substr(0, slash);
  }
  d.fileName = given;
  int result = 0;
  std::string chosen;
  CdbImportReport report;
  bool imported = false;
  if (fileDialog && fileDialog(d, chosen) && !chosen.empty()) {
    // Remembered before the import, so the next dialog opens in this folder even if the file is
    // refused.
    CdbLastDatabaseFile = chosen.substr(0, 255);
    int rows = ImportCanDatabase(chosen.c_str(), &T(), bus, CdbImportOptions, &report);
    imported = true;
    if (rows > 0) {
      size_t slash = chosen.find_last_of("/\\");
      std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
      std::string dir = slash == std::string::npos ? std::string() : chosen.substr(0, slash + 1);
      AddImportHistoryEntry(bus, name.c_str(), dir.c_str(), CdbFileDateText(chosen.c_str()).c_str());
      result = 1;
    } else {
      result = -1;
    }
    CdbShowImportOutcome(report);
  }
  // Must be read before the check below, because showing its results clears the line.
  std::string loadText = CdbErrorMsgText;
  const int32_t loadColour = CdbErrorMsgColour;
  if (busyHook) busyHook(Tr("Vistrel").c_str(), Tr("updating 'Tree View'").c_str());
  RefillLists(false);
  CheckCdbSignalTable(CDB_CHECK_DUPES | CDB_CHECK_LOG);
  CdbKeepImportOutcome(imported ? &report : nullptr, loadText, loadColour);
  RebuildCdbTree();
  if (busyHook) busyHook(nullptr, nullptr);
  CANdbTabRefreshRequest = 1;
  return result;
}

void CdbSetHelpHook(CdbHelpHook hook) { helpHook = hook; }
void CdbSetBusyHook(CdbBusyHook hook) { busyHook = hook; }

// The icon of the selected tree item decides the topic; with nothing valid selected it is the
// general one. The topic is returned even when no hook can open a page.
int CdbTab_HelpClick() {
  const int sel = CdbTree.selected;
  const bool arxml = sel >= 0 && sel < int(CdbTree.items.size()) && CdbTree.items[size_t(sel)].icon == CDB_ICON_ARXML;
  const int topic = arxml ? kHelpArxml : kHelpCandb;
  if (helpHook) helpHook(topic);
  return topic;
}

int CdbTab_HelpOnImportClick() {
  if (helpHook) helpHook(kHelpImport);
  return kHelpImport;
}

namespace {
// A file the import refused changed nothing: no marks, nothing to transfer, nothing to save.
void AfterLoad(int loaded, bool txMarks) {
  if (loaded < 0) return;
  // Newly imported rows of the transmitting node need the mark as well, so it is applied to the
  // whole node again.
  if (txMarks && !CdbTxNodeName.empty()) MarkNodeSignalsAsTx(CdbTxNodeName, true);
  CdbConversionPending = 1;
  MarkProgramModified();
}
}  // namespace

int CdbTab_LoadClick(int bus) {
  int r = LoadCanDatabaseFile(nullptr, nullptr, bus);
  AfterLoad(r, bus == 1 || bus == 2);
  return r;
}

int CdbTree_ImportForBusClick() {
  int r = LoadCanDatabaseFile(nullptr, nullptr, CdbBusFromName(CdbMainBrowser.bus.c_str()));
  AfterLoad(r, true);
  return r;
}

int CdbTab_ShowHistoryClick() {
  std::vector<std::string> lines = FillImportHistoryList();
  int index = -1;
  if (!listDialog ||
      !listDialog(Tr("CAN database file import history").c_str(), "Bus    File           FileDate(Y-M-D h:m)   Path",
                  lines, &index, 2010) ||
      index < 0 || index > 7 || index >= static_cast<int>(lines.size()))
    return 0;
  // A copy is needed: a successful load puts its own entry into slot 0 and shifts the others, so a
  // reference would end up at a different entry.
  const ImportHistoryEntry e = *APPL_GetImportHistory(index);
  std::string name(e.fileName, strnlen(e.fileName, 63)), path(e.filePath, strnlen(e.filePath, 63));
  int r = LoadCanDatabaseFile(name.c_str(), path.c_str(), e.bus);
  AfterLoad(r, true);
  return r;
}

void CdbTab_DeleteHistoryClick() { ClearImportHistory(); }

int EditCdbImportOptions() {
  std::vector<std::string> entries = {Tr("Ignore NODE NAME"), Tr("Ignore MESSAGE NAME")};
  std::vector<bool> checked = {(CdbImportOptions & 2) != 0, (CdbImportOptions & 4) != 0};
  if (!checkList || !checkList(Tr("Import Options").c_str(), Tr("When overwriting old signal definitions..").c_str(),
                               entries, checked, 2020))
    return 0;
  // Only bits 2 and 4 are replaced and other options survive: with 3 stored, unchecking the first
  // and checking the second gives 1 | 4 = 5. The size tests cover a hook that returns a shorter
  // list.
  CdbImportOptions = (CdbImportOptions & ~6) | (checked.size() > 0 && checked[0] ? 2 : 0) |
                     (checked.size() > 1 && checked[1] ? 4 : 0);
  return 1;
}

// ---- message layout feed -------------------------------------------------------------------------

namespace {
// Old definitions remain in the array, so nothing at or beyond count may be read.
void EmptyLayout() {
  CdbLayout.count = 0;
  CdbLayout.bytes = 8;
  CdbLayout.selected = -1;
}
void FinishLayout(int maxEnd) {
  // The bytes a signal reaches: its last bit's byte counts too.
  int bytes = (maxEnd + 7) / 8;
  // The size only grows from its starting value, up to the array limit: a signal ending at bit 65
  // gives (65 + 7) / 8 = 9 bytes, while one ending at 64 stays at 8.
  if (bytes > CdbLayout.bytes) CdbLayout.bytes = bytes > MSGLAYOUT_MAX_DATA_BYTES ? MSGLAYOUT_MAX_DATA_BYTES : bytes;
}
}  // namespace

// Collects the table rows of the browser's selected message. The returned index is that of the
// grid's cursor row within the list, or -1 if that row belongs to another message.
int ShowCdbMessageLayout() {
  if (!CdbLayoutVisible) {
    EmptyLayout();
    return -1;
  }
  EmptyLayout();
  const CdbBrowser& b = CdbMainBrowser;
  int bus = CdbBusFromName(b.bus.c_str());
  CdbLayout.bus = static_cast<uint8_t>(bus);
  CdbLayout.bytes = bus == 5 ? 1400 : 8;
  std::string node = StoredNode();
  int limit = T().RowCount(), maxEnd = 0, marked = -1;
  int row = FindCdbRow(&T(), Pattern(b.bus), node.c_str(), b.message.c_str(), nullptr, 1);
  while (row >= 1 && limit-- > 0 && CdbLayout.count < MSGLAYOUT_MAX_SIGNALS) {
    CANdbFileDef& d = CdbLayout.signalDefs[CdbLayout.count];
    // The row is converted straight into the next free slot. If that fails the count stays, and
    // the following row reuses the slot.
    if (CdbRowToFileDef(&T(), row, &d)) {
      if (row == T().row) marked = CdbLayout.count;
      ++CdbLayout.count;
      if (d.startBit + d.nbits > maxEnd) maxEnd = d.startBit + d.nbits;
    }
    row = FindCdbRow(&T(), Pattern(b.bus), node.c_str(), b.message.c_str(), nullptr, row + 1);
  }
  FinishLayout(maxEnd);
  CdbLayout.selected = marked;
  return marked;
}

int ShowVarMessageLayout(int varIndex) {
  EEP_VarDef* v = varIndex >= 0 && varIndex < 255 ? VAR_GetDef(varIndex) : nullptr;
  EmptyLayout();
  if (!CdbLayoutVisible || !v) return -1;
  int bus = v->sig.bus;
  CdbLayout.bus = static_cast<uint8_t>(bus);
  CdbLayout.bytes = bus == 5 ? 1400 : 8;
  int maxEnd = 0, marked = -1;
  if (v->channel == 30) {
    for (int n = 0; n < 255 && CdbLayout.count < MSGLAYOUT_MAX_SIGNALS; ++n) {
      EEP_VarDef* o = VAR_GetDef(n);
      // Variables belong to the same message when identifier word and bus both agree. The
      // requested variable passes through this loop like the others and is marked when its name
      // comes up.
      if (!o || o->channel != 30 || !o->name[0] || o->sig.idWord != v->sig.idWord || o->sig.bus != v->sig.bus) continue;
      CANdbFileDef& d = CdbLayout.signalDefs[CdbLayout.count];
      // Clearing leaves varName empty, so CdbTakeLayoutHit falls back to sigName, which holds the
      // variable's name here.
      std::memset(&d, 0, sizeof d);
      std::snprintf(d.sigName, sizeof d.sigName, "%.39s", o->name);
      if (o->sig.mux.nbits > 0) APPL_FormatCanSignalRef(&o->sig.mux, d.mux, sizeof d.mux);
      d.type = o->sig.type;
      d.byteOrder = o->sig.byteOrder;
      d.factor = o->sig.factor;
      d.offset = o->sig.offset;
      d.minimum = o->sig.minimum;
      d.maximum = o->sig.maximum;
      d.startBit = o->sig.firstBit;
      d.nbits = o->sig.nbits;
      d.idWord = o->sig.idWord;
      d.bus = o->sig.bus;
      if (std::strcmp(o->name, v->name) == 0) marked = CdbLayout.count;
      ++CdbLayout.count;
      if (d.startBit + d.nbits > maxEnd) maxEnd = d.startBit + d.nbits;
    }
  }
  FinishLayout(maxEnd);
  CdbLayout.selected = marked;
  return marked;
}

int CdbLayoutHitPending;

namespace {
// The caller must have checked that hitSignal is a valid index. The picture's selection moves even
// when no table row is found; an empty node name is passed as null.
int SelectHitRow(std::string* status) {
  const CANdbFileDef& d = CdbLayout.signalDefs[CdbLayout.hitSignal];
  CdbLayout.selected = CdbLayout.hitSignal;
  int row = FindCdbSignalRow(d.msgName, d.sigName, d.bus, d.nodeName[0] ? d.nodeName : nullptr);
  if (row < 1) {
    if (status) *status = std::string("Couldn't find ") + d.sigName;
    return 0;
  }
  CdbTab_GoToTableCell(row, CDB_COL_SIG);
  if (status) *status = std::string("Selected signal ") + d.sigName;
  return 1;
}
}  // namespace

int CdbLayoutClicked(int x, int y, std::string* status) {
  if (!MsgLayout_PictureHit(&CdbLayout, x, y) || CdbLayout.hitSignal < 0) return 0;
  return SelectHitRow(status);
}

int CdbTakeLayoutHit(bool candbTabShown, std::string* status, std::string* variable) {
  // The request is used up even when the hit turns out to be invalid, so it is not tried again.
  CdbLayoutHitPending = 0;
  // The layout may have been refilled with fewer signals since the click, so the stored index is
  // checked against the current count.
  if (CdbLayout.hitSignal < 0 || CdbLayout.hitSignal >= CdbLayout.count) return 0;
  if (candbTabShown) return SelectHitRow(status);
  const CANdbFileDef& d = CdbLayout.signalDefs[CdbLayout.hitSignal];
  if (variable) *variable = d.varName[0] ? d.varName : d.sigName;
  return 1;
}
