// Queries over an imported tree: paths and references, display texts, path texts, components,
// walk orders, child search keys and the resolution of references across files.
#include "arxml/arxml_query.h"

#include <gtest/gtest.h>

#include <cstring>

#include "arxml_test_util.h"

namespace {

using ArxmlQuery = ArxmlFixture;

// The definition of a path search: the first node, breadth first, whose chain matches the path.
XmlNode* FirstMatchOnEveryChain(XmlNode* root, const char* path) {
  // Carries the path in and the found node out, since the visitor has no captures and sees only
  // the void pointer.
  struct State {
    const char* path;
    XmlNode* found;
  } st{path, nullptr};
  XMLNode_WalkBreadthFirst(
      root,
      [](const XmlNode* r, XmlNode* n, int, void* d) -> int {
        auto* s = static_cast<State*>(d);
        // The visitor's result steers the walk: 1 goes on to the next node, 0 ends it. Stopping at
        // the first match matters, because a later one would otherwise overwrite it.
        if (!XMLNode_MatchesPath(r, n, s->path)) return 1;
        s->found = n;
        return 0;
      },
      &st);
  return st.found;
}

// Two signals are both named Sig, one in Pkg and one in its sub-package Sub, so a search that
// looks at the last name alone finds the wrong one. ZZ-UNKNOWN stands between DEFINITION-REF and
// VALUE for the child search to step over.
const char kPkgDoc[] = R"(<?xml version="1.0"?>
<AUTOSAR>
  <AR-PACKAGES>
    <AR-PACKAGE>
      <SHORT-NAME>Pkg</SHORT-NAME>
      <ELEMENTS>
        <I-SIGNAL><SHORT-NAME>Sig</SHORT-NAME><LENGTH>8</LENGTH></I-SIGNAL>
        <ECUC-TEXTUAL-PARAM-VALUE>
          <DEFINITION-REF DEST="ECUC-PARAM">/A/B</DEFINITION-REF>
          <ZZ-UNKNOWN>u</ZZ-UNKNOWN>
          <VALUE>v</VALUE>
        </ECUC-TEXTUAL-PARAM-VALUE>
      </ELEMENTS>
      <SUB-PACKAGES>
        <AR-PACKAGE><SHORT-NAME>Sub</SHORT-NAME><ELEMENTS><I-SIGNAL><SHORT-NAME>Sig</SHORT-NAME></I-SIGNAL></ELEMENTS></AR-PACKAGE>
      </SUB-PACKAGES>
    </AR-PACKAGE>
  </AR-PACKAGES>
</AUTOSAR>
)";

TEST_F(ArxmlQuery, PathsReferencesAndTexts) {
  ArxmlImportSlot* s = Arxml_ImportFile(WriteTempXml(kPkgDoc, "file.arxml").c_str(), 0, nullptr);
  ASSERT_TRUE(s && s->root);
  XmlNode* root = s->root;
  // In a dotted path each step is an element name, and a colon adds the short name it must have.
  XmlNode* elements = XMLNode_FindByPath(root, ".AUTOSAR.AR-PACKAGES.AR-PACKAGE:Pkg.ELEMENTS");
  ASSERT_TRUE(elements);
  EXPECT_EQ(elements->id, AX_ELEMENTS);
  // A slash path lists short names only, so /Pkg is the AR-PACKAGE itself and containers such as
  // ELEMENTS do not appear in it.
  XmlNode* pkg = XMLNode_FindByPath(root, "/Pkg");
  EXPECT_EQ(pkg, elements->parent);
  EXPECT_EQ(XMLNode_FindByPath(root, ".AUTOSAR.AR-PACKAGES"), root->firstChild);
  XmlNode* sig = XMLNode_FindByPath(root, "/Pkg/Sig");
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->parent, elements);
  XmlNode* subSig = XMLNode_FindByPath(root, "/Pkg/Sub/Sig");
  ASSERT_TRUE(subSig);
  EXPECT_NE(subSig, sig);
  // The index, the walk and the plain definition agree, also on misses and on paths the index does
  // not take.
  for (const char* p : {"/Pkg", "/Pkg/Sig", "/Pkg/Sub/Sig", "/Pkg/Nope", "/", "//Pkg", "/Pkg/", "Pkg", "/Pkg.ELEMENTS",
                        ".AUTOSAR.AR-PACKAGES.AR-PACKAGE:Pkg.ELEMENTS.I-SIGNAL:Sig", ".AUTOSAR.AR-PACKAGES.AR-PACKAGE:.ELEMENTS",
                        ".AUTOSAR.AR-PACKAGES.AR-PACKAGE.SUB-PACKAGES.AR-PACKAGE:Sub", ".AUTOSAR/Pkg/Sub", ".AUTOSAR:.AR-PACKAGES",
                        ".I-SIGNAL", "/Sig", ".AUTOSAR.AR-PACKAGES.AR-PACKAGE.ELEMENTS.I-SIGNAL.LENGTH", ""}) {
    // Compares node pointers, so another node of the same name is a failure, and a miss must be
    // null in both searches.
    EXPECT_EQ(XMLNode_FindByPath(root, p), XMLNode_FindByPathWalk(root, p)) << p;
    EXPECT_EQ(XMLNode_FindByPathWalk(root, p), FirstMatchOnEveryChain(root, p)) << p;
  }

  char buf[256];
  // ELEMENTS has no short name and adds nothing to the slash form, which therefore equals that of
  // its package. Mode 1 writes the element names instead.
  ASSERT_TRUE(XMLNode_PathText(root, elements, 0, sizeof buf, buf));
  EXPECT_STREQ(buf, "/Pkg");
  ASSERT_TRUE(XMLNode_PathText(root, elements, 1, sizeof buf, buf));
  EXPECT_STREQ(buf, ".AUTOSAR.AR-PACKAGES.AR-PACKAGE:.ELEMENTS");
  // Neither the root nor anything above it has a short name, so there is no slash path to give.
  EXPECT_FALSE(XMLNode_PathText(root, root, 0, sizeof buf, buf));
  // The full text /Pkg/Sub/Sig has 12 characters and needs 13 bytes with its terminator; /Pkg/Sub
  // needs 9 and fits. The call still reports success, so the result does not tell a caller that
  // the path was cut.
  EXPECT_TRUE(XMLNode_PathText(root, subSig, 0, 12, buf));   // a step that does not fit is left out
  EXPECT_STREQ(buf, "/Pkg/Sub");

  EXPECT_STREQ(XMLNode_DisplayText(pkg), "AR-PACKAGE:Pkg");
  XmlNode* param = XMLNode_FindChild(elements, AX_ECUC_TEXTUAL_PARAM_VALUE);
  XmlNode* def = XMLNode_FindChild(param, AX_DEFINITION_REF);
  EXPECT_STREQ(XMLNode_DisplayText(def), "DEFINITION-REF: DEST=ECUC-PARAM val=/A/B");
  // Both pointers are held without a copy while two more calls are made.
  const char* t1 = XMLNode_DisplayText(root);
  const char* t2 = XMLNode_DisplayText(pkg);
  XMLNode_DisplayText(def);
  XMLNode_DisplayText(sig);
  EXPECT_STREQ(t1, "AUTOSAR");   // four results stay valid side by side
  EXPECT_STREQ(t2, "AR-PACKAGE:Pkg");

  // Child keys: two ids at once; an unknown element is never taken.
  XmlNode* c = nullptr;
  // The order of the ids in the key does not matter: DEFINITION-REF comes first in the document
  // and is found first, although AX_VALUE is named first.
  ASSERT_TRUE(XMLNode_FirstChild(param, ArxmlKey(AX_VALUE, AX_DEFINITION_REF), &c));
  EXPECT_EQ(c, def);
  // The node pointer is both input and output: the search goes on behind the child it holds, here
  // past ZZ-UNKNOWN to VALUE. At the end it is set to null.
  ASSERT_TRUE(XMLNode_NextChild(param, ArxmlKey(AX_VALUE, AX_DEFINITION_REF), &c));
  EXPECT_EQ(c->id, AX_VALUE);
  EXPECT_FALSE(XMLNode_NextChild(param, ArxmlKey(AX_VALUE, AX_DEFINITION_REF), &c));
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(XMLNode_FirstChild(param, ArxmlKey(AX_VALUE), &c));
  EXPECT_EQ(c->id, AX_VALUE);
  EXPECT_EQ(XMLNode_FindAncestor(def, AX_AUTOSAR), root);
  // The search starts at the parent, so a node is not its own ancestor even when its id matches.
  EXPECT_EQ(XMLNode_FindAncestor(root, AX_AUTOSAR), nullptr);
  EXPECT_TRUE(XMLNode_ShortNameIs(pkg, "Pkg"));
  // A null text matches a node without a short name; for values below, null and the empty text
  // both match a missing value.
  EXPECT_TRUE(XMLNode_ShortNameIs(root, nullptr));
  EXPECT_TRUE(XMLNode_ValueIs(nullptr, nullptr));
  EXPECT_TRUE(XMLNode_ValueIs(root, nullptr));
  EXPECT_TRUE(XMLNode_ValueIs(root, ""));
  EXPECT_TRUE(XMLNode_ValueIs(def, "/A/B"));

  // References across files: the file-name prefix picks the slot.
  ArxmlImportSlot* other = Arxml_ImportFile(WriteTempXml(kPkgDoc, "other.arxml").c_str(), 0, nullptr);
  // Receives the part of the reference behind the file-name prefix, or the whole reference when it
  // has no prefix.
  const char* rest = nullptr;
  EXPECT_EQ(Arxml_ResolveReference("file.arxml:/Pkg/Sig", &rest), s);
  EXPECT_STREQ(rest, "/Pkg/Sig");
  EXPECT_EQ(Arxml_ResolveReference("/Pkg/Sig", &rest), other);   // found in both: the last slot
  EXPECT_STREQ(rest, "/Pkg/Sig");
  EXPECT_EQ(Arxml_ResolveReference("/Pkg/None", &rest), nullptr);
}

TEST(ArxmlPathText, ComponentsAndSuffixes) {
  char buf[64];
  // Indices from 0 count from the front, negative ones from the end with -1 as the last. Out of
  // range, as 5 or -4 with three components, gives an empty text and length 0. A colon does not
  // separate, so B:c stays whole.
  struct Get {
    const char* text;
    int n;
    const char* result;
  } gets[] = {{"/Pkg/Sub/Name", 0, "Pkg"}, {"/Pkg/Sub/Name", -1, "Name"}, {"/Pkg/Sub/Name", -2, "Sub"},
              {"/Pkg/Sub/Name", 5, ""},    {".A.B:c", 1, "B:c"},        {"/Pkg/Sub/Name", -4, ""}};
  for (const Get& g : gets) {
    EXPECT_EQ(ArxmlPath_GetComponent(g.text, g.n, buf, sizeof buf), int(std::strlen(g.result))) << g.text << g.n;
    EXPECT_STREQ(buf, g.result);
  }
  // Slash and dot both separate, and empty parts are not counted: a, b and c make 3.
  EXPECT_EQ(ArxmlPath_CountComponents("/a//b.c/"), 3);
  // Here the empty part between the two slashes does take an index: a is 0, the empty part 1 and b
  // 2.
  EXPECT_EQ(ArxmlPath_FindComponent("/a//b", "b"), 2);
  EXPECT_EQ(ArxmlPath_FindComponent("/a/bc", "b"), -1);
  // The word must be the whole last component, starting at a separator or at the beginning of the
  // text, so XComBitSize does not end with ComBitSize.
  struct Ends {
    const char* text;
    const char* word;
    int result;
  } ends[] = {{"/Com/ComBitSize", "ComBitSize", 1}, {"/Com/XComBitSize", "ComBitSize", 0}, {"ComBitSize", "ComBitSize", 1},
              {"a.ComBitSize", "ComBitSize", 1},    {"BitSize", "ComBitSize", 0},         {nullptr, "x", 0}};
  for (const Ends& e : ends) EXPECT_EQ(ArxmlPath_EndsWith(e.text, e.word), e.result) << (e.text ? e.text : "null");
  // The row with the null name ends the table. ComIPdu also occurs inside the first path, but only
  // its last component counts, so the result is 2.
  const KeywordRow table[] = {{"ComIPdu", 1}, {"ComIPduDirection", 2}, {nullptr, 0}};
  EXPECT_EQ(ArxmlPath_LookupSuffix("/Com/ComIPdu/ComIPduDirection", table), 2);
  EXPECT_EQ(ArxmlPath_LookupSuffix("/Com/ComIPdu", table), 1);
  // Each part between hyphens keeps its first letter as a capital, the rest becomes lower case and
  // the hyphens go.
  EXPECT_STREQ(Arxml_XmlToUmlName("SHORT-NAME"), "ShortName");
  EXPECT_STREQ(Arxml_XmlToUmlName("I-SIGNAL-I-PDU"), "ISignalIPdu");
  EXPECT_STREQ(Arxml_XmlToUmlName("L-2"), "L2");
}

TEST(ArxmlWalks, OrdersAndIndices) {
  // Built by hand without an import: root has the children a and b, and a has the child a1.
  XmlNode* root = XMLNode_New(nullptr);
  XmlNode* a = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  XmlNode* b = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  XmlNode* a1 = XMLNode_AppendChild(a, XMLNode_New(nullptr));
  auto order = [&](bool breadth) {
    std::vector<std::pair<XmlNode*, int>> seen;
    XmlVisitor v = [](const XmlNode*, XmlNode* n, int depth, void* d) -> int {
      static_cast<std::vector<std::pair<XmlNode*, int>>*>(d)->push_back({n, depth});
      return 1;
    };
    if (breadth)
      XMLNode_WalkBreadthFirst(root, v, &seen);
    else
      XMLNode_WalkDepthFirst(root, v, &seen);
    return seen;
  };
  using V = std::vector<std::pair<XmlNode*, int>>;
  // Depth first takes the last sibling first, so b comes before a; breadth first keeps the
  // document order.
  EXPECT_EQ(order(false), (V{{root, 0}, {b, 1}, {a, 1}, {a1, 2}}));
  EXPECT_EQ(order(true), (V{{root, 0}, {a, 1}, {b, 1}, {a1, 2}}));
  // Positions count from 1 in the order of the walk, with 1 choosing breadth first and 0 depth
  // first: a1 is fourth in the one, a third in the other. A node outside the given subtree, as b
  // under a, gives -1.
  EXPECT_EQ(XMLNode_VisitIndex(root, a1, 1), 4);
  EXPECT_EQ(XMLNode_VisitIndex(root, a, 0), 3);
  EXPECT_EQ(XMLNode_VisitIndex(a, b, 0), -1);
  // These nodes belong to no import slot, so the test has to free them itself.
  XMLNode_Free(root);
}

}  // namespace
