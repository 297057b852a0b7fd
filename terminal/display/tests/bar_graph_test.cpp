// Bar graphs of display lines: pixel checks against boxes drawn through the driver at 16 and 1 bpp,
// the value-to-pixel mapping at its limits, labels, orientations, and the parser.
#include <gtest/gtest.h>

#include "terminal/core/intp_text.h"
#include "terminal/display/bar_graph.h"
#include "terminal/display/tests/page_test_support.h"

namespace {

struct Box {
  int x1, y1, x2, y2;
  uint16_t pattern;   // 0xFFFF foreground, 0 background, else even/odd row bytes
};

// The screen of a page whose only line is `format` at (10, 20) showing V = value.
std::vector<uint8_t> DrawBarPage(int bpp, const char* format, double value, BargraphStruct* out = nullptr) {
  FreshPages(160, 80, bpp);
  MakePage(0, "bars");
  DefineVar(0, "V", 8);
  VAR_BuildNameIndex();
  SetVar(0, value);
  AddLine(0, 0, 10, 20, format, "V");
  SwitchToPage(PAGE_REASON_APP, 0);
  if (out) *out = *BAR_ForLine(0);
  return Snapshot();
}

// The same screen built from boxes and one-pixel lines drawn straight through the driver.
std::vector<uint8_t> Reference(int bpp, const std::vector<Box>& boxes) {
  FreshLcd(160, 80, bpp);
  SetDisplayColors(0, 7);
  LCD_ClearScreen();
  for (const Box& b : boxes) LCD_FillBox(b.x1, b.y1, b.x2, b.y2, uint8_t(b.pattern & 0xFF), uint8_t(b.pattern >> 8));
  return Snapshot();
}

std::vector<Box> FrameBoxes(int x1, int y1, int x2, int y2) {
  return {{x1, y1, x2, y1, 0xFFFF}, {x1, y2, x2, y2, 0xFFFF}, {x1, y1, x1, y2, 0xFFFF}, {x2, y1, x2, y2, 0xFFFF}};
}

TEST(BarGraph, HorizontalBarWithInnerFrameTicksAndPatternsAtBothDepths) {
  // Box 10..129 x 20..35; the lower quarter (4 rows) holds the scale, so the area is 20..31 with the
  // frame around it and 11..128 x 21..30 inside; 6 ticks run from row 30 down to row 33.
  for (int bpp : {16, 1}) {
    BargraphStruct bar;
    std::vector<uint8_t> shown = DrawBarPage(bpp, "\\bar(120,16,$54,5,$BBEE,$1144,0,100)", 50, &bar);
    EXPECT_EQ(bar.areaX1, 11);
    EXPECT_EQ(bar.areaX2, 128);
    EXPECT_EQ(bar.areaY1, 21);
    EXPECT_EQ(bar.areaY2, 30);
    std::vector<Box> boxes = FrameBoxes(10, 20, 129, 31);
    for (int x : {11, 34, 57, 81, 104, 128}) boxes.push_back({x, 30, x, 33, 0xFFFF});
    boxes.push_back({11, 21, 128, 30, 0x1144});
    boxes.push_back({11, 21, 69, 30, 0xBBEE});   // 11 + 0.5 * 117 = 69
    EXPECT_EQ(shown, Reference(bpp, boxes)) << bpp << " bpp";
    uint32_t fg = bpp == 1 ? 1 : Color565(0);
    EXPECT_EQ(CountPixels(0, 10, 33, 129, 33, fg), 6) << "six ticks in the lower quarter";
    EXPECT_EQ(CountPixels(0, 10, 34, 129, 35, fg), 0);
  }
}

TEST(BarGraph, ValuesOutsideTheRangeAndAnEmptyRange) {
  struct Case {
    const char* format;
    double value;
    int fillTo;   // last filled column of the area 10..129
    bool reversed;
  } cases[] = {
      {"\\bar(120,10,$0,0,$FFFF,$0000,0,100)", -20, 10, false},
      {"\\bar(120,10,$0,0,$FFFF,$0000,0,100)", 250, 129, false},
      {"\\bar(120,10,$0,0,$FFFF,$0000,50,50)", 80, 10, false},
      {"\\bar(120,10,$1400,0,$FFFF,$0000,50,50)", 80, 129, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> shown = DrawBarPage(16, c.format, c.value);
    std::vector<Box> boxes;
    if (c.reversed) boxes.push_back({c.fillTo, 20, c.fillTo, 29, 0xFFFF});   // a needle at the high end
    else boxes.push_back({10, 20, c.fillTo, 29, 0xFFFF});
    EXPECT_EQ(shown, Reference(16, boxes)) << c.format << " at " << c.value;
  }
}

TEST(BarGraph, BlockOnAFivePixelBarAndNeedles) {
  BargraphStruct bar;
  // A vertical bar 5 pixels high: the block covers it all whatever the value.
  std::vector<uint8_t> shown = DrawBarPage(16, "\\bar(20,5,$C01,0,$FFFF,$0000,0,100)", 50, &bar);
  EXPECT_EQ(shown, Reference(16, {{10, 20, 29, 24, 0xFFFF}}));
  shown = DrawBarPage(16, "\\bar(101,5,$400,0,$FFFF,$0000,0,100)", 50, &bar);
  EXPECT_EQ(shown, Reference(16, {{60, 20, 60, 24, 0xFFFF}})) << "one-pixel needle";
  shown = DrawBarPage(16, "\\bar(101,5,$800,0,$FFFF,$0000,0,100)", 50, &bar);
  EXPECT_EQ(shown, Reference(16, {{59, 20, 61, 24, 0xFFFF}})) << "three-pixel needle";
}

TEST(BarGraph, VerticalBarWithLeftLabelsStartsNineteenPixelsIn) {
  BargraphStruct bar;
  std::vector<uint8_t> shown = DrawBarPage(16, "\\bar(40,50,$101,0,$FFFF,$0000,0,1000)", 1000, &bar);
  EXPECT_EQ(bar.areaX1, 10 + 19);
  EXPECT_EQ(bar.areaX2, 49);
  EXPECT_GT(CountPixels(0, 11, 21, 26, 26, Color565(0)), 0) << "the maximum's label at the top";
  EXPECT_EQ(CountPixels(0, 29, 20, 49, 69, Color565(0)), 21 * 50) << "full at the maximum";
}

TEST(BarGraph, OrientationsTwoAndThreeDrawNoFillAndNoTicks) {
  for (const char* format : {"\\bar(40,50,$2,5,$FFFF,$1144,0,100)", "\\bar(40,50,$3,5,$FFFF,$1144,0,100)"}) {
    std::vector<uint8_t> shown = DrawBarPage(16, format, 70);
    EXPECT_EQ(shown, Reference(16, {{10, 20, 49, 69, 0x1144}})) << format;
  }
  // A fixed marker on such a bar: rows around the value's position, patterned.
  BargraphStruct bar;
  std::vector<uint8_t> shown = DrawBarPage(16, "\\bar(40,51,$2,5,$FFFF,$0000,tb($FFFF,50),0,100)", 0, &bar);
  EXPECT_EQ(shown, Reference(16, {{10, 45, 49, 45, 0xFFFF}}));
}

TEST(BarGraph, MapsPixelsToValuesBothWays) {
  BargraphStruct b;
  BAR_Init(&b, -1);
  b.width = 100;
  b.height = 20;
  b.areaX1 = 0, b.areaX2 = 99, b.areaY1 = 0, b.areaY2 = 19;
  EXPECT_DOUBLE_EQ(BAR_PixelToValue(&b, 0, 0), 0);
  EXPECT_DOUBLE_EQ(BAR_PixelToValue(&b, 50, 0), 50);
  b.orientation = 4;
  EXPECT_DOUBLE_EQ(BAR_PixelToValue(&b, 25, 0), 75) << "reversed";
  EXPECT_EQ(BAR_ValueToPixel(&b, 0), 99);
  b.orientation = 1;
  EXPECT_DOUBLE_EQ(BAR_PixelToValue(&b, 0, 5), 75);
  EXPECT_EQ(BAR_ValueToPixel(&b, 100), 0);
  b.width = 1;
  b.orientation = 0;
  EXPECT_DOUBLE_EQ(BAR_PixelToValue(&b, 0, 0), 0) << "a bar one pixel wide has no scale";
}

TEST(BarGraph, ParserReadsShortFormsOriginMarkersAndFailsOnMissingCommas) {
  FreshPages(160, 80, 16);
  struct Case {
    const char* text;
    int result;
    int width;
    uint8_t origin, markers;
    float minimum, maximum;
  } cases[] = {
      {"\\bar($54,5,$BBEE,$1144,0,100)", 1, 100, 0, 0, 0, 100},
      {"bar(40,16,$54,5,$FFFF,$1144,oh,-5,5)", 1, 40, 1, 0, -5, 5},
      {"ar(40,16,$54,5,$FFFF,$1144,o2.5,pb(7),0,10)", 1, 40, 2, 5, 0, 10},
      {"b(40,16,$54,5,$FFFF,$1144,bd($1234,3))", 1, 40, 0, 15, 0, 100},
      {"\\bar(40,16,$54,5)", 0, 40, 0, 0, 0, 100},
      {"\\bar(40,16,$54,5,$FFFF,$1144,0)", 0, 40, 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    BargraphStruct b;
    BAR_Init(&b, -1);
    IntpCursor = c.text;
    EXPECT_EQ(BAR_Parse(&b), c.result) << c.text;
    EXPECT_EQ(b.width, c.width) << c.text;
    EXPECT_EQ(b.originMode, c.origin) << c.text;
    EXPECT_EQ(b.markerFlags, c.markers) << c.text;
    EXPECT_FLOAT_EQ(b.minimum, c.minimum) << c.text;
    EXPECT_FLOAT_EQ(b.maximum, c.maximum) << c.text;
  }
  BargraphStruct b;
  BAR_Init(&b, -1);
  IntpCursor = "b(40,16,$54,5,$FFFF,$1144,o2.5,bd($1234,3),0,10)";
  BAR_Parse(&b);
  EXPECT_FLOAT_EQ(b.originValue, 2.5f);
  EXPECT_EQ(b.markerPattern, 0x1234);
  EXPECT_FLOAT_EQ(b.markerValue, 3);
}

}  // namespace
