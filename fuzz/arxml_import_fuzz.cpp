// AUTOSAR XML files come from anywhere: the import through expat, the extraction of messages and
// signals and the queries over the tree must never crash or write past a buffer, and releasing the
// slot must give every block of the import's allocator back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "arxml/arxml_extract.h"
#include "arxml/arxml_query.h"
#include "terminal/core/log_call.h"

static const char* InputPath() {
  static char path[64] = "";
  if (!path[0]) {
    std::snprintf(path, sizeof path, "/tmp/arxml_import_fuzz_%d.arxml", int(getpid()));
    std::atexit([] { unlink(path); });
    Log_Open();
    Arxml_Init();
  }
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = InputPath();
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  ArxmlImportSlot* slot = Arxml_ImportFile(path, 0, nullptr);
  if (!slot) std::abort();
  int signals = 0, messages = 0;
  Arxml_ExtractCanSignals(
      slot,
      [](ArxmlImportSlot*, ArxmlCanMessage* m, ArxmlCanSignal* s, void*) {
        if (!m || (s && s->message != m)) std::abort();
      },
      nullptr, &signals, &messages);
  // What a system description defines, as an import without ECU configuration values names it.
  ArxmlSystemCounts defined = Arxml_CountSystemElements(slot);
  if (defined.frames < 0 || defined.pdus < 0 || defined.signals < 0) std::abort();
  // Every node's texts and paths, and each node found again by its own short path.
  XMLNode_WalkBreadthFirst(
      slot->root,
      [](const XmlNode* root, XmlNode* n, int, void*) -> int {
        char buf[300];
        XMLNode_DisplayText(n);
        XMLNode_PathText(root, n, 1, sizeof buf, buf);
        if (XMLNode_PathText(root, n, 0, sizeof buf, buf)) XMLNode_FindByPath(const_cast<XmlNode*>(root), buf);
        if (n->value) {
          const char* rest = nullptr;
          Arxml_ResolveReference(n->value, &rest);
          ArxmlPath_FindComponent(n->value, "Pkg");
        }
        return 1;
      },
      nullptr);
  Arxml_ReleaseAllSlots();
  if (Arxml_BlocksInUse() != 0 || Arxml_BytesInUse() != 0) std::abort();
  return 0;
}
