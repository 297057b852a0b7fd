// display_lines_grid.h — the Display Lines tab's grid without widgets: the texts of a display line's
// 16 cells, the column widths, the "CurrPage" tab title, the page switcher's items, the problem
// colours and hints of a row, and the grid's handlers (select, edit, row move, Apply) working on the
// page through the PageDesignView.
// Rules a caller must know:
// - Numbers in cells are written and read with '.' whatever the desktop's locale.
// - Selecting a cell writes its row back only when one of its cells differs from the text the line
//   itself gives, so a click never changes a line.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "design/pages/display_line_record.h"
#include "design/pages/list_fillers.h"
#include "terminal/core/app_data.h"

using DisplayLineCells = std::array<std::string, DLC_COUNT>;

// The column titles as they stand (titles 6..10 and 12..14 are translated by the caller's view).
extern const char* const DisplayLinesColumnTitles[DLC_COUNT];
bool DisplayLinesTitleTranslated(int col);

// One row of the grid for line lineNr (its "Nr" cell included).
DisplayLineCells DisplayLineRowCells(const EEP_Command& line, int lineNr);
// The data rows of a page: one per display line in ascending line number; empty for a page that is
// not valid.
std::vector<DisplayLineCells> DisplayLinesGridRows(int page);

// Column widths for a grid of the given width (columns 6 and 7 share the rest).
std::array<int, DLC_COUNT> DisplayLinesColumnWidths(int gridWidth);

// Caption of the "CurrPage" tab for a page number.
std::string CurrentPageTabTitle(int page);
// The switcher's items: the names of the pages in use among the first 100 (below the page count);
// selected is the current page's item or -1.
ListFill PageSwitcherItems(int currentPage);
// Whether "prev" and "next" are enabled for the current page.
bool PrevPageEnabled(int currentPage);
bool NextPageEnabled(int currentPage);

// The problem word of the line shown in a grid row (0 outside the ranges).
uint32_t ProblemFlagsOfRow(int row);
// Background of a cell for the problem word: -1 the normal one, else 0xRRGGBB.
int32_t ProblemCellBackground(uint32_t flags, int col);
// The status-line hint for a cell, empty when no rule applies.
std::string ProblemHintText(uint32_t flags, int col, int line);

// The grid's handlers. Each returns at once while ChangeSuppressCount is above 0.
void DisplayLinesGrid_SelectCell(int col, int row);
// An edited cell the line cannot take (a number or colour cell holding no number or colour) is
// refused: the cell shows the line's value again, the line keeps it, and the reason is returned
// (and reported for the page and line); "" when the row was taken.
std::string DisplayLinesGrid_SetEditText(int col, int row);
std::string DisplayLinesCellRefusal(int col, const std::string& text, const EEP_Command& line);
// After the view moved a whole row from "from" to "to": the "Nr" cells go back to their places and
// the rows in between are written into their lines, so the contents rotate among the line numbers.
void DisplayLinesGrid_RowMoved(int from, int to);
// The action of a double click for the line of the selected row by its column.
enum GridDoubleClickAction {
  GDC_NONE, GDC_ICON_DIALOG, GDC_BUTTON_DIALOG, GDC_BAR_DIALOG, GDC_DIAGRAM_DIALOG, GDC_TEXT_DIALOG,
  GDC_SHOW_TAB, GDC_VAR_REPLACE
};
GridDoubleClickAction DisplayLinesGrid_DoubleClickAction(int col, int row, int* kind);

// The user's pending panel input is taken first by the caller; this does the rest of Apply.
void FinishPageLineEdits();
void Btn_ApplyPageDispClick();

// Shared with the element dialogs and the status line.
extern char GridWordUnderPointer[80];     // the command or expression under the last right click
extern int32_t ElementDialogOpen;         // an element dialog edits a line of the current page
extern int32_t MarkEditedLineRequest;     // the simulated display marks the current line's objects
// The word under a right click into a grid cell at a character position; false when none.
bool TakeGridWordUnderPointer(const std::string& cellText, int charPos);

// The dialog openers of the grid's double click and the panel's "More..." buttons.
// An element dialog ("text", "button", "icon", "bar") on a line of a page of the application; the
// dialog's result. A line it changed marks the application modified.
int EditLineInDialogAndFollow(const char* kind, int page, int line);
void EditTextLineInDialog();
void EditButtonLineInDialog(int line);
void EditIconLineInDialog(int line);
// The grid's double click; a kind whose tab is shown instead returns its tab through *showTab
// (LinePropsTab) and its selector item through *typeItem, else both are -1.
void SG_DisplayLinesDblClick(int col, int row, int* showTab, int* typeItem);
