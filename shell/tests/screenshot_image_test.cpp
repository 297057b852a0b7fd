// The pixels of a terminal's screenshot: progress from the received count and the conversion of
// each depth, never reading past what arrived.
#include "shell/screenshot_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
constexpr uint32_t kUntouched = 0x12345678;

TEST(ScreenshotImage, ProgressCountsWholeLinesAndPixels) {
  struct Case {
    int width, bits;
    int64_t received;
    int lines, pixels;
  } cases[] = {
      {10, 16, 0, 0, 0}, {10, 16, 19, 0, 9}, {10, 16, 20, 1, 0}, {10, 16, 45, 2, 2},
      {4, 8, 9, 2, 1},   {8, 1, 17, 2, 1},   {0, 8, 100, 0, 0},
  };
  for (const Case& c : cases) {
    ScrShotProgress p = ScrShot_Progress(c.width, c.bits, c.received);
    EXPECT_EQ(p.linesDone, c.lines) << c.width << " " << c.bits << " " << c.received;
    EXPECT_EQ(p.pixelsDone, c.pixels) << c.width << " " << c.bits << " " << c.received;
  }
}

TEST(ScreenshotImage, EachDepthConvertsAndStopsAtTheReceivedPixels) {
  // 16 bits: RGB 5-6-5 little-endian; 2 x 2 pixels, 3 of them received.
  std::vector<uint8_t> data = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
  std::vector<uint32_t> out(4, kUntouched);
  ScrShotProgress p = ScrShot_Convert(data.data(), int64_t(data.size()), 7, 2, 2, 16, out.data());
  EXPECT_EQ(p.linesDone, 1);
  EXPECT_EQ(p.pixelsDone, 1);
  EXPECT_EQ(out[0], 0xFFF80000u);   // red
  EXPECT_EQ(out[1], 0xFF00FC00u);   // green
  EXPECT_EQ(out[2], 0xFF0000F8u);   // blue
  EXPECT_EQ(out[3], kUntouched);    // its second byte has not arrived

  // 8 bits: RGB 3-3-2 (red in the low bits); 1 bit: set is black.
  uint8_t rgb332[] = {0x07, 0x38, 0xC0};
  EXPECT_EQ(ScrShot_Pixel(rgb332, 3, 3, 8, 0, 0), 0xFFE00000u);
  EXPECT_EQ(ScrShot_Pixel(rgb332, 3, 3, 8, 1, 0), 0xFF00E000u);
  EXPECT_EQ(ScrShot_Pixel(rgb332, 3, 3, 8, 2, 0), 0xFF0000C0u);
  uint8_t mono[] = {0x80};
  EXPECT_EQ(ScrShot_Pixel(mono, 1, 8, 1, 0, 0), 0xFF000000u);
  EXPECT_EQ(ScrShot_Pixel(mono, 1, 8, 1, 1, 0), 0xFFFFFFFFu);
  // Another depth is drawn as the test pattern.
  EXPECT_EQ(ScrShot_Pixel(mono, 1, 8, 24, 3, 2), 0xFF030502u);

  // A received count beyond the capacity reads only the buffer; a bad header converts nothing.
  std::vector<uint32_t> all(4, kUntouched);
  p = ScrShot_Convert(data.data(), 4, 1000, 2, 2, 16, all.data());
  EXPECT_EQ(p.linesDone, 1);
  EXPECT_EQ(all[2], kUntouched);
  EXPECT_EQ(ScrShot_Convert(data.data(), 8, 8, 0, 2, 16, all.data()).linesDone, -1);
  EXPECT_EQ(ScrShot_Convert(data.data(), 8, 8, 2, 2, 0, all.data()).linesDone, -1);
}
}  // namespace
