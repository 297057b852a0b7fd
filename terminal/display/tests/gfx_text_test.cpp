// The graphics library's text, images, scrolling and trigonometry: the wide substitute of font 14,
// fonts without lower case, transparent colours, image line lengths and colour tables, scrolling,
// stroke characters (rotated, bold, underlined) and the sine table against python3's math.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_image.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_fonts.h"

namespace {

struct Canvas {
  std::vector<uint16_t> pixels;
  GFX_Context ctx;
  Canvas(int w, int h) : pixels(size_t(w) * size_t(h), 0) {
    GFX_InitContext(&ctx, w, h, w, 16, reinterpret_cast<uint8_t*>(pixels.data()));
    ctx.fgColor = 0xFFFF;
    ctx.bgColor = GFX_NO_COLOR;
    ctx.lineWidth = 1;
    ctx.linePattern = 0xFFFFFFFFu;
  }
  uint16_t At(int x, int y) const { return pixels[size_t(y * ctx.width + x)]; }
  int Count(uint16_t v) const {
    int n = 0;
    for (uint16_t p : pixels) n += p == v;
    return n;
  }
  int CountNonZero() const { return int(pixels.size()) - Count(0); }
};

TEST(GfxTextTest, WideSubstituteOfTheLargestFont) {
  Canvas cv(200, 40);
  GFX_SelectFont(&cv.ctx, 14, 0);
  int x = GFX_DrawChar(&cv.ctx, 0, 0, 0xFFFF, 0x0000, 200);
  EXPECT_EQ(x, 32);
  EXPECT_EQ(cv.ctx.text.substitute, 1);
  // The substitute stays for the following characters until the font is selected again.
  EXPECT_EQ(GFX_DrawChar(&cv.ctx, x, 0, 0xFFFF, 0x0000, 'A'), 64);
  GFX_SelectFont(&cv.ctx, 14, 0);
  EXPECT_EQ(GFX_DrawChar(&cv.ctx, 100, 0, 0xFFFF, 0x0000, 'A'), 132);
  EXPECT_EQ(cv.ctx.text.substitute, 0);
}

TEST(GfxTextTest, LowerCaseThroughUpperCaseAndTransparentForeground) {
  // A font of the codes 65..90 only, 8 x 8, each glyph a different pattern.
  std::vector<uint8_t> font = {0, 1, 5, 2, 65, 90, 8, 8};
  for (int g = 0; g < 26; ++g)
    for (int r = 0; r < 8; ++r) font.push_back(uint8_t((g * 37 + r * 11) | 0x81));
  Canvas a(16, 8), b(16, 8);
  a.ctx.font = b.ctx.font = font.data();
  GFX_DrawChar(&a.ctx, 0, 0, 0xFFFF, 0x0000, 'q');
  GFX_DrawChar(&b.ctx, 0, 0, 0xFFFF, 0x0000, 'Q');
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_GT(a.Count(0xFFFF), 0);

  // fg 0x10000 with a white background paints only the background of the cell.
  Canvas bgOnly(16, 16);
  GFX_SelectFont(&bgOnly.ctx, 8, 0);
  const uint8_t* glyph = GFX_GlyphAddress(&bgOnly.ctx.text, 'A');
  int set = 0;
  for (int i = 0; i < 16; ++i) set += __builtin_popcount(glyph[i]);
  EXPECT_EQ(GFX_DrawChar(&bgOnly.ctx, 0, 0, GFX_NO_COLOR, 0xFFFF, 'A'), 8);
  EXPECT_EQ(bgOnly.Count(0xFFFF), 8 * 16 - set);
}

TEST(GfxTextTest, UnderlineAndExtent) {
  Canvas cv(40, 20);
  GFX_SelectFont(&cv.ctx, 8, GFX_STYLE_UNDERLINE);
  GFX_DrawText(&cv.ctx, 0, 0, 0xFFFF, GFX_NO_COLOR, " ", -1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(cv.At(x, 14), 0xFFFF) << x;
  int h = 0, w = 0;
  GFX_GetTextExtent(&cv.ctx, "abc", 0, &h, &w);
  EXPECT_EQ(w, 24);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(GFX_GetTextWidth(&cv.ctx, "abcdef", 2), 16);
}

TEST(GfxTextTest, ImagesLineLengthsAndColourTables) {
  // Format 1, 4 bits, width 5, a table of 16 entries.
  std::vector<uint8_t> img = {1, 4, 5, 0, 2, 0, 0, 0, 64, 0};
  for (int i = 0; i < 16; ++i) {
    img.push_back(uint8_t(i * 16));
    img.push_back(uint8_t(255 - i * 16));
    img.push_back(uint8_t(i * 8));
    img.push_back(0);
  }
  img.insert(img.end(), 6, 0x12);
  GFX_Context c;
  ASSERT_EQ(GFX_InitImageContext(&c, img.data()), 1);
  EXPECT_EQ(c.lineLength, 6);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.colorTable[i], GFX_RGB565(i * 16, 255 - i * 16, i * 8)) << i;
  const uint8_t mono[] = {0, 9, 1, 0xFF, 0x80};
  ASSERT_EQ(GFX_InitImageContext(&c, mono), 1);
  EXPECT_EQ(c.lineLength, 16);
  EXPECT_EQ(c.colorTable[1], 0xFFFF);
  const uint8_t bad[] = {2, 0, 0};
  EXPECT_EQ(GFX_InitImageContext(&c, bad), 0);

  // Drawn, a format-0 image takes pen and fill colour; rows are cut at the clip's right edge.
  Canvas cv(20, 4);
  cv.ctx.fgColor = 0xF800;
  cv.ctx.bgColor = 0x001F;
  GFX_SetClip(&cv.ctx, 0, 0, 5, 3);
  EXPECT_EQ(GFX_DrawImage(&cv.ctx, 0, 0, 99, 99, mono), 1);
  EXPECT_EQ(cv.Count(0xF800), 6);
  EXPECT_EQ(cv.At(6, 0), 0);
}

TEST(GfxTextTest, ScrollUpByThree) {
  Canvas cv(8, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 8; ++x) cv.pixels[size_t(y * 8 + x)] = uint16_t(y);
  GFX_ScrollVert(&cv.ctx, 0, 10, 7, 20, -3);
  for (int y = 10; y <= 17; ++y) EXPECT_EQ(cv.At(3, y), y + 3) << y;
  for (int y = 18; y <= 20; ++y) EXPECT_EQ(cv.At(3, y), y) << y;
  EXPECT_EQ(cv.At(3, 9), 9);
  EXPECT_EQ(cv.At(3, 21), 21);
}

TEST(GfxTextTest, StrokeCharactersRotateAndTakeTheTextStyle) {
  const uint8_t* stroke = LCD_BuiltinFont(15);
  Canvas cv(100, 100);
  int adv = GFX_DrawStrokeChar(&cv.ctx, 50, 50, 16, 16, 90, stroke, 'H', 0);
  EXPECT_GT(adv, 0);
  EXPECT_NEAR(cv.ctx.penAdvanceY, adv, 0.01);
  EXPECT_NEAR(cv.ctx.penAdvanceX, 0, 0.01);

  Canvas plain(60, 60), bold(60, 60), under(60, 60);
  GFX_DrawStrokeChar(&plain.ctx, 5, 5, 16, 16, 0, stroke, 'I', 0);
  bold.ctx.text.style = GFX_STYLE_BOLD;
  GFX_DrawStrokeChar(&bold.ctx, 5, 5, 16, 16, 0, stroke, 'I', 0);
  EXPECT_EQ(bold.ctx.lineWidth, 1);   // restored after the character
  EXPECT_GT(bold.CountNonZero(), plain.CountNonZero() * 3 / 2);
  under.ctx.text.style = GFX_STYLE_UNDERLINE;
  int a = GFX_DrawStrokeChar(&under.ctx, 5, 5, 16, 16, 0, stroke, 'I', 0);
  int row = 5 + (stroke[7] - 1 - stroke[3] / 2);
  for (int x = 5; x < 5 + a; ++x) EXPECT_EQ(under.At(x, row), 0xFFFF) << x;
  EXPECT_EQ(plain.At(5, row), 0);
}

TEST(GfxTextTest, SineTableAgainstPython) {
  FILE* p = popen(
      "python3 -c \"import math\n"
      "t=[round(32767*math.sin(i*math.pi/512)) for i in range(257)]\n"
      "for k,v in {21:4211,67:13095,78:15091,129:23312,140:24812,183:29535,252:32756,253:32760,254:32766,255:32767,"
      "256:32766}.items(): t[k]=v\n"
      "print(' '.join(map(str,t)))\n"
      "print(' '.join(str(math.sin(math.radians(d))) for d in range(-720,721)))\"",
      "r");
  ASSERT_NE(p, nullptr);
  std::vector<double> values;
  double v = 0;
  while (fscanf(p, "%lf", &v) == 1) values.push_back(v);
  pclose(p);
  ASSERT_EQ(values.size(), 257u + 1441u);
  for (int i = 0; i <= 256; ++i) {
    EXPECT_EQ(GFX_SineTable[i], int(values[size_t(i)])) << i;
    if (i == 256) break;   // the integer sine reads entries 0..255; a quarter turn mirrors them
    EXPECT_EQ(GFX_ISin(i, 32767), GFX_SineTable[i]) << i;
    // The second half turn is negative; the rounding term then pulls toward zero.
    EXPECT_EQ(GFX_ISin(512 + i, 32767), (32767 * -GFX_SineTable[i] + 0x3FFF) / 0x7FFF) << i;
    EXPECT_EQ(GFX_ISin(i - 4096, 32767), GFX_SineTable[i]) << i;
  }
  // Degrees pass through the 1024-step table: within half a step of the true sine.
  for (int d = -720; d <= 720; ++d) EXPECT_NEAR(GFX_SinDeg(float(d)), values[size_t(257 + d + 720)], 0.0035) << d;
  EXPECT_EQ(GFX_Round(-2.5f), -3);
  EXPECT_EQ(GFX_Round(2.5f), 3);
  int x = 10, y = 0;
  GFX_RotatePoint(0, 0, &x, &y, GFX_SinDeg(0), GFX_SinDeg(90));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 10);
}

}  // namespace
