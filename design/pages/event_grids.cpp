/*
 * Turns stored global events and the current page's event lines into grid rows and panel contents,
 * and writes edited text back. A grid row is checked by EventRowRefusal, coded into local buffers
 * and compared with the stored texts before anything is copied, so a refused or unchanged row
 * leaves the data alone. Global rows find their slot by position, local rows by the number in
 * their Nr cell. Edited local lines call PageUndo_Push before the write, while the global table
 * has a single copy of its own, shared by Delete, Apply and Undo. ChangeSuppressCount above 0
 * holds off the grid and panel edit handlers, and PendingDisplayPage passes on which page has
 * changed.
 */
#include "design/pages/event_grids.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "design/pages/display_lines_grid.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_operations.h"
#include "design/pages/page_undo.h"
#include "link/host_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"

// Set when a table copy is taken and left set by UndoGlobalEvents, so the same copy can be brought
// back more than once.
int32_t GlobalEventsUndoValid;

namespace {

constexpr int kWarningLevel = 63;
// Covers the whole table, including slots above max_global_events that the grid does not show.
EEP_Command GlobalEventsUndoCopy[MAX_GLOBAL_EVENT_DEFS];

// The configured count is held to 0..MAX_GLOBAL_EVENT_DEFS, because callers use it as the bound
// for table indices.
int GlobalSlotCount() {
  int n = TerminalConstants.max_global_events;
  if (n > MAX_GLOBAL_EVENT_DEFS) n = MAX_GLOBAL_EVENT_DEFS;
  return n < 0 ? 0 : n;
}

// Spaces and control characters count as blank. The unsigned cast matters: with a signed char,
// bytes above 127 such as umlauts would be negative and pass for blanks.
bool Blank(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// The line number in a "Nr" cell, -1 when there is none.
int NumberOf(const std::string& cell) {
  if (cell.empty()) return -1;
  int v = 0;
  for (char c : cell) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v cannot overflow on a long cell: "149" gives 149, "1000000"
    // gives -1. Callers still have to check the result against the page size.
    if (v > 100000) return -1;
  }
  return v;
}

// Gives null for an invalid current page, a line out of range or a line of another type, so
// callers may use u.evt of the result without a further check.
EEP_Command* CurrentEventLine(int line) {
  if (!PageDesign_ValidPage(CurrentPageNr) || line < 0 || line >= MAX_COMMANDS_PER_PAGE) return nullptr;
  EEP_Command* l = APPL_GetPageLine(CurrentPageNr, line);
  return l && l->type == LINE_EVENT ? l : nullptr;
}

void StopWhenRunning() {
  if (RunMode == 1) SetRunMode(0);
}

// Rotation after a row move: numbers back to their places, rows from..to written in ascending order.
template <typename Apply>
void RotateRows(std::vector<EventGridRow>& rows, int from, int to, Apply apply) {
  // Rows are 1-based. Example: numbers 9, 8, 7 belong to A, B, C and A is dragged from 1 to 3, so
  // the rows arrive as B(8), C(7), A(9). The 9 is set aside, 7 and 8 each move down one row and 9
  // goes to the top, giving B(9), C(8), A(7).
  int n = static_cast<int>(rows.size());
  if (from < 1 || to < 1 || from > n || to > n || from == to) return;
  int lo = from < to ? from : to, hi = from < to ? to : from;
  // The view moved the whole row with its number: rotate the numbers back into their places.
  if (from < to) {
    std::string moved = rows[to - 1].nr;
    for (int r = to; r > from; --r) rows[r - 1].nr = rows[r - 2].nr;
    rows[from - 1].nr = moved;
  } else {
    std::string moved = rows[to - 1].nr;
    for (int r = to; r < from; ++r) rows[r - 1].nr = rows[r].nr;
    rows[from - 1].nr = moved;
  }
  // Rows outside lo..hi kept both place and number, so they need no writing.
  for (int r = lo; r <= hi; ++r) apply(r, rows[r - 1]);
}

}  // namespace

std::string EventTextShown(const char* stored) { return EventCodeToName(stored ? stored : ""); }

namespace {
// The length of a typed event in its coded form.
size_t CodedEventLength(const std::string& typed) {
  // Length is measured on the coded text because that is what gets stored; a long event name may
  // take more room typed than coded. A negative result from the coder counts as length 0.
  std::vector<char> coded(typed.size() * 2 + 8, 0);
  const int n = EventNamesToCodes(typed.c_str(), coded.data(), int(coded.size()) - 1);
  return n < 0 ? 0 : size_t(n);
}
}  // namespace

std::string EventTextRefusal(bool reaction, const std::string& typed, const char* kept) {
  // The line break check comes first, so a text that is both broken and too long is refused for
  // the break. The kept event is turned back into its shown form for the message, a kept reaction
  // is quoted as stored.
  const std::string broken = OneLineRefusal(reaction ? "Reaction" : "Event", typed,
                                            reaction ? std::string(kept ? kept : "") : EventTextShown(kept));
  if (!broken.empty()) return broken;
  const size_t length = reaction ? typed.size() : CodedEventLength(typed);
  const size_t room = reaction ? MAX_REACTION_STR_LEN : MAX_EVENT_STRING_LEN;
  // A text of exactly the maximum length fits, since the fields have one more byte for the
  // terminating zero.
  if (length <= room) return {};
  return LengthRefusalText(reaction ? "Reaction" : "Event", length, room,
                           reaction ? std::string(kept ? kept : "") : EventTextShown(kept));
}

// Both checks run before dest is touched, so after false it still holds its former text.
// StoreReactionText keeps the same rule.
bool StoreEventText(const std::string& typed, char* dest) {
  if (typed.find_first_of("\r\n") != std::string::npos) return false;   // one line of the file
  if (CodedEventLength(typed) > size_t(MAX_EVENT_STRING_LEN)) return false;
  int n = EventNamesToCodes(typed.c_str(), dest, MAX_EVENT_STRING_LEN);
  if (n < 0) n = 0;
  // Keeps the terminator inside the MAX_EVENT_STRING_LEN + 1 bytes of dest whatever length the
  // coder reports.
  if (n > MAX_EVENT_STRING_LEN) n = MAX_EVENT_STRING_LEN;
  dest[n] = 0;
  return true;
}

bool StoreReactionText(const std::string& typed, char* dest) {
  if (typed.find_first_of("\r\n") != std::string::npos) return false;   // one line of the file
  if (typed.size() > size_t(MAX_REACTION_STR_LEN)) return false;
  std::snprintf(dest, MAX_REACTION_STR_LEN + 1, "%s", typed.c_str());
  return true;
}

// The event cell is checked first and only the first refusal is returned, even when both cells
// fail.
std::string EventRowRefusal(const EventGridRow& cells, const EEP_Command* kept) {
  const bool event = kept && kept->type == LINE_EVENT;
  std::string why = EventTextRefusal(false, cells.event, event ? kept->u.evt.event : "");
  if (why.empty()) why = EventTextRefusal(true, cells.reaction, event ? kept->u.evt.reaction : "");
  return why;
}

// Example: width 600 gives event (600 - 48) / 3 = 184 and reaction 600 - 48 - 184 = 368. At width
// 200 both minimums apply, 80 and 240, so the columns together are wider than the grid.
std::array<int, 3> EventGridColWidths(int w) {
  int event = (w - 48) / 3;
  if (event < 80) event = 80;
  if (event > 300) event = 300;
  int reaction = w - 48 - event;
  if (reaction < 240) reaction = 240;
  return {26, event, reaction};
}

std::vector<EventGridRow> GlobalEventsGridRows() {
  std::vector<EventGridRow> rows;
  for (int j = 0; j < GlobalSlotCount(); ++j) {
    // Free slots get a row too, with empty texts: ApplyGlobalEventsGridRow takes row - 1 as the
    // slot, so leaving one out would shift all later rows onto wrong slots.
    EventGridRow row{std::to_string(j), {}, {}};
    const EEP_Command* e = APPL_GetGlobalEvent(j);
    if (e && e->type == LINE_EVENT) {
      row.event = EventTextShown(e->u.evt.event);
      row.reaction = e->u.evt.reaction;
    }
    rows.push_back(row);
  }
  if (rows.empty()) rows.push_back({});
  return rows;
}

std::vector<EventGridRow> EventLinesGridRows(int page) {
  std::vector<EventGridRow> rows;
  if (PageDesign_ValidPage(page)) {
    for (int line = MAX_COMMANDS_PER_PAGE - 1; line >= 0; --line) {
      const EEP_Command* l = APPL_GetPageLine(page, line);
      if (l && l->type == LINE_EVENT) rows.push_back({std::to_string(line), EventTextShown(l->u.evt.event), l->u.evt.reaction});
    }
  }
  if (rows.empty()) rows.push_back({});
  return rows;
}

// Returns 0 for refused, unchanged and out-of-range rows alike; only *refusal tells a refusal from
// the others.
int ApplyGlobalEventsGridRow(int row, const EventGridRow& cells, std::string* refusal) {
  if (row <= 0) {
    LogMessage(kWarningLevel, TranslateString("Error#%d: Illegal string grid index (%d)"), 801, row);
    return 0;
  }
  int slot = row - 1;
  if (slot >= GlobalSlotCount()) return 0;
  EEP_Command* e = APPL_GetGlobalEvent(slot);
  if (!e) return 0;
  // A free slot stays free until something is typed into it.
  if (e->type != LINE_EVENT && Blank(cells.event) && Blank(cells.reaction)) return 0;
  // A text the slot cannot hold is refused whole: a cut would leave a broken expression.
  const std::string why = EventRowRefusal(cells, e);
  if (!why.empty()) {
    if (refusal) *refusal = why;
    return 0;
  }
  // Coding goes into local buffers first, so the result can be compared with the slot before it is
  // changed. Both stores succeed here because EventRowRefusal has already applied the same limits.
  char event[MAX_EVENT_STRING_LEN + 1], reaction[MAX_REACTION_STR_LEN + 1];
  StoreEventText(cells.event, event);
  StoreReactionText(cells.reaction, reaction);
  if (e->type == LINE_EVENT && std::strcmp(e->u.evt.event, event) == 0 && std::strcmp(e->u.evt.reaction, reaction) == 0)
    return 0;
  // Clears what a slot of another type held before its bytes are read as an event.
  if (e->type != LINE_EVENT) std::memset(e, 0, sizeof *e);
  // An event whose cells are both emptied stays an event with empty texts; DeleteGlobalEvent is
  // the way to remove it.
  e->type = LINE_EVENT;
  std::memcpy(e->u.evt.event, event, sizeof event);
  std::memcpy(e->u.evt.reaction, reaction, sizeof reaction);
  return 1;
}

int ApplyEventLinesGridRow(int row, const EventGridRow& cells, std::string* refusal) {
  // The target line comes from the Nr cell; row serves only for the log message.
  int line = NumberOf(cells.nr);
  if (line < 0) {
    LogMessage(kWarningLevel, TranslateString("Error#%d: Illegal string grid index (%d)"), 701, row);
    return 0;
  }
  EEP_Command* l = CurrentEventLine(line);
  if (!l) return 0;
  const std::string why = EventRowRefusal(cells, l);
  if (!why.empty()) {
    if (refusal) *refusal = why;
    return 0;
  }
  char event[MAX_EVENT_STRING_LEN + 1], reaction[MAX_REACTION_STR_LEN + 1];
  StoreEventText(cells.event, event);
  StoreReactionText(cells.reaction, reaction);
  if (std::strcmp(l->u.evt.event, event) == 0 && std::strcmp(l->u.evt.reaction, reaction) == 0) return 0;
  // Pushed after the refusal and equality checks, so edits that change nothing leave no undo
  // entry, and before the copy, so the entry holds the old texts. The key differs for each line.
  PageUndo_Push(CurrentPageNr, PAGE_UNDO_KEY_EVENT_ROW + uint32_t(line));
  std::memcpy(l->u.evt.event, event, sizeof event);
  std::memcpy(l->u.evt.reaction, reaction, sizeof reaction);
  PendingDisplayPage = CurrentPageNr;
  return 1;
}

int GlobalEventsGrid_SetEditText(int row, const EventGridRow& cells, std::string* refusal) {
  if (ChangeSuppressCount > 0 || row < 1) return 0;
  int done = ApplyGlobalEventsGridRow(row, cells, refusal);
  if (done) MarkProgramModified();
  return done;
}

std::string GlobalEventsGrid_EndEdit(int row, const EventGridRow& cells, const EEP_Command* atStart) {
  if (ChangeSuppressCount > 0 || row < 1 || row > GlobalSlotCount()) return {};
  EEP_Command* e = APPL_GetGlobalEvent(row - 1);
  if (!e) return {};
  // The slot may already hold part of this edit, since GlobalEventsGrid_SetEditText stores each
  // state that fits. Checking against atStart makes the message name the text that is really put
  // back.
  const std::string why = EventRowRefusal(cells, atStart ? atStart : e);
  if (why.empty()) return {};
  // The slot gets back what it held before this edit; the Errors tab names the event.
  if (atStart && std::memcmp(e, atStart, sizeof *e) != 0) {
    *e = *atStart;
    MarkProgramModified();
  }
  // The error report takes its place from IntpLocation, so it is pointed at this slot for the one
  // call and then restored for whoever else is using it.
  const IntpLocationRec saved = IntpLocation;
  IntpLocation = {int32_t(row - 1), -1, -1};
  INTP_ReportError(127, "%s", why.c_str());
  IntpLocation = saved;
  return why;
}

std::string EventLinesGrid_EndEdit(int row, const EventGridRow& cells, const EEP_Command* atStart) {
  const int line = NumberOf(cells.nr);
  if (ChangeSuppressCount > 0 || row < 1 || line < 0) return {};
  EEP_Command* l = CurrentEventLine(line);
  if (!l) return {};
  const std::string why = EventRowRefusal(cells, atStart ? atStart : l);
  if (why.empty()) return {};
  // The line gets back what it held before this edit; the Errors tab names the page and line.
  if (atStart && std::memcmp(l, atStart, sizeof *l) != 0) {
    *l = *atStart;
    PendingDisplayPage = CurrentPageNr;
    MarkProgramModified();
  }
  const IntpLocationRec saved = IntpLocation;
  // A local event is located by page and line, with -1 in the global slot;
  // GlobalEventsGrid_EndEdit fills in the opposite parts.
  IntpLocation = {-1, int32_t(CurrentPageNr), int32_t(line)};
  INTP_ReportError(127, "%s", why.c_str());
  IntpLocation = saved;
  return why;
}

int EventLinesGrid_SetEditText(int row, EventGridRow& cells, std::string* refusal) {
  if (ChangeSuppressCount > 0) return -1;
  StopWhenRunning();
  // No number means the empty row of an empty list, so a line must exist before the text can be
  // stored.
  if (NumberOf(cells.nr) < 0) {
    int n = TerminalConstants.max_commands_per_page - 1;
    if (n < 0 || n >= MAX_COMMANDS_PER_PAGE) return -1;
    PageUndo_Push(CurrentPageNr);
    // Raised around the insertion so that grid or panel handlers it sets off return at once
    // instead of writing cells back.
    ++ChangeSuppressCount;
    int ok = InsertPageLine(n, LINE_EVENT, nullptr);
    --ChangeSuppressCount;
    if (!ok) return -1;
    // Later edits of this row then reach the new line; without the number each one would insert
    // another.
    cells.nr = std::to_string(n);
  }
  if (ApplyEventLinesGridRow(row, cells, refusal)) MarkProgramModified();
  // The line number comes back even when the text was refused or unchanged; -1 is for suppressed
  // edits and failed insertions.
  return NumberOf(cells.nr);
}

void GlobalEventsGrid_RowMoved(std::vector<EventGridRow>& rows, int from, int to) {
  if (ChangeSuppressCount > 0) return;
  bool changed = false;
  // The |= evaluates its right side each time, so rows after the first change are still written; a
  // short-circuiting || would skip them.
  RotateRows(rows, from, to, [&](int r, const EventGridRow& cells) { changed |= ApplyGlobalEventsGridRow(r, cells) != 0; });
  if (changed) MarkProgramModified();
}

void EventLinesGrid_RowMoved(std::vector<EventGridRow>& rows, int from, int to) {
  if (ChangeSuppressCount > 0) return;
  bool changed = false;
  // The numbers must be rotated before this runs: with its old number each text would be written
  // to the line it came from, and the move would have no effect.
  RotateRows(rows, from, to, [&](int r, const EventGridRow& cells) { changed |= ApplyEventLinesGridRow(r, cells) != 0; });
  if (changed) MarkProgramModified();
}

int DeleteGlobalEvent(int slot) {
  if (ChangeSuppressCount > 0 || slot < 0 || slot >= MAX_GLOBAL_EVENT_DEFS) return 0;
  EEP_Command* table = APPL_GetGlobalEvent(0);
  // Taken before the shift, so Undo brings the deleted event back. It replaces the copy from the
  // last Apply.
  std::memcpy(GlobalEventsUndoCopy, table, sizeof GlobalEventsUndoCopy);
  GlobalEventsUndoValid = 1;
  // Later events move up one slot: deleting 3 puts 4 into 3, 5 into 4 and so on. The last slot is
  // then marked free, as its content now also stands one slot lower.
  for (int i = slot; i < MAX_GLOBAL_EVENT_DEFS - 1; ++i) table[i] = table[i + 1];
  table[MAX_GLOBAL_EVENT_DEFS - 1].type = 0;
  MarkProgramModified();
  return 1;
}

void TakeGlobalEventsUndoCopy() {
  std::memcpy(GlobalEventsUndoCopy, APPL_GetGlobalEvent(0), sizeof GlobalEventsUndoCopy);
  GlobalEventsUndoValid = 1;
}

// The copy is taken with the edits in place, so a later Undo returns to this applied state and not
// to the one before it.
void ApplyGlobalEvents() {
  MarkProgramModified();
  TakeGlobalEventsUndoCopy();
}

int UndoGlobalEvents() {
  if (!GlobalEventsUndoValid) return 0;
  std::memcpy(APPL_GetGlobalEvent(0), GlobalEventsUndoCopy, sizeof GlobalEventsUndoCopy);
  return 1;
}

int InsertEventLine(int line, bool fromBuffer) {
  StopWhenRunning();
  // Any line out of range, such as -1 for no selected row, falls back to the last configured line,
  // held within the page array.
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) {
    line = TerminalConstants.max_commands_per_page - 1;
    if (line < 0) line = 0;
    if (line > MAX_COMMANDS_PER_PAGE - 1) line = MAX_COMMANDS_PER_PAGE - 1;
  }
  // Slot 2 is the one CopyEventLine fills, so pasting inserts the event line copied last.
  int ok = InsertPageLine(line, LINE_EVENT, fromBuffer ? &LineBuffer.slot[2] : nullptr);
  if (ok) PendingDisplayPage = CurrentPageNr;
  return ok;
}

int DeleteEventLine(int line) {
  if (ChangeSuppressCount > 0) {
    LogMessage(kWarningLevel, "%s", TranslateString("Problem: Cannot modify during update."));
    return 0;
  }
  StopWhenRunning();
  // Checked before deleting, so a stale number that now names a line of another type removes
  // nothing.
  if (!CurrentEventLine(line)) return 0;
  int ok = DeletePageLine(line, LINE_EVENT, 1);
  if (ok) PendingDisplayPage = CurrentPageNr;
  return ok;
}

int CopyEventLine(int line) {
  if (ChangeSuppressCount > 0) return 0;
  const EEP_Command* l = CurrentEventLine(line);
  if (!l) return 0;
  LineBuffer.slot[2] = *l;   // the type copied last stays as it was
  return 1;
}

// The order of the tests decides when several bits are set. Status 0x21 paints Nr red, as 0x20 is
// tested first there, but event and reaction green, as 0x01 wins. Status 0x20 alone leaves the
// event cell normal and paints the other two red.
int32_t EventCellBackground(int col, uint8_t status, bool resumeMark) {
  constexpr int32_t kRed = 0xFFC0C0, kYellow = 0xFFFF00, kGreen = 0xC0FFC0;
  switch (col) {
    case EGC_NR:
      if (status & 0x20) return kRed;
      if (resumeMark) return kYellow;
      if (status & 0x01) return kGreen;
      return -1;
    case EGC_EVENT:
      if (status & 0x10) return kRed;
      if (status & 0x01) return kGreen;
      return -1;
    case EGC_REACTION:
      if (status & 0x10) return kRed;
      if (status & 0x01) return kGreen;
      if (status & 0x20) return kRed;
      if (resumeMark) return kYellow;
      return -1;
    default:
      return -1;
  }
}

uint8_t EventStatusOfRow(bool global, int number) {
  if (number < 0) return 0;
  if (global) return number < MAX_GLOBAL_EVENT_DEFS ? EVT_GlobalFlags(number) : 0;
  return number < MAX_COMMANDS_PER_PAGE ? EVT_LocalFlags(number) : 0;
}

bool EventResumeMark(bool global, int number) {
  return DisplayBreakResume.halted && DisplayBreakResume.where == (global ? 1 : 2) &&
         DisplayBreakResume.nextIndex == number;
}

bool EventBreakpointOn(int page, int index) {
  return EventBreakpoint.state != 0 && EventBreakpoint.page == page && EventBreakpoint.event == index;
}

void SetEventBreakpointFromGrid(int page, int index, bool on) {
  if (ChangeSuppressCount > 0) return;
  if (on && index >= 0)
    SetEventBreakpoint(page, index);
  else
    ClearEventBreakpoint();
}

void ExecuteReactionNow(const std::string& reaction) {
  // A longer reaction is cut to the buffer and still ends with a zero.
  std::snprintf(PendingTestReaction, sizeof PendingTestReaction, "%s", reaction.c_str());
}

int GetCurrentGlobalEvent(int row) { return row >= 1 && row <= MAX_GLOBAL_EVENT_DEFS ? row - 1 : -1; }

namespace {

// The caller must pass a line of type LINE_EVENT, because u.evt is read unchecked. Page -1 stands
// for the global table in the breakpoint test.
EventPanel PanelOf(const EEP_Command* e, int page, int index) {
  EventPanel p;
  p.label = std::to_string(index);
  p.valid = true;
  p.event = EventTextShown(e->u.evt.event);
  p.reaction = e->u.evt.reaction;
  p.breakpoint = EventBreakpointOn(page, index);
  p.maxEvent = TerminalConstants.max_event_string_length;
  p.maxReaction = TerminalConstants.max_reaction_string_length;
  return p;
}

// With makeEvent a free slot is cleared and turned into an event at once, before any text is
// stored; without it a free slot gives null.
EEP_Command* GlobalEventOf(int slot, bool makeEvent) {
  if (slot < 0 || slot >= MAX_GLOBAL_EVENT_DEFS) return nullptr;
  EEP_Command* e = APPL_GetGlobalEvent(slot);
  if (!e) return nullptr;
  if (e->type != LINE_EVENT) {
    if (!makeEvent) return nullptr;
    std::memset(e, 0, sizeof *e);
    e->type = LINE_EVENT;
  }
  return e;
}

// One typed cell of an event line: the reaction is kept as typed, the event as its codes; a text the
// line cannot hold leaves it as it was (0).
int StoreTypedText(EEP_Command* c, bool reaction, const std::string& text) {
  const bool stored = reaction ? StoreReactionText(text, c->u.evt.reaction) : StoreEventText(text, c->u.evt.event);
  if (stored) MarkProgramModified();
  return stored ? 1 : 0;
}

}  // namespace

EventPanel GlobalEventPanel(int slot) {
  if (slot < 0 || slot >= GlobalSlotCount()) return {};
  const EEP_Command* e = GlobalEventOf(slot, false);
  return e ? PanelOf(e, -1, slot) : EventPanel{};
}

EventPanel EventLinePanel(int line) {
  const EEP_Command* l = CurrentEventLine(line);
  if (!l) return {};
  return PanelOf(l, CurrentPageNr, line);
}

int GlobalEventPanelEdited(int slot, bool reaction, const std::string& text) {
  // Only the upper bound is tested here; GlobalEventOf turns down a negative slot.
  if (ChangeSuppressCount > 0 || slot >= GlobalSlotCount()) return 0;
  // Typing does not turn a free slot into an event, unlike StoreBuiltGlobalEvent.
  EEP_Command* e = GlobalEventOf(slot, false);
  if (!e) return 0;
  return StoreTypedText(e, reaction, text);
}

int EventLinePanelEdited(int line, bool reaction, const std::string& text) {
  if (ChangeSuppressCount > 0) return 0;
  EEP_Command* l = CurrentEventLine(line);
  if (!l) return 0;
  PageUndo_Push(CurrentPageNr, PAGE_UNDO_KEY_EVENT_PANEL + uint32_t(line) * 2 + (reaction ? 1 : 0));
  if (!StoreTypedText(l, reaction, text)) return 0;
  PendingDisplayPage = CurrentPageNr;
  return 1;
}

int StoreBuiltGlobalEvent(int slot, bool reaction, const std::string& text) {
  if (slot >= GlobalSlotCount()) return 0;
  // A reaction built for a free slot makes it an event too (with no event text yet): dropped, the
  // reaction the user confirmed would be lost without a word.
  EEP_Command* e = GlobalEventOf(slot, true);
  if (!e) return 0;
  return StoreTypedText(e, reaction, text);
}

int StoreBuiltEventLine(int line, bool reaction, const std::string& text) {
  EEP_Command* l = CurrentEventLine(line);
  if (!l) return 0;
  PageUndo_Push(CurrentPageNr);
  // StoreEventText serves both fields here, so event names in a built reaction become codes, while
  // one typed into the panel is kept as typed.
  if (!StoreEventText(text, reaction ? l->u.evt.reaction : l->u.evt.event)) return 0;
  MarkProgramModified();
  PendingDisplayPage = CurrentPageNr;
  return 1;
}

void ApplyEventDefs() {
  PageDesign_View().CheckDisplayLineProps();
  FinishPageLineEdits();
}

int UndoEventDefs() {
  if (!PageDesign_ValidPage(SelectedPageCopyNr)) return 0;
  // The copy may belong to a page other than the one now shown, so that page is made current first
  // and the restore then lands on it.
  SetCurrentPageNr(SelectedPageCopyNr);
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  *page = SelectedPageCopy;
  // The assignment above also replaced the header, so the page number is set again to match the
  // page's place.
  page->header.pageNr = CurrentPageNr;
  PageDesign_View().RefreshLocalEventsTab(0x77);
  PendingDisplayPage = CurrentPageNr;
  return 1;
}

std::string LocalEventsFindAllCaption(bool* enabled) {
  *enabled = GridWordUnderPointer[0] != 0;
  // The caption is built even for an empty word; only *enabled tells the menu that there is
  // nothing to search for.
  std::string word = GridWordUnderPointer;
  return EnglishOrGerman("&Global search for '", "&Globale Suche nach '") + word + "'";
}
