// page_undo.h — undo and redo, step by step, of the changes made to display pages on the Display
// Lines tab (the grid, the property panel, the insert, paste and delete commands). Like the graphic
// editor's own history: up to 20 page states to go back to and 10 to go forward again; a new change
// empties the way forward.
// Rules a caller must know:
// - Push before the change, with the page as it still is. A state equal to the newest one stored is
//   not stored twice, so a command that was cancelled leaves no empty step.
// - Pushes with the same non-zero key follow each other as one step (the keystrokes in one field of
//   the property panel); any other push, an undo or a redo ends such a run.
// - A group (PageUndoStep) makes one step of everything a command changes.
#pragma once
#include <cstdint>

void PageUndo_Clear();                    // a new application: no history
void PageUndo_Push(int page, uint32_t key = 0);
int  PageUndo_Undo();                     // 1 when a page went back one step
int  PageUndo_Redo();                     // 1 when a page went forward one step
bool PageUndo_CanUndo();
bool PageUndo_CanRedo();

// Keys of the other page tabs' typing (the Display Lines tab's are below PAGE_UNDO_KEY_EVENT_ROW):
// the keys of one row, cell or field of one line make one step.
constexpr uint32_t PAGE_UNDO_KEY_EVENT_ROW = 0x100000, PAGE_UNDO_KEY_EVENT_PANEL = 0x200000,
                   PAGE_UNDO_KEY_COMMAND_ROW = 0x300000;

// The Undo buttons of the page tabs (Display Page Header, Event Definitions, Other Commands): the
// change made last goes back, one step of the history Edit > Redo goes forward in again; with no
// step stored, `fallback` runs (the page's copy kept when it was selected or applied).
void PageUndo_TabUndo(void (*fallback)());

// One step for a whole command: the first push inside counts, the ones nested in it do not.
class PageUndoStep {
public:
  explicit PageUndoStep(int page);
  ~PageUndoStep();
  PageUndoStep(const PageUndoStep&) = delete;
  PageUndoStep& operator=(const PageUndoStep&) = delete;
};
