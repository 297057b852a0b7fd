// Cells of the CANdb signal table are typed by the user and loaded from files: the parsers of the
// row-to-record conversion, the bus names, the pattern look-ups and the check must take any text.
// Input: rows separated by line feeds, the 17 cells of a row by tabs.
#include <cstdint>
#include <string>

#include "candb/candb_check.h"
#include "candb/candb_signal_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CdbGrid grid;
  InitCdbSignalTableGrid(&grid);
  size_t pos = 0;
  for (int rows = 0; pos < text.size() && rows < 200; ++rows) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    int row = AppendCdbSignalRow(&grid);
    int col = 0;
    for (size_t start = pos; start <= end && col < CDB_COLUMNS; ++col) {
      size_t tab = text.find('\t', start);
      if (tab == std::string::npos || tab > end) tab = end;
      grid.SetCell(col, row, std::string_view(text).substr(start, tab - start));
      start = tab + 1;
    }
    pos = end + 1;
  }
  CANdbFileDef def;
  for (int r = 1; r < grid.RowCount(); ++r) {
    // Each cell's text as typed into each column: what a column takes, it takes again as it is.
    for (int c = 0; c < CDB_COLUMNS; ++c) {
      std::string take, again;
      const std::string typed = grid.Cell((c + r) % CDB_COLUMNS, r);
      if (!CdbTypedCellRefusal(&grid, c, r, typed, &take).empty() || !CdbColumnTakesTyping(c)) continue;
      if (!CdbTypedCellRefusal(&grid, c, r, take, &again).empty() || again != take) __builtin_trap();
    }
    CdbRowToFileDef(&grid, r, &def);
    CdbFileDefToRow(&grid, r, def);
    CdbBusFromName(grid.CellText(CDB_COL_VARNAME, r));
    char name[81];
    SplitNodeBusSuffix(grid.CellText(CDB_COL_NODE, r), name);
    char comment[40];
    CdbShortComment(grid.CellText(CDB_COL_COMMENT, r), sizeof comment, comment);
    FindCdbRow(&grid, grid.CellText(CDB_COL_BUS, r), grid.CellText(CDB_COL_NODE, r), nullptr,
               grid.CellText(CDB_COL_SIG, r), 1);
    ApplyDirectionToMessage(&grid, r, r & 1);
  }
  int32_t results[CDB_RES_COUNT];
  CheckCdbTable(&grid, CDB_CHECK_DUPES, grid.CellText(CDB_COL_BUS, 1), grid.CellText(CDB_COL_NODE, 1),
                grid.CellText(CDB_COL_MSG, 1), grid.CellText(CDB_COL_SIG, 1), results);
  return 0;
}
