#include "terminal/display/lcd_sim.h"

#include <cstddef>

using std::size_t;

#include "terminal/display/lcd_driver.h"

LcdSim_State LcdSim = {0, 0, 0, 0, 1};

void LcdSim_Init() {
  LcdSim.width = LCD_GetWidth();
  LcdSim.height = LCD_GetHeight();
  LcdSim.redrawRequest = 0;
  LcdSim.controllerReady = 1;
}

void LcdSim_PaletteChanged() { LcdSim.redrawRequest = 1; }
void LcdSim_PowerDown() {}
int LcdSim_Present() { return LcdSim.controllerReady; }

namespace {
void BuildPalette16(const uint8_t* block, uint32_t table[16]) {
  // Entries the block does not define stay black.
  for (int i = 0; i < 16; ++i) table[i] = 0;
  if (!block) return;
  const uint8_t* rgb = block;
  int count = 16, bits = 4;
  if (block[0] == 254) {
    bits = block[1];
    count = block[2] < 16 ? block[2] : 16;
    rgb = block + 3;
  }
  if (bits != 4) return;
  for (int i = 0; i < count; ++i)
    table[i] = LcdSim_Pixel(uint8_t((rgb[i * 3] & 15) * 16), uint8_t((rgb[i * 3 + 1] & 15) * 16),
                            uint8_t((rgb[i * 3 + 2] & 15) * 16));
}
}  // namespace

void LcdSim_Convert(const LcdSim_FrameFormat& fmt, const uint8_t* frame, LcdSim_Bitmap* bitmap) {
  if (!bitmap) return;
  const int w = fmt.outWidth > 0 ? fmt.outWidth : fmt.width;
  const int h = fmt.outHeight > 0 ? fmt.outHeight : fmt.height;
  bitmap->width = w;
  bitmap->height = h;
  bitmap->pixels.assign(size_t(w) * size_t(h), 0);

  uint32_t table[256];
  if (fmt.bitsPerPixel == 4) {
    BuildPalette16(fmt.palette, table);
  } else if (fmt.bitsPerPixel == 8) {
    for (int i = 0; i < 256; ++i)
      table[i] = LcdSim_Pixel(uint8_t((i & 7) * 255 / 7), uint8_t(((i >> 3) & 7) * 255 / 7), uint8_t(((i >> 6) & 3) * 255 / 3));
  } else if (fmt.bitsPerPixel == 1) {
    uint32_t light = fmt.width <= 128 ? LcdSim_Pixel(192, 255, 192) : LcdSim_Pixel(255, 255, 255);
    table[0] = fmt.inverseScreen ? 0 : light;
    table[1] = fmt.inverseScreen ? light : 0;
  }

  // The frame buffer never holds more than 1,280,000 bytes: rows beyond it are not read.
  auto inFrame = [](size_t offset) { return offset < LCD_FRAMEBUFFER_SIZE; };
  for (int y = 0; y < h; ++y) {
    uint32_t* out = &bitmap->pixels[size_t(y) * w];
    for (int x = 0; x < w; ++x) {
      uint32_t px = 0;
      if (!frame) {
        int r = x * 255 / w, g = y * 255 / h, b = 255 - r - g;
        px = LcdSim_Pixel(uint8_t(r), uint8_t(g), uint8_t(b < 0 ? 0 : b));
      } else {
        switch (fmt.bitsPerPixel) {
          case 1: {
            size_t o = size_t(y) * fmt.stride + x / 8;
            if (inFrame(o)) px = table[(frame[o] >> (7 - x % 8)) & 1];
            break;
          }
          case 4: {
            size_t o = (size_t(y) * fmt.stride + x) / 2;
            if (inFrame(o)) px = table[(x & 1) ? (frame[o] & 15) : (frame[o] >> 4)];
            break;
          }
          case 8: {
            size_t o = size_t(y) * fmt.stride + x;
            if (inFrame(o)) px = table[frame[o]];
            break;
          }
          default: {
            size_t o = (size_t(y) * fmt.stride + x) * 2;
            if (inFrame(o + 1)) {
              uint16_t v = uint16_t(frame[o] | frame[o + 1] << 8);
              px = LcdSim_Pixel(uint8_t((v & 0xF800) >> 8), uint8_t((v & 0x07E0) >> 3), uint8_t((v & 0x001F) << 3));
            }
            break;
          }
        }
      }
      out[x] = px;
    }
  }
  bitmap->changed = 1;
}

void LcdSim_FrameBufferToBitmap(const uint8_t* frame, LcdSim_Bitmap* bitmap) {
  int bpp = LCD_BitsPerPixel();
  int bytesPerRow = LCD_BytesPerRow();
  LcdSim_FrameFormat fmt{LCD_GetWidth(), LCD_GetHeight(), bpp,
                         bpp == 1 ? bytesPerRow : bpp == 4 ? bytesPerRow * 2 : bpp == 8 ? bytesPerRow : bytesPerRow / 2,
                         LCD_InverseScreen(), LCD_GetPaletteBlock(), LcdSim.width, LcdSim.height};
  LcdSim_Convert(fmt, frame, bitmap);
}
