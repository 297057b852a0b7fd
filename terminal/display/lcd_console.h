// lcd_console.h — the LCD as a text console: cursor in character cells, printf, clearing.
// Until its own work lands this module offers the least working form of its services.
#pragma once

void LCD_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LCD_GotoXY(int column, int row);
void LCD_GotoRow(int row);
int  LCD_LastColumn();
int  LCD_LastRow();
void LCD_ClearToEndOfLine();
void LCD_DrawTextBottomRight(const char* text, int font, int drawMode);
