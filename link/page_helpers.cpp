/*
 * Helpers around pages: finding, naming and counting page slots, fitting a page to another display
 * size, sorting its lines, reading texts of the working page, copying the frame buffer and noting
 * audio files in the file table. The slot functions rest on one rule, that a page is in use when
 * its name starts with a visible character, and they search no further than PageLimit.
 * SortPageLines changes the stored page in place, while the line text functions read the working
 * page. The snapshot getters return the buffers that the two snapshot functions fill, so those
 * have to run first.
 */
#include "link/page_helpers.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "terminal/core/terminal_constants.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_sim.h"
#include "terminal/display/line_scaling.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/system/bios.h"

int32_t NamedPageCount;
char InsertedPageName[MAX_PAGE_NAME_LENGTH + 2];

namespace {

// The cast matters: where char is signed, a name starting with a letter above 127 would otherwise
// be negative and count as unused. 0xFF marks an unused entry just as 0 and the blank do.
bool NameByteUsed(const char* name) {
  uint8_t c = static_cast<uint8_t>(name[0]);
  return c > ' ' && c != 0xFF;
}

// Keeps the page count between 0 and the array size, so the loops over it need no further check.
int PageLimit() {
  int n = APPL_GetPageCount();
  return n < MAX_DISPLAY_PAGES_WOS ? (n < 0 ? 0 : n) : MAX_DISPLAY_PAGES_WOS;
}

uint8_t lcdSnapshot[LCD_FRAMEBUFFER_SIZE];
uint8_t pageSnapshot[LCD_FRAMEBUFFER_SIZE];
// Describes what pageSnapshot holds, so it belongs to that buffer alone and must not be used with
// another.
LCD_FrameCopy pageSnapshotState;

}  // namespace

int PageSlotInUse(int page) {
  const EEP_PageDef* p = APPL_GetPage(page);
  return p && NameByteUsed(p->header.name) ? 1 : 0;
}

// Returns the first unused page from start on, or -1 when there is none. A negative start counts
// as 0.
int FindFreePage(int start) {
  for (int page = start < 0 ? 0 : start; page < PageLimit(); ++page)
    if (!PageSlotInUse(page)) return page;
  return -1;
}

// When no slot is free the result is the page count, one past the last page, so a caller must not
// take it for an existing page. A '-' at the start of InsertedPageName gives 255 without a search.
int NextFreePageIndex(int start) {
  if (InsertedPageName[0] == '-') return 255;
  int page = FindFreePage(start);
  return page < 0 ? APPL_GetPageCount() : page;
}

// The comparison respects upper and lower case, and the lowest page wins when a name occurs twice.
// Unused slots are passed over, so an empty name finds nothing.
int FindPageByName(const char* name) {
  if (!name) return -1;
  for (int page = 0; page < PageLimit(); ++page) {
    const EEP_PageDef* p = APPL_GetPage(page);
    if (PageSlotInUse(page) && strncmp(p->header.name, name, MAX_PAGE_NAME_LENGTH) == 0) return page;
  }
  return -1;
}

// Adds a two-digit number until no page has the name. If "NewPg" exists, "NewPg02" is tried, then
// "NewPg03". A result of 0 means that the numbers up to 97 are taken; out then holds the name with
// 98, which has not been looked up.
int MakeUniquePageName(const char* base, char out[MAX_PAGE_NAME_LENGTH + 1]) {
  char name[MAX_PAGE_NAME_LENGTH + 1] = {};
  STR_CopyN(name, base && base[0] ? base : "NewPg", sizeof name);
  int length = static_cast<int>(strlen(name));
  // The number is written at the same place each time. Longer names lose what stands from the 15th
  // character on as soon as a number is needed.
  int at = length < 14 ? length : 14;
  for (int suffix = 2; FindPageByName(name) >= 0; ++suffix) {
    snprintf(name + at, sizeof name - static_cast<size_t>(at), "%02d", suffix);
    if (suffix >= 98) {
      STR_CopyN(out, name, MAX_PAGE_NAME_LENGTH + 1);
      return 0;
    }
  }
  STR_CopyN(out, name, MAX_PAGE_NAME_LENGTH + 1);
  return 1;
}

int CountNamedPages() {
  int n = 0;
  for (int page = 0; page < PageLimit(); ++page) n += PageSlotInUse(page);
  NamedPageCount = n;
  return n;
}

// Only the command part of each line is stored; the rest of the working page's line record is left
// behind. The record is cleared first, so fields not copied here are 0.
void StoredPageFromDisplayPage(const DisplayPage* display, EEP_PageDef* stored) {
  if (!display || !stored) return;
  memset(stored, 0, sizeof *stored);
  stored->header = display->header;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) stored->lines[n] = display->lines[n].cmd;
}

// A result of 0 covers both "not possible" and "not needed": sizes below 64, a design size that
// already fits, or a page that forbids scaling.
int CanAdaptPage(int newWidth, int newHeight, const EEP_PageDef* page) {
  if (!page) return 0;
  const Page_Header& h = page->header;
  if (newWidth < 64 || newHeight < 64 || h.designWidth < 64 || h.designHeight < 64) return 0;
  if (h.designWidth == newWidth && h.designHeight == newHeight) return 0;
  return (h.flags & PFL_NO_SCALE) ? 0 : 1;
}

int AdaptPageToDisplay(int newWidth, int newHeight, EEP_PageDef* page) {
  if (!page || page->header.designWidth <= 0 || page->header.designHeight <= 0) return 0;
  if (!CanAdaptPage(newWidth, newHeight, page)) return 0;
  // The one adaptation the terminal makes while it shows a page of another size: positions and sizes
  // kept on the screen, the fitting built-in font for plain text, polyline points rewritten.
  for (EEP_Command& line : page->lines)
    if (line.type == LINE_DISPLAY)
      ScaleDisplayLine(&line, page->header.designWidth, page->header.designHeight, newWidth, newHeight);
  // The design size changes only after the last line, because each line is scaled from the old
  // size. A second call with the same target then finds equal sizes and returns 0.
  page->header.designWidth = static_cast<int16_t>(newWidth);
  page->header.designHeight = static_cast<int16_t>(newHeight);
  return 1;
}

// Puts the display lines in order of their y position. With y 40 in slot 0, an event in slot 1 and
// y 10 in slot 2, slots 0 and 2 are exchanged and the event stays.
int SortPageLines(int page, int lineKind) {
  if (page < 0 || page >= APPL_GetPageCount() || !APPL_GetPage(page)) {
    LogMessage(63, "Error: Cannot sort page number %d.", page);
    return 0;
  }
  int lines = TerminalConstants.max_commands_per_page;
  if (lines > MAX_COMMANDS_PER_PAGE || lines < 0) {
    LogMessage(63, "Error: illegal value of \"COMMANDS_PER_PAGE\" (%d)", lines);
    // The corrected limit is written back to the global constants and so holds for later users
    // too.
    lines = TerminalConstants.max_commands_per_page = MAX_COMMANDS_PER_PAGE;
  }
  if (lineKind != LINE_DISPLAY) return 0;
  EEP_Command* cmds = APPL_GetPage(page)->lines;
  // Bubble passes among the display lines only: other lines keep their slots.
  for (bool swapped = true; swapped;) {
    swapped = false;
    int previous = -1;
    for (int n = 0; n < lines; ++n) {
      if (cmds[n].type != LINE_DISPLAY) continue;
      // Lines with equal y are not exchanged. This keeps their order and lets the passes come to
      // an end.
      if (previous >= 0 && cmds[previous].u.displ.y > cmds[n].u.displ.y) {
        EEP_Command t = cmds[previous];
        cmds[previous] = cmds[n];
        cmds[n] = t;
        swapped = true;
      }
      previous = n;
    }
  }
  return 1;
}

// The pointer leads into the working page, so its text changes when that line does. Null means a
// bad line number or a line type without text.
const char* GetLineText(int line) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return nullptr;
  const EEP_Command& c = Page.lines[line].cmd;
  switch (c.type) {
    case LINE_DISPLAY: return c.u.displ.format;
    case LINE_COMMAND: return c.u.cmd.text;
    case LINE_EVENT: return c.u.evt.event;
    default: return nullptr;
  }
}

// Copies the line's text from character skip on and returns the number copied. For a display line,
// skip 0 prefers the variable name if there is one; a larger skip counts within the format string.
int CopyLineText(char* dest, int size, int line, int skip) {
  if (!dest || size <= 0) return 0;
  dest[0] = 0;
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || skip < 0) return 0;
  const EEP_Command& c = Page.lines[line].cmd;
  const char* text = nullptr;
  int room = 0;
  if (c.type == LINE_DISPLAY) {
    bool variable = c.u.displ.varName[0] && skip == 0;
    text = variable ? c.u.displ.varName : c.u.displ.format;
    room = variable ? static_cast<int>(sizeof c.u.displ.varName) : static_cast<int>(sizeof c.u.displ.format);
  } else if (c.type == LINE_COMMAND) {
    text = c.u.cmd.text;
    room = static_cast<int>(sizeof c.u.cmd.text);
  } else if (c.type == LINE_EVENT) {
    text = c.u.evt.event;
    room = static_cast<int>(sizeof c.u.evt.event);
  } else {
    return 0;
  }
  // The length is limited by the field's size, so a text that fills its field without a terminator
  // is not read past its end.
  int length = STR_LengthN(text, room);
  if (skip > length) skip = length;
  int n = 0;
  bool quoted = false;
  // A colon ends a command only after the first copied character and outside quotes. From "a:b"
  // skip 0 gives "a", and skip 1 gives ":b".
  for (int i = skip; i < length && n < size - 1; ++i) {
    char ch = text[i];
    if (ch == '"') quoted = !quoted;
    // A command line's copy ends with its first command.
    if (c.type == LINE_COMMAND && ch == ':' && !quoted && i > skip) break;
    dest[n++] = ch;
  }
  dest[n] = 0;
  return n;
}

// Finds the part of a line's text that belongs to the object at charPos. With areas starting at 0,
// 5 and 12, position 7 gives 5 to 11. Without a matching area both ends are -1 and the result is
// 0.
int GetObjectTextRange(int line, int charPos, int* first, int* last) {
  int start = -1, next = -1;
  for (int i = 0; i < MAX_OBJECT_AREAS; ++i) {
    const ObjectArea* a = GetObjectArea(i);
    if (!a || a->objectId != line) continue;
    if (a->subItem <= charPos && a->subItem > start) start = a->subItem;
    if (a->subItem > charPos && (next < 0 || a->subItem < next)) next = a->subItem;
  }
  int end = -1;
  if (start >= 0) {
    if (next >= 0) {
      end = next - 1;
    } else {
      // The last object reaches to the end of the format string: with 20 characters and a start of
      // 12 the range is 12 to 19. If the line has no format text, the end is start + 1.
      int length = 0;
      if (line >= 0 && line < MAX_COMMANDS_PER_PAGE && Page.lines[line].cmd.type == LINE_DISPLAY)
        length = STR_LengthN(Page.lines[line].cmd.u.displ.format, MAX_FORMAT_STRING_LEN + 1);
      end = length > 0 ? length - 1 : start + 1;
    }
  }
  if (first) *first = start;
  if (last) *last = end;
  return start >= 0 ? 1 : 0;
}

// The buffer on the glass: with one frame buffer that is always the first, whatever the blink phase
// (the second is not drawn then and may still hold a picture of another geometry).
// An update that left the screen as it was (the same pixels drawn again, nothing drawn) takes no
// snapshot: comparing costs a fraction of the copy, and the emulator window then neither converts nor
// paints a picture it already shows.
void SnapshotFrameBufferAfterLcdUpdate() {
  const uint8_t* shown = LCD_ShownFrameBuffer();
  // Both tests are needed: equal pixels do not help while the simulator does not regard its
  // snapshot as current.
  if (LcdSim_SnapshotCurrent() && memcmp(lcdSnapshot, shown, sizeof lcdSnapshot) == 0) return;
  memcpy(lcdSnapshot, shown, sizeof lcdSnapshot);
  LcdSim_SnapshotTaken();
}
const uint8_t* GetLcdUpdateSnapshot() { return lcdSnapshot; }
// Only the rows written since the last snapshot are copied (all of them after a writer the driver
// cannot follow, or when the blink phase shows the other buffer).
void SnapshotFrameBufferAfterPageUpdate() { LCD_UpdateFrameCopy(pageSnapshot, LCD_BlinkPhase(), &pageSnapshotState); }
const uint8_t* GetPageUpdateSnapshot() { return pageSnapshot; }

// Looks for an entry with this name first and for a free one only after that, so a file used
// repeatedly takes one entry. When the table is full the name is dropped without a message.
void RegisterAudioFileName(const char* name) {
  if (!name || static_cast<uint8_t>(name[0]) < 32) return;
  FileRefEntry* slot = nullptr;
  for (int i = 0; i < MAX_FILE_REFS && !slot; ++i) {
    FileRefEntry* e = APPL_GetFileRef(i);
    // Just 15 characters are compared because no more are stored below. Names that differ only
    // later share an entry.
    if (e && NameByteUsed(e->name) && STR_CompareNoCaseN(e->name, name, 15) == 0) slot = e;
  }
  for (int i = 0; i < MAX_FILE_REFS && !slot; ++i) {
    FileRefEntry* e = APPL_GetFileRef(i);
    int32_t head;
    if (!e) continue;
    memcpy(&head, e->name, 4);
    if (head == 0 || head == -1 || e->name[0] == 0 || static_cast<uint8_t>(e->name[0]) == 0xFF) slot = e;
  }
  if (!slot) return;
  memset(slot->name, 0, sizeof slot->name);
  STR_CopyN(slot->name, name, 16);
  // An existing entry is updated as well, so it shows the place of the latest use.
  slot->page = IntpLocation.page;
  slot->line = IntpLocation.line;
  time_t now = static_cast<time_t>(BIOS_GetUnixTime());
  struct tm t {};
  gmtime_r(&now, &t);
  // Builds a decimal number of year, month and day in UTC. tm_year counts from 1900 and tm_mon
  // from 0, so tm_mon 2 and day 7 end in 0307.
  slot->date = (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}
