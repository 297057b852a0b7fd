// editor_helpers.h — what the page editors ask of the simulator host: colour and zoom texts, the page
// table's free slots and names, new display lines, the icon command of a display line and the text
// range behind a clicked screen element.
// This is the least working form of these services; the editors' own helper work completes them.
// Rules a caller must know:
// - Texts returned as const char* live in static buffers: DisplayColorToText(Ex) rotates through
//   eight, FormatZoom16 has one. Copy what you keep.
// - Page slots count as used when the name begins with a character above the space and not 0xFF.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

constexpr tColor COLOR_TRANSPARENT = 0x400000FE;
constexpr tColor COLOR_FLAG_8BIT = 0x01000000, COLOR_FLAG_24BIT = 0x02000000;

// Numbers with the display interpreter's syntax ("$" or "0x" hex, "#" decimal, "%" binary).
int32_t ParseIntOrDefault(const char* text, int32_t def);
double  ParseFloatOrDefault(const char* text, double def);

// Colour texts: "-1" default, "-2" transparent, a palette index, "#rgb" (8-bit, digits 0..7) or
// "#RRGGBB" (24-bit), or a colour name. An unreadable text gives def.
tColor ParseDisplayColor(const char* text, const char** end, tColor def);
tColor StrToDisplayColor(const char* text, tColor def);
const char* DisplayColorToTextEx(tColor colour, int options);   // option bit 0: standard colours as index
const char* DisplayColorToText(tColor colour);
void   DisplayColorToPaletteIndex(tColor* colour);    // an 8/24-bit form of a standard colour becomes 0..15
tColor PaletteIndexToColor8(tColor index);            // 0..15 as 8-bit colour; others unchanged

// Zoom factors in sixteenths: "2" is 32, "1.25" is 20; limited to 16..255.
int ParseZoom16(const char* text);
const char* FormatZoom16(int fontNr, int zoom);

// Page table.
int  PageSlotInUse(int page);
int  FindFreePage(int start);            // -1 none
int  FirstFreePageSlot(int start);       // the page count when none
int  FindPageByName(const char* name);   // first 16 characters compared; -1 none
int  MakeUniquePageName(const char* base, char out[MAX_PAGE_NAME_LENGTH + 1]);   // 1 found
extern int32_t UsedPageCount;
int  CountUsedPages();                   // recounts UsedPageCount and returns it
void NormalizePageHeader(Page_Header* header);
int  FillPageFromTemplate(int page, int templateKinds);   // lines filled; none in this form

// New display lines (the record cleared first).
void InitDisplayLineDef(EEP_Command* line);
void InitDisplayLineWithText(EEP_Command* line, const char* text);
int  ElementHasSize(int elementKind);    // 1 for kinds with their own width and height

// The icon command "\i" of a display line: up to eight alternatives of a value and an icon name.
struct IconCommandInfo {
  int count;                  // alternatives found
  int defaultIndex;           // the alternative shown when no value matches, 0..7
  int invert;                 // "!" expression present
  char invertExpr[81];
  int32_t value[8];
  char name[8][81];
};
int ParseIconCommand(const char* text, IconCommandInfo* out);   // 0 with more than eight alternatives

// The first and last format-text character of the screen element of a line that starts at or before
// charPos (object areas of the page on screen); 1 when found, else first and last are -1.
int FindTextRangeOfObject(int line, int charPos, int* first, int* last);
