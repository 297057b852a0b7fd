// The graphics library's contexts and primitives on contexts of their own pixels: refused depths and
// clips, fills, patterned and wide lines, dots, round boxes, ellipses, the untouched 1- and 4-bit
// contexts and the scaled copy.
#include <gtest/gtest.h>

#include <vector>

#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_copy.h"

namespace {

struct Canvas {
  std::vector<uint8_t> pixels;
  GFX_Context ctx;
  Canvas(int w, int h, int bpp) : pixels(size_t(w) * size_t(h) * 2 + 16, 0) {
    EXPECT_EQ(GFX_InitContext(&ctx, w, h, w, bpp, pixels.data()), 1);
    ctx.fgColor = 0xFFFF;
    ctx.bgColor = 0xF800;
    ctx.lineWidth = 1;
    ctx.linePattern = 0xFFFFFFFFu;
  }
  uint32_t At(int x, int y) const {
    if (ctx.bitsPerPixel == 8) return pixels[size_t(y * ctx.lineLength + x)];
    size_t o = size_t(2 * (y * ctx.lineLength + x));
    return uint32_t(pixels[o] | pixels[o + 1] << 8);
  }
  int Count() const {
    int n = 0;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x) n += At(x, y) != 0;
    return n;
  }
  std::string Row(int y, int x1, int x2) const {
    std::string s;
    for (int x = x1; x <= x2; ++x) s += At(x, y) ? '#' : '.';
    return s;
  }
};

TEST(GfxContextTest, DepthsClipsAndAccessors) {
  GFX_Context c;
  uint8_t px[64] = {};
  EXPECT_EQ(GFX_InitContext(&c, 4, 4, 4, 2, px), 0);
  EXPECT_EQ(GFX_InitContext(&c, 4, 4, 4, 24, px), 0);
  for (int bpp : {1, 4, 8, 16}) EXPECT_EQ(GFX_InitContext(&c, 4, 4, 5, bpp, px), 1) << bpp;
  EXPECT_EQ(c.rowBytes, 10);
  EXPECT_EQ(c.marker, GFX_MARKER);
  EXPECT_EQ(c.keyColor, GFX_NO_KEY);

  Canvas cv(40, 30, 16);
  EXPECT_EQ(GFX_SetClip(&cv.ctx, 5, 5, 5, 20), 0);
  EXPECT_EQ(cv.ctx.clipRight, 39);
  EXPECT_EQ(GFX_SetClip(&cv.ctx, -5, 2, 100, 100), 1);
  EXPECT_EQ(cv.ctx.clipLeft, 0);
  EXPECT_EQ(cv.ctx.clipRight, 39);
  EXPECT_EQ(cv.ctx.clipBottom, 29);

  int32_t fg = -1, bg = -1;
  GFX_SetColors(&cv.ctx, 0x1234, 0x5678);
  GFX_GetColors(&cv.ctx, &fg, &bg);
  EXPECT_EQ(fg, 0x1234);
  EXPECT_EQ(bg, 0x5678);
  EXPECT_EQ(GFX_GetFgColor(nullptr), 0);
  EXPECT_EQ(GFX_GetBgColor(nullptr), 0xFFFF);
  EXPECT_EQ(GFX_SetLinePattern(nullptr, 5), 0xFFFFFFFFu);
  EXPECT_EQ(GFX_Expand332[7], 0xF800);
  EXPECT_EQ(GFX_Expand332[255], 0xFFFF);
  EXPECT_EQ(GFX_RGB565To332(0xFFFF), 0xFF);
}

TEST(GfxContextTest, FilledRectanglesAtEachDepth) {
  for (int bpp : {8, 16}) {
    SCOPED_TRACE(bpp);
    const int corners[4][4] = {{3, 4, 10, 8}, {10, 8, 3, 4}, {10, 4, 3, 8}, {3, 8, 10, 4}};
    Canvas first(20, 12, bpp);
    GFX_FillRect(&first.ctx, 3, 4, 10, 8, 0xFFFF);
    EXPECT_EQ(first.Count(), 8 * 5);
    for (const auto& c : corners) {
      Canvas cv(20, 12, bpp);
      GFX_FillRect(&cv.ctx, c[0], c[1], c[2], c[3], 0xFFFF);
      EXPECT_EQ(cv.pixels, first.pixels);
    }
    // No colour draws nothing; a rectangle outside the clip lands on the nearest clip edge.
    Canvas none(20, 12, bpp);
    GFX_FillRect(&none.ctx, 0, 0, 19, 11, GFX_NO_COLOR);
    EXPECT_EQ(none.Count(), 0);
    GFX_SetClip(&none.ctx, 2, 2, 9, 9);
    GFX_FillRect(&none.ctx, 15, 3, 18, 4, 0xFFFF);
    EXPECT_EQ(none.Count(), 2);
    EXPECT_NE(none.At(9, 3), 0u);
  }
}

TEST(GfxContextTest, PatternedLines) {
  Canvas cv(64, 64, 16);
  GFX_SetClip(&cv.ctx, 10, 10, 60, 60);
  // The start point outside the clip: the plain patterned line draws nothing, GFX_Line draws it clipped.
  EXPECT_EQ(GFX_DrawLinePattern(&cv.ctx, 0, 20, 40, 20, 0xFFFF, 0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(cv.Count(), 0);
  GFX_Line(&cv.ctx, 0, 20, 40, 20);
  EXPECT_EQ(cv.Count(), 31);
  EXPECT_EQ(cv.At(9, 20), 0u);
  EXPECT_NE(cv.At(10, 20), 0u);

  // Odd bits set: the start point is plotted, then every second pixel.
  Canvas odd(40, 8, 16);
  GFX_DrawLinePattern(&odd.ctx, 0, 1, 9, 1, 0xFFFF, 0xAAAAAAAAu, 0);
  EXPECT_EQ(odd.Row(1, 0, 9), "#.#.#.#.#.");

  // 0xF0F0 on a flat line: a first gap of 3, then 4 on and 4 off all along.
  Canvas flat(40, 4, 16);
  GFX_DrawLinePattern(&flat.ctx, 0, 1, 35, 1, 0xFFFF, 0xF0F0u, 0);
  EXPECT_EQ(flat.Row(1, 0, 35), "...####....####....####....####....#");
  // On a steep line the pattern rotates through all 32 bits: two dashes, then 16 empty pixels.
  Canvas steep(4, 70, 16);
  GFX_DrawLinePattern(&steep.ctx, 1, 0, 1, 63, 0xFFFF, 0xF0F0u, 0);
  std::string column;
  for (int y = 0; y < 64; ++y) column += steep.At(1, y) ? '#' : '.';
  const std::string period = "...####....####.................";
  EXPECT_EQ(column, period + period);
  EXPECT_EQ(column.substr(0, 32), column.substr(32, 32));

  // skipFirst leaves the start pixel alone; the further pixels of a flat line drain bits 16..31.
  Canvas skip(20, 4, 16);
  EXPECT_EQ(GFX_DrawLinePattern(&skip.ctx, 0, 1, 4, 1, 0xFFFF, 0xFFFFFFFFu, 1), 0x0FFFFFFFu);
  EXPECT_EQ(skip.Row(1, 0, 5), ".####.");
}

TEST(GfxContextTest, DotsAndWideLinesStayInTheClip) {
  Canvas cv(20, 20, 16);
  GFX_SetClip(&cv.ctx, 5, 5, 15, 15);
  GFX_Dot(&cv.ctx, 5, 5, 3, 0xFFFF);
  EXPECT_EQ(cv.Count(), 4);
  EXPECT_NE(cv.At(6, 6), 0u);
  EXPECT_EQ(cv.At(4, 4), 0u);
  GFX_Dot(&cv.ctx, 4, 10, 3, 0xFFFF);   // centre outside: nothing
  EXPECT_EQ(cv.Count(), 4);
  Canvas wide(40, 40, 16);
  GFX_SetClip(&wide.ctx, 10, 10, 30, 30);
  wide.ctx.lineWidth = 6;
  GFX_Line(&wide.ctx, 0, 20, 39, 20);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (wide.At(x, y)) {
        EXPECT_TRUE(x >= 10 && x <= 30 && y >= 10 && y <= 30) << x << "," << y;
      }
    }
  EXPECT_NE(wide.At(20, 17), 0u);
}

TEST(GfxContextTest, RoundBoxesAndEllipses) {
  Canvas big(40, 30, 16);
  GFX_GradientRoundBox(&big.ctx, 0, 0, 29, 19, 100, 0xFFFF, 0xFFFF, GFX_NO_COLOR);
  Canvas ten(40, 30, 16);
  GFX_GradientRoundBox(&ten.ctx, 0, 0, 29, 19, 10, 0xFFFF, 0xFFFF, GFX_NO_COLOR);
  EXPECT_EQ(big.pixels, ten.pixels);
  EXPECT_EQ(big.Row(10, 0, 31), "##############################..");   // a middle row spans x1..x2
  EXPECT_EQ(big.At(0, 0), 0u);                                            // corners are cut
  // Equal colours: one colour on every row; a gradient changes from row to row.
  for (int y = 0; y < 20; ++y) EXPECT_EQ(big.At(15, y), 0xFFFFu);
  Canvas grad(40, 30, 16);
  GFX_GradientRoundBox(&grad.ctx, 0, 0, 29, 19, 4, 0x0000, 0xFFFF, GFX_NO_COLOR);
  EXPECT_EQ(grad.At(15, 19), 0xFFFFu);
  EXPECT_LT(grad.At(15, 5), grad.At(15, 15));

  Canvas circle(60, 60, 16), ellipse(60, 60, 16);
  GFX_FillEllipse(&circle.ctx, 30, 30, 20, 0);
  GFX_FillEllipse(&ellipse.ctx, 30, 30, 20, 20);
  EXPECT_EQ(circle.pixels, ellipse.pixels);
  EXPECT_NEAR(circle.Count(), 3.14159 * 20.5 * 20.5, 80);
  EXPECT_EQ(circle.Row(30, 9, 51), ".#########################################.");
}

TEST(GfxContextTest, OneAndFourBitContextsStayUnchanged) {
  for (int bpp : {1, 4}) {
    std::vector<uint8_t> px(200, 0x5A);
    GFX_Context c;
    GFX_InitContext(&c, 16, 16, 16, bpp, px.data());
    c.fgColor = c.bgColor = 0xFFFF;
    c.lineWidth = 1;
    c.linePattern = 0xFFFFFFFFu;
    GFX_FillRect(&c, 0, 0, 15, 15, 0);
    GFX_Line(&c, 0, 0, 15, 15);
    GFX_Dot(&c, 3, 3, 6, 0);
    GFX_FillEllipse(&c, 8, 8, 5, 5);
    GFX_GradientRoundBox(&c, 0, 0, 15, 15, 3, 0, 0, 0);
    GFX_HLine(&c, 0, 2, 10, 0);
    GFX_VLine(&c, 2, 0, 10, 0);
    EXPECT_EQ(px, std::vector<uint8_t>(200, 0x5A)) << bpp;
  }
}

TEST(GfxContextTest, StretchCopyDoublesAndStaysInsideSourceAndClip) {
  // An 8 x 8 one-bit checkerboard scaled to 16 x 16.
  uint8_t bits[8];
  for (int i = 0; i < 8; ++i) bits[i] = i & 1 ? 0x55 : 0xAA;
  GFX_Context src;
  GFX_InitContext(&src, 8, 8, 8, 1, bits);
  src.colorTable[0] = 0x0000;
  src.colorTable[1] = 0xFFFF;
  Canvas dst(32, 32, 16);
  GFX_SetClip(&dst.ctx, 0, 4, 31, 31);
  EXPECT_EQ(GFX_StretchCopy(&src, &dst.ctx, nullptr, 0, 0, 7, 7, 0, 0, 15, 15), 1);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(dst.Row(y, 0, 15), "................") << y;
  EXPECT_EQ(dst.Row(4, 0, 15), "##..##..##..##..");
  EXPECT_EQ(dst.Row(6, 0, 15), "..##..##..##..##");
  EXPECT_EQ(dst.Row(7, 0, 15), "..##..##..##..##");

  // A source rectangle far larger than the source reads nothing beyond it (checked under ASan
  // with a source that ends exactly at its last byte).
  std::vector<uint16_t> tight(4 * 4, 0xFFFF);
  GFX_Context s16;
  GFX_InitContext(&s16, 4, 4, 4, 16, reinterpret_cast<uint8_t*>(tight.data()));
  Canvas out(40, 40, 16);
  EXPECT_EQ(GFX_StretchCopy(&s16, &out.ctx, nullptr, -10, -10, 100, 100, 0, 0, 39, 39), 1);
  EXPECT_EQ(out.Count(), 40 * 40);
  // A key colour leaves those pixels alone.
  s16.keyColor = 0xFFFF;
  Canvas keyed(8, 8, 16);
  GFX_StretchCopy(&s16, &keyed.ctx, nullptr, 0, 0, -1, -1, 0, 0, 7, 7);
  EXPECT_EQ(keyed.Count(), 0);
}

TEST(GfxContextTest, UnscaledCopyConvertsFormats) {
  uint8_t bits[2] = {0xC0, 0x80};
  GFX_Context src;
  GFX_InitContext(&src, 2, 2, 8, 1, bits);
  src.colorTable[0] = 0x001F;
  src.colorTable[1] = 0xF800;
  Canvas d16(4, 4, 16), d8(4, 4, 8);
  EXPECT_EQ(GFX_CopyContext(&src, &d16.ctx, 1, 1, 3, 3), 1);
  EXPECT_EQ(d16.At(1, 1), 0xF800u);
  EXPECT_EQ(d16.At(2, 2), 0x001Fu);
  EXPECT_EQ(d16.At(3, 3), 0u);   // only the source's 2 x 2 pixels
  EXPECT_EQ(GFX_CopyContext(&src, &d8.ctx, 0, 0, 1, 1), 1);
  EXPECT_EQ(d8.At(0, 0), GFX_RGB565To332(0xF800));
  EXPECT_EQ(GFX_CopyContext(&d16.ctx, &src, 0, 0, 1, 1), 0);   // 1 <- 16 is no pair
}

}  // namespace
