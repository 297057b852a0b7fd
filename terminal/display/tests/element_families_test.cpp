// The display elements walked parameter by parameter from display lines of an application designed for
// 320 x 240, shown on that screen at every colour depth and on a larger and a smaller screen: what
// each command stores in its element's record, where it draws, and the same pixels for two forms
// that must mean the same (a size in the command or in the line, a long or a short option name,
// a value shown in a caption or the same text written out).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/display/bar_graph.h"
#include "terminal/display/button.h"
#include "terminal/display/table.h"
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
  auto check = [](const ScreenCase& s, int i) {
    const BarRow& r = kBars[i];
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
    ExpectInkInside(InkExtent(Harness_Screen()), b->x, b->y, b->width, b->height);
  };
  ForEveryScreen(app, int(std::size(kBars)), check,
                 [](const ScreenCase&, const std::vector<HarnessImage>& screens, ElementPages&) {
                   for (size_t i = 0; i < std::size(kBars); ++i)
                     if (kBars[i].twin >= 0)
                       EXPECT_EQ(screens[i].rgb, screens[size_t(kBars[i].twin)].rgb) << "bar row " << i;
                 });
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
  auto check = [](const ScreenCase& s, int i) {
    const ButtonRow& r = kButtons[i];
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
    ExpectInkInside(InkExtent(Harness_Screen()), d.x, d.y, d.width, d.height);
  };
  auto compare = [](const ScreenCase&, const std::vector<HarnessImage>& screens, ElementPages& shown) {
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
  };
  ForEveryScreen(app, int(std::size(kButtons)), check, compare);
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
  auto check = [](const ScreenCase& s, int page) {
    ExpectInkInside(InkExtent(Harness_Screen()), ScaledX(20, s), ScaledY(20, s), ScaledX(160, s), ScaledY(160, s),
                    page == 0 ? 0 : kMeters[(page - 1) / 2].spill);
  };
  auto compare = [](const ScreenCase& s, const std::vector<HarnessImage>& screens, ElementPages&) {
    for (size_t i = 0; i < std::size(kMeters); ++i) {
      const MeterRow& r = kMeters[i];
      const HarnessImage& longForm = screens[1 + 2 * i];
      EXPECT_EQ(longForm.rgb, screens[2 + 2 * i].rgb) << r.longForm << " by its short name";
      if (!r.drawn) EXPECT_EQ(longForm.rgb, screens[0].rgb) << r.longForm;
      else if (!r.colour || s.bpp > 1) EXPECT_NE(longForm.rgb, screens[0].rgb) << r.longForm;
    }
  };
  ForEveryScreen(app, int(pages.size()), check, compare);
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

// ---- table ----

struct TableRow {
  const char* shortForm;   // a definition parameter by its short key
  const char* longForm;    // the same by its long key (null: it has none)
  const char* written;     // what the definition written back holds for it ("%d" takes a scaled width)
  int width = 0;           // a column width of the design, scaled by the screen's width
};

const TableRow kTables[] = {
    {"rc=7", "RowCount=7", ",rc=7"},
    {"cc=4", "ColCount=4", ",cc=4"},
    {"bs=2", "BorderStyle=2", ",bs=2"},
    {"lw=3", "LineWidth=3", ",lw=3"},
    {"fr=1", "FixedRow=show column tiles", ",fr=1"},
    {"fr=2", "FixedRow=show user data", ",fr=2"},
    {"fc=1", "FixedColumn=show row numbers", ",fc=1"},
    {"ss=2", "Scrollbars=2", ",ss=2"},
    {"t1=\\\"Val\\\"", "Title1=\\\"Val\\\"", ",t1=\"Val\""},
    {"w1=60", "ColWidth1=60", ",w1=%d", 60},
    {"sr=2", "SelRow=2", ",sr=2"},
    {"sc=1", "SelColumn=1", ",sc=1"},
    {"sm=smRow", "SelMode=smRow", ",sm=2"},
    {"sm=smColumn", "SelMode=4", ",sm=4"},
    {"sm=smOff", "SelMode=0", ",sm=0"},
    {"dfc=4", nullptr, ",dfc="},
    {"dbc=rgb(0,0,255)", nullptr, ",dbc="},
    {"glc=2", nullptr, ",glc="},
    {"tfc=7", nullptr, ",tfc="},
    {"tbc=1", nullptr, ",tbc="},
    {"sfc=7", nullptr, ",sfc="},
    {"sbc=5", nullptr, ",sbc="},
    {"otc=Clicked", "OnTableClick=Clicked", ",otc=Clicked"},
    {"osc=Chosen", "OnSelectCell=Chosen", ",osc=Chosen"},
};

TEST(ElementFamilies, TableDefinitionFromDisplayLines) {
  // Every page sets the whole definition, so that nothing of the page before stays in the table; the
  // border is always drawn.
  auto line = [](const std::string& parameter) {
    return "d xp=10,yp=20,wp=280,hp=160,fs=\"\\table(grid,rc=3,cc=2,bs=1,sr=0,sc=0,sm=1,t0=\\\"A\\\",t1=\\\"B\\\","
           "w0=50,w1=50," + parameter + ")\"\n";
  };
  std::vector<std::string> pages;
  for (const TableRow& r : kTables) {
    pages.push_back(line(r.shortForm));
    pages.push_back(line(r.longForm ? r.longForm : r.shortForm));
  }
  const std::string app = ElementApp(pages);
  for (const ScreenCase& s : kElementScreens) {
    SCOPED_TRACE(CaseName(s));
    ElementPages shown;
    shown.Boot(app, s);
    for (size_t i = 0; i < std::size(kTables); ++i) {
      const TableRow& r = kTables[i];
      SCOPED_TRACE(r.shortForm);
      std::string written[2];
      for (int form = 0; form < 2; ++form) {
        shown.Show(int(2 * i) + form);
        tTable* t = Table_OfLine(0);
        ASSERT_NE(t, nullptr);
        char text[600];
        ASSERT_EQ(Table_WriteDefinition(t, text, int(sizeof text)), 1);
        written[form] = text;
        ExpectInkInside(InkExtent(Harness_Screen()), ScaledX(10, s), ScaledY(20, s), ScaledX(280, s), ScaledY(160, s));
      }
      char expected[64];
      std::snprintf(expected, sizeof expected, r.written, int(std::lround(r.width * s.width / 320.0)));
      EXPECT_NE(written[0].find(expected), std::string::npos) << written[0];
      EXPECT_EQ(written[0], written[1]) << "by its long key";
    }
  }
}

// Tables of every fixed row and column usage: a touch on each drawn row and column clicks and selects
// that cell, a touch below the last drawn row does nothing, and DOWN stops at the last drawn row.
struct TableShape {
  int fixedRow, fixedColumn, rows, columns;
};
const TableShape kTableShapes[] = {{0, 0, 5, 3}, {1, 0, 6, 3}, {2, 0, 6, 3}, {0, 1, 4, 3}, {1, 1, 5, 4}, {2, 2, 5, 4}};

// The data row (or column) a grid row (column) shows under a fixed-row (column) usage.
int DataIndex(int grid, int usage, int first) {
  if (usage && grid == 0) return usage == 1 ? -1 : 0;
  return (usage == 1 ? grid - 1 : grid) + first;
}

TEST(ElementFamilies, TableTouchAndKeysReachEveryDrawnCell) {
  std::vector<std::string> pages;
  std::string tables;
  for (size_t i = 0; i < std::size(kTableShapes); ++i) {
    const TableShape& t = kTableShapes[i];
    const std::string name = "tab" + std::to_string(i);
    tables += (i ? ", " : "") + name;
    pages.push_back("d xp=10,yp=20,wp=300,hp=200,fs=\"\\table(" + name + ",rc=" + std::to_string(t.rows) +
                    ",cc=" + std::to_string(t.columns) + ",fr=" + std::to_string(t.fixedRow) +
                    ",fc=" + std::to_string(t.fixedColumn) + ",bs=1,lw=1,sm=smCell,otc=Clicked)\"\n");
  }
  const std::string script = "var\n  tTable " + tables + ";\nendvar\n"
                             "func Clicked(tTable ptr t, int row, int column)\n"
                             "  display.CR = row;\n  display.CC = column;\n  display.Clicks = display.Clicks + 1;\n"
                             "  return 1;\nendfunc\n";
  const std::string app = ElementApp(pages,
                                     "v vn=\"CR\",ch=255,ut=100,dt=4,ar=2\nv vn=\"CC\",ch=255,ut=100,dt=4,ar=2\n"
                                     "v vn=\"Clicks\",ch=255,ut=100,dt=4,ar=2\n",
                                     script);
  ElementPages shown;
  shown.Boot(app, kElementScreens[0]);
  for (size_t i = 0; i < std::size(kTableShapes); ++i) {
    const TableShape& shape = kTableShapes[i];
    SCOPED_TRACE("table shape " + std::to_string(i));
    shown.Show(int(i));
    Harness_Tick(2);
    tTable* t = Table_OfLine(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->RowCount, shape.rows);
    // The grid shows RowCount rows and ColCount columns, the fixed ones among them.
    const int gridRows = shape.rows - t->firstRow, gridColumns = shape.columns - t->firstColumn;
    ASSERT_LE(Table_RowTop(t, gridRows), t->ay2) << "every row fits";
    auto touch = [&](int j, int k) {
      int x = (Table_ColumnLeft(t, k) + Table_ColumnLeft(t, k + 1)) / 2;
      int y = (Table_RowTop(t, j) + Table_RowTop(t, j + 1)) / 2;
      Harness_ScheduleTouch(x, y, Harness_TickCount());
      Harness_Tick(3);
    };
    int clicks = ReadIntVariable("Clicks");
    for (int j = 0; j < gridRows; ++j)
      for (int k : {0, gridColumns - 1}) {
        touch(j, k);
        const int row = DataIndex(j, shape.fixedRow, t->firstRow), column = DataIndex(k, shape.fixedColumn, t->firstColumn);
        EXPECT_EQ(ReadIntVariable("Clicks"), ++clicks) << "grid cell " << j << "," << k;
        EXPECT_EQ(ReadIntVariable("CR"), row) << "grid cell " << j << "," << k;
        EXPECT_EQ(ReadIntVariable("CC"), column) << "grid cell " << j << "," << k;
        if (row >= 0 && column >= 0 && (j > 0 || !shape.fixedRow) && (k > 0 || !shape.fixedColumn)) {
          EXPECT_EQ(t->SelRow, row) << "grid cell " << j << "," << k;
          EXPECT_EQ(t->SelColumn, column) << "grid cell " << j << "," << k;
        }
      }
    // Below the last row the table has no cell: nothing is drawn there, and a touch clicks nothing.
    HarnessImage img = Harness_Screen();
    const uint8_t* bg = &img.rgb[img.rgb.size() - 3];
    for (int y = Table_RowTop(t, gridRows) + 2; y < t->ay2; ++y)
      for (int x = t->ax1 + 1; x < t->ax2; ++x) {
        const uint8_t* p = &img.rgb[size_t(y * img.width + x) * 3];
        ASSERT_TRUE(p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) << "drawn below the last row at " << x << "," << y;
      }
    int below = Table_RowTop(t, gridRows) + 4;
    if (below < t->ay2) {
      Harness_ScheduleTouch((t->ax1 + t->ax2) / 2, below, Harness_TickCount());
      Harness_Tick(3);
      EXPECT_EQ(ReadIntVariable("Clicks"), clicks) << "a touch below the last row";
    }
    // DOWN from the first data row reaches the last drawn row and stops there.
    touch(shape.fixedRow ? 1 : 0, gridColumns - 1);
    ++clicks;
    for (int n = 0; n < shape.rows + 1; ++n) {
      Harness_ScheduleKey(80, Harness_TickCount());
      Harness_Tick(3);
    }
    EXPECT_EQ(t->SelRow, DataIndex(gridRows - 1, shape.fixedRow, t->firstRow));
  }
}

}  // namespace
