/*
 * Copies images of several colour depths from LcdState.bitmap to the frame buffer. LCD_DrawIcon
 * unpacks an icon header into that shared bitmap source and hands on to LCD_BlitBitmap, which
 * picks a routine by image depth and display depth; a caller of LCD_BlitBitmap must have filled
 * the source first. The routines for 8 and 16 bit displays turn image pixels into RGB 5-6-5 and
 * plot them through one helper that also handles zoom. The two BGRA converters work on plain
 * arrays and use no display state.
 */
#include "terminal/display/lcd_images.h"

#include <array>
#include <cstdint>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"

const uint16_t LCD_StandardColors[16] = {0x0000, 0x001F, 0x07E0, 0x07FF, 0xF800, 0xF81F, 0xFFE0, 0xFFFF,
                                         0x528A, 0x7BFF, 0x7FEF, 0x7FFF, 0xFBEF, 0xFBFF, 0xA1E0, 0xA514};

namespace {
// 3-3-2 index to RGB 5-6-5; the green steps are the display's own, not value x 63 / 7.
constexpr std::array<uint16_t, 256> MakeDefaultPalette8() {
  constexpr uint8_t green[8] = {0, 8, 17, 26, 35, 44, 53, 63};
  std::array<uint16_t, 256> p{};
  // Red sits in the low three bits, green in the next three and blue in the top two. Index 7 gives
  // 31 << 11 = 0xF800, and index 255 gives 0xFFFF.
  for (int i = 0; i < 256; ++i) p[i] = uint16_t((i & 7) * 31 / 7 << 11 | green[(i >> 3) & 7] << 5 | ((i >> 6) & 3) * 31 / 3);
  return p;
}
}  // namespace

const std::array<uint16_t, 256> LCD_DefaultPalette8 = MakeDefaultPalette8();

namespace {
// The part of the image to draw, counted in image pixels, and the size of one image pixel on the
// screen.
struct Area {
  int cols, rows, zx, zy;
};

// Cuts the image at the right and bottom of the clip window. Only whole zoomed pixels count: with
// x = 300, clip.x2 = 319 and zoom 3, 20 / 3 leaves 6 columns. A start beyond the window gives a
// count of zero or less, so the callers' loops do not run.
Area Limits(int x, int y) {
  const LCD_State& s = LcdState;
  // A zoom of 0 counts as 1, which also keeps the divisions below valid.
  Area a{s.bitmap.width, s.bitmap.height, s.font.zoomX ? s.font.zoomX : 1, s.font.zoomY ? s.font.zoomY : 1};
  int maxCols = (s.clip.x2 - x + 1) / a.zx, maxRows = (s.clip.y2 - y + 1) / a.zy;
  if (a.cols > maxCols) a.cols = maxCols;
  if (a.rows > maxRows) a.rows = maxRows;
  return a;
}

// One image pixel of a deep image: a single pixel into both buffers, or a zoom rectangle.
void Deep(int x, int y, const Area& a, uint16_t color) {
  const LCD_State& s = LcdState;
  if (a.zx > 1 || a.zy > 1) {
    if (s.bpp == 8) LCD_FillRect8(x, y, a.zx, a.zy, color);
    else LCD_FillRect16(x, y, a.zx, a.zy, color);
    return;
  }
  // Limits cuts only at the right and bottom, so rows above the window are dropped here.
  if (y < s.clip.y1) return;
  LCD_PutPixelValue(x, y, LCD_ColorToPixel(color, s.bpp), 3);
}

// Copies 4-bit pixels unchanged into a 4-bit frame buffer, without zoom, transparent key or draw
// mode.
void NibbleCopy(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  int cols = b.width < s.clip.x2 - x + 1 ? b.width : s.clip.x2 - x + 1;
  // Rows start on a byte boundary: a width of 5 takes 3 bytes, the last one half used.
  int stride = (b.width + 1) / 2;
  for (int row = 0; row < b.height; ++row) {
    int py = y + row;
    if (py > s.clip.y2 || py >= s.height) break;
    if (py < 0) continue;
    for (int col = 0; col < cols; ++col) {
      int px = x + col;
      if (px < 0 || px >= s.width) continue;
      uint8_t byte = b.data[row * stride + col / 2];
      uint8_t v = (col & 1) ? byte & 15 : byte >> 4;
      uint32_t off = uint32_t(py) * uint32_t(s.bytesPerRow) + uint32_t(px >> 1);
      if (off >= s.fbSize) continue;
      LCD_MarkRowsWritten(py, py);
      int shift = (px & 1) ? 0 : 4;
      for (int buf = 0; buf < (s.twoBuffers ? 2 : 1); ++buf) {
        uint8_t& t = (buf ? s.buf2 : s.buf1)[off];
        // Two pixels share a byte, so the neighbour's nibble is kept. An even px uses the high
        // nibble.
        t = uint8_t((t & ~(15 << shift)) | (v << shift));
      }
    }
  }
}

void FourToDeep(int x, int y) {
  const LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  Area a = Limits(x, y);
  int stride = (b.width + 1) / 2;
  for (int row = 0; row < a.rows; ++row)
    for (int col = 0; col < a.cols; ++col) {
      uint8_t byte = b.data[row * stride + col / 2];
      uint16_t color = LCD_StandardColors[(col & 1) ? byte & 15 : byte >> 4];
      if (s.transparentKey == color) continue;
      Deep(x + col * a.zx, y + row * a.zy, a, color);
    }
}

void EightToDeep(int x, int y) {
  const LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  const uint16_t* pal = b.palette ? b.palette : LCD_DefaultPalette8.data();
  // Stays -1, which no index equals, when there is no key or the palette does not contain it.
  int transparent = -1;
  if (s.transparentKey != LCD_NO_TRANSPARENT) {
    if (!b.palette) {
      transparent = int(LCD_ColorToPixel(uint16_t(s.transparentKey), 8));
    } else {
      for (int i = 0; i < 256; ++i)
        if (pal[i] == s.transparentKey) {
          transparent = i;
          break;
        }
    }
  }
  Area a = Limits(x, y);
  for (int row = 0; row < a.rows; ++row) {
    const uint8_t* src = b.data + row * b.width;
    for (int col = 0; col < a.cols; ++col) {
      int index = src[col];
      if (index == transparent) continue;
      // Inversion follows the transparency test, so the key refers to the image's stored values.
      // It flips the index, not the colour the palette gives for it.
      if (s.drawMode == 6) index = 255 - index;
      uint16_t color = pal[index];
      // Without a palette the index already is the 8-bit pixel value and needs no detour through
      // RGB 5-6-5.
      if (s.bpp == 8 && !b.palette && a.zx == 1 && a.zy == 1) {
        if (y + row >= s.clip.y1) LCD_PutPixelValue(x + col, y + row, uint32_t(index), 3);
        continue;
      }
      Deep(x + col * a.zx, y + row * a.zy, a, color);
    }
  }
}

void SixteenToSixteen(int x, int y) {
  const LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  // Pixel data at an odd address is not drawn.
  if (reinterpret_cast<uintptr_t>(b.data) & 1) return;
  Area a = Limits(x, y);
  for (int row = 0; row < a.rows; ++row) {
    const uint8_t* src = b.data + row * b.width * 2;
    for (int col = 0; col < a.cols; ++col) {
      // The low byte comes first: bytes 0x1F, 0xF8 give 0xF81F.
      uint16_t color = uint16_t(src[2 * col] | src[2 * col + 1] << 8);
      if (s.transparentKey == color) continue;
      if (s.drawMode == 6) color = uint16_t(~color);
      Deep(x + col * a.zx, y + row * a.zy, a, color);
    }
  }
}
}  // namespace

void LCD_BlitBitmap(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  if (!b.data || b.width <= 0 || b.height <= 0) return;
  int depth = b.depth;
  // Set before the choice below, so it is set even for a pair of depths that draws nothing, such
  // as an 8-bit image on a 4-bit display.
  s.changed = 1;
  if (depth == 0 || depth == 1) {
    if (s.bpp == 8) LCD_Blit1To8(x, y);
    else if (s.bpp == 16) LCD_Blit1To16(x, y);
    else LCD_BlitOctet(x, y);
  } else if (depth == 4) {
    if (s.bpp == 4) NibbleCopy(x, y);
    else if (s.bpp >= 8) FourToDeep(x, y);
  } else if (depth == 8) {
    if (s.bpp >= 8) EightToDeep(x, y);
  } else if (depth == 16) {
    if (s.bpp == 16) SixteenToSixteen(x, y);
  }
}

// The bitmap source keeps the icon's values after the call. The depth is not checked here, so a
// result of 1 means that the header was accepted.
int LCD_DrawIcon(int x, int y, uint8_t, const uint8_t* icon) {
  if (!icon) return 0;
  LCD_BitmapSource& b = LcdState.bitmap;
  int width, height, depth;
  const uint8_t* data;
  if (icon[0] == 0) {
    depth = 1, width = icon[1], height = icon[2], data = icon + 3;
    b.attrA = b.attrB = 0;
    b.paletteLength = 0;
  } else if (icon[0] == 1) {
    depth = icon[1];
    width = icon[2] | icon[3] << 8;
    // Read as signed, so a stored height of 0x8000 or more turns negative and is refused below.
    height = int16_t(icon[4] | icon[5] << 8);
    b.attrA = icon[6];
    b.attrB = icon[7];
    b.paletteLength = uint16_t(icon[8] | icon[9] << 8);
    // The rows follow the 10 header bytes and the palette: with a palette length of 512 they start
    // at byte 522.
    data = icon + 10 + b.paletteLength;
    if (width > 32767) return 0;
  } else {
    return 0;
  }
  if (width < 1 || height < 1) return 0;
  b.data = data;
  b.width = int16_t(width);
  b.height = int16_t(height);
  b.depth = uint8_t(depth);
  LCD_BlitBitmap(x, y);
  return 1;
}

// Keeps the top 5, 6 and 5 bits and ignores the fourth byte. Blue 0xFF, green 0x80, red 0x08 give
// 31 | 32 << 5 | 1 << 11 = 0x0C1F.
void LCD_Bgra32ToRgb565(const uint8_t* src, int count, uint16_t* target) {
  for (int i = 0; i < count; ++i, src += 4)
    target[i] = uint16_t((src[0] >> 3) | (src[1] >> 2) << 5 | (src[2] >> 3) << 11);
}

// Uses the bit layout of the default palette, so blue's top two bits stay in place. Blue 0xFF,
// green 0x80, red 0x08 give 0xC0 | 4 << 3 | 0 = 0xE0.
void LCD_Bgra32ToRgb332(const uint8_t* src, int count, uint8_t* target) {
  for (int i = 0; i < count; ++i, src += 4) target[i] = uint8_t((src[0] & 0xC0) | (src[1] >> 5) << 3 | (src[2] >> 5));
}
