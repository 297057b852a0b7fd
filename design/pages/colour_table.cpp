/*
 * Converts 8-bit colours to RGB components, table cells and info text, all by pure arithmetic
 * without shared state.
 */
#include "design/pages/colour_table.h"

#include <cstdio>

Rgb8 Colour8ToRgb(int c) {
  c &= 0xFF;
  return {(c & 7) * 255 / 7, ((c >> 3) & 7) * 255 / 7, ((c >> 6) & 3) * 255 / 3};
}

int ColourTableCellColour(int x, int y) { return (y % 8) * 8 + (x % 8) + (x / 8) * 64 + (y / 8) * 128; }

// The inverse of ColourTableCellColour: 200 has red 0, green 1 and blue 3, which gives column 8,
// row 9.
void ColourTableCellOf(int colour, int* column, int* row) {
  colour &= 0xFF;
  int blue = colour >> 6;
  if (column) *column = (colour & 7) + (blue & 1) * 8;
  if (row) *row = ((colour >> 3) & 7) + (blue >> 1) * 8;
}

int ColourTableColourAt(int x, int y, int width, int height) {
  // Cell sizes are rounded down: at width 100 a cell is 6 pixels, and x 96..99 gives -1.
  int cellW = width / 16, cellH = height / 16;
  if (cellW <= 0 || cellH <= 0 || x < 0 || y < 0) return -1;
  int column = x / cellW, row = y / cellH;
  if (column > 15 || row > 15) return -1;
  return ColourTableCellColour(column, row);
}

bool ColourTableFrameIsBlack(int colour) {
  Rgb8 c = Colour8ToRgb(colour);
  return 2 * (c.r + c.g) + c.b > 499;
}

std::string ColourInfoText(int colour) {
  Rgb8 c = Colour8ToRgb(colour);
  char text[80];
  snprintf(text, sizeof text, "Color %d : %d%% R, %d%% G, %d%% B .", colour & 0xFF, c.r * 100 / 255, c.g * 100 / 255,
           c.b * 100 / 255);
  return text;
}

bool ColourInfoTextIsBlack(int colour) {
  Rgb8 c = Colour8ToRgb(colour);
  return 2 * c.r + 2 * c.g + c.b >= 500;
}
