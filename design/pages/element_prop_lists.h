// element_prop_lists.h — the Table and Analog Meter tabs of the property panel as property lists
// ("name=value" rows) without widgets: the rows shown for a line's "\table(" or "\meter(" command,
// the command text rebuilt from the rows through the elements' own parsers and writers, the pick
// lists, the colour rows and the colour picker's start and result. Texts are in the terminal's set.
#pragma once
#include <string>
#include <vector>

#include "terminal/core/app_data.h"

enum PropEditStyle { PES_PLAIN = 0, PES_PICKLIST, PES_ELLIPSIS };
struct PropRow {
  std::string name, value;
  int edit = PES_PLAIN;
  bool colour = false;           // a colour row: painted in its colour, ellipsis opens the picker
};
struct PropList {
  std::vector<PropRow> rows;     // empty: the line holds no such command
  int handlerRowsFirst = -1, handlerRowsLast = -1;   // the table's six handler rows (row indices)
};
const char* PropListTitle(int column);   // "Property" / "Value" (German with language 49)

// Table list.
PropList TablePropsFor(const char* format);
std::string TableTextFromRows(const std::vector<PropRow>& rows);
std::vector<std::string> TablePickList(const std::string& key);
// The script function to show for a double click on row, or empty.
std::string TableRowDoubleClickProcedure(const PropList& list, int row);

// Meter list.
PropList MeterPropsFor(const char* format);
// The unit of the old command (the list has no row for it) is kept.
std::string MeterTextFromRows(const std::vector<PropRow>& rows, const char* oldFormat = nullptr);
std::vector<std::string> MeterPickList(const std::string& key);
// The first row (changed from what oldFormat gives) that the element's reader would not keep as
// typed: "ColCount: \"abc\" is no number (a number in ...); ColCount stays 3." naming the range or
// length where the row has one; "" when every row comes back as typed. Nothing is written.
std::string TableRowsRefusal(const std::vector<PropRow>& rows, const char* oldFormat);
std::string MeterRowsRefusal(const std::vector<PropRow>& rows, const char* oldFormat);

// Colour rows: the picker's 8-bit start colour for a row's value, and the value text of a picked
// 8-bit colour (a standard colour as its palette index).
int PropColourPickStart(const std::string& value);
std::string PropPickedColourText(int colour8);
// The cell colours of a colour row: background 0xRRGGBB and white text when dark; false for Default.
bool PropColourCell(const std::string& value, uint32_t* background, bool* whiteText);
