// Diagrams drawn through their display lines at 16 bpp, compared with reviewed pictures: a scrolling
// Y(t) with left and bottom scales and a grid, a wiping Y(t) in split strips with its wiper, and an
// X/Y curve with its persistence points.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"
#include "terminal/display/diagram.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/tests/page_test_support.h"

namespace {

class DiagramGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_UseVirtualClock(false);
    Plat_UseVirtualClock(true);
    Plat_AdvanceVirtualClock(int64_t(600) * 1'000'000'000);
    FreshPages(320, 240, 16);
    MakePage(0, "diagram");
    DefineVar(0, "Level", 8);
    VAR_BuildNameIndex();
    RunMode = 1;
    ResetPageState(1);
  }
  void TearDown() override {
    RunMode = 0;
    Plat_UseVirtualClock(false);
  }
  // Fills channel c with n samples of f(i) ending at the sampling time.
  static void Record(int c, int n, double (*f)(int)) {
    DiagramSampleBuffer& b = DiaBuffers[c];
    for (int i = 0; i < n; ++i) b.samples[i] = float(f(i));
    b.count = b.head = uint16_t(n);
    b.interval = 0.1f;
    b.newestTime = DIA_SamplingTime();
    b.recording = 1;
  }
  void Show() {
    ASSERT_EQ(SwitchToPage(PAGE_REASON_APP, 0), 1);
    DIA_SampleChannels();
  }
  void Redraw(const char* name) {
    Diagram.redrawAll = 1;
    UpdatePage(PAGE_REASON_APP);
    int w = LCD_GetWidth(), h = LCD_GetHeight();
    CheckGoldenPicture(name, w, h, FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
  }
};

TEST_F(DiagramGolden, ScrollingYt) {
  EEP_DisplDef& d = AddLine(0, 0, 10, 10, "\\dia(300,200,0,1,25,2,10,l(1,44,u=V,0,10),b(3,28))");
  d.fgColor = 15;
  d.bgColor = 0;
  AddLine(0, 1, 0, 0, "\\dia.ch0(1,0,10,0,10)", "Level").fgColor = 14;
  AddLine(0, 2, 0, 0, "\\dia.ch1(0x15,0,10,-2,12)", "Level").fgColor = 11;
  Show();
  Record(0, 400, [](int i) { return 5 + 4 * std::sin(i / 12.0); });
  Record(1, 400, [](int i) { return double((i * 7) % 120) / 10; });
  Redraw("diagram_scroll_16bpp");
}

TEST_F(DiagramGolden, WipingYtInSplitStrips) {
  EEP_DisplDef& d = AddLine(0, 0, 0, 0, "\\dia(320,240,0,1,29,16,10,l(3,50),b(1,24))");
  d.fgColor = 15;
  d.bgColor = 1;
  AddLine(0, 1, 0, 0, "\\dia.ch0(2,0,10,0,100,20)", "Level").fgColor = 10;
  AddLine(0, 2, 0, 0, "\\dia.ch1(0x11,0,10,-50,50)", "Level").fgColor = 14;
  Show();
  Diagram.anchorTime = DIA_SamplingTime() - 400 * 4000;   // the sweep wrapped: the wiper stands mid-screen
  Record(0, 600, [](int i) { return 50 + 40 * std::sin(i / 20.0); });
  Record(1, 600, [](int i) { return 45 * std::cos(i / 9.0) * std::exp(-(i % 150) / 90.0); });
  Redraw("diagram_wipe_16bpp");
}

TEST_F(DiagramGolden, XYWithPersistence) {
  EEP_DisplDef& d = AddLine(0, 0, 40, 10, "\\dia(240,220,0,1,25,1,10,ps=150,l(1,40,-1,1),b(3,24,u=A))");
  d.fgColor = 0;
  d.bgColor = 7;
  AddLine(0, 1, 0, 0, "\\dia.ch0(1,0,10,-1,1)", "Level").fgColor = 1;
  AddLine(0, 2, 0, 0, "\\dia.ch1(0x11,0,10,-1,1)", "Level").fgColor = 4;
  Show();
  Record(0, 500, [](int i) { return 0.9 * std::sin(i / 15.0); });
  Record(1, 500, [](int i) { return 0.7 * std::sin(i / 10.0 + 0.5); });
  Redraw("diagram_xy_16bpp");
}

}  // namespace
