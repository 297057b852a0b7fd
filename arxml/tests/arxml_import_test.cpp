// Files into import slots through expat: slots and re-imports, character data, attributes, the
// element stack, the list file, unknown names and parse errors.
#include "arxml/arxml_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "arxml/arxml_query.h"
#include "arxml_test_util.h"

namespace {

using ArxmlImport = ArxmlFixture;

std::vector<std::pair<ArxmlImportSlot*, int>> released;
void OnReleased(ArxmlImportSlot* slot, int reason) { released.push_back({slot, reason}); }

int SlotIndex(const ArxmlImportSlot* s) {
  for (int i = 0; i < ARXML_SLOTS; ++i)
    if (Arxml_GetSlot(i) == s) return i;
  return -1;
}

TEST_F(ArxmlImport, SlotsAndReimport) {
  LogCapture log;
  const int32_t blocks = Arxml_BlocksInUse();
  std::vector<std::string> paths;
  for (int i = 0; i < 21; ++i)
    paths.push_back(WriteTempXml("<AUTOSAR><AR-PACKAGES/></AUTOSAR>", ("f" + std::to_string(i) + ".arxml").c_str()));
  ArxmlImportSlot* first = Arxml_ImportFile(paths[0].c_str(), 0, OnReleased);
  ArxmlImportSlot* second = Arxml_ImportFile(paths[1].c_str(), 0, OnReleased);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(SlotIndex(first), 0);
  EXPECT_EQ(SlotIndex(second), 1);
  EXPECT_STREQ(Arxml_SlotFileName(second), "f1.arxml");
  EXPECT_EQ(Arxml_SlotOfRoot(second->root), second);
  // The same path again: its old slot is told and released, the lowest free slot taken.
  Arxml_ReleaseSlot(first);
  released.clear();
  ArxmlImportSlot* again = Arxml_ImportFile(paths[1].c_str(), 0, OnReleased);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].second, ARXML_RELEASE_REIMPORT);
  EXPECT_EQ(SlotIndex(again), 0);
  EXPECT_EQ(Arxml_GetSlot(1), nullptr);
  for (int i = 2; i < 21; ++i) Arxml_ImportFile(paths[size_t(i)].c_str(), 0, nullptr);
  EXPECT_STREQ(Arxml_SlotFileName(Arxml_GetSlot(19)), "f20.arxml");
  // Twenty slots hold twenty other files: a 21st finds none, and nothing is logged for it.
  const size_t lines = log.Lines().size();
  EXPECT_EQ(Arxml_ImportFile(paths[0].c_str(), 0, nullptr), nullptr);
  EXPECT_EQ(log.Lines().size(), lines);
  Arxml_ReleaseAllSlots();
  EXPECT_EQ(Arxml_BlocksInUse(), blocks);
  EXPECT_EQ(Arxml_GetSlot(0), nullptr);
  EXPECT_EQ(Arxml_ImportFile((TempDbcDir() + "absent.arxml").c_str(), 0, nullptr), nullptr);
  EXPECT_NE(log.All().find("W: AUTOSAR-Import: Failed to open '"), std::string::npos);
}

TEST_F(ArxmlImport, CharacterDataAndAttributes) {
  std::string attribs;
  for (int i = 0; i < 120; ++i) attribs += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
  const std::string big(2000, 'q');
  std::string chunked;   // entity references make expat deliver the text in pieces
  for (int i = 0; i < 20; ++i) chunked += std::string(99, 'r') + "&amp;";
  std::string doc = "<AUTOSAR" + attribs + ">\n  <DESC>x<L-2/>y</DESC>\n  <VT>  \n\t </VT>\n  <V>" + big + "</V>\n  <SD>" +
                    chunked + "</SD>\n  <SHORT-NAME>  Name with  blanks </SHORT-NAME>\n</AUTOSAR>\n";
  ArxmlImportSlot* s = Arxml_ImportFile(WriteTempXml(doc).c_str(), 0, nullptr);
  ASSERT_TRUE(s && s->root);
  int count = 0;
  for (XmlNode* a = s->root->firstAttrib; a; a = a->next) ++count;
  EXPECT_EQ(count, 100);
  EXPECT_EQ(s->attributes, 100);
  EXPECT_STREQ(XMLNode_GetAttribute(s->root, "a99"), "v99");
  EXPECT_EQ(XMLNode_GetAttribute(s->root, "a100"), nullptr);
  EXPECT_STREQ(XMLNode_FindChild(s->root, 37)->value, "y");   // DESC: x, <L-2/>, y
  EXPECT_EQ(XMLNode_FindChild(s->root, 66)->value, nullptr);  // VT: blanks only
  // The first 1000 characters, whether expat hands the text over in one piece or in many.
  EXPECT_EQ(std::string(XMLNode_FindChild(s->root, 70)->value), std::string(1000, 'q'));
  std::string sd = XMLNode_FindChild(s->root, 95)->value;
  EXPECT_EQ(sd.size(), 1000u);
  EXPECT_EQ(sd.substr(0, 100), std::string(99, 'r') + "&");
  EXPECT_STREQ(XMLNode_ShortName(s->root), "Name with  blanks ");
}

TEST_F(ArxmlImport, StackUnknownNamesAndListFile) {
  LogCapture log;
  std::string deep, close;
  for (int i = 0; i < 25; ++i) deep += "<DESC>", close += "</DESC>";
  std::string doc = "<AUTOSAR><AR-PACKAGES><AR-PACKAGE><ZZ-NEW-THING/><ZZ-NEW-THING/>" + deep + "t" + close +
                    "</AR-PACKAGE></AR-PACKAGES></AUTOSAR>";
  std::string path = WriteTempXml(doc, "data.ARXML");
  ArxmlImportSlot* s = Arxml_ImportFile(path.c_str(), ARXML_FLAG_LIST_FILE, nullptr);
  ASSERT_TRUE(s);
  const std::string all = log.All();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t p = all.find(what); p != std::string::npos; p = all.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("W: AUTOSAR-Import: Unknown element \"ZZ-NEW-THING\" in " + path + " line 1"), 1u);
  EXPECT_EQ(count("Element-stack-overflow from \"DESC\""), 1u);
  EXPECT_EQ(count("Element-stack-underflow from \""), 1u);
  EXPECT_NE(all.find("I: AUTOSAR-Import: Read " + std::to_string(doc.size()) + " bytes from " + path + " ."), std::string::npos);
  // The whole depth is in the tree.
  XmlNode* pkg = XMLNode_FindByPath(s->root, ".AUTOSAR.AR-PACKAGES.AR-PACKAGE");
  ASSERT_TRUE(pkg);
  EXPECT_STREQ(XMLNode_ElementName(pkg->firstChild), "ZZ-NEW-THING");
  int depth = 0;
  XmlNode* n = XMLNode_FindChild(pkg, 37);
  for (; n && n->firstChild; n = n->firstChild) ++depth;
  EXPECT_EQ(depth, 24);
  EXPECT_STREQ(n->value, "t");
  // The list file beside the file: prefixes by depth, the summary.
  std::ifstream in(TempDbcDir() + "data.xml_list");
  std::stringstream text;
  text << in.rdbuf();
  const std::string list = text.str();
  EXPECT_EQ(list.rfind("Importing from " + path + " ..\n  AUTOSAR import tool compiled ", 0), 0u);
  EXPECT_NE(list.find("\nXML node summary (tree):\nAUTOSAR: 0 attribs, line 1\n |-AR-PACKAGES: 0 attribs, line 1\n"
                      " | |-AR-PACKAGE: 0 attribs, line 1\n | | |-ZZ-NEW-THING"),
            std::string::npos);
  EXPECT_NE(list.find("\nSummary for " + path + ":\n " + std::to_string(doc.size()) +
                      " bytes read, allocated 30 nodes, 0 attributes, 1 values, 3 strings,\n"),
            std::string::npos);
  // Other extensions get no list file.
  std::string txt = WriteTempXml("<AUTOSAR/>", "plain.txt");
  ASSERT_TRUE(Arxml_ImportFile(txt.c_str(), ARXML_FLAG_LIST_FILE, nullptr));
  EXPECT_FALSE(std::ifstream(TempDbcDir() + "plain.xml_list").good());
}

TEST_F(ArxmlImport, ParseErrorsKeepTheSlot) {
  LogCapture log;
  std::string path = WriteTempXml("<AUTOSAR><AR-PACKAGES>\n<AR-PACKAGE></AR-PACKAGES></AUTOSAR>", "broken.arxml");
  ArxmlImportSlot* s = Arxml_ImportFile(path.c_str(), 0, nullptr);
  ASSERT_TRUE(s && s->root);
  EXPECT_EQ(XMLNode_FindByPath(s->root, ".AUTOSAR.AR-PACKAGES.AR-PACKAGE") != nullptr, true);
  EXPECT_NE(log.All().find("W: AUTOSAR-Import: Parse error at line 2, mismatched tag in " + path), std::string::npos);
  EXPECT_NE(log.All().find("I: AUTOSAR-Import: Read "), std::string::npos);
  // A truncated document that fills whole read blocks is still reported.
  std::string doc = "<AUTOSAR><DESC>" + std::string(ARXML_READ_BLOCK * 2 - 15, 'x');
  ASSERT_EQ(doc.size() % ARXML_READ_BLOCK, 0u);
  ASSERT_TRUE(Arxml_ImportFile(WriteTempXml(doc, "cut.arxml").c_str(), 0, nullptr));
  EXPECT_NE(log.All().find("W: AUTOSAR-Import: Parse error at line 1, no element found in " + TempDbcDir() + "cut.arxml"), std::string::npos) << log.All();
  // An external entity is never fetched.
  std::string secret = WriteTempXml("SECRET", "secret.txt");
  std::string xxe = "<!DOCTYPE AUTOSAR [<!ENTITY e SYSTEM \"file://" + secret + "\">]><AUTOSAR><DESC>&e;</DESC></AUTOSAR>";
  ArxmlImportSlot* x = Arxml_ImportFile(WriteTempXml(xxe, "xxe.arxml").c_str(), 0, nullptr);
  ASSERT_TRUE(x && x->root);
  XmlNode* desc = XMLNode_FindChild(x->root, 37);
  EXPECT_TRUE(!desc || !desc->value || std::string(desc->value).find("SECRET") == std::string::npos);
}

// Files that name their encoding as most tools write it: the aliases of the encodings expat reads
// are read as those encodings, and so is Windows-1252; any other name is refused, and the log says
// how much of the file was read before the parse stopped.
TEST_F(ArxmlImport, EncodingNamesOfTheEncodingsExpatReads) {
  const std::string filler(3 * ARXML_READ_BLOCK, ' ');
  const struct {
    const char* encoding;
    const char* text;       // the SHORT-NAME's bytes in the file
    const char* expected;   // as the tree holds it (UTF-8); null: the file is refused
  } cases[] = {
      {"US-ASCII", "Plain", "Plain"},       {"ASCII", "Plain", "Plain"},
      {"ascii", "Plain", "Plain"},          {"UTF8", "W\xc3\xa4rme", "W\xc3\xa4rme"},
      {"utf_8", "W\xc3\xa4rme", "W\xc3\xa4rme"}, {"latin1", "W\xe4rme", "W\xc3\xa4rme"},
      {"ISO_8859-1", "W\xe4rme", "W\xc3\xa4rme"}, {"L1", "\xb0" "C", "\xc2\xb0" "C"},
      {"ASCII", "W\xe4rme", nullptr},      {"Klingon", "Plain", nullptr},
      // Windows-1252, which expat lacks: its own characters from 0x80 to 0x9F; an unassigned byte
      // is malformed.
      {"windows-1252", "\x80 W\xe4rme \x9c", "\xe2\x82\xac W\xc3\xa4rme \xc5\x93"},
      {"CP1252", "\x84" "x\x93", "\xe2\x80\x9ex\xe2\x80\x9c"},
      {"Windows-1252", "a\x81", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.text);
    LogCapture log;
    const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>\n<AUTOSAR><SHORT-NAME>" +
                            c.text + "</SHORT-NAME><DESC>" + filler + "</DESC></AUTOSAR>\n";
    const std::string path = WriteTempXml(doc, "encoding.arxml");
    ArxmlImportSlot* s = Arxml_ImportFile(path.c_str(), 0, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->parseFailed, c.expected ? 0 : 1);
    if (c.expected) {
      ASSERT_TRUE(s->root);
      EXPECT_STREQ(XMLNode_ShortName(s->root), c.expected);
      EXPECT_NE(log.All().find("I: AUTOSAR-Import: Read " + std::to_string(doc.size()) + " bytes from " + path + " ."),
                std::string::npos);
    } else {
      EXPECT_NE(log.All().find("I: AUTOSAR-Import: Read " + std::to_string(ARXML_READ_BLOCK) + " of the " +
                               std::to_string(doc.size()) + " bytes of " + path + " ."),
                std::string::npos)
          << log.All();
    }
    Arxml_ReleaseAllSlots();
  }
}

}  // namespace
