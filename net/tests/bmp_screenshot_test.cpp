// Screenshots as BMP file images: header sizes, strides, pixel order and the RLE8 encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "terminal/net/bmp_screenshot.h"
#include "terminal/display/lcd_driver.h"

namespace {

// Draws test pictures straight into the LCD driver's pixel memory, has BMP_WriteScreenshot turn
// them into a file image and checks bytes at fixed offsets. FreshDisplay has to run first, since
// Put16 and Shot work on whatever geometry the driver holds. Mode 2 asks for 16-bit pixels, 0 for
// 8-bit palette pixels and 1 for RLE8, which DecodeRle8 unpacks for comparison with the mode 0
// image.
uint32_t U32(const std::vector<uint8_t>& b, int at) {
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

void FreshDisplay(int w, int h, int bpp) {
  LCD_SetGeometry(w, h, bpp, 0);
  LCD_Init();
}

void Put16(int x, int y, uint16_t v) { *LCD_GetPixelAddr16(x, y) = v; }

// A zero or negative result leaves the vector empty, so check its size before indexing into it.
std::vector<uint8_t> Shot(int mode, int32_t capacity = 4 << 20) {
  std::vector<uint8_t> b(static_cast<size_t>(capacity));
  int32_t n = BMP_WriteScreenshot(b.data(), capacity, 0, mode, LCD_GetHeight(), LCD_GetWidth(), 0);
  b.resize(n > 0 ? size_t(n) : 0);
  return b;
}

// The pixels of an RLE8 image, row by row bottom-up, as the format defines them.
std::vector<uint8_t> DecodeRle8(const uint8_t* p, size_t n, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * h, 0xEE);
  int x = 0, y = 0;
  for (size_t i = 0; i + 1 < n;) {
    uint8_t a = p[i], b = p[i + 1];
    i += 2;
    if (a) {
      for (int k = 0; k < a && x < w; ++k) out[size_t(y) * w + x++] = b;
    } else if (b == 0) {
      x = 0, ++y;
    } else if (b == 1) {
      break;
    } else {
      for (int k = 0; k < b && x < w; ++k) out[size_t(y) * w + x++] = p[i + k];
      i += b + (b & 1);
    }
  }
  return out;
}

TEST(BmpScreenshot, SizesAndStrides) {
  const struct {
    int w, h, mode, bits;
    // Offset 66 is 14 + 40 header bytes plus three 4-byte masks; 1078 is 54 plus 256 palette
    // entries of 4 bytes. Strides round up to a multiple of 4: 321 pixels take 324 bytes at 8 bits
    // and 644, not 642, at 16.
    uint32_t offset, stride;
  } cases[] = {
      {320, 240, 2, 16, 66, 640}, {320, 240, 0, 8, 1078, 320}, {321, 10, 0, 8, 1078, 324}, {321, 10, 2, 16, 66, 644},
  };
  for (const auto& c : cases) {
    FreshDisplay(c.w, c.h, 16);
    std::vector<uint8_t> b = Shot(c.mode);
    ASSERT_EQ(b.size(), c.offset + c.stride * c.h) << c.w << " " << c.bits;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 10), c.offset);
    EXPECT_EQ(U32(b, 18), uint32_t(c.w));
    EXPECT_EQ(U32(b, 22), uint32_t(c.h));
    EXPECT_EQ(b[28], c.bits);
    EXPECT_EQ(U32(b, 30), c.bits == 16 ? 3u : 0u);   // 16 bits: bit fields
    EXPECT_EQ(U32(b, 34), c.stride * c.h);
    EXPECT_EQ(U32(b, 46), c.bits == 8 ? 256u : 0u);
  }
  std::vector<uint8_t> tiny(100);
  // A buffer too small yields the needed size negated, here -6506; the display still has the 321 x
  // 10 geometry of the last case.
  EXPECT_EQ(BMP_WriteScreenshot(tiny.data(), 100, 0, 2, 10, 321, 0), -(66 + 644 * 10));
}

TEST(BmpScreenshot, PixelsBottomUpAndPalette) {
  FreshDisplay(4, 2, 16);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) Put16(x, y, 0);
  Put16(0, 0, 0xF800);   // red, top left
  Put16(3, 1, 0x001F);   // blue, bottom right
  std::vector<uint8_t> b16 = Shot(2);
  // The channel masks, then the bottom row first.
  EXPECT_EQ(U32(b16, 54), 0xF800u);
  EXPECT_EQ(U32(b16, 58), 0x07E0u);
  EXPECT_EQ(U32(b16, 62), 0x001Fu);
  // A 16-bit row is 8 bytes here, so blue at x = 3 of the bottom row sits at 6 and red at x = 0 of
  // the top row at 8.
  EXPECT_EQ(b16[66 + 6] | b16[66 + 7] << 8, 0x001F);
  EXPECT_EQ(b16[66 + 8] | b16[66 + 9] << 8, 0xF800);
  std::vector<uint8_t> b8 = Shot(0);
  EXPECT_EQ(b8[1078 + 3], 0xC0);   // blue's top bits in bits 7-6
  EXPECT_EQ(b8[1078 + 4], 0x07);   // red's top bits in bits 2-0
  // Palette entry i = {blue i & 0xC0, green (i & 0x38) * 4, red (i & 7) * 32, 0}.
  EXPECT_EQ(b8[54 + 4 * 0xC0], 0xC0);
  EXPECT_EQ(b8[54 + 4 * 0x07 + 2], 0xE0);
  EXPECT_EQ(b8[54 + 4 * 0x38 + 1], 0xE0);
  uint8_t converted[3];
  const uint16_t px[3] = {0xFFFF, 0x07E0, 0x0000};
  BMP_Rgb565To8BitRow(px, 3, converted);
  EXPECT_EQ(converted[0], 0xFF);
  EXPECT_EQ(converted[1], 0x38);
  EXPECT_EQ(converted[2], 0x00);
}

TEST(BmpScreenshot, Rle8UniformNoiseAndMixed) {
  FreshDisplay(320, 240, 16);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) Put16(x, y, 0x07E0);
  std::vector<uint8_t> rle = Shot(1);
  EXPECT_EQ(U32(rle, 30), 1u);
  EXPECT_EQ(U32(rle, 34), rle.size() - 1078);
  // Per row: 255 and 65 pixels, then end of line; the last row ends the bitmap.
  const uint8_t row[] = {255, 0x38, 65, 0x38, 0, 0};
  // A run's count is one byte, so 320 equal pixels need two runs; with the 2-byte end marker that
  // makes 6 bytes per row.
  ASSERT_EQ(rle.size(), 1078u + 240 * 6);
  EXPECT_EQ(memcmp(rle.data() + 1078, row, 6), 0);
  EXPECT_EQ(rle[rle.size() - 1], 1);

  std::mt19937 random(7);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) Put16(x, y, uint16_t(random()));
  std::vector<uint8_t> noise = Shot(1);
  // For noise, mode 1 falls back to plain 8-bit pixels: compression 0 and the full 76800 bytes.
  EXPECT_EQ(U32(noise, 30), 0u);
  EXPECT_EQ(noise.size(), 1078u + 320 * 240);

  // Runs, pairs and noise mixed: the decoded RLE8 image equals the uncompressed one.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Bands are 7 pixels wide and move on by one per row, so literal stretches and runs meet at
      // different columns.
      int band = (x / 7 + y) % 5;
      Put16(x, y, band == 0 ? uint16_t(random()) : band == 1 ? uint16_t((x / 2) << 5) : uint16_t(band * 0x1111));
    }
  std::vector<uint8_t> plain = Shot(0), mixed = Shot(1);
  ASSERT_EQ(U32(mixed, 30), 1u);
  std::vector<uint8_t> pixels = DecodeRle8(mixed.data() + 1078, mixed.size() - 1078, 320, 240);
  // Width 320 is a multiple of 4, so the plain image has no row padding and compares byte for
  // byte.
  EXPECT_EQ(memcmp(pixels.data(), plain.data() + 1078, pixels.size()), 0);
}

TEST(BmpScreenshot, Rle8RowLimits) {
  uint8_t out[16];
  const uint8_t row[4] = {1, 2, 3, 4};
  EXPECT_EQ(BMP_EncodeRle8Row(row, 4, out, 1, 5), -1);   // the absolute block needs 8 bytes
  int n = BMP_EncodeRle8Row(row, 4, out, 1, sizeof out);
  const uint8_t expected[] = {0, 4, 1, 2, 3, 4, 0, 1};
  ASSERT_EQ(n, 8);
  EXPECT_EQ(memcmp(out, expected, 8), 0);
  const uint8_t odd[3] = {5, 6, 7};
  // Three literals get a pad byte, and with 0 as the last-row argument the row closes with 0, 0
  // instead of 0, 1.
  const uint8_t oddExpected[] = {0, 3, 5, 6, 7, 0, 0, 0};
  ASSERT_EQ(BMP_EncodeRle8Row(odd, 3, out, 0, sizeof out), 8);
  EXPECT_EQ(memcmp(out, oddExpected, 8), 0);
}

TEST(BmpScreenshot, RefusesOtherDepths) {
  FreshDisplay(64, 32, 1);
  // 65536 bytes is ample for 64 x 32 pixels, so the 0 below comes from the depth, not from the
  // capacity.
  std::vector<uint8_t> b(1 << 16);
  EXPECT_EQ(BMP_WriteScreenshot(b.data(), int32_t(b.size()), 0, 2, 32, 64, 0), 0);
}

}  // namespace
