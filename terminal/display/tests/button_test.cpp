// Buttons of display lines: parsing, the drawn box and caption, pressed colours, hot keys,
// toggling and the option text the page editor appends.
#include <gtest/gtest.h>

#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/button.h"
#include "terminal/display/tests/page_test_support.h"

namespace {

// Starts out empty, with the minimum above the maximum, so the first pixel found sets all four
// sides. If none is found x1 stays greater than x2, which callers can test. Both corners are
// inclusive.
struct Rect {
  int x1 = 1 << 20, y1 = 1 << 20, x2 = -1, y2 = -1;
};

// The bounding box of the pixels of value v inside a box.
Rect Extent(int x1, int y1, int x2, int y2, uint32_t v) {
  Rect r;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (PixelAt(0, x, y) == v) {
        r.x1 = std::min(r.x1, x), r.y1 = std::min(r.y1, y), r.x2 = std::max(r.x2, x), r.y2 = std::max(r.y2, y);
      }
  return r;
}

// Gives each test a 16-bit display and one page whose lines show the variable T. Button adds a
// line and Show switches to the page, after which the pixels and BTN_ForLine can be examined.
class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshPages(160, 80, 16);
    MakePage(0, "buttons");
    DefineVar(0, "T", 4);
    VAR_BuildNameIndex();
    RunMode = 1;
  }
  // The returned reference lets a test change the draw mode or zoom, which has to happen before
  // Show. Both background colours are set alike, and the defaults are black on white.
  static EEP_DisplDef& Button(int line, int x, int y, int w, int h, const char* format, tColor fg = 0,
                              tColor bg = 7) {
    EEP_DisplDef& d = AddLine(0, line, x, y, format, "T");
    d.width = int16_t(w);
    d.height = int16_t(h);
    d.fgColor = fg;
    d.bgColor = bg;
    d.bgColor2 = bg;
    return d;
  }
  static void Show() { SwitchToPage(PAGE_REASON_APP, 0); }
};

TEST_F(ButtonTest, ParsesTheForms) {
  // The line's own 50 x 20 holds unless the format gives a size. Style 4 has radius 8 by default,
  // and er=50 is limited to 40. Unknown options such as xx=5 are skipped. Without a style the
  // parse fails, yet the size before it is kept.
  struct Case {
    const char* format;
    int result, width, height, style, radius, options, hotKey;
    const char* caption;
    const char* reaction;
  } cases[] = {
      {"\\btn($02,\"New\")", 1, 50, 20, 2, 0, 0, 0, "New", ""},
      {"\\btn(64,24,$02,\"New\")", 1, 64, 24, 2, 0, 0, 0, "New", ""},
      {"\\btn(64,24,$4,\"B\",er=50)", 1, 64, 24, 4, 40, 0, 0, "B", ""},
      {"\\btn($4,\"Button 3\",0,,er=12)", 1, 50, 20, 4, 12, 0, 0, "Button 3", ""},
      {"\\btn($4,\"R\")", 1, 50, 20, 4, 8, 0, 0, "R", ""},
      {"\\btn($1,,59,pn=2,op=3)", 1, 50, 20, 1, 0, 3, 59, "", "pn=2"},
      {"\\btn($1,\"C\",13,led(1,1),op=1,xx=5)", 1, 50, 20, 1, 0, 1, 13, "C", "led(1,1)"},
      {"\\btn(64,24)", 0, 64, 24, 1, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    Button(0, 0, 0, 50, 20, c.format);
    Show();
    const ButtonStruct* b = BTN_ForLine(0);
    // Show has already parsed the line into b. The second parse works on a copy and serves to get
    // the return value; it reads from the global cursor, which must first be put back to the start
    // of the format. Width and height end up in the page's line, not in the button.
    ButtonStruct copy = *b;
    IntpCursor = Page.lines[0].cmd.u.displ.format;
    EXPECT_EQ(BTN_Parse(&copy), c.result) << c.format;
    EXPECT_EQ(Page.lines[0].cmd.u.displ.width, c.width) << c.format;
    EXPECT_EQ(Page.lines[0].cmd.u.displ.height, c.height) << c.format;
    EXPECT_EQ(b->style, c.style) << c.format;
    EXPECT_EQ(b->radius, c.radius) << c.format;
    EXPECT_EQ(b->options, c.options) << c.format;
    EXPECT_EQ(b->hotKey, c.hotKey) << c.format;
    EXPECT_STREQ(b->caption, c.caption) << c.format;
    EXPECT_STREQ(b->reaction, c.reaction) << c.format;
  }
}

TEST_F(ButtonTest, FramedButtonFillsFramesAndCentresItsCaption) {
  Button(0, 0, 0, 64, 24, "\\btn($1,\"OK\")");
  Show();
  uint32_t fg = Color565(0), bg = Color565(7);
  EXPECT_EQ(CountPixels(0, 0, 0, 63, 0, bg), 64) << "the outermost row is background";
  EXPECT_EQ(CountPixels(0, 1, 1, 62, 1, fg), 62) << "top edge of the frame";
  EXPECT_EQ(CountPixels(0, 1, 22, 62, 22, fg), 62) << "bottom edge";
  EXPECT_EQ(CountPixels(0, 1, 2, 1, 21, fg), 20) << "left edge";
  EXPECT_EQ(CountPixels(0, 62, 2, 62, 21, fg), 20) << "right edge";
  // The area starts inside the frame, whose pixels have the caption's colour and would otherwise
  // stretch the box. The gaps on opposite sides may differ by 6 pixels across and 2 down.
  Rect text = Extent(2, 2, 61, 21, fg);
  ASSERT_LE(text.x1, text.x2) << "a caption is drawn";
  EXPECT_NEAR(text.x1 - 2, 61 - text.x2, 6) << "centred across";
  EXPECT_NEAR(text.y1 - 2, 21 - text.y2, 2) << "centred down";
}

// The round-rect button's gradient box goes into the frame buffers its line's draw mode writes, as
// the driver's own boxes do: both, only the second or only the first.
TEST_F(ButtonTest, RoundRectHonoursTheLinesDrawMode) {
  struct Case {
    int lineMode;
    bool first, second;   // the fill colour shows in buffer 1 / buffer 2
  } cases[] = {{0, true, true}, {2, false, true}, {1, true, false}};
  uint32_t fill = Color565(4);
  for (const Case& c : cases) {
    // The empty caption leaves the fill visible at the centre, which is (8 + 32, 8 + 12) = (40,
    // 20).
    Button(0, 8, 8, 64, 24, "\\btn($4,\"\")", 0, 4).drawMode = uint8_t(c.lineMode);
    Show();
    EXPECT_EQ(PixelAt(0, 40, 20) == fill, c.first) << "draw mode " << c.lineMode;
    EXPECT_EQ(PixelAt(1, 40, 20) == fill, c.second) << "draw mode " << c.lineMode;
  }
}

TEST_F(ButtonTest, PercentSignsAreDrawnAndWideCaptionsShrink) {
  Button(0, 0, 0, 64, 24, "\\btn($0,\"%\")");
  // The blank caption is the control: it has no pixels in the text colour, so those counted in the
  // first button come from the percent sign and not from the box.
  Button(1, 80, 0, 64, 24, "\\btn($0,\" \")");
  EEP_DisplDef& wide = Button(2, 0, 40, 64, 24, "\\btn($1,\"Wide\")");
  // 48 asks for three times the font size, too wide for a 64-pixel button, so the drawn text has
  // to come out smaller.
  wide.zoomX = wide.zoomY = 48;
  Show();
  uint32_t fg = Color565(0);
  EXPECT_GT(CountPixels(0, 0, 0, 63, 23, fg), 0) << "the percent sign";
  EXPECT_EQ(CountPixels(0, 80, 0, 143, 23, fg), 0);
  Rect text = Extent(2, 42, 61, 61, fg);
  EXPECT_LT(text.y2 - text.y1 + 1, 20) << "shrunk below three times the font's height";
  EXPECT_GT(text.x1, 2) << "the caption fits with room at its sides";
  EXPECT_LT(text.x2, 61);
}

TEST_F(ButtonTest, PressedButtonsSwapToComplementaryColoursAndHotKeysSelectThem) {
  Button(0, 0, 0, 64, 24, "\\btn($1,\"A\",59)", 7, 1);
  Button(1, 80, 0, 64, 24, "\\btn($1,\"B\",60)", 7, 1);
  Show();
  // (1, 1) lies on the frame and (3, 3) in the fill; x = 83 is the same fill spot in the second
  // button. A pressed colour is 7 minus the normal one: 7 becomes 0 and 1 becomes 6.
  EXPECT_EQ(PixelAt(0, 1, 1), Color565(7));
  EXPECT_EQ(PixelAt(0, 3, 3), Color565(1));
  INTP_RunCommandText("bs=59", 0);
  // The command selects the button by its hot key; the pixels are checked after the page update
  // has redrawn it.
  UpdatePage(PAGE_REASON_APP);
  EXPECT_EQ(PixelAt(0, 1, 1), Color565(0)) << "white frame becomes black";
  EXPECT_EQ(PixelAt(0, 3, 3), Color565(6)) << "blue fill becomes yellow";
  EXPECT_EQ(PixelAt(0, 83, 3), Color565(1));
  INTP_RunCommandText("bs=60", 0);
  UpdatePage(PAGE_REASON_APP);
  EXPECT_EQ(PixelAt(0, 3, 3), Color565(1)) << "the one pressed before is released";
  EXPECT_EQ(PixelAt(0, 83, 3), Color565(6));
}

TEST_F(ButtonTest, ToggleFlipsOnlyCheckButtons) {
  Button(0, 0, 0, 64, 24, "\\btn($1,\"Plain\")");
  Button(1, 0, 30, 64, 24, "\\btn($1,\"Check\",op=1)");
  Show();
  // Both buttons show the same variable, so its value tells whether a toggle took effect. The
  // plain one returns 0 and leaves it; with op=1 it goes from 0 to 1 and back.
  SetVar(0, 0);
  EXPECT_EQ(BTN_Toggle(1, 0, BTN_ForLine(0)), 0);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 0);
  UpdatePage(PAGE_REASON_APP);
  EXPECT_EQ(BTN_Toggle(1, 1, BTN_ForLine(1)), 1);
  EXPECT_EQ(VAR_GetVals(0)->intValue, 1);
  UpdatePage(PAGE_REASON_APP);
  BTN_Toggle(1, 1, BTN_ForLine(1));
  EXPECT_EQ(VAR_GetVals(0)->intValue, 0);
}

TEST_F(ButtonTest, WriteOptionsAppendsOnlyWhatDiffersFromTheDefaults) {
  ButtonStruct b;
  BTN_Init(&b, -1);
  char text[64] = "";
  b.style = 1, b.radius = 8, b.options = 1;
  // The result is the number of characters written, 5 for ",op=1". Radius 8 is left out here,
  // while 12 is written for style 4 below.
  EXPECT_EQ(BTN_WriteOptions(&b, text, text + sizeof text), 5);
  EXPECT_STREQ(text, ",op=1");
  b.style = 4, b.radius = 12, b.options = 0;
  BTN_WriteOptions(&b, text, text + sizeof text);
  EXPECT_STREQ(text, ",er=12");
  // The last argument is the end of the buffer. ",er=12" and its terminator need 7 bytes, but the
  // function wants more room in reserve and refuses 20.
  EXPECT_EQ(BTN_WriteOptions(&b, text, text + 20), 0) << "20 bytes are too few";
}

}  // namespace
