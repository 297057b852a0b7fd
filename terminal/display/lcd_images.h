// lcd_images.h — images of 1, 4, 8 and 16 bits per pixel drawn from the driver's bitmap source
// (LcdState.bitmap), compact icon records, and 32-bit pixel converters. Images are cut at the clip
// window's right and bottom edges and at the screen; zoom, transparent key and draw mode apply as
// each depth allows.
#pragma once
#include <array>
#include <cstdint>

extern const uint16_t LCD_StandardColors[16];   // the 16 standard colours as RGB 5-6-5
extern const std::array<uint16_t, 256> LCD_DefaultPalette8;   // 3-3-2 index -> RGB 5-6-5

void LCD_BlitBitmap(int x, int y);
// icon: format 0 (0, width, height, rows) or format 1 (1, depth, width, height, attributes,
// palette length, palette, rows). An icon with a width or height below 1 is refused. Returns 1 when
// drawn.
int  LCD_DrawIcon(int x, int y, uint8_t option, const uint8_t* icon);
void LCD_Bgra32ToRgb565(const uint8_t* source, int count, uint16_t* target);
void LCD_Bgra32ToRgb332(const uint8_t* source, int count, uint8_t* target);
