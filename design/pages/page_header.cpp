/*
 * Fills the header panel from a page, writes the panel back into the current page and moves
 * between pages. ApplyPageHeader judges the fields one by one, so a refused field keeps its old
 * value while the others are still written, and the first refusal is logged and returned.
 * Previous, next and the switcher share MoveToPage; the page-number field selects its page
 * directly. The handlers return early while ChangeSuppressCount is above 0, so code that refills
 * the controls raises it to keep them from writing back. ScreenSizeAdaptAnswers holds, per page,
 * whether the adapt question must stay away.
 */
#include "design/pages/page_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/pages/dialog_service.h"
#include "design/pages/display_line_record.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_undo.h"
#include "design/pages/terminal_text.h"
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
#include "terminal/display/page_state.h"

// The index is the bit number in the header's flags: entry 5 is 0x20, which ApplyPageHeader masks,
// and entry 7 is 0x80, which a No to the adapt question sets. A changed order would put captions
// on the wrong bits.
const char* const PageHeaderFlagCaptions[8] = {
    "always redraw this page completely",
    "Do   NOT   clear screen  automatically",
    "Do NOT clear keyboard buffers before entering this page",
    "Do   NOT   update the screen if keyboard buffer is full",
    "Circular wrap when navigating \"up\" / \"down\"",
    "Inverse Screen (dark background, light letters)",
    "include this page in the \"pscan\" sequence",
    "don't scale"};

namespace {

// Pairs enter and leave through the destructor, so the suppress count is balanced however the
// block is left.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};

std::string Number(long v) { return std::to_string(v); }

// The steps every page move shares.
int MoveToPage(int page) {
  // Has to come first, while CurrentPageNr still names the page being left.
  ApplyPageEditorChanges(0);
  SetCurrentPageNr(page);
  SelectCurrentPage(page, 0);
  PendingDisplayPage = page;
  // Asked last, with the page already current. The answer is not looked at: the move stands after
  // No or Cancel too.
  if (ToolSettings.EditorAlertOnDifferentScreenSize) AskAdaptPageToDisplaySize(page);
  return page;
}

}  // namespace

// For a page that is not valid only the number, coloursEnabled and the name "not valid" are set;
// the other fields keep their defaults and valid stays false.
PageHeaderView PageHeaderFor(int page) {
  PageHeaderView v;
  v.coloursEnabled = TerminalConstants.display_type > 1;
  v.pageNumber = Number(page);
  if (!PageDesign_ValidPage(page)) {
    v.name = "not valid";
    return v;
  }
  const Page_Header& h = APPL_GetPage(page)->header;
  v.valid = true;
  v.name = TerminalTextToUtf8(h.name, MAX_PAGE_NAME_LENGTH);
  v.group = Number(h.group);
  v.subgroup = Number(h.subGroup);
  // Takes the low byte only; ApplyPageHeader carries the upper byte of the header's flags over
  // unchanged.
  v.flags = static_cast<uint8_t>(h.flags);
  v.inverseEnabled = (TerminalConstants.graph_funcs_s & 1) != 0;
  v.interval = Number(h.updateTime);
  v.textDay = h.textColorDay;
  v.bgDay = h.bgColorDay;
  v.textNight = h.textColorNight;
  v.bgNight = h.bgColorNight;
  v.filler = TerminalTextToUtf8(h.bgFile, 43);
  v.designedFor = Number(h.designWidth) + " * " + Number(h.designHeight) + " Pixel";
  return v;
}

// Works on CurrentPageNr, not on a page passed in. An empty result means no refusal, which
// includes the case where the page was not valid and nothing was written.
std::string ApplyPageHeader(const PageHeaderInput& in, bool keepUndo) {
  std::string refused;
  if (!PageDesign_ValidPage(CurrentPageNr)) return refused;
  PageUndo_Push(CurrentPageNr);   // a step only when the header changes: an equal state is passed over
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  Page_Header& h = page->header;
  // A name or filler file longer than the header holds is refused whole: a cut name is another
  // page's name to the scripts that switch to it.
  auto fits = [&refused](const char* field, const std::string& text, size_t room, const char* kept) {
    const std::string broken = OneLineRefusal(field, text, TerminalTextToUtf8(kept, int(room)));
    if (!broken.empty()) {
      if (refused.empty()) refused = broken;
      return false;
    }
    // The length that counts is that of the converted text, not the UTF-8 byte count, so the text
    // is converted whole before it is compared with the room.
    std::string whole(text.size() + 1, '\0');
    Utf8ToTerminalText(text, whole.data(), whole.size());
    const size_t length = std::strlen(whole.c_str());
    if (length <= room) return true;
    if (refused.empty()) refused = LengthRefusalText(field, length, room, TerminalTextToUtf8(kept, int(room)));
    return false;
  };
  // An empty name, or one starting with a space or control character, keeps the old name without a
  // refusal. The cast matters where char is signed: a first byte above 127 would be negative and
  // fail the test.
  if (!in.name.empty() && static_cast<unsigned char>(in.name[0]) > ' ' &&
      fits("Page name", in.name, size_t(PageNameRoom()), h.name)) {
    char name[MAX_PAGE_NAME_LENGTH + 1];
    Utf8ToTerminalText(in.name, name, sizeof name);
    // Zeroing the whole field first leaves no tail of a longer old name behind the new one.
    std::memset(h.name, 0, sizeof h.name);
    std::memcpy(h.name, name, std::strlen(name));
  }
  h.name[MAX_PAGE_NAME_LENGTH] = 0;
  // Group and subgroup are bytes: a number beyond is refused with the range (the Errors tab says
  // so) and the header keeps its value; an empty field is 0.
  auto byteField = [&refused](const char* name, const std::string& text, uint8_t& field) {
    if (text.find_first_not_of(' ') == std::string::npos) {
      field = 0;
      return;
    }
    int32_t v = field;
    const std::string why = FieldNumberRefusal(name, text, 0, 255, std::to_string(field), &v);
    if (why.empty()) field = static_cast<uint8_t>(v);
    else if (refused.empty()) refused = why;
  };
  byteField("Group", in.group, h.group);
  byteField("Subgroup", in.subgroup, h.subGroup);
  uint8_t flags = in.flags;
  // Without bit 0 of graph_funcs_s the inverse bit is dropped, whatever the check box says;
  // PageHeaderFor derives inverseEnabled from the same bit.
  if (!(TerminalConstants.graph_funcs_s & 1)) flags &= static_cast<uint8_t>(~0x20);
  // Only the low byte comes from the check boxes: 0x0100 in the header with flags 0x41 gives
  // 0x0141.
  h.flags = static_cast<int16_t>((h.flags & 0xFF00) | flags);
  // The update interval: 0..5000 ms, the most a page header keeps (a value the header already holds
  // stays acceptable); beyond, it is refused with the range rather than clamped.
  if (in.interval.find_first_not_of(' ') == std::string::npos) {
    h.updateTime = 0;
  } else if (in.interval != std::to_string(h.updateTime)) {
    int32_t v = h.updateTime;
    const std::string why = FieldNumberRefusal("Page update interval", in.interval, 0, 5000, std::to_string(h.updateTime), &v);
    if (why.empty()) h.updateTime = static_cast<int16_t>(v);
    else if (refused.empty()) refused = why;
  }
  // An unreadable text (or one read only in part, "0xFF0000") keeps the old colour and says so; an
  // empty one keeps it too.
  auto colour = [&refused](const char* field, const std::string& text, tColor old) {
    tColor c = old;
    if (text.find_first_not_of(' ') == std::string::npos || ParseWholeDisplayColor(text.c_str(), &c)) return c;
    if (refused.empty()) refused = ColourRefusal(field, QuotedTyped(text), DisplayColorToText(old));
    return old;
  };
  h.textColorDay = colour("Text colour (day)", in.textDay, h.textColorDay);
  h.bgColorDay = colour("Background colour (day)", in.bgDay, h.bgColorDay);
  h.textColorNight = colour("Text colour (night)", in.textNight, h.textColorNight);
  h.bgColorNight = colour("Background colour (night)", in.bgNight, h.bgColorNight);
  // There is no test for an empty text as with the name, so clearing the field can remove the
  // filler. The room is 43 characters plus the terminator, hence 44 below.
  if (fits("Background filler", in.filler, 43, h.bgFile)) {
    std::memset(h.bgFile, 0, sizeof h.bgFile);
    Utf8ToTerminalText(in.filler, h.bgFile, 44);
  }
  if (keepUndo) KeepUndoCopyOfCurrentPage();
  MarkProgramModified();
  SyncEditedPageToSimulator();
  MarkAllForRedraw();
  RequestFullRedraw();
  if (!refused.empty()) LogMessage(127, TranslateString("Page %d: %s"), int(CurrentPageNr), refused.c_str());
  RefreshAllTabs(0x77);
  return refused;
}

// While changes are suppressed this returns an empty text without writing anything, the same
// result as a write without refusals.
std::string Btn_ApplyPageHeaderClick(const PageHeaderInput& in) {
  if (ChangeSuppressCount > 0) return {};
  const std::string refused = ApplyPageHeader(in, true);
  SyncEditedPageToSimulator();
  PendingDisplayPage = CurrentPageNr;
  MarkAllForRedraw();
  return refused;
}

// Passes over unused slots and does not wrap: on page 0 the loop never runs and the result is -1.
int Btn_PrevPageClick() {
  for (int page = CurrentPageNr - 1; page >= 0; --page)
    if (PageDesign_ValidPage(page) && PageSlotInUse(page)) return MoveToPage(page);
  return -1;
}

int Btn_NextPageClick() {
  for (int page = CurrentPageNr + 1; PageDesign_ValidPage(page); ++page)
    if (PageSlotInUse(page)) return MoveToPage(page);
  return -1;
}

int CB_PageSwitcherClick(const std::string& itemText) {
  if (ChangeSuppressCount > 0) return -1;
  char name[MAX_PAGE_NAME_LENGTH + 1];
  // Page names are stored in the terminal's set, so the UTF-8 item text must be converted before
  // the comparison.
  Utf8ToTerminalText(itemText, name, sizeof name);
  if (static_cast<unsigned char>(name[0]) <= ' ') return -1;
  int count = APPL_GetPageCount();
  for (int page = 0; page < count && page < MAX_DISPLAY_PAGES_WOS; ++page) {
    if (!PageSlotInUse(page) || std::strncmp(APPL_GetPage(page)->header.name, name, MAX_PAGE_NAME_LENGTH) != 0) continue;
    // The first page with the name wins, so a later page with the same name cannot be reached
    // here. Picking the current page counts as no change.
    return page == CurrentPageNr ? -1 : MoveToPage(page);
  }
  return -1;
}

int Ed_PageNumberChange(const std::string& text) {
  if (ChangeSuppressCount > 0 || APPL_GetPageCount() < 1) return -1;
  int32_t page = EvaluateCellExpression(text);
  if (!PageDesign_ValidPage(page) || !PageSlotInUse(page)) return -1;
  SetCurrentPageNr(page);
  SelectCurrentPage(page, 0);
  if (CurrentPageNumber() != page) PendingDisplayPage = page;
  return page;
}

int AskAdaptPageToDisplaySize(int page) {
  // The range test stands first because page indexes ScreenSizeAdaptAnswers at the end of this
  // condition.
  if (page < 0 || page >= MAX_DISPLAY_PAGES_WOS || !PageDesign_ValidPage(page) || ScreenSizeAdaptAnswers[page]) return 0;
  EEP_PageDef* p = APPL_GetPage(page);
  int w = TerminalConstants.display_width, h = TerminalConstants.display_height;
  if (!CanAdaptPage(w, h, p)) return 0;
  char text[256];
  std::snprintf(text, sizeof text,
                "The page '%s' was designed for %d * %d pixels.\r\nAdapt to current screen resolution ( %d * %d ) ?",
                TerminalTextToUtf8(p->header.name, MAX_PAGE_NAME_LENGTH).c_str(), p->header.designWidth,
                p->header.designHeight, w, h);
  int answer = Dialogs().MessageBox(text, "Vistrel", MB_YESNOCANCEL);
  if (answer == IDYES) {
    // Yes leaves the entry at 0, so from then on only CanAdaptPage decides whether the question
    // comes again.
    ScreenSizeAdaptAnswers[page] = 0;
    AdaptPageToDisplay(w, h, p);
    MarkProgramModified();
    SetCurrentPageNr(page);
    SelectCurrentPage(page, 0);
    PendingDisplayPage = page;
    SwitchToPage(PAGE_REASON_APP, page);
    RefreshAllTabs(0x77);
  } else if (answer == IDNO) {
    ScreenSizeAdaptAnswers[page] = 1;
    // The panel is refilled below; the guard keeps its change handlers from taking that for user
    // input.
    SuppressScope guard;
    p->header.flags = static_cast<int16_t>(p->header.flags | 0x80);
    PageDesign_View().ShowPageHeader(0x77);
  } else {
    // Unlike No, this leaves the page's flags alone: the question stays away only until
    // ForgetAdaptAnswers. Any other result of the box is reported as IDCANCEL.
    ScreenSizeAdaptAnswers[page] = 1;
    answer = IDCANCEL;
  }
  return answer;
}

void ForgetAdaptAnswers() { std::memset(ScreenSizeAdaptAnswers, 0, sizeof ScreenSizeAdaptAnswers); }
