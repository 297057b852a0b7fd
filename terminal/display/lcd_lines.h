// lcd_lines.h — lines with pens and dash patterns, ellipses, vertical gradients with a 2 x 2 dither,
// conversions between RGB components and pixel values, a clip rectangle for line clipping, and two
// memory helpers. Pixels are clipped to the LCD's clip window; LCD_FillSpan is not and expects
// clipped values.
#pragma once
#include <cstdint>

struct ClipRect {
  int32_t xmin, xmax, ymin, ymax;
};

void LCD_SetPixelClipped(int x, int y);
void LCD_DrawPen(int x, int y, int width);
void LCD_DrawPenInverted(int x, int y, int width);
// flags bit 0: leave out the first point; bit 1: draw gaps with the pen inverted. Returns the
// pattern after the last pixel so that a following line continues the dashes.
uint16_t LCD_DrawLine(int x1, int y1, int x2, int y2, int penWidth, uint16_t pattern, int flags);
uint16_t LCD_DrawWindowLine(int x1, int y1, int x2, int y2, int penWidth, uint16_t pattern, int flags);
int32_t LCD_Sin(int angle, int amplitude);   // angle in 1/1024 turns
void LCD_DrawEllipse(int x1, int y1, int x2, int y2, int penWidth);
void LCD_FillEllipse(int cx, int cy, int rx, int ry, int left, int top, int right, int bottom, uint16_t color);
void LCD_FillSpan(int x, int y, int count, uint16_t color);
void LCD_FillGradient(int x1, int y1, int x2, int y2, int flags, uint16_t top, uint16_t bottom);
void LCD_ColorToRgb(uint32_t value, int depth, int* r, int* g, int* b);
int  LCD_RgbToPaletteIndex(int r, int g, int b);
uint32_t LCD_RgbToPixel(int depth, int r, int g, int b);
void LCD_MakeDitherPattern(int depth, int r, int g, int b, uint32_t pattern[4]);
void LCD_DitherSpan(int x1, int y, int x2, const uint32_t pattern[4]);

void ClipRect_Set(ClipRect* r, int xmin, int ymin, int xmax, int ymax);
void ClipRect_SetSorted(ClipRect* r, int x1, int y1, int x2, int y2);
int  ClipRect_OutCode(const ClipRect* r, int x, int y);
int  ClipRect_ClipLine(const ClipRect* r, int* x1, int* y1, int* x2, int* y2);
void MemZero(void* target, int n);
void MemCopy(void* target, const void* source, int n);
