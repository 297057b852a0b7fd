// event_grids.h — the grids of the global events and of the current page's event lines without
// widgets: the shown and stored forms of event texts, the column widths, the rows of both grids,
// writing a row back, row moves, the global table's Delete/Apply/Undo, the run-time colours, the
// event breakpoint and the reaction tried at once.
// Rules a caller must know:
// - Event texts are stored with the long event names replaced by their codes; a stored text that is
//   exactly one code is shown by its long name, every other text as stored.
// - A free global slot stays free while both of its cells are blank, so selecting it writes nothing.
// - Every handler returns at once while ChangeSuppressCount is above 0.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum EventGridCol { EGC_NR = 0, EGC_EVENT = 1, EGC_REACTION = 2 };

struct EventGridRow {
  std::string nr, event, reaction;   // nr empty: the empty row of an empty list
};

std::string EventTextShown(const char* stored);
// Stores a typed event text in its coded form into dest (MAX_EVENT_STRING_LEN + 1 bytes). A text
// longer than its field is not stored (false): a cut would leave a broken expression.
bool StoreEventText(const std::string& typed, char* dest);
bool StoreReactionText(const std::string& typed, char* dest);
struct EEP_Command;
// Why a typed event (coded) or reaction does not fit its field, naming the room and the text kept
// (kept: the stored text); "" when it fits. EventRowRefusal checks both cells of a row against the
// line kept (null or no event: empty texts kept).
std::string EventTextRefusal(bool reaction, const std::string& typed, const char* kept);
std::string EventRowRefusal(const EventGridRow& cells, const EEP_Command* kept);

// "Nr", "Event", "Reaction" for a grid of the given width in pixels.
std::array<int, 3> EventGridColWidths(int gridWidth);

// One row per slot below max_global_events (at most 100, at least one row).
std::vector<EventGridRow> GlobalEventsGridRows();
// The event lines of a page from line 149 down to 0; one empty row when there are none.
std::vector<EventGridRow> EventLinesGridRows(int page);

// Writing one data row (1-based, as in the grid) back. Global: slot row - 1. Local: the line named
// in the row's "Nr" cell of the current page. Both return 1 when something was written.
// A row with a text its line cannot hold writes nothing and returns 0 with *refusal (may be null) set.
int ApplyGlobalEventsGridRow(int row, const EventGridRow& cells, std::string* refusal = nullptr);
int ApplyEventLinesGridRow(int row, const EventGridRow& cells, std::string* refusal = nullptr);

// Cell edits; mark the program modified.
int GlobalEventsGrid_SetEditText(int row, const EventGridRow& cells, std::string* refusal = nullptr);
// The end of a cell's edit in the global grid: when a cell holds more than its slot does, the slot
// gets back atStart (what it held when the edit began), the Errors tab is told and the refusal
// returned; "" when the row fits.
std::string GlobalEventsGrid_EndEdit(int row, const EventGridRow& cells, const EEP_Command* atStart);
// A local edit; an empty row gets its new line (max_commands_per_page - 1) first, whose number is
// written into cells.nr. Returns the line number or -1.
int EventLinesGrid_SetEditText(int row, EventGridRow& cells, std::string* refusal = nullptr);
// The same end of an edit for the current page's event lines: a row refused at its end puts back
// the line as it was when the typing began (atStart).
std::string EventLinesGrid_EndEdit(int row, const EventGridRow& cells, const EEP_Command* atStart);

// A row moved from "from" to "to" (1-based data rows, rows already moved by the view): the "Nr"
// cells go back to their places and the rows between are written back in ascending order.
void GlobalEventsGrid_RowMoved(std::vector<EventGridRow>& rows, int from, int to);
void EventLinesGrid_RowMoved(std::vector<EventGridRow>& rows, int from, int to);

// Global table buttons.
extern int32_t GlobalEventsUndoValid;
int  DeleteGlobalEvent(int slot);      // 1 done
void ApplyGlobalEvents();
// The table as it is now is what Undo brings back (taken when an application arrives and at Apply).
void TakeGlobalEventsUndoCopy();
int  UndoGlobalEvents();               // 1 done

// Event lines buttons (page = current page). New/Paste insert at the row's line or, without one,
// at max_commands_per_page - 1; each returns 1 on success.
int InsertEventLine(int line, bool fromBuffer);
int DeleteEventLine(int line);
int CopyEventLine(int line);

// Run-time colours: background 0xRRGGBB or -1 for the normal one.
int32_t EventCellBackground(int col, uint8_t status, bool resumeMark);
uint8_t EventStatusOfRow(bool global, int number);
bool EventResumeMark(bool global, int number);
// The red dot of the breakpoint on a global event (page -1) or on a line of a page.
bool EventBreakpointOn(int page, int index);
void SetEventBreakpointFromGrid(int page, int index, bool on);

// "Execute Reaction now (TEST)": at most 80 characters for the terminal's next pass.
void ExecuteReactionNow(const std::string& reaction);

// The panel under a grid: the selected event's number, its texts and its breakpoint; valid false
// for a free slot or a line that is no event (edit boxes emptied and disabled).
struct EventPanel {
  bool valid = false;
  std::string label, event, reaction;
  bool breakpoint = false;
  int maxEvent = 0, maxReaction = 0;
};
// The slot of a selected global grid row (1..100), else -1.
int GetCurrentGlobalEvent(int row);
EventPanel GlobalEventPanel(int slot);
EventPanel EventLinePanel(int line);   // a line of the current page
// Typing into the panel's event (reaction false) or reaction edit box; 1 stored (and the program
// marked modified; a local change is shown at the next tick).
int GlobalEventPanelEdited(int slot, bool reaction, const std::string& text);
int EventLinePanelEdited(int line, bool reaction, const std::string& text);
// The builder dialog's text after "Add event..." / "Add reaction..." ended with OK: a global event
// makes its slot an event; a local reaction is stored with its event names coded as well.
int StoreBuiltGlobalEvent(int slot, bool reaction, const std::string& text);
int StoreBuiltEventLine(int line, bool reaction, const std::string& text);
// Event Definitions: Apply (a new undo copy of the page, program marked modified) and Undo.
void ApplyEventDefs();
int UndoEventDefs();
// The local events popup's "find all" item for GridWordUnderPointer.
std::string LocalEventsFindAllCaption(bool* enabled);
