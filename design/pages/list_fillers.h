// list_fillers.h — the contents of the page editors' combo and list boxes (icons, variables, data
// sources, script symbols, pages, fonts) and the colours of a colour edit, computed without any
// widget. The Qt side (design/pages/gui/list_widgets.h) puts a ListFill into a box with the change
// guard raised, so that filling never runs the box's change handler.
// Rules a caller must know:
// - A null select text selects nothing; selected is -1 when nothing matches.
// - FontName returns one static buffer, overwritten by the next call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"

struct ListFill {
  std::vector<std::string> items;
  int selected = -1;
  bool setEditText = false;    // an editable combo box shows editText (an expression stays visible)
  std::string editText;
};

ListFill IconNameItems(const char* select);
ListFill VariableItems(const char* select, bool editable);
ListFill DataSourceItems(const char* select, int kinds);   // bit 0 DAQ channels, bit 1 script globals
ListFill ScriptSymbolItems(const char* select, uint32_t type);
// The compiled script's symbols that carry the control-identifier flag, in table order.
ListFill ScriptControlIdItems(const char* select);
ListFill PageNameItems(const char* select);
ListFill FontItems(int fontNr);

// The built-in fonts in the order the font boxes list them.
struct BuiltInFont {
  const char* name;
  int number;
  uint32_t availabilityBit;
};
extern const BuiltInFont BuiltInFontTable[13];

const char* FontName(int fontNr);
bool FontNrFromItemText(const char* text, int* fontNr);   // the selected item's text of a font box
int  FindListItem(const std::vector<std::string>& items, const char* text);   // -1 none
const char* DAQ_SourceName(int32_t source);

// One value case of an icon command on the Icon tab.
struct IconCommandInfo;
struct IconCaseRowView {
  bool checked = false, enabled = true;
  std::string value;
};
IconCaseRowView IconCaseRowFor(const IconCommandInfo& icon, int iconCase);

// The colours of a colour edit for its text, as 0xRRGGBB. windowColour: paint it as a plain edit.
struct ColourEditPaint {
  bool windowColour = true;
  uint32_t background = 0xFFFFFF;
  uint32_t text = 0x000000;
};
ColourEditPaint ColourEditPaintFor(const char* text);
uint32_t PaletteColourRgb(int index);   // the 16 standard colours as the editors paint them

// A colour shown in an edit and its up-down control of range minimum..maximum.
struct ColourUpDownView {
  int number;                  // -1 default, -2 transparent, else the (reduced) colour
  bool upDownEnabled;
  std::string text;
};
ColourUpDownView ColourForEditAndUpDown(tColor colour, int minimum, int maximum);
