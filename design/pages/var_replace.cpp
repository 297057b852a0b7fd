/*
 * Lets the user walk through the display lines of one page and connect each to a variable, a CANdb
 * signal, a DAQ channel or a script variable. Begin fills the choice lists and must run before the
 * other steps; SetPage then copies the page into original_ and work_, and LoadDisplayLines turns
 * work_ into rows. Picks and clicks change the current row and set connectionsChanged, while the
 * page itself stays untouched. Apply carries the rows into work_ and, on commit, into the page;
 * Undo returns to original_. Selecting and checking rows share one message, so the order of these
 * calls decides what the user reads.
 */
#include "design/pages/var_replace.h"

#include <cstdio>
#include <cstring>

#include "candb/candb_signal_table.h"
#include "design/pages/dialog_service.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_design_state.h"
#include "design/pages/signal_var_tables.h"
#include "design/pages/terminal_text.h"
#include "terminal/host/sim_host.h"
#include "link/var_helpers.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/var_update.h"
#include "terminal/display/display_line.h"

namespace {

constexpr int MAX_ROWS = 150;   // grid rows below the header

// Strips spaces only, not tabs. For "  ab " the first kept position is 2 and the last is 3, so 2
// characters remain. The early return covers text that is empty or all spaces, where no such
// position exists.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A definition counts as used when its first byte is above a space and not 0xFF. The cast matters
// where char is signed: 0xFF would otherwise compare as -1.
bool NameUsed(const char* name) {
  const uint8_t c = static_cast<uint8_t>(name[0]);
  return c > ' ' && c != 0xFF;
}

bool IsPlaceholder(const std::string& s) { return s == "<SelectMe>" || s == "<SelectVar>" || s == "<Sel>"; }

// The error text is needed only to satisfy the call and is dropped. An empty name fails before the
// check is made.
bool WellFormedName(const std::string& s) {
  char error[128];
  return !s.empty() && CheckVariableName(s.c_str(), 0, error, sizeof error) != 0;
}

int Find(const std::vector<std::string>& items, const std::string& text) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i);
  return -1;
}

// The extra zero byte ends the string even when the name fills all MAX_VAR_NAME_LENGTH bytes. A
// missing or unused definition gives an empty string.
std::string VarNameAt(int n) {
  const EEP_VarDef* v = VAR_GetDef(n);
  if (!v || !NameUsed(v->name)) return {};
  char name[MAX_VAR_NAME_LENGTH + 1] = {};
  std::memcpy(name, v->name, MAX_VAR_NAME_LENGTH);
  return name;
}

// Stops at the first zero byte or at size, so a field that is full and has no terminator can be
// read too.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The format must hold exactly one %s. Results over 511 characters are cut.
std::string Format(const char* format, const std::string& a) {
  char text[512];
  std::snprintf(text, sizeof text, format, a.c_str());
  return text;
}

}  // namespace

// The browser gets the addresses of this model's own lists, so its selections show up in nodes,
// messages and signalList.
VarReplaceModel::VarReplaceModel() { CdbBrowser_Init(&browser, &CdbSignalTable, &nodes, &messages, &signalList); }

// A defined variable is looked up before the prefixes are tried. One on channel 30 is "Sig" if the
// signal table has a row for its name and "Sig?" if not; only the latter case writes *missing,
// which may be null.
std::string VarReplaceModel::ConnectionTypeText(const std::string& c, std::string* missing) {
  const int def = c.empty() ? -1 : FindVariableDef(c.c_str());
  if (def >= 0) {
    const EEP_VarDef* v = VAR_GetDef(def);
    if (v->channel != 30) return "Var";
    if (FindCdbRowByVarName(c.c_str()) >= 1) return "Sig";
    if (missing) *missing = Format(TranslateString("Cannot find Var \"%s\" in SIGNAL definition table"), c);
    return "Sig?";
  }
  if (StartsWith(c, "obd(")) return "OD";
  if (StartsWith(c, "daq[")) return "DAQ";
  if (StartsWith(c, "script.")) return "Expr";
  return "?";
}

// Finds the last used definition from the top, then collects names upwards and skips gaps. Names
// at 0 and 2 therefore land at list positions 0 and 1, so a list index is not a definition number.
void VarReplaceModel::FillVariableList(const char* select) {
  variables.clear();
  int last = -1;
  for (int n = MAX_NR_OF_VARIABLES - 1; n >= 0 && last < 0; --n)
    if (!VarNameAt(n).empty()) last = n;
  for (int n = 0; n <= last; ++n) {
    std::string name = VarNameAt(n);
    if (!name.empty()) variables.push_back(name);
  }
  // SelectRow finds these three entries by their text to show what kind of connection a row has,
  // so their spelling must match there.
  variables.insert(variables.end(), {"--expression--", "--DAQ-ref--", "--unknown--"});
  selectedVariable = select ? Find(variables, select) : -1;
}

// The variable, script and DAQ lists are filled before SetPage, because loading a page already
// checks and selects rows against them.
void VarReplaceModel::Begin(int page, EEP_PageDef* external, uint32_t modeFlags, int start) {
  mode = modeFlags;
  external_ = external;
  startLine = start;
  message.clear();
  messageColour = VRC_NONE;
  FillVariableList(nullptr);
  CdbBrowser_Init(&browser, &CdbSignalTable, &nodes, &messages, &signalList);
  CdbBrowser_FillNodes(&browser);
  nodes.itemIndex = messages.itemIndex = signalList.itemIndex = -1;
  scriptVars.clear();
  // The prefix "script." has 7 characters, so "script.abc" is kept as "abc". IsKnown and SelectRow
  // cut it off in the same way before they search.
  for (const std::string& item : DataSourceItems(nullptr, 2).items)
    if (StartsWith(item, "script.")) scriptVars.push_back(item.substr(7));
  // Channels are assigned first, since the rows below show the source of each channel.
  VAR_AssignDaqChannels();
  daqRows.clear();
  for (int ch = 0; ch < DAQ_CHANNELS; ++ch) {
    char row[128];
    std::snprintf(row, sizeof row, "daq[%d]\t%s", ch, DAQ_SourceName(VAR_DaqChannelSource(ch)));
    daqRows.push_back(row);
  }
  tab = VRT_VARIABLES;
  // Passing false skips the question about pending changes, which would belong to the previous
  // session.
  SetPage(page, false);
  connectionsChanged = false;
  // SetPage has selected the first row; this moves the selection to the start line if it is among
  // the rows, and otherwise stays at row 0.
  int row = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].line == startLine) row = static_cast<int>(i);
  currentRow = rows.empty() ? -1 : row;
  if (currentRow >= 0) SelectRow(currentRow, true);
}

// Paging needs the page-button flag and is off for an external page, which has no neighbours in
// the application.
bool VarReplaceModel::PrevEnabled() const { return (mode & VRM_PAGE_BUTTONS) && !external_ && editPage_ > 0; }

// Page numbers start at 0: with 3 pages, page 1 can go on to page 2, but from page 2 the test 3 <
// 3 fails. The next page must also lie below the display limit and exist.
bool VarReplaceModel::NextEnabled() const {
  return (mode & VRM_PAGE_BUTTONS) && !external_ && editPage_ + 1 < APPL_GetPageCount() &&
         editPage_ + 1 < MAX_DISPLAY_PAGES_WOS && APPL_PageExists(editPage_ + 1);
}

void VarReplaceModel::PrevPage() {
  if (PrevEnabled()) SetPage(editPage_ - 1, true);
}
void VarReplaceModel::NextPage() {
  if (NextEnabled()) SetPage(editPage_ + 1, true);
}

void VarReplaceModel::SetPage(int page, bool ask) {
  if (page != editPage_ && ask && connectionsChanged) {
    // Apply writes to the page in editPage_, so it has to run before editPage_ takes the new
    // number.
    if (Dialogs().MessageBox(EnglishOrGerman("Apply changes on current page ?",
                                             "Änderungen auf der aktuellen Seite übernehmen ?"),
                             caption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES)
      Apply(true);
  }
  connectionsChanged = false;
  editPage_ = page;
  const bool valid = page >= 0 && page < APPL_GetPageCount() && page < MAX_DISPLAY_PAGES_WOS;
  if (!valid) {
    caption = TranslateString("Select variables .. invalid page");
    // The zeroed copy has an empty page name, and the loader then produces no rows.
    std::memset(&original_, 0, sizeof original_);
  } else {
    // The page is copied, so edits stay in this model until Apply commits them.
    original_ = external_ ? *external_ : *APPL_GetPage(page);
    char text[160];
    std::snprintf(text, sizeof text,
                  TranslateString((mode & VRM_EXPRESSIONS) ? "Edit/correct the EXPRESSIONS on page %d (\"%s\")"
                                                           : "Select VARIABLES or SIGNALS on page %d (\"%s\")"),
                  page, TerminalTextToUtf8(original_.header.name, MAX_PAGE_NAME_LENGTH).c_str());
    caption = text;
  }
  work_ = original_;
  message.clear();
  messageColour = VRC_NONE;
  LoadDisplayLines();
  {
    // The frames of the unknown connections show at once; the message stays the loader's.
    const std::string keptMessage = message;
    const uint32_t keptColour = messageColour;
    CheckAllRows(false);
    Say(keptMessage, keptColour);
  }
  // An external page does not belong to the application's pages, so the current page and the
  // pending display page are left as they are.
  if (valid && !external_) {
    SelectCurrentPage(page, 0);
    PendingDisplayPage = page;
  }
  currentRow = rows.empty() ? -1 : 0;
  if (currentRow >= 0) SelectRow(currentRow, true);
}

int VarReplaceModel::LoadDisplayLines() {
  rows.clear();
  const bool valid = editPage_ >= 0 && editPage_ < APPL_GetPageCount() && editPage_ < MAX_DISPLAY_PAGES_WOS;
  if (!valid || !work_.header.name[0]) {
    if (valid) caption = "--";   // an invalid page keeps its own caption
  } else {
    for (int pass = 0; pass < 2; ++pass) {
      for (int n = 0; n < MAX_COMMANDS_PER_PAGE && static_cast<int>(rows.size()) < MAX_ROWS; ++n) {
        const EEP_Command& line = work_.lines[n];
        if (line.type != LINE_DISPLAY) continue;
        const bool menu = (line.u.displ.flags & LFL_MENU_ITEM) != 0;
        const std::string connection = Field(line.u.displ.varName, MAX_DISPL_EXPR_LENGTH);
        // A connection made of spaces counts as unconnected, but the row keeps the text untrimmed.
        const bool connected = !Trimmed(connection).empty();
        if (pass == 0 && (menu || !connected)) continue;
        if (pass == 1 && !((menu && connected) || (n == startLine && !connected))) continue;
        VarReplaceRow row;
        row.line = n;
        row.displayText = TerminalTextToUtf8(line.u.displ.format, MAX_FORMAT_STRING_LEN);
        std::string missing;
        row.type = ConnectionTypeText(connection, &missing);
        if (!missing.empty()) Say(missing, VRC_ORANGE);
        row.connection = connection;
        rows.push_back(row);
      }
    }
  }
  if (rows.empty())
    Say(EnglishOrGerman("No VARIABLES on this page, nothing to do .", "Keine Variablen auf dieser Seite, nichts zu tun ."),
        VRC_NONE);
  return static_cast<int>(rows.size());
}

// The "--" entries are in the variable list but are no real connections, so they are excluded. For
// "daq[" the prefix alone decides; the channel is not looked at.
bool VarReplaceModel::IsKnown(const std::string& c) const {
  if (Find(variables, c) >= 0 && !StartsWith(c, "--")) return true;
  if (StartsWith(c, "script.") && Find(scriptVars, c.substr(7)) >= 0) return true;
  return StartsWith(c, "daq[");
}

// The result depends only on IsKnown; report just decides whether a message is set. An empty
// connection is not known, yet it gives no message. Placeholders and "obd(" references are sorted
// out before the name test, so that they get their own wording.
bool VarReplaceModel::CheckRow(int row, bool report) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  const std::string& c = rows[row].connection;
  const bool known = IsKnown(c);
  if (!known && report && !Trimmed(c).empty()) {
    if (IsPlaceholder(c))
      Say(TranslateString("Please select a signal or a variable for this display line"), VRC_YELLOW);
    else if (StartsWith(c, "obd("))
      Say(TranslateString("Display line contains a REFERENCE into the local CANopen OD"), VRC_YELLOW);
    else if (WellFormedName(c))
      Say(Format(TranslateString("Illegal or unknown Connection : \"%s\"  -  please select another"), c), VRC_RED);
    else if (mode & VRM_EXPRESSIONS)
      Say(Format(TranslateString("\"%s\"  -  be careful when editing this expression !"), c), VRC_ORANGE);
    else
      Say(Format(TranslateString("Special expression found: \"%s\"  -  should not be replaced here"), c), VRC_ORANGE);
  }
  return known;
}

// Marks each row and returns the first bad one, or -1. Reporting stops after that row: with good,
// bad, bad the result is 1, and the message can come only from row 1. Without clearMessage an
// older message stays when nothing is reported.
int VarReplaceModel::CheckAllRows(bool clearMessage) {
  if (clearMessage) {
    message.clear();
    messageColour = VRC_NONE;
  }
  int firstBad = -1;
  for (int row = 0; row < static_cast<int>(rows.size()) && row < MAX_ROWS; ++row) {
    if (CheckRow(row, firstBad < 0)) {
      rows[row].flags &= ~VRF_NOT_OK;
    } else {
      rows[row].flags |= VRF_NOT_OK;
      if (firstBad < 0) firstBad = row;
    }
  }
  return firstBad;
}

// Makes the row current and brings the list selection, the signal browser and the tab in line with
// its connection. Returns whether the connection is known, and false without changing anything for
// a row outside the list.
bool VarReplaceModel::SelectRow(int row, bool report) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  currentRow = row;
  const std::string c = rows[row].connection;
  bool variableFound = false;
  selectedVariable = Find(variables, c);
  if (selectedVariable >= 0 && !StartsWith(c, "--")) {
    variableFound = true;
    tab = VRT_VARIABLES;
  } else if (StartsWith(c, "daq[")) {
    selectedVariable = Find(variables, "--DAQ-ref--");
    // Skips the 4 characters of "daq["; atoi stops at the bracket, so "daq[7]" gives 7. A channel
    // without a DAQ row leaves the selected channel and the tab alone.
    const int channel = std::atoi(c.c_str() + 4);
    if (channel >= 0 && channel < static_cast<int>(daqRows.size())) {
      selectedDaq = channel;
      tab = VRT_DAQ;
    }
  } else if (WellFormedName(c)) {
    selectedVariable = Find(variables, "--unknown--");
  } else {
    selectedVariable = Find(variables, "--expression--");
  }
  const int cdbRow = c.empty() ? -1 : FindCdbRowByVarName(c.c_str());
  if (cdbRow < 1) {
    // These are copies because the call updates the browser the names come from. The empty signal
    // name drops the signal but keeps bus, node and message.
    const std::string bus = browser.bus, node = browser.node, msg = browser.message;
    CdbBrowser_Select(&browser, bus.c_str(), node.c_str(), msg.c_str(), "", 0);
    // Remembers that the user was on the signals tab. A plain variable then switches to the
    // variables tab, and the next row with a signal in the table returns to the signals tab
    // through the preference.
    if (tab == VRT_SIGNALS) preferSignalsTab = true;
    if (variableFound) tab = VRT_VARIABLES;
  } else {
    const CdbGrid& g = CdbSignalTable;
    CdbBrowser_Select(&browser, g.Cell(CDB_COL_BUS, cdbRow).c_str(), g.Cell(CDB_COL_NODE, cdbRow).c_str(),
                      g.Cell(CDB_COL_MSG, cdbRow).c_str(), g.Cell(CDB_COL_SIG, cdbRow).c_str(), 0);
    if (tab == VRT_VARIABLES && preferSignalsTab) tab = VRT_SIGNALS;
  }
  // Runs last among the tab choices, so a known script variable wins over the tab chosen above.
  if (StartsWith(c, "script.")) {
    selectedScript = Find(scriptVars, c.substr(7));
    if (selectedScript >= 0) tab = VRT_SCRIPT;
  }
  const bool known = CheckRow(row, report);
  SetCurrentDisplayLine(rows[row].line, 1);
  return known;
}

// A tab picked by hand sets or clears the preference: after choosing the variables tab, SelectRow
// no longer moves signal rows to the signals tab.
void VarReplaceModel::TabChanged(VarReplaceTab shown) {
  tab = shown;
  preferSignalsTab = shown == VRT_SIGNALS;
}

// Goes to the next row or, from the last one, back to the first bad row. Returns false only when
// no row is left to visit and none is bad.
bool VarReplaceModel::GoToNextLine() {
  if (currentRow + 1 < static_cast<int>(rows.size())) {
    SelectRow(currentRow + 1, true);
    return true;
  }
  const int bad = CheckAllRows(false);
  if (bad >= 0) {
    SelectRow(bad, true);
    return true;
  }
  Say(EnglishOrGerman("All display lines on this page are ok.", "Alle Anzeigezeilen auf dieser Seite komplett."),
      VRC_NONE);
  return false;
}

// Replaces the first occurrence of the old name in the display text, if the option is on and the
// old name starts with A to Z. With "Speed" replaced by "Rpm", "Speed: ###" becomes "Rpm: ###".
// Other names are left out, and so are references such as "daq[3]".
void VarReplaceModel::AdjustText(VarReplaceRow& r, const std::string& old, const std::string& replaceBy) {
  if (!adjustDisplayText || old.empty() || old[0] < 'A' || old[0] > 'Z') return;
  const size_t at = r.displayText.find(old);
  if (at != std::string::npos) r.displayText.replace(at, old.size(), replaceBy);
}

// Shared by the variable, script and DAQ picks: replaces the current row's connection, and with
// replaceBy its name in the display text. Returns false when no row is current.
bool VarReplaceModel::Connect(const std::string& connection, const std::string& replaceBy) {
  if (currentRow < 0 || currentRow >= static_cast<int>(rows.size())) return false;
  VarReplaceRow& r = rows[currentRow];
  r.flags &= ~VRF_NOT_OK;
  // The old name is copied before the row is overwritten, as AdjustText still has to search for
  // it.
  const std::string old = r.connection.substr(0, 80);
  r.connection = connection;
  r.type = ConnectionTypeText(connection, nullptr);
  AdjustText(r, old, replaceBy);
  connectionsChanged = true;
  // The final check clears the message. It is skipped when GoToNextLine returns false, because
  // that would wipe its notice that all lines are ok.
  bool checkAll = true;
  if (autoSwitchLine) checkAll = GoToNextLine();
  if (checkAll) CheckAllRows(true);
  return true;
}

void VarReplaceModel::PickVariable(int index) {
  if (index < 0 || index >= static_cast<int>(variables.size())) return;
  const std::string& name = variables[index];
  if (!WellFormedName(name)) return;   // the three "--" entries
  Connect(name, name);
}

void VarReplaceModel::PickScript(int index) {
  if (index < 0 || index >= static_cast<int>(scriptVars.size())) return;
  // 73 characters plus the 7 of "script." make at most 80. The result is still tested against the
  // length the display line can hold.
  const std::string name = scriptVars[index].substr(0, 73);
  const std::string connection = "script." + name;
  if (connection.size() > MAX_DISPL_EXPR_LENGTH) {
    Say(TranslateString("Script variable too long for the display"), VRC_RED);
    return;
  }
  Connect(connection, name);
}

void VarReplaceModel::PickDaq(int channel) {
  if (channel < 0 || channel >= DAQ_CHANNELS) return;
  char connection[16];
  std::snprintf(connection, sizeof connection, "daq[%d]", channel);
  selectedDaq = channel;
  Connect(connection, connection);
}

// Besides testing the current row, this sets a message when it fails, and callers rely on that.
bool VarReplaceModel::LineSelected() {
  if (currentRow >= 0 && currentRow < static_cast<int>(rows.size()) && rows[currentRow].line >= 0) return true;
  Say(EnglishOrGerman("No valid display line selected.", "Keine gültige Displayzeile selektiert."), VRC_AMBER);
  return false;
}

void VarReplaceModel::NodeClick(int index) {
  if (index < 0 || index >= static_cast<int>(nodes.items.size())) return;
  const std::string bus = browser.bus;
  if (CdbBrowser_Select(&browser, bus.c_str(), nodes.items[index].c_str(), "", "", 0)) {
    Say(EnglishOrGerman("CANdb NODE selected. Now select a MESSAGE please...",
                        "CANdb NODE selektiert. Nun bitte eine MESSAGE..."),
        VRC_NONE);
    // Called for its message alone: without a valid display line, the user is told so after the
    // node has been selected.
    LineSelected();
  } else {
    Say(EnglishOrGerman("Cannot select a CANdb Message now .", "Kann jetzt keine CANdb Message selektieren."),
        VRC_AMBER);
  }
}

void VarReplaceModel::MessageClick(int index) {
  if (index < 0 || index >= static_cast<int>(messages.items.size())) return;
  if (!browser.node.empty()) {
    const std::string bus = browser.bus, node = browser.node;
    CdbBrowser_Select(&browser, bus.c_str(), node.c_str(), messages.items[index].c_str(), "", 0);
    Say(EnglishOrGerman("CANdb MESSAGE selected. Now select a SIGNAL please...",
                        "CANdb MESSAGE selektiert. Nun bitte ein SIGNAL..."),
        VRC_NONE);
    LineSelected();
  } else {
    Say(EnglishOrGerman("First select CANdb NODE, then MESSAGE !", "Wählen Sie erst einen NODE, danach eine MESSAGE !"),
        VRC_AMBER);
  }
}

// Connects the current row to the clicked signal. If the signal's table row names an existing
// variable, that one is used; otherwise a variable is created under a proposed or typed name.
// Leaving the name dialog without OK, or with an empty name, keeps the row as it was.
void VarReplaceModel::SignalClick(int index) {
  if (!LineSelected()) return;
  Say(EnglishOrGerman("CANdb SIGNAL selected.", "CANdb SIGNAL selektiert."), VRC_NONE);
  if (index < 0 || index >= static_cast<int>(signalList.items.size()) || browser.node.empty() ||
      browser.message.empty()) {
    Say(EnglishOrGerman("First select Node, then Message and Signal !", "Wähle erst NODE, danach MESSAGE und SIGNAL !"),
        VRC_AMBER);
    return;
  }
  const std::string bus = browser.bus, node = browser.node, msg = browser.message, sig = signalList.items[index];
  CdbBrowser_Select(&browser, bus.c_str(), node.c_str(), msg.c_str(), sig.c_str(), 0);
  char nodeName[81] = {};
  // A node name may carry its own bus number. If that is above 0, it decides the bus for the
  // lookup; otherwise the browser's bus is used.
  const int busNr = SplitNodeBusSuffix(node.c_str(), nodeName);
  const int cdbRow = FindCdbRowBySignalPath(&CdbSignalTable, busNr > 0 ? CdbBusName(busNr) : bus.c_str(), nodeName,
                                            msg.c_str(), sig.c_str());
  if (cdbRow < 1) return;
  VarReplaceRow& r = rows[currentRow];
  const std::string varName = CdbSignalTable.Cell(CDB_COL_VARNAME, cdbRow);
  if (!varName.empty() && FindVariableDef(varName.c_str()) >= 0) {
    const std::string old = r.connection.substr(0, 80);
    r.connection = varName;
    r.type = "Sig";
    AdjustText(r, old, varName);
    connectionsChanged = true;
    // The next line first, so that its check does not hide the confirmation.
    if (autoSwitchLine) GoToNextLine();
    Say(TranslateString("Display value connected to existing variable."), VRC_NONE);
    return;
  }

  Say(EnglishOrGerman("Creating variable for selected SIGNAL..", "Erzeuge Variable für selektiertes SIGNAL.."), VRC_NONE);
  std::string name = ProposeVarNameForSignal(sig.c_str());
  bool chosen = false;
  // Only a yes here allows an existing variable to be replaced. Any other answer leads to the name
  // dialog below.
  if (!name.empty() && FindVariableDef(name.c_str()) >= 0) {
    char question[512];
    std::snprintf(question, sizeof question,
                  EnglishOrGerman("A variable named \"%s\" already exists,\r\n  but is not connected to signal\r\n"
                                  "  \"%s.%s.%s\" .\r\nReplace existing variable ?",
                                  "Eine Variable namens \"%s\" existiert bereits,\r\n  ist aber nicht mit dem Signal\r\n"
                                  "  \"%s.%s.%s\" verbunden.\r\nVorhandene Variable ersetzen ?"),
                  name.c_str(), nodeName, msg.c_str(), sig.c_str());
    chosen = Dialogs().MessageBox(question, caption.c_str(), MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
  }
  while (!chosen) {
    char label2[200];
    std::snprintf(label2, sizeof label2, "\"%s.%s.%s\"", nodeName, msg.c_str(), sig.c_str());
    if (Dialogs().EditString(TranslateString("CANdb SIGNAL selected."),
                             EnglishOrGerman("Create new VARIABLE for SIGNAL", "Erzeuge neue VARIABLE für SIGNAL"), label2,
                             name, MAX_VAR_NAME_LENGTH, 212) != IDOK) {
      message.clear();
      messageColour = VRC_NONE;
      return;
    }
    name = Trimmed(name);
    // An existing name brings the dialog up again. An empty name ends the loop, and the method
    // then returns without creating anything.
    chosen = name.empty() || FindVariableDef(name.c_str()) < 0;
  }
  if (name.empty()) return;

  // The name goes into the signal table first, so it is in the row when that row is converted to a
  // definition below.
  CdbSignalTable.SetCell(CDB_COL_VARNAME, cdbRow, name);
  const std::string old = r.connection.substr(0, 80);
  r.connection = name;
  AdjustText(r, old, name);
  connectionsChanged = true;
  CANdbFileDef def{};
  std::string error;
  const bool made = CdbRowToSignalDef(cdbRow, &def) && CreateVarForCdbSignal(def, &error);
  // The running terminal receives into the new variable at once, as after the CANdb tab's conversion.
  if (made) TakeSignalVariablesIntoTerminal();
  if (!made) {
    std::string text = Format(EnglishOrGerman("Variable \"%s\" could not be added to the KLV variable table.",
                                              "Variable \"%s\" konnte nicht in die KLV-Variablentabelle eingefügt werden."),
                              name);
    if (!error.empty()) text += "\r\n\r\n" + error;
    Dialogs().MessageBox(text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
  }
  // The lists are refilled and the type is worked out after the creation, since both look at the
  // variable definitions. The reference r stays valid, because only variables is rebuilt here, not
  // rows.
  FillVariableList(name.c_str());
  r.type = ConnectionTypeText(r.connection, nullptr);
  if (autoSwitchLine) GoToNextLine();
  Say(EnglishOrGerman("Connected variable \"", "Variable \"") + name +
          EnglishOrGerman("\" to CANdb signal", "\" wurde mit CANdb-SIGNAL verbunden"),
      VRC_NONE);
}

// Writes the rows into work_ and, with commit, work_ into the external or application page. A
// connection that is too long is skipped and makes the result false, while the other rows are
// still written.
bool VarReplaceModel::Apply(bool commit) {
  bool ok = true;
  for (const VarReplaceRow& r : rows) {
    if (r.line < 0 || r.line >= MAX_COMMANDS_PER_PAGE) continue;
    EEP_Command& line = work_.lines[r.line];
    if (line.type != LINE_DISPLAY || (line.u.displ.flags & LFL_MENU_ITEM)) continue;
    if (Trimmed(r.connection).empty()) continue;   // an empty connection is left alone
    if (static_cast<int>(r.connection.size()) > VAR_REPLACE_MAX_CONNECTION) {
      // Only the first line that is too long is named; later ones do not replace the message.
      if (ok) {
        Say(EnglishOrGerman("Name too long in line ", "Name in Zeile ") + std::to_string(r.line) +
                (LanguageCode == 49 ? " zu lang." : ""),
            VRC_RED);
      }
      ok = false;
      continue;
    }
    // The field is zeroed first so that nothing of a longer old connection remains. The length
    // test above keeps the copy within VAR_REPLACE_MAX_CONNECTION.
    std::memset(line.u.displ.varName, 0, sizeof line.u.displ.varName);
    std::memcpy(line.u.displ.varName, r.connection.data(), r.connection.size());
    Utf8ToTerminalText(r.displayText, line.u.displ.format, sizeof line.u.displ.format);
  }
  const bool valid = editPage_ >= 0 && editPage_ < APPL_GetPageCount() && editPage_ < MAX_DISPLAY_PAGES_WOS;
  // A page without a name had no rows loaded, so it is not written back either.
  if (commit && valid && work_.header.name[0]) {
    if (external_) {
      *external_ = work_;
    } else {
      *APPL_GetPage(editPage_) = work_;
      MarkProgramModified();
      UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;   // the overview shows the change
    }
    // After a commit, Undo returns to this state and no longer to the page as first loaded.
    original_ = work_;
    connectionsChanged = false;
  }
  return ok;
}

// Drops all row edits since the page was loaded or last committed, rebuilding the rows from the
// restored copy.
void VarReplaceModel::Undo() {
  work_ = original_;
  connectionsChanged = false;
  CheckAllRows(true);
  LoadDisplayLines();
  // The selection goes back to the start line, or to the first row if that line is not listed.
  int row = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].line == startLine) row = static_cast<int>(i);
  if (!rows.empty()) SelectRow(row, true);
}
