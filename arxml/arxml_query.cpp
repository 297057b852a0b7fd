#include "arxml/arxml_query.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

bool IsSep(char c) { return c == '.' || c == '/'; }

bool CompEquals(const char* comp, size_t len, const char* name) {
  return std::strlen(name) == len && std::memcmp(comp, name, len) == 0;
}

void AppendCut(std::string& out, const char* text, size_t maxChars) {
  size_t n = std::strlen(text);
  out.append(text, n < maxChars ? n : maxChars);
}

}  // namespace

// The search index of one slot's tree: reference paths (/A/B/C) to the first node, breadth first,
// that the walk would find, and a memo of the other path searches (the tree does not change).
// Reference paths are kept as a tree of steps, each step keyed by the number of the path above it
// and its name, so that a deep tree costs memory in proportion to its nodes, not to its paths.
struct ArxmlPathIndex {
  struct Step {
    uint32_t number;   // of the path ending in this step
    XmlNode* first;    // the first node, breadth first, with this path
  };
  XmlNode* root = nullptr;
  std::unordered_map<std::string, Step> steps;   // StepKey(number of the path above, name)
  std::unordered_map<std::string, XmlNode*> memo;
};

const char* XMLNode_ElementName(const XmlNode* node) {
  if (!node) return "";
  if (node->name) return node->name;
  return ArxmlElementName(node->id);
}

XmlNode* XMLNode_FindChild(const XmlNode* node, int id) {
  if (!node) return nullptr;
  for (XmlNode* c = node->firstChild; c; c = c->next)
    if (c->id == id) return c;
  return nullptr;
}

XmlNode* XMLNode_FindAncestor(const XmlNode* node, int id) {
  if (!node) return nullptr;
  for (XmlNode* p = node->parent; p; p = p->parent)
    if (p->id == id) return p;
  return nullptr;
}

int XMLNode_NextChild(const XmlNode* node, uint32_t key, XmlNode** cursor) {
  if (!cursor) return 0;
  if (!node) {
    *cursor = nullptr;
    return 0;
  }
  const int lo = int(key & 0xFFFF), hi = int(key >> 16);
  XmlNode* c = *cursor ? (*cursor)->next : node->firstChild;
  for (; c; c = c->next) {
    // An unknown element (id 0) is never taken for the searched one.
    if (c->id != 0 && (c->id == lo || c->id == hi)) {
      *cursor = c;
      return 1;
    }
  }
  *cursor = nullptr;
  return 0;
}

int XMLNode_FirstChild(const XmlNode* node, uint32_t key, XmlNode** cursor) {
  if (!cursor) return 0;
  *cursor = nullptr;
  return XMLNode_NextChild(node, key, cursor);
}

const char* XMLNode_GetAttribute(const XmlNode* node, const char* name) {
  if (!node || !name) return nullptr;
  for (XmlNode* a = node->firstAttrib; a; a = a->next)
    if (a->name && std::strcmp(a->name, name) == 0) return a->value;
  return nullptr;
}

const char* XMLNode_ShortName(const XmlNode* node) {
  XmlNode* sn = XMLNode_FindChild(node, AX_SHORT_NAME);
  return sn && sn->value ? sn->value : "";
}

int XMLNode_ShortNameIs(const XmlNode* node, const char* text) {
  const char* sn = XMLNode_ShortName(node);
  if (!text) return *sn == '\0';
  return std::strcmp(sn, text) == 0;
}

int XMLNode_ValueIs(const XmlNode* node, const char* text) {
  if (!node) return text == nullptr;
  if (!text) return node->value == nullptr;
  if (!node->value) return *text == '\0';
  return std::strcmp(node->value, text) == 0;
}

const char* XMLNode_DisplayText(const XmlNode* node) {
  static char buffers[4][256];
  static int next = 0;
  if (!node) return "";
  char* buf = buffers[next];
  next = (next + 1) % 4;
  std::string s;
  AppendCut(s, XMLNode_ElementName(node), 99);
  if (XmlNode* sn = XMLNode_FindChild(node, AX_SHORT_NAME)) {
    if (sn->value && *sn->value) {
      s += ':';
      AppendCut(s, sn->value, 39);
    }
  } else if (const char* dest = XMLNode_GetAttribute(node, "DEST")) {
    s += ": DEST=";
    AppendCut(s, dest, 39);
  }
  if (node->value && 250 - int(s.size()) > 100) {
    s += " val=";
    if (s.size() < 249) AppendCut(s, node->value, 249 - s.size());
  }
  std::snprintf(buf, 256, "%s", s.c_str());
  return buf;
}

namespace {

// The chain from the node up to the root (inclusive), or to the top of the tree; top first.
std::vector<const XmlNode*> ChainTopDown(const XmlNode* root, const XmlNode* node) {
  std::vector<const XmlNode*> chain;
  for (const XmlNode* n = node; n; n = n->parent) {
    chain.push_back(n);
    if (n == root) break;
  }
  return {chain.rbegin(), chain.rend()};
}

}  // namespace

int XMLNode_PathText(const XmlNode* root, const XmlNode* node, int verbose, int size, char* buffer) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (!node) return 0;
  int len = 0;
  for (const XmlNode* n : ChainTopDown(root, node)) {
    std::string step;
    const bool named = XMLNode_FindChild(n, AX_SHORT_NAME) != nullptr;
    if (verbose) {
      step = std::string(".") + XMLNode_ElementName(n) + (named ? ":" : "");
    } else if (named) {
      step = std::string("/") + XMLNode_ShortName(n);
    } else {
      continue;
    }
    if (len + int(step.size()) + 2 > size - 1) continue;
    std::memcpy(buffer + len, step.data(), step.size());
    len += int(step.size());
    buffer[len] = '\0';
  }
  return len > 0 ? 1 : 0;
}

int ArxmlPath_CountComponents(const char* text) {
  if (!text) return 0;
  int n = 0;
  bool in = false;
  for (const char* p = text; *p; ++p) {
    if (IsSep(*p)) {
      in = false;
    } else if (!in) {
      in = true;
      ++n;
    }
  }
  return n;
}

int ArxmlPath_GetComponent(const char* text, int n, char* buffer, int size) {
  if (!text || !buffer || size <= 0) return 0;
  buffer[0] = '\0';
  if (n < 0) n += ArxmlPath_CountComponents(text);
  if (n < 0) return 0;
  const char* p = text;
  if (IsSep(*p)) ++p;
  for (int i = 0; i < n; ++i) {
    while (*p && !IsSep(*p)) ++p;
    if (!*p) return 0;
    ++p;
  }
  int count = 0;
  while (p[count] && !IsSep(p[count]) && count < size - 1) {
    buffer[count] = p[count];
    ++count;
  }
  buffer[count] = '\0';
  return count;
}

int ArxmlPath_FindComponent(const char* text, const char* name) {
  if (!text || !name) return -1;
  const char* p = text;
  if (IsSep(*p)) ++p;
  const size_t nameLen = std::strlen(name);
  for (int index = 0;; ++index) {
    const char* end = p;
    while (*end && !IsSep(*end)) ++end;
    if (CompEquals(p, size_t(end - p), name) && nameLen == size_t(end - p)) return index;
    if (!*end) return -1;
    p = end + 1;
  }
}

int ArxmlPath_EndsWith(const char* text, const char* word) {
  if (!text || !word) return 0;
  size_t t = std::strlen(text), w = std::strlen(word);
  // The text must hold the whole word: a text that is only a tail of the word does not end with it.
  if (t < w) return 0;
  if (std::memcmp(text + t - w, word, w) != 0) return 0;
  if (t == w) return 1;
  return IsSep(text[t - w - 1]) ? 1 : 0;
}

int ArxmlPath_LookupSuffix(const char* text, const KeywordRow* table) {
  if (!table) return 0;
  for (const KeywordRow* row = table; row->text; ++row)
    if (ArxmlPath_EndsWith(text, row->text)) return row->value;
  return 0;
}

void XMLNode_WalkDepthFirst(XmlNode* root, XmlVisitor visitor, void* data) {
  if (!root || !visitor) return;
  struct Cell {
    XmlNode* node;
    int depth;
  };
  std::vector<Cell> stack{{root, 0}};
  while (!stack.empty()) {
    Cell c = stack.back();
    stack.pop_back();
    for (XmlNode* k = c.node->firstChild; k; k = k->next) stack.push_back({k, c.depth + 1});
    if (!visitor(root, c.node, c.depth, data)) return;
  }
}

void XMLNode_WalkBreadthFirst(XmlNode* root, XmlVisitor visitor, void* data) {
  if (!root || !visitor) return;
  struct Cell {
    XmlNode* node;
    int depth;
  };
  std::deque<Cell> queue{{root, 0}};
  while (!queue.empty()) {
    Cell c = queue.front();
    queue.pop_front();
    if (!visitor(root, c.node, c.depth, data)) return;
    for (XmlNode* k = c.node->firstChild; k; k = k->next) queue.push_back({k, c.depth + 1});
  }
}

int XMLNode_VisitIndex(XmlNode* root, const XmlNode* node, int breadth) {
  struct State {
    const XmlNode* target;
    int count;
    int found;
  } st{node, 0, -1};
  XmlVisitor v = [](const XmlNode*, XmlNode* n, int, void* d) -> int {
    State* s = static_cast<State*>(d);
    ++s->count;
    if (n == s->target) {
      s->found = s->count;
      return 0;
    }
    return 1;
  };
  if (breadth)
    XMLNode_WalkBreadthFirst(root, v, &st);
  else
    XMLNode_WalkDepthFirst(root, v, &st);
  return st.found;
}

namespace {

// One element of the chain against the path: where the path goes on behind that element, or null
// when the element does not fit. A path that is used up fits every element below.
const char* MatchStep(const char* p, const XmlNode* n) {
  const char* stepStart = p;
  bool dotStep = false;
  if (*p == '.') {
    dotStep = true;
    ++p;
    const char* end = p;
    while (*end && *end != '.' && *end != '/' && *end != ':') ++end;
    if (!CompEquals(p, size_t(end - p), XMLNode_ElementName(n))) return nullptr;
    p = end;
  }
  if (*p == ':' || (*p == '/' && !dotStep)) {
    const char* sn = XMLNode_ShortName(n);
    if (*sn) {
      ++p;
      const char* end = p;
      while (*end && *end != '.' && *end != '/') ++end;
      if (!CompEquals(p, size_t(end - p), sn)) return nullptr;
      p = end;
    } else if (*p == ':' && dotStep) {
      p = stepStart;
    }
  }
  return p;
}

}  // namespace

int XMLNode_MatchesPath(const XmlNode* root, const XmlNode* node, const char* path) {
  if (!path || !node) return 0;
  const char* p = path;
  for (const XmlNode* n : ChainTopDown(root, node))
    if (!(p = MatchStep(p, n))) return 0;
  return *p == '\0' ? 1 : 0;
}

// Breadth first as XMLNode_MatchesPath on every node would find it, but each node carries where
// the path stands after its chain, so no chain is walked twice: linear in the tree, however deep
// it is. A node that does not fit rules out everything below it.
XmlNode* XMLNode_FindByPathWalk(XmlNode* root, const char* path) {
  if (!root || !path) return nullptr;
  struct Cell {
    XmlNode* node;
    const char* rest;   // the path still to match below this node's parent
  };
  std::deque<Cell> queue{{root, path}};
  while (!queue.empty()) {
    Cell c = queue.front();
    queue.pop_front();
    const char* rest = MatchStep(c.rest, c.node);
    if (!rest) continue;
    if (*rest == '\0') return c.node;
    for (XmlNode* k = c.node->firstChild; k; k = k->next) queue.push_back({k, rest});
  }
  return nullptr;
}

namespace {

// A reference the index answers: '/' steps with non-empty names, no '.' or ':'.
bool IsPlainReference(const char* path) {
  if (path[0] != '/') return false;
  for (const char* p = path; *p; ++p) {
    if (*p == '.' || *p == ':') return false;
    if (*p == '/' && (p[1] == '/' || p[1] == '\0')) return false;
  }
  return true;
}

std::string StepKey(uint32_t above, const char* name, size_t length) {
  std::string key(reinterpret_cast<const char*>(&above), sizeof above);
  key.append(name, length);
  return key;
}

void BuildIndex(ArxmlPathIndex* index) {
  struct Cell {
    XmlNode* node;
    uint32_t path;   // number of the short-name path down to this node's parent; 0 the empty one
  };
  uint32_t paths = 0;
  std::deque<Cell> queue{{index->root, 0}};
  while (!queue.empty()) {
    Cell c = queue.front();
    queue.pop_front();
    const char* sn = XMLNode_ShortName(c.node);
    uint32_t path = c.path;
    if (*sn) {
      // A name holding a separator is never matched by a reference, nor is anything below it.
      if (std::strpbrk(sn, "./:")) continue;
      auto [it, added] = index->steps.emplace(StepKey(path, sn, std::strlen(sn)), ArxmlPathIndex::Step{paths + 1, c.node});
      if (added) ++paths;
      path = it->second.number;
    }
    for (XmlNode* k = c.node->firstChild; k; k = k->next) queue.push_back({k, path});
  }
}

// A plain reference through the steps of the index.
XmlNode* LookUpReference(const ArxmlPathIndex* index, const char* path) {
  const ArxmlPathIndex::Step* step = nullptr;
  uint32_t number = 0;
  for (const char* p = path; *p == '/';) {
    const char* name = p + 1;
    const char* end = name;
    while (*end && *end != '/') ++end;
    auto it = index->steps.find(StepKey(number, name, size_t(end - name)));
    if (it == index->steps.end()) return nullptr;
    step = &it->second;
    number = step->number;
    p = end;
  }
  return step ? step->first : nullptr;
}

}  // namespace

XmlNode* XMLNode_FindByPath(XmlNode* root, const char* path) {
  if (!root || !path) return nullptr;
  ArxmlImportSlot* slot = Arxml_SlotOfRoot(root);
  if (!slot) return XMLNode_FindByPathWalk(root, path);
  if (!slot->index) {
    slot->index = new ArxmlPathIndex;
    slot->index->root = root;
    BuildIndex(slot->index);
  }
  ArxmlPathIndex* index = slot->index;
  if (IsPlainReference(path)) return LookUpReference(index, path);
  auto it = index->memo.find(path);
  if (it != index->memo.end()) return it->second;
  XmlNode* found = XMLNode_FindByPathWalk(root, path);
  index->memo.emplace(path, found);
  return found;
}

XmlNode* XMLNode_FindByReference(XmlNode* root, const XmlNode* reference) {
  if (!reference || !reference->value) return nullptr;
  return XMLNode_FindByPath(root, reference->value);
}

void ArxmlIndex_Free(ArxmlPathIndex* index) { delete index; }

ArxmlImportSlot* Arxml_ResolveReference(const char* text, const char** rest) {
  if (rest) *rest = text;
  if (!text) return nullptr;
  const char* dot = std::strchr(text, '.');
  const char* colon = std::strchr(text, ':');
  const char* slash = std::strchr(text, '/');
  const bool searchable = !dot || (colon && colon < dot);
  const char* search = text;
  if (colon) {
    const char* s = std::strchr(colon, '/');
    search = s ? s : colon + std::strlen(colon);
  } else if (slash) {
    search = slash;
  }
  ArxmlImportSlot* remembered = nullptr;
  for (int i = 0; i < ARXML_SLOTS; ++i) {
    ArxmlImportSlot* s = Arxml_GetSlot(i);
    if (!s) continue;
    const char* name = Arxml_SlotFileName(s);
    const size_t n = std::strlen(name);
    if (n && std::strncmp(text, name, n) == 0 && (text[n] == ':' || text[n] == '\0')) {
      if (rest) *rest = text[n] == ':' ? text + n + 1 : text + n;
      return s;
    }
    if (searchable && s->root && XMLNode_FindByPath(s->root, search)) remembered = s;
  }
  return remembered;
}

const char* Arxml_XmlToUmlName(const char* name) {
  static char buf[256];
  std::memset(buf, 0, sizeof buf);
  if (!name) return buf;
  int n = 0;
  char prev = 0;
  for (const char* p = name; *p && n < 255; prev = *p, ++p) {
    char c = *p;
    if (c == '-') continue;
    if (c >= 'A' && c <= 'Z' && prev >= 'A' && prev <= 'Z') c = char(c - 'A' + 'a');
    buf[n++] = c;
  }
  return buf;
}
