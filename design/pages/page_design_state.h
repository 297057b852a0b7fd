// page_design_state.h — what every page tab of the main window shares: the current page and display
// line, the overview's update requests, the undo copy of the page, the page the simulated display
// shows at the next main-timer tick and the marks of the clicked text range; the operations that
// change the current page or line, Apply/Undo, and the look-ups from grid rows to line numbers.
// The windows install a PageDesignView; without one (tests, headless runs) the grids are empty and
// refreshes do nothing.
// Rules a caller must know:
// - Change handlers of the page tabs return at once while ChangeSuppressCount (shell/
//   main_window_state.h) is above 0; code that fills controls raises it around the fill.
// - Before the page table changes or another page is loaded, PageDesign_TakeBackEditorCopy puts a
//   modified copy of the graphic page editor back into the slot it came from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"

// Bits of UpdateRequestFlags.
constexpr uint32_t UPD_CURRENT_PAGE = 0x04, UPD_PAGE_SWITCHED = 0x40, UPD_PAGE_CONTENTS = 0x80;

// The grids of the page tabs and the sub-tabs of the current page.
enum PageGridId { GRID_DISPLAY_LINES = 0, GRID_EVENT_LINES = 1, GRID_COMMANDS = 2 };
enum PageSubTab {
  SUBTAB_NONE = -1, SUBTAB_GRAPHIC_EDITOR = 0, SUBTAB_PAGE_HEADER = 1, SUBTAB_DISPLAY_LINES = 2,
  SUBTAB_EVENT_DEFS = 3, SUBTAB_OTHER_COMMANDS = 4
};

// The window side of the page tabs. Every method has a harmless default.
class PageDesignView {
public:
  virtual ~PageDesignView() = default;
  // Grids: row 0 is the title row; column 0 holds the line number.
  virtual int GridRowCount(int /*grid*/) { return 0; }
  virtual std::string GridCell(int /*grid*/, int /*col*/, int /*row*/) { return {}; }
  virtual void SetGridCell(int /*grid*/, int /*col*/, int /*row*/, const std::string& /*text*/) {}
  virtual int GridSelectedRow(int /*grid*/) { return -1; }
  // Every selected row of a grid, rising (the display lines grid selects several rows for Delete).
  virtual std::vector<int> GridSelectedRows(int grid) {
    const int row = GridSelectedRow(grid);
    return row >= 1 ? std::vector<int>{row} : std::vector<int>{};
  }
  virtual void SelectGridRow(int /*grid*/, int /*row*/, bool /*focus*/) {}
  virtual bool DisplayGridEditing() { return false; }
  virtual int ShownSubTab() { return SUBTAB_NONE; }
  virtual void ShowSubTab(int /*tab*/, bool /*focus*/) {}
  virtual void ShowCurrentPageTab() {}        // brings "CurrPage" to front
  virtual bool OverviewRendering() { return false; }
  virtual bool AllPagesTabShown() { return false; }
  virtual int OperatorLevel() { return 2; }
  // Refresh steps, each with a parts mask (0x01 grid, 0x04 current item, 0x08 column widths).
  virtual void ShowPageHeader(int /*parts*/) {}
  virtual void RefreshDisplayLinesTab(int /*parts*/) {}
  virtual void RefreshCommandsGrid(int /*parts*/) {}
  virtual void RefreshLocalEventsTab(int /*parts*/) {}
  virtual void RefreshOtherTabs(int /*parts*/) {}     // channels, variables, global events, settings, icons, text array
  virtual void ShowDisplayLineProps(int /*line*/) {}
  virtual void CheckDisplayLineProps() {}     // the property panel's warnings
  virtual void ShowDisplayLineText(const std::string& /*text*/) {}   // ED_DisplFormatString
  virtual void SetDisplayLinesGridCol(int /*col*/) {}
  // The graphic page editor's copy of a page.
  virtual int EditorLoadPage(int /*page*/, const EEP_PageDef* /*record*/) { return 0; }
  virtual void EditorSetActive(bool /*active*/) {}
  // A modified copy the editor holds: its slot and contents; false when it holds none. Taking it
  // clears the editor's modified state.
  virtual bool EditorTakeModifiedCopy(int* /*page*/, EEP_PageDef* /*out*/) { return false; }
  virtual void EditorForget() {}              // PageEditor::Forget
  // The script editor.
  virtual int ScriptLineCount() { return 0; }
  virtual std::string ScriptLine(int /*index*/) { return {}; }
  virtual void ShowScriptLine(int /*line*/, bool /*focus*/) {}
  virtual void InvalidateScriptSidebar() {}
  virtual int FindScriptProcedureLine(const char* /*keyword*/, const char* /*name*/) { return -1; }
};
void PageDesign_SetView(PageDesignView* view);   // null: the headless default
PageDesignView& PageDesign_View();

// The state.
extern int32_t CurrentPageNr;            // -1 none
extern int32_t CurrentDisplayLine;       // -1 none
extern int32_t CurrentObjectAreaIndex;   // -1 none
extern int32_t LineTextMarks[9];         // (line, first, last) for display, command and event lines
extern int32_t PageGridsRepaintRequest;
extern uint32_t UpdateRequestFlags;
extern EEP_PageDef SelectedPageCopy;
extern int32_t SelectedPageCopyNr;       // -1 none
extern int& PendingDisplayPage;          // -1 none; the main timer shows it at its next tick
extern int32_t ApplicationStartupDone;   // the main window's start-up has finished
// Per page: the user's answer whether a page designed for another screen size shall be adapted
// (0 not asked yet); forgotten when another program file is read.
extern int8_t ScreenSizeAdaptAnswers[MAX_DISPLAY_PAGES_WOS];

void PageDesign_Reset();                 // the state of a fresh start
bool PageDesign_ValidPage(int page);     // 0 up to below the page count
void PageDesign_ClearTextMarks();

// Pages moved in the table: pages from..to (inclusive) moved by delta slots; removed, when 0 or
// more, was dropped. The undo copy's slot and the pending display page follow their page.
void PageDesign_PagesMoved(int from, int to, int delta, int removed);
// A modified page of the graphic page editor goes back into its own slot; 1 when one was taken.
int PageDesign_TakeBackEditorCopy(int* takenPage = nullptr);   // 1 when a copy was taken, and its page

void SetCurrentPageNr(int page);
void SelectCurrentPage(int page, int force);
int  ShowPageInEditor(int page);
void SetCurrentDisplayLine(int line, int selectInGrid);
int  SelectLineFromScreenElement(int line, int charPos);
// A click at an LCD position: the screen element there selects its line and text range; 0 none.
int  SelectScreenElementAt(int x, int y);
bool SelectLineInPageGrids(int line);
void ShowCurrentPageOnSimulator();
int  ShownDisplayPage();                 // the page the simulated display shows, -1 none

int LineNrOfGridRow(int grid, int row);
int FindGridRowOfLine(int grid, int line);
inline int LineNrOfDisplayGridRow(int row) { return LineNrOfGridRow(GRID_DISPLAY_LINES, row); }
inline int LineNrOfCommandGridRow(int row) { return LineNrOfGridRow(GRID_COMMANDS, row); }
inline int LineNrOfEventGridRow(int row) { return LineNrOfGridRow(GRID_EVENT_LINES, row); }
inline int FindDisplayLineGridRow(int line) { return FindGridRowOfLine(GRID_DISPLAY_LINES, line); }
inline int FindCommandGridRow(int line) { return FindGridRowOfLine(GRID_COMMANDS, line); }
inline int FindEventGridRow(int line) { return FindGridRowOfLine(GRID_EVENT_LINES, line); }
int GetSelectedGridLineNr();

// Script editor access for the search and the reaction dialogs.
int GetScriptEditorLineCount();
const char* GetScriptEditorLine(int index);    // one static buffer of 512 bytes
int ShowScriptEditorLine(int line, int rerender);
int FindScriptProcedureLine(const char* keyword, const char* name);
int ShowScriptProcedure(const char* keyword, const char* name, int rerender);

// The main window's page-tab mechanics.
void RefreshAllTabs(int parts);
void SyncEditedPageToSimulator();
void ApplyPageEditorChanges(int flags);
// Once after each replacement of the application (the terminal's application generation moved
// on: a load from any source, a program received, a new application, also a failed load that
// cleared the old one): the page undo steps and the undo copies of the current page and of the
// global events go, and the graphic editor drops its page of the old application with its undo
// steps and, while its tab is shown, shows the current page of the new one. 1 when it followed a
// replacement.
int PageDesign_FollowApplication();
// The graphic editor changed its copy: the page goes into the application and the simulated
// display shows it, whether the terminal runs or not.
void PageDesign_EditorPageChanged();
void LeaveGraphicEditor();
int  ReloadPageEditorIfOtherPage(int editorPage);
void JumpFromEditorToLine(int line);
void KeepUndoCopyOfCurrentPage();        // the Apply buttons that keep an undo copy
void PC_CurrentPageChange();
void Btn_UndoPageHeaderClick();
void Btn_UndoPageDispClick();
