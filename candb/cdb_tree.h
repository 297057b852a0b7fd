// cdb_tree.h — the CANdb tab's tree without its window: six bus roots, below them the nodes, their
// messages and the messages' signals, each with the icon of its direction and connection. The
// QTreeWidget in candb/gui mirrors this model.
#pragma once
#include <string>
#include <vector>

class CdbGrid;

enum CdbTreeIcon {
  CDB_ICON_BUS = 1, CDB_ICON_NODE_RX, CDB_ICON_NODE_TX, CDB_ICON_MSG_RX, CDB_ICON_MSG_TX,
  CDB_ICON_SIG_RX, CDB_ICON_SIG_TX, CDB_ICON_SIG_OPEN_RX, CDB_ICON_SIG_OPEN_TX, CDB_ICON_ARXML
};

struct XmlNode;

struct CdbTreeItem {
  std::string text;
  int icon = 0;
  int parent = -1;
  std::vector<int> children;
  XmlNode* xml = nullptr;   // the ARXML element an item of an imported file shows
  int image = -1;           // that item's image (ImageList1 index), -1 none
  bool expanded = false;
};

struct CdbTreeModel {
  std::vector<CdbTreeItem> items;   // the six bus roots are items 0..5
  int selected = -1;
  int rebuilds = 0;
  void Clear() { items.clear(); selected = -1; }
  int Add(int parent, const std::string& text, int icon);
  // Removes an item with everything below it; the later items move up (selection kept or cleared).
  void Remove(int item);
};

extern CdbTreeModel CdbTree;   // the CANdb tab's tree

// Rebuilds the tree from the table; the number of items added below the bus roots.
int  FillCdbTreeFromTable(const CdbGrid* grid, CdbTreeModel* tree);
// The root index of a bus number: 255 and everything above 6 the sixth, below 1 the first.
int  CdbTreeRootOfBus(int bus);
// Refreshes the icons of a row's signal, message and node; with select the signal is selected.
void UpdateCdbTreeRowIcons(const CdbGrid* grid, int row, bool select, CdbTreeModel* tree);
void UpdateAllCdbTreeRowIcons(const CdbGrid* grid, CdbTreeModel* tree);
// The first item among the siblings with this text, -1 none.
int  FindTreeSibling(const CdbTreeModel* tree, const std::vector<int>& siblings, const std::string& text);
// The bus, node, message and signal texts of an item (levels it does not reach stay empty).
void CdbTreeNodePath(const CdbTreeModel* tree, int item, std::string* bus, std::string* node, std::string* message,
                     std::string* signal);
// The tab's rebuild: fills the tree, clears the pending flag.
void RebuildCdbTree();
// A selection in the tree: the status text, the browser follows in mode 0; returns the popup to
// open for a right-button release in mode 1 (1 the bus popup, 2 the signal popup, 0 none).
int  CdbTreeSelectionChanged(int item, int mode, bool leftButton, std::string* status);
// The caption of the bus popup's import item.
std::string CdbTreeBusPopupImportCaption();
