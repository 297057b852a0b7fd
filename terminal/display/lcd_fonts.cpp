#include "terminal/display/lcd_fonts.h"

namespace {
int current = LCD_FONT_8X16;
int zoomX = 1, zoomY = 1;
const int cellW[] = {6, 8, 16}, cellH[] = {8, 16, 32};
}

void LCD_SelectFont(int font) { current = font >= 0 && font <= 2 ? font : LCD_FONT_8X16; }
int LCD_CurrentFont() { return current; }
void LCD_SetZoom(int zx, int zy) {
  zoomX = zx > 0 ? zx : 1;
  zoomY = zy > 0 ? zy : 1;
}
int LCD_CellWidth() { return cellW[current] * zoomX; }
int LCD_CellHeight() { return cellH[current] * zoomY; }
