#include "candb/cdb_tree.h"

#include "candb/cdb_arxml_tree.h"

#include "candb/candb_browser.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "candb/cdb_grid.h"
#include "candb/candb_commands.h"

CdbTreeModel CdbTree;

namespace {
constexpr int kBuses[6] = {1, 2, 3, 4, 5, 255};

bool Connected(const CdbGrid* g, int row) {
  const std::string& v = g->Cell(CDB_COL_VARNAME, row);
  return !v.empty() && static_cast<unsigned char>(v[0]) > ' ';
}
bool Tx(const CdbGrid* g, int row) { return IsTxMapping(g->CellText(CDB_COL_MAPPING, row)); }
int SignalIcon(const CdbGrid* g, int row) {
  bool tx = Tx(g, row);
  return Connected(g, row) ? (tx ? CDB_ICON_SIG_TX : CDB_ICON_SIG_RX) : (tx ? CDB_ICON_SIG_OPEN_TX : CDB_ICON_SIG_OPEN_RX);
}
int RowBus(const CdbGrid* g, int row) { return CdbBusFromName(g->CellText(CDB_COL_BUS, row)); }
}  // namespace

int CdbTreeModel::Add(int parent, const std::string& text, int icon) {
  CdbTreeItem item;
  item.text = text;
  item.icon = icon;
  item.parent = parent;
  items.push_back(std::move(item));
  int index = static_cast<int>(items.size()) - 1;
  if (parent >= 0) items[parent].children.push_back(index);
  return index;
}

int CdbTreeRootOfBus(int bus) {
  if (bus == 255) return 5;
  int r = bus - 1;
  return r < 0 ? 0 : (r > 5 ? 5 : r);
}

int FindTreeSibling(const CdbTreeModel* tree, const std::vector<int>& siblings, const std::string& text) {
  if (!tree) return -1;
  for (int i : siblings)
    if (tree->items[i].text == text) return i;
  return -1;
}

int FillCdbTreeFromTable(const CdbGrid* grid, CdbTreeModel* tree) {
  if (!tree) return 0;
  ++SuppressChangeEvents;
  tree->Clear();
  for (int bus : kBuses) tree->Add(-1, CdbBusName(bus), CDB_ICON_BUS);
  int added = 0, node = -1, lastRoot = -1;
  std::string lastNode;
  bool fresh = true;
  for (int r = 1; grid && r < grid->RowCount(); ++r) {
    const std::string& sig = grid->Cell(CDB_COL_SIG, r);
    if (sig.empty()) {
      fresh = true;   // the next row looks its node up again
      continue;
    }
    bool tx = Tx(grid, r);
    int root = CdbTreeRootOfBus(RowBus(grid, r));
    const std::string& nodeName = grid->Cell(CDB_COL_NODE, r);
    if (fresh || node < 0 || root != lastRoot || nodeName != lastNode) {
      node = FindTreeSibling(tree, tree->items[root].children, nodeName);
      if (node >= 0) {
        if (tx) tree->items[node].icon = CDB_ICON_NODE_TX;
      } else {
        node = tree->Add(root, nodeName, tx ? CDB_ICON_NODE_TX : CDB_ICON_NODE_RX);
        ++added;
      }
      lastRoot = root;
      lastNode = nodeName;
      fresh = false;
    }
    const std::string& msgName = grid->Cell(CDB_COL_MSG, r);
    int msg = FindTreeSibling(tree, tree->items[node].children, msgName);
    if (msg < 0) {
      msg = tree->Add(node, msgName, tx ? CDB_ICON_MSG_TX : CDB_ICON_MSG_RX);
      ++added;
    }
    if (FindTreeSibling(tree, tree->items[msg].children, sig) < 0) {
      tree->Add(msg, sig, SignalIcon(grid, r));
      ++added;
    }
  }
  --SuppressChangeEvents;
  return added;
}

void UpdateCdbTreeRowIcons(const CdbGrid* grid, int row, bool select, CdbTreeModel* tree) {
  if (!grid || !tree || row < 1 || row >= grid->RowCount() || tree->items.size() < 6) return;
  if (grid->Cell(CDB_COL_SIG, row).empty()) return;
  ++SuppressChangeEvents;
  int root = CdbTreeRootOfBus(RowBus(grid, row));
  int node = FindTreeSibling(tree, tree->items[root].children, grid->Cell(CDB_COL_NODE, row));
  int msg = node < 0 ? -1 : FindTreeSibling(tree, tree->items[node].children, grid->Cell(CDB_COL_MSG, row));
  int sig = msg < 0 ? -1 : FindTreeSibling(tree, tree->items[msg].children, grid->Cell(CDB_COL_SIG, row));
  if (sig >= 0) {
    bool tx = Tx(grid, row);
    tree->items[sig].icon = SignalIcon(grid, row);
    tree->items[node].icon = tx ? CDB_ICON_NODE_TX : CDB_ICON_NODE_RX;
    tree->items[msg].icon = tx ? CDB_ICON_MSG_TX : CDB_ICON_MSG_RX;
    if (select) tree->selected = sig;
  }
  --SuppressChangeEvents;
}

void UpdateAllCdbTreeRowIcons(const CdbGrid* grid, CdbTreeModel* tree) {
  for (int r = 1; grid && r < grid->RowCount(); ++r) UpdateCdbTreeRowIcons(grid, r, false, tree);
}

void CdbTreeNodePath(const CdbTreeModel* tree, int item, std::string* bus, std::string* node, std::string* message,
                     std::string* signal) {
  std::string* out[4] = {bus, node, message, signal};
  for (auto* s : out)
    if (s) s->clear();
  if (!tree || item < 0 || item >= static_cast<int>(tree->items.size())) return;
  if (tree->items[item].icon == CDB_ICON_ARXML) return;
  std::vector<int> chain;
  for (int i = item; i >= 0 && chain.size() < 4; i = tree->items[i].parent) chain.insert(chain.begin(), i);
  for (size_t k = 0; k < chain.size(); ++k)
    if (out[k]) *out[k] = tree->items[chain[k]].text;
}

void CdbTreeModel::Remove(int item) {
  if (item < 0 || item >= int(items.size())) return;
  std::vector<char> gone(items.size(), 0);
  std::vector<int> stack{item};
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    gone[size_t(i)] = 1;
    for (int c : items[size_t(i)].children) stack.push_back(c);
  }
  std::vector<int> newIndex(items.size(), -1);
  std::vector<CdbTreeItem> kept;
  for (size_t i = 0; i < items.size(); ++i)
    if (!gone[i]) {
      newIndex[i] = int(kept.size());
      kept.push_back(std::move(items[i]));
    }
  for (CdbTreeItem& it : kept) {
    if (it.parent >= 0) it.parent = newIndex[size_t(it.parent)];
    std::vector<int> children;
    for (int c : it.children)
      if (newIndex[size_t(c)] >= 0) children.push_back(newIndex[size_t(c)]);
    it.children = std::move(children);
  }
  selected = selected >= 0 && selected < int(newIndex.size()) ? newIndex[size_t(selected)] : -1;
  items = std::move(kept);
  CdbTreeRelinkArxml(this);
}

void RebuildCdbTree() {
  FillCdbTreeFromTable(&CdbSignalTable, &CdbTree);
  for (int i = 0; i < ARXML_SLOTS; ++i)
    if (ArxmlImportSlot* slot = Arxml_GetSlot(i)) Arxml_ShowInTreeView(slot, &CdbTree);
  ++CdbTree.rebuilds;
  CdbTreeRebuildPending = 0;
}

int CdbTreeSelectionChanged(int item, int mode, bool leftButton, std::string* status) {
  ++SuppressChangeEvents;
  std::string bus, node, message, signal;
  CdbTreeNodePath(&CdbTree, item, &bus, &node, &message, &signal);
  if (status) *status = "Selected \"" + bus + "." + node + "." + message + "." + signal + "\"";
  if (mode == 0) {
    CdbTree.selected = item;
    int found = CdbBrowser_Select(&CdbMainBrowser, bus.c_str(), node.c_str(), message.c_str(), signal.c_str(), 1);
    CdbMainBrowser.bus = CdbBusName(CdbBusFromName(bus.c_str()));
    if (found) ShowCdbMessageLayout();
  }
  --SuppressChangeEvents;
  if (mode == 1 && !leftButton) return node.empty() ? 1 : 2;
  return 0;
}

std::string CdbTreeBusPopupImportCaption() {
  if (CdbBusFromName(CdbMainBrowser.bus.c_str()) == 0) CdbMainBrowser.bus = "CAN1";
  return "Import *.dbc for " + CdbMainBrowser.bus;
}
