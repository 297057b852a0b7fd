/*
 * Checks the LCD driver's geometry, clip window, colour conversion, box filling, draw modes,
 * blinking, saved state and screen clearing by reading the frame buffers back. The driver keeps
 * its state in the global LcdState, so each test begins with FreshLcd and sets colours, mode and
 * clip window before it draws. Results are read with PixelAt and CountPixels, or as raw bytes
 * where the bit layout matters; index 0 is the first buffer and index 1 the second. The blink
 * tests set TimState.lcdFlushCountdown to zero by hand, so that LCD_Flush acts at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "terminal/display/lcd_sim.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {

// The stride is width * depth / 8, so 100 pixels at 4 bits take 50 bytes, and 64 rows of them
// 3200. Two cases are adjusted by the driver: depth 2 ends as depth 1, and 801 x 900 is held at
// 800 x 800.
TEST(LcdDriver, GeometryPerDepth) {
  struct Case {
    int w, h, bpp, stride, pixelsPerRow;
    uint32_t size;
    int depthAfter;
  } cases[] = {{320, 240, 1, 40, 320, 9600, 1},           {800, 480, 16, 1600, 800, 768000, 16},
               {800, 800, 16, 1600, 800, 1280000, 16},     {320, 240, 2, 40, 320, 9600, 1},
               {100, 64, 4, 50, 100, 3200, 4},             {801, 900, 8, 800, 800, 640000, 8}};
  for (const Case& c : cases) {
    FreshLcd(c.w, c.h, c.bpp);
    SCOPED_TRACE(c.w * 1000 + c.bpp);
    EXPECT_EQ(LcdState.bytesPerRow, c.stride);
    EXPECT_EQ(LcdState.pixelsPerRow, c.pixelsPerRow);
    EXPECT_EQ(LcdState.fbSize, c.size);
    EXPECT_EQ(LCD_BitsPerPixel(), c.depthAfter);
  }
  EXPECT_EQ(LcdState.blinkPhase, 1) << "right after init buffer 2 is shown";
}

TEST(LcdDriver, ClipWindowClampsAndReports) {
  FreshLcd(800, 480, 16);
  // The rectangle leaves the screen at the left and right, and its bottom 1 lies above its top 3.
  // The window is still set, with the bottom moved to one below the top, and the return value 0
  // reports the correction.
  LCD_Rect r{-5, 3, 2000, 1};
  EXPECT_EQ(LCD_SetClipWindow(&r, 0), 0);
  LCD_Rect got;
  LCD_GetClipWindow(&got);
  EXPECT_EQ(got.x1, 0);
  EXPECT_EQ(got.y1, 3);
  EXPECT_EQ(got.x2, 799);
  EXPECT_EQ(got.y2, 4);
  EXPECT_EQ(LCD_SetClipWindowXY(10, 10, 20, 20), 1);
  LCD_SetFont(Font8x16);
  // Unit 2 counts in character cells, both ends included. With 8 x 16 cells, columns 1..2 become
  // pixels 8..23 and rows 1..2 become 16..47.
  LCD_Rect cells{1, 1, 2, 2};
  EXPECT_EQ(LCD_SetClipWindow(&cells, 2), 1);
  LCD_GetClipWindow(&got);
  EXPECT_EQ(got.x1, 8);
  EXPECT_EQ(got.y1, 16);
  EXPECT_EQ(got.x2, 23);
  EXPECT_EQ(got.y2, 47);
}

// An 8-bit pixel holds red in its low three bits and blue in its top two. At 4 bits the result is
// a palette index, and of two equally near entries the lower one wins; 16-bit colours pass
// through.
TEST(LcdDriver, ColorToPixel) {
  FreshLcd(320, 240, 4);
  EXPECT_EQ(LCD_ColorToPixel(0xF800, 8), 0x07u);
  EXPECT_EQ(LCD_ColorToPixel(0x001F, 8), 0xC0u);
  EXPECT_EQ(LCD_ColorToPixel(0xFFFF, 4), 7u) << "entry 15 ties with 7 and loses";
  EXPECT_EQ(LCD_ColorToPixel(0x07E0, 4), 2u);
  EXPECT_EQ(LCD_ColorToPixel(0x1234, 16), 0x1234u);
}

TEST(LcdDriver, BoxCornersInAnyOrder) {
  FreshLcd(64, 32, 16);
  LCD_FillBox(10, 10, 3, 3, 0xFF, 0x55);
  // The pixels are copied because the next FreshLcd and box work on the live frame buffer.
  std::vector<uint8_t> first(LCD_FrameBuffer(0), LCD_FrameBuffer(0) + LcdState.fbSize);
  FreshLcd(64, 32, 16);
  LCD_FillBox(3, 3, 10, 10, 0xFF, 0x55);
  EXPECT_EQ(0, std::memcmp(first.data(), LCD_FrameBuffer(0), first.size()));
}

TEST(LcdDriver, OneBitBoxSetsTheRightBits) {
  FreshLcd(320, 240, 1);
  EXPECT_EQ(LCD_FillBox(3, 0, 20, 1, 0xFF, 0xFF), 1);
  const uint8_t* fb = LCD_FrameBuffer(0);
  for (int row = 0; row < 2; ++row) {
    // The leftmost pixel is the top bit of a byte. Columns 3..20 therefore fill the low 5 bits of
    // byte 0, the whole of byte 1 and the top 5 bits of byte 2 (pixels 16..20).
    EXPECT_EQ(fb[row * 40 + 0], 0x1F);
    EXPECT_EQ(fb[row * 40 + 1], 0xFF);
    EXPECT_EQ(fb[row * 40 + 2], 0xF8);
    EXPECT_EQ(fb[row * 40 + 3], 0x00);
  }
}

// Two pixels share a byte at this depth, so a box that starts on an odd column must keep the other
// half of its first byte. The neighbours on both sides are checked for that reason.
TEST(LcdDriver, FourBitBoxFromAnOddColumn) {
  FreshLcd(320, 240, 4);
  LCD_SetBgColor(0x001F);   // index 1 around the box
  LCD_FillBox(0, 0, 15, 0, 0, 0);
  LCD_SetFgColor(0xF800);   // index 4
  LCD_FillBox(1, 0, 13, 0, 0xFF, 0xFF);
  EXPECT_EQ(PixelAt(0, 0, 0), 1u);
  for (int x = 1; x <= 13; ++x) EXPECT_EQ(PixelAt(0, x, 0), 4u) << x;
  EXPECT_EQ(PixelAt(0, 14, 0), 1u);
  EXPECT_EQ(PixelAt(0, 15, 0), 1u);
  FreshLcd(100, 8, 4);   // rows of 50 bytes
  LCD_SetFgColor(0xF800);
  LCD_FillBox(5, 3, 99, 3, 0xFF, 0xFF);
  // Columns 5..99 are 95 pixels. Finding the same number in the whole buffer and in row 3 shows
  // that nothing ran on into the next row.
  EXPECT_EQ(CountPixels(0, 0, 0, 99, 7, 4), 95);
  EXPECT_EQ(CountPixels(0, 5, 3, 99, 3, 4), 95);
  FreshLcd(320, 240, 4);
  LCD_SetBgColor(0x001F);
  LCD_SetFgColor(0xF800);
  for (int start : {3, 5, 7, 9}) {
    LCD_FillBox(0, 1, 31, 1, 0, 0);
    LCD_FillBox(start, 1, start + 10, 1, 0xFF, 0xFF);
    EXPECT_EQ(CountPixels(0, 0, 1, 31, 1, 4), 11) << start;
    EXPECT_EQ(PixelAt(0, start - 1, 1), 1u);
  }
}

// Boxes partly or wholly outside the screen are cut; nothing lands behind the used frame buffer.
TEST(LcdDriver, OutOfScreenBoxesStayInside) {
  for (int bpp : {1, 4, 8, 16}) {
    FreshLcd(96, 40, bpp);
    uint8_t* fb = const_cast<uint8_t*>(LCD_FrameBuffer(0));
    uint32_t size = LcdState.fbSize;
    // The 64 bytes right behind the used frame buffer act as a guard: a write past the last row
    // changes the 0xA5 pattern.
    std::memset(fb + size, 0xA5, 64);
    LCD_SetFgColor(0xFFFF);
    EXPECT_EQ(LCD_FillBox(-50, -7, 2000, 2000, 0xFF, 0xFF), 1);
    EXPECT_EQ(LCD_FillBox(-50, -7, -1, 10, 0xFF, 0xFF), 0);
    EXPECT_EQ(LCD_FillBox(0, 41, 10, 90, 0xFF, 0xFF), 0);
    // The remainder i % 3 runs from -2 to 2, so the rows run from 37 to 41, of which 40 and 41 are
    // below the screen.
    for (int i = -3; i < 200; ++i) LCD_SetPixel(i, 39 + i % 3);
    LCD_SetClipWindowXY(50, 10, 60, 20);
    // The clip window cuts this box to rows 10..15. The count further down covers rows 0..9, which
    // must still be white from the first box: 96 * 10 = 960.
    EXPECT_EQ(LCD_FillBox(55, -100, 900, 15, 0x0F, 0xF0), 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(fb[size + i], 0xA5) << "bpp " << bpp;
    uint32_t white = bpp == 1 ? 1 : LCD_ColorToPixel(0xFFFF, bpp);
    EXPECT_EQ(CountPixels(0, 0, 0, 95, 9, white), 960) << bpp;
    std::memset(fb + size, 0, 64);
  }
}

TEST(LcdDriver, BlinkModeAlternatesBuffers) {
  FreshLcd(128, 64, 1);
  LCD_SetDrawMode(LCD_MODE_BLINK);
  LCD_FillBox(0, 0, 7, 7, 0xFF, 0xFF);
  EXPECT_EQ(CountPixels(0, 0, 0, 7, 7, 1), 64);
  EXPECT_EQ(CountPixels(1, 0, 0, 7, 7, 1), 0);
  int phase = LCD_BlinkPhase();
  // A countdown of zero makes the flush due, and the phase flips. The second flush finds neither a
  // change nor a finished countdown, so it returns 0 and asks for no redraw; the third flips the
  // phase back.
  TimState.lcdFlushCountdown = 0;
  EXPECT_EQ(LCD_Flush(), 1);
  EXPECT_NE(LCD_BlinkPhase(), phase);
  LcdSim.redrawRequest = 0;
  EXPECT_EQ(LCD_Flush(), 0) << "no change, countdown running";
  EXPECT_EQ(LcdSim.redrawRequest, 0);
  TimState.lcdFlushCountdown = 0;
  LCD_Flush();
  EXPECT_EQ(LCD_BlinkPhase(), phase);
}

TEST(LcdDriver, DrawModesOnEveryDepth) {
  // Box of foreground pixels per mode: expected (buffer 1, buffer 2) as F, B or unchanged (U).
  struct Case {
    int mode;
    char b1, b2;
  } cases[] = {{0, 'F', 'F'}, {1, 'F', 'U'}, {2, 'U', 'F'}, {3, 'F', 'B'}, {4, 'B', 'F'}, {6, 'B', 'B'},
               {7, 'B', 'U'}, {8, 'U', 'B'}, {9, 'B', 'B'}, {12, 'F', 'B'}, {13, 'B', 'F'}};
  for (int bpp : {1, 4, 8}) {
    for (const Case& c : cases) {
      FreshLcd(64, 16, bpp);
      LCD_SetFgColor(0xF800);
      LCD_SetBgColor(0x001F);
      uint32_t f = bpp == 1 ? 1 : LCD_ColorToPixel(0xF800, bpp), b = bpp == 1 ? 0 : LCD_ColorToPixel(0x001F, bpp);
      // The untouched value is read before drawing and stands for U in both buffers, so the two
      // have to start out equal. At 1 bpp B and U are both 0; the deeper formats tell them apart.
      uint32_t u = PixelAt(0, 0, 0);
      LCD_SetDrawMode(uint8_t(c.mode));
      LCD_FillBox(0, 0, 7, 0, 0xFF, 0xFF);
      auto expect = [&](char k) { return k == 'F' ? f : k == 'B' ? b : u; };
      EXPECT_EQ(PixelAt(0, 3, 0), expect(c.b1)) << "bpp " << bpp << " mode " << c.mode;
      EXPECT_EQ(PixelAt(1, 3, 0), expect(c.b2)) << "bpp " << bpp << " mode " << c.mode;
    }
  }
}

TEST(LcdDriver, InversePixelTwiceRestores) {
  FreshLcd(128, 64, 1);
  LCD_SetDrawMode(LCD_MODE_INVERSE);
  LCD_SetPixel(5, 5);
  EXPECT_EQ(PixelAt(0, 5, 5), 1u);
  LCD_SetPixel(5, 5);
  EXPECT_EQ(PixelAt(0, 5, 5), 0u);
}

TEST(LcdDriver, OneBufferPaletteBlink) {
  FreshLcd(320, 240, 4, 0);
  uint8_t before[LCD_PALETTE_SIZE];
  // A copy is needed, since the flush changes the palette that the block is read from.
  std::memcpy(before, LCD_GetPaletteBlock(), sizeof before);
  TimState.lcdFlushCountdown = 0;
  LCD_Flush();
  const uint8_t* now = LCD_GetPaletteBlock();
  // With one buffer there is no second picture to show, so blinking changes the palette instead.
  // Entries start at byte 1 with three components each: 0..7 stay, and 8..15 turn from v to 15 -
  // v, for example 15 to 0.
  for (int i = 0; i < 8 * 3; ++i) EXPECT_EQ(now[3 + i], before[3 + i]);
  for (int i = 8 * 3; i < 16 * 3; ++i) EXPECT_EQ(now[3 + i], 15 - before[3 + i]);
  EXPECT_EQ(LCD_BlinkPhase(), 0);
  EXPECT_EQ(LcdSim.redrawRequest, 1);
}

TEST(LcdDriver, TransparentKeySkipsPixelsAndIsClearedBySetColor) {
  FreshLcd(64, 16, 16);
  LCD_SetBgColor(0x07E0);
  // The key is set after the background colour, because setting a colour can clear it, as the last
  // check shows for the foreground. Pattern 0xF0 has its low bit at the left, so pixels 0..3 are
  // background and are skipped, while pixel 4 is drawn.
  LcdState.transparentKey = 0x07E0;
  LCD_FillBox(0, 0, 15, 0, 0xF0, 0xF0);
  EXPECT_EQ(PixelAt(0, 4, 0), 0xFFFFu);
  EXPECT_EQ(PixelAt(0, 0, 0), 0u) << "background pixels in the key colour are skipped";
  LCD_SetFgColor(0x1234);
  EXPECT_EQ(LcdState.transparentKey, LCD_NO_TRANSPARENT);
}

TEST(LcdDriver, SavedStateComesBack) {
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font6x8);
  LCD_SetZoom(2, 3);
  LCD_SetFgColor(0x1111);
  LCD_SetBgColor(0x2222);
  LCD_SetDrawMode(6);
  LCD_SetClipWindowXY(10, 20, 100, 200);
  LcdState.font.bold = 1;
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  LCD_SetFont(Font16x32);
  LCD_SetZoom(1, 1);
  LCD_SetFgColor(0);
  LCD_SetDrawMode(0);
  LCD_SetClipWindow(nullptr, 0);
  LcdState.font.bold = 0;
  LCD_RestoreState(&saved);
  EXPECT_EQ(LcdState.font.current, Font6x8);
  // The cell size has to follow the restored font and zoom: 6 * 2 = 12 wide and 8 * 3 = 24 high.
  EXPECT_EQ(LcdState.font.cellWidth, 12);
  EXPECT_EQ(LcdState.font.cellHeight, 24);
  EXPECT_EQ(LcdState.fg, 0x1111);
  EXPECT_EQ(LcdState.bg, 0x2222);
  EXPECT_EQ(LcdState.drawMode, 6);
  EXPECT_EQ(LcdState.clip.x1, 10);
  EXPECT_EQ(LcdState.clip.y2, 200);
  EXPECT_EQ(LcdState.font.bold, 1);
}

TEST(LcdDriver, ClearScreenFillsTheWindowAndHomesTheCursor) {
  for (int bpp : {1, 4, 8, 16}) {
    FreshLcd(64, 32, bpp);
    LCD_SetBgColor(0xFFFF);
    LCD_SetClipWindowXY(8, 4, 23, 9);
    LcdState.textX = 40;
    LCD_ClearScreen();
    // At 1 bpp the background is bit 0 whatever its colour, so the cleared window is counted as
    // zeros. The window 8..23 by 4..9 holds 16 * 6 pixels, and the text position moves from column
    // 40 to the window's corner.
    uint32_t white = bpp == 1 ? 0 : LCD_ColorToPixel(0xFFFF, bpp);
    EXPECT_EQ(CountPixels(0, 8, 4, 23, 9, white), 16 * 6) << bpp;
    EXPECT_EQ(LcdState.textX, 8);
    EXPECT_EQ(LcdState.textY, 4);
  }
}

}  // namespace
