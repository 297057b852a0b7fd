/*
 * Creates, deletes, copies, inserts and renames pages, and inserts and deletes lines, directly in
 * the loaded application's page table. CreateNewPage opens a gap by shifting pages up to the next
 * free slot and DeletePage closes one; both carry LineProblemFlags along and report the shift
 * through PageDesign_PagesMoved. Pages from the buffer or the gallery go through InsertPageRecord,
 * which makes an empty page and copies the record over it. Within a page, display and command
 * lines grow from the top and event lines from the bottom, with the free lines between them. The
 * menu handlers at the end act on OverviewSelectedPage and request redraws through
 * UpdateRequestFlags.
 */
#include "design/pages/page_operations.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "link/editor_helpers.h"
#include "link/page_helpers.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/charset.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/page_state.h"

EEP_PageDef PageBuffer;
// The index PageBuffer was copied from; below 0 means nothing was copied yet, and pasting is then
// refused.
int32_t PageBufferNr = -1;
// DeletePageLine stores a line in slot[type - 1], so the last deleted line of each type is kept
// separately.
LineBufferRec LineBuffer;
int32_t OverviewSelectedPage = -1;
// Non-zero makes an inserted page go to OverviewSelectedPage; zero sends it to the next free slot.
int32_t OverviewLastClickHit;

namespace {

constexpr int LOG_WARNING_LEVEL = 63, LOG_ERROR_LEVEL = 127;

// Logs a text that is translated before it is formatted.
__attribute__((format(printf, 2, 3))) void LogTranslated(int level, const char* english, ...) {
  char text[512];
  va_list ap;
  va_start(ap, english);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The compiler checks the arguments against the English text only, so a translation must keep
  // the same conversions in the same order. Longer results are cut to the buffer.
  vsnprintf(text, sizeof text, TranslateString(english), ap);
#pragma GCC diagnostic pop
  va_end(ap);
  // Passed as an argument, not as the format: a percent sign in a page name must not be
  // interpreted a second time.
  LogMessage(level, "%s", text);
}

// The count is clamped to 0..MAX_DISPLAY_PAGES_WOS, so an index below it also fits the arrays that
// are kept per page.
int PageCount() {
  int n = APPL_GetPageCount();
  return n < 0 ? 0 : (n > MAX_DISPLAY_PAGES_WOS ? MAX_DISPLAY_PAGES_WOS : n);
}

// The target may hold fewer lines than a page record has. Inserting stays below this limit, while
// deleting accepts any line of the record.
int UsableLines() {
  int n = TerminalConstants.max_commands_per_page;
  return n < 0 ? 0 : (n > MAX_COMMANDS_PER_PAGE ? MAX_COMMANDS_PER_PAGE : n);
}

// Copies rather than moves: the source slot keeps its content until the caller overwrites or
// empties it. The page number is set again because the copied header carries the old one.
void MovePage(int from, int to) {
  EEP_PageDef* dst = APPL_GetPage(to);
  std::memcpy(dst, APPL_GetPage(from), sizeof *dst);
  dst->header.pageNr = to;
  std::memcpy(LineProblemFlags[to], LineProblemFlags[from], sizeof LineProblemFlags[to]);
}

void MoveLine(EEP_PageDef* page, int pageNr, int from, int to) {
  page->lines[to] = page->lines[from];
  LineProblemFlags[pageNr][to] = LineProblemFlags[pageNr][from];
}

void ClearLine(EEP_PageDef* page, int pageNr, int line) {
  std::memset(&page->lines[line], 0, sizeof page->lines[line]);
  LineProblemFlags[pageNr][line] = 0;
}

bool IsFree(uint8_t type) { return type == 0 || type == LINE_UNUSED; }

void LogAllPagesUsed() {
  LogTranslated(LOG_ERROR_LEVEL, "Error: Cannot create a new page, all %d pages used.", APPL_GetPageCount());
  LogPageCountLimit();
}

bool ChangesAllowed() { return ChangeSuppressCount <= 0 && ApplicationStartupDone; }

bool LineUsed(const EEP_Command& line) { return !IsFree(line.type); }

// A new page's default elements within the lines a page of the target holds: value lines go from
// the bottom of their column until title, values and buttons fit, and the rest closes up, so that
// everything made is within the lines a save writes.
void FitTemplateToLineLimit(EEP_PageDef* page, int pageNr) {
  const int usable = UsableLines();
  int used = 0;
  for (const EEP_Command& line : page->lines) used += LineUsed(line);
  // Runs from the back so that the lowest value lines go first: with 12 lines used and 10 usable,
  // the last two "<SelectMe>" lines are cleared.
  for (int i = MAX_COMMANDS_PER_PAGE - 1; i >= 0 && used > usable; --i) {
    EEP_Command& line = page->lines[i];
    if (line.type == LINE_DISPLAY && std::strcmp(line.u.displ.varName, "<SelectMe>") == 0) {
      ClearLine(page, pageNr, i);
      --used;
    }
  }
  int to = 0;
  for (int from = 0; from < MAX_COMMANDS_PER_PAGE; ++from) {
    if (!LineUsed(page->lines[from])) continue;
    if (from != to) {
      MoveLine(page, pageNr, from, to);
      ClearLine(page, pageNr, from);
    }
    ++to;
  }
  // If the lines that are not placeholders exceed the limit on their own, the surplus is cut off
  // here.
  for (int i = usable; i < MAX_COMMANDS_PER_PAGE; ++i) ClearLine(page, pageNr, i);
}

}  // namespace

void LogPageCountLimit() {
  LogMessage(LOG_ERROR_LEVEL, EnglishOrGerman(
                                  " Self-defined limit of 'Number of Pages' on the Settings tab, Terminal Settings: %d",
                                  " Selbstdefinierte 'Anzahl Display-Seiten' unter 'Einstellungen .. "
                                  "Terminal-Einstellungen': %d"),
             APPL_GetPageCount());
}

// A negative index takes the first free slot; any other index inserts there and pushes the pages
// behind it up. Returns the new page's index, or -1 when there is no free slot or the index is
// illegal.
int CreateNewPage(int index, int templateKinds) {
  // Comes before any slot is moved or cleared, as in DeletePage.
  PageDesign_TakeBackEditorCopy();
  int count = PageCount();
  if (index < 0) {
    index = FindFreePage(0);
    if (index < 0) {
      LogAllPagesUsed();
      Dialogs().MessageBox(TranslateString("Cannot create a new page.\r\nAll available pages are already used."),
                           nullptr, MB_OK);
      return -1;
    }
  } else {
    int free = FindFreePage(index);
    if (free < 0) {
      LogAllPagesUsed();
      return -1;
    }
    // Goes from the free slot downwards so that each page is copied before it is overwritten:
    // inserting at 2 with slot 5 free copies 4 to 5, 3 to 4 and 2 to 3.
    for (int page = free - 1; page >= index; --page) MovePage(page, page + 1);
    if (free > index) PageDesign_PagesMoved(index, free - 1, 1, -1);
  }
  if (index < 0 || index > 255 || index >= count) {
    LogTranslated(LOG_ERROR_LEVEL, "Error: illegal page index (%d).", index);
    return -1;
  }
  EEP_PageDef* page = APPL_GetPage(index);
  // After a shift this slot still holds the page that moved up, so the record and its problem
  // flags are cleared before the defaults go in.
  std::memset(page, 0, sizeof *page);
  std::memset(LineProblemFlags[index], 0, sizeof LineProblemFlags[index]);
  Page_Header& h = page->header;
  h.pageNr = index;
  snprintf(h.name, sizeof h.name, "page%d", index);
  h.designWidth = static_cast<int16_t>(TerminalConstants.display_width);
  h.designHeight = static_cast<int16_t>(TerminalConstants.display_height);
  h.textColorDay = static_cast<tColor>(ToolSettings.HarmonizedColours[0]);
  h.bgColorDay = static_cast<tColor>(ToolSettings.HarmonizedColours[1]);
  h.textColorNight = static_cast<tColor>(ToolSettings.HarmonizedColours[2]);
  h.bgColorNight = static_cast<tColor>(ToolSettings.HarmonizedColours[3]);
  FixPageHeaderColors(&h);
  if (templateKinds) {
    NewPageTemplate(page, templateKinds);
    FitTemplateToLineLimit(page, index);
  }
  SelectCurrentPage(index, 1);
  MarkProgramModified();
  UpdateRequestFlags |= UPD_PAGE_CONTENTS;
  return index;
}

// Only the unbroken run behind the page moves down. With 0 to 4 and 6 used, deleting 2 moves 3 and
// 4 down and empties slot 4, while page 6 keeps its number.
int DeletePage(int index) {
  int count = PageCount();
  if (index < 0 || index > 255 || index >= count || count == 0) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: illegal page index (%d). Cannot delete.", index);
    return 0;
  }
  PageDesign_TakeBackEditorCopy();
  // The run of pages behind the deleted one closes the gap up to the next free slot.
  int free = FindFreePage(index);
  int last = (free >= 0 ? free : count) - 1;
  // If the search returns index itself, last would be index - 1; raised to index, it makes the
  // loop move nothing and only this slot is emptied.
  if (last < index) last = index;
  for (int page = index; page < last; ++page) MovePage(page + 1, page);
  EEP_PageDef* end = APPL_GetPage(last);
  // Only the name is emptied; the rest of the old record stays in the slot until CreateNewPage
  // zeroes it.
  end->header.name[0] = 0;
  std::memset(LineProblemFlags[last], 0, sizeof LineProblemFlags[last]);
  PageDesign_PagesMoved(index + 1, last, -1, index);
  MarkProgramModified();
  UpdateRequestFlags |= UPD_PAGE_CONTENTS;
  return 1;
}

int CopyPageToBuffer(int index) {
  if (index < 0 || index > 255 || index >= PageCount()) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: illegal page index (%d). Cannot copy.", index);
    return 0;
  }
  PageDesign_TakeBackEditorCopy();
  PageBuffer = *APPL_GetPage(index);
  PageBufferNr = index;
  return 1;
}

// Mode 1 makes room with CreateNewPage first; any other mode overwrites the page at index. The
// caller's record itself is renamed when its name is already taken. Returns the index used or a
// negative value.
int InsertPageRecord(int mode, EEP_PageDef* record, int index) {
  if (!ChangesAllowed() || !record) return -1;
  if (mode == 1) {
    index = CreateNewPage(index, 0);
    if (index < 0) return index;
  }
  if (index < 0 || index >= PageCount()) return -1;
  // Replacement names count up from the target index, or from 1 for index 0. Beyond 255 the search
  // gives up and the last name tried stays, even if it is taken.
  int counter = index < 1 ? 1 : index;
  while (FindPageByName(record->header.name) >= 0) {
    LogTranslated(LOG_WARNING_LEVEL, "Warning: Page \"%s\" already exists. Inserted page renamed.",
                  record->header.name);
    if (counter < 1 || counter > 255) break;
    std::memset(record->header.name, 0, sizeof record->header.name);
    snprintf(record->header.name, sizeof record->header.name, "page%d", counter++);
  }
  EEP_PageDef* slot = APPL_GetPage(index);
  std::memcpy(slot, record, sizeof *slot);
  // The record brings the page number of the place it came from.
  slot->header.pageNr = index;
  MarkProgramModified();
  SetCurrentPageNr(index);
  // The page's tabs were filled for the empty page made in its place: they show the inserted one
  // (its name in the title and the switcher included), and Undo returns to it.
  if (SelectedPageCopyNr == index) SelectedPageCopy = *slot;
  ChangeSuppress_Enter();
  PageDesign_View().ShowPageHeader(0x77);
  PageDesign_View().RefreshDisplayLinesTab(0x77);
  PageDesign_View().RefreshCommandsGrid(0x77);
  PageDesign_View().RefreshLocalEventsTab(0x77);
  ChangeSuppress_Leave();
  // The simulated display loads the inserted page, also where it showed the page that was there.
  PendingDisplayPage = index;
  return index;
}

// A limit that is unset or outside 1..MAX_PAGE_NAME_LENGTH counts as the full length of the field.
int PageNameRoom() {
  const int32_t room = TerminalConstants.max_page_name_length;
  return room >= 1 && room <= MAX_PAGE_NAME_LENGTH ? int(room) : MAX_PAGE_NAME_LENGTH;
}

// nameField must have MAX_PAGE_NAME_LENGTH + 1 bytes, as all of them are cleared before the new
// name is written. Gives up after three rounds and returns true only if a name was stored.
bool EditPageNameDialog(char* nameField) {
  if (!nameField) return false;
  uint8_t savedRunMode = RunMode;
  // Run mode 0 holds while the dialogs are open. The loop is left by break, never by return, so
  // the saved mode is always restored at the end.
  SetRunMode(0);
  bool accepted = false;
  char oldName[MAX_PAGE_NAME_LENGTH + 1];
  STR_CopyN(oldName, nameField, sizeof oldName);
  const char* caption = TranslateString("Rename display page");
  for (int round = 0; round < 3 && !accepted; ++round) {
    char proposal[MAX_PAGE_NAME_LENGTH + 1];
    MakeUniquePageName(oldName, proposal);
    char label1[80], label2[80];
    snprintf(label1, sizeof label1, TranslateString("Old name: \"%s\""), oldName);
    snprintf(label2, sizeof label2, TranslateString("Avoid dupe names, use max %d letters."), PageNameRoom());
    std::string text = proposal;
    // The dialog takes no more than the terminal's names hold, the number its prompt names.
    if (Dialogs().EditString(caption, label1, label2, text, PageNameRoom()) != IDOK) break;
    // An unused name is taken at once. For a used one, Yes keeps the duplicate, No starts another
    // round with a fresh proposal, and anything else ends the dialog.
    if (FindPageByName(text.c_str()) < 0) {
      accepted = true;
    } else {
      char question[200];
      snprintf(question, sizeof question,
               TranslateString("The page name \"%s\" is already used.\r\nIgnore this problem and use the name anyway ?"),
               text.c_str());
      int answer = Dialogs().MessageBox(question, caption, MB_YESNOCANCEL);
      if (answer == IDYES) accepted = true;
      else if (answer != IDNO) break;
    }
    if (accepted) {
      std::memset(nameField, 0, MAX_PAGE_NAME_LENGTH + 1);
      STR_CopyN(nameField, text.c_str(), MAX_PAGE_NAME_LENGTH + 1);
      MarkProgramModified();
      UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
      // The current page's title, the page switcher and the header panel show the new name at once.
      PageDesign_View().RefreshDisplayLinesTab(0x01);
      PageDesign_View().ShowPageHeader(0x77);
    }
  }
  SetRunMode(savedRunMode);
  return accepted;
}

// Inserts into the current page and returns 1, or 0 when nothing was inserted. A source of another
// type is ignored for display and event lines, which then start with default content.
int InsertPageLine(int line, int lineType, const EEP_Command* source) {
  if (CurrentPageNr >= APPL_GetPageCount()) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: Maximum page number exceeded (%d).", CurrentPageNr);
    return 0;
  }
  if (CurrentPageNr < 0 || !PageSlotInUse(CurrentPageNr)) {
    if (Dialogs().MessageBox(TranslateString("No page present. Do you want to create one ?"), nullptr,
                             MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
      return 0;
    if (CurrentPageNr < 0) SetCurrentPageNr(0);
    if (CreateNewPage(CurrentPageNr, 0) < 0) return 0;
  }
  int usable = UsableLines();
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE || line >= usable) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: Cannot insert command line %d into page %d", line, CurrentPageNr);
    return 0;
  }
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  int step = TerminalConstants.display_height >= 128 ? 16 : 8;
  // A new display line goes one step below the lowest one: lines at y 0 and 16 with a step of 16
  // give 32.
  int nextY = 0;
  for (const EEP_Command& l : page->lines)
    if (l.type == LINE_DISPLAY && l.u.displ.y + step > nextY) nextY = l.u.displ.y + step;
  MarkProgramModified();

  int slot = -1;
  if (lineType == LINE_DISPLAY || lineType == LINE_COMMAND) {
    // The free line must lie at or behind the wanted place and before the first event line, or the
    // shift would mix the two blocks.
    for (int n = line; n < usable; ++n) {
      uint8_t t = page->lines[n].type;
      if (t == LINE_EVENT) break;
      if (IsFree(t)) {
        slot = n;
        break;
      }
    }
  } else if (lineType == LINE_EVENT) {
    // Searches from the end for the free line directly above the event block; another type in
    // between means the block cannot grow.
    for (int n = usable - 1; n >= 0; --n) {
      uint8_t t = page->lines[n].type;
      if (IsFree(t)) {
        slot = n;
        break;
      }
      if (t != LINE_EVENT) break;
    }
  }
  // A line type other than the three above also ends here, since no search was made for it.
  if (slot < 0) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: Cannot insert a new line, all lines used.");
    Dialogs().MessageBox(TranslateString("Cannot insert a new command line.\r\nAll available lines on this page are used."),
                         nullptr, MB_OK | MB_ICONWARNING);
    return 0;
  }
  if (lineType == LINE_EVENT) {
    for (int n = slot + 1; n <= line; ++n) MoveLine(page, CurrentPageNr, n, n - 1);
  } else {
    for (int n = slot; n > line; --n) MoveLine(page, CurrentPageNr, n - 1, n);
  }
  // An event goes where the user asked unless the free slot lies behind that place.
  int target = (lineType == LINE_EVENT && slot > line) ? slot : line;
  EEP_Command& l = page->lines[target];
  // The flag here may still belong to the line that was just moved away.
  LineProblemFlags[CurrentPageNr][target] = 0;
  if (lineType == LINE_DISPLAY) {
    if (source && source->type == LINE_DISPLAY) {
      l = *source;
    } else {
      InitDisplayLineWithText(&l, "new");
      int y = nextY;
      int maxY = LCD_GetWindowMaxY() - 8;
      if (y > maxY) y = maxY;
      if (y < 0) y = 0;
      l.u.displ.y = static_cast<int16_t>(y);
    }
  } else if (lineType == LINE_COMMAND) {
    // Without a source the command comes from the line buffer. The type is set afterwards, so the
    // result is a command line whatever was copied.
    l = source ? *source : LineBuffer.slot[1];
    l.type = LINE_COMMAND;
  } else {
    if (source && source->type == LINE_EVENT) {
      l = *source;
    } else {
      std::memset(&l, 0, sizeof l);
      l.type = LINE_EVENT;
    }
  }
  return 1;
}

int DeletePageLine(int line, int lineType, int toBuffer) {
  if (!PageDesign_ValidPage(CurrentPageNr)) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: Cannot delete line on page %d.", CurrentPageNr);
    return 0;
  }
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: Cannot delete line nr %d on page %d.", line, CurrentPageNr);
    return 0;
  }
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  int type = page->lines[line].type;
  // 254 accepts whatever type the line has; any other value must match it, or nothing is deleted.
  if (lineType == 254) lineType = type;
  if (type != lineType) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: Cannot/must not delete line of type %d (dec).", type);
    return 0;
  }
  if (toBuffer && type >= LINE_DISPLAY && type <= LINE_EVENT) {
    LineBuffer.slot[type - 1] = page->lines[line];
    LineBuffer.lastType = type;
  }
  if (type == LINE_DISPLAY || type == LINE_COMMAND) {
    // Display and command lines form one block, so the lines behind close the gap: deleting 2 in a
    // block ending at 5 moves 3, 4 and 5 down and clears 5.
    int end = line;
    while (end + 1 < MAX_COMMANDS_PER_PAGE &&
           (page->lines[end + 1].type == LINE_DISPLAY || page->lines[end + 1].type == LINE_COMMAND))
      ++end;
    for (int n = line; n < end; ++n) MoveLine(page, CurrentPageNr, n + 1, n);
    ClearLine(page, CurrentPageNr, end);
  } else {
    // Events close the gap from above so that the free lines stay in the middle: deleting 10 in a
    // block starting at 8 moves 9 to 10 and 8 to 9, then clears 8.
    int start = line;
    while (start > 0 && page->lines[start - 1].type == type) --start;
    for (int n = line; n > start; --n) MoveLine(page, CurrentPageNr, n - 1, n);
    ClearLine(page, CurrentPageNr, start);
  }
  // The page changed: leaving the tool now asks to save it, as after any other edit.
  MarkProgramModified();
  return 1;
}

void NewPage1Click() {
  if (!ChangesAllowed()) return;
  int index = CreateNewPage(-1, 0);
  if (index < 0) return;
  CurrentPageNr = index;
  OverviewSelectedPage = index;
  if (PageDesign_View().AllPagesTabShown()) UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
}

void Pop_DeletePageClick() {
  if (!ChangesAllowed() || !PageDesign_ValidPage(OverviewSelectedPage)) return;
  int selected = OverviewSelectedPage;
  // Copied before it is deleted, so the page can be pasted back from the buffer.
  CopyPageToBuffer(selected);
  DeletePage(selected);
  if (selected + 1 < APPL_GetPageCount()) SetCurrentPageNr(selected + 1);
  SelectCurrentPage(CurrentPageNr, 1);
  if (CurrentPageNumber() != CurrentPageNr) PendingDisplayPage = CurrentPageNr;
  UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
}

void Pop_CopyPageClick() {
  if (!ChangesAllowed()) return;
  CopyPageToBuffer(OverviewSelectedPage);
}

namespace {
// The free slot of a page being inserted depends on its name (a system page, "-...", goes last).
void SetInsertedPageName(const EEP_PageDef& page) {
  // The precision stops reading at the field's length, even if the name has no terminator.
  std::snprintf(InsertedPageName, sizeof InsertedPageName, "%.*s", MAX_PAGE_NAME_LENGTH, page.header.name);
}
}  // namespace

void Pop_InsertPageFromBufferClick() {
  if (!ChangesAllowed()) return;
  if (PageBufferNr < 0) {
    LogTranslated(LOG_WARNING_LEVEL, "Error: No display page in buffer. Cannot paste.");
    return;
  }
  // Must precede NextFreePageIndex, whose result depends on this name.
  SetInsertedPageName(PageBuffer);
  int target = OverviewLastClickHit ? OverviewSelectedPage : NextFreePageIndex(0);
  // The buffer itself is handed over, so a rename on insertion changes the buffered page's name
  // too.
  InsertPageRecord(1, &PageBuffer, target);
  UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
}

int InsertGalleryPage(const EEP_PageDef& page) {
  if (!ChangesAllowed()) return -1;
  EEP_PageDef copy = page;   // the renaming below must not touch the gallery's own record
  SetInsertedPageName(copy);
  const int target = OverviewLastClickHit ? OverviewSelectedPage : NextFreePageIndex(0);
  const int index = InsertPageRecord(1, &copy, target);
  if (index >= 0) UpdateRequestFlags |= UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
  return index;
}

void Pop_RenamePageClick() {
  if (!PageDesign_ValidPage(OverviewSelectedPage)) return;
  // The dialog gets the name field inside the page table, so an accepted name is written straight
  // into the page.
  EditPageNameDialog(APPL_GetPage(OverviewSelectedPage)->header.name);
}
