/*
 * Keeps the cell texts row by row in one block, which both size changes must leave at rows_ *
 * cols_ cells, and tells the observer when the shape changes or a repaint is due.
 */
#include "candb/cdb_grid.h"

namespace {
const std::string kEmpty;
}

void CdbGrid::SetRowCount(int count) {
  if (count < 0) count = 0;
  if (count == rows_) return;
  // Rows lie one after another, so cutting or extending the end leaves the remaining rows in
  // place.
  const size_t cells = static_cast<size_t>(count) * static_cast<size_t>(cols_);
  if (cells < cells_.size()) cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(cells), cells_.end());
  else cells_.resize(cells);
  rows_ = count;
  if (observer) observer(true);
}

void CdbGrid::ReserveRows(int count) {
  if (count > 0) cells_.reserve(static_cast<size_t>(count) * static_cast<size_t>(cols_));
}

void CdbGrid::SetColCount(int count) {
  if (count < 0) count = 0;
  if (count == cols_) return;
  // The row length changes, so kept cells move: going from 3 to 2 columns, row 1 column 0 moves
  // from index 3 to 2.
  std::vector<std::string> cells(static_cast<size_t>(rows_) * static_cast<size_t>(count));
  const int keep = count < cols_ ? count : cols_;
  for (size_t r = 0; r < static_cast<size_t>(rows_); ++r)
    for (size_t c = 0; c < static_cast<size_t>(keep); ++c)
      cells[r * static_cast<size_t>(count) + c] = std::move(cells_[r * static_cast<size_t>(cols_) + c]);
  cells_ = std::move(cells);
  cols_ = count;
  if (observer) observer(true);
}

const std::string& CdbGrid::Cell(int c, int r) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return kEmpty;
  return cells_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
}

void CdbGrid::Repaint() {
  ++repaints;
  if (observer) observer(false);
}
