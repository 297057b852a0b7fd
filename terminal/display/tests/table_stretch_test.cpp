// A table of a page designed for 320 x 240 shown stretched by 1, 1.5, 2 and 2.5 in each direction:
// every title and cell text lies inside its cell and is drawn whole, the glyphs of the zoom the page
// adaptation gives the line (compared pixel by pixel count with the design size).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/display/table.h"
#include "terminal/display/tests/element_page_support.h"

namespace {

// Title texts in black on white, data texts in black on white, no grid and no border: every black
// pixel of the table is a pixel of a text.
const char* kTableLine =
    "d xp=10,yp=20,wp=280,hp=160,fs=\"\\table(tab,ds=cells,rc=3,cc=2,fr=1,bs=0,lw=0,t0=\\\"AB\\\",t1=\\\"CD\\\","
    "tfc=rgb(0,0,0),tbc=rgb(255,255,255),dfc=rgb(0,0,0),dbc=rgb(255,255,255),sbc=rgb(255,255,255),"
    "sfc=rgb(0,0,0))\"\n";
const char* kScript =
    "var\n  tTable tab;\n  string cells[2][2];\nendvar\n"
    "cells[0][0] = \"EF\";\ncells[0][1] = \"GH\";\ncells[1][0] = \"IJ\";\ncells[1][1] = \"KL\";\n"
    "tab.RedrawFlags = -1;\n";

struct Stretch {
  int width, height;
  int zoomX, zoomY;   // the integer zoom of the line's texts on that screen
};

// Black pixels inside each cell (row-major, the title row first), and black pixels outside every cell.
std::vector<int> TextPixelsPerCell(const tTable* t, int* outside) {
  HarnessImage img = Harness_Screen();
  std::vector<int> cells(6, 0);
  *outside = 0;
  for (int y = t->ay1; y <= t->ay2; ++y)
    for (int x = t->ax1; x <= t->ax2; ++x) {
      const uint8_t* p = &img.rgb[size_t(y * img.width + x) * 3];
      if (p[0] || p[1] || p[2]) continue;
      int row = -1, column = -1;
      for (int j = 0; j < 3; ++j)
        if (y >= Table_RowTop(t, j) && y < Table_RowTop(t, j + 1)) row = j;
      for (int k = 0; k < 2; ++k)
        if (x >= Table_ColumnLeft(t, k) && x < Table_ColumnLeft(t, k + 1)) column = k;
      if (row < 0 || column < 0) ++*outside;
      else ++cells[size_t(row * 2 + column)];
    }
  return cells;
}

TEST(TableStretch, TextsStayInsideTheirCellsAndWholeOnStretchedPages) {
  const std::string app = ElementApp({kTableLine}, "", kScript);
  const Stretch stretches[] = {
      {320, 240, 1, 1}, {480, 360, 1, 1}, {640, 480, 2, 2}, {800, 600, 2, 2},   // both directions
      {320, 480, 1, 2}, {640, 240, 2, 1}, {800, 480, 2, 2}, {480, 600, 1, 2},   // one at a time, mixed
  };
  std::vector<int> design;
  for (const Stretch& s : stretches) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    ElementPages shown;
    shown.Boot(app, ScreenCase{s.width, s.height, 16});
    Harness_Tick(4);
    const tTable* t = Table_OfLine(0);
    ASSERT_NE(t, nullptr);
    int outside = 0;
    std::vector<int> cells = TextPixelsPerCell(t, &outside);
    EXPECT_EQ(outside, 0) << "text drawn outside its cell";
    if (design.empty()) {
      design = cells;
      for (int n : design)
        ASSERT_GT(n, 10) << "every cell shows its text: " << ::testing::PrintToString(design) << " area " << t->ax1 << ","
                         << t->ay1 << "-" << t->ax2 << "," << t->ay2 << " rows " << Table_RowTop(t, 0) << ","
                         << Table_RowTop(t, 1) << "," << Table_RowTop(t, 2) << "," << Table_RowTop(t, 3);
      continue;
    }
    for (size_t i = 0; i < cells.size(); ++i)
      EXPECT_EQ(cells[i], design[i] * s.zoomX * s.zoomY) << "cell " << i << ": the text whole, at its zoom";
    // the rows hold the zoomed text: one and a half text rows each
    EXPECT_GE(Table_RowTop(t, 1) - Table_RowTop(t, 0), t->cellHeight);
  }
}

}  // namespace
