// Each built-in font's whole code table drawn on a 16-bpp display and compared with its reviewed
// picture in golden/. VISTREL_UPDATE_GOLDEN=1 writes the pictures anew (review them before commit).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/frame_png.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {

bool ReadPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
  w = int(img.width);
  h = int(img.height);
  return true;
}

// Draws the code table: 16 codes a row, each cell with a one-pixel gap.
std::vector<uint8_t> RenderTable(const uint8_t* font, int& width, int& height) {
  bool stroke = (font[0] & 15) == 2;
  int first = font[4], last = font[5];
  int cw = stroke ? 26 : font[6], ch = stroke ? 36 : font[7];
  int rows = (last - first) / 16 + 1;
  width = 16 * (cw + 1) + 1;
  height = rows * (ch + 1) + 1;
  FreshLcd(width, height, 16);
  LCD_SetFgColor(0x39E7);
  LCD_FillBox(0, 0, width - 1, height - 1, 0xFF, 0xFF);
  LCD_SetBgColor(0x0000);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 16; ++c) LCD_FillBox(1 + c * (cw + 1), 1 + r * (ch + 1), c * (cw + 1) + cw, r * (ch + 1) + ch, 0, 0);
  LCD_SetFgColor(0xFFFF);
  LCD_SetFont(font);
  for (int code = first; code <= last; ++code) {
    int i = code - first;
    LCD_DrawChar(1 + (i % 16) * (cw + 1), 1 + (i / 16) * (ch + 1), uint32_t(code));
  }
  return FrameToRgb(LCD_FrameBuffer(0), width, height, 16, LCD_BytesPerRow(), nullptr, false);
}

TEST(FontGolden, EveryCodeTableMatchesItsReviewedPicture) {
  bool update = std::getenv("VISTREL_UPDATE_GOLDEN") != nullptr;
  for (int i = 0; i < LCD_BUILTIN_FONT_COUNT; ++i) {
    std::string name = LCD_BuiltinFontName(i);
    SCOPED_TRACE(name);
    std::string path = std::string(VISTREL_SOURCE_DIR) + "/terminal/display/tests/golden/" + name + ".png";
    int w, h;
    std::vector<uint8_t> rgb = RenderTable(LCD_BuiltinFont(i), w, h);
    if (update) {
      std::string error;
      ASSERT_TRUE(WriteRgbPng(path.c_str(), w, h, rgb.data(), &error)) << error;
      continue;
    }
    int gw = 0, gh = 0;
    std::vector<uint8_t> golden;
    ASSERT_TRUE(ReadPng(path, gw, gh, golden)) << "missing " << path;
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    size_t differing = 0;
    for (size_t k = 0; k < rgb.size(); ++k) differing += rgb[k] != golden[k];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
