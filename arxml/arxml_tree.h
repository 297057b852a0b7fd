// arxml_tree.h — the element tree of an imported AUTOSAR XML file, the table of known element
// names with the keyword matchers, and the import's own block-counting allocator.
// Every record and text of an element tree, and every block the XML parser allocates, is a block
// of this allocator: it keeps a registry of live blocks (in allocation order) with a short type
// name, so that bytes and blocks in use, their peaks and what a release left behind can be shown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One record per XML element and, with the same layout, per attribute.
struct XmlNode {
  XmlNode* parent;        // enclosing element; null for a root and for attributes
  XmlNode* firstChild;    // children chained through next/prev
  XmlNode* firstAttrib;   // attributes chained through next/prev
  XmlNode* next;
  XmlNode* prev;
  int32_t id;             // 1..343 a known element, 0 unknown elements and attributes
  char* name;             // unknown elements and attributes only
  char* value;            // character data (element) or value (attribute)
  void* treeNode;         // the visual tree node showing this element, null until shown
};
using XmlAttrib = XmlNode;

// A set of nodes (not owned): a doubly linked list of cells; the set is its first cell.
struct XmlSetCell {
  XmlNode* node;
  XmlSetCell* next;
  XmlSetCell* prev;
};
using XmlSet = XmlSetCell*;

// Keyword tables: {text, value} rows ended by a null text.
struct KeywordRow {
  const char* text;
  int32_t value;
};

constexpr int ARXML_MAX_ELEMENT_ID = 343;
extern const KeywordRow ArxmlElementTable[];   // 346 rows and the end row

// Element ids used by the queries and the extraction.
enum ArxmlElementId {
  AX_AUTOSAR = 1, AX_AR_PACKAGES = 3, AX_AR_PACKAGE = 4, AX_SHORT_NAME = 5, AX_ELEMENTS = 6,
  AX_CAN_CLUSTER = 7, AX_FRAME = 36, AX_SUB_PACKAGES = 58, AX_ECUC_VALUE_COLLECTION = 71,
  AX_ECUC_MODULE_CONFIGURATION_VALUES = 74, AX_ECUC_CONTAINER_VALUE = 77, AX_ECUC_NUMERICAL_PARAM_VALUE = 78,
  AX_ECUC_TEXTUAL_PARAM_VALUE = 79, AX_ECUC_REFERENCE_VALUE = 80, AX_DEFINITION_REF = 81, AX_CONTAINERS = 84,
  AX_PARAMETER_VALUES = 85, AX_SUB_CONTAINERS = 86, AX_REFERENCE_VALUES = 87, AX_CAN_FRAME = 271, AX_VALUE = 299,
  AX_VALUE_REF = 301, AX_COMPONENT_IMPLEMENTATION_REF = 332
};

// Keyword matching. Terminator 'n': the keyword must not be followed by a letter, digit or '_';
// '*': anything may follow; any other (0 included): that character or the end of the text.
int MatchKeywordAt(const char** cursor, const char* keyword, char terminator);
int LookupKeywordAt(const char** cursor, const KeywordRow* table, char terminator);
int LookupKeywordExact(const char* text, const KeywordRow* table);
const char* ArxmlElementName(int id);   // "" for ids without a row
int ArxmlElementIdOf(const char* name);  // LookupKeywordExact over the element table, by a hash

// Allocator. Type names are cut to 15 characters.
void* Arxml_Alloc(size_t size, const char* typeName);
void* Arxml_ParserMalloc(size_t size);   // type "Expat"
void* Arxml_Realloc(void* block, size_t size);
void  Arxml_Free(void* block);
char* Arxml_StrDup(const char* text);    // "CString"; null for a null or empty text
void  Arxml_ClearRegistry();             // at program start (Arxml_Init) only

struct ArxmlBlockEntry {
  void* address;
  int32_t size;
  char typeName[16];
};
int32_t Arxml_BytesInUse();
int32_t Arxml_BlocksInUse();
int32_t Arxml_PeakBytes();
int32_t Arxml_PeakBlocks();
std::vector<ArxmlBlockEntry> Arxml_RegistryEntries();   // oldest first
// The leftover report: the type names of the newest n blocks still registered, newest first,
// "XmlNode:" and the element name for element records.
std::vector<std::string> Arxml_NewestBlockNames(int n);

// Tree records.
XmlNode* XMLNode_New(const char* typeName);
XmlNode* XMLNode_AppendChild(XmlNode* parent, XmlNode* child);
void     XMLNode_AppendAttrib(XmlNode* node, XmlNode* attrib);
void     XMLNode_Free(XmlNode* node);
void     XMLNode_ArmMessages();           // the one-shot message flag, set again per file import
int      XMLNode_PeakDepth();

XmlSetCell* XmlSet_NewCell();
XmlSetCell* XmlSet_Add(XmlSet* set, XmlNode* node);
void        XmlSet_Clear(XmlSet* set);
int         XmlSet_Next(XmlSet set, XmlNode** cursor);
XmlSetCell* XmlSet_Find(XmlSet set, const XmlNode* node);
int         XmlSet_Contains(XmlSet set, const XmlNode* node);
