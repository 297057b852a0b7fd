// colour_table.h — the terminal's 8-bit colour model (3 bits red, 3 green, 2 blue) as the colour
// picker lays it out: 16 x 16 cells in four quadrants of 8 x 8, one quadrant per blue level
// (0 top left, 1 top right, 2 bottom left, 3 bottom right), red along a quadrant's columns and green
// along its rows.
#pragma once
#include <cstdint>
#include <string>

struct Rgb8 {
  int r, g, b;
};
Rgb8 Colour8ToRgb(int colour);                       // components 0..255
int  ColourTableCellColour(int column, int row);     // cell 0..15 x 0..15 -> colour 0..255
void ColourTableCellOf(int colour, int* column, int* row);
// The colour under a point of the table image; -1 when the image is smaller than 16 pixels.
int  ColourTableColourAt(int x, int y, int imageWidth, int imageHeight);
bool ColourTableFrameIsBlack(int colour);            // the selection frame on a light colour
std::string ColourInfoText(int colour);              // "Color %d : %d%% R, %d%% G, %d%% B ."
bool ColourInfoTextIsBlack(int colour);
