// text_array_grid.cpp — the text array grid's model.
#include "design/pages/text_array_grid.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "design/pages/line_edit_fields.h"
#include "design/pages/terminal_text.h"
#include "terminal/host/sim_host.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

namespace {
// Grows the grid and never shrinks it. The row is made first because the column test reads
// grid.rows[row]. Both indexes must already be 0 or more.
void Ensure(TextArrayGrid& grid, int column, int row) {
  if (row >= static_cast<int>(grid.rows.size())) grid.rows.resize(size_t(row) + 1);
  if (column >= static_cast<int>(grid.rows[row].size())) grid.rows[row].resize(size_t(column) + 1);
}
}  // namespace

// Rows may differ in length, so the column is tested against its own row. An index outside the
// grid gives an empty string.
std::string TextArrayGrid::Cell(int column, int row) const {
  if (row < 0 || column < 0 || row >= static_cast<int>(rows.size()) || column >= static_cast<int>(rows[row].size()))
    return {};
  return rows[row][column];
}

void FillTextArrayGrid(int flags, TextArrayGrid& grid) {
  // While this count is above 0, SG_TextArraySetEditText returns at once, so filling cells cannot
  // write back into the text lines.
  ++ChangeSuppressCount;
  // This is a reference, so the clamping below corrects the setting itself, even when bit 0 is
  // clear and the grid stays as it is.
  int32_t& count = APPL_GeneralSettings().nr_text_lines;
  if (count < 0) count = 0;
  if (count > MAX_TEXT_ARRAY_LINES) count = MAX_TEXT_ARRAY_LINES;
  if (flags & 1) {
    const int n = count;
    // With n = 0 this gives 2 rows, with n = 5 it gives 6: the header plus one per line, but never
    // the header alone.
    grid.rows.assign(size_t(n + 1 > 2 ? n + 1 : 2), std::vector<std::string>(3));
    grid.rows[0] = {"Index", "Ref Nr", "Text String"};
    for (int i = 0; i < n; ++i) {
      auto& r = grid.rows[size_t(i) + 1];
      r[0] = std::to_string(i);
      // Loading puts the line into the shared current text line. If it fails, the row shows just
      // its index.
      if (STOR_LoadTextLine(i)) {
        const TextLine& line = APPL_CurrentTextLine();
        r[1] = std::to_string(line.ur);
        r[2] = TerminalTextToUtf8(line.text, 80);
      }
    }
  }
  if (ChangeSuppressCount > 0) --ChangeSuppressCount;
}

// Whichever column was edited, the reference and text cells of the row are checked and stored
// together. A row without a text line behind it keeps the typed value in the grid and returns 0.
int SG_TextArraySetEditText(TextArrayGrid& grid, int column, int row, const std::string& value, std::string* refusal) {
  if (ChangeSuppressCount > 0 || row <= 0 || column < 0 || column > 2) return 0;
  Ensure(grid, 2, row);
  grid.rows[row][column] = value;
  const int line = row - 1;
  if (line >= APPL_GeneralSettings().nr_text_lines || line >= MAX_TEXT_ARRAY_LINES) return 0;
  // What the line holds now: a refused cell shows it again and keeps it.
  int32_t keptUr = -1;
  std::string keptText;
  if (STOR_LoadTextLine(line)) {
    keptUr = APPL_CurrentTextLine().ur;
    keptText = TerminalTextToUtf8(APPL_CurrentTextLine().text, 80);
  }
  std::string why;
  int32_t ur = -1;
  const std::string& urText = grid.rows[row][1];
  if (!urText.empty()) why = FieldNumberRefusal("Ref Nr", urText, INT32_MIN, INT32_MAX, std::to_string(keptUr), &ur);
  char text[256 * 4 + 1];
  Utf8ToTerminalText(grid.rows[row][2].substr(0, 255 * 4), text, sizeof text);
  const size_t room = 80;   // the characters a text line shows and a file keeps
  if (why.empty()) why = OneLineRefusal("Text String", grid.rows[row][2], keptText);
  if (why.empty() && (std::strlen(text) > room || grid.rows[row][2].size() > 255 * 4))
    why = LengthRefusalText("Text String", std::max(std::strlen(text), grid.rows[row][2].size()), room, keptText);
  if (!why.empty()) {
    // An empty reference cell stays empty when the line held -1, instead of turning into "-1".
    grid.rows[row][1] = keptUr == -1 && urText.empty() ? std::string() : std::to_string(keptUr);
    grid.rows[row][2] = keptText;
    if (refusal) *refusal = why;
    return 0;
  }
  TextLine& buffer = APPL_CurrentTextLine();
  buffer.ur = ur;
  // Clearing the whole field first keeps the tail of a longer old text from surviving behind a
  // shorter new one.
  std::memset(buffer.text, 0, sizeof buffer.text);
  std::memcpy(buffer.text, text, std::strlen(text));
  if (!STOR_StoreTextLine(line)) return 0;
  MarkProgramModified();   // an edited text line is a change of the application
  return 1;
}

void Btn_ImportTextArrayClick(TextArrayGrid& grid) {
  ShowMsgBox("Import of the Text Array has not been implemented yet. \r\nYou may edit the *.KLV-File with any plain text editor.",
             nullptr, MB_OK | MB_ICONASTERISK);
  // Bit 0 rebuilds the rows from storage, so cell text that never reached a text line disappears.
  FillTextArrayGrid(1, grid);
}

void Btn_ExportTextArrayClick(TextArrayGrid& grid) {
  ShowMsgBox("Export of the Text Array has not been implemented yet. \r\nYou may edit the *.KLV-File with any plain text editor.",
             nullptr, MB_OK | MB_ICONASTERISK);
  FillTextArrayGrid(1, grid);
}
