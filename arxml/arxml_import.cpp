/*
 * Reads an XML file block by block through expat and builds a node tree in one of a fixed number
 * of slots. Arxml_ImportFile picks the slot and drives the parser, whose callbacks reach
 * Arxml_OnStartElement, Arxml_OnCharData and Arxml_OnEndElement; these grow the tree at the slot's
 * current node and attach buffered text when a tag starts or ends. An encoding handler adds names
 * and a code page that expat does not know. The read buffer, failure text and slots are static and
 * used without locking, so imports must run one at a time. A slot and its tree stay valid until
 * the slot is released or the same path is imported again.
 */
#include "arxml/arxml_import.h"

#include <expat.h>
#include <sys/stat.h>

#include <cctype>

#include <cstring>
#include <string>
#include <vector>

#include "arxml/arxml_query.h"
#include "terminal/net/net_helpers.h"
#include "platform/safe_file.h"
#include "candb/import_report.h"
#include "terminal/core/charset.h"
#include "terminal/core/log_call.h"

namespace {

ArxmlImportSlot slots[ARXML_SLOTS];
// Hashes of unknown element names already logged; 0 marks a free entry. The table is kept between
// imports and reset by Arxml_Init, so a name found in several files is normally logged once.
constexpr int kReportedNames = 1000;
uint32_t reportedNames[kReportedNames];
char readBuffer[ARXML_READ_BLOCK];
std::string lastFailure;   // why the last import gave no slot or a partial tree
// Character data kept per element: the first 1000 characters, however expat splits them.
constexpr int kValueLimit = 1000;

ArxmlImportSlot* SlotOf(void* user) { return static_cast<ArxmlImportSlot*>(user); }

// The last child appended to each open element of a slot's document (a null for an element
// without children yet), so that appending does not walk long child lists.
std::vector<XmlNode*> lastChildren[ARXML_SLOTS];
// Finds the list by the slot's index in the array, so the pointer must be to an element of slots
// and not to a copy.
std::vector<XmlNode*>& LastChildren(const ArxmlImportSlot* s) { return lastChildren[s - slots]; }

// Gives 0 when no parse is running, as the parser pointer is set only during one.
int CurrentLine(const ArxmlImportSlot* s) {
  return s->parser ? int(XML_GetCurrentLineNumber(static_cast<XML_Parser>(s->parser))) : 0;
}

// The destination needs maxChars + 1 bytes: 254 characters go into the 255 bytes of a path.
void CopyCut(char* dst, const char* src, size_t maxChars) {
  size_t n = std::strlen(src);
  if (n > maxChars) n = maxChars;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Also records a hash that is new. Once the table is full, new hashes are no longer stored, and
// their names are logged at each occurrence.
bool AlreadyReported(uint32_t hash) {
  for (uint32_t h : reportedNames)
    if (h == hash) return true;
  for (uint32_t& h : reportedNames)
    if (h == 0) {
      h = hash;
      break;
    }
  return false;
}

bool EqualsNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// Zero is the empty state of both tables: inUse 0 makes a slot free, and hash 0 marks an unused
// entry.
void Arxml_Init() {
  std::memset(slots, 0, sizeof slots);
  std::memset(reportedNames, 0, sizeof reportedNames);
  Arxml_ClearRegistry();
}

// Moves the buffered text to the current element. It runs at each start and end tag before current
// changes, so text goes to the element that encloses it. Leading white space is cut, trailing is
// kept, and text that is all white space, such as indentation between tags, is dropped.
void Arxml_FlushCharData(ArxmlImportSlot* s) {
  if (!s) return;
  if (s->pending > 0) {
    const char* p = s->charData;
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ') ++p;
    if (*p && s->current) {
      // Text on both sides of a child element arrives in two flushes; the later one that is not
      // blank replaces the earlier.
      Arxml_Free(s->current->value);
      s->current->value = Arxml_StrDup(p);
      ++s->values;
      ++s->strings;
    }
  }
  s->pending = 0;
  s->charData[0] = '\0';
}

// Collects the pieces until the next tag. With 990 characters pending, a piece of 25 finds room
// for 10 and the rest is cut. The buffer needs one byte beyond the limit for the terminator.
void Arxml_OnCharData(void* user, const char* text, int length) {
  ArxmlImportSlot* s = SlotOf(user);
  if (!s || !text || length <= 0) return;
  int room = kValueLimit - s->pending;
  if (room <= 0) return;
  int n = length < room ? length : room;
  std::memcpy(s->charData + s->pending, text, size_t(n));
  s->pending += n;
  s->charData[s->pending] = '\0';
}

void Arxml_OnStartElement(void* user, const char* name, const char** attributes) {
  ArxmlImportSlot* s = SlotOf(user);
  if (!s || !name) return;
  // Must come first: current is still the parent here, and the buffered text belongs to it.
  Arxml_FlushCharData(s);
  // A name outside the known ids gets id 0, and the node then stores the name as text, so unknown
  // elements stay in the tree.
  int id = ArxmlElementIdOf(name);
  if (id < 1 || id > ARXML_MAX_ELEMENT_ID) {
    id = 0;
    if (!AlreadyReported(MurmurHashString(name, int(std::strlen(name)))))
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Unknown element \"%s\" in %s line %d", name, s->path, CurrentLine(s));
  }
  // A full stack does not stop the import: the tree hangs on the current pointer and the parent
  // links, not on this stack.
  if (s->depth >= ARXML_STACK) {
    if (!s->overflowReported) {
      s->overflowReported = 1;
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Element-stack-overflow from \"%s\" in %s line %d", name, s->path,
                 CurrentLine(s));
    }
  } else {
    s->stack[s->depth].id = id;
    CopyCut(s->stack[s->depth].name, name, 79);
    ++s->depth;
  }
  XmlNode* node = XMLNode_New("XmlNode");
  ++s->nodes;
  std::vector<XmlNode*>& last = LastChildren(s);
  if (!node) {
    last.push_back(nullptr);
    return;
  }
  if (id) {
    node->id = id;
  } else {
    node->name = Arxml_StrDup(name);
    ++s->strings;
  }
  int looked = 0;
  // expat passes names and values alternately with a null at the end, hence the step of two.
  // Attributes past the limit are ignored.
  for (int i = 0; attributes && attributes[i] && attributes[i + 1] && looked < ARXML_MAX_ATTRIBS; i += 2) {
    ++looked;
    XmlNode* a = XMLNode_New("XmlAttrib");
    if (!a) continue;
    a->name = Arxml_StrDup(attributes[i]);
    a->value = Arxml_StrDup(attributes[i + 1]);
    s->strings += 2;
    XMLNode_AppendAttrib(node, a);
    ++s->attributes;
  }
  if (!s->root) {
    s->root = node;
    s->current = node;
  } else if (s->current) {
    // The parent test confirms that the remembered node really is a child of current before the
    // links are set by hand.
    if (!last.empty() && last.back() && last.back()->parent == s->current) {
      // The same links XMLNode_AppendChild makes, without its walk to the end of the list.
      node->parent = s->current;
      last.back()->next = node;
      node->prev = last.back();
      last.back() = node;
      s->current = node;
    } else if (XMLNode_AppendChild(s->current, node)) {
      // Remembers the first child, so that its later siblings take the short way above.
      if (!last.empty()) last.back() = node;
      s->current = node;
    } else {
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Couldn't append child for \"%s\" in %s line %d", name, s->path,
                 CurrentLine(s));
      XMLNode_Free(node);
    }
  } else {
    XMLNode_Free(node);   // a second document element cannot occur in a well-formed file
  }
  // Opens the entry for this element's own children. Every start tag with a name pushes one, even
  // when no node could be made, because Arxml_OnEndElement pops one.
  last.push_back(nullptr);
  if (s->listFile) {
    // The depth already includes this element: the root gets no marks, and one at depth 3 is
    // printed as " | |-" and its name.
    for (int i = 1; i < s->depth; ++i) std::fputs(" |", s->listFile);
    if (s->depth > 1) std::fputc('-', s->listFile);
    std::fprintf(s->listFile, "%s: %d attribs, line %d\n", name, looked, CurrentLine(s));
  }
}

void Arxml_OnEndElement(void* user, const char* name) {
  ArxmlImportSlot* s = SlotOf(user);
  if (!s) return;
  // Flushed before current moves up, so that the text lands in the element being closed.
  Arxml_FlushCharData(s);
  if (s->depth < 1) {
    if (!s->underflowReported) {
      s->underflowReported = 1;
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Element-stack-underflow from \"%s\" in %s line %d", name ? name : "",
                 s->path, CurrentLine(s));
    }
  } else {
    --s->depth;
  }
  // Closing the root sets current to null, and text after it is then discarded by the flush.
  if (s->current) s->current = s->current->parent;
  std::vector<XmlNode*>& last = LastChildren(s);
  if (!last.empty()) last.pop_back();
}

namespace {

void StartHandler(void* user, const XML_Char* name, const XML_Char** atts) { Arxml_OnStartElement(user, name, atts); }
void EndHandler(void* user, const XML_Char* name) { Arxml_OnEndElement(user, name); }
void CharHandler(void* user, const XML_Char* text, int len) { Arxml_OnCharData(user, text, len); }

// The encodings expat reads by itself, under the other names files give them ("ASCII", "UTF8",
// "latin1" ..), and Windows-1252, which many tools declare and expat lacks: names compared without
// case, '-', '_' and blanks.
enum class Alias { kNone, kAscii, kLatin1, kUtf8, kWindows1252 };
// Reduces the name before comparing: "iso-8859-1" becomes "ISO88591" and "windows-1252" becomes
// "WINDOWS1252". Dots are kept, so the keys must contain them. A null or unlisted name gives
// kNone.
Alias AliasOf(const char* name) {
  std::string key;
  for (const char* p = name; p && *p; ++p)
    if (*p != '-' && *p != '_' && *p != ' ') key += char(std::toupper(static_cast<unsigned char>(*p)));
  static const struct {
    const char* key;
    Alias alias;
  } kAliases[] = {{"ASCII", Alias::kAscii},        {"USASCII", Alias::kAscii},       {"ANSIX3.41968", Alias::kAscii},
                  {"ISO646US", Alias::kAscii},     {"US", Alias::kAscii},            {"UTF8", Alias::kUtf8},
                  {"LATIN1", Alias::kLatin1},      {"L1", Alias::kLatin1},           {"ISO88591", Alias::kLatin1},
                  {"ISO885911987", Alias::kLatin1}, {"ISOIR100", Alias::kLatin1},     {"CP819", Alias::kLatin1},
                  {"IBM819", Alias::kLatin1},      {"WINDOWS1252", Alias::kWindows1252}, {"CP1252", Alias::kWindows1252},
                  {"XCP1252", Alias::kWindows1252}};
  for (const auto& a : kAliases)
    if (key == a.key) return a.alias;
  return Alias::kNone;
}

// One UTF-8 sequence whose length the map gave; -1 when it is malformed. Expat takes no character
// beyond U+FFFF from an encoding of its own: such a character is read as U+FFFD.
int XMLCALL ConvertUtf8(void*, const char* s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  const int n = b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : 2;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  int cp = b[0] & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    if ((b[k] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b[k] & 0x3F);
  }
  static const int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses a character written longer than necessary, one past U+10FFFF and the surrogates. E0 80
  // 80 decodes to 0, below the 0x800 that three bytes require.
  if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp > 0xFFFF ? 0xFFFD : cp;
}

// The character of a byte of Windows-1252; -1 (a malformed byte) for its five unassigned ones.
int Windows1252Char(int b) {
  if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return -1;
  const char one[2] = {char(b), 0};
  uint32_t cp = 0;
  STR_DecodeChar(one, ceANSI, &cp, nullptr);
  return int(cp);
}

// Called by expat for a declared encoding it does not know. An error for an unlisted name ends the
// parse; otherwise the map gives each byte a character, -1 for malformed, or minus the length of
// the sequence it starts.
int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  const Alias alias = AliasOf(name);
  if (alias == Alias::kNone) return XML_STATUS_ERROR;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  for (int b = 0; b < 256; ++b) {
    // All the encodings share the ASCII half, and in Latin-1 the upper bytes equal their code
    // points too.
    if (b < 0x80 || alias == Alias::kLatin1) info->map[b] = b;
    else if (alias == Alias::kWindows1252) info->map[b] = Windows1252Char(b);
    else if (alias == Alias::kAscii || b < 0xC2 || b > 0xF4) info->map[b] = -1;
    else info->map[b] = b < 0xE0 ? -2 : b < 0xF0 ? -3 : -4;
  }
  if (alias == Alias::kUtf8) info->convert = ConvertUtf8;
  return XML_STATUS_OK;
}

void OpenListFile(ArxmlImportSlot* s, const char* path) {
  char name[256];
  // The cut at 244 leaves room for the longer ending: ".xml" to ".xml_list" adds five characters,
  // at most 249 in a buffer of 256.
  CopyCut(name, path, 244);
  char* dot = std::strrchr(name, '.');
  char* slash = std::strrchr(name, '/');
  // A dot before the last slash belongs to a directory, not to an extension. Names without .arxml
  // or .xml get no list file.
  if (!dot || (slash && dot < slash)) return;
  if (!EqualsNoCase(dot, ".arxml") && !EqualsNoCase(dot, ".xml")) return;
  std::strcpy(dot, ".xml_list");
  s->listFile = Plat_FileOpenRegularForWriting(name, "w");
  if (!s->listFile) {
    CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Failed to creat list-file '%s'", name);
    return;
  }
  std::fprintf(s->listFile, "Importing from %s ..\n", path);
  std::fprintf(s->listFile, "  AUTOSAR import tool compiled %s\n", __DATE__);
  std::fputs("\nXML node summary (tree):\n", s->listFile);
}

}  // namespace

// Returns null when there is no path, free slot, readable file or parser. A read or parse error
// still returns the slot, with parseFailed set and the tree built so far, so callers must check
// that flag; Arxml_LastFailure has the reason.
ArxmlImportSlot* Arxml_ImportFile(const char* path, int flags, ArxmlImportCallback callback) {
  lastFailure.clear();
  if (!path) {
    lastFailure = "no file";
    return nullptr;
  }
  XMLNode_ArmMessages();
  char cut[255];
  // The slot stores this cut path, so the comparison below must use the cut form too, or a long
  // path would not be recognised when imported again.
  CopyCut(cut, path, 254);
  ArxmlImportSlot* chosen = nullptr;
  for (ArxmlImportSlot& s : slots) {
    if (s.inUse && std::strcmp(s.path, cut) == 0) {
      // The callback runs before the release, while the old tree can still be read.
      if (s.callback) s.callback(&s, ARXML_RELEASE_REIMPORT);
      Arxml_ReleaseSlot(&s);
    }
    // Tested after the release, so a slot just freed can be taken. The loop goes on after a
    // choice, because an earlier import of the path may sit in a later slot.
    if (!s.inUse && !chosen) chosen = &s;
  }
  if (!chosen) {
    lastFailure = "all " + std::to_string(ARXML_SLOTS) + " AUTOSAR import slots hold other files";
    return nullptr;
  }
  // Only a regular file up to the cap is read: a FIFO or device is refused at once, and a file
  // past the cap would take many times its size in element records.
  std::string why;
  FILE* f = Plat_FileOpenRegular(path, ARXML_FILE_CAP, &why);
  if (!f) {
    CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Failed to open '%s'", path);
    CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: %s", why.c_str());
    lastFailure = why;
    return nullptr;
  }
  static const XML_Memory_Handling_Suite suite = {Arxml_ParserMalloc, Arxml_Realloc, Arxml_Free};
  XML_Parser parser = XML_ParserCreate_MM(nullptr, &suite, nullptr);
  if (!parser) {
    CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Failed to create parser");
    lastFailure = "the XML parser could not be created";
    std::fclose(f);
    return nullptr;
  }
  ArxmlImportSlot* s = chosen;
  std::memset(s, 0, sizeof *s);
  s->inUse = 1;
  s->parser = parser;
  std::strcpy(s->path, cut);
  s->callback = callback;
  s->flags = flags;
  if (flags & ARXML_FLAG_LIST_FILE) OpenListFile(s, path);
  LastChildren(s).clear();
  XML_SetUserData(parser, s);
  XML_SetElementHandler(parser, StartHandler, EndHandler);
  XML_SetCharacterDataHandler(parser, CharHandler);
  XML_SetUnknownEncodingHandler(parser, UnknownEncoding, nullptr);
  long bytesRead = 0;
  for (;;) {
    size_t n = std::fread(readBuffer, 1, sizeof readBuffer, f);
    bytesRead += long(n);
    // A short block is the last one; at the end of a file that fills whole blocks the final call
    // comes with an empty block, so that a truncated document is still reported.
    const int final = n < sizeof readBuffer;
    // Checked before parsing, since a failed read also gives a short block and would otherwise
    // pass for the end of the file.
    if (std::ferror(f)) {
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Read error after %ld bytes of %s", bytesRead, path);
      lastFailure = "read error after " + std::to_string(bytesRead) + " bytes";
      s->parseFailed = 1;
      break;
    }
    if (XML_Parse(parser, readBuffer, int(n), final) == XML_STATUS_ERROR) {
      s->parseFailed = 1;
      lastFailure = "XML parse error at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                    XML_ErrorString(XML_GetErrorCode(parser));
      CdbImportLogf(LOG_WARNING, "AUTOSAR-Import: Parse error at line %d, %s in %s", int(XML_GetCurrentLineNumber(parser)),
                 XML_ErrorString(XML_GetErrorCode(parser)), path);
      break;
    }
    if (final) break;
  }
  // Cleared with the parser's end, so that CurrentLine gives 0 instead of asking a freed parser.
  s->parser = nullptr;
  XML_ParserFree(parser);
  // The swap gives the memory back, which clear() would keep, and drops entries left by a parse
  // that stopped inside open elements.
  std::vector<XmlNode*>().swap(LastChildren(s));
  // A parse that stopped early read only the blocks up to its error: the file's size says how much
  // was left unread.
  struct stat st {};
  // Needs the file still open. A size of -1 fails the comparison below, so the plain message is
  // logged.
  const long long fileSize = ::fstat(fileno(f), &st) == 0 ? (long long)st.st_size : -1;
  std::fclose(f);
  if (s->parseFailed && fileSize > bytesRead)
    CdbImportLogf(LOG_INFO, "AUTOSAR-Import: Read %ld of the %lld bytes of %s .", bytesRead, fileSize, path);
  else
    CdbImportLogf(LOG_INFO, "AUTOSAR-Import: Read %ld bytes from %s .", bytesRead, path);
  if (s->listFile) {
    std::fprintf(s->listFile, "\nSummary for %s:\n", path);
    std::fprintf(s->listFile, " %ld bytes read, allocated %d nodes, %d attributes, %d values, %d strings,\n", bytesRead,
                 s->nodes, s->attributes, s->values, s->strings);
    std::fprintf(s->listFile, " %ld bytes allocated in %d block(s) of RAM.\n", long(Arxml_BytesInUse()),
                 int(Arxml_BlocksInUse()));
    std::fclose(s->listFile);
    s->listFile = nullptr;
  }
  return s;
}

// Empty after an import without failure. The reference is to the shared string, which the next
// import overwrites.
const std::string& Arxml_LastFailure() { return lastFailure; }

// Frees the index and the tree, but the slot is a static array entry: zeroing it makes it free for
// the next import. Pointers to its nodes are invalid afterwards.
void Arxml_ReleaseSlot(ArxmlImportSlot* slot) {
  if (!slot) return;
  ArxmlIndex_Free(slot->index);
  if (slot->root) XMLNode_Free(slot->root);
  std::memset(slot, 0, sizeof *slot);
}

void Arxml_ReleaseAllSlots() {
  for (ArxmlImportSlot& s : slots)
    if (s.inUse) Arxml_ReleaseSlot(&s);
}

ArxmlImportSlot* Arxml_GetSlot(int n) {
  if (n < 0 || n >= ARXML_SLOTS || !slots[n].inUse) return nullptr;
  return &slots[n];
}

// Matches the root only; a node from inside a tree gives null.
ArxmlImportSlot* Arxml_SlotOfRoot(const XmlNode* node) {
  if (!node) return nullptr;
  for (ArxmlImportSlot& s : slots)
    if (s.inUse && s.root == node) return &s;
  return nullptr;
}

// Looks for a backslash only when there is no slash, so "C:\a\b.arxml" gives "b.arxml". The result
// points into the slot's path and goes with it when the slot is released.
const char* Arxml_SlotFileName(const ArxmlImportSlot* slot) {
  if (!slot) return "";
  const char* p = std::strrchr(slot->path, '/');
  if (!p) p = std::strrchr(slot->path, '\\');
  return p ? p + 1 : slot->path;
}
