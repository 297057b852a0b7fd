// cdb_grid.h — a grid of cell texts without a window: the CANdb tab's signal table keeps its data
// in the cells themselves, and the Qt view only draws and edits them.
// Cells are addressed as (column, row) with row 0 the header. Reading outside the grid gives an
// empty text, writing outside it is ignored, so a caller never has to guard an index from a file.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CdbGrid {
public:
  int RowCount() const { return rows_; }
  int ColCount() const { return cols_; }
  void SetRowCount(int count);   // new rows are empty; a count below 0 counts as 0
  void SetColCount(int count);
  void ReserveRows(int count);   // room for that many rows, so that adding them one by one moves none

  const std::string& Cell(int col, int row) const;
  const char* CellText(int col, int row) const { return Cell(col, row).c_str(); }
  void SetCell(int col, int row, std::string_view text) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    std::string& cell = cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)];
    if (cell != text) cell.assign(text.data(), text.size());
  }

  // The current cell (the cursor), and the in-place editor's state.
  int row = 1, col = 0;
  bool editing = false;
  void EndEdit() { editing = false; }

  int fixedRows = 1, fixedCols = 0;

  // Invalidates the views so that every cell is drawn again. The observer also hears of every
  // change of the row or column count (structure = true), so that a view can reset itself. It is
  // called on the thread that changed the grid: a Read fills the signal table on the transfer
  // thread (under TransferLock), so a view hands what it hears to its own thread.
  void Repaint();
  std::function<void(bool structure)> observer;
  int repaints = 0;

private:
  // The cells row by row in one block (row r, column c at r * cols_ + c): a table of many rows
  // costs one allocation, not one per row.
  std::vector<std::string> cells_;
  int rows_ = 0, cols_ = 0;
};
