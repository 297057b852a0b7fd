// text_screen.h — the terminal's text screen: up to 10000 character cells stored line after line,
// its geometry and text state, and the four text panel records through which display pages show it
// ("\panel" lines, drawn cell by cell as they change).
// Rule for callers: columns * lines never exceeds TEXT_SCREEN_CELLS; whoever changes cells, cursor or
// geometry calls InvalidateTextScreens once afterwards.
#pragma once
#include <cstdint>

constexpr int TEXT_SCREEN_CELLS = 10000;

struct tScreenCell {
  uint8_t bChar;
  uint8_t bFlags;
  uint8_t bFontNr;
  uint8_t bZoom;
  uint16_t fg_color;
  uint16_t bg_color;
};
static_assert(sizeof(tScreenCell) == 8, "a text screen cell is 8 bytes");

// Cursor shape flags.
constexpr uint8_t csOff = 0, csUnderscore = 1, csSolidBlock = 2, csBlinking = 4;

struct TextScreenState {
  tScreenCell cells[TEXT_SCREEN_CELLS];
  uint16_t columns;
  uint16_t lines;
  uint16_t fgColor;      // RGB 5-6-5
  uint16_t bgColor;
  int32_t cursorX;
  int32_t cursorY;
  uint8_t cursorShape;
  uint8_t autoScroll;
  uint8_t inUse;
  uint8_t modified;
};
extern TextScreenState TextScreen;

struct TextPanelRecord {
  int32_t visWidth, visHeight;     // cells
  int32_t cellWidth, cellHeight;   // pixels
  int32_t scrollX, scrollY;        // first column and line shown
  uint8_t modified[2];
};
// Panels 0..3 and the default record (index 4).
extern TextPanelRecord TextPanel[5];
extern int TextPanelCurrent;
TextPanelRecord* TextPanel_Current();

// Back to 80 columns by 40 lines, blank cells, cursor off at the origin.
void TextScreen_Reset();
void InvalidateTextScreens();
// The characters of one line (trailing blanks and empty cells cut), zero-terminated; its length, -1
// outside the screen.
int TextScreen_LineText(int line, char* out, int size);

// Panels: "\panel" display lines showing a window onto the text screen.
// The panel line n at the cursor (behind "\panel"): reads "(bo=n,bi=n)", takes the line's box as
// the area of its panel index and draws it (completely when `complete`); returns the text behind.
const char* TextScreen_DrawPanelLine(int n, const char* at, int complete);
// Draws panel area 0..3 into its box: changed cells only, unless `complete`.
void DrawTextScreenArea(int area, int complete);
// The panel index of display line n on the page shown: 0, 1, 2 in the order of the panel lines,
// 3 for the fourth and every later one; -1 for a line that is no panel.
int TextScreen_PanelIndex(int n);
// For the page update: marks the panel lines whose area changed or whose cursor blinks.
void TextScreen_MarkPanels();
// Box and geometry of an area as last drawn (tests).
struct PanelArea {
  int32_t x1, y1, x2, y2;
  int32_t bo, bi;
  int32_t innerX1, innerY1, innerX2, innerY2;
  int32_t rowsShown, columnsShown;
  int32_t cellsDrawn;   // cells drawn by the last call
};
const PanelArea* TextScreen_Area(int area);
