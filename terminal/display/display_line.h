// display_line.h — one display line of the page on screen: its run-time record, its value with peak
// hold, the value's text, and drawing the line's format string with digit placeholders, inline
// commands and elements into the frame buffer.
// DrawDisplayLine expects the line copied into CurrentKlv and its value fetched (FetchLineValue);
// the page update does both. The working copies are single module state: drawing is not re-entrant
// except for the nested measuring of the inline commands.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

// Variable index of a line that shows no variable but an expression, a string expression, or nothing.
constexpr int32_t LINE_NUMERIC_EXPR = 32765, LINE_STRING_EXPR = 32766, LINE_NO_VALUE = 0x7FFF;

using LineElementKind = int32_t;
enum : int32_t {
  ELEM_TEXT = 0, ELEM_ICON = 1, ELEM_BUTTON = 2, ELEM_BAR = 3, ELEM_DIAGRAM = 4, ELEM_PANEL = 5,
  ELEM_TABLE = 6, ELEM_POLYLINE = 7, ELEM_METER = 8, ELEM_CANVAS = 9
};

// Display-line flags (fl).
constexpr uint8_t LFL_UPDATE_WHILE_EDITING = 1, LFL_MENU_ITEM = 2, LFL_ALWAYS_REDRAW = 4, LFL_TOUCH = 8,
                  LFL_NO_INVERT = 16, LFL_VIRTUAL_KEYBOARD = 32;

struct KlvCommand {
  EEP_Command cmd;
  uint8_t digits;
  uint8_t decimals;
  uint8_t fillChar;
  uint8_t runFlags;          // bit 0: the line's button shown pressed
  int32_t elementKind;
  int32_t isButton;
  int32_t isBar;
  int32_t hasControl;
  int32_t varIndex;
  int32_t panelIndex;
};
static_assert(sizeof(KlvCommand) == 684);

// Value kinds of a line.
constexpr uint8_t VK_NONE = 0, VK_INT = 1, VK_FLOAT = 2, VK_STRING = 3, VK_DOUBLE = 10;

// The string, value-table and array-accessor fields are handles, never host pointers: the string is
// the line's own text slot (line number + 1), the value table the variable (index + 1).
struct DisplayValue {
  double value;
  double shown;
  double minimum;
  double minCandidate;
  double maximum;
  double maxCandidate;
  int32_t intValue;
  int32_t shownInt;
  uint32_t string;
  uint32_t valueTable;
  int16_t minHold;
  int16_t maxHold;
  uint8_t kind;
  uint8_t dataType;
  uint8_t reserved[2];
  uint32_t hasValue;
  uint32_t changed;
  uint32_t arrayAccessor;
  uint8_t reserved2[4];
};
static_assert(sizeof(DisplayValue) == 88);

constexpr double LINE_VALUE_UNSET = -3.0e37;

// Work copies of the line being drawn; CurrentLineNr is -1 between lines.
extern KlvCommand CurrentKlv;
extern DisplayValue CurrentValue;
extern int32_t CurrentLineNr;

int  DrawDisplayLine(int n);
int  FetchLineValue(int n);
LineElementKind GetLineElementKind(const char* text, int leadingOnly);
int  IsButtonCommand(const char* text);
int  IsBarCommand(const char* text);
// The width and height that may open a button's or bar's argument list, read at IntpCursor (behind
// the opening parenthesis): 0 when the first argument is the style (a hexadecimal constant such as
// $54 or 0x54), so that no size is given and nothing is read; 1 when both sizes were read with the
// commas behind them; -1 when a comma is missing (the sizes read so far are set).
int  ReadElementSize(int32_t* width, int32_t* height);
void SelectLineFont(int fontNumber);
int  LineFontNumber();                       // the font number chosen last
int  MapLineDrawMode(int dm);                // normal mode; the highlighted one via HighlightDrawMode
int  HighlightDrawMode();
void CountFormatDigits(KlvCommand* line);
int  PrepareLineFormat(int n, int draw, int* encoding);
const char* PreparedFormat();                // the prepared text of the line drawn last
int  FormatValueText(char* sign);            // into the value text; returns its length
const char* ValueText();
int  LookupValueText(const char* table, int64_t value, char* out, int size);
int  MeasureCharAdvance(int kind, uint32_t code);
void UpdateTextBaseline();
// The variable index a line's vn text stands for: a variable, an expression, or nothing.
int32_t LineVarIndex(const char* vn);
// The text of a line's string value (its own slot), empty when none.
const char* LineStringText(int n);
