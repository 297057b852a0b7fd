// lcd_test_support.h — small helpers of the LCD tests: a fresh display of a given size and depth and
// pixel reads from either frame buffer.
#pragma once
#include <cstdint>

#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"

inline void FreshLcd(int width, int height, int bpp, int twoBuffers = 1) {
  LCD_SetGeometry(width, height, bpp, twoBuffers);
  LCD_Init();
  LCD_SetDrawMode(0);
}

// Pixel value at (x, y) of buffer 0 or 1: the bit, the nibble, the byte or the 16-bit word.
inline uint32_t PixelAt(int which, int x, int y) {
  const uint8_t* fb = LCD_FrameBuffer(which);
  int stride = LCD_BytesPerRow();
  switch (LCD_BitsPerPixel()) {
    case 1: return (fb[y * stride + x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? fb[y * stride + x / 2] & 15 : fb[y * stride + x / 2] >> 4;
    case 8: return fb[y * stride + x];
    default: return uint32_t(fb[y * stride + 2 * x] | fb[y * stride + 2 * x + 1] << 8);
  }
}

// Number of pixels of buffer `which` inside the box that have the value v.
inline int CountPixels(int which, int x1, int y1, int x2, int y2, uint32_t v) {
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) n += PixelAt(which, x, y) == v;
  return n;
}
