#include "terminal/display/lcd_console.h"

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"

void LCD_Printf(const char*, ...) {}
void LCD_GotoXY(int, int) {}
void LCD_GotoRow(int) {}
int LCD_LastColumn() { return LCD_Width() / LCD_CellWidth() - 1; }
int LCD_LastRow() { return LCD_Height() / LCD_CellHeight() - 1; }
void LCD_ClearToEndOfLine() {}
void LCD_DrawTextBottomRight(const char*, int, int) {}
