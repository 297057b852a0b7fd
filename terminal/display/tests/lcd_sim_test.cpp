#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/display/lcd_sim.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {
struct Px { uint8_t r, g, b; };
Px At(const LcdSim_Bitmap& bmp, int x, int y) {
  uint32_t v = bmp.pixels[size_t(y) * bmp.width + x];
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
bool operator==(Px a, Px b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

LcdSim_Bitmap Convert(int w, int h, int bpp, int stride, const std::vector<uint8_t>& fb, int inverse = 0,
                      const uint8_t* palette = nullptr) {
  LcdSim.width = w;
  LcdSim.height = h;
  LcdSim_Bitmap bmp;
  LcdSim_Convert({w, h, bpp, stride, inverse, palette}, fb.data(), &bmp);
  return bmp;
}
}  // namespace

TEST(LcdSim, OneBitColoursByWidthAndInversion) {
  struct Case { int width, inverse; Px set, clear; } cases[] = {
      {128, 0, {0, 0, 0}, {192, 255, 192}}, {128, 1, {192, 255, 192}, {0, 0, 0}},
      {129, 0, {0, 0, 0}, {255, 255, 255}}, {129, 1, {255, 255, 255}, {0, 0, 0}}};
  for (const auto& c : cases) {
    int stride = (c.width + 7) / 8;
    std::vector<uint8_t> fb(size_t(stride) * 2, 0);
    fb[0] = 0x80;   // pixel (0,0) set
    auto bmp = Convert(c.width, 2, 1, stride, fb, c.inverse);
    EXPECT_TRUE(At(bmp, 0, 0) == c.set) << c.width << "/" << c.inverse;
    EXPECT_TRUE(At(bmp, 1, 0) == c.clear) << c.width << "/" << c.inverse;
  }
}

TEST(LcdSim, FourBitNibblesAndPaletteLimits) {
  uint8_t block[51] = {254, 4, 20};
  for (int i = 0; i < 16; ++i) block[3 + i * 3] = uint8_t(i), block[4 + i * 3] = 0, block[5 + i * 3] = uint8_t(15 - i);
  std::vector<uint8_t> fb(8, 0);
  fb[0] = 0xA5;
  auto bmp = Convert(16, 1, 4, 16, fb, 0, block);
  EXPECT_TRUE(At(bmp, 0, 0) == (Px{160, 0, 80}));   // entry 10
  EXPECT_TRUE(At(bmp, 1, 0) == (Px{80, 0, 160}));   // entry 5
}

TEST(LcdSim, EightAndSixteenBitColours) {
  struct Case { uint8_t v; Px px; } eight[] = {{0xFF, {255, 255, 255}}, {0x07, {255, 0, 0}}, {0x38, {0, 255, 0}}, {0xC0, {0, 0, 255}}};
  for (const auto& c : eight) EXPECT_TRUE(At(Convert(1, 1, 8, 1, {c.v}), 0, 0) == c.px) << int(c.v);
  EXPECT_TRUE(At(Convert(1, 1, 16, 1, {0xFF, 0xFF}), 0, 0) == (Px{248, 252, 248}));
  EXPECT_TRUE(At(Convert(1, 1, 16, 1, {0x00, 0xF8}), 0, 0) == (Px{248, 0, 0}));
}

TEST(LcdSim, NullFrameGivesTheTestPattern) {
  LcdSim.width = 100;
  LcdSim.height = 50;
  LcdSim_Bitmap bmp;
  LcdSim_Convert({100, 50, 16, 100, 0, nullptr}, nullptr, &bmp);
  ASSERT_EQ(bmp.pixels.size(), 5000u);
  EXPECT_TRUE(At(bmp, 0, 0) == (Px{0, 0, 255}));
  EXPECT_TRUE(At(bmp, 99, 49) == (Px{252, 249, 0}));
  EXPECT_EQ(bmp.changed, 1);
}

namespace {
// The conversion as it was written first, one pixel at a time with a bounds check on each: the line
// converter must give exactly its pixels.
std::vector<uint32_t> ConvertPixelByPixel(const LcdSim_FrameFormat& fmt, const uint8_t* frame, const uint8_t* palette) {
  const int w = fmt.outWidth > 0 ? fmt.outWidth : fmt.width;
  const int h = fmt.outHeight > 0 ? fmt.outHeight : fmt.height;
  std::vector<uint32_t> out(size_t(w) * size_t(h), 0);
  uint32_t table[256] = {};
  if (fmt.bitsPerPixel == 4) {
    const uint8_t* rgb = palette + 3;   // the tests pass a block of 16 four-bit entries
    for (int i = 0; i < 16; ++i)
      table[i] = LcdSim_Pixel(uint8_t((rgb[i * 3] & 15) * 16), uint8_t((rgb[i * 3 + 1] & 15) * 16), uint8_t((rgb[i * 3 + 2] & 15) * 16));
  } else if (fmt.bitsPerPixel == 8) {
    for (int i = 0; i < 256; ++i)
      table[i] = LcdSim_Pixel(uint8_t((i & 7) * 255 / 7), uint8_t(((i >> 3) & 7) * 255 / 7), uint8_t(((i >> 6) & 3) * 255 / 3));
  } else if (fmt.bitsPerPixel == 1) {
    uint32_t light = fmt.width <= 128 ? LcdSim_Pixel(192, 255, 192) : LcdSim_Pixel(255, 255, 255);
    table[0] = fmt.inverseScreen ? 0 : light;
    table[1] = fmt.inverseScreen ? light : 0;
  }
  const size_t size = 1'280'000;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px = 0;
      switch (fmt.bitsPerPixel) {
        case 1: { size_t o = size_t(y) * fmt.stride + x / 8; if (o < size) px = table[(frame[o] >> (7 - x % 8)) & 1]; break; }
        case 4: { size_t o = (size_t(y) * fmt.stride + x) / 2; if (o < size) px = table[(x & 1) ? (frame[o] & 15) : (frame[o] >> 4)]; break; }
        case 8: { size_t o = size_t(y) * fmt.stride + x; if (o < size) px = table[frame[o]]; break; }
        default: {
          size_t o = (size_t(y) * fmt.stride + x) * 2;
          if (o + 1 < size) {
            uint16_t v = uint16_t(frame[o] | frame[o + 1] << 8);
            px = LcdSim_Pixel(uint8_t((v & 0xF800) >> 8), uint8_t((v & 0x07E0) >> 3), uint8_t((v & 0x001F) << 3));
          }
        }
      }
      out[size_t(y) * w + x] = px;
    }
  return out;
}
}  // namespace

// Every depth, odd widths and strides, pictures wider and higher than the display, and frames whose
// lines run past the end of the frame buffer (those pixels stay black); a reused picture of the same
// size is overwritten in full.
TEST(LcdSim, LineConversionEqualsPixelByPixel) {
  std::vector<uint8_t> frame(1'280'000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 131 + (i >> 9) * 7 + 3);
  uint8_t palette[51] = {254, 4, 16};
  for (int i = 3; i < 51; ++i) palette[i] = uint8_t(i * 5);
  struct Case { int w, h, bpp, stride, inverse, outW, outH; } cases[] = {
      {800, 480, 16, 800, 0, 0, 0},     {799, 3, 16, 801, 0, 0, 0},      {800, 900, 16, 800, 0, 0, 0},
      {100, 20, 16, 100, 0, 133, 27},   {800, 480, 8, 800, 0, 0, 0},     {333, 4000, 8, 333, 0, 0, 0},
      {800, 480, 4, 800, 0, 0, 0},      {801, 7, 4, 801, 0, 0, 0},       {640, 4100, 4, 641, 0, 0, 0},
      {128, 64, 1, 16, 0, 0, 0},        {131, 64, 1, 17, 1, 0, 0},       {800, 480, 1, 100, 0, 0, 0},
      {2000, 5200, 1, 250, 0, 0, 0},    {13, 5, 1, 2, 1, 21, 9},         {64, 2, 4, 64, 0, 70, 3}};
  LcdSim_Bitmap bmp;
  for (const auto& c : cases) {
    LcdSim_FrameFormat fmt{c.w, c.h, c.bpp, c.stride, c.inverse, palette, c.outW, c.outH};
    std::fill(bmp.pixels.begin(), bmp.pixels.end(), 0x12345678u);
    LcdSim_Convert(fmt, frame.data(), &bmp);
    EXPECT_TRUE(bmp.pixels == ConvertPixelByPixel(fmt, frame.data(), palette))
        << c.w << "x" << c.h << " at " << c.bpp << " bpp, stride " << c.stride;
    LcdSim_Convert(fmt, frame.data(), &bmp);   // again into the picture just made
    EXPECT_TRUE(bmp.pixels == ConvertPixelByPixel(fmt, frame.data(), palette)) << "again";
  }
}

// The emulator window converts the display snapshot with the driver's current format. A snapshot taken
// before the display's size, depth or row length changed is shown as the driver's cleared screen of
// the new geometry until a snapshot of that geometry exists, which is then shown as it is.
TEST(LcdSim, SnapshotOfAnotherGeometryIsShownAsTheClearedScreen) {
  struct Geometry { int w, h, bpp; };
  struct Case { Geometry from, to; } cases[] = {
      {{320, 240, 1}, {800, 480, 16}},    // a monochrome application replaced by a wide colour one
      {{800, 800, 16}, {320, 240, 1}},    // the start-up screen, then the application's display
      {{320, 240, 16}, {320, 240, 4}},    // the same size at another depth
      {{240, 320, 16}, {320, 240, 16}}};  // turned: as many bytes, another row length
  std::vector<uint8_t> snapshot(LCD_FRAMEBUFFER_SIZE);
  auto drawAndTakeSnapshot = [&snapshot] {
    LCD_SetFgColor(0xFFFF);
    LCD_FillBox(0, 0, LCD_GetWidth() / 2, LCD_GetHeight() / 3, 0xFF, 0xFF);
    std::memcpy(snapshot.data(), LCD_ShownFrameBuffer(), snapshot.size());
    LcdSim_SnapshotTaken();
  };
  auto convert = [](const uint8_t* frame) {
    LcdSim_Bitmap bmp;
    LcdSim_FrameBufferToBitmap(frame, &bmp);
    return bmp.pixels;
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.from.w) + "x" + std::to_string(c.from.h) + "@" +
                             std::to_string(c.from.bpp) + " -> " + std::to_string(c.to.w) + "x" +
                             std::to_string(c.to.h) + "@" + std::to_string(c.to.bpp);
    FreshLcd(c.from.w, c.from.h, c.from.bpp, 0);
    drawAndTakeSnapshot();
    EXPECT_TRUE(convert(LcdSim_SnapshotToShow(snapshot.data())) == convert(snapshot.data())) << name;
    FreshLcd(c.to.w, c.to.h, c.to.bpp, 0);   // no display update since: the snapshot holds the old rows
    const std::vector<uint32_t> cleared = convert(LCD_ShownFrameBuffer());
    ASSERT_EQ(cleared.size(), size_t(c.to.w) * size_t(c.to.h)) << name;
    EXPECT_TRUE(convert(LcdSim_SnapshotToShow(snapshot.data())) == cleared) << name << ": the old rows at the new row length";
    drawAndTakeSnapshot();
    const std::vector<uint32_t> drawn = convert(snapshot.data());
    EXPECT_TRUE(drawn != cleared) << name;
    EXPECT_TRUE(convert(LcdSim_SnapshotToShow(snapshot.data())) == drawn) << name;
  }
  EXPECT_EQ(LcdSim_SnapshotToShow(nullptr), nullptr) << "no frame: the test pattern, as before";
}
