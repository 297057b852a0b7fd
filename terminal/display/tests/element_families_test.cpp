// The display elements walked parameter by parameter from display lines of an application designed for
// 320 x 240, shown on that screen at every colour depth and on a larger and a smaller screen: what
// each command stores in its element's record, where it draws, and the same pixels for two forms
// that must mean the same (a size in the command or in the line, a long or a short option name,
// a value shown in a caption or the same text written out).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "terminal/display/bar_graph.h"
#include "terminal/display/button.h"
#include "terminal/display/tests/element_page_support.h"

namespace {

// ---- bar graph ----

struct BarRow {
  const char* line;   // the display line's own keys before fs
  const char* args;   // inside "\bar(" ... ")"
  int width, height;  // the bar's size at the design size
  uint8_t orientation, frames, scaleSides, labelFont, barKind;
  int ticks;
  uint16_t fill, erase;
  uint8_t originMode;
  float origin;
  uint8_t markerFlags;
  uint16_t markerPattern;
  float markerValue, minimum, maximum;
  int twin;   // the row that must draw the same pixels, -1 none
};

const BarRow kBars[] = {
    // 0: the size written in the command, as the page editor writes it
    {"", "120,16,$54,5,$BBEE,$1144,0,100", 120, 16, 0, 1, 1, 0, 0, 5, 0xBBEE, 0x1144, 0, 0, 0, 0x55AA, 0, 0, 100, 1},
    // 1: the same bar sized by its line
    {"wp=120,hp=16,", "$54,5,$BBEE,$1144,0,100", 120, 16, 0, 1, 1, 0, 0, 5, 0xBBEE, 0x1144, 0, 0, 0, 0x55AA, 0, 0, 100, 0},
    // 2: the style as 0x constant; reversed vertical, outer frame, ticks at the right, range -50..50
    {"", "40,100,0x1059,4,$FFFF,$0000,-50,50", 40, 100, 5, 2, 1, 0, 0, 4, 0xFFFF, 0x0000, 0, 0, 0, 0x55AA, 0, -50, 50, -1},
    // 3: labels in 8 x 16 on the left of a vertical bar, both frames
    {"", "60,120,$32D,10,$AAAA,$0101,0,99", 60, 120, 1, 3, 2, 3, 0, 10, 0xAAAA, 0x0101, 0, 0, 0, 0x55AA, 0, 0, 99, -1},
    // 4: a block on the value, ticks above, origin at the high end
    {"", "100,20,$C24,8,$FFFF,$1144,oh,0,100", 100, 20, 0, 1, 2, 0, 3, 8, 0xFFFF, 0x1144, 1, 0, 0, 0x55AA, 0, 0, 100, -1},
    // 5: a needle from an origin value, a marker line at a fixed value with its own pattern
    {"", "100,20,$454,5,$FFFF,$1144,o25,tb($F0F0,40),0,100", 100, 20, 0, 1, 1, 0, 1, 5, 0xFFFF, 0x1144, 2, 25, 1,
     0xF0F0, 40, 0, 100, -1},
    // 6: a three-pixel needle, markers at both held values (five pixels), float range
    {"", "100,20,$854,5,$FFFF,$1144,bd(7),0.5,2.5", 100, 20, 0, 1, 1, 0, 2, 5, 0xFFFF, 0x1144, 0, 0, 15, 0x55AA, 7,
     0.5f, 2.5f, -1},
    // 7: the held minimum with the default pattern, origin at the low end
    {"", "100,20,$154,5,$FFFF,$1144,ol,ic($3C3C),0,100", 100, 20, 0, 1, 1, 1, 0, 5, 0xFFFF, 0x1144, 0, 0, 10, 0x3C3C, 0,
     0, 100, -1},
    // 8: the short form "\b(" with the held maximum, sized by the line
    {"wp=80,hp=12,", "$04,2,$FFFF,$0000,pb(9),10,20", 80, 12, 0, 1, 0, 0, 0, 2, 0xFFFF, 0x0000, 0, 0, 5, 0x55AA, 9, 10,
     20, -1},
};

TEST(ElementFamilies, BarGraphParametersFromDisplayLines) {
  std::vector<std::string> pages;
  for (const BarRow& r : kBars) {
    const char* command = &r == &kBars[8] ? "\\b(" : "\\bar(";
    pages.push_back(std::string("d xp=20,yp=30,") + r.line + "vn=\"Level\",fs=\"" + command + r.args + ")\"\n");
  }
  const std::string app = ElementApp(pages, "v vn=\"Level\",ch=255,ut=100,dt=8,ar=2,dv=50\n");
  for (const ScreenCase& s : kElementScreens) {
    SCOPED_TRACE(CaseName(s));
    ElementPages shown;
    shown.Boot(app, s);
    std::vector<HarnessImage> screens;
    for (size_t i = 0; i < std::size(kBars); ++i) {
      SCOPED_TRACE("bar row " + std::to_string(i));
      const BarRow& r = kBars[i];
      shown.Show(int(i));
      const BargraphStruct* b = BAR_ForLine(0);
      EXPECT_EQ(b->x, ScaledX(20, s));
      EXPECT_EQ(b->y, ScaledY(30, s));
      EXPECT_EQ(b->width, ScaledX(r.width, s));
      EXPECT_EQ(b->height, ScaledY(r.height, s));
      EXPECT_EQ(b->orientation, r.orientation);
      EXPECT_EQ(b->frames, r.frames);
      EXPECT_EQ(b->scaleSides, r.scaleSides);
      EXPECT_EQ(b->labelFont, r.labelFont);
      EXPECT_EQ(b->barKind, r.barKind);
      EXPECT_EQ(b->tickCount, r.ticks);
      EXPECT_EQ(b->fillPattern, r.fill);
      EXPECT_EQ(b->erasePattern, r.erase);
      EXPECT_EQ(b->originMode, r.originMode);
      if (r.originMode == 2) EXPECT_FLOAT_EQ(b->originValue, r.origin);
      EXPECT_EQ(b->markerFlags, r.markerFlags);
      if (r.markerFlags & 3) {
        EXPECT_EQ(b->markerPattern, r.markerPattern);
        EXPECT_FLOAT_EQ(b->markerValue, r.markerValue);
      }
      EXPECT_FLOAT_EQ(b->minimum, r.minimum);
      EXPECT_FLOAT_EQ(b->maximum, r.maximum);
      // Everything the bar draws lies in its box.
      HarnessImage img = Harness_Screen();
      InkBox ink = InkExtent(img);
      ASSERT_FALSE(ink.Empty());
      EXPECT_GE(ink.x1, b->x);
      EXPECT_GE(ink.y1, b->y);
      EXPECT_LE(ink.x2, b->x + b->width - 1);
      EXPECT_LE(ink.y2, b->y + b->height - 1);
      screens.push_back(img);
    }
    for (size_t i = 0; i < std::size(kBars); ++i)
      if (kBars[i].twin >= 0) EXPECT_EQ(screens[i].rgb, screens[size_t(kBars[i].twin)].rgb) << "bar row " << i;
  }
}

// ---- button ----

struct ButtonRow {
  const char* line;      // the display line's own keys before fs
  const char* args;      // inside "\btn(" ... ")", quotes escaped as in the file
  int width, height;     // the button's size at the design size
  uint8_t style, radius, options, hotKey;
  const char* reaction;
  const char* caption;   // as stored (the value shown in its stars is not part of it)
  int twin;              // the row that must draw the same pixels, -1 none
};

const ButtonRow kButtons[] = {
    // 0, 1: the editor's new button, sized in the command and by its line
    {"", "64,24,$02,\\\"New\\\"", 64, 24, 2, 0, 0, 0, "", "New", 1},
    {"wp=64,hp=24,", "$02,\\\"New\\\"", 64, 24, 2, 0, 0, 0, "", "New", 0},
    // 2..6: the five styles; the round rect's radius is 8 unless given, at most 40
    {"", "80,30,0,\\\"Plain\\\"", 80, 30, 0, 0, 0, 0, "", "Plain", -1},
    {"", "80,30,$01,\\\"Framed\\\"", 80, 30, 1, 0, 0, 0, "", "Framed", -1},
    {"", "80,30,$3,\\\"Round\\\"", 80, 30, 3, 0, 0, 0, "", "Round", -1},
    {"", "80,30,$4,\\\"RR\\\"", 80, 30, 4, 8, 0, 0, "", "RR", -1},
    {"", "80,30,$4,\\\"RR\\\",er=50", 80, 30, 4, 40, 0, 0, "", "RR", -1},
    // 7: a hot key with a reaction; 8: a percent sign is drawn as it stands
    {"", "80,30,$02,\\\"Key\\\",0x3B,V=V+1", 80, 30, 2, 0, 0, 0x3B, "V=V+1", "Key", -1},
    {"", "80,30,$01,\\\"50%\\\"", 80, 30, 1, 0, 0, 0, "", "50%", -1},
    // 9..16: the line's value in the caption's stars, as the same text written out would show it
    {"vn=\"V\",", "100,24,$01,\\\"V=**\\\",op=2", 100, 24, 1, 0, 2, 0, "", "V=**", 10},
    {"", "100,24,$01,\\\"V=30\\\"", 100, 24, 1, 0, 0, 0, "", "V=30", 9},
    {"vn=\"F\",", "100,24,$01,\\\"F=**.*\\\",op=2", 100, 24, 1, 0, 2, 0, "", "F=**.*", 12},
    {"", "100,24,$01,\\\"F=12.5\\\"", 100, 24, 1, 0, 0, 0, "", "F=12.5", 11},
    {"vn=\"N\",", "100,24,$01,\\\"N=**\\\",op=2", 100, 24, 1, 0, 2, 0, "", "N=**", 14},
    {"", "100,24,$01,\\\"N=-7\\\"", 100, 24, 1, 0, 0, 0, "", "N=-7", 13},
    {"vn=\"F\",", "100,24,$01,\\\"F=*,**\\\",op=2", 100, 24, 1, 0, 2, 0, "", "F=*,**", 16},
    {"", "100,24,$01,\\\"F=12,50\\\"", 100, 24, 1, 0, 0, 0, "", "F=12,50", 15},
    // 17..19: a check button, and the same box ticked and empty by a constant
    {"vn=\"Chk\",", "100,24,$01,\\\"Check\\\",op=1", 100, 24, 1, 0, 1, 0, "", "Check", -1},
    {"vn=\"1\",", "100,24,$01,\\\"Check\\\",op=1", 100, 24, 1, 0, 1, 0, "", "Check", -1},
    {"vn=\"0\",", "100,24,$01,\\\"Check\\\",op=1", 100, 24, 1, 0, 1, 0, "", "Check", 17},
};
constexpr int kCheckRow = 17, kTickedRow = 18, kEmptyRow = 19;

TEST(ElementFamilies, ButtonParametersFromDisplayLines) {
  std::vector<std::string> pages;
  for (const ButtonRow& r : kButtons)
    pages.push_back(std::string("d xp=20,yp=30,") + r.line + "fs=\"\\btn(" + r.args + ")\"\n");
  const std::string app = ElementApp(pages,
                                     "v vn=\"V\",ch=255,ut=100,dt=4,ar=2,dv=30\n"
                                     "v vn=\"F\",ch=255,ut=100,dt=8,ar=2,dv=12.5\n"
                                     "v vn=\"N\",ch=255,ut=100,dt=4,ar=2,dv=-7\n"
                                     "v vn=\"Chk\",ch=255,ut=100,dt=4,ar=2,dv=0\n");
  for (const ScreenCase& s : kElementScreens) {
    SCOPED_TRACE(CaseName(s));
    ElementPages shown;
    shown.Boot(app, s);
    std::vector<HarnessImage> screens;
    for (size_t i = 0; i < std::size(kButtons); ++i) {
      SCOPED_TRACE("button row " + std::to_string(i));
      const ButtonRow& r = kButtons[i];
      shown.Show(int(i));
      const ButtonStruct* b = BTN_ForLine(0);
      const EEP_DisplDef& d = Page.lines[0].cmd.u.displ;
      EXPECT_EQ(d.x, ScaledX(20, s));
      EXPECT_EQ(d.y, ScaledY(30, s));
      EXPECT_EQ(d.width, ScaledX(r.width, s));
      EXPECT_EQ(d.height, ScaledY(r.height, s));
      EXPECT_EQ(b->style, r.style);
      if (r.style == 4) EXPECT_EQ(b->radius, r.radius);
      EXPECT_EQ(b->options, r.options);
      EXPECT_EQ(b->hotKey, r.hotKey);
      EXPECT_STREQ(b->reaction, r.reaction);
      EXPECT_STREQ(b->caption, r.caption);
      HarnessImage img = Harness_Screen();
      InkBox ink = InkExtent(img);
      ASSERT_FALSE(ink.Empty());
      EXPECT_GE(ink.x1, d.x);
      EXPECT_GE(ink.y1, d.y);
      EXPECT_LE(ink.x2, d.x + d.width - 1);
      EXPECT_LE(ink.y2, d.y + d.height - 1);
      screens.push_back(img);
    }
    for (size_t i = 0; i < std::size(kButtons); ++i)
      if (kButtons[i].twin >= 0) EXPECT_EQ(screens[i].rgb, screens[size_t(kButtons[i].twin)].rgb) << "button row " << i;
    EXPECT_NE(screens[kTickedRow].rgb, screens[kEmptyRow].rgb) << "the tick is drawn";
    // The check button follows its variable when a command changes it, without a touch.
    shown.Show(kCheckRow);
    Harness_ScheduleCommand("Chk=5", Harness_TickCount());
    Harness_Tick(3);
    EXPECT_EQ(Harness_Screen().rgb, screens[kTickedRow].rgb) << "ticked by Chk=5";
    Harness_ScheduleCommand("Chk=0", Harness_TickCount());
    Harness_Tick(3);
    EXPECT_EQ(Harness_Screen().rgb, screens[kEmptyRow].rgb) << "empty again by Chk=0";
  }
}

// ---- meter ----

struct MeterRow {
  const char* longForm;    // the options with their long names
  const char* shortForm;   // the same with the short names (null: the option has none)
  bool colour;             // tells itself only by colour, not on a 1-bpp screen
  bool drawn;              // changes the picture against the defaults
  int spill = 0;           // pixels a wide pen reaches past the box, its lines clipped to the box
};

const MeterRow kMeters[] = {
    {"ArrowType=pointer", "ATyp=pointer", false, true},
    {"Arrow2Type=thick_line,Arrow2Value=\\\"30\\\"", "A2Typ=thick_line,A2Val=\\\"30\\\"", false, true},
    {"Arrow3Type=triangle,Arrow3Value=\\\"80\\\"", "A3Typ=triangle,A3Val=\\\"80\\\"", false, true},
    {"ArrowColor=4", "ACol=4", true, true},
    {"Arrow2Type=pointer,Arrow2Value=\\\"30\\\",Arrow2Color=2", "A2Typ=pointer,A2Val=\\\"30\\\",A2Col=2", false, true},
    {"Arrow3Type=pointer,Arrow3Value=\\\"80\\\",Arrow3Color=1", "A3Typ=pointer,A3Val=\\\"80\\\",A3Col=1", false, true},
    {"StartAngle=-90", "SAng=-90", false, true},
    {"EndAngle=90", "EAng=90", false, true},
    {"ScaleStart=-50", "ScStart=-50", false, true},
    {"ScaleEnd=200", "ScEnd=200", false, true},
    {"ScaleFrame=both", "ScFrame=both", false, true},
    {"SmallTicks=5", "SmTicks=5", false, true},
    {"LargeTicks=50", "LgTicks=50", false, true},
    {"LineWidth=3", "LWidth=3", false, true, 1},
    {"OuterShape=round", "OShape=round", false, true},
    {"BorderStyle=3D", "BStyle=3D", false, true},
    {"Unit=\\\"km/h\\\"", nullptr, false, false},   // kept for the editor, not drawn
};

TEST(ElementFamilies, MeterOptionsFromDisplayLines) {
  auto line = [](const std::string& options) {
    return "d xp=20,yp=20,wp=160,hp=160,vn=\"Level\",fs=\"\\meter(" + options + ")\"\n";
  };
  std::vector<std::string> pages = {line("")};
  for (const MeterRow& r : kMeters) {
    pages.push_back(line(r.longForm));
    pages.push_back(line(r.shortForm ? r.shortForm : r.longForm));
  }
  const std::string app = ElementApp(pages, "v vn=\"Level\",ch=255,ut=100,dt=8,ar=2,dv=50\n");
  for (const ScreenCase& s : kElementScreens) {
    SCOPED_TRACE(CaseName(s));
    ElementPages shown;
    shown.Boot(app, s);
    std::vector<HarnessImage> screens;
    for (size_t page = 0; page < pages.size(); ++page) {
      shown.Show(int(page));
      screens.push_back(Harness_Screen());
      InkBox ink = InkExtent(screens.back());
      const int spill = page == 0 ? 0 : kMeters[(page - 1) / 2].spill;
      ASSERT_FALSE(ink.Empty()) << "page " << page;
      EXPECT_GE(ink.x1, ScaledX(20, s) - spill) << "page " << page;
      EXPECT_GE(ink.y1, ScaledY(20, s) - spill) << "page " << page;
      EXPECT_LE(ink.x2, ScaledX(20, s) + ScaledX(160, s) - 1 + spill) << "page " << page;
      EXPECT_LE(ink.y2, ScaledY(20, s) + ScaledY(160, s) - 1 + spill) << "page " << page;
    }
    for (size_t i = 0; i < std::size(kMeters); ++i) {
      const MeterRow& r = kMeters[i];
      const HarnessImage& longForm = screens[1 + 2 * i];
      EXPECT_EQ(longForm.rgb, screens[2 + 2 * i].rgb) << r.longForm << " by its short name";
      if (!r.drawn) EXPECT_EQ(longForm.rgb, screens[0].rgb) << r.longForm;
      else if (!r.colour || s.bpp > 1) EXPECT_NE(longForm.rgb, screens[0].rgb) << r.longForm;
    }
  }
}

// ---- line drawing ----

struct PolyRow {
  const char* args;         // inside "\li(" ... ")"
  int x1, y1, x2, y2;       // the ink's box at the design size, relative to the line's origin
  int inkX, inkY;           // a point that must be inked (relative), or -1
  bool library = false;     // drawn by the graphics library, which writes 8- and 16-bit screens only
  bool turned = false;      // its points are scaled as written, before they are turned by 90 degrees
};

const PolyRow kPolyLines[] = {
    {"0,0,100,0,100,50", 0, 0, 100, 50, 50, 0},                         // two joined lines
    {"0,0;100,0,100,50", 100, 0, 100, 50, -1, -1},                      // ';' starts a new stroke
    {"w=3,p=F0F0,polygon(0,0,50,0,25,40,)", -1, -1, 51, 41, -1, -1},    // a closed dashed triangle
    {"polyfill(0,0,50,0,25,40)", 0, 0, 50, 40, 25, 10},                 // filled
    {"rot=90,0,0,40,0", 0, 0, 0, 40, 0, 20, false, true},               // turned about the origin
    {"w=5,0,0,60,0", -2, -2, 62, 2, 30, 2},                             // a wide pen
    {"font=1,10,10,\\\"AB\\\"", 11, 14, 46, 35, -1, -1, true},          // stroke font 1
    {"font=2,10,10,\\\"AB\\\"", 12, 14, 47, 35, -1, -1, true},          // stroke font 2
};

TEST(ElementFamilies, PolyLinesFromDisplayLines) {
  std::vector<std::string> pages;
  for (const PolyRow& r : kPolyLines) pages.push_back(std::string("d xp=20,yp=30,fs=\"\\li(") + r.args + ")\"\n");
  // A line without a size of its own whose end follows a variable.
  pages.push_back("d xp=20,yp=30,vn=\"A\",fs=\"\\li(0,0,A,20)\"\n");
  const std::string app = ElementApp(pages, "v vn=\"A\",ch=255,ut=100,dt=4,ar=2,dv=0\n");
  for (const ScreenCase& s : kElementScreens) {
    SCOPED_TRACE(CaseName(s));
    ElementPages shown;
    shown.Boot(app, s);
    // Points are rewritten for the screen by (screen - 1) / (design - 1); pens and glyphs follow.
    const double fx = (s.width - 1) / 319.0, fy = (s.height - 1) / 239.0;
    const int slack = s.width == 320 ? 0 : 3;
    const int ox = ScaledX(20, s), oy = ScaledY(30, s);
    for (size_t i = 0; i < std::size(kPolyLines); ++i) {
      const PolyRow& r = kPolyLines[i];
      SCOPED_TRACE(r.args);
      if (r.library && s.bpp < 8) continue;
      shown.Show(int(i));
      HarnessImage img = Harness_Screen();
      InkBox ink = InkExtent(img);
      ASSERT_FALSE(ink.Empty());
      const double rx = r.turned ? fy : fx, ry = r.turned ? fx : fy;
      EXPECT_NEAR(ink.x1, ox + std::lround(r.x1 * rx), slack);
      EXPECT_NEAR(ink.y1, oy + std::lround(r.y1 * ry), slack);
      EXPECT_NEAR(ink.x2, ox + std::lround(r.x2 * rx), slack);
      EXPECT_NEAR(ink.y2, oy + std::lround(r.y2 * ry), slack);
      if (r.inkX >= 0) {
        const uint8_t* p = &img.rgb[size_t((oy + std::lround(r.inkY * ry)) * img.width + ox + std::lround(r.inkX * rx)) * 3];
        const uint8_t* bg = &img.rgb[img.rgb.size() - 3];
        EXPECT_FALSE(p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) << "inked at " << r.inkX << "," << r.inkY;
      }
    }
    // Drawn again for a new value, the line takes its earlier strokes away: only the last remains.
    shown.Show(int(std::size(kPolyLines)));
    for (const char* value : {"A=80", "A=40"}) {
      Harness_ScheduleCommand(value, Harness_TickCount());
      Harness_Tick(3);
    }
    InkBox ink = InkExtent(Harness_Screen());
    EXPECT_EQ(ink.x1, ox);
    EXPECT_EQ(ink.y1, oy);
    EXPECT_NEAR(ink.x2, ox + std::lround(40 * double(s.width) / 320), 1) << "the strokes to 0 and 80 are gone";
    EXPECT_NEAR(ink.y2, oy + std::lround(20 * double(s.height) / 240), 1);
  }
}

}  // namespace
