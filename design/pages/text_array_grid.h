// text_array_grid.h — the "Text Array" tab's grid without widgets: three columns ("Index",
// "Ref Nr", "Text String"), one header row, a row per text line (at least one row below the header).
// Texts are stored in the terminal's character set and shown as UTF-8.
#pragma once
#include <string>
#include <vector>

#include "terminal/core/app_data.h"   // MAX_TEXT_ARRAY_LINES

struct TextArrayGrid {
  std::vector<std::vector<std::string>> rows;   // rows[r][c], row 0 the header
  std::string Cell(int column, int row) const;
};


// Corrects the application's text-line count to 0..4096 and, with bit 0, refills the grid.
void FillTextArrayGrid(int flags, TextArrayGrid& grid);
// A cell edit: the grid's cell takes the value; the row's reference number (-1 when empty) and text
// are written into the text line of the row, which marks the program modified. Returns 1 when the
// line was stored. A reference that is no 32-bit number or a text longer than the line's 80
// characters is refused: the line and the row's cells keep what the line held, *refusal (may be
// null) names the range or length.
int SG_TextArraySetEditText(TextArrayGrid& grid, int column, int row, const std::string& value,
                            std::string* refusal = nullptr);
// The import and export buttons only tell that they are not there yet; both refill the grid.
void Btn_ImportTextArrayClick(TextArrayGrid& grid);
void Btn_ExportTextArrayClick(TextArrayGrid& grid);
