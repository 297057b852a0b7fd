// A gallery of meters and a page of polylines rendered headless at 16 bpp and compared with their
// reviewed pictures in golden/ (VISTREL_UPDATE_GOLDEN=1 writes them anew; review before commit).
#include <gtest/gtest.h>

#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/tests/page_test_support.h"

namespace {

// Draws page 0 in one forced switch and compares frame buffer 0 with the stored picture called
// name. The caller must have finished the page's lines, variables and values first, since nothing
// is drawn again after the switch. OfflineRendering is raised around the switch alone.
void RenderAndCheck(const char* name) {
  OfflineRendering = 1;
  ASSERT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
  OfflineRendering = 0;
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture(name, w, h, FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
}

TEST(VectorGoldenTest, MeterGallery) {
  FreshPages(480, 272, 16, 4, 0);
  DefineVar(0, "SPEED", 8);
  DefineVar(1, "RPM", 8);
  VAR_BuildNameIndex();
  SetVar(0, 62);
  // Only the fourth meter reads RPM, through A2Val. SPEED at 62 drives the main pointer of all
  // six, so it is also shown on the -20..80 scale and on the reversed one from 100 to 0.
  SetVar(1, 30);
  MakePage(0, "meters");
  struct M {
    int x, y, w, h;
    const char* format;
    tColor band;
  } meters[] = {
      {5, 5, 150, 125, "\\meter()", COLOR_DEFAULT},
      {165, 5, 150, 125, "\\meter(OShape=round,BStyle=framed,ScFrame=both,LWidth=2)", 10},
      {325, 5, 150, 125, "\\meter(SAng=-90,EAng=90,ATyp=pointer,BStyle=3D,ScFrame=inner)", 12},
      {5, 140, 150, 125, "\\meter(OShape=round,ATyp=triangle,A2Typ=short_line,A2Val=\"RPM\",A2Col=RGB(255,0,0))", 14},
      {165, 140, 150, 125, "\\meter(SAng=0,EAng=90,ScStart=-20,ScEnd=80,LgTicks=20,SmTicks=5,BStyle=rounded)", 11},
      {325, 140, 150, 125, "\\meter(ScStart=100,ScEnd=0,ATyp=thick_line,LWidth=0)", COLOR_DEFAULT},
  };
  int n = 0;
  for (const M& m : meters) {
    // The reference leads to the stored line, so size and band colour set behind AddLine still
    // count, as rendering comes after the loop.
    EEP_DisplDef& d = AddLine(0, n++, m.x, m.y, m.format, "SPEED", 2);
    d.width = int16_t(m.w);
    d.height = int16_t(m.h);
    d.bgColor2 = m.band;
  }
  RenderAndCheck("meter_gallery_16bpp");
}

TEST(VectorGoldenTest, PolylinePage) {
  FreshPages(320, 240, 16, 4, 0);
  VAR_BuildNameIndex();
  MakePage(0, "polylines");
  AddLine(0, 0, 10, 10, "\\li(0,0,100,0,100,50)");
  AddLine(0, 1, 130, 10, "\\li(0,0;100,0,100,50)");
  AddLine(0, 2, 250, 10, "\\li(w=3,p=F0F0,polygon(0,0,50,0,25,40,))");
  EEP_DisplDef& fill = AddLine(0, 3, 10, 80, "\\li(polyfill(0,0,50,0,25,40))");
  fill.fgColor = 4;
  AddLine(0, 4, 90, 80, "\\li(rot=90,0,0,40,0)");
  AddLine(0, 5, 130, 80, "\\li(w=2,0,0,\"Vistrel\")");
  AddLine(0, 6, 130, 120, "\\li(font=2,0,0,\"Stroke 2\")");
  AddLine(0, 7, 10, 150, "\\li(40,40,rot=30,polyfill(0,0,60,0,60,30,0,30),w=1,rot=0,0,60,120,60)");
  // Rotated text leaves the box worked out from the unrotated points: this line gives its own.
  EEP_DisplDef& rotated = AddLine(0, 8, 200, 160, "\\li(rot=45,0,0,\"45 deg\")");
  // From 200,160 this box ends at 315,235, still inside the 320x240 screen.
  rotated.width = 115;
  rotated.height = 75;
  RenderAndCheck("polyline_page_16bpp");
}

}  // namespace
