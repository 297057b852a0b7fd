/*
 * Keeps the application's stored items in static memory: a directory of sizes and flash offsets,
 * the icon list, cached text lines, user fonts and the script text. STOR_Init enters just the
 * general settings in the directory; STOR_CheckGeneralSettings clamps the counts first, because
 * STOR_InitDirectory computes the whole directory from them, and then readies the icon memory.
 * Icons take one block each, linked by offsets, and the Find functions leave their hit in a shared
 * current icon. Text lines pass through one shared line buffer, and a script is stored by open,
 * append and close in that order.
 */
#include "terminal/core/storage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/flash_manager.h"
#include "terminal/core/log_call.h"
#include "terminal/core/mem_alloc.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/lcd_fonts.h"

namespace {
StorageDirEntry directory[STOR_ITEM_TYPES];

alignas(16) uint8_t iconMemory[MAX_ICON_MEMORY_SIZE];
uint32_t iconHead;            // offset of the first icon's header, 0 = empty list
// A copy of the header found last; changing it does not change the icon in the list, which
// currentIconNode points to.
IconHeader currentIconHeader;
IconHeader* currentIconNode;
int iconMemoryStarted;

struct TextLineCacheEntry {
  TextLine line;
  int32_t lineNr;             // -1: the reference is known to be on no line
};
TextLineCacheEntry textLineCache[16];
// The cache slot filled last. It is advanced before use, so after a reset the first miss fills
// slot 1 and the sixteenth slot 0.
int textLineRotor;
int currentTextLineNr = -1;

UserFontSlot fontSlots[MAX_USER_FONTS];
uint8_t fontMemory[MAX_USER_FONTS][STOR_USER_FONT_MAX];

char scriptSource[STOR_SCRIPT_BUFFER_SIZE];
// Where the next script character goes, or -1 while no script is open, which makes
// STOR_AppendScript refuse.
int32_t scriptWritePos = -1;
int scriptChanged;
int scriptLoss = STOR_LOSS_NONE;   // what the stored text lost (StorScriptLoss) and where
int scriptLossLine = -1;

constexpr uint32_t kFlashStart = 96;

struct ItemInfo {
  const char* name;
  uint32_t size;
  uint8_t medium;
  bool hasTable;
};
// The index is the item type, so the order must not change: STOR_InitDirectory and
// STOR_ItemRamAddress use the same numbers. The rows marked as having a table are exactly the
// types for which STOR_ItemRamAddress has a case.
const ItemInfo kItems[STOR_ITEM_TYPES] = {
    {"None", 0, STOR_MEDIUM_FLASH, false},
    {"GENS", sizeof(GeneralSettingsRec), STOR_MEDIUM_FLASH, true},
    {"SDOs", sizeof(EEP_SdoChnl) * MAX_SDO_CLIENT_CHNLS, STOR_MEDIUM_FLASH, true},
    {"PDOs", sizeof(EEP_PdoChnl) * MAX_PDO_CHANNELS, STOR_MEDIUM_FLASH, true},
    {"VARs", sizeof(EEP_VarDef) * MAX_NR_OF_VARIABLES, STOR_MEDIUM_FLASH, true},
    {"vGLBL", sizeof(EEP_Command) * MAX_GLOBAL_EVENT_DEFS, STOR_MEDIUM_FLASH, true},
    {"CANO", 0, STOR_MEDIUM_FLASH, false},
    {"user", sizeof(UserSettingsRec), STOR_MEDIUM_FLASH, true},
    {"CdbH", sizeof(ImportHistoryEntry) * MAX_IMPORT_HISTORY, STOR_MEDIUM_RAM, true},
    {"CdbS", 0, STOR_MEDIUM_FLASH, false},
    {"ufnt", 0, STOR_MEDIUM_NO_FLASH, false},
    {"ufre", 10 * MAX_USER_FONTS, STOR_MEDIUM_RAM, true},
    {"fref", sizeof(FileRefEntry) * MAX_FILE_REFS, STOR_MEDIUM_RAM, true},
    {"rs13", 0, STOR_MEDIUM_FLASH, false},
    {"rs14", 0, STOR_MEDIUM_FLASH, false},
    {"rs15", 0, STOR_MEDIUM_FLASH, false},
    {"STRI", sizeof(TextLine), STOR_MEDIUM_RAM, true},
    {"rs17", 0, STOR_MEDIUM_FLASH, false},
    {"rs18", 0, STOR_MEDIUM_FLASH, false},
    {"PAGE", sizeof(EEP_PageDef), STOR_MEDIUM_FLASH, true},
    {"STRG", 0, STOR_MEDIUM_FLASH, false},
    {"rs21", 0, STOR_MEDIUM_FLASH, false},
    {"rs22", 0, STOR_MEDIUM_FLASH, false},
    {"rs23", 0, STOR_MEDIUM_FLASH, false},
    {"DYNA", static_cast<uint32_t>(MAX_ICON_MEMORY_SIZE), STOR_MEDIUM_FLASH, true},
};
// A changed variable record stops the build here; otherwise the flash items behind type 4 would
// silently move, since each offset is the sum of the sizes before it.
static_assert(sizeof(EEP_VarDef) * MAX_NR_OF_VARIABLES == 103020);
static_assert(sizeof(FileRefEntry) * MAX_FILE_REFS == 1792 && sizeof(ImportHistoryEntry) * MAX_IMPORT_HISTORY == 1312);

uint32_t OffsetOf(const IconHeader* h) {
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(h) - iconMemory);
}

// Only offsets at which a whole header fits inside the icon memory lead to a header.
IconHeader* HeaderAt(uint32_t offset) {
  if (offset == 0 || offset > static_cast<uint32_t>(MAX_ICON_MEMORY_SIZE) - sizeof(IconHeader)) return nullptr;
  return reinterpret_cast<IconHeader*>(iconMemory + offset);
}

// The configured number of lines may be larger than the array or negative, so both limits are
// tested.
int ValidTextLineNumber(int n) {
  int limit = APPL_GeneralSettings().nr_text_lines;
  return n >= 0 && n < MAX_TEXT_ARRAY_LINES && n < limit;
}

void ReportMissingIcon(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportMissingIcon(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SetPendingErrorText(text);
  FlushPendingErrorText();
}
}  // namespace

// Fills in entry 1 by hand, so the general settings can be located before the counts they hold are
// known. The offset agrees with STOR_InitDirectory, where type 0 has size 0 and type 1 therefore
// also starts at kFlashStart. Without full, the icon list and script text are kept, but an open
// script is closed to further appending.
int STOR_Init(int full) {
  if (full) STOR_ClearIconList();
  if (full) STOR_ClearScriptSource();
  scriptWritePos = -1;
  STOR_ResetTextLineCache();
  directory[1].ramTable = 1;
  directory[1].ramItems = 1;
  directory[1].flashItems = 1;
  directory[1].itemSize = kItems[1].size;
  directory[1].medium = STOR_MEDIUM_FLASH;
  directory[1].flashOffset = kFlashStart;
  FlashMan_Init(1);
  return 1;
}

// Lays the flash items out one behind the other in type order. Changing the number of pages
// therefore moves the items after type 19, and the directory has to be computed again.
int STOR_InitDirectory() {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  uint32_t running = kFlashStart;
  for (int type = 0; type < STOR_ITEM_TYPES; ++type) {
    StorageDirEntry& e = directory[type];
    e = StorageDirEntry{};
    e.ramTable = kItems[type].hasTable ? static_cast<uint32_t>(type) : 0;
    e.ramItems = 1;
    e.flashItems = 1;
    e.itemSize = kItems[type].size;
    e.medium = kItems[type].medium;
    if (type == 16) {
      // The clamped count is written back to the settings. The lines take no flash room in this
      // layout, as type 16 has the RAM medium.
      if (gs.nr_text_lines < 0) gs.nr_text_lines = 0;
      if (gs.nr_text_lines > MAX_TEXT_ARRAY_LINES) gs.nr_text_lines = MAX_TEXT_ARRAY_LINES;
      e.flashItems = static_cast<uint16_t>(gs.nr_text_lines);
    } else if (type == 19) {
      if (gs.nr_display_pages > MAX_DISPLAY_PAGES_WOS) gs.nr_display_pages = MAX_DISPLAY_PAGES_WOS;
      // A negative page count is only treated as 0 here; without this the cast to uint16_t would
      // turn -1 into 65535 pages.
      int pages = gs.nr_display_pages < 0 ? 0 : gs.nr_display_pages;
      e.ramItems = e.flashItems = static_cast<uint16_t>(pages);
    }
    switch (e.medium) {
      case STOR_MEDIUM_RAM: e.flashOffset = 0; break;
      case STOR_MEDIUM_FLASH:
        e.flashOffset = running;
        running += e.flashItems * e.itemSize;
        break;
      case STOR_MEDIUM_NO_FLASH:
        // Gets the current position but does not advance it, so the next flash item starts at the
        // same offset.
        e.flashOffset = running;
        if (e.itemSize > 0) LogMessage(LOG_FAILURE, "Error: STOR_InitDirectory: No FLASH for item #%d.", type);
        break;
      default: LogMessage(LOG_FAILURE, "Error: Storage-Medium type%d is not supported.", e.medium); break;
    }
  }
  return 1;
}

// The counts have to be put in range before the directory is computed from them. The first call
// also ends with an icon count of 0, because STOR_InitIconMemory then clears the list.
int STOR_CheckGeneralSettings() {
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  if (gs.nr_display_pages < 0) gs.nr_display_pages = 0;
  if (gs.nr_display_pages > MAX_DISPLAY_PAGES_WOS) gs.nr_display_pages = MAX_DISPLAY_PAGES_WOS;
  if (gs.iconCount < 0) gs.iconCount = 0;
  STOR_InitDirectory();
  STOR_InitIconMemory();
  return 1;
}

const char* STOR_ItemTypeName(int type) { return (type >= 0 && type < STOR_ITEM_TYPES) ? kItems[type].name : "????"; }

const StorageDirEntry* STOR_GetDirEntry(int type) {
  return (type >= 0 && type < STOR_ITEM_TYPES) ? &directory[type] : nullptr;
}

void* STOR_ItemRamAddress(int type) {
  switch (type) {
    case 1: return &APPL_GeneralSettings();
    case 2: return APPL_GetSdoChannel(0);
    case 3: return APPL_GetPdoChannel(0);
    case 4: return VAR_GetDef(0);
    case 5: return APPL_GetGlobalEvent(0);
    case 7: return &APPL_UserSettings();
    case 8: return APPL_GetImportHistory(0);
    case 11: return APPL_GetFontRefName(0);
    case 12: return APPL_GetFileRef(0);
    case 16: return &APPL_CurrentTextLine();
    case 19: return APPL_GetPage(0);
    case 24: return iconMemory;
  }
  return nullptr;
}

// Only the first call clears the list and asks MEM_Init for a reset; later calls register the same
// memory again and leave the list's head and count alone.
int STOR_InitIconMemory() {
  int reset = iconMemoryStarted ? 0 : 1;
  iconMemoryStarted = 1;
  if (reset) STOR_ClearIconList();
  APPL_RegisterIconMemory(iconMemory, MAX_ICON_MEMORY_SIZE);
  MEM_Init(iconMemory, iconMemory + MAX_ICON_MEMORY_SIZE, reset);
  return 1;
}

void STOR_RemoveIconMemory() { MEM_Init(iconMemory, iconMemory, 0); }

// Forgets the links and the count without freeing the blocks one by one. The copy in
// currentIconHeader keeps its last contents.
void STOR_ClearIconList() {
  iconHead = 0;
  APPL_GeneralSettings().iconCount = 0;
  currentIconNode = nullptr;
}

int STOR_GetIconCount() { return APPL_GeneralSettings().iconCount; }
IconHeader& STOR_CurrentIconHeader() { return currentIconHeader; }
IconHeader* STOR_CurrentIconNode() { return currentIconNode; }
IconHeader* STOR_IconAt(uint32_t offset) { return HeaderAt(offset); }

uint8_t* STOR_IconPixels(const IconHeader* h, int32_t* size) {
  if (size) *size = 0;
  if (!h) return nullptr;
  int32_t bytes = GetIconDataSize(h);
  uint32_t room = 0;
  uint8_t* pixels = APPL_IconData(h->data, &room);
  // The size computed from the header must fit in the room that APPL_IconData reports, so a
  // damaged header yields null and size 0 rather than a range beyond the memory.
  if (bytes <= 0 || !pixels || static_cast<uint32_t>(bytes) > room) return nullptr;
  if (size) *size = bytes;
  return pixels;
}

// Walks n links from the head, so index 2 follows two next offsets. The current icon changes only
// on success; after a failure it still is the one found before.
int FindIconByIndex(int n) {
  if (n < 0 || n >= STOR_GetIconCount()) return 0;
  uint32_t offset = iconHead;
  // A broken link ends the walk early, and the tests below then reject the offset it stopped at.
  for (int i = 0; i < n && HeaderAt(offset); ++i) offset = HeaderAt(offset)->next;
  if (offset & 1) {
    LogMessage(LOG_ERROR, "Error: ODD address of icon #%d !", n);
    return 0;
  }
  IconHeader* node = HeaderAt(offset);
  if (!node) {
    ReportMissingIcon("Error: Icon #%d not in list", n);
    return 0;
  }
  currentIconNode = node;
  currentIconHeader = *node;
  return 1;
}

int FindIconByName(const char* name) {
  if (!name) return 0;
  uint32_t offset = iconHead;
  // Bounded by the icon count, so links that form a ring cannot keep the search going. A name that
  // is simply absent gives 0 without a message; a list shorter than its count is reported.
  for (int i = 0; i < STOR_GetIconCount(); ++i) {
    IconHeader* node = HeaderAt(offset);
    if (!node) {
      ReportMissingIcon("Error: Icon \"%s\" not in list", name);
      return 0;
    }
    // The comparison stops at the field size, so a stored name that fills the field needs no
    // terminator.
    if (std::strncmp(node->name, name, sizeof node->name) == 0) {
      currentIconNode = node;
      currentIconHeader = *node;
      return 1;
    }
    offset = node->next;
  }
  return 0;
}

int32_t STOR_IconBlockSize(const IconHeader* header) {
  int32_t size = IconDataSizeOf(header);
  // A header whose size cannot hold its own rows would get a block smaller than the header copied into it.
  if (size <= 0 || header->width < 1) return 0;
  return size + static_cast<int32_t>(sizeof(IconHeader));
}

// Copies the header into a new block, with the room for the pixels directly behind it, and appends
// the block to the list. The pixels themselves are not filled in here.
int AllocateIcon(const IconHeader* header) {
  if (!header) return -1;
  const int32_t need = STOR_IconBlockSize(header);
  if (need == 0) {
    LogMessage(LOG_ERROR, "Alloc-Error: Icon header corrupted (size=%d) !", GetIconDataSize(header));
    return 0;
  }
  auto* block = static_cast<uint8_t*>(MEM_Alloc(need));
  if (!block) {
    LogMessage(LOG_ERROR, "Alloc-Error: No icon memory");
    return 0;
  }
  if (reinterpret_cast<uintptr_t>(block) & 1) {
    LogMessage(LOG_ERROR, "Error: ODD alloc (%p) !", static_cast<void*>(block));
    return 0;
  }
  auto* node = reinterpret_cast<IconHeader*>(block);
  std::memcpy(node, header, sizeof *node);
  // The copied header still carries the caller's pixel handle and links, which mean nothing for
  // this block and must be replaced before it joins the list.
  node->data = APPL_IconDataHandle(block + sizeof(IconHeader));
  node->next = 0;
  node->prev = 0;

  IconHeader* head = HeaderAt(iconHead);
  // When the head is no longer a valid block, the old list is dropped as a whole and the new icon
  // becomes its only member.
  if (head && !MEM_NodeValid(head)) {
    LogMessage(LOG_ERROR, "Error: AllocateIcon: icon list is no longer valid !!!!");
    APPL_GeneralSettings().iconCount = 0;
    iconHead = 0;
    head = nullptr;
  }
  if (!head) {
    iconHead = OffsetOf(node);
  } else {
    IconHeader* last = head;
    // Appending at the end keeps the indexes of the existing icons unchanged. The guard ends the
    // walk even if damaged links form a ring.
    for (int guard = 0; HeaderAt(last->next) && guard < MAX_ICON_MEMORY_SIZE / 76; ++guard) last = HeaderAt(last->next);
    last->next = OffsetOf(node);
    node->prev = OffsetOf(last);
  }
  ++APPL_GeneralSettings().iconCount;
  return 1;
}

// Unlinks the node before freeing it, because its links lie inside the block. If MEM_Free then
// fails, the result is 0 although the icon has already left the list and the count.
int RemoveIcon(IconHeader* node) {
  if (!node) return 0;
  if (STOR_GetIconCount() <= 0) {
    LogMessage(LOG_INFO, "Error: RemoveIcon: general_settings say: there's no icon !!");
    return 0;
  }
  if (!MEM_NodeValid(node)) {
    LogMessage(LOG_INFO, "Error: RemoveIcon: Something's wrong with the memory allocation.");
    return 0;
  }
  if (!iconHead) {
    LogMessage(LOG_INFO, "Warning: RemoveIcon: cannot remove, list is empty.");
    return 0;
  }
  IconHeader* prev = HeaderAt(node->prev);
  IconHeader* next = HeaderAt(node->next);
  if (prev) prev->next = node->next;
  else if (iconHead == OffsetOf(node)) iconHead = node->next;
  if (next) next->prev = node->prev;
  GeneralSettingsRec& gs = APPL_GeneralSettings();
  if (gs.iconCount > 0) --gs.iconCount;
  // The pointer would otherwise lead into a freed block.
  if (currentIconNode == node) currentIconNode = nullptr;
  if (!MEM_Free(node)) {
    LogMessage(LOG_FAILURE, "Error: RemoveIcon: \"MEM_Free()\" screwed up.");
    return 0;
  }
  return 1;
}

void STOR_ResetTextLineCache() {
  currentTextLineNr = -1;
  textLineRotor = 0;
  for (TextLineCacheEntry& e : textLineCache) {
    e.line.ur = -1;
    e.lineNr = -1;
  }
}

// Replaces the shared current line, so unsaved changes in it are lost; call STOR_StoreTextLine
// first to keep them. An invalid number leaves the buffer as it was.
int STOR_LoadTextLine(int n) {
  if (!ValidTextLineNumber(n)) return 0;
  TextArrayEntry* e = APPL_GetTextArrayEntry(n);
  TextLine& current = APPL_CurrentTextLine();
  current = e->line;
  // A first byte of 0xFF is taken as an empty line; only the working copy is changed, not the
  // array.
  if (static_cast<uint8_t>(current.text[0]) == 0xFF) current.text[0] = 0;
  e->touched = 1;
  currentTextLineNr = n;
  return 1;
}

int STOR_StoreTextLine(int n) {
  if (!ValidTextLineNumber(n)) return 0;
  TextArrayEntry* e = APPL_GetTextArrayEntry(n);
  e->line = APPL_CurrentTextLine();
  e->touched = 1;
  currentTextLineNr = n;
  return 1;
}

// A cache hit leaves the shared current line alone. A miss loads line after line into it, so
// afterwards it holds the line found or, if there is none, the last valid line, and each line
// visited is marked as touched.
int STOR_FindTextLineByRef(int32_t ur) {
  for (const TextLineCacheEntry& e : textLineCache)
    if (e.line.ur == ur) return e.lineNr;
  textLineRotor = (textLineRotor + 1) % 16;
  TextLineCacheEntry& slot = textLineCache[textLineRotor];
  for (int n = 0; ValidTextLineNumber(n); ++n) {
    STOR_LoadTextLine(n);
    if (APPL_CurrentTextLine().ur == ur) {
      slot.line = APPL_CurrentTextLine();
      slot.lineNr = n;
      return n;
    }
  }
  // The failed search is remembered too, so asking again for the same unknown reference does not
  // scan the array a second time.
  std::memset(&slot.line, 0, sizeof slot.line);
  slot.line.ur = ur;
  slot.lineNr = -1;
  return -1;
}

int STOR_CurrentTextLineNumber() { return currentTextLineNr; }

int STOR_FreeUserFonts() {
  LCD_SetFont(Font8x16);   // no text may go on drawing with a font whose data is gone
  for (UserFontSlot& s : fontSlots) s = UserFontSlot{};
  return 1;
}

int32_t STOR_GetFontMemory(int which) {
  // Selector 0 gives the configured capacity in bytes; other values give the sum of the sizes of
  // the occupied slots.
  if (which == 0) return TerminalConstants.ufonts_kbyte * 1024;
  int32_t sum = 0;
  for (const UserFontSlot& s : fontSlots)
    if (s.data) sum += s.size;
  return sum;
}

// Empties the slot before the size is checked, so a refused size also removes the font that was
// there.
int STOR_AllocUserFont(int n, int32_t size, const char* name) {
  if (n < 0 || n >= MAX_USER_FONTS) return 0;
  UserFontSlot& s = fontSlots[n];
  s.data = 0;
  s.size = 0;
  if (size < 9 || size > STOR_USER_FONT_MAX) return 0;
  // Wipes the start of the former font, so its first bytes cannot be taken for those of the new
  // one before STOR_WriteUserFont delivers them.
  std::memset(fontMemory[n], 0, 8);
  // A nonzero mark for an occupied slot, not an address: slot 0 gets 1.
  s.data = static_cast<uint32_t>(n + 1);
  s.size = size;
  std::snprintf(s.name, sizeof s.name, "%.8s", name ? name : "");
  return 1;
}

int STOR_WriteUserFont(int n, int32_t offset, int32_t length, const uint8_t* data) {
  if (n < 0 || n >= MAX_USER_FONTS || !data) return 0;
  const UserFontSlot& s = fontSlots[n];
  // The sum is formed in 64 bits so that it cannot overflow. With a size of 100, offset 90 and
  // length 10 pass, while length 11 is refused.
  if (!s.data || offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > s.size) return 0;
  std::memcpy(fontMemory[n] + offset, data, static_cast<size_t>(length));
  return 1;
}

int STOR_FinishUserFont(int) { return 1; }

UserFontSlot* STOR_GetUserFontSlot(int n) { return (n >= 0 && n < MAX_USER_FONTS) ? &fontSlots[n] : nullptr; }

const uint8_t* STOR_GetUserFontData(int n) {
  return (n >= 0 && n < MAX_USER_FONTS && fontSlots[n].data) ? fontMemory[n] : nullptr;
}

// Leaves the write position alone; STOR_OpenScript sets it to 0 itself.
void STOR_ClearScriptSource() {
  std::memset(scriptSource, 0, sizeof scriptSource);
  scriptChanged = 1;
  scriptLoss = STOR_LOSS_NONE;
  scriptLossLine = -1;
}

void STOR_NoteScriptLoss(int kind, int line) {
  if (scriptLoss != STOR_LOSS_NONE || kind == STOR_LOSS_NONE) return;
  scriptLoss = kind;
  scriptLossLine = line;
}

int STOR_ScriptLoss(int* line) {
  if (line) *line = scriptLossLine;
  return scriptLoss;
}

const char* STOR_GetScriptSource(const char*) { return scriptSource; }

int32_t STOR_GetScriptLength() {
  return static_cast<int32_t>(strnlen(scriptSource, sizeof scriptSource - 1));
}

int STOR_OpenScript(const char*) {
  scriptWritePos = 0;
  STOR_ClearScriptSource();
  return 1;
}

int STOR_AppendScript(const char* text, int32_t length) {
  // A piece is taken whole or not at all. The end position stays at or below 262142, which leaves
  // room for the terminator.
  if (!text || length <= 0 || scriptWritePos < 0 || static_cast<int64_t>(scriptWritePos) + length >= 262143) return 0;
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    // Byte 160, the no-break space of Latin-1, is stored as an ordinary space.
    scriptSource[scriptWritePos++] = static_cast<uint8_t>(c) == 160 ? ' ' : c;
  }
  scriptSource[scriptWritePos] = 0;
  return 1;
}

// Drops line-end characters from the end in pairs: a text ending in two CR LF loses both, a single
// LF stays, and of three LF one is left. Setting the position to -1 then blocks appending until
// the next open.
void STOR_CloseScript() {
  auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
  while (scriptWritePos >= 2 && isLineEnd(scriptSource[scriptWritePos - 1]) && isLineEnd(scriptSource[scriptWritePos - 2])) {
    scriptWritePos -= 2;
    scriptSource[scriptWritePos] = 0;
  }
  scriptWritePos = -1;
}

// Returned by reference so that the reader of the flag can also reset it.
int& STOR_ScriptChanged() { return scriptChanged; }
