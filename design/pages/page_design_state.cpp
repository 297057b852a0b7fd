/*
 * Keeps the selected page, line and screen object of the page design window, and keeps the grids,
 * the graphic editor, the page table and the simulated display in step with them. Widgets are
 * reached only through the PageDesignView. Edits made in the graphic editor live in its own copy
 * and are taken back into the page table before it loads another page. ChangeSuppressCount is
 * raised while widgets are filled so that their change handlers hold still, and PendingDisplayPage
 * and UpdateRequestFlags leave requests that are carried out later.
 */
#include "design/pages/page_design_state.h"

#include "design/pages/dialog_service.h"
#include "design/pages/event_grids.h"
#include "design/pages/page_undo.h"

#include <cstdlib>
#include <cstring>

#include "candb/candb_browser.h"
#include "debug/object_marks.h"
#include "link/editor_helpers.h"
#include "terminal/host/sim_host.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/charset.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

int32_t CurrentPageNr = -1;
int32_t CurrentDisplayLine = -1;
int32_t CurrentObjectAreaIndex = -1;
// Three groups of three: line number, first and last marked character, one group per line type. -1
// means no mark.
int32_t LineTextMarks[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
int32_t PageGridsRepaintRequest;
uint32_t UpdateRequestFlags = UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
EEP_PageDef SelectedPageCopy;
// Tells which page SelectedPageCopy belongs to; at -1 the copy is not valid and the Undo buttons
// do nothing.
int32_t SelectedPageCopyNr = -1;
// Another name for the main timer's request field, so a page number stored here is a request to
// the timer, and -1 means none.
int& PendingDisplayPage = MainTimer.pageSwitchRequest;
int32_t ApplicationStartupDone = 1;

namespace {
PageDesignView headlessView;
// Never null: without a window the headless view takes the calls, so no caller has to check.
PageDesignView* view = &headlessView;
char scriptLineBuffer[512];
int lastScriptLineShown = -1;
uint32_t applicationFollowed;   // the application generation the page state was last brought to

// Raises the change guard for one scope.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};

// The display interpreter is told that the page it shows was edited: redraw it all.
void MarkShownPageEdited() {
  MarkAllForRedraw();
  RequestFullRedraw();
}
}  // namespace

void PageDesign_SetView(PageDesignView* v) { view = v ? v : &headlessView; }
PageDesignView& PageDesign_View() { return *view; }

int8_t ScreenSizeAdaptAnswers[MAX_DISPLAY_PAGES_WOS];

void PageDesign_Reset() {
  PageUndo_Clear();
  CurrentPageNr = -1;
  CurrentDisplayLine = -1;
  CurrentObjectAreaIndex = -1;
  PageDesign_ClearTextMarks();
  PageGridsRepaintRequest = 0;
  UpdateRequestFlags = UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE;
  SelectedPageCopyNr = -1;
  PendingDisplayPage = -1;
  lastScriptLineShown = -1;
}

// Both limits count: the application's page count and the size of the arrays indexed by page.
bool PageDesign_ValidPage(int page) {
  int count = APPL_GetPageCount();
  return page >= 0 && page < count && page < MAX_DISPLAY_PAGES_WOS;
}

void PageDesign_ClearTextMarks() {
  for (int32_t& m : LineTextMarks) m = -1;
}

// Page numbers from..to shift by delta, both ends included. With from 4, to 7, delta -1 and
// removed 3, a slot holding 5 becomes 4, one holding 3 becomes -1 and one holding 2 stays.
// CurrentPageNr is not adjusted here.
void PageDesign_PagesMoved(int from, int to, int delta, int removed) {
  PageUndo_Clear();   // the history names pages by their number
  auto follow = [&](auto& slot) {
    // A negative slot means none and must not be shifted.
    if (slot < 0) return;
    if (removed >= 0 && slot == removed) slot = -1;
    else if (slot >= from && slot <= to) slot += delta;
  };
  follow(SelectedPageCopyNr);
  follow(PendingDisplayPage);
}

// Writes the editor's changes to the page the editor names, which need not be the current one.
// Returns 0, with takenPage untouched, when there was nothing to take, the page is invalid or
// memory is short.
int PageDesign_TakeBackEditorCopy(int* takenPage) {
  int page = -1;
  EEP_PageDef* copy = static_cast<EEP_PageDef*>(std::malloc(sizeof(EEP_PageDef)));
  if (!copy) return 0;
  int taken = 0;
  if (view->EditorTakeModifiedCopy(&page, copy) && PageDesign_ValidPage(page)) {
    EEP_PageDef* slot = APPL_GetPage(page);
    std::memcpy(slot, copy, sizeof *slot);
    // The number in the header has to agree with the page's place in the table, whatever the copy
    // carried.
    slot->header.pageNr = page;
    MarkProgramModified();
    UpdateRequestFlags |= UPD_PAGE_CONTENTS;
    taken = 1;
    if (takenPage) *takenPage = page;
  }
  std::free(copy);
  return taken;
}

void SetCurrentPageNr(int page) {
  if (page != CurrentPageNr) UpdateRequestFlags |= UPD_CURRENT_PAGE;
  CurrentPageNr = page;
}

// Makes a page current and refreshes everything that shows it. A request is dropped while a switch
// to another page is pending or a display grid cell is being edited. During overview rendering the
// current page and its Undo copy stay as they are and only the tabs are refreshed.
void SelectCurrentPage(int page, int force) {
  // Must be worked out before anything below changes the current page. A page that is selected but
  // not yet shown by the display counts as changed too.
  bool changed = !(page == CurrentPageNr && page == CurrentPageNumber());
  CountNamedPages();
  if (PendingDisplayPage >= 0 && PendingDisplayPage != page) return;
  if (view->DisplayGridEditing()) return;
  if (!PageDesign_ValidPage(page)) {
    Dialogs().MessageBox(TranslateString("illegal page number."), nullptr, MB_OK | MB_ICONERROR);
    return;
  }
  bool rendering = view->OverviewRendering();
  if (!rendering) {
    // Edits of the graphic editor belong to the page it holds, whichever page becomes current.
    PageDesign_TakeBackEditorCopy();
    SetCurrentPageNr(page);
    // The Undo copy is taken only on a change of page, so selecting the same page again keeps the
    // state that Undo goes back to. It comes after the take-back and so includes the editor's
    // edits.
    if (SelectedPageCopyNr != CurrentPageNr) {
      SelectedPageCopy = *APPL_GetPage(CurrentPageNr);
      SelectedPageCopyNr = CurrentPageNr;
    }
  }
  // With the guard already up, the page state above is updated but no widget is touched.
  if (ChangeSuppressCount != 0) return;
  ChangeSuppress_Enter();
  view->ShowPageHeader(0x77);
  view->RefreshDisplayLinesTab(0x77);
  view->RefreshCommandsGrid(0x77);
  view->RefreshLocalEventsTab(0x77);
  UpdateRequestFlags |= (force || changed) ? (UPD_PAGE_SWITCHED | UPD_CURRENT_PAGE) : UPD_CURRENT_PAGE;
  if (!rendering) {
    if (view->ShownSubTab() == SUBTAB_GRAPHIC_EDITOR) view->EditorLoadPage(CurrentPageNr, APPL_GetPage(CurrentPageNr));
    else view->EditorSetActive(false);
    if (changed) {
      if (CurrentPageNumber() != CurrentPageNr) SwitchToPage(PAGE_REASON_TOOL, CurrentPageNr);
      MarkShownPageEdited();
      UpdatePage(PAGE_REASON_TOOL);
      int line = GetSelectedGridLineNr();
      // Looked up only after UpdatePage has run for the new page; without a selected grid line,
      // object 0 is tried.
      CurrentObjectAreaIndex = FindObjectAreaById(line < 0 ? 0 : line);
      LcdEmuMarking.selectedObject = CurrentObjectAreaIndex;   // the emulator shows which one
      PageDesign_ClearTextMarks();
    }
  }
  ChangeSuppress_Leave();
}

// Switches the display at once instead of asking the timer, then clears the pending request so
// that no older one moves it away again. Returns 0 for numbers outside 0..255.
int ShowPageInEditor(int page) {
  if (page < 0 || page > 255) return 0;
  view->ShowCurrentPageTab();
  SelectCurrentPage(page, 0);
  SwitchToPage(PAGE_REASON_TOOL, page);
  PendingDisplayPage = -1;
  RefreshAllTabs(0x77);
  return 1;
}

void SetCurrentDisplayLine(int line, int selectInGrid) {
  const ObjectArea* a = GetObjectArea(CurrentObjectAreaIndex);
  // An object area that already belongs to this line is kept together with its text marks; only a
  // different line brings a new lookup and clears them.
  if (!(a && a->objectId == line)) {
    CurrentObjectAreaIndex = FindObjectAreaById(line);
    PageDesign_ClearTextMarks();
  }
  LcdEmuMarking.selectedObject = CurrentObjectAreaIndex;
  CurrentDisplayLine = line;
  if (selectInGrid) {
    int row = FindDisplayLineGridRow(line);
    // Row 0 is the heading, so a line found in the grid has row 1 or higher.
    if (row >= 1) {
      SuppressScope guard;
      view->SelectGridRow(GRID_DISPLAY_LINES, row, false);
      view->ShowDisplayLineProps(line);
    }
  }
}

// Marks the line, and with charPos 0 or more the text range around that character, then selects it
// in the grids. A negative charPos leaves the range at -1. Returns 1 if a grid lists the line.
int SelectLineFromScreenElement(int line, int charPos) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return 0;
  SuppressScope guard;
  PageDesign_ClearTextMarks();
  int type = Page.lines[line].cmd.type;
  // Each line type has its own three marks: type 2 starts at index 3 and uses 3, 4 and 5. Other
  // types get no marks.
  int triple = (type >= LINE_DISPLAY && type <= LINE_EVENT) ? (type - 1) * 3 : -1;
  if (triple >= 0) {
    LineTextMarks[triple] = line;
    view->ShowCurrentPageTab();
  }
  if (charPos >= 0) {
    int first = -1, last = -1;
    GetObjectTextRange(line, charPos, &first, &last);
    if (triple >= 0) {
      LineTextMarks[triple + 1] = first;
      LineTextMarks[triple + 2] = last;
    }
  }
  int found = SelectLineInPageGrids(line) ? 1 : 0;
  PageGridsRepaintRequest = 1;
  return found;
}

int SelectScreenElementAt(int x, int y) {
  const ObjectArea* a = GetObjectArea(FindObjectAreaAt(x, y));
  if (!a) return 0;
  return SelectLineFromScreenElement(a->objectId, a->subItem);
}

// The grids are tried in a fixed order and the first one that lists the line is brought to the
// front. The keyboard focus moves there only when the run mode is not normal.
bool SelectLineInPageGrids(int line) {
  SuppressScope guard;
  struct {
    int grid, tab;
  } order[] = {{GRID_DISPLAY_LINES, SUBTAB_DISPLAY_LINES},
               {GRID_EVENT_LINES, SUBTAB_EVENT_DEFS},
               {GRID_COMMANDS, SUBTAB_OTHER_COMMANDS}};
  bool focus = RunModeNotNormal() != 0;
  for (const auto& o : order) {
    int row = FindGridRowOfLine(o.grid, line);
    if (row < 1) continue;
    view->ShowSubTab(o.tab, focus);
    view->SelectGridRow(o.grid, row, focus);
    // The grid's own selection handler is held off here: the panel beside the grid is told of the
    // line itself, so that what is typed there goes to the line the grid shows selected.
    if (o.grid == GRID_DISPLAY_LINES) {
      CurrentDisplayLine = line;
      view->ShowDisplayLineProps(line);
    } else if (o.grid == GRID_EVENT_LINES) {
      view->RefreshLocalEventsTab(0x04);
    }
    return true;
  }
  return false;
}

void ShowCurrentPageOnSimulator() {
  SwitchToPage(PAGE_REASON_TOOL, CurrentPageNr);
  PendingDisplayPage = -1;
}

// Reads the line number from the text in column 0: " 12" gives 12, and a cell that doesn't begin
// with a number gives -1, as do the heading row and rows past the end.
int LineNrOfGridRow(int grid, int row) {
  if (row < 1 || row >= view->GridRowCount(grid)) return -1;
  std::string cell = view->GridCell(grid, 0, row);
  const char* p = cell.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  return end == p ? -1 : static_cast<int>(v);
}

int FindGridRowOfLine(int grid, int line) {
  int rows = view->GridRowCount(grid);
  for (int row = 1; row < rows; ++row)
    if (LineNrOfGridRow(grid, row) == line) return row;
  return -1;
}

// Depends on the tab in front: on a tab without a line grid, such as the graphic editor, the
// result is -1.
int GetSelectedGridLineNr() {
  int grid;
  switch (view->ShownSubTab()) {
    case SUBTAB_DISPLAY_LINES: grid = GRID_DISPLAY_LINES; break;
    case SUBTAB_OTHER_COMMANDS: grid = GRID_COMMANDS; break;
    case SUBTAB_EVENT_DEFS: grid = GRID_EVENT_LINES; break;
    default: return -1;
  }
  return LineNrOfGridRow(grid, view->GridSelectedRow(grid));
}

int GetScriptEditorLineCount() { return view->ScriptLineCount(); }

// Returns one static buffer, overwritten by the next call; longer lines are cut to fit it. An
// index out of range gives an empty string, not null.
const char* GetScriptEditorLine(int index) {
  scriptLineBuffer[0] = 0;
  if (index >= 0 && index < view->ScriptLineCount())
    STR_CopyN(scriptLineBuffer, view->ScriptLine(index).c_str(), sizeof scriptLineBuffer);
  return scriptLineBuffer;
}

int ShowScriptEditorLine(int line, int rerender) {
  // The sidebar is redrawn only when the line differs from the last one shown with rerender set.
  if (rerender && line != lastScriptLineShown) {
    lastScriptLineShown = line;
    view->InvalidateScriptSidebar();
  }
  view->ShowScriptLine(line, RunModeNotNormal() != 0);
  return 1;
}

int FindScriptProcedureLine(const char* keyword, const char* name) {
  return view->FindScriptProcedureLine(keyword, name);
}

int ShowScriptProcedure(const char* keyword, const char* name, int rerender) {
  int line = FindScriptProcedureLine(keyword, name);
  if (line < 0) return 0;
  return ShowScriptEditorLine(line, rerender);
}

// Sets the guard count outright instead of nesting, so it is 0 afterwards even if a caller had
// raised it: don't call this inside a guarded scope. parts also goes into UpdateRequestFlags, so
// its bits must mean the same in both places.
void RefreshAllTabs(int parts) {
  ChangeSuppressCount = 1;
  CANdbTabRefreshRequest = 1;
  view->RefreshOtherTabs(parts);
  view->ShowPageHeader(parts);
  view->RefreshDisplayLinesTab(parts);
  view->RefreshCommandsGrid(parts);
  view->RefreshLocalEventsTab(parts);
  UpdateRequestFlags |= static_cast<uint32_t>(parts);
  ChangeSuppressCount = 0;
}

// Page is the display's own copy of the page, so an edit in the page table reaches the display
// only through a copy like this one.
void SyncEditedPageToSimulator() {
  if (!PageDesign_ValidPage(CurrentPageNr)) return;
  const EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  Page.header = page->header;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    Page.lines[n].cmd = page->lines[n];
    Page.lineId[n] = 0;
  }
}

// Like PageDesign_TakeBackEditorCopy, but it also refreshes the tabs if the current page was taken
// and asks the display to show that page. Bit 0 of flags switches the editor off afterwards, even
// if nothing was taken.
void ApplyPageEditorChanges(int flags) {
  if (!PageDesign_ValidPage(CurrentPageNr)) return;
  int page = -1;
  EEP_PageDef* copy = static_cast<EEP_PageDef*>(std::malloc(sizeof(EEP_PageDef)));
  if (!copy) return;
  if (view->EditorTakeModifiedCopy(&page, copy) && PageDesign_ValidPage(page)) {
    EEP_PageDef* slot = APPL_GetPage(page);
    std::memcpy(slot, copy, sizeof *slot);
    slot->header.pageNr = page;
    if (page == CurrentPageNr) {
      view->ShowPageHeader(0x77);
      view->RefreshDisplayLinesTab(0x77);
      view->RefreshLocalEventsTab(0x77);
      view->RefreshCommandsGrid(0x77);
    }
    MarkProgramModified();
    // The simulated display shows the page as taken (an element inserted just before the editor
    // was left, say), not only after the next edit.
    PendingDisplayPage = page;
    RequestFullRedraw();
  }
  std::free(copy);
  if (flags & 1) view->EditorSetActive(false);
}

// Compares generations, so repeated calls cost nothing until another application is loaded;
// returns 1 when it had to follow.
int PageDesign_FollowApplication() {
  const uint32_t now = APPL_Generation();
  if (now == applicationFollowed) return 0;
  applicationFollowed = now;
  PageUndo_Clear();
  SelectedPageCopyNr = -1;   // the next page selection or Apply takes the copy of the new one
  // The first edits of the global events (typed, built, from the catalog) are taken back to the
  // table as it came; without a copy their Undo did nothing until the first Apply.
  TakeGlobalEventsUndoCopy();
  // The editor's copy is not taken back here as it is elsewhere: it belongs to a page of the
  // previous application and would overwrite one of the new.
  view->EditorForget();
  if (view->ShownSubTab() == SUBTAB_GRAPHIC_EDITOR && PageDesign_ValidPage(CurrentPageNr))
    view->EditorLoadPage(CurrentPageNr, APPL_GetPage(CurrentPageNr));
  return 1;
}

// Called for edits while the editor stays open: unlike ApplyPageEditorChanges it leaves the page
// header alone and passes only part 0x01 to the grids.
void PageDesign_EditorPageChanged() {
  int page = -1;
  if (!PageDesign_TakeBackEditorCopy(&page)) return;
  PendingDisplayPage = page;
  RequestFullRedraw();
  // The grids of the page show what it now holds: a grid left with the lines before an edit (an
  // Undo, say) would write them back over the page at its next click.
  if (page == CurrentPageNr) {
    view->RefreshDisplayLinesTab(0x01);
    view->RefreshCommandsGrid(0x01);
    view->RefreshLocalEventsTab(0x01);
  }
}

void LeaveGraphicEditor() {
  if (view->ShownSubTab() != SUBTAB_GRAPHIC_EDITOR) return;
  // The changes are taken and the editor is switched off before another tab comes to the front.
  ApplyPageEditorChanges(1);
  if (view->OperatorLevel() > 0) view->ShowSubTab(SUBTAB_DISPLAY_LINES, false);
}

// Returns the load's own result after a reload; otherwise 1 if the editor already holds the
// current page and 0 if not. The take-back comes first because loading replaces the editor's copy.
int ReloadPageEditorIfOtherPage(int editorPage) {
  if ((RunMode == 0 || RunMode == 2) && PageDesign_ValidPage(CurrentPageNr) && CurrentPageNr != editorPage) {
    PageDesign_TakeBackEditorCopy();
    return view->EditorLoadPage(CurrentPageNr, APPL_GetPage(CurrentPageNr));
  }
  return CurrentPageNr == editorPage ? 1 : 0;
}

void JumpFromEditorToLine(int line) {
  // Applied first so that the grids also list a line that so far exists only in the editor.
  ApplyPageEditorChanges(1);
  view->ShowCurrentPageTab();
  SelectLineInPageGrids(line);
  // The line's properties are what the jump is for (a meter or table has no dialog of its own):
  // the panel shows this line, not the one it showed before.
  const EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line);
  if (cmd && cmd->type == LINE_DISPLAY) SetCurrentDisplayLine(line, 1);
}

// Makes the present contents the state that Undo returns to, even when the page was not changed,
// which SelectCurrentPage doesn't do.
void KeepUndoCopyOfCurrentPage() {
  if (!PageDesign_ValidPage(CurrentPageNr)) return;
  SelectedPageCopy = *APPL_GetPage(CurrentPageNr);
  SelectedPageCopyNr = CurrentPageNr;
}

void PC_CurrentPageChange() {
  if (ChangeSuppressCount > 0) return;
  // No guard is up at this point, so setting the count to 1 and back to 0 takes none away from a
  // caller.
  ChangeSuppressCount = 1;
  view->ShowPageHeader(0x77);
  view->RefreshDisplayLinesTab(0x77);
  view->RefreshLocalEventsTab(0x77);
  view->RefreshCommandsGrid(0x77);
  ChangeSuppressCount = 0;
  if (view->ShownSubTab() == SUBTAB_GRAPHIC_EDITOR && PageDesign_ValidPage(CurrentPageNr))
    view->EditorLoadPage(CurrentPageNr, APPL_GetPage(CurrentPageNr));
  else
    ApplyPageEditorChanges(0);
}

// Restores the whole page, not just its header, and makes the copied page current. The copy stays
// as it is, so another click gives the same result.
void Btn_UndoPageHeaderClick() {
  if (!PageDesign_ValidPage(SelectedPageCopyNr)) return;
  SetCurrentPageNr(SelectedPageCopyNr);
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  *page = SelectedPageCopy;
  page->header.pageNr = CurrentPageNr;
  view->ShowPageHeader(0x77);
  PendingDisplayPage = CurrentPageNr;
  SyncEditedPageToSimulator();
  MarkShownPageEdited();
}

void Btn_UndoPageDispClick() {
  if (!PageDesign_ValidPage(SelectedPageCopyNr)) return;
  EEP_PageDef* saved = static_cast<EEP_PageDef*>(std::malloc(sizeof(EEP_PageDef)));
  if (!saved) return;
  int savedNr = CurrentPageNr;
  // Saved before the page is overwritten, since it becomes the new Undo copy below.
  if (PageDesign_ValidPage(savedNr)) *saved = *APPL_GetPage(savedNr);
  SetCurrentPageNr(SelectedPageCopyNr);
  EEP_PageDef* page = APPL_GetPage(CurrentPageNr);
  *page = SelectedPageCopy;
  page->header.pageNr = CurrentPageNr;
  view->RefreshDisplayLinesTab(0x77);
  SyncEditedPageToSimulator();
  MarkShownPageEdited();
  PendingDisplayPage = CurrentPageNr;
  // Swaps contents and copy, so the next click takes the Undo back: with copy A and page B, the
  // first click gives page A and copy B, the second page B again.
  if (PageDesign_ValidPage(savedNr)) {
    SelectedPageCopy = *saved;
    SelectedPageCopyNr = savedNr;
  }
  std::free(saved);
}

// The page on the simulated display, which can differ from CurrentPageNr while a switch is
// pending.
int ShownDisplayPage() { return CurrentPageNumber(); }
