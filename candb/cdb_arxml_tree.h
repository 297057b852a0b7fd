// cdb_arxml_tree.h — imported AUTOSAR files in the CANdb tab's tree (one top-level entry per file
// with its whole element tree), the frame packages the browser lists, and the tree's commands:
// text search, expand and contract, path copies, following references, connecting signals.
#pragma once
#include <string>

#include "arxml/arxml_import.h"
#include "candb/cdb_tree.h"

struct CdbListBox;

// Image indexes of the tree's image list.
constexpr int ARXML_IMAGE_FILE = 10, ARXML_IMAGE_REFERENCE = 16, ARXML_TREE_MAX_DEPTH = 200,
              ARXML_TREE_MAX_CHILDREN = 1000;

int  Arxml_TreeImageIndex(int elementId);
int  XMLNode_IsReference(const XmlNode* node);   // a "-REF"/"-TREF" element with a value
void Arxml_ShowInTreeView(ArxmlImportSlot* slot, CdbTreeModel* tree);
int  Arxml_AddTreeViewNodes(XmlNode* node, CdbTreeModel* tree, int parent);   // the item, -1 none
int  TreeView_FindTopNode(const CdbTreeModel* tree, const std::string& text);  // -1 none
int  Arxml_TreeDepthPeak();
XmlSet Arxml_CollectFramePackages(XmlNode* root);                             // the caller empties it
void Arxml_ListFramePackages(ArxmlImportSlot* slot, CdbListBox* list);
// The item that shows an element, -1 none; after items moved the elements learn their items again.
int  CdbTreeItemOfXml(const CdbTreeModel* tree, const XmlNode* node);
void CdbTreeRelinkArxml(CdbTreeModel* tree);

// ---- commands ------------------------------------------------------------------------------------
// Colours of the message label (0xRRGGBB).
constexpr int32_t CDB_COLOUR_FOUND = 0x00FF7F, CDB_COLOUR_FOUND_NAME = 0x7FFFFF, CDB_COLOUR_FOUND_PATH = 0x7FFF00,
                  CDB_COLOUR_NOTHING_MORE = 0xFF7F00, CDB_COLOUR_FOLLOWED = 0x7FFF7F,
                  CDB_COLOUR_NOT_IN_TREE = 0xFFFF7F, CDB_COLOUR_NOT_FOLLOWED = 0xFF7F7F;

extern int CdbTreeSearchWrapped;   // the last search found nothing more: the next starts at the top

void CdbTree_ExpandAll(bool expand);           // "Expand all" / "Contract all" (rebuild when pending)
void CdbTree_ExpandSubNodes(int item);         // "Expand all sub-nodes of ..."
int  CdbTree_Search(const std::string& text);  // "Find text": the item found, -1 none
int  CdbTree_FollowReference(int item);        // the item selected, -1 none
std::string CdbTree_NodeText(int item);        // the texts the copy commands put on the clipboard
std::string CdbTree_UmlName(int item);
std::string CdbTree_ShortPath(int item);
std::string CdbTree_VerbosePath(int item);
// "Find in Tree View": the node list's current node searched for in the tree (the page is shown
// by the window). 1 when a search ran.
int  CdbTree_FindInTreeClick();
// The connect and mark items of the tree's signal popup: SetCdbSignalMapping for the table's
// current row with the flags, and the program marked modified.
int  CdbTree_MappingClick(int flags);
