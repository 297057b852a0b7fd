/*
 * Checks the LCD drawing and colour code by drawing into a display held in memory and comparing
 * exact pixels. A drawing case starts with FreshLcd, which takes width, height and depth, then
 * calls the driver and reads back through PixelAt, CountPixels or RowPixels. The driver keeps its
 * clip window, zoom, bitmap and transparent key in shared state, so cases that change them call
 * FreshLcd again before the next picture. Image tests either fill LcdState.bitmap themselves
 * before LCD_BlitBitmap or let LCD_DrawIcon parse a header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_images.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {

// Returns the columns of row y whose pixel is not zero, in rising order with both ends included.
// The value itself is lost, so this suits tests of shape rather than colour.
std::vector<int> RowPixels(int y, int x1, int x2) {
  std::vector<int> xs;
  for (int x = x1; x <= x2; ++x)
    if (PixelAt(0, x, y)) xs.push_back(x);
  return xs;
}

TEST(LcdLines, DashPatternsAndFlags) {
  FreshLcd(128, 64, 1);
  // The top pattern bit belongs to the first pixel: 0xAAAA starts 1010, so even columns are drawn.
  uint16_t rest = LCD_DrawLine(0, 0, 9, 0, 1, 0xAAAA, 0);
  EXPECT_EQ(RowPixels(0, 0, 20), (std::vector<int>{0, 2, 4, 6, 8}));
  LCD_DrawLine(10, 0, 13, 0, 1, rest, 0);
  EXPECT_EQ(RowPixels(0, 10, 20), (std::vector<int>{10, 12})) << "the returned pattern continues the dashes";
  LCD_DrawLine(0, 2, 9, 2, 1, 0x5555, 0);
  EXPECT_EQ(RowPixels(2, 0, 20), (std::vector<int>{1, 3, 5, 7, 9}));
  // Flag 1 leaves out the first pixel, so x = 0 stays empty and 1 to 9 are drawn.
  LCD_DrawLine(0, 4, 9, 4, 1, 0xFFFF, 1);
  EXPECT_EQ(RowPixels(4, 0, 0).size(), 0u);
  EXPECT_EQ(RowPixels(4, 1, 9).size(), 9u);
  // The row is filled first because on an empty row a skipped gap and a gap drawn inverted would
  // look the same.
  LCD_FillBox(0, 6, 9, 6, 0xFF, 0xFF);
  LCD_DrawLine(0, 6, 9, 6, 1, 0xAAAA, 2);
  EXPECT_EQ(RowPixels(6, 0, 9), (std::vector<int>{0, 2, 4, 6, 8})) << "gaps drawn inverted";
  LCD_DrawLine(5, 10, 5, 10, 1, 0xFFFF, 0);
  EXPECT_EQ(RowPixels(10, 0, 20), (std::vector<int>{5}));
}

TEST(LcdLines, PensAndSteepLines) {
  FreshLcd(128, 64, 1);
  LCD_DrawPen(0, 0, 3);
  // A full 3 by 3 square centred on the corner would leave four pixels on screen, so a count of
  // three shows that this pen is not square.
  EXPECT_EQ(CountPixels(0, 0, 0, 5, 5, 1), 3);
  EXPECT_EQ(PixelAt(0, 1, 0), 1u);
  EXPECT_EQ(PixelAt(0, 0, 1), 1u);
  FreshLcd(128, 64, 1);
  LCD_DrawPen(10, 10, 5);
  EXPECT_EQ(CountPixels(0, 8, 8, 12, 12, 1), 25);
  FreshLcd(128, 64, 1);
  LCD_DrawLine(3, 2, 7, 40, 1, 0xFFFF, 0);
  for (int y = 2; y <= 40; ++y) EXPECT_EQ(RowPixels(y, 0, 20).size(), 1u) << y;
  EXPECT_EQ(PixelAt(0, 7, 40), 1u);
  FreshLcd(128, 64, 1);
  LCD_SetClipWindowXY(10, 10, 20, 20);
  LCD_DrawLine(-100, 15, 300, 15, 4, 0xFFFF, 0);
  // Clip edges are inclusive: columns 10 to 20 make 11, times a thickness of 4 rows.
  EXPECT_EQ(CountPixels(0, 0, 0, 127, 63, 1), 11 * 4);
}

TEST(LcdLines, SineAndEllipse) {
  EXPECT_EQ(LCD_Sin(256, 1000), 1000);
  EXPECT_EQ(LCD_Sin(0, 1000), 0);
  // A full turn is 1024 steps. The negative peak is -999, not -1000, and -256 wraps to the same
  // angle as 768.
  EXPECT_EQ(LCD_Sin(768, 1000), -999);
  EXPECT_EQ(LCD_Sin(-256, 1000), -999);
  FreshLcd(128, 64, 1);
  LCD_DrawEllipse(10, 10, 30, 20, 1);
  EXPECT_EQ(PixelAt(0, 20, 20), 1u);
  // Equal counts for the screen and the bounding box prove that nothing was drawn outside the box.
  EXPECT_EQ(CountPixels(0, 0, 0, 127, 63, 1), CountPixels(0, 10, 10, 30, 20, 1));
  EXPECT_GE(CountPixels(0, 10, 10, 30, 20, 1), 40);
  FreshLcd(128, 64, 16);
  LCD_FillEllipse(50, 30, 10, 8, 0, 0, 127, 63, 0xF800);
  EXPECT_EQ(PixelAt(1, 50, 30), 0xF800u);
  EXPECT_EQ(PixelAt(1, 50, 22), 0xF800u);
  EXPECT_EQ(PixelAt(1, 61, 30), 0u);
  EXPECT_EQ(PixelAt(1, 40, 22), 0u);
}

TEST(LcdLines, GradientAndColorConversions) {
  FreshLcd(64, 32, 16);
  LCD_FillGradient(0, 0, 20, 10, 0, 0x0000, 0xFFFF);
  EXPECT_EQ(CountPixels(0, 0, 10, 20, 10, 0xFFFF), 21);
  for (int x = 0; x <= 20; x += 2) EXPECT_EQ(PixelAt(0, x, 0), 0u) << x;
  FreshLcd(64, 32, 1);
  LCD_FillGradient(0, 0, 20, 10, 0, 0x0000, 0xFFFF);
  EXPECT_EQ(CountPixels(0, 0, 0, 63, 31, 1), 0) << "no gradient below 4 bpp";
  int r, g, b;
  LCD_ColorToRgb(0xFFFF, 16, &r, &g, &b);
  EXPECT_EQ(r + g + b, 765);
  LCD_ColorToRgb(0x07, 8, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // Components are clamped before packing: 300 becomes 255 and -5 becomes 0, giving full red and
  // blue.
  EXPECT_EQ(LCD_RgbToPixel(16, 300, -5, 255), 0xF81Fu);
  EXPECT_EQ(LCD_RgbToPixel(8, 255, 255, 255), 0xFFu);
  ClipRect c;
  ClipRect_Set(&c, 0, 0, 9, 9);
  int x1 = -10, y1 = 5, x2 = 20, y2 = 5;
  EXPECT_EQ(ClipRect_ClipLine(&c, &x1, &y1, &x2, &y2), 1);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 9);
  EXPECT_EQ(y1, 5);
  x1 = -10, y1 = -5, x2 = -1, y2 = -1;
  EXPECT_EQ(ClipRect_ClipLine(&c, &x1, &y1, &x2, &y2), 0);
  // A line wholly outside returns 0 and its x1 is left as it was.
  EXPECT_EQ(x1, -10);
}

TEST(LcdImages, IconsAndRefusals) {
  FreshLcd(64, 32, 1);
  uint8_t icon0[3 + 8] = {0, 8, 8, 0x80};
  EXPECT_EQ(LCD_DrawIcon(4, 4, 0, icon0), 1);
  EXPECT_EQ(CountPixels(0, 0, 0, 63, 31, 1), 1);
  EXPECT_EQ(PixelAt(0, 4, 4), 1u);
  uint8_t bad[] = {0, 0, 8, 0xFF};
  EXPECT_EQ(LCD_DrawIcon(0, 0, 0, bad), 0);
  uint8_t badHeight[] = {1, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0xFF};
  EXPECT_EQ(LCD_DrawIcon(0, 0, 0, badHeight), 0);
  uint8_t other[] = {7, 1, 1, 0xFF};
  EXPECT_EQ(LCD_DrawIcon(0, 0, 0, other), 0);
  EXPECT_EQ(LCD_DrawIcon(0, 0, 0, nullptr), 0);

  // Format 1 with a palette of 48 bytes: the rows start at byte 58.
  FreshLcd(64, 32, 16);
  std::vector<uint8_t> icon1(58 + 2, 0);
  // Depth 16, then width 1, height 1 and, after the two attribute bytes 7 and 9, palette size 48,
  // each of these sizes low byte first. 10 header bytes + 48 = 58.
  const uint8_t head[10] = {1, 16, 1, 0, 1, 0, 7, 9, 48, 0};
  std::memcpy(icon1.data(), head, 10);
  icon1[58] = 0x34, icon1[59] = 0x12;
  // 16-bit rows must start at an even address. Offset 58 is even, so aligning the buffer to 2 is
  // enough.
  alignas(2) uint8_t aligned[64];
  std::memcpy(aligned, icon1.data(), icon1.size());
  EXPECT_EQ(LCD_DrawIcon(3, 3, 0, aligned), 1);
  EXPECT_EQ(PixelAt(0, 3, 3), 0x1234u);
  EXPECT_EQ(LcdState.bitmap.attrA, 7);
  EXPECT_EQ(LcdState.bitmap.attrB, 9);
}

// Wide 1-bit images, zoomed and partly left of the screen, stay inside the frame buffer at every depth.
TEST(LcdImages, WideZoomedOneBitImages) {
  // 3000 pixels take 375 bytes a row, for 4 rows. Zoomed by 8 the image is 24000 wide, so x =
  // -5000 still covers the screen.
  std::vector<uint8_t> rows(3000 / 8 * 4, 0xA5);
  for (int bpp : {1, 4, 8, 16}) {
    FreshLcd(96, 40, bpp);
    LCD_SetZoom(8, 8);
    LcdState.bitmap = {rows.data(), 3000, 4, 1, 0, 0, 0, nullptr};
    for (int x : {-5000, -7, 0, 90}) LCD_BlitBitmap(x, 30);
    uint32_t fg = bpp == 1 ? 1 : LCD_ColorToPixel(0xFFFF, bpp);
    EXPECT_GT(CountPixels(0, 0, 30, 95, 39, fg), 0) << bpp;
  }
}

TEST(LcdImages, DeepImages) {
  FreshLcd(64, 32, 16);
  alignas(2) uint8_t pixels[4] = {0x00, 0xF8, 0x1F, 0x00};
  LcdState.bitmap = {pixels + 1, 1, 1, 16, 0, 0, 0, nullptr};
  LCD_BlitBitmap(0, 0);
  EXPECT_EQ(PixelAt(0, 0, 0), 0u) << "16-bit data at an odd address draws nothing";
  LcdState.bitmap = {pixels, 2, 1, 16, 0, 0, 0, nullptr};
  LCD_BlitBitmap(0, 0);
  EXPECT_EQ(PixelAt(0, 0, 0), 0xF800u);
  EXPECT_EQ(PixelAt(0, 1, 0), 0x001Fu);

  FreshLcd(64, 32, 8);
  uint8_t eight[4] = {0xFF, 0x07, 0xFF, 0xC0};
  LcdState.bitmap = {eight, 4, 1, 8, 0, 0, 0, nullptr};
  // The key is a 16-bit colour even at 8 bpp: white 0xFFFF matches the 0xFF pixels, which leave
  // the screen untouched.
  LcdState.transparentKey = 0xFFFF;
  LCD_BlitBitmap(0, 0);
  EXPECT_EQ(PixelAt(0, 0, 0), 0u);
  EXPECT_EQ(PixelAt(0, 1, 0), 0x07u);
  EXPECT_EQ(PixelAt(0, 2, 0), 0u);
  EXPECT_EQ(PixelAt(0, 3, 0), 0xC0u);

  FreshLcd(64, 32, 8);
  std::vector<uint8_t> ten(100, 0x07);
  LcdState.bitmap = {ten.data(), 10, 10, 8, 0, 0, 0, nullptr};
  LCD_SetZoom(2, 2);
  LCD_BlitBitmap(5, 5);
  EXPECT_EQ(CountPixels(0, 0, 0, 63, 31, 0x07), 400);
  EXPECT_EQ(CountPixels(0, 5, 5, 24, 24, 0x07), 400);

  FreshLcd(64, 32, 8);
  uint8_t four[8] = {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44};
  LCD_SetClipWindowXY(0, 0, 9, 31);
  LcdState.bitmap = {four, 16, 1, 4, 0, 0, 0, nullptr};
  LCD_BlitBitmap(2, 0);
  // The image would cover columns 2 to 17, but the window ends at 9, leaving 8 pixels.
  EXPECT_EQ(CountPixels(0, 0, 0, 63, 0, 0x07), 8) << "cut at the clip window's right edge";
}

TEST(LcdImages, NibbleCopyAtAnOddColumn) {
  FreshLcd(64, 32, 4);
  uint8_t* fb = const_cast<uint8_t*>(LCD_FrameBuffer(0));
  // Byte 1 holds columns 2 and 3, the left one in the high nibble. Drawing at column 3 must keep A
  // and replace B with 5, while C goes to the high nibble of byte 2.
  fb[1] = 0xAB;
  uint8_t four[1] = {0x5C};
  LcdState.bitmap = {four, 2, 1, 4, 0, 0, 0, nullptr};
  LCD_BlitBitmap(3, 0);
  EXPECT_EQ(fb[1], 0xA5);
  EXPECT_EQ(fb[2] >> 4, 0xC);
}

TEST(DisplayColors, Conversions) {
  FreshLcd(64, 32, 16);
  // With top byte 2 the value is a literal colour, blue in bits 16 to 23 and red in the low byte.
  EXPECT_EQ(ColorToRGB565(0x02FF0000), 0x001F);
  EXPECT_EQ(ColorToRGB565(0x020000FF), 0xF800);
  EXPECT_EQ(ColorToRGB565(0x010000FF), 0xFFFF);
  EXPECT_EQ(ColorToRGB565(14), 0xA1E0);
  EXPECT_EQ(ColorToRGB565(0x123), ColorToRGB565(3));
  EXPECT_EQ(RGB565ToColor(0x07E0), 2u);
  // With no matching index the result is a literal: red 2, green 17 and blue 20 scale to 0x10,
  // 0x44 and 0xA0.
  EXPECT_EQ(RGB565ToColor(0x1234), 0x02A04410u);
  EXPECT_EQ(ContrastColor(0), 0x027F7F7Fu);
  EXPECT_EQ(ContrastColor(7), 0x02AAAAAAu);
  EXPECT_EQ(InverseColor(0x02123456), 0x02EDCBA9u);
  EXPECT_EQ(InverseColor(1), 6u);
  EXPECT_EQ(InverseColor(11), 13u);
  EXPECT_EQ(InverseColor(COLOR_TRANSPARENT), COLOR_TRANSPARENT);
  EXPECT_EQ(RGB565ToColorRef(0xF800), 0x0000FFu);
  EXPECT_EQ(MakeRGBColor(1, 2, 3), 0x02030201u);
}

TEST(DisplayColors, TransparencyBecomesTheKey) {
  FreshLcd(64, 32, 16);
  // Makes the background white first, so the next call must replace it: a key equal to the white
  // foreground would hide the text too.
  SetDisplayColors(7, 7);
  SetDisplayColors(7, COLOR_TRANSPARENT);
  EXPECT_EQ(LcdState.fg, 0xFFFF);
  EXPECT_EQ(LcdState.bg, 0x0000);
  EXPECT_EQ(LcdState.transparentKey, 0x0000u);
  SetDisplayColors(4, 1);
  EXPECT_EQ(LcdState.transparentKey, LCD_NO_TRANSPARENT);
  SetDisplayColors(COLOR_TRANSPARENT, 1);
  EXPECT_EQ(LcdState.transparentKey, 0xF800u);
  SetDisplayColors(COLOR_TRANSPARENT, COLOR_TRANSPARENT);
  EXPECT_EQ(LcdState.bg, LcdState.fg) << "both transparent: the same key";
  EXPECT_EQ(LcdState.transparentKey, LcdState.fg);
}

}  // namespace
