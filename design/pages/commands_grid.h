// commands_grid.h — the "Other Commands" grid of the current page without widgets: its rows
// (command lines, or every line slot as raw record text in show-all mode), writing a row back,
// row moves, New/Paste/Delete/Copy through the line buffer, and sorting display lines by y.
// Rules a caller must know:
// - Cells are UTF-8; line texts are stored in the terminal's character set.
// - A row is written back only when its text differs from what the line gives.
// - Every handler returns at once while ChangeSuppressCount is above 0.
#pragma once
#include <string>
#include <vector>

struct CommandGridRow {
  std::string nr, type, text;   // type: "cmd", "d", "e", "?", or empty for a free slot
};

// The listed lines of a page; one empty row when none is listed.
std::vector<CommandGridRow> CommandsGridRows(int page, bool showAll);
// The row's line of the current page when it may be edited here, else -1.
int GetCurrentCommandLine(const CommandGridRow& row, bool showAll);
// Writes a row back (row is 1-based for the warning). 1 when the line changed. A command longer
// than its line holds is refused whole (*refusal, may be null, names the length; the line is kept).
int ApplyCommandGridRow(int row, const CommandGridRow& cells, bool showAll, std::string* refusal = nullptr);
int CommandsGrid_SetEditText(int row, const CommandGridRow& cells, bool showAll, std::string* refusal = nullptr);
struct EEP_Command;
// The end of a cell's edit: when the row is refused, its line gets back atStart (what it held when
// the typing began, not what earlier keys left), the log is told and the refusal returned; "" when
// the row was taken.
std::string CommandsGrid_EndEdit(int row, const CommandGridRow& cells, bool showAll, const EEP_Command* atStart);
void CommandsGrid_RowMoved(std::vector<CommandGridRow>& rows, int from, int to, bool showAll);
// New (fromBuffer false) and Paste at the line of the current row (0 without one).
int InsertCommandLine(int line, bool fromBuffer, bool showAll);
int DeleteCommandLine(int line, bool showAll);
int CopyCommandLine(int line, bool showAll);
// The row (1-based) that shows a line after the mode changed; 1 when it is not listed.
int RowShowingLine(const std::vector<CommandGridRow>& rows, int line);
int SortDisplayLinesByY();
// Apply: a new undo copy of the current page, the program marked modified, all tabs refreshed.
void ApplyCommandDefs();
