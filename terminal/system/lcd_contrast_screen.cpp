// Paints the contrast calibration screen: the curve of PWM over temperature with crosses at the
// current temperature and at the selected point, the point's label, the title and the key help.
// The layout follows the screen: on an 800 x 680 screen the curve spans 784 columns from x = 8 and
// rows 16 to 600, with the help below it; smaller screens scale the curve and use a smaller font
// for the texts. Everything is drawn with boxes of the driver, so that every colour depth shows it.
#include <cstdio>
#include <string>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/lcd_contrast.h"

namespace {
constexpr int kTop = 16;   // the curve's highest row, below the title

// On 1 bpp a pixel is only set or clear: white is the clear one.
bool Monochrome() { return LCD_BitsPerPixel() == 1; }

void Box(int x1, int y1, int x2, int y2, uint16_t colour) {
  if (Monochrome() && colour == 0xFFFF) {
    LCD_SetBgColor(colour);
    LCD_FillBox(x1, y1, x2, y2, 0, 0);
    return;
  }
  LCD_SetFgColor(colour);
  LCD_FillBox(x1, y1, x2, y2, 0xFF, 0xFF);
}

int CellWidth(const uint8_t* f) { return f && f[6] ? f[6] : 8; }
int CellHeight(const uint8_t* f) { return f && f[7] ? f[7] : 16; }

void Text(int x, int y, const std::string& s, const uint8_t* f, uint16_t fg, uint16_t bg) {
  LCD_SetFont(f);
  int cw = CellWidth(f), ch = CellHeight(f);
  int x0 = x;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r') continue;
    if (s[i] == '\n') {
      x = x0;
      y += ch;
      continue;
    }
    LCD_SetFgColor(fg);
    LCD_SetBgColor(bg);
    // White on black is drawn inverted on 1 bpp.
    const bool inverted = Monochrome() && fg == 0xFFFF;
    LCD_SetDrawMode(inverted ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
    LCD_DrawChar(x, y, uint8_t(s[i]));
    LCD_SetDrawMode(LCD_MODE_NORMAL);
    x += cw;
  }
}

void Cross(int x, int y, uint16_t c) {
  Box(x - 4, y, x + 4, y, c);
  Box(x, y - 4, x, y + 4, c);
}
}  // namespace

void LcdContrast_Paint(int flags, int temperature) {
  LcdContrastScreen& s = LcdContrastUi;
  if (s.selected < 0) s.selected = LcdContrast_NearestIndex(temperature);
  const int W = LCD_GetWidth(), H = LCD_GetHeight();
  // The large font for the title and the help where three help lines of 40 characters fit.
  const uint8_t* textFont = LCD_BuiltinFont(W >= 640 ? 11 : 8);
  const uint8_t* labelFont = LCD_BuiltinFont(8);
  const int ch = CellHeight(textFont), cw = CellWidth(textFont);
  const int bottom = H - 3 * ch - 8;          // the curve's lowest row (600 on 680 rows)
  const int span = bottom - kTop;             // rows the PWM range 0..4095 takes
  const int columns = W - 16 > 1 ? W - 16 : 1;
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_SetBgColor(0xFFFF);
  Box(0, 0, W - 1, H - 1, 0xFFFF);
  int selT = LcdContrast_PointTemp(s.selected);
  bool nowDone = false, selDone = false;
  for (int i = 0; i < columns; i++) {
    int t = i * 900 / columns - 200;
    int p = LcdContrast_PwmAt(t);
    int y = p >= 4104 ? kTop : bottom - (p * span >> 12);
    Box(i + 8, y, i + 8, y, 0x0000);
    if (!nowDone && (t >= temperature || i == columns - 1)) {
      Cross(i + 8, y, 0x0000);
      nowDone = true;
    }
    if (!selDone && (t >= selT || i == columns - 1)) {
      Cross(i + 8, y, 0xF800);
      if (y + 8 <= bottom - 18) Box(i + 8, y + 8, i + 8, bottom - 18, 0xF800);
      int lx = i - 32;
      lx = i < 40 ? 8 : lx > W - 98 ? W - 98 : lx;
      Text(lx, bottom - 16, LcdContrast_PointLabel(), labelFont, 0x0000, 0xFFFF);
      selDone = true;
    }
  }
  s.curveRedraw = 0;
  Text(0, 0, "LCD Contrast Curve", textFont, 0xFFFF, 0x0000);
  Text(0, bottom + 4, LcdContrast_MenuText(flags, temperature), textFont, 0x0000, 0xFFFF);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%+4.1f\xF8" "C PWM=%d ", temperature / 10.0, LcdContrast_PwmAt(temperature));
  Text(W - 18 * cw, 0, buf, textFont, 0xFFFF, 0x0000);
  s.textRedraw = 0;
}
