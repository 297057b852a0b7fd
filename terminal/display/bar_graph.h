// bar_graph.h — the "\bar" element of display lines: a horizontal or vertical bar with erase and fill
// patterns, frames, ticks, range labels and markers, and setting the line's variable by touch.
// Coordinates are relative to the clip window's top left corner. Patterns hold the even-row byte in
// their low byte and the odd-row byte in their high byte. One record per display line of the page.
#pragma once
#include <cstdint>

#include "terminal/display/display_line.h"

struct BargraphStruct {
  int32_t x, y, width, height;
  uint8_t orientation;     // bits 0..1: 0 horizontal, 1 vertical, 2/3 vertical mapping only; bit 2 reversed
  uint8_t frames;          // bit 0 inner frame, bit 1 outer frame
  uint8_t scaleSides;      // horizontal: bit 0 below, bit 1 above; vertical: bit 0 right, bit 1 left
  uint8_t spareBits;
  uint8_t labelFont;       // 0 none, 1 4x6, 2 8x8, 3 8x16
  uint8_t originMode;      // 0 low end, 1 high end, 2 origin value
  uint8_t barKind;         // 0 filled, 1 needle, 2 three-pixel needle, 3 block
  uint8_t markerFlags;     // bits 0..1 shape, bit 2 held maximum, bit 3 held minimum
  int32_t tickCount;
  uint16_t fillPattern, erasePattern, markerPattern;
  float minimum, maximum, originValue, markerValue;
  int32_t line;            // display line number, -1 none
  int32_t changed;
  int32_t hasRange;        // the command gave its own minimum and maximum
  int32_t areaX1, areaY1, areaX2, areaY2;   // the bar area of the last draw
};

// One record per display line of the page shown.
BargraphStruct* BAR_ForLine(int n);   // null outside 0..149

void BAR_Init(BargraphStruct* bar, int line);   // line -1: (0, 0) and 100 x 100
// Parses the command at IntpCursor ("\bar(", "bar(", "ar(" or "b("); the cursor ends behind it.
int  BAR_Parse(BargraphStruct* bar);
void BAR_Draw(BargraphStruct* bar, const DisplayValue* value);
void BAR_HandleTouch(BargraphStruct* bar, int action, int x, int y);
int  BAR_ValueToPixel(const BargraphStruct* bar, double value);
double BAR_PixelToValue(const BargraphStruct* bar, int x, int y);
void BAR_DrawMarker(const BargraphStruct* bar, int position);
void BAR_DrawFrame(int x1, int y1, int x2, int y2);
void BAR_DrawTicksX(int x1, int y1, int x2, int y2, int count);
void BAR_DrawTicksY(int x1, int y1, int x2, int y2, int count);
