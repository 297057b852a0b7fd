// The keyword matchers, the element-name table, the counting allocator and the tree records.
#include "arxml/arxml_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arxml_test_util.h"

namespace {

// A match needs the whole keyword at the cursor and then a permitted follower: 'n' refuses a
// character that would continue the name, '*' takes whatever comes, 0 is tried at the end of the
// text, and ':' wants that very character. A match moves the cursor by the keyword's length only,
// so "ComConfig:" consumes 9 and leaves the colon unread. A failure leaves the cursor where it
// was.
TEST(ArxmlKeywords, MatchAndLookup) {
  struct Case {
    const char* text;
    const char* keyword;
    char terminator;
    int result;
    int consumed;
  } cases[] = {
      {"ComConfigX", "ComConfig", 'n', 0, 0},  {"ComConfig.Sub", "ComConfig", 'n', 1, 9},
      {"ComConfigX", "ComConfig", '*', 1, 9},  {"ComConfig", "ComConfig", 0, 1, 9},
      {"ComConfig:", "ComConfig", ':', 1, 9},  {"ComConfig;", "ComConfig", ':', 0, 0},
      {"abc", "", '*', 1, 0},                  {"Com", "ComConfig", '*', 0, 0},
  };
  for (const Case& c : cases) {
    const char* cursor = c.text;
    EXPECT_EQ(MatchKeywordAt(&cursor, c.keyword, c.terminator), c.result) << c.text << " " << c.keyword;
    EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
  }
  // The row with null text ends the table. Its value 0 is also the answer for no match, so a real
  // keyword cannot use 0.
  const KeywordRow table[] = {{"alpha", 1}, {"sig", 7}, {nullptr, 0}};
  // The lookup steps over quotes around a keyword, and the cursor ends behind the closing one.
  const char* quoted = "\"sig\" rest";
  const char* cursor = quoted;
  EXPECT_EQ(LookupKeywordAt(&cursor, table, 'n'), 7);
  EXPECT_STREQ(cursor, " rest");
  // A missing closing quote is tolerated; the cursor must stop on the terminator and not run past
  // it.
  const char* unclosed = "\"sig";
  cursor = unclosed;
  EXPECT_EQ(LookupKeywordAt(&cursor, table, 'n'), 7);
  EXPECT_EQ(*cursor, '\0');
  // Empty quotes match no row, and the opening quote already looked at is given back.
  const char* empty = "\"\"";
  cursor = empty;
  EXPECT_EQ(LookupKeywordAt(&cursor, table, 'n'), 0);
  EXPECT_EQ(cursor, empty);
  cursor = "alpha2";
  EXPECT_EQ(LookupKeywordAt(&cursor, table, 'n'), 0);

  // One name is a prefix of the other, so the exact lookup has to compare to the end of the text:
  // 4 without the S, 3 with it, 0 for another last letter.
  EXPECT_EQ(LookupKeywordExact("AR-PACKAGE", ArxmlElementTable), 4);
  EXPECT_EQ(LookupKeywordExact("AR-PACKAGES", ArxmlElementTable), 3);
  EXPECT_EQ(LookupKeywordExact("AR-PACKAGEX", ArxmlElementTable), 0);
  // An id without a name yields an empty string, not null, so the result can be compared directly.
  EXPECT_STREQ(ArxmlElementName(0), "");
  EXPECT_STREQ(ArxmlElementName(344), "");
  EXPECT_STREQ(ArxmlElementName(178), "MODE-GROUP-REF");
  EXPECT_STREQ(ArxmlElementName(12), "FRAME-TRIGGERINGSS");
  // The hashed lookup agrees with the table walk for every row.
  int rows = 0;
  for (const KeywordRow* r = ArxmlElementTable; r->text; ++r, ++rows) {
    EXPECT_EQ(ArxmlElementIdOf(r->text), LookupKeywordExact(r->text, ArxmlElementTable)) << r->text;
    EXPECT_STREQ(ArxmlElementName(r->value), r->text);
  }
  EXPECT_EQ(rows, 346);
}

TEST(ArxmlAllocator, CountsPeaksAndForeignBlocks) {
  LogCapture log;
  // The counters span the whole process, so the checks are made against the values found at the
  // start.
  const int32_t blocks = Arxml_BlocksInUse(), bytes = Arxml_BytesInUse();
  char* s = Arxml_StrDup("hello");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks + 1);
  // Five characters and the terminator make 6 bytes.
  EXPECT_EQ(Arxml_BytesInUse(), bytes + 6);
  EXPECT_STREQ(Arxml_RegistryEntries().back().typeName, "CString");
  EXPECT_EQ(Arxml_StrDup(""), nullptr);
  EXPECT_EQ(Arxml_StrDup(nullptr), nullptr);
  void* p = Arxml_Alloc(10, "AVeryLongTypeNameIndeed");
  // The registry keeps the first 15 characters of a type name.
  EXPECT_STREQ(Arxml_RegistryEntries().back().typeName, "AVeryLongTypeNa");
  p = Arxml_Realloc(p, 1000);
  // Resizing replaces the old size in the count: 6 + 1000, not 6 + 10 + 1000.
  EXPECT_EQ(Arxml_BytesInUse(), bytes + 1006);
  // Only a lower bound holds here, as earlier work in the process may have set a higher peak.
  EXPECT_GE(Arxml_PeakBytes(), bytes + 1006);
  EXPECT_EQ(Arxml_RegistryEntries().back().size, 1000);
  Arxml_Free(p);
  Arxml_Free(s);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
  EXPECT_EQ(Arxml_BytesInUse(), bytes);
  EXPECT_TRUE(log.Lines().empty());
  // A block the import never allocated: reported, counters unchanged; null is silent.
  int local = 0;
  Arxml_Free(&local);
  Arxml_Free(nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("W: AUTOSAR-Import: Tried to free an unknown block of memory (0x"), std::string::npos);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
}

TEST(ArxmlAllocator, ManyLiveBlocksStayRegistered) {
  LogCapture log;
  const int32_t blocks = Arxml_BlocksInUse();
  std::vector<void*> live;
  for (int i = 0; i < 200010; ++i) live.push_back(Arxml_Alloc(4, "T"));
  EXPECT_EQ(Arxml_BlocksInUse(), blocks + 200010);
  EXPECT_GE(Arxml_PeakBlocks(), blocks + 200010);
  Arxml_Free(live.back());   // beyond the old fixed table: still known
  Arxml_Free(live.front());
  // The two ends are already freed, so the loop covers 1 to size - 2; freeing one again would be
  // logged and fail the last check.
  for (size_t i = 1; i + 1 < live.size(); ++i) Arxml_Free(live[i]);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
  EXPECT_TRUE(log.Lines().empty()) << log.All();
}

TEST(ArxmlTreeRecords, DeepAndCircularTreesAreFreedWhole) {
  LogCapture log;
  const int32_t blocks = Arxml_BlocksInUse();
  XmlNode* root = XMLNode_New(nullptr);
  XmlNode* n = root;
  // The append returns the child, so each pass goes one level down: the root and 250 descendants
  // give the depth of 251 expected below.
  for (int i = 0; i < 250; ++i) n = XMLNode_AppendChild(n, XMLNode_New("XmlNode"));
  XmlNode* attrib = XMLNode_New("XmlAttrib");
  // Name and value are blocks of the counting allocator because the tree's release frees them too;
  // the block count returning to its start depends on it.
  attrib->name = Arxml_StrDup("DEST");
  attrib->value = Arxml_StrDup("X");
  XMLNode_AppendAttrib(n, attrib);
  // The copy of "X" was allocated last, and linking the attribute adds no newer block.
  EXPECT_EQ(Arxml_NewestBlockNames(1), std::vector<std::string>{"CString"});
  XMLNode_ArmMessages();
  XMLNode_Free(root);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
  EXPECT_GE(XMLNode_PeakDepth(), 251);
  EXPECT_TRUE(log.Lines().empty());

  // A child list whose last member points back to the first: each child freed once, one report.
  root = XMLNode_New(nullptr);
  XmlNode* a = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  XMLNode_AppendChild(root, XMLNode_New(nullptr));
  XmlNode* c = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  c->next = a;
  XmlNode* other = XMLNode_New(nullptr);
  XmlNode* d = XMLNode_AppendChild(other, XMLNode_New(nullptr));
  // The shortest ring, a node that is its own successor.
  d->next = d;
  // Two damaged trees are freed after a single arming, yet the log must hold one line in total.
  XMLNode_ArmMessages();
  XMLNode_Free(root);
  XMLNode_Free(other);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
  ASSERT_EQ(log.Lines().size(), 1u) << log.All();
  EXPECT_EQ(log.Lines()[0], "E: XMLNode_Free(children): Circular pointer reference !");

  // Freeing a child unlinks it from its parent and siblings.
  root = XMLNode_New(nullptr);
  XmlNode* x = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  XmlNode* y = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  XmlNode* z = XMLNode_AppendChild(root, XMLNode_New(nullptr));
  // Freeing the middle child must join its neighbours in both directions; freeing the first one
  // below must also move the parent's firstChild.
  XMLNode_Free(y);
  EXPECT_EQ(x->next, z);
  EXPECT_EQ(z->prev, x);
  XMLNode_Free(x);
  EXPECT_EQ(root->firstChild, z);
  XMLNode_Free(root);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
  EXPECT_EQ(XMLNode_AppendChild(nullptr, z), nullptr);
}

TEST(ArxmlTreeRecords, SetsKeepOrderAndEnd) {
  const int32_t blocks = Arxml_BlocksInUse();
  XmlNode a{}, b{}, c{};
  XmlSet set = nullptr;
  XmlNode* cursor = nullptr;
  // A null set is simply empty, and a null cursor asks for the first member.
  EXPECT_EQ(XmlSet_Next(set, &cursor), 0);
  XmlSet_Add(&set, &a);
  XmlSet_Add(&set, &b);
  EXPECT_TRUE(XmlSet_Contains(set, &b));
  EXPECT_FALSE(XmlSet_Contains(set, &c));
  std::vector<XmlNode*> seen;
  while (XmlSet_Next(set, &cursor)) seen.push_back(cursor);
  // Members are compared by address: the set refers to the caller's nodes and holds no copies, in
  // the order they were added.
  EXPECT_EQ(seen, (std::vector<XmlNode*>{&a, &b}));
  EXPECT_EQ(cursor, &b);   // the end keeps the cursor on the last node
  // A cursor that is not a member ends the walk instead of starting it again.
  cursor = &c;
  EXPECT_EQ(XmlSet_Next(set, &cursor), 0);
  EXPECT_EQ(Arxml_RegistryEntries().back().typeName, std::string("XmlSet"));
  // Clearing takes the variable's address so that it can reset it to null, leaving an empty set.
  XmlSet_Clear(&set);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
}

}  // namespace
