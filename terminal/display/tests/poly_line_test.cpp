// Polylines: parsing into the record, drawing through display lines (joined and separate strokes,
// dashed closed polygons, fills, rotation, stroke text), writing back, scaling and the hit test.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>

#include "terminal/display/display_line.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/display/poly_line.h"
#include "terminal/display/tests/page_test_support.h"
#include "tests/support/terminal_harness.h"

namespace {

constexpr int kX = 20, kY = 30;

class PolyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshPages();
    MakePage(0, "main");
    VAR_BuildNameIndex();
  }
  // Draws the command as the page's only line and returns the screen.
  std::vector<uint8_t> Render(const char* text) {
    AddLine(0, 0, kX, kY, text);
    OfflineRendering = 1;
    EXPECT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
    OfflineRendering = 0;
    screen = Snapshot();
    return screen;
  }
  // 1 where the screen shows the foreground (black on the white page).
  bool Ink(int x, int y) const {
    size_t o = size_t(2 * (y * LCD_GetWidth() + x));
    return (screen[o] | screen[o + 1] << 8) == 0;
  }
  int InkCount() const {
    int n = 0;
    for (int y = 0; y < LCD_GetHeight(); ++y)
      for (int x = 0; x < LCD_GetWidth(); ++x) n += Ink(x, y);
    return n;
  }
  std::vector<uint8_t> screen;
};

PolyLineDef Parse(const char* text, int keep = 0) {
  PolyLineDef d{};
  const char* end = nullptr;
  EXPECT_EQ(ParsePolyLine(text, &end, keep, &d), 1) << text;
  EXPECT_EQ(*end, 0) << text;
  return d;
}

TEST_F(PolyLineTest, JoinedAgainstSeparateStrokes) {
  PolyLineDef joined = Parse("\\li(0,0,100,0,100,50)");
  ASSERT_EQ(joined.count, 3);
  EXPECT_EQ(joined.points[1].flags & PL_JOIN, PL_JOIN);
  EXPECT_EQ(joined.points[2].flags & PL_JOIN, PL_JOIN);
  PolyLineDef split = Parse("\\li(0,0;100,0,100,50)");
  EXPECT_EQ(split.points[1].flags & PL_JOIN, 0);
  EXPECT_EQ(split.points[2].flags & PL_JOIN, PL_JOIN);
  // Without a size the box reaches the largest coordinates plus half the pen.
  EXPECT_EQ(joined.width, 101);
  EXPECT_EQ(joined.height, 51);
  EXPECT_EQ(Parse("\\li(w=6,10,20,30,5)").width, 34);

  Render("\\li(0,0,100,0,100,50)");
  EXPECT_TRUE(Ink(kX + 50, kY));
  EXPECT_TRUE(Ink(kX + 100, kY + 25));
  EXPECT_EQ(InkCount(), 101 + 50);
  Render("\\li(0,0;100,0,100,50)");
  EXPECT_FALSE(Ink(kX + 50, kY));
  EXPECT_TRUE(Ink(kX + 100, kY + 25));
}

// A polyline's box is a clickable object of its line, and its segments belong to the line's area.
TEST_F(PolyLineTest, BoxIsRegisteredAndSegmentsExtendTheLineArea) {
  struct Case {
    const char* text;
    int subItem;
  } cases[] = {{"\\li(0,0,100,0,100,50)", 0}, {"Go\\li(0,0,100,0,100,50)", 2}};
  for (const Case& c : cases) {
    ClearObjectAreas();
    Render(c.text);
    int n = FindObjectAreaAt(kX + 100, kY + 50);
    ASSERT_GE(n, 0) << c.text;
    const ObjectArea* a = GetObjectArea(n);
    EXPECT_EQ(a->objectId, 0) << c.text;
    EXPECT_EQ(a->subItem, c.subItem) << c.text;
    EXPECT_EQ(std::min(a->x1, a->x2), kX) << c.text;
    EXPECT_EQ(std::max(a->y1, a->y2), kY + 50) << c.text;
    int x1, y1, x2, y2;
    ASSERT_EQ(PAGE_GetTouchArea(0, &x1, &y1, &x2, &y2), 1) << c.text;
    EXPECT_GE(x2, kX + 100) << c.text;
    EXPECT_GE(y2, kY + 50) << c.text;
  }
}

TEST_F(PolyLineTest, DashedClosedTriangleAndFill) {
  PolyLineDef d = Parse("\\li(w=3,p=F0F0,polygon(0,0,50,0,25,40,))");
  ASSERT_EQ(d.count, 3);
  EXPECT_EQ(d.points[0].flags, PL_POLYGON | PL_JOIN);   // the ',' before ')' closes the outline
  EXPECT_EQ(d.points[2].flags & PL_GROUP_END, PL_GROUP_END);
  EXPECT_EQ(d.points[1].width, 3);
  EXPECT_EQ(d.points[1].value, 0xF0F0);
  Render("\\li(w=3,p=F0F0,polygon(0,0,50,0,25,40,))");
  // Dashes with gaps along the base, and the closing side back to the start is drawn.
  int gaps = 0;
  for (int x = 1; x <= 50; ++x) gaps += Ink(kX + x - 1, kY) && !Ink(kX + x, kY);
  EXPECT_GE(gaps, 4);
  int closing = 0;
  for (int t = 0; t <= 40; ++t) closing += Ink(kX + 25 * t / 40, kY + t) || Ink(kX + 25 * t / 40 + 1, kY + t);
  EXPECT_GT(closing, 10);

  // A filled triangle: its pixel count lies within its perimeter of the shoelace area.
  Render("\\li(polyfill(0,0,50,0,25,40))");
  double area = 0.5 * std::fabs(0 * (0 - 40) + 50 * (40 - 0) + 25 * (0 - 0));
  double perimeter = 50 + 2 * std::hypot(25, 40);
  EXPECT_NEAR(InkCount(), area, perimeter);
  EXPECT_TRUE(Ink(kX + 25, kY + 20));
  EXPECT_FALSE(Ink(kX + 5, kY + 30));
}

TEST_F(PolyLineTest, RotationAboutTheOrigin) {
  Render("\\li(rot=90,0,0,40,0)");
  for (int y = 1; y <= 40; ++y) EXPECT_TRUE(Ink(kX, kY + y)) << y;
  EXPECT_FALSE(Ink(kX + 20, kY));
  EXPECT_EQ(Parse("\\li(rot=-90)").points[0].value, 270);
}

TEST_F(PolyLineTest, StrokeTextAndExpressions) {
  Render("\\li(0,0,\"HI\")");
  EXPECT_GT(InkCount(), 20);
  // Coordinates by expression are stored and evaluated at the draw.
  DefineVar(0, "POS", 4);
  VAR_BuildNameIndex();
  SetVar(0, 30);
  PolyLineDef d = Parse("\\li(0,0,POS,0)");
  EXPECT_EQ(d.points[1].x, PL_EXPR);
  EXPECT_STREQ(PolyLineExpression(&d, 1, PL_FIELD_X), "POS");
  Render("\\li(0,0,POS,0)");
  EXPECT_TRUE(Ink(kX + 30, kY));
  EXPECT_FALSE(Ink(kX + 31, kY));
  // A filled polygon with an expression point uses the evaluated coordinate.
  Render("\\li(polyfill(0,0,POS,0,0,POS))");
  EXPECT_NEAR(InkCount(), 30 * 30 / 2, 95);
}

TEST(PolyLineTextTest, WriteParseWriteRoundTrips) {
  const char* cases[] = {
      "\\li(0,0,100,0,100,50)",
      "\\li(0,0;100,0,100,50)",
      "\\li(w=3,p=F0F0,polygon(0,0,50,0,25,40,))",
      "\\li(polyfill(0,0,50,0,25,40))",
      "\\li(rot=90,0,0,40,0)",
      "\\li(0,0,font=2,\"Ab\\u0001\")",
      "\\li(w=2,1,2,w=5,3,4;p=00FF,5,6)",
      "\\li(0,0,X+1,Y*2)",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    PolyLineDef d{};
    const char* end = nullptr;
    ASSERT_EQ(ParsePolyLine(c, &end, 0, &d), 1);
    char a[512], b[512];
    ASSERT_GT(PolyLineToText(&d, -1, 0, a, sizeof a), 0);
    PolyLineDef again{};
    ASSERT_EQ(ParsePolyLine(a, &end, 0, &again), 1);
    PolyLineToText(&again, -1, 0, b, sizeof b);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(again.count, d.count);
  }
  PolyLineDef d{};
  ParsePolyLine("\\li(0,0,100,0,100,50)", nullptr, 0, &d);
  char out[64];
  PolyLineToText(&d, 1, 0, out, sizeof out);
  EXPECT_STREQ(out, "\\li(0,0, >>100,0 <<,100,50)");
  PolyLineToText(&d, -1, 1, out, sizeof out);
  EXPECT_STREQ(out, "\\\\li(0,0,100,0,100,50)");
  // A small room cuts the text, keeps 8 characters free and still closes it.
  EXPECT_EQ(PolyLineToText(&d, -1, 0, out, 20), 11);
  EXPECT_EQ(out[10], ')');
}

TEST(PolyLineTextTest, ScaleAndHitTest) {
  PolyLineDef d{};
  ParsePolyLine("\\li(w=4,0,0,100,0,100,50;polygon(0,60,20,60,20,80,))", nullptr, 0, &d);
  int dist = -1, start = -1;
  EXPECT_EQ(PolyLineHitTest(&d, 50, 3, &dist, &start), 1);
  EXPECT_EQ(dist, 3);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(PolyLineHitTest(&d, 104, 30, &dist, &start), 2);
  EXPECT_EQ(dist, 4);
  // The closing side of the polygon returns the group end's index + 1.
  EXPECT_EQ(PolyLineHitTest(&d, 8, 72, &dist, &start), 6);
  EXPECT_EQ(start, 5);
  // Nothing joined: no segment.
  PolyLineDef loose{};
  ParsePolyLine("\\li(0,0;5,5)", nullptr, 0, &loose);
  EXPECT_EQ(PolyLineHitTest(&loose, 0, 0, nullptr, nullptr), -1);

  ScalePolyLine(&d, 2.0f, 0.5f);
  EXPECT_EQ(d.points[1].x, 200);
  EXPECT_EQ(d.points[2].y, 25);
  EXPECT_EQ(d.points[1].width, 5);
  for (int i = 0; i < 3; ++i) ScalePolyLine(&d, 10.0f, 10.0f);
  EXPECT_EQ(d.points[1].width, 253);   // never the expression marker
}

TEST(PolyLineTextTest, LimitsAndBadItems) {
  std::string many = "\\li(";
  for (int i = 0; i < 300; ++i) many += std::to_string(i) + ",1,";
  many += "0,0)X";
  PolyLineDef d{};
  const char* end = nullptr;
  ASSERT_EQ(ParsePolyLine(many.c_str(), &end, 1, &d), 1);
  EXPECT_EQ(d.count, PL_MAX_POINTS);
  EXPECT_STREQ(end, "X");
  ASSERT_EQ(ParsePolyLine("\\li(1,2,?,3,4)rest", &end, 1, &d), 1);
  EXPECT_EQ(d.count, 2);
  EXPECT_STREQ(end, "rest");
  EXPECT_EQ(ParsePolyLine("\\xy(1,2)", &end, 1, &d), 0);
  // Expression texts beyond the store are dropped; their points read as 0.
  std::string exprs = "\\li(";
  for (int i = 0; i < 40; ++i) exprs += "A+" + std::to_string(i) + ",B+1,";
  exprs += "0,0)";
  ASSERT_EQ(ParsePolyLine(exprs.c_str(), &end, 1, &d), 1);
  EXPECT_LE(d.storeLength, PL_STORE_LIMIT);
  EXPECT_EQ(d.points[39].x, PL_EXPR);
  EXPECT_EQ(PolyLineExpression(&d, 39, PL_FIELD_X), nullptr);
}

}  // namespace
