// Imported AUTOSAR files in the CANdb tree: entries, images, limits, frame packages; and the tree's
// commands: text search, following references, path copies, expand all.
#include "candb/cdb_arxml_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "arxml/arxml_query.h"
#include "candb/candb_browser.h"
#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "candb/candb_tab_state.h"
#include "dbc_test_util.h"

namespace {

class CdbArxmlTree : public ::testing::Test {
protected:
  void SetUp() override {
    Arxml_ReleaseAllSlots();
    CdbTree.Clear();
    CdbTreeSearchWrapped = 0;
    CdbTreeRebuildPending = 0;
    CdbImportOptions = 0;   // the import's options decide the rows' order
    ClearCdbSignalTableGrid(&CdbSignalTable);   // rows other tests left would shift the expected ones
    InitCdbSignalTableGrid(&CdbSignalTable);
  }
  void TearDown() override {
    CdbTree.Clear();
    Arxml_ReleaseAllSlots();
  }
  ArxmlImportSlot* Import(const std::string& text, const char* name) {
    ArxmlImportSlot* s = Arxml_ImportFile(WriteTempDbc(text, name).c_str(), 0, CdbOnArxmlFileReleased);
    RebuildCdbTree();
    return s;
  }
  int Item(const XmlNode* n) const { return CdbTreeItemOfXml(&CdbTree, n); }
};

const char kDoc[] = R"(<AUTOSAR>
<AR-PACKAGES>
<AR-PACKAGE><SHORT-NAME>Sys</SHORT-NAME><ELEMENTS>
<CAN-FRAME><SHORT-NAME>F1</SHORT-NAME></CAN-FRAME>
<I-SIGNAL><SHORT-NAME>ABC</SHORT-NAME><SYSTEM-SIGNAL-REF DEST="SYSTEM-SIGNAL">/Sys/Sub/Target</SYSTEM-SIGNAL-REF></I-SIGNAL>
<I-SIGNAL><SHORT-NAME>Lost</SHORT-NAME><SYSTEM-SIGNAL-REF>/Sys/Nothing</SYSTEM-SIGNAL-REF><DEFINITION-REF>/x/y</DEFINITION-REF><DEFINITION-REF/></I-SIGNAL>
</ELEMENTS>
<SUB-PACKAGES><AR-PACKAGE><SHORT-NAME>Sub</SHORT-NAME><ELEMENTS>
<FRAME><SHORT-NAME>F2</SHORT-NAME></FRAME><SYSTEM-SIGNAL><SHORT-NAME>Target</SHORT-NAME></SYSTEM-SIGNAL>
</ELEMENTS></AR-PACKAGE></SUB-PACKAGES>
</AR-PACKAGE>
</AR-PACKAGES>
</AUTOSAR>
)";

TEST_F(CdbArxmlTree, EntriesImagesAndFramePackages) {
  ArxmlImportSlot* s = Import(kDoc, "a.arxml");
  ASSERT_TRUE(s);
  int top = TreeView_FindTopNode(&CdbTree, "a.arxml");
  ASSERT_GE(top, 0);
  EXPECT_EQ(CdbTree.items[size_t(top)].image, ARXML_IMAGE_FILE);
  const int rootItem = Item(s->root);
  ASSERT_GE(rootItem, 0);
  EXPECT_EQ(CdbTree.items[size_t(rootItem)].parent, top);
  EXPECT_EQ(CdbTree.items[size_t(rootItem)].image, 11);
  XmlNode* pkg = XMLNode_FindByPath(s->root, "/Sys");
  EXPECT_EQ(CdbTree.items[size_t(Item(pkg))].text, "AR-PACKAGE:Sys");
  EXPECT_EQ(CdbTree.items[size_t(Item(pkg))].image, 13);
  EXPECT_EQ(Item(XMLNode_FindChild(pkg, AX_SHORT_NAME)), -1);   // short names are part of the parent's text
  XmlNode* lost = XMLNode_FindByPath(s->root, "/Sys/Lost");
  XmlNode* def = XMLNode_FindChild(lost, AX_DEFINITION_REF);
  EXPECT_EQ(CdbTree.items[size_t(Item(def))].image, ARXML_IMAGE_REFERENCE);
  EXPECT_EQ(CdbTree.items[size_t(Item(def->next))].image, 2);   // no value: not a reference
  EXPECT_TRUE(XMLNode_IsReference(def));
  EXPECT_FALSE(XMLNode_IsReference(def->next));

  // The same file again replaces its entry; a file of the same name elsewhere shares it.
  const size_t items = CdbTree.items.size();
  s = Import(kDoc, "a.arxml");
  EXPECT_EQ(CdbTree.items.size(), items);
  std::filesystem::create_directories(TempDbcDir() + "other");
  Import(kDoc, "other/a.arxml");
  EXPECT_EQ(CdbTree.items.size(), items);
  int tops = 0;
  for (const CdbTreeItem& it : CdbTree.items) tops += it.parent < 0 && it.text == "a.arxml";
  EXPECT_EQ(tops, 1);

  // Frames in /Sys and /Sys/Sub: one entry for the outermost package.
  CdbListBox list;
  Arxml_ListFramePackages(s, &list);
  EXPECT_EQ(list.items, std::vector<std::string>{"a.arxml:/Sys"});
}

TEST_F(CdbArxmlTree, ChildAndDepthLimits) {
  std::string wide = "<AUTOSAR><SHORT-NAME>W</SHORT-NAME>";
  for (int i = 0; i < 1500; ++i) wide += "<DESC/>";
  wide += "</AUTOSAR>";
  ArxmlImportSlot* s = Import(wide, "wide.arxml");
  EXPECT_EQ(CdbTree.items[size_t(Item(s->root))].children.size(), 999u);   // the short name counts
  std::string deep;
  for (int i = 0; i < 210; ++i) deep += "<DESC>";
  for (int i = 0; i < 210; ++i) deep += "</DESC>";
  s = Import("<AUTOSAR>" + deep + "</AUTOSAR>", "deep.arxml");
  XmlNode* n = s->root;
  int shown = 0;
  for (; n && Item(n) >= 0; n = n->firstChild) ++shown;
  EXPECT_EQ(shown, 200);   // the item at level 201 is there, without image and children
  const CdbTreeItem& last = CdbTree.items.back();
  EXPECT_EQ(last.image, -1);
  EXPECT_TRUE(last.children.empty());
}

TEST_F(CdbArxmlTree, SearchFollowAndPaths) {
  CdbSetTranslateHook(nullptr);
  ArxmlImportSlot* s = Import(kDoc, "a.arxml");
  CdbTree.selected = -1;
  // Lower case ignores case; upper case in the pattern does not.
  int found = CdbTree_Search("abc");
  XmlNode* abc = XMLNode_FindByPath(s->root, "/Sys/ABC");
  ASSERT_EQ(found, Item(abc));
  EXPECT_EQ(CdbErrorMsgText, "Found 'abc' in AUTOSAR node 'I-SIGNAL:ABC' (in the 'SHORT' name)");
  EXPECT_EQ(CdbErrorMsgColour, CDB_COLOUR_FOUND_NAME);
  CdbTree.selected = -1;
  EXPECT_EQ(CdbTree_Search("I-SIGNAL:*"), Item(abc));
  EXPECT_EQ(CdbErrorMsgText, "Found 'I-SIGNAL:*' in AUTOSAR node 'I-SIGNAL:ABC'");
  EXPECT_EQ(CdbErrorMsgColour, CDB_COLOUR_FOUND);
  CdbTree.selected = -1;
  // Nothing more: the message, then the next search starts at the top again.
  EXPECT_EQ(CdbTree_Search("Abc"), -1);
  EXPECT_EQ(CdbErrorMsgText, "Didn't find more occurences of 'Abc' in any tree node, value, attribute or path");
  EXPECT_EQ(CdbErrorMsgColour, CDB_COLOUR_NOTHING_MORE);
  EXPECT_EQ(CdbTreeSearchWrapped, 1);
  EXPECT_EQ(CdbTree_Search("abc"), Item(abc));
  EXPECT_EQ(CdbTreeSearchWrapped, 0);
  // The first item is never examined by a search from nothing selected.
  CdbTree.selected = -1;
  EXPECT_NE(CdbTree_Search(CdbTree.items[0].text), 0);
  // A path component of a value, and a whole path identifying its node.
  CdbTree.selected = -1;
  CdbTree_Search("Target");
  EXPECT_NE(CdbErrorMsgText.find("(in a PATH, name index 2)"), std::string::npos) << CdbErrorMsgText;
  EXPECT_EQ(CdbErrorMsgColour, CDB_COLOUR_FOUND_PATH);
  CdbTree.selected = -1;
  CdbTree_Search("a.arxml:/Sys/Sub/Target");
  EXPECT_EQ(CdbErrorMsgText, "Identified 'a.arxml:/Sys/Sub/Target' as PATH to node 'SYSTEM-SIGNAL:Target'");

  // Following references.
  XmlNode* ref = XMLNode_FindChild(abc, 50);
  XmlNode* target = XMLNode_FindByPath(s->root, "/Sys/Sub/Target");
  EXPECT_EQ(CdbTree_FollowReference(Item(ref)), Item(target));
  EXPECT_EQ(CdbTree.selected, Item(target));
  EXPECT_EQ(CdbErrorMsgText,
            "Followed reference from 'SYSTEM-SIGNAL-REF: DEST=SYSTEM-SIGNAL val=/Sys/Sub/Target' to 'SYSTEM-SIGNAL:Target'");
  XmlNode* lostRef = XMLNode_FindChild(XMLNode_FindByPath(s->root, "/Sys/Lost"), 50);
  EXPECT_EQ(CdbTree_FollowReference(Item(lostRef)), -1);
  EXPECT_EQ(CdbErrorMsgText, "Couldn't follow AUTOSAR-reference '/Sys/Nothing'");
  EXPECT_EQ(CdbErrorMsgColour, CDB_COLOUR_NOT_FOLLOWED);

  // Copies.
  EXPECT_EQ(CdbTree_ShortPath(Item(s->root)), "");
  EXPECT_EQ(CdbTree_ShortPath(Item(target)), "/Sys/Sub/Target");
  EXPECT_EQ(CdbTree_VerbosePath(Item(target)),
            "a.arxml:.AUTOSAR.AR-PACKAGES.AR-PACKAGE:.SUB-PACKAGES.AR-PACKAGE:.ELEMENTS.SYSTEM-SIGNAL:"
            "\r\nNode Indices: BreadthFirst=#" + std::to_string(XMLNode_VisitIndex(s->root, target, 1)) +
                ", DepthFirst=#" + std::to_string(XMLNode_VisitIndex(s->root, target, 0)));
  EXPECT_EQ(CdbTree_UmlName(Item(ref)), "SystemSignalRef");
  EXPECT_EQ(CdbTree_NodeText(Item(abc)), "I-SIGNAL:ABC");
}

TEST_F(CdbArxmlTree, ExpandAllRebuildsAnOutdatedTree) {
  Arxml_ImportFile(WriteTempDbc(kDoc, "late.arxml").c_str(), 0, CdbOnArxmlFileReleased);
  EXPECT_EQ(TreeView_FindTopNode(&CdbTree, "late.arxml"), -1);
  CdbTreeRebuildPending = 1;
  CdbTree_ExpandAll(true);
  EXPECT_GE(TreeView_FindTopNode(&CdbTree, "late.arxml"), 0);
  EXPECT_EQ(CdbTreeRebuildPending, 0);
  for (const CdbTreeItem& it : CdbTree.items) EXPECT_TRUE(it.expanded);
  CdbTree_ExpandAll(false);
  CdbTree_ExpandSubNodes(TreeView_FindTopNode(&CdbTree, "late.arxml"));
  EXPECT_FALSE(CdbTree.items[0].expanded);
  EXPECT_TRUE(CdbTree.items.back().expanded);
}

TEST_F(CdbArxmlTree, FindInTreeAndMarkFromTheTree) {
  ASSERT_EQ(ImportCanDatabase(VISTREL_SOURCE_DIR "/arxml/tests/data/ecuc_golden.arxml", &CdbSignalTable, 1, 0), 6);
  RebuildCdbTree();
  CdbPopupContext = 2;
  CdbMainBrowser.node = "NoCanNodeName2";
  ASSERT_EQ(CdbTree_FindInTreeClick(), 1);
  ASSERT_GE(CdbTree.selected, 0);
  EXPECT_EQ(CdbTree.items[size_t(CdbTree.selected)].text, "NoCanNodeName2");
  EXPECT_EQ(CdbTree.items[size_t(CdbTree.selected)].xml, nullptr);
  // Mark all signals of the current row's message for transmission, then for reception again.
  CdbSignalTable.row = 4;
  CdbTree_MappingClick(0x20);
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MAPPING, 5), "4,4,I,T");
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MAPPING, 1), "0,16,I");
  CdbTree_MappingClick(0x10);
  EXPECT_EQ(CdbSignalTable.Cell(CDB_COL_MAPPING, 5), "4,4,I");
  CdbPopupContext = 0;
  CdbMainBrowser.node.clear();
}

}  // namespace
