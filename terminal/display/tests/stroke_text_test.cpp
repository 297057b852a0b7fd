// Stroke-font text in display lines takes the text style: bold widens the pen, underline draws its
// line below the characters.
#include <gtest/gtest.h>

#include "terminal/display/tests/page_test_support.h"
#include "tests/support/terminal_harness.h"

namespace {

constexpr int kX = 10, kY = 20;

int InkInRows(int y1, int y2) {
  std::vector<uint8_t> s = Snapshot();
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = 0; x < LCD_GetWidth(); ++x) {
      size_t o = size_t(2 * (y * LCD_GetWidth() + x));
      n += (s[o] | s[o + 1] << 8) == 0;
    }
  return n;
}

int Render(const char* format, int y1, int y2) {
  FreshPages();
  MakePage(0, "main");
  VAR_BuildNameIndex();
  AddLine(0, 0, kX, kY, format, "", 4);
  OfflineRendering = 1;
  EXPECT_EQ(SwitchToPage(PAGE_REASON_TOOL, 0), 1);
  OfflineRendering = 0;
  return InkInRows(y1, y2);
}

TEST(StrokeTextTest, BoldAndUnderlineInADisplayLine) {
  int plain = Render("\\f(21)Abc", 0, 239);
  EXPECT_GT(plain, 30);
  EXPECT_GT(Render("<b>\\f(21)Abc</b>", 0, 239), plain * 3 / 2);
  // The underline row lies below the base line and above the cell's bottom.
  int plainLow = Render("\\f(21)Abc", kY + 20, kY + 40);
  int underLow = Render("<u>\\f(21)Abc</u>", kY + 20, kY + 40);
  EXPECT_GT(underLow, plainLow + 20);
}

}  // namespace
