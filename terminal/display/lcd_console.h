// lcd_console.h — the LCD as a small text console: a text cursor in pixels inside the clip window,
// characters at the cursor in the current font, zoom and draw mode, TAB/CR/LF, wrapping at the
// right edge (the line after the last one is the window's first line again; nothing scrolls).
// Console flags (LcdState.consoleFlags): bit 0 wrap, bit 1 interpret TAB, CR and LF.
#pragma once
#include <cstdint>

int  LCD_SetTextPos(int x, int y);      // absolute pixels; returns x
void LCD_SetTextPosRel(int x, int y);   // relative to the clip window
void LCD_GotoCell(uint8_t column, uint8_t row);
int  LCD_PutChar(int c);
void LCD_PutString(const char* text);   // at most 2000 characters
void LCD_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int  LCD_GetTextX();
int  LCD_GetTextY();
int  LCD_GetWindowMaxX();
int  LCD_GetWindowMaxY();
int  LCD_GetCursorColumn();
int  LCD_GetCursorRow();
uint8_t LCD_GetMaxColumn();
uint8_t LCD_GetMaxRow();
void LCD_ClearToEndOfLine();
