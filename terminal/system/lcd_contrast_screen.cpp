// Paints the contrast calibration screen: the curve of PWM over temperature with crosses at the
// current temperature and at the selected point, the point's label, the title and the key help.
#include <cstdio>
#include <string>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/lcd_contrast.h"

namespace {
void Text(int x, int y, const std::string& s, int font, uint16_t fg, uint16_t bg) {
  const uint8_t* f = LCD_BuiltinFont(font);
  LCD_SetFont(f);
  LCD_SetFgColor(fg);
  LCD_SetBgColor(bg);
  int cw = f && f[6] ? f[6] : 8, ch = f && f[7] ? f[7] : 16;
  int x0 = x;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r') continue;
    if (s[i] == '\n') {
      x = x0;
      y += ch;
      continue;
    }
    LCD_FillRect16(x, y, cw, ch, bg);
    LCD_DrawChar(x, y, uint8_t(s[i]));
    x += cw;
  }
}
void Cross(int x, int y, uint16_t c) {
  LCD_FillRect16(x - 4, y, 9, 1, c);
  LCD_FillRect16(x, y - 4, 1, 9, c);
}
}  // namespace

void LcdContrast_Paint(int flags, int temperature) {
  LcdContrastScreen& s = LcdContrastUi;
  if (s.selected < 0) s.selected = LcdContrast_NearestIndex(temperature);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_FillRect16(0, 0, LCD_GetWidth(), LCD_GetHeight(), 0xFFFF);
  LCD_FillRect16(0, 16, 800, 589, 0xFFFF);
  int selT = LcdContrast_PointTemp(s.selected);
  bool nowDone = false, selDone = false;
  for (int i = 0; i < 784; i++) {
    int t = i * 900 / 784 - 200;
    int p = LcdContrast_PwmAt(t);
    int y = p >= 4104 ? 16 : 600 - (p * 584 >> 12);
    LCD_FillRect16(i + 8, y, 1, 1, 0x0000);
    if (!nowDone && (t >= temperature || i == 783)) {
      Cross(i + 8, y, 0x0000);
      nowDone = true;
    }
    if (!selDone && (t >= selT || i == 783)) {
      Cross(i + 8, y, 0xF800);
      LCD_FillRect16(i + 8, y + 8, 1, 582 - (y + 8) + 1, 0xF800);
      int lx = i - 32;
      lx = i < 40 ? 8 : lx > 702 ? 702 : lx;
      Text(lx, 584, LcdContrast_PointLabel(), 8, 0x0000, 0xFFFF);
      selDone = true;
    }
  }
  s.curveRedraw = 0;
  Text(0, 0, "LCD Contrast Curve", 11, 0xFFFF, 0x0000);
  Text(0, 604, LcdContrast_MenuText(flags, temperature), 11, 0x0000, 0xFFFF);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%+4.1f\xF8" "C PWM=%d ", temperature / 10.0, LcdContrast_PwmAt(temperature));
  const uint8_t* f = LCD_BuiltinFont(11);
  int cw = f && f[6] ? f[6] : 8;
  Text(LCD_GetWidth() - 18 * cw, 0, buf, 11, 0xFFFF, 0x0000);
  s.textRedraw = 0;
}
