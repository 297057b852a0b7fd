// lcd_fonts.h — the built-in and user fonts of the LCD and the current font.
// Until its own work lands this module offers the least working form of its services.
#pragma once

enum LCD_FontId { LCD_FONT_6X8 = 0, LCD_FONT_8X16 = 1, LCD_FONT_16X32 = 2 };
void LCD_SelectFont(int font);
int  LCD_CurrentFont();
void LCD_SetZoom(int zx, int zy);
int  LCD_CellWidth();    // pixels, zoom applied
int  LCD_CellHeight();
