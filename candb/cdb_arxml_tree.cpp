/*
 * Shows imported AUTOSAR files in the CANdb tree and runs the tree's commands on them. Each file
 * becomes a top-level item with its elements below it; item and element point at each other, the
 * item through xml, the element through treeNode, which holds an item index. Search, reference
 * following and path texts move between the two over this pair, so the links must be renewed with
 * CdbTreeRelinkArxml after items have moved. Search and reference following report through the
 * tab's message line and CdbTree.selected. A separate part collects the packages that contain
 * frames and adds them to a list box.
 */
#include "candb/cdb_arxml_tree.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "arxml/arxml_query.h"
#include "candb/candb_browser.h"
#include "candb/candb_commands.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "link/host_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/log_call.h"

// Set by a search that came back empty and cleared by the next hit; while set, the selected item
// is not used as the starting point.
int CdbTreeSearchWrapped = 0;

namespace {

// Current and deepest recursion level of Arxml_AddTreeViewNodes. The current level is back at 0
// once the outermost call returns; the peak is not reset.
int treeDepth = 0, treeDepthPeak = 0;

// Element id to image index, built once on first use, so that the groups can be written by element
// name while lookups go by id.
const std::unordered_map<int, int>& ImageTable() {
  static const std::unordered_map<int, int> table = [] {
    const struct {
      int image;
      const char* names;
    } groups[] = {
        {0, "SHORT-NAME VALUE-SPEC"},
        {4, "CAN-ADDRESSING-MODE IDENTIFIER FRAME FRAME-PORT"},
        {6, "I-SIGNAL-PORT-REFS SIGNAL-PORT"},
        {8, "I-SIGNAL-I-PDU I-SIGNAL-I-PDU-GROUP I-SIGNAL-TO-PDU-MAPPINGS I-SIGNAL-PORT"},
        {11, "AUTOSAR"},
        {12, "TOP-LEVEL-PACKAGES PDU-TO-FRAME-MAPPINGS COMPU-INTERNAL-TO-PHYS COMPU-SCALES SWC-IMPLEMENTATION "
             "DATA-TYPE-MAPS POSSIBLE-ERROR-REFS MAPPINGS SW-IMPL-MAPPINGS COMPONENT-IREFS DATA-MAPPINGS "
             "ROOT-SOFTWARE-COMPOSITIONS"},
        {13, "AR-PACKAGE PHYSICAL-CHANNELS PDU-TO-FRAME-MAPPING SYSTEM-SIGNAL COMPU-SCALE CODE-DESCRIPTORS CODE "
             "ARTIFACT-DESCRIPTORS FIBEX-ELEMENTS PHYSICAL-PROPS VARIABLE-ACCESS"},
        {14, "ELEMENTS PHYSICAL-CHANNEL FRAME-PORT-REFS I-PDU-TRIGGERING-REFS DESC SW-DATA-DEF-PROPS-VARIANTS "
             "SW-DATA-DEF-PROPS-CONDITIONAL COMPU-METHOD COMPU-CONST COMPU-RATIONAL-COEFFS COMPU-NUMERATOR "
             "COMPU-DENOMINATOR ACCESSED-VARIABLE FIBEX-ELEMENT-REF-CONDITIONAL CONTAINED-PDU-TRIGGERING-REFS "
             "I-PDU-REFS AUTOSAR-ENGINEERING-OBJECT"},
        {15, "FRAME-TRIGGERINGSS FRAME-TRIGGERINGS CAN-FRAME-TRIGGERING I-PDU-TRIGGERINGS I-PDU-TRIGGERING "
             "I-SIGNAL-TRIGGERINGS I-SIGNAL-TRIGGERING PDU-TRIGGERINGS PDU-TRIGGERING-REF-CONDITIONAL"},
        {16, "FRAME-REF I-PDU-TRIGGERING-REF I-PDU-REF I-SIGNAL-REF I-SIGNAL-PORT-REF SIGNAL-REF PDU-REF "
             "SYSTEM-SIGNAL-REF BASE-TYPE-REF DATA-CONSTR-REF INITIAL-MODE-REF PDU-TRIGGERING-REF "
             "CONTAINED-PDU-TRIGGERING-REF FRAME-PORT-REF VALUE-REF"},
        {17, "L-2 FRAME-LENGTH PACKING-BYTE-ORDER START-POSITION LENGTH LOWER-LIMIT UPPER-LIMIT VT V "
             "MINIMUM-START-INTERVAL CAN-BE-INVOKED-CONCURRENTLY SYMBOL SHORT-LABEL CATEGORY DOMAIN SW-IMPL-POLICY "
             "FIBEX-ELEMENT-REF COMMUNICATION-DIRECTION VALUE VARIABLE-DATA-PROTOTYPE AUTOSAR-VARIABLE-IREF VENDOR-ID "
             "DIRECTION"},
    };
    std::unordered_map<int, int> t;
    for (const auto& g : groups) {
      std::string names = g.names;
      size_t start = 0;
      // Takes the names apart at single blanks; the last one ends with the text, which puts start
      // past the end and stops the loop.
      while (start < names.size()) {
        size_t end = names.find(' ', start);
        if (end == std::string::npos) end = names.size();
        int id = ArxmlElementIdOf(names.substr(start, end - start).c_str());
        // A name without an id is left out, and emplace keeps the first image should a name stand
        // in two groups.
        if (id) t.emplace(id, g.image);
        start = end + 1;
      }
    }
    return t;
  }();
  return table;
}

bool EndsWithText(const char* text, const char* tail) {
  size_t n = std::strlen(text), m = std::strlen(tail);
  return n >= m && std::strcmp(text + n - m, tail) == 0;
}

void SetMessage(const std::string& text, int32_t colour) {
  CdbErrorMsgText = text;
  CdbErrorMsgColour = colour;
}

// Up to three texts go into the format, unused ones being empty; the result is cut at 1023
// characters.
std::string Format(const char* format, const std::string& a, const std::string& b = std::string(),
                   const std::string& c = std::string()) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str(), c.c_str());
  return buf;
}

// The items in the order the tree shows them (each item before its children).
std::vector<int> DisplayOrder(const CdbTreeModel* tree) {
  // Depth first with an explicit stack: items are pushed last to first so that the first is popped
  // first. Top items A and B, with C below A, give A, C, B.
  std::vector<int> order, stack;
  for (int i = int(tree->items.size()) - 1; i >= 0; --i)
    if (tree->items[size_t(i)].parent < 0) stack.push_back(i);
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    order.push_back(i);
    const auto& ch = tree->items[size_t(i)].children;
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
  }
  return order;
}

// Null for an index outside CdbTree and for an item that shows no XML element.
XmlNode* ItemXml(int item) {
  if (item < 0 || item >= int(CdbTree.items.size())) return nullptr;
  return CdbTree.items[size_t(item)].xml;
}

}  // namespace

int Arxml_TreeImageIndex(int elementId) {
  auto it = ImageTable().find(elementId);
  return it == ImageTable().end() ? 2 : it->second;
}

// Judges by the end of the element's name, but only for an id in range and a value that is not
// empty. AX_COMPONENT_IMPLEMENTATION_REF is excepted and counts as a plain element.
int XMLNode_IsReference(const XmlNode* node) {
  if (!node || node->id < 1 || node->id > ARXML_MAX_ELEMENT_ID || !node->value || !*node->value) return 0;
  if (node->id == AX_COMPONENT_IMPLEMENTATION_REF) return 0;
  const char* name = ArxmlElementName(node->id);
  return EndsWithText(name, "-REF") || EndsWithText(name, "-TREF") ? 1 : 0;
}

int TreeView_FindTopNode(const CdbTreeModel* tree, const std::string& text) {
  if (!tree) return -1;
  for (size_t i = 0; i < tree->items.size(); ++i)
    if (tree->items[i].parent < 0 && tree->items[i].text == text) return int(i);
  return -1;
}

int Arxml_AddTreeViewNodes(XmlNode* node, CdbTreeModel* tree, int parent) {
  if (!node || !tree) return -1;
  int item = tree->Add(parent, XMLNode_DisplayText(node), CDB_ICON_ARXML);
  tree->items[size_t(item)].xml = node;
  // At the depth limit the item stays a leaf: it has its text and element, but its children are
  // left out and neither image nor treeNode is set here.
  if (treeDepth >= ARXML_TREE_MAX_DEPTH) return item;
  ++treeDepth;
  if (treeDepth > treeDepthPeak) treeDepthPeak = treeDepth;
  tree->items[size_t(item)].image = XMLNode_IsReference(node) ? ARXML_IMAGE_REFERENCE : Arxml_TreeImageIndex(node->id);
  // The index is stored plus 1 so that item 0 differs from null, which means not shown: item 0 is
  // kept as 1, item 41 as 42.
  node->treeNode = reinterpret_cast<void*>(intptr_t(item) + 1);
  int count = 0;
  // SHORT-NAME children get no item of their own, yet they count towards ARXML_TREE_MAX_CHILDREN.
  for (XmlNode* c = node->firstChild; c && count < ARXML_TREE_MAX_CHILDREN; c = c->next, ++count)
    if (c->id != AX_SHORT_NAME) Arxml_AddTreeViewNodes(c, tree, item);
  --treeDepth;
  return item;
}

int Arxml_TreeDepthPeak() { return treeDepthPeak; }

namespace {

void ClearTreeNodes(XmlNode* root) {
  XMLNode_WalkBreadthFirst(
      root,
      [](const XmlNode*, XmlNode* n, int, void*) -> int {
        n->treeNode = nullptr;
        return 1;
      },
      nullptr);
}

}  // namespace

// The file name without its folder is the key: "C:\db\net.arxml" is shown as "net.arxml", and a
// top-level item that already has this text is removed before the new one is added.
void Arxml_ShowInTreeView(ArxmlImportSlot* slot, CdbTreeModel* tree) {
  if (!slot || !tree) return;
  // Holds off the tab's change handlers while items go and come. The decrement at the end must be
  // reached for each increment, so the early return stands before it.
  ++SuppressChangeEvents;
  const char* path = slot->path;
  const char* p = std::strrchr(path, '\\');
  if (!p) p = std::strrchr(path, '/');
  const std::string text = p ? p + 1 : path;
  int old = TreeView_FindTopNode(tree, text);
  if (old >= 0) tree->Remove(old);
  int top = tree->Add(-1, text, CDB_ICON_ARXML);
  // Without a root the file still gets its top-level item, with nothing below it.
  if (slot->root) {
    ClearTreeNodes(slot->root);   // elements not shown again must not point at old items
    tree->items[size_t(top)].image = ARXML_IMAGE_FILE;
    Arxml_AddTreeViewNodes(slot->root, tree, top);
  }
  --SuppressChangeEvents;
}

// Undoes the plus 1 of treeNode, then checks that the item there points back at this element. A
// number left over from before items moved thus gives -1 instead of a wrong item.
int CdbTreeItemOfXml(const CdbTreeModel* tree, const XmlNode* node) {
  if (!tree || !node || !node->treeNode) return -1;
  intptr_t item = reinterpret_cast<intptr_t>(node->treeNode) - 1;
  if (item < 0 || item >= intptr_t(tree->items.size()) || tree->items[size_t(item)].xml != node) return -1;
  return int(item);
}

// Writes each item's present index into its element, since the number in treeNode does not follow
// an item that moves. Only items with an image of 0 or more are linked; Arxml_AddTreeViewNodes
// likewise sets image and treeNode together.
void CdbTreeRelinkArxml(CdbTreeModel* tree) {
  if (!tree) return;
  for (size_t i = 0; i < tree->items.size(); ++i)
    if (XmlNode* x = tree->items[i].xml; x && tree->items[i].image >= 0) x->treeNode = reinterpret_cast<void*>(intptr_t(i) + 1);
}

XmlSet Arxml_CollectFramePackages(XmlNode* root) {
  // Breadth first, each node carrying the outermost named package above it (up to the root), so
  // that a deep tree is walked once instead of once per frame up to the root.
  XmlSet set = nullptr;
  if (!root) return set;
  struct Cell {
    XmlNode* node;
    XmlNode* outer;
  };
  // Packages already collected, so that one with many frames enters the set once.
  std::unordered_set<const XmlNode*> added;
  XmlSetCell* tail = nullptr;
  std::deque<Cell> queue{{root, nullptr}};
  while (!queue.empty()) {
    Cell c = queue.front();
    queue.pop_front();
    XmlNode* n = c.node;
    // The outer package is tested before the insert, so a frame outside every named package adds
    // nothing.
    if ((n->id == AX_FRAME || n->id == AX_CAN_FRAME) && c.outer && added.insert(c.outer).second) {
      XmlSetCell* cell = XmlSet_NewCell();   // appended at the kept tail, not by a walk to the end
      if (cell) {
        cell->node = c.outer;
        cell->prev = tail;
        (tail ? tail->next : set) = cell;
        tail = cell;
      }
    }
    // A known outer package is passed down unchanged; otherwise a package with a SHORT-NAME
    // becomes it for its children. For a frame in package Sub inside package Net, Net is
    // collected.
    XmlNode* below = c.outer ? c.outer : (n->id == AX_AR_PACKAGE && XMLNode_FindChild(n, AX_SHORT_NAME)) ? n : nullptr;
    for (XmlNode* k = n->firstChild; k; k = k->next) queue.push_back({k, below});
  }
  return set;
}

// Adds a line per frame package: the file's name, a colon and the package's path. A package whose
// path cannot be had in the buffer is skipped, as is a text the list already holds.
void Arxml_ListFramePackages(ArxmlImportSlot* slot, CdbListBox* list) {
  if (!slot || !list || !slot->root) return;
  XmlSet set = Arxml_CollectFramePackages(slot->root);
  for (XmlSetCell* c = set; c; c = c->next) {
    char path[256];
    if (!XMLNode_PathText(slot->root, c->node, 0, sizeof path, path)) continue;
    std::string text = std::string(Arxml_SlotFileName(slot)) + ":" + path;
    if (!list->present.count(text)) list->Add(text);
  }
  XmlSet_Clear(&set);
}

// ---- commands ------------------------------------------------------------------------------------

void CdbTree_ExpandAll(bool expand) {
  // A pending rebuild comes first, so that the state is set on the items that will be shown and
  // not on outdated ones.
  if (CdbTreeRebuildPending) {
    RebuildCdbTree();
    CdbTreeRebuildPending = 0;
  }
  for (CdbTreeItem& it : CdbTree.items) it.expanded = expand;
}

// Expands the item itself and everything below it, with a stack in place of recursion; an index
// outside the tree is ignored.
void CdbTree_ExpandSubNodes(int item) {
  if (item < 0 || item >= int(CdbTree.items.size())) return;
  std::vector<int> stack{item};
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    CdbTree.items[size_t(i)].expanded = true;
    for (int c : CdbTree.items[size_t(i)].children) stack.push_back(c);
  }
}

// Tries the items in display order, from the one after the selected item round past the end. An
// item is compared by its own text first, then by its element's attributes, element name, short
// name, value and path. The first hit becomes the selection, so a repeated call goes on from
// there.
int CdbTree_Search(const std::string& text) {
  if (CdbTree.items.empty()) return -1;
  const std::string pattern = text.substr(0, 254);
  const size_t slash = pattern.rfind('/');
  const std::string last = slash == std::string::npos ? std::string() : pattern.substr(slash + 1);
  // One ASCII capital in the pattern makes the comparison respect case: "speed" also finds
  // "Speed", but "Speed" does not find "speed".
  bool upper = false;
  for (char c : pattern) upper |= c >= 'A' && c <= 'Z';
  const int ignoreCase = upper ? 0 : 1;
  auto matches = [&](const char* s) { return WildcardCompare(s, pattern.c_str(), ignoreCase) == 0; };

  const std::vector<int> order = DisplayOrder(&CdbTree);
  const int n = int(order.size());
  int start = 0;
  if (!CdbTreeSearchWrapped && CdbTree.selected >= 0)
    for (int k = 0; k < n; ++k)
      if (order[size_t(k)] == CdbTree.selected) start = k;
  // With 5 items and the selected one at position 3, this tries 4, 0, 1 and 2. k is the place in
  // display order, item the index into CdbTree.items.
  for (int k = (start + 1) % n; k != start; k = (k + 1) % n) {
    const int item = order[size_t(k)];
    const CdbTreeItem& it = CdbTree.items[size_t(item)];
    XmlNode* x = it.xml;
    const std::string itemText = it.text.substr(0, 254);
    std::string message;
    int32_t colour = CDB_COLOUR_FOUND;
    if (matches(itemText.c_str())) {
      if (x) {
        message = Format("Found '%s' in AUTOSAR node '%s'", pattern, XMLNode_DisplayText(x));
      } else {
        char buf[512];
        std::snprintf(buf, sizeof buf, "Found '%s' in visual tree node #%ld", pattern.c_str(), long(k));
        message = buf;
      }
    } else if (!x) {
      // An item without an element has only its text to compare.
      continue;
    } else {
      // The attribute is looked up by the pattern as its name and counts only when its value is
      // not empty.
      const char* attr = XMLNode_GetAttribute(x, pattern.c_str());
      if (attr && *attr) {
        message = Format("Found '%s' in AUTOSAR node '%s' (XML attribute name)", pattern, XMLNode_DisplayText(x));
      } else if (matches(XMLNode_ElementName(x))) {
        message = Format("Found '%s' in AUTOSAR node '%s' (in XML element name)", pattern, XMLNode_DisplayText(x));
        colour = CDB_COLOUR_FOUND_NAME;
      } else if (matches(XMLNode_ShortName(x))) {
        message = Format("Found '%s' in AUTOSAR node '%s' (in the 'SHORT' name)", pattern, XMLNode_DisplayText(x));
        colour = CDB_COLOUR_FOUND_NAME;
      } else {
        if (x->value) {
          if (matches(x->value)) {
            message = Format("Found '%s' in AUTOSAR node '%s' (in the VALUE, '%s')", pattern, XMLNode_DisplayText(x),
                             x->value);
          } else if (x->value[0] == '/') {
            // A value that begins with a slash is taken as a path, in which the pattern may match
            // a single component.
            int index = ArxmlPath_FindComponent(x->value, pattern.c_str());
            if (index >= 0) {
              char buf[1024];
              std::snprintf(buf, sizeof buf, "Found '%s' in AUTOSAR node '%s' (in a PATH, name index %d)",
                            pattern.c_str(), XMLNode_DisplayText(x), index);
              message = buf;
              colour = CDB_COLOUR_FOUND_PATH;
            }
          }
        }
        // A value hit leaves the colour at CDB_COLOUR_FOUND with a message set and is final. A
        // path hit, or no hit so far, can still give way to the finding that the pattern is itself
        // the path of this element.
        if (colour != CDB_COLOUR_FOUND || message.empty()) {
          // The cheap comparison of the last component comes first, so that "/Net/Frames/Msg1" is
          // resolved only at elements with the short name "Msg1".
          if (!last.empty() && last == XMLNode_ShortName(x)) {
            const char* rest = nullptr;
            ArxmlImportSlot* slot = Arxml_ResolveReference(pattern.c_str(), &rest);
            if (slot && slot->root && XMLNode_FindByPath(slot->root, rest) == x) {
              message = Format("Identified '%s' as PATH to node '%s'", pattern, XMLNode_DisplayText(x)).substr(0, 254);
              colour = CDB_COLOUR_FOUND;
            }
          }
        }
        if (message.empty()) continue;
      }
    }
    SetMessage(message, colour);
    CdbTree.selected = item;
    CdbTreeSearchWrapped = 0;
    return item;
  }
  SetMessage(Format(CdbTranslate("Didn't find more occurences of '%s' in any tree node, value, attribute or path"), pattern),
             CDB_COLOUR_NOTHING_MORE);
  CdbTreeSearchWrapped = 1;
  return -1;
}

// Goes from the item to its element, up to the AUTOSAR root above it, from there to the element
// the value refers to, and back to that element's item. The selection changes only when all these
// steps succeed. A target that is found but has no item gets its own message, apart from one that
// is not found; both return -1.
int CdbTree_FollowReference(int item) {
  XmlNode* x = ItemXml(item);
  // Stays empty for an item without an element or value, so that the failure message can still be
  // put together.
  const std::string ref = x && x->value ? x->value : "";
  XmlNode* root = x && x->value ? XMLNode_FindAncestor(x, AX_AUTOSAR) : nullptr;
  XmlNode* target = root ? XMLNode_FindByReference(root, x) : nullptr;
  if (target) {
    int t = CdbTreeItemOfXml(&CdbTree, target);
    if (t >= 0) {
      CdbTree.selected = t;
      std::string line = Format(CdbTranslate("Followed reference from '%s' to '%s'"), XMLNode_DisplayText(x),
                                XMLNode_DisplayText(target));
      SetMessage(line, CDB_COLOUR_FOLLOWED);
      AppendLogText(0, MSGTYPE_INFO, 255, line.c_str());
      return t;
    }
    SetMessage(Format(CdbTranslate("Target node '%s' not associated with the TreeView"), XMLNode_DisplayText(target)),
               CDB_COLOUR_NOT_IN_TREE);
    return -1;
  }
  SetMessage(std::string(CdbTranslate("Couldn't follow AUTOSAR-reference '")) + ref + "'", CDB_COLOUR_NOT_FOLLOWED);
  return -1;
}

std::string CdbTree_NodeText(int item) {
  if (item < 0 || item >= int(CdbTree.items.size())) return "";
  return CdbTree.items[size_t(item)].text;
}

std::string CdbTree_UmlName(int item) {
  XmlNode* x = ItemXml(item);
  return x ? Arxml_XmlToUmlName(XMLNode_ElementName(x)) : "";
}

// Empty when the item has no element or no path text could be made for it.
std::string CdbTree_ShortPath(int item) {
  XmlNode* x = ItemXml(item);
  if (!x) return "";
  char buf[1000];
  return XMLNode_PathText(XMLNode_FindAncestor(x, AX_AUTOSAR), x, 0, sizeof buf, buf) ? buf : "";
}

// Puts the file's name before the path if the root belongs to an import slot, and the element's
// index in both walk orders after it.
std::string CdbTree_VerbosePath(int item) {
  XmlNode* x = ItemXml(item);
  if (!x) return "";
  XmlNode* root = XMLNode_FindAncestor(x, AX_AUTOSAR);
  std::string text;
  if (ArxmlImportSlot* slot = Arxml_SlotOfRoot(root)) text = std::string(Arxml_SlotFileName(slot)) + ":";
  char buf[800];
  // File name and path share 800 characters: a prefix of 20 leaves 780 for the path. The indices
  // are added on top of that.
  const int room = 800 - int(text.size());
  if (room <= 0 || !XMLNode_PathText(root, x, 1, room, buf)) return "";
  char indices[96];
  std::snprintf(indices, sizeof indices, "\r\nNode Indices: BreadthFirst=#%d, DepthFirst=#%d", XMLNode_VisitIndex(root, x, 1),
                XMLNode_VisitIndex(root, x, 0));
  return text + buf + indices;
}

int CdbTree_FindInTreeClick() {
  ++SuppressChangeEvents;
  int ran = 0;
  if (CdbPopupContext == 2 && !CdbMainBrowser.node.empty()) {
    // Without a selection, the search does not depend on the item last chosen in the tree.
    CdbTree.selected = -1;
    CdbTree_Search(CdbMainBrowser.node);
    ran = 1;
  }
  --SuppressChangeEvents;
  return ran;
}

int CdbTree_MappingClick(int flags) {
  int changed = SetCdbSignalMapping(CdbSignalTable.row, flags);
  // The program is marked whatever SetCdbSignalMapping returned; that result only goes back to the
  // caller.
  MarkProgramModified();
  return changed;
}
