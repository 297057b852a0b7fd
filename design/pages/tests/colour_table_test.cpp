// The 3-3-2 colour table of the colour picker.
#include "design/pages/colour_table.h"

#include <gtest/gtest.h>

namespace {

// The low three bits are red, the next three green and the top two blue. Red gives the column and
// green the row; the lower blue bit adds 8 to the column, the upper one 8 to the row. So 64, with
// blue 1, sits at column 8, row 0, and 192, with blue 3, at column 8, row 8.
TEST(ColourTable, CellsAndColoursMapBothWays) {
  struct Case {
    int colour, column, row, r, g, b;
    const char* info;
    bool blackText;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, "Color 0 : 0% R, 0% G, 0% B .", false},
      {7, 7, 0, 255, 0, 0, "Color 7 : 100% R, 0% G, 0% B .", true},
      {64, 8, 0, 0, 0, 85, "Color 64 : 0% R, 0% G, 33% B .", false},
      {255, 15, 15, 255, 255, 255, "Color 255 : 100% R, 100% G, 100% B .", true},
      {0x38, 0, 7, 0, 255, 0, "Color 56 : 0% R, 100% G, 0% B .", true},
      {0xC0, 8, 8, 0, 0, 255, "Color 192 : 0% R, 0% G, 100% B .", false},
  };
  for (const Case& c : cases) {
    int column = -1, row = -1;
    ColourTableCellOf(c.colour, &column, &row);
    EXPECT_EQ(column, c.column) << c.colour;
    EXPECT_EQ(row, c.row) << c.colour;
    EXPECT_EQ(ColourTableCellColour(c.column, c.row), c.colour);
    Rgb8 rgb = Colour8ToRgb(c.colour);
    EXPECT_EQ(rgb.r, c.r);
    EXPECT_EQ(rgb.g, c.g);
    EXPECT_EQ(rgb.b, c.b);
    EXPECT_EQ(ColourInfoText(c.colour), c.info);
    EXPECT_EQ(ColourInfoTextIsBlack(c.colour), c.blackText) << c.colour;
  }
  // The cases above are samples; this covers all 256 colours and so also proves that no two share
  // a cell.
  for (int colour = 0; colour < 256; ++colour) {
    int column, row;
    ColourTableCellOf(colour, &column, &row);
    ASSERT_EQ(ColourTableCellColour(column, row), colour);
  }
  EXPECT_TRUE(ColourTableFrameIsBlack(255));
  EXPECT_FALSE(ColourTableFrameIsBlack(0));
}

TEST(ColourTable, PointerPositionsUseTheCellSize) {
  EXPECT_EQ(ColourTableColourAt(0, 0, 256, 256), 0);
  EXPECT_EQ(ColourTableColourAt(255, 255, 256, 256), 255);
  // A side of 256 pixels gives cells of 16, so x = 115 is column 7 and y = 5 is row 0.
  EXPECT_EQ(ColourTableColourAt(7 * 16 + 3, 5, 256, 256), 7);
  EXPECT_EQ(ColourTableColourAt(16, 16, 512, 512), 0);   // cells of 32 pixels
  EXPECT_EQ(ColourTableColourAt(5, 5, 15, 256), -1);     // too narrow for a cell
  EXPECT_EQ(ColourTableColourAt(300, 5, 256, 256), -1);
}

}  // namespace
