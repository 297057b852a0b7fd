#include <gtest/gtest.h>

#include <vector>

#include "terminal/display/lcd_sim.h"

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
