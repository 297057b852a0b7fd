// Each built-in font's whole code table drawn on a 16-bpp display and compared with its reviewed
// picture in golden/. VISTREL_UPDATE_GOLDEN=1 writes the pictures anew (review them before commit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/display/lcd_fonts.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {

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
  for (int i = 0; i < LCD_BUILTIN_FONT_COUNT; ++i) {
    std::string name = LCD_BuiltinFontName(i);
    SCOPED_TRACE(name);
    int w, h;
    std::vector<uint8_t> rgb = RenderTable(LCD_BuiltinFont(i), w, h);
    CheckGoldenPicture(name.c_str(), w, h, rgb);
  }
}

}  // namespace
