// gfx_image.h — images and bitmaps in a drawing context: the compact image format (format 0
// monochrome, format 1 with 1, 2, 4 or 8 bits and a colour table), monochrome bitmaps plain, scaled
// and slanted, 8-bit bitmaps with a transparent index, and the vertical scrolling of a rectangle.
// Colours are RGB 5-6-5; GFX_NO_COLOR as foreground or background leaves those pixels untouched.
// Every write stays inside the clip rectangle; image data is never read past the rows its header
// describes (callers hand in whole images).
#pragma once
#include <cstdint>

#include "terminal/display/gfx_context.h"

int GFX_InitImageContext(GFX_Context* ctx, const uint8_t* image);
// The colour table an image of 1, 2 or 4 bits gets without one of its own (8: the 3-3-2 expansion).
const uint16_t* GFX_DefaultColourTable(int depth);
// 1 when an image of `size` bytes holds its whole header, colour table and pixel rows.
int GFX_ImageFits(const uint8_t* image, uint32_t size);
int GFX_GetImageSize(const uint8_t* image, int* width, int* height);
int GFX_DrawImage(GFX_Context* ctx, int x, int y, int maxWidth, int maxHeight, const uint8_t* image);
int GFX_DrawMono(GFX_Context* ctx, int x, int y, int width, int height, int32_t fg, int32_t bg, const uint8_t* bits,
                 int bytesPerRow);
int GFX_DrawMonoScaled(GFX_Context* ctx, int x, int y, int width, int height, int32_t fg, int32_t bg,
                       const uint8_t* bits, int bytesPerRow, int scaleX16, int scaleY16);
int GFX_DrawMonoSlanted(GFX_Context* ctx, int x, int y, int width, int height, int32_t fg, int32_t bg,
                        const uint8_t* bits, int bytesPerRow, int repeatX, int repeatY);
int GFX_Draw8Bit(GFX_Context* ctx, int x, int y, int width, int height, int transparentIndex, int32_t keyColour,
                 const uint8_t* pixels, int stride);
void GFX_ScrollVert(GFX_Context* ctx, int x1, int y1, int x2, int y2, int dy);
// Moves the rectangle's pixels right (positive dx) or left; the uncovered columns keep their pixels.
void GFX_ScrollHorz(GFX_Context* ctx, int x1, int y1, int x2, int y2, int dx);
