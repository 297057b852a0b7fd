// editor_helpers.h — numbers, zoom factors and colours of the display language as the editors show
// and accept them: in property grids, edit fields, element dialogs and the CAN simulator's window.
// Rules a caller must know:
// - Texts come back in static buffers. DisplayColorToText(Ex), FormatIntByType and FormatFloatByType
//   each rotate through eight buffers of 44 characters, so up to eight results of one routine can be
//   used in one expression; FormatZoom16, DisplayColorName and TableSelModeToName keep one. Copy
//   what you keep.
// - Colours (tColor): 0..255 a palette index (0..15 the standard colours), 0x1000000 | value an 8-bit
//   colour (red bits 0..2, green 3..5, blue 6..7), 0x2000000 | value a 24-bit colour (red in the low
//   byte, blue in the high one), COLOR_DEFAULT and COLOR_TRANSPARENT.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"
#include "terminal/display/display_colors.h"
// The page-table helpers and the line templates that the editors used to reach through this header.
#include "link/line_templates.h"
#include "link/page_helpers.h"

constexpr tColor COLOR_FLAG_8BIT = COLOR_RGB8, COLOR_FLAG_24BIT = COLOR_RGB24;

// Numbers with the display interpreter's syntax (sign, "$" or "0x" hex, "#" decimal, "%" binary);
// def when no character could be read.
int32_t ParseIntOrDefault(const char* text, int32_t def);
double  ParseFloatOrDefault(const char* text, double def);

// Zoom factors in sixteenths: "2" is 32, "1.25" is 20; ParseZoom16 limits to 16..255 (a result not
// above 0 becomes 16).
int ParseZoom16(const char* text);
const char* FormatZoom16(int zoom);

// Values of a variable's data type (CanOpenDataType) as text.
const char* FormatIntByType(int32_t value, int dataType);
const char* FormatFloatByType(int dataType, double value);

// Colour texts: "-1" default, "-2" transparent, a palette index, "#rgb" (8-bit, digits 0..7) or
// "#RRGGBB" (24-bit), or a colour name. An unreadable text gives def; end (optional) receives the
// position after what was read.
tColor ParseDisplayColor(const char* text, const char** end, tColor def);
tColor StrToDisplayColor(const char* text, tColor def);
// True with the colour when the whole text (blanks around it aside) is one colour text; an edit
// takes nothing from a text the parser reads only a part of ("0xFF0000" would be black).
bool ParseWholeDisplayColor(const char* text, tColor* colour);
const char* DisplayColorToTextEx(tColor colour, int options);   // option bit 0: standard colours as index
const char* DisplayColorToText(tColor colour);
const char* DisplayColorName(tColor colour);          // the colour's name, else DisplayColorToText
void   DisplayColorToPaletteIndex(tColor* colour);    // an 8/24-bit form of a standard colour becomes 0..15
tColor PaletteIndexToColor8(tColor index);            // 0..15 as 8-bit colour; others unchanged
uint32_t DisplayColorToWinColor(tColor colour);       // 0xBBGGRR; white for what is no colour

// Selection modes of the display's table widget.
const char* TableSelModeToName(int mode);             // "smOff", "smRow", "smColumn", else "smCell"
int TableSelModeFromName(const char* text);
