#include "candb/cdb_grid.h"

namespace {
const std::string kEmpty;
}

void CdbGrid::SetRowCount(int count) {
  if (count < 0) count = 0;
  if (count == RowCount()) return;
  size_t old = rows_.size();
  rows_.resize(static_cast<size_t>(count));
  for (size_t i = old; i < rows_.size(); ++i) rows_[i].resize(static_cast<size_t>(cols_));
  if (observer) observer(true);
}

void CdbGrid::ReserveRows(int count) {
  if (count > 0) rows_.reserve(static_cast<size_t>(count));
}

void CdbGrid::SetColCount(int count) {
  if (count < 0) count = 0;
  if (count == cols_) return;
  cols_ = count;
  for (auto& r : rows_) r.resize(static_cast<size_t>(cols_));
  if (observer) observer(true);
}

const std::string& CdbGrid::Cell(int c, int r) const {
  if (r < 0 || r >= RowCount() || c < 0 || c >= cols_) return kEmpty;
  return rows_[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

void CdbGrid::SetCell(int c, int r, std::string_view text) {
  if (r < 0 || r >= RowCount() || c < 0 || c >= cols_) return;
  std::string& cell = rows_[static_cast<size_t>(r)][static_cast<size_t>(c)];
  if (cell != text) cell.assign(text);
}

void CdbGrid::Repaint() {
  ++repaints;
  if (observer) observer(false);
}
