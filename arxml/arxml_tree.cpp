/*
 * Holds the building blocks of the element tree: keyword matching against null-ended tables, a
 * registry-backed allocator, and the linking and freeing of tree records and node sets. Records,
 * texts and set cells come from Arxml_Alloc, which enters them in one process-wide registry, and
 * must go back through Arxml_Free, which refuses addresses the registry does not know. A tree is
 * built by creating zeroed records and appending them to sibling chains, and XMLNode_Free then
 * takes down a whole subtree. Sets only point at nodes, so clearing one leaves the tree untouched.
 */
#include "arxml/arxml_tree.h"

#include <cstdlib>
#include <cstring>
#include <list>
#include <string_view>
#include <unordered_map>

#include "terminal/core/log_call.h"

namespace {

// ASCII ranges only, independent of the locale. The hyphen is not a word character, so with
// terminator 'n' the keyword AR-PACKAGE fails on "AR-PACKAGES" but matches the start of
// "AR-PACKAGE-X".
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The registry: live blocks in allocation order, found by address through a hash map.
struct Block {
  void* address;
  int32_t size;
  // At most 15 characters and a closing zero.
  char typeName[16];
};
// The map stores list iterators, which stay valid while other entries come and go, so a block is
// removed from the middle of the order without a search.
struct Registry {
  std::list<Block> order;
  std::unordered_map<void*, std::list<Block>::iterator> byAddress;
  int32_t bytes = 0, blocks = 0, peakBytes = 0, peakBlocks = 0;
  bool reallocReported = false;
};
Registry& Reg() {
  // Built on first use, so it also serves allocations made while other static objects are being
  // initialised.
  static Registry r;
  return r;
}

// The sum is formed in 64 bits and then stored in 32. The peak only rises here; a negative delta
// leaves it alone.
void AddBytes(Registry& r, int64_t delta) {
  r.bytes = int32_t(int64_t(r.bytes) + delta);
  if (r.bytes > r.peakBytes) r.peakBytes = r.bytes;
}

// Shared by the child and attribute walks: the first circular list clears it, and
// XMLNode_ArmMessages sets it again.
bool freeMessageArmed = true;
int freeDepthPeak = 0;

}  // namespace

// The cursor moves behind the keyword only on a match; on failure it stays put, so a caller can
// try the next keyword from the same place.
int MatchKeywordAt(const char** cursor, const char* keyword, char terminator) {
  if (!cursor || !*cursor || !keyword) return 0;
  const char* p = *cursor;
  while (*keyword) {
    if (*p != *keyword) return 0;
    ++p;
    ++keyword;
  }
  if (terminator == 'n') {
    if (IsWordChar(*p)) return 0;
  } else if (terminator != '*') {
    if (*p != '\0' && *p != terminator) return 0;
  }
  *cursor = p;
  return 1;
}

// Plain keywords are tried first, in table order, so with terminator '*' a row "AB" placed before
// "ABC" wins on the text "ABC". Only when no row fits is a quoted keyword tried, and there the
// terminator plays no part. Zero means no match.
int LookupKeywordAt(const char** cursor, const KeywordRow* table, char terminator) {
  if (!cursor || !*cursor || !table) return 0;
  for (const KeywordRow* row = table; row->text; ++row)
    if (MatchKeywordAt(cursor, row->text, terminator)) return row->value;
  const char* p = *cursor;
  if (*p != '"') return 0;
  const char* start = p + 1;
  size_t len = 0;
  while (start[len] && start[len] != '"' && len < 254) ++len;
  if (len == 0) return 0;
  for (const KeywordRow* row = table; row->text; ++row) {
    if (std::strlen(row->text) == len && std::memcmp(row->text, start, len) == 0) {
      // Behind a closing quote the cursor steps over it; if the quote is missing, or the text was
      // cut at 254 characters, it goes to the end of the text.
      const char* after = start + len;
      *cursor = *after == '"' ? after + 1 : after + std::strlen(after);
      return row->value;
    }
  }
  return 0;
}

int LookupKeywordExact(const char* text, const KeywordRow* table) {
  if (!text || !table) return 0;
  for (const KeywordRow* row = table; row->text; ++row) {
    const char* p = text;
    if (MatchKeywordAt(&p, row->text, 0) && *p == '\0') return row->value;
  }
  return 0;
}

// Turns the table into an array by id on the first call. Where several rows share an id, the first
// row gives the name. The result points into the table and must not be freed.
const char* ArxmlElementName(int id) {
  static const char* byId[ARXML_MAX_ELEMENT_ID + 1] = {};
  static bool filled = false;
  if (!filled) {
    for (const KeywordRow* row = ArxmlElementTable; row->text; ++row)
      if (row->value >= 1 && row->value <= ARXML_MAX_ELEMENT_ID && !byId[row->value]) byId[row->value] = row->text;
    filled = true;
  }
  if (id < 1 || id > ARXML_MAX_ELEMENT_ID || !byId[id]) return "";
  return byId[id];
}

int ArxmlElementIdOf(const char* name) {
  static const std::unordered_map<std::string_view, int> ids = [] {
    std::unordered_map<std::string_view, int> m;
    // The keys are views of the table's own texts, which outlive the map. emplace keeps the first
    // row of a repeated name, as a search from the top would.
    for (const KeywordRow* row = ArxmlElementTable; row->text; ++row) m.emplace(row->text, row->value);
    return m;
  }();
  if (!name) return 0;
  auto it = ids.find(name);
  return it == ids.end() ? 0 : it->second;
}

void* Arxml_Alloc(size_t size, const char* typeName) {
  // A request for zero bytes still gets a real block, so null means only that memory ran out; the
  // registry records its size as 0.
  void* p = std::malloc(size ? size : 1);
  if (!p) return nullptr;
  Registry& r = Reg();
  Block b{p, int32_t(size), {}};
  if (typeName) std::strncpy(b.typeName, typeName, 15);
  r.order.push_back(b);
  r.byAddress[p] = std::prev(r.order.end());
  AddBytes(r, int64_t(size));
  ++r.blocks;
  if (r.blocks > r.peakBlocks) r.peakBlocks = r.blocks;
  return p;
}

void* Arxml_ParserMalloc(size_t size) { return Arxml_Alloc(size, "Expat"); }

// The entry keeps its place in the allocation order and its type name, and the block count does
// not change. Growing a block from 100 to 250 bytes adds 150 to the bytes in use.
void* Arxml_Realloc(void* block, size_t size) {
  if (!block) return Arxml_Alloc(size, "Expat");
  // The block's entry is taken out before the block moves: its old address is only a key.
  Registry& r = Reg();
  auto node = r.byAddress.extract(block);
  uintptr_t oldAddress = reinterpret_cast<uintptr_t>(block);
  void* p = std::realloc(block, size ? size : 1);
  if (!p) {
    if (!node.empty()) r.byAddress.insert(std::move(node));   // the old block stays valid
    return nullptr;
  }
  if (!node.empty()) {
    auto entry = node.mapped();
    AddBytes(r, int64_t(size) - entry->size);
    entry->address = p;
    entry->size = int32_t(size);
    node.key() = p;
    r.byAddress.insert(std::move(node));
  } else if (!r.reallocReported) {
    LogMessage(LOG_WARNING, "AUTOSAR-Import: Tried to reallocate an unknown block of memory (0x%08lX) !",
               static_cast<unsigned long>(oldAddress));
    r.reallocReported = true;
  }
  return p;
}

void Arxml_Free(void* block) {
  if (!block) return;
  Registry& r = Reg();
  auto it = r.byAddress.find(block);
  if (it == r.byAddress.end()) {
    // Not one of ours: reported, and not handed to the heap either (it may not be a heap block).
    LogMessage(LOG_WARNING, "AUTOSAR-Import: Tried to free an unknown block of memory (0x%08lX) !",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
    return;
  }
  // The size is read and the list entry erased while the map entry still holds the iterator to it;
  // the map entry goes last.
  AddBytes(r, -int64_t(it->second->size));
  r.order.erase(it->second);
  r.byAddress.erase(it);
  if (r.blocks > 0) --r.blocks;
  std::free(block);
}

// An empty text takes no block, so callers must accept null as "no text".
char* Arxml_StrDup(const char* text) {
  if (!text || !*text) return nullptr;
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(Arxml_Alloc(n + 1, "CString"));
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

// Forgets the blocks without freeing them: one still live here would later count as unknown to
// Arxml_Free and stay allocated.
void Arxml_ClearRegistry() {
  Registry& r = Reg();
  r.order.clear();
  r.byAddress.clear();
  r.bytes = r.blocks = r.peakBytes = r.peakBlocks = 0;
  r.reallocReported = false;
}

int32_t Arxml_BytesInUse() { return Reg().bytes; }
int32_t Arxml_BlocksInUse() { return Reg().blocks; }
int32_t Arxml_PeakBytes() { return Reg().peakBytes; }
int32_t Arxml_PeakBlocks() { return Reg().peakBlocks; }

std::vector<ArxmlBlockEntry> Arxml_RegistryEntries() {
  std::vector<ArxmlBlockEntry> out;
  out.reserve(Reg().order.size());
  for (const Block& b : Reg().order) {
    ArxmlBlockEntry e{b.address, b.size, {}};
    std::memcpy(e.typeName, b.typeName, sizeof e.typeName);
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> Arxml_NewestBlockNames(int n) {
  std::vector<std::string> out;
  for (auto it = Reg().order.rbegin(); it != Reg().order.rend() && int(out.size()) < n; ++it) {
    std::string s = it->typeName;
    // The contents are read only if the block is large enough for a whole record. Known elements
    // carry no name of their own, so theirs comes from the id.
    if (s == "XmlNode" && it->size >= int32_t(sizeof(XmlNode))) {
      const XmlNode* node = static_cast<const XmlNode*>(it->address);
      s += ":";
      s += node->name ? node->name : ArxmlElementName(node->id);
    }
    out.push_back(s);
  }
  return out;
}

XmlNode* XMLNode_New(const char* typeName) {
  void* p = Arxml_Alloc(sizeof(XmlNode), typeName && *typeName ? typeName : "XmlNode");
  if (!p) return nullptr;
  // The append functions and XMLNode_Free rely on unset links and texts being null.
  std::memset(p, 0, sizeof(XmlNode));
  return static_cast<XmlNode*>(p);
}

// A parent already set on the child is kept. The tail is found by walking the siblings, so each
// append costs time in proportion to their number; the walk also stops where a chain returns to
// its first member.
XmlNode* XMLNode_AppendChild(XmlNode* parent, XmlNode* child) {
  if (!parent || !child) return nullptr;
  if (!child->parent) child->parent = parent;
  if (!parent->firstChild) {
    parent->firstChild = child;
  } else {
    XmlNode* last = parent->firstChild;
    while (last->next && last->next != parent->firstChild) last = last->next;
    last->next = child;
    child->prev = last;
  }
  return child;
}

// Unlike a child, the attribute gets no parent link.
void XMLNode_AppendAttrib(XmlNode* node, XmlNode* attrib) {
  if (!node || !attrib) return;
  if (!node->firstAttrib) {
    node->firstAttrib = attrib;
    return;
  }
  XmlNode* last = node->firstAttrib;
  while (last->next && last->next != node->firstAttrib) last = last->next;
  last->next = attrib;
  attrib->prev = last;
}

void XMLNode_ArmMessages() { freeMessageArmed = true; }
int XMLNode_PeakDepth() { return freeDepthPeak; }

namespace {

// Gathers the members of a sibling list; a list whose walk comes back to its first member is
// circular and is reported once per armed flag.
template <typename Fn>
void WalkSiblings(XmlNode* first, const char* circularMessage, Fn fn) {
  XmlNode* n = first;
  while (n) {
    XmlNode* next = n->next;
    fn(n);
    if (next == first) {
      if (freeMessageArmed) {
        freeMessageArmed = false;
        LogMessage(LOG_FAILURE, "%s", circularMessage);
      }
      break;
    }
    n = next;
  }
}

}  // namespace

void XMLNode_Free(XmlNode* node) {
  if (!node) return;
  // Unlink the node from its siblings and its parent.
  if (node->prev && node->prev->next == node) node->prev->next = node->next;
  if (node->next && node->next->prev == node) node->next->prev = node->prev;
  if (node->parent && node->parent->firstChild == node)
    node->parent->firstChild = node->next && node->next != node ? node->next : node->prev;
  // Free the whole subtree without recursion: no depth limit leaves nodes behind.
  struct Item {
    XmlNode* node;
    int depth;
  };
  // Depth counts from 1 at the freed node, so its grandchildren are at depth 3.
  std::vector<Item> stack{{node, 1}};
  std::vector<XmlNode*> records;
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.depth > freeDepthPeak) freeDepthPeak = it.depth;
    records.push_back(it.node);
    WalkSiblings(it.node->firstChild, "XMLNode_Free(children): Circular pointer reference !",
                 [&](XmlNode* c) { stack.push_back({c, it.depth + 1}); });
    it.node->firstChild = nullptr;
    WalkSiblings(it.node->firstAttrib, "XMLNode_Free(attribs): Circular pointer reference !",
                 [&](XmlNode* a) { records.push_back(a); });
    it.node->firstAttrib = nullptr;
  }
  // Freeing starts only after the walk has gathered every record, so no link is read from a freed
  // one. Names and values must be blocks of this allocator too.
  for (XmlNode* n : records) {
    Arxml_Free(n->name);
    Arxml_Free(n->value);
    Arxml_Free(n);
  }
}

XmlSetCell* XmlSet_NewCell() {
  void* p = Arxml_Alloc(sizeof(XmlSetCell), "XmlSet");
  if (p) std::memset(p, 0, sizeof(XmlSetCell));
  return static_cast<XmlSetCell*>(p);
}

XmlSetCell* XmlSet_Add(XmlSet* set, XmlNode* node) {
  if (!set) return nullptr;
  XmlSetCell* cell = XmlSet_NewCell();
  if (!cell) return nullptr;
  cell->node = node;
  if (!*set) {
    *set = cell;
  } else {
    XmlSetCell* last = *set;
    while (last->next) last = last->next;
    last->next = cell;
    cell->prev = last;
  }
  return cell;
}

// Frees the cells, not the nodes, and leaves the set empty and ready for reuse.
void XmlSet_Clear(XmlSet* set) {
  if (!set) return;
  XmlSetCell* c = *set;
  while (c) {
    XmlSetCell* next = c->next;
    Arxml_Free(c);
    c = next;
  }
  *set = nullptr;
}

// Start with a null cursor. The cursor is a node, not a cell, so each step looks it up from the
// front and it must still be in the set. At the end the result is 0 and the cursor keeps the last
// node.
int XmlSet_Next(XmlSet set, XmlNode** cursor) {
  if (!set || !cursor) return 0;
  if (!*cursor) {
    *cursor = set->node;
    return 1;
  }
  XmlSetCell* c = XmlSet_Find(set, *cursor);
  if (!c || !c->next) return 0;
  *cursor = c->next->node;
  return 1;
}

XmlSetCell* XmlSet_Find(XmlSet set, const XmlNode* node) {
  for (XmlSetCell* c = set; c; c = c->next)
    if (c->node == node) return c;
  return nullptr;
}

int XmlSet_Contains(XmlSet set, const XmlNode* node) { return XmlSet_Find(set, node) ? 1 : 0; }
