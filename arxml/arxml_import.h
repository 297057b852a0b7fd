// arxml_import.h — reads an AUTOSAR XML file through expat into an element tree; up to 20 files
// are kept side by side in import slots until the same file is imported again or all are released.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "arxml/arxml_tree.h"

struct ArxmlImportSlot;
struct ArxmlPathIndex;   // short-name paths to nodes, built once per slot (arxml_query.cpp)

// Called with reason 1 before a slot is released because its file is imported again.
using ArxmlImportCallback = void (*)(ArxmlImportSlot* slot, int reason);
constexpr int ARXML_RELEASE_REIMPORT = 1;
constexpr int ARXML_SLOTS = 20, ARXML_STACK = 20, ARXML_MAX_ATTRIBS = 100, ARXML_READ_BLOCK = 8192;
constexpr int ARXML_FLAG_LIST_FILE = 1;
// The largest file imported, as for DBC files; the tree takes several times the file's size.
constexpr int64_t ARXML_FILE_CAP = int64_t(256) << 20;

struct ArxmlStackEntry {
  int32_t id;
  char name[80];
};

struct ArxmlImportSlot {
  int32_t inUse;
  int32_t flags;
  FILE* listFile;
  char path[255];
  char charData[1024];
  int32_t pending;
  ArxmlStackEntry stack[ARXML_STACK];
  int32_t depth;
  int32_t overflowReported;
  int32_t underflowReported;
  XmlNode* root;
  XmlNode* current;
  int32_t signalsTotal;
  int32_t messagesTotal;
  int32_t nodes;
  int32_t attributes;
  int32_t values;
  int32_t strings;
  ArxmlImportCallback callback;
  void* parser;
  uint32_t extractionFlags;
  ArxmlPathIndex* index;   // search index of this slot's tree, null until first asked for
  int32_t parseFailed;     // the file could not be read or parsed to its end: the tree is partial
};

void Arxml_Init();
ArxmlImportSlot* Arxml_ImportFile(const char* path, int flags, ArxmlImportCallback callback);
// Why the last Arxml_ImportFile gave no slot, or a slot with a partial tree (parse or read error);
// empty after a complete read.
const std::string& Arxml_LastFailure();
void Arxml_ReleaseSlot(ArxmlImportSlot* slot);
void Arxml_ReleaseAllSlots();
ArxmlImportSlot* Arxml_GetSlot(int n);
ArxmlImportSlot* Arxml_SlotOfRoot(const XmlNode* node);
const char* Arxml_SlotFileName(const ArxmlImportSlot* slot);

// The parser callbacks (user data: the slot).
void Arxml_OnStartElement(void* slot, const char* name, const char** attributes);
void Arxml_OnEndElement(void* slot, const char* name);
void Arxml_OnCharData(void* slot, const char* text, int length);
void Arxml_FlushCharData(ArxmlImportSlot* slot);
