// Cells of the Variables grid are typed by the user and filled from application files (names,
// value tables, signal definitions): applying any text, the signal-definition readers and the
// value-table editor's two forms must stay inside their buffers.
// Input: rows separated by line feeds, the 17 cells of a row by tabs.
#include <cstdint>
#include <string>

#include "design/project/var_defs_grid.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    KLV_Init(1);
    ready = true;
  }
  TerminalConstants.max_nr_of_variables = 255;
  std::string text(reinterpret_cast<const char*>(data), size);
  VarDefGrid.SetColCount(VG_COLUMNS);
  VarDefGrid.SetRowCount(256);
  for (int r = 1; r < 256; ++r)
    for (int c = 0; c < VG_COLUMNS; ++c) VarDefGrid.SetCell(c, r, "");
  size_t pos = 0;
  for (int row = 1; pos < text.size() && row < 20; ++row) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    int col = 0;
    for (size_t start = pos; start <= end && col < VG_COLUMNS; ++col) {
      size_t tab = text.find('\t', start);
      if (tab == std::string::npos || tab > end) tab = end;
      VarDefGrid.SetCell(col, row, std::string_view(text).substr(start, tab - start));
      start = tab + 1;
    }
    pos = end + 1;
  }
  for (int n = 0; n < 20; ++n) ApplyVariableGridRow(n);
  for (int r = 1; r < 20; ++r) {
    const char* cell = VarDefGrid.CellText(VG_SIGDEF, r);
    EEP_VarDef v{};
    ParseCanSignalDefText(cell, &v);
    FormatCanSignalDefText(v);
    int32_t a = 0, b = 0;
    ParseSdoChannelFields(cell, &a, &b);
    ParsePdoChannelFields(cell, &a, &b);
    std::vector<std::string> lines = ValueTableToLines(VarDefGrid.CellText(VG_VALUES, r));
    char buffer[64] = "";
    LinesToValueTable(lines, buffer, sizeof buffer);
    char tiny[9] = "";
    LinesToValueTable(lines, tiny, sizeof tiny);
  }
  return 0;
}
