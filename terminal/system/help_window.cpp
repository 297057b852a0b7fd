// Paints the help window onto the LCD from the headless layout: the text area, its characters with
// their colours, rules, bullets and the three buttons along the bottom. The help window
// (sys_windows) calls this from its paint message.
#include <cstring>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/system/help_viewer.h"

namespace {
// A solid box in any colour depth (the system menu's screen need not be 16 bits deep).
void Fill(int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  uint8_t pattern = 0xFF;
  if (LCD_BitsPerPixel() == 1) {   // set pixels are dark: the darker colours set them
    int r = (colour >> 11) * 255 / 31, g = ((colour >> 5) & 63) * 255 / 63, b = (colour & 31) * 255 / 31;
    pattern = 299 * r + 587 * g + 114 * b < 128000 ? 0xFF : 0x00;
  }
  LCD_SetFgColor(colour);
  LCD_FillBox(x, y, x + w - 1, y + h - 1, pattern, pattern);
}

void Text(int x, int y, const char* s, int font) {
  LCD_SetFont(LCD_BuiltinFont(font));
  const uint8_t* f = LCD_BuiltinFont(font);
  int cw = f && f[6] ? f[6] : 8;
  for (; *s; s++, x += cw) LCD_DrawChar(x, y, uint8_t(*s));
}
}  // namespace

void HelpWnd_Paint() {
  if (!HelpWnd.shown) return;
  const int x0 = HelpWnd.x, y0 = HelpWnd.y, w = HelpWnd.width, h = HelpWnd.height;
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  Fill(x0, y0, w, h, 0x0000);                       // frame
  Fill(x0 + 1, y0 + 1, w - 2, h - 2, 0xFFFF);
  const int tx = x0 + 2, ty = y0 + 2;
  const int areaH = h - 4 - HelpWnd.buttonHeight - 2;
  HelpLayout shown;
  HelpWnd_Layout(HelpWnd.text, w - 4, areaH, HelpWnd.firstLine, HelpWnd.normalFont, false, &shown);
  for (const HelpGlyph& g : shown.glyphs) {
    LCD_SetFont(LCD_BuiltinFont(g.font));
    const uint8_t* f = LCD_BuiltinFont(g.font);
    int ch = f && f[7] ? f[7] : 16;
    if (g.code == 0) {   // rule
      LCD_SetFgColor(g.fg);
      Fill(tx + g.x, ty + g.y, g.w, 1, g.fg);
      continue;
    }
    Fill(tx + g.x, ty + g.y, g.w, ch, g.bg);
    LCD_SetFgColor(g.fg);
    LCD_SetBgColor(g.bg);
    if (g.code == 1) {   // bullet
      int r = ch * 3 / 8;
      r = r < 4 ? 4 : r > g.w - 2 ? g.w - 2 : r;
      Fill(tx + g.x + (g.w - r) / 2, ty + g.y + (ch - r) / 2, r, r, g.fg);
      Fill(tx + g.x + (g.w - r / 2) / 2, ty + g.y + (ch - r / 2) / 2, r / 2, r / 2, 0x001F);
      continue;
    }
    LCD_DrawChar(tx + g.x, ty + g.y, g.code);
    if (g.style & 2) Fill(tx + g.x, ty + g.y + ch - 1, g.w, 1, g.fg);
  }
  // Buttons "Prev", "Next", "Exit": equal widths with 4-pixel gaps, 3 pixels above the bottom.
  const int cw = w - 2, bh = HelpWnd.buttonHeight, maxW = cw <= 600 ? 64 : 80;
  int bw = (cw - 16) / 3, gap = 4;
  if (bw > maxW) {
    bw = maxW;
    gap = (cw - 3 * bw) / 4;
  }
  static const char* const labels[] = {"Prev", "Next", "Exit"};
  for (int i = 0; i < 3; i++) {
    int bx = x0 + 1 + gap + i * (bw + gap), by = y0 + h - 1 - 3 - bh;
    Fill(bx, by, bw, bh, 0x0000);
    Fill(bx + 1, by + 1, bw - 2, bh - 2, 0xC618);
    LCD_SetFgColor(0x0000);
    LCD_SetBgColor(0xC618);
    const uint8_t* f = LCD_BuiltinFont(8);
    int lw = 4 * (f && f[6] ? f[6] : 8), lh = f && f[7] ? f[7] : 8;
    Text(bx + (bw - lw) / 2, by + (bh - lh > 0 ? (bh - lh) / 2 : 0), labels[i], 8);
  }
}
