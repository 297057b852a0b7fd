/*
 * Converts raw screenshot bytes of 1, 8 or 16 bits per pixel into 32-bit colours while they are
 * still arriving. ScrShot_Convert caps the received count, asks ScrShot_Progress how far it
 * reaches, and calls ScrShot_Pixel for each pixel before that point.
 */
#include "shell/screenshot_image.h"

namespace {
// The top byte is always 0xFF, so a real colour can never equal the 0 that ScrShot_Pixel returns
// for missing data.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); }
}  // namespace

ScrShotProgress ScrShot_Progress(int width, int bits, int64_t received) {
  if (width <= 0 || bits <= 0 || received <= 0) return {0, 0};
  int64_t bytesPerPixel = (bits + 7) / 8;
  int64_t lines = received / (bytesPerPixel * width);
  // Only whole pixels count: 451 bytes at 16 bits and width 100 are 2 lines of 200 bytes and 25
  // pixels, with the odd byte ignored.
  int64_t pixels = (received - lines * bytesPerPixel * width) / bytesPerPixel;
  return {int(lines), int(pixels)};
}

uint32_t ScrShot_Pixel(const uint8_t* data, int64_t available, int width, int bits, int x, int y) {
  int64_t start = (int64_t(y) * width + x) * bits / 8;
  switch (bits) {
    case 1:
      if (start >= available) return 0;
      return (data[start] >> (7 - (x % 8)) & 1) ? Rgb(0, 0, 0) : Rgb(255, 255, 255);
    case 8: {
      if (start >= available) return 0;
      uint8_t v = data[start];
      // 0xC7 gives red 7 << 5 = 224, green 0 and blue 3 << 6 = 192.
      return Rgb(uint32_t(v & 7) << 5, uint32_t(v >> 3 & 7) << 5, uint32_t(v >> 6) << 6);
    }
    case 16: {
      if (start + 1 >= available) return 0;
      uint32_t w = uint32_t(data[start]) | uint32_t(data[start + 1]) << 8;
      return Rgb((w >> 11) << 3, (w >> 5 & 63) << 2, (w & 31) << 3);
    }
    default: return Rgb(uint32_t(x), uint32_t(width - x), uint32_t(y));
  }
}

ScrShotProgress ScrShot_Convert(const uint8_t* data, int64_t capacity, int64_t received, int width, int height,
                                int bits, uint32_t* out) {
  if (!data || !out || width <= 0 || height <= 0 || bits <= 0 || bits > 32) return {-1, -1};
  int64_t available = received < capacity ? received : capacity;
  ScrShotProgress p = ScrShot_Progress(width, bits, available);
  if (p.linesDone >= height) p = {height, 0};
  for (int y = 0; y <= p.linesDone && y < height; ++y) {
    // Finished rows are converted in full, the row in progress only up to pixelsDone.
    int end = y < p.linesDone ? width : p.pixelsDone;
    for (int x = 0; x < end; ++x) out[int64_t(y) * width + x] = ScrShot_Pixel(data, available, width, bits, x, y);
  }
  return p;
}
