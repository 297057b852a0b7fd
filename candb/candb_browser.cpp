/*
 * Fills the node, message and signal lists from the table, keeps the current choice in step with
 * them and turns signals into terminal variables. CdbBrowser_Init binds a table and three lists.
 * CdbBrowser_Select then carries a choice down: it refills the lists below whatever changed,
 * selects the entries and may move the table's cursor. CdbBrowser_FindSignal searches by pattern
 * and hands its hit to CdbBrowser_Select. The look-ups at the end and CreateVarForCdbSignal need
 * no browser; they work on the global CdbSignalTable and on the variable table.
 */
#include "candb/candb_browser.h"

#include "candb/cdb_to_variable.h"

#include "candb/cdb_arxml_tree.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "link/host_text.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"

int CANdbTabRefreshRequest;
int CdbBeepCount;

namespace {

CdbAskStringHook askStringHook;
CdbBeepHook beepHook;

// Folds ASCII letters only, whatever the locale. Other bytes come back as 0 to 255, so characters
// above 127 sort after the letters instead of before them as negative values.
int Lower(char c) { return c >= 'A' && c <= 'Z' ? c + 32 : static_cast<unsigned char>(c); }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A text that starts with a blank or control character counts as missing. The unsigned compare
// lets a name start with a byte above 127.
bool Given(const std::string& text) { return !text.empty() && static_cast<unsigned char>(text[0]) > ' '; }
// Null becomes an empty text and anything longer is cut to 80 bytes, the limit of the browser's
// stored texts.
std::string Text(const char* text) { return text ? std::string(text, strnlen(text, 80)) : std::string(); }

// A node as the lists name it: "NAME" for a node on bus 1 (or an unknown bus), "NAME (d)" for one on
// bus d. The scope of a node text is its name and the bus it stands for.
struct NodeScope {
  std::string name;
  int bus;   // 1 stands for every bus up to 1
};

// A valid suffix in the node text wins over busText: "ECU (12)" has open = 3, the digits end at
// index 7, the closing bracket, and the result is {"ECU", 12} whatever busText says. Suffixes of
// 0, 1 or above 255 are taken as part of the name, and the bus then comes from busText.
NodeScope ScopeOf(const std::string& busText, const std::string& node) {
  // Buses 5 and 255 have suffixes of more than one digit.
  size_t open = node.rfind(" (");
  if (open != std::string::npos && open > 0 && node.size() > open + 3 && node.back() == ')') {
    int bus = 0;
    size_t i = open + 2;
    // The bound on bus ends the loop early on a long run of digits, so the multiplication cannot
    // overflow; the range check below then rejects the value.
    for (; i + 1 < node.size() && std::isdigit(static_cast<unsigned char>(node[i])) && bus < 1000; ++i)
      bus = bus * 10 + (node[i] - '0');
    if (i + 1 == node.size() && bus > 1 && bus <= 255) return {node.substr(0, open), bus};
  }
  int bus = CdbBusFromName(busText.c_str());
  return {node, bus > 1 ? bus : 1};
}

std::string EntryOf(const NodeScope& scope) {
  return scope.bus > 1 ? scope.name + " (" + std::to_string(scope.bus) + ")" : scope.name;
}

// Bus 1 also takes the rows whose bus text gives no known bus; higher buses must match exactly.
bool RowOnBus(const CdbGrid* g, int r, int bus) {
  int rowBus = CdbBusFromName(g->CellText(CDB_COL_BUS, r));
  return bus > 1 ? rowBus == bus : rowBus <= 1;
}

// The first row from start of the node (case ignored, as the node's row look-up does), and of the
// message and signal when they are given.
int FindScopedRow(const CdbGrid* g, const NodeScope& scope, const std::string& message, const std::string& signal,
                  int start) {
  // Row 0 is never a hit: a start below 1 is raised to 1.
  for (int r = start < 1 ? 1 : start; r < g->RowCount(); ++r) {
    if (!EqualNoCase(g->Cell(CDB_COL_NODE, r), scope.name) || !RowOnBus(g, r, scope.bus)) continue;
    if (!message.empty() && !EqualNoCase(g->Cell(CDB_COL_MSG, r), message)) continue;
    if (!signal.empty() && !EqualNoCase(g->Cell(CDB_COL_SIG, r), signal)) continue;
    return r;
  }
  return -1;
}

// A text that is not in the list gives index -1 and so clears the selection. The observer runs
// only when the index really changes.
void Select(CdbListBox* list, const std::string& text) {
  int index = list->IndexOf(text);
  if (list->itemIndex != index) {
    list->itemIndex = index;
    list->Changed();
  }
}

void Unselect(CdbListBox* list) {
  if (list->itemIndex != -1) {
    list->itemIndex = -1;
    list->Changed();
  }
}

// The lines go straight into items, past Add, so they keep their order and IndexOf never finds
// them. The last Clear is not announced: the view keeps showing the lines until the caller has
// filled the list and calls Changed itself.
void ShowThinking(CdbListBox* list, std::initializer_list<const char*> lines) {
  list->Clear();
  for (const char* line : lines) list->items.push_back(CdbTranslate(line));
  list->Changed();
  list->Clear();
}

}  // namespace

void CdbListBox::Clear() {
  items.clear();
  present.clear();
  itemIndex = -1;
}

// Duplicates are not refused here; callers that want unique entries look into present first.
int CdbListBox::Add(const std::string& text) {
  present.insert(text);
  if (!sorted) {
    items.push_back(text);
    return static_cast<int>(items.size()) - 1;
  }
  // Where one text is the start of the other, the shorter sorts first. With upper_bound a text
  // equal but for case goes behind those already there. The search relies on items being in this
  // order already, so sorted must be set before the first entry is added.
  auto less = [](const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
      if (Lower(a[i]) != Lower(b[i])) return Lower(a[i]) < Lower(b[i]);
    return a.size() < b.size();
  };
  auto pos = std::upper_bound(items.begin(), items.end(), text, less);
  return static_cast<int>(items.insert(pos, text) - items.begin());
}

// Compares with case, unlike the sort order. The set answers for absent texts without a scan, so
// it must hold every entry that is to be found.
int CdbListBox::IndexOf(const std::string& text) const {
  if (!present.count(text)) return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i);
  return -1;
}

int FindListBoxItem(const CdbListBox* list, const char* text) { return list && text ? list->IndexOf(text) : -1; }

void CdbSetAskStringHook(CdbAskStringHook hook) { askStringHook = hook; }
int CdbAskString(const char* caption, const char* label1, const char* label2, std::string& text, int maxLength) {
  return askStringHook ? askStringHook(caption, label1, label2, text, maxLength) : 0;
}
void CdbSetBeepHook(CdbBeepHook hook) { beepHook = hook; }

int CdbBrowser_Init(CdbBrowser* b, CdbGrid* grid, CdbListBox* nodes, CdbListBox* messages, CdbListBox* signals) {
  if (!b) return 0;
  // The reset below would drop the handler, so it is carried over; it may therefore be installed
  // before this call.
  auto rowChosen = std::move(b->rowChosen);
  *b = CdbBrowser{};
  b->rowChosen = std::move(rowChosen);
  b->grid = grid;
  b->nodeList = nodes;
  b->messageList = messages;
  b->signalList = signals;
  return 1;
}

bool CdbBrowser_IsValid(const CdbBrowser* b) {
  return b && b->grid && b->nodeList && b->messageList && b->signalList;
}

// Empties all three lists, because their entries depend on the nodes, and tells the views once at
// the end. The stored node, message and signal texts stay as they are.
void CdbBrowser_FillNodes(CdbBrowser* b) {
  if (!CdbBrowser_IsValid(b)) return;
  for (CdbListBox* list : {b->nodeList, b->messageList, b->signalList}) list->Clear();
  b->nodeList->sorted = true;
  const CdbGrid* g = b->grid;
  for (int r = 1; r < g->RowCount(); ++r) {
    const std::string& node = g->Cell(CDB_COL_NODE, r);
    if (!Given(node)) continue;
    int bus = CdbBusFromName(g->CellText(CDB_COL_BUS, r));
    // Rows of one node on an unknown bus and on bus 1 share the entry "ECU", while its rows on bus
    // 2 add "ECU (2)".
    std::string entry = EntryOf({node, bus > 1 ? bus : 1});
    if (!b->nodeList->present.count(entry)) b->nodeList->Add(entry);
  }
  // Each imported AUTOSAR file adds the packages that hold its CAN frames.
  for (int i = 0; i < ARXML_SLOTS; ++i)
    if (ArxmlImportSlot* slot = Arxml_GetSlot(i)) Arxml_ListFramePackages(slot, b->nodeList);
  for (CdbListBox* list : {b->nodeList, b->messageList, b->signalList}) list->Changed();
}

void CdbBrowser_FillMessages(CdbBrowser* b, const char* bus, const char* node) {
  if (!CdbBrowser_IsValid(b)) return;
  // Copied before anything is changed: CdbBrowser_Select passes pointers into b->bus and b->node,
  // which are assigned below.
  const std::string busText = Text(bus), nodeText = Text(node);
  NodeScope scope = ScopeOf(busText, nodeText);
  ShowThinking(b->messageList, {"Thinking, please wait"});
  b->bus = busText;
  b->node = nodeText;
  CdbListBox* list = b->messageList;
  list->sorted = true;
  const CdbGrid* g = b->grid;
  for (int r = 1; r < g->RowCount(); ++r) {
    if (!RowOnBus(g, r, scope.bus)) continue;
    const std::string& rowNode = g->Cell(CDB_COL_NODE, r);
    // Without a node name the messages of all named nodes on the bus are listed. Otherwise the
    // name must match with its case.
    if (scope.name.empty() ? rowNode.empty() : rowNode != scope.name) continue;
    const std::string& msg = g->Cell(CDB_COL_MSG, r);
    if (!msg.empty() && !list->present.count(msg)) list->Add(msg);
  }
  list->Changed();
}

void CdbBrowser_FillSignals(CdbBrowser* b, const char* bus, const char* node, const char* message) {
  if (!CdbBrowser_IsValid(b)) return;
  const std::string nodeText = Text(node), msgText = Text(message);
  NodeScope scope = ScopeOf(Text(bus), nodeText);
  ShowThinking(b->signalList, {"Thinking,", "please wait"});
  // The sorted flag is left as the list's owner set it; unsorted, the signals appear in table
  // order.
  CdbListBox* list = b->signalList;
  const CdbGrid* g = b->grid;
  // Without both a node and a message the list stays empty, but Changed must still run to take the
  // waiting text off the view.
  if (!nodeText.empty() && !msgText.empty()) {
    for (int r = 1; r < g->RowCount(); ++r) {
      if (g->Cell(CDB_COL_NODE, r) != scope.name || g->Cell(CDB_COL_MSG, r) != msgText || !RowOnBus(g, r, scope.bus))
        continue;
      const std::string& sig = g->Cell(CDB_COL_SIG, r);
      if (!sig.empty() && !list->present.count(sig)) list->Add(sig);
    }
  }
  list->Changed();
}

// Works from node to message to signal, as each list depends on the one before. The result speaks
// only of the node: it is 1 even when the message or signal has no row, and then the cursor stays
// where it was.
int CdbBrowser_Select(CdbBrowser* b, const char* bus, const char* node, const char* message, const char* signal,
                      int moveCursor) {
  if (!CdbBrowser_IsValid(b)) return 0;
  const std::string busText = Text(bus), msgText = Text(message), sigText = Text(signal);
  std::string nodeText = Text(node);
  if (busText != b->bus) b->bus = busText;
  CdbGrid* g = b->grid;
  NodeScope scope = ScopeOf(b->bus, nodeText);
  int target = -1;
  bool found = false, nodeChanged = false, listsChanged = false;
  if (Given(nodeText)) {
    nodeText = EntryOf(scope);   // a node on a bus above 1 is named as its list entry
    target = FindScopedRow(g, scope, "", "", 1);
    if (target >= 1) {
      found = true;
      g->col = 0;
    }
    if (nodeText != b->node) nodeChanged = listsChanged = true;
    b->node = nodeText;
    if (b->nodeList->IndexOf(nodeText) < 0) CdbBrowser_FillNodes(b);
    Select(b->nodeList, nodeText);
  }
  // Must be compared before b->message takes the new text further down.
  if (!msgText.empty() && msgText != b->message) listsChanged = true;
  // The messages must be listed before one of them can be selected.
  if (nodeChanged) CdbBrowser_FillMessages(b, b->bus.c_str(), b->node.c_str());
  if (Given(msgText)) {
    Select(b->messageList, msgText);
    b->message = msgText;
    // The search goes on from the node's first row, since no earlier row can match. With the node
    // first at row 4, its message at 7 and the signal at 9, target goes 4, 7, 9; a miss makes it
    // -1 and ends the chain.
    if (moveCursor && target >= 1) target = FindScopedRow(g, scope, msgText, "", target);
  } else {
    Unselect(b->messageList);
    b->message.clear();
  }
  if (listsChanged) {
    if (!msgText.empty()) {
      CdbBrowser_FillSignals(b, b->bus.c_str(), b->node.c_str(), msgText.c_str());
    } else {
      b->signalList->Clear();
      b->signalList->Changed();
    }
  }
  if (Given(sigText)) {
    Select(b->signalList, sigText);
    b->signal = sigText;
    if (moveCursor && target >= 1) target = FindScopedRow(g, scope, msgText, sigText, target);
  } else {
    Unselect(b->signalList);
    b->signal.clear();
  }
  if (moveCursor && target >= 1) {
    // An open cell edit is ended while the cursor is still on its row.
    g->EndEdit();
    if (g->row != target) {
      g->row = target;
      if (b->rowChosen) b->rowChosen(target);
    }
  }
  return found ? 1 : 0;
}

// To find the next hit, call again with ask 0 and the same pattern and nextRow. A miss or a
// cancelled prompt leaves nextRow unchanged.
int CdbBrowser_FindSignal(CdbBrowser* b, int ask, std::string* pattern, int* nextRow) {
  if (!CdbBrowser_IsValid(b) || !pattern || !nextRow) return 0;
  int start = *nextRow > 0 ? *nextRow : 1;
  if (ask) {
    start = 1;
    const bool german = CdbGerman();
    std::string text = *pattern;
    int ok = askStringHook ? askStringHook(german ? "Suche CANdb Signal" : "Find CANdb signal",
                                           german ? "NAME des gesuchten CANdb-SIGNALs ?" : "NAME of the searched CANdb-SIGNAL ?",
                                           german ? " (mit Platzhaltern wie * und ?)" : " (with wildcards like * and ?)",
                                           text, 80)
                           : 0;
    if (ok != 1) return 0;
    *pattern = text.substr(0, 80);
  }
  int row = FindCdbRow(b->grid, nullptr, nullptr, nullptr, pattern->c_str(), start);
  if (row < 1) {
    ++CdbBeepCount;
    if (beepHook) beepHook();
    return 0;
  }
  const CdbGrid* g = b->grid;
  // Copies, because CdbBrowser_Select ends an edit and runs callbacks while it still needs these
  // texts.
  const std::string bus = g->Cell(CDB_COL_BUS, row).substr(0, 80), node = g->Cell(CDB_COL_NODE, row).substr(0, 80),
                    msg = g->Cell(CDB_COL_MSG, row).substr(0, 80), sig = g->Cell(CDB_COL_SIG, row).substr(0, 80);
  CdbBrowser_Select(b, bus.c_str(), node.c_str(), msg.c_str(), sig.c_str(), 1);
  // CdbBrowser_Select stops at the first row with these names. If rows 5 and 9 hold the same
  // signal and the search found 9, the cursor stands on 5 here and is moved on to 9. It also gets
  // the cursor to a row whose node cell is blank.
  if (b->grid->row != row) {
    b->grid->row = row;
    if (b->rowChosen) b->rowChosen(row);
  }
  *nextRow = row + 1;
  return 1;
}

int FindCdbRowByVarName(const char* varName) { return FindCdbRowByVarName(&CdbSignalTable, varName); }

// Names must match with their case, and node is the plain name without a bus suffix. Rows without
// a node are passed over, and bus 1 does not include rows of an unknown bus.
int FindCdbSignalRow(const char* message, const char* signal, int bus, const char* node) {
  if (!message || !signal) return -1;
  const CdbGrid* g = &CdbSignalTable;
  for (int r = 1; r < g->RowCount(); ++r) {
    if (!Given(g->Cell(CDB_COL_NODE, r)) || g->Cell(CDB_COL_MSG, r) != message || g->Cell(CDB_COL_SIG, r) != signal)
      continue;
    if (bus > 0 && CdbBusFromName(g->CellText(CDB_COL_BUS, r)) != bus) continue;
    if (node && node[0] && g->Cell(CDB_COL_NODE, r) != node) continue;
    return r;
  }
  return -1;
}

int CdbRowToSignalDef(int row, CANdbFileDef* out) { return CdbRowToFileDef(&CdbSignalTable, row, out); }

std::string ProposeVarNameForSignal(const char* signalName) { return MakeVarNameFromSignal(signalName); }

int CreateVarForCdbSignal(const CANdbFileDef& def, std::string* error) {
  std::string name = def.varName[0] ? std::string(def.varName) : ProposeVarNameForSignal(def.sigName);
  if (name.empty()) {
    if (error) *error = "The signal has no name.";
    return 0;
  }
  int limit = TerminalConstants.max_nr_of_variables;
  // Keeps the configured count within the table; a negative setting leaves no slots and ends in
  // the "maximum number" error.
  limit = limit < 0 ? 0 : (limit > MAX_NR_OF_VARIABLES ? MAX_NR_OF_VARIABLES : limit);
  int slot = -1, free = -1;
  for (int n = 0; n < limit; ++n) {
    EEP_VarDef* v = VAR_GetDef(n);
    // A first byte up to the blank, or 0xFF, marks a free slot. One pass notes both the slot that
    // already has the name and the first free one.
    uint8_t c = static_cast<uint8_t>(v->name[0]);
    if (c > ' ' && c != 0xFF) {
      if (name == v->name) slot = n;
    } else if (free < 0) {
      free = n;
    }
  }
  // The slot with the same name comes first, so that an existing variable is updated and not
  // doubled.
  if (slot < 0) slot = free;
  if (slot < 0) {
    if (error) *error = "Cannot create a variable for the signal: the maximum number of variables is reached.";
    return 0;
  }
  EEP_VarDef* v = VAR_GetDef(slot);
  // A different name means a free slot, which is wiped so that no old contents remain. An existing
  // variable keeps the fields that are not set below.
  if (name != v->name) {
    std::memset(v, 0, sizeof *v);
    STR_CopyN(v->name, name.c_str(), sizeof v->name);
    v->daqChannel = -1;
  }
  v->channel = VAR_CHANNEL_CAN_SIGNAL;
  // The data type as the CANdb tab's conversion gives it: without one the pages draw no value.
  v->dataType = static_cast<uint8_t>(CdbChooseVarDataType(def.type, def.factor, def.offset, def.nbits, CdbImportOptions));
  char unit[sizeof def.unit];
  STR_CopyN(unit, def.unit, sizeof unit);
  CdbSetVariableUnit(v->name, unit, v->unit, sizeof v->unit - 1);   // the terminal shows its own characters
  // Bit 0 of the definition's flags becomes bit 2 in both access and flags, and their other bits
  // stay: access 0x07 turns into 0x03 for a signal without it, 0x03 into 0x07 with it.
  const uint8_t tx = (def.flags & 1) ? 0x04 : 0;
  v->access = static_cast<uint8_t>((v->access & ~0x04) | tx);
  v->flags = static_cast<uint8_t>((v->flags & ~0x04) | tx);
  v->sig.type = def.type;
  v->sig.byteOrder = def.byteOrder;
  v->sig.factor = def.factor;
  v->sig.offset = def.offset;
  v->sig.minimum = def.minimum;
  v->sig.maximum = def.maximum;
  v->sig.firstBit = def.startBit;
  v->sig.nbits = def.nbits;
  v->sig.idWord = def.idWord;
  v->sig.bus = def.bus;
  v->sig.cycle = def.cycle;
  v->minimum = def.minimum;
  v->maximum = def.maximum;
  // Rebuilt last, as a new name may have entered the table.
  VAR_BuildNameIndex();
  return 1;
}
