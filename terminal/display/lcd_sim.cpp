#include "terminal/display/lcd_sim.h"

#include <cstddef>
#include <cstring>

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
// The simulated controller has no supply of its own to switch off.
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

namespace {
uint32_t Rgb565(uint32_t v) { return (v & 0xF800) << 8 | (v & 0x07E0) << 5 | (v & 0x001F) << 3; }

// How many pixels of line `y` (from its left) lie inside the frame buffer; pixels right of them stay
// black. `unitsPerByte` is how many pixel positions one frame-buffer byte covers in the offset
// arithmetic: 8 at 1 bpp (offset = line start + x / 8), 2 at 4 bpp, 1 at 8 bpp; 16 bpp passes 0.
int PixelsInFrame(int y, int stride, int w, int bpp) {
  const int64_t size = int64_t(LCD_FRAMEBUFFER_SIZE);
  const int64_t line = int64_t(y) * stride;
  int64_t n;
  switch (bpp) {
    case 1: n = (size - line) * 8; break;          // line + x / 8 < size
    case 4: n = size * 2 - line; break;            // (line + x) / 2 < size
    case 8: n = size - line; break;                // line + x < size
    default: n = size / 2 - line; break;           // (line + x) * 2 + 1 < size
  }
  return n <= 0 ? 0 : n >= w ? w : int(n);
}

void ConvertLine(const LcdSim_FrameFormat& fmt, const uint32_t* table, const uint8_t* frame, int y, int w,
                 uint32_t* out) {
  const int n = PixelsInFrame(y, fmt.stride, w, fmt.bitsPerPixel);
  const size_t line = size_t(y) * size_t(fmt.stride);
  int x = 0;
  switch (fmt.bitsPerPixel) {
    case 1: {
      const uint8_t* src = frame + line;
      for (; x + 8 <= n; x += 8) {
        const unsigned byte = src[x / 8];
        for (int b = 0; b < 8; ++b) out[x + b] = table[(byte >> (7 - b)) & 1];
      }
      for (; x < n; ++x) out[x] = table[(src[x / 8] >> (7 - x % 8)) & 1];
      break;
    }
    case 4: {
      // Pixel x sits in byte (line + x) / 2, in the high nibble when line + x is even.
      for (; x < n; ++x) {
        const size_t o = line + size_t(x);
        const uint8_t byte = frame[o / 2];
        out[x] = table[(x & 1) ? (byte & 15) : (byte >> 4)];
      }
      break;
    }
    case 8: {
      const uint8_t* src = frame + line;
      for (; x < n; ++x) out[x] = table[src[x]];
      break;
    }
    default: {
      const uint8_t* src = frame + line * 2;
      for (; x < n; ++x) out[x] = Rgb565(uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8);
      break;
    }
  }
  for (; x < w; ++x) out[x] = 0;
}

// Pixel by pixel, for what the line converter does not take: no frame (the test pattern) and strides
// that are not positive.
void ConvertEachPixel(const LcdSim_FrameFormat& fmt, const uint32_t* table, const uint8_t* frame, int y, int w,
                      int h, uint32_t* out) {
  // The frame buffer never holds more than 1,280,000 bytes: rows beyond it are not read.
  auto inFrame = [](size_t offset) { return offset < LCD_FRAMEBUFFER_SIZE; };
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
          if (inFrame(o + 1)) px = Rgb565(uint32_t(frame[o] | frame[o + 1] << 8));
          break;
        }
      }
    }
    out[x] = px;
  }
}
}  // namespace

void LcdSim_ConvertInto(const LcdSim_FrameFormat& fmt, const uint8_t* frame, uint32_t* pixels, int pixelsPerLine) {
  const int w = fmt.outWidth > 0 ? fmt.outWidth : fmt.width;
  const int h = fmt.outHeight > 0 ? fmt.outHeight : fmt.height;
  if (!pixels || w <= 0 || h <= 0) return;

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

  const bool byLine = frame && fmt.stride > 0;
  for (int y = 0; y < h; ++y) {
    uint32_t* out = pixels + size_t(y) * size_t(pixelsPerLine);
    if (byLine)
      ConvertLine(fmt, table, frame, y, w, out);
    else
      ConvertEachPixel(fmt, table, frame, y, w, h, out);
  }
}

void LcdSim_Convert(const LcdSim_FrameFormat& fmt, const uint8_t* frame, LcdSim_Bitmap* bitmap) {
  if (!bitmap) return;
  const int w = fmt.outWidth > 0 ? fmt.outWidth : fmt.width;
  const int h = fmt.outHeight > 0 ? fmt.outHeight : fmt.height;
  bitmap->width = w;
  bitmap->height = h;
  // Every pixel is written by the conversion: a picture of the same size is reused as it stands.
  const size_t count = w > 0 && h > 0 ? size_t(w) * size_t(h) : 0;
  if (bitmap->pixels.size() != count) bitmap->pixels.assign(count, 0);
  if (count) LcdSim_ConvertInto(fmt, frame, bitmap->pixels.data(), w);
  bitmap->changed = 1;
}

LcdSim_FrameFormat LcdSim_DriverFormat() {
  int bpp = LCD_BitsPerPixel();
  int bytesPerRow = LCD_BytesPerRow();
  return LcdSim_FrameFormat{LCD_GetWidth(), LCD_GetHeight(), bpp,
                            bpp == 1 ? bytesPerRow : bpp == 4 ? bytesPerRow * 2 : bpp == 8 ? bytesPerRow : bytesPerRow / 2,
                            LCD_InverseScreen(), LCD_GetPaletteBlock(), LcdSim.width, LcdSim.height};
}

void LcdSim_FrameBufferToBitmap(const uint8_t* frame, LcdSim_Bitmap* bitmap) {
  LcdSim_Convert(LcdSim_DriverFormat(), frame, bitmap);
}

namespace {
// The geometry of the last display snapshot; none before the first.
struct SnapshotGeometry {
  int width = 0, height = 0, bitsPerPixel = 0, stride = 0;
  bool operator==(const SnapshotGeometry&) const = default;
};
SnapshotGeometry snapshotGeometry;
uint64_t snapshotCount;
SnapshotGeometry DriverGeometry() {
  const LcdSim_FrameFormat f = LcdSim_DriverFormat();
  return {f.width, f.height, f.bitsPerPixel, f.stride};
}
// A frame buffer as the driver's initialisation leaves it (cleared with background 0). Only read.
uint8_t clearedFrame[LCD_FRAMEBUFFER_SIZE];
}  // namespace

void LcdSim_SnapshotTaken() {
  snapshotGeometry = DriverGeometry();
  ++snapshotCount;
  LcdSim.redrawRequest = 1;
}

int LcdSim_SnapshotCurrent() { return snapshotGeometry == DriverGeometry() ? 1 : 0; }

LcdSim_PictureStamp LcdSim_StampOf(const LcdSim_FrameFormat& f, const uint8_t* frame) {
  static_assert(sizeof LcdSim_PictureStamp::palette == LCD_PALETTE_SIZE);
  LcdSim_PictureStamp s;
  s.snapshot = snapshotCount;
  s.frame = frame;
  s.width = f.width;
  s.height = f.height;
  s.bitsPerPixel = f.bitsPerPixel;
  s.stride = f.stride;
  s.inverseScreen = f.inverseScreen;
  s.outWidth = f.outWidth;
  s.outHeight = f.outHeight;
  // Only 4 bpp reads the palette: a palette blinking under another depth changes no pixel.
  s.hasPalette = f.bitsPerPixel == 4 && f.palette != nullptr;
  if (s.hasPalette) std::memcpy(s.palette, f.palette, sizeof s.palette);
  return s;
}

const uint8_t* LcdSim_SnapshotToShow(const uint8_t* snapshot) {
  if (!snapshot) return nullptr;
  return snapshotGeometry == DriverGeometry() ? snapshot : clearedFrame;
}
