/*
 * Keeps whole copies of pages in two rings, one to go back and one to go forward. Store puts a
 * page into the undo ring before it changes; Step takes the newest differing state from one ring,
 * puts the page's present state into the other and restores the page. lastKey merges runs of
 * typing and groupDepth merges the pushes of one command.
 */
#include "design/pages/page_undo.h"

#include <cstring>

#include "design/pages/page_design_state.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/app_data.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

namespace {
constexpr int kUndoSteps = 20, kRedoSteps = 10;

// A full ring overwrites its oldest entry. head is the next free slot, so the newest entry is one
// before it: with size 20 and head 0 that is (0 + 19) % 20 = 19.
struct Ring {
  EEP_PageDef* states;
  int* pages;
  int size;
  int head = 0, count = 0;

  void Push(int page, const EEP_PageDef& state) {
    states[head] = state;
    pages[head] = page;
    head = (head + 1) % size;
    if (count < size) ++count;
  }
  // The newest entry, or null.
  const EEP_PageDef* Top(int* page) const {
    if (count == 0) return nullptr;
    int at = (head + size - 1) % size;
    *page = pages[at];
    return &states[at];
  }
  void Drop() {
    if (count == 0) return;
    head = (head + size - 1) % size;
    --count;
  }
};

EEP_PageDef undoStates[kUndoSteps], redoStates[kRedoSteps];
int undoPages[kUndoSteps], redoPages[kRedoSteps];
Ring undoRing{undoStates, undoPages, kUndoSteps};
Ring redoRing{redoStates, redoPages, kRedoSteps};
uint32_t lastKey;
int groupDepth;

bool SameAsStored(int page, const EEP_PageDef& state) {
  const EEP_PageDef* stored = APPL_GetPage(page);
  return stored && std::memcmp(stored, &state, sizeof state) == 0;
}

// Puts a stored state back into its page and lets the tabs and the simulated display follow.
void Restore(int page, const EEP_PageDef& state) {
  EEP_PageDef* stored = APPL_GetPage(page);
  *stored = state;
  // The first word of a page must be its own index, whatever the stored copy holds.
  stored->header.pageNr = page;
  if (page != CurrentPageNr) SetCurrentPageNr(page);
  PageDesignView& view = PageDesign_View();
  view.ShowPageHeader(0x77);
  view.RefreshDisplayLinesTab(0x77);
  view.RefreshLocalEventsTab(0x77);
  view.RefreshCommandsGrid(0x77);
  if (CurrentDisplayLine >= 0) view.ShowDisplayLineProps(CurrentDisplayLine);
  SyncEditedPageToSimulator();
  MarkAllForRedraw();
  RequestFullRedraw();
  PendingDisplayPage = page;
  MarkProgramModified();
}

void Store(int page, uint32_t key) {
  if (!PageDesign_ValidPage(page)) return;
  // The first push of a run has stored the page as it was before the typing, so later ones with
  // the same key add nothing. A push with key 0 ends the run.
  if (key != 0 && key == lastKey) return;
  lastKey = key;
  const EEP_PageDef* now = APPL_GetPage(page);
  int topPage = -1;
  const EEP_PageDef* top = undoRing.Top(&topPage);
  if (top && topPage == page && std::memcmp(top, now, sizeof *now) == 0) return;
  undoRing.Push(page, *now);
  redoRing.head = redoRing.count = 0;   // a new change: no way forward
}

// Moves one step from `from` to `to`: the page's present state goes to `to`, the stored one back
// into the page. States equal to the page's present one are passed over.
int Step(Ring& from, Ring& to) {
  int page = -1;
  while (const EEP_PageDef* state = from.Top(&page)) {
    if (!PageDesign_ValidPage(page) || SameAsStored(page, *state)) {
      from.Drop();
      continue;
    }
    to.Push(page, *APPL_GetPage(page));
    // Copied out because the slot is free for the next Push once it is dropped.
    EEP_PageDef back = *state;
    from.Drop();
    lastKey = 0;
    Restore(page, back);
    return 1;
  }
  return 0;
}
}  // namespace

void PageUndo_Clear() {
  undoRing.head = undoRing.count = 0;
  redoRing.head = redoRing.count = 0;
  lastKey = 0;
  groupDepth = 0;
}

void PageUndo_Push(int page, uint32_t key) {
  if (groupDepth == 0) Store(page, key);
}

int PageUndo_Undo() { return Step(undoRing, redoRing); }

int PageUndo_Redo() { return Step(redoRing, undoRing); }

bool PageUndo_CanUndo() { return undoRing.count > 0; }

void PageUndo_TabUndo(void (*fallback)()) {
  // Undo can fail although CanUndo was true, when the remaining states all equal their pages; the
  // fallback then runs.
  if (PageUndo_Undo()) return;
  if (fallback) fallback();
}
bool PageUndo_CanRedo() { return redoRing.count > 0; }

PageUndoStep::PageUndoStep(int page) {
  // Only the outermost step stores the page; until it ends, other pushes see a nonzero depth and
  // do nothing.
  if (groupDepth++ == 0) Store(page, 0);
}

PageUndoStep::~PageUndoStep() {
  // PageUndo_Clear may have reset the depth while a step was still alive.
  if (groupDepth > 0) --groupDepth;
}
