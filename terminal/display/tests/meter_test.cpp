// The meter element: its default text, option parsing and writing back within the room given,
// angle mapping and normalising, the fitted arc of a rectangular meter, and meters drawn through
// display lines (round and rectangular geometry, needle clamping, expressions, off-screen boxes).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/core/intp_text.h"
#include "terminal/display/display_line.h"
#include "terminal/display/meter.h"
#include "terminal/display/tests/page_test_support.h"
#include "tests/support/terminal_harness.h"

namespace {

const char* kDefault =
    "\\meter(ATyp=thin_line,SAng=-135,EAng=135,OShape=rect,ScStart=0,ScEnd=100,LWidth=1,ScFrame=none,"
    "SmTicks=10,LgTicks=25,BStyle=none,Unit=\"%\")";

class MeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshPages();
    MakePage(0, "main");
    DefineVar(0, "SPEED", 8);
    DefineVar(1, "OTHER", 4);
    VAR_BuildNameIndex();
  }
  // Parses the option text into a meter of a line; returns Meter_ParseOptions' result.
  int Parse(const char* options, MeterStruct* m) {
    static EEP_DisplDef line{};
    line.width = 200;
    line.height = 100;
    Meter_Init(m, &line);
    ParseContext ctx;
    INTP_InitParseContext(&ctx, options);
    int r = Meter_ParseOptions(&ctx, m);
    INTP_DoneParseContext(&ctx);
    return r;
  }
  std::vector<uint8_t> Render(const char* format, double value, int x = 0, int y = 0, int w = 200, int h = 100) {
    SetVar(0, value);
    EEP_DisplDef& d = AddLine(0, 0, x, y, format, "SPEED");
    d.width = int16_t(w);
    d.height = int16_t(h);
    OfflineRendering = 1;
    EXPECT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
    OfflineRendering = 0;
    screen = Snapshot();
    return screen;
  }
  uint16_t Pixel(int x, int y) const {
    size_t o = size_t(2 * (y * LCD_GetWidth() + x));
    return uint16_t(screen[o] | screen[o + 1] << 8);
  }
  std::vector<uint8_t> screen;
};

TEST_F(MeterTest, DefaultTextAndRoundTrips) {
  MeterStruct m;
  Meter_Init(&m, nullptr);
  EXPECT_EQ(m.width, 100);
  char text[400];
  ASSERT_EQ(Meter_ToText(&m, text, sizeof text), 1);
  EXPECT_STREQ(text, kDefault);
  EXPECT_EQ(Meter_ToText(&m, text, 79), 0);

  const char* options[] = {
      "OShape=round,BStyle=3D,LWidth=3",
      "SAng=-90,EAng=90,ScStart=-50,ScEnd=50.5,SmTicks=2.5,LgTicks=12.5",
      "A2Typ=pointer,A2Val=\"SPEED*2\",A3Typ=triangle,A3Val=\"OTHER\"",
      "ScFrame=both,BStyle=rounded,Unit=\"km/h\"",
      "ACol=RGB(255,0,0),A2Typ=short_line,A2Col=RGB(0,0,255)",
      "ArrowType=thick_line,ScaleFrame=outer,OuterShape=1,BorderStyle=2",
      "SAng=7,ScEnd=1e+30,SmTicks=1e-30,LgTicks=-3",
  };
  for (const char* o : options) {
    SCOPED_TRACE(o);
    MeterStruct a, b;
    ASSERT_EQ(Parse(o, &a), 1);
    char first[400], second[400];
    ASSERT_EQ(Meter_ToText(&a, first, sizeof first), 1);
    const char* inner = first + 7;   // after "\meter("
    ASSERT_EQ(Parse(inner, &b), 1);
    Meter_ToText(&b, second, sizeof second);
    EXPECT_STREQ(first, second);
    // With 80 characters of room the text stays inside and still ends with ')'.
    char small[80];
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(Meter_ToText(&a, small, 80), 1);
    size_t n = std::strlen(small);
    EXPECT_LT(n, 80u);
    EXPECT_EQ(small[n - 1], ')');
  }
  // The numbers read back as the floats they were, every digit kept.
  for (float v : {123456.79f, 0.1f, 16777216.0f, 4294967296.0f, -2.5e-7f, 3.4028235e38f, 1.0e-40f, 7.0f}) {
    SCOPED_TRACE(v);
    char given[200], first[400];
    std::snprintf(given, sizeof given, "ScStart=%.9g,ScEnd=%.9g,SmTicks=%.9g,LgTicks=%.9g", double(v), double(-v),
                  double(v), double(v / 3));
    MeterStruct a, b;
    ASSERT_EQ(Parse(given, &a), 1);
    ASSERT_EQ(Meter_ToText(&a, first, sizeof first), 1);
    ASSERT_EQ(Parse(first + 7, &b), 1);
    EXPECT_EQ(b.scaleStart, a.scaleStart) << first;
    EXPECT_EQ(b.scaleEnd, a.scaleEnd) << first;
    EXPECT_EQ(b.smallTicks, a.smallTicks) << first;
    EXPECT_EQ(b.largeTicks, a.largeTicks) << first;
  }
  MeterStruct big;
  Parse("ScStart=-1.23457e+37,ScEnd=1.23457e+37,SmTicks=1.23457e-37,LgTicks=-1.23457e+37,"
        "SAng=-2000000000,EAng=-2000000000,LWidth=-2000000000,Unit=\"123456789012345678901234567890123456789\","
        "A2Typ=pointer,A2Val=\"123456789012345678901234567890123456789\",ACol=RGB(1,2,3)",
        &big);
  for (int room : {80, 100, 120, 150, 200}) {
    std::vector<char> buf(size_t(room) + 16, 'x');
    ASSERT_EQ(Meter_ToText(&big, buf.data(), room), 1);
    size_t n = std::strlen(buf.data());
    EXPECT_LT(n, size_t(room)) << room;
    EXPECT_EQ(buf[n - 1], ')');
    EXPECT_EQ(buf[size_t(room) + 1], 'x');
  }
}

TEST_F(MeterTest, OptionParsing) {
  MeterStruct m;
  EXPECT_EQ(Parse("", &m), 1);
  EXPECT_EQ(Parse("xyz", &m), 1);
  EXPECT_EQ(Parse("xyz=5", &m), 0);
  EXPECT_EQ(Parse("xyz=5,SAng=-90", &m), 1);
  EXPECT_EQ(m.startAngle, -90);
  EXPECT_EQ(Parse("SAng=abc,EAng=45", &m), 1);
  EXPECT_EQ(m.startAngle, -135);   // a value that cannot be read changes nothing
  EXPECT_EQ(m.endAngle, 45);
  EXPECT_EQ(Parse("LWidth = 2*3, ScEnd := 7.5, A2Typ=4", &m), 1);
  EXPECT_EQ(m.lineWidth, 6);
  EXPECT_FLOAT_EQ(m.scaleEnd, 7.5f);
  EXPECT_EQ(m.needleType[1], 4);
  EXPECT_EQ(Parse("LWidth=999e7", &m), 1);
  EXPECT_EQ(m.lineWidth, 32767);
  // No meter line: nothing parsed.
  MeterStruct bare;
  Meter_Init(&bare, nullptr);
  ParseContext ctx;
  INTP_InitParseContext(&ctx, "SAng=1");
  EXPECT_EQ(Meter_ParseOptions(&ctx, &bare), 0);
  INTP_DoneParseContext(&ctx);
}

TEST_F(MeterTest, AnglesAndGeometry) {
  EXPECT_EQ(Meter_NormaliseAngle(400), 40);
  EXPECT_EQ(Meter_NormaliseAngle(-370), -10);
  EXPECT_EQ(Meter_NormaliseAngle(360), 360);
  MeterStruct m;
  Parse("", &m);
  EXPECT_FLOAT_EQ(Meter_ValueToAngle(&m, -50), -135);
  EXPECT_FLOAT_EQ(Meter_ValueToAngle(&m, 500), 135);
  EXPECT_FLOAT_EQ(Meter_ValueToAngle(&m, 50), 0);
  Parse("ScEnd=0", &m);   // an empty scale keeps the needle at the start
  EXPECT_FLOAT_EQ(Meter_ValueToAngle(&m, 70), -135);
  Parse("ScStart=100,ScEnd=0", &m);   // reversed: value 0 at the end angle
  EXPECT_FLOAT_EQ(Meter_ValueToAngle(&m, 0), 135);
  EXPECT_FLOAT_EQ(Meter_ValueToAngle(&m, 100), -135);
  Parse("SAng=-90,EAng=90", &m);
  Meter_FitArc(&m, 0, 0, 199, 99);
  EXPECT_NEAR(m.centreX, 100, 1);
  EXPECT_NEAR(m.centreY, 99, 1);
  EXPECT_NEAR(m.radius, 99, 1);
  EXPECT_GE(Meter_LabelInset(18, 8, 45, 60), 4);
}

TEST_F(MeterTest, DrawnThroughDisplayLines) {
  const uint16_t white = Color565(7), black = Color565(0);
  // A round face in a 200 x 100 box: a circle of diameter about 100 in the middle.
  Render("\\meter(OShape=round,ATyp=none,LWidth=0)", 0, 0, 0);
  EXPECT_EQ(Pixel(100, 50), white);
  EXPECT_EQ(Pixel(100, 2), white);
  std::vector<uint8_t> blank = Render("", 0);
  Render("\\meter(OShape=round,ATyp=none,LWidth=0)", 0);
  // Needles clamp at the scale ends: far below and far above the scale draw as at its ends.
  std::vector<uint8_t> atStart = Render("\\meter(SAng=-90,EAng=90)", 0);
  EXPECT_EQ(Render("\\meter(SAng=-90,EAng=90)", -500), atStart);
  std::vector<uint8_t> atEnd = Render("\\meter(SAng=-90,EAng=90)", 100);
  EXPECT_EQ(Render("\\meter(SAng=-90,EAng=90)", 1e6), atEnd);
  EXPECT_NE(atStart, atEnd);
  // The rectangular half-circle meter: centre near the bottom; the needle at 50 points straight up.
  Render("\\meter(SAng=-90,EAng=90,LWidth=0)", 50);
  EXPECT_EQ(Pixel(100, 60), black);
  EXPECT_EQ(Pixel(60, 60), white);
  // A width of 0 draws no scale; labels need room and show only with a visible tick.
  std::vector<uint8_t> noScale = Render("\\meter(LWidth=0,ATyp=none)", 0);
  std::vector<uint8_t> withScale = Render("\\meter(ATyp=none)", 0);
  EXPECT_NE(noScale, withScale);
  Render("\\meter(LWidth=20,OShape=round,BStyle=framed)", 0);
  // A pen wider than any meter draws like the widest one.
  EXPECT_EQ(Render("\\meter(LWidth=999e7,ScFrame=both)", 30), Render("\\meter(LWidth=32767,ScFrame=both)", 30));
  // A second needle follows its expression at every draw.
  SetVar(1, 0);
  std::vector<uint8_t> one = Render("\\meter(ATyp=none,A2Typ=pointer,A2Val=\"OTHER\",LWidth=0)", 0);
  SetVar(1, 100);
  std::vector<uint8_t> two = Render("\\meter(ATyp=none,A2Typ=pointer,A2Val=\"OTHER\",LWidth=0)", 0);
  EXPECT_NE(one, two);
  // A negative position is taken unsigned: the meter is off the screen and draws nothing.
  Render("\\meter(OShape=round)", 50, -20, 10, 100, 100);
  EXPECT_EQ(screen, blank);
}

TEST_F(MeterTest, ScaleLabelsOnlyWhereTheyFit) {
  // The debug tint gives each drawn label a background of its own: the pictures with and without it
  // differ exactly where labels were drawn.
  const char* format = "\\meter(OShape=round,ATyp=none,SmTicks=0,LgTicks=50)";
  auto labelPixels = [&](int size) {
    std::vector<uint8_t> plain = Render(format, 0, 0, 0, size, size);
    APPL_GeneralSettings().options1 |= 2;
    std::vector<uint8_t> tinted = Render(format, 0, 0, 0, size, size);
    APPL_GeneralSettings().options1 &= uint16_t(~2);
    int n = 0;
    for (size_t i = 0; i < plain.size(); i += 2) n += plain[i] != tinted[i] || plain[i + 1] != tinted[i + 1];
    return n;
  };
  EXPECT_GT(labelPixels(200), 0);
  // A small face still has its ticks but no room for a label inside them.
  EXPECT_NE(Render(format, 0, 0, 0, 40, 40), Render("\\meter(OShape=round,ATyp=none,SmTicks=0,LgTicks=0)", 0, 0, 0, 40, 40));
  EXPECT_EQ(labelPixels(40), 0);
}

}  // namespace
