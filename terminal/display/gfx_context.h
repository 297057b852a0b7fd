// gfx_context.h — the second drawing layer: a drawing context over the LCD frame buffer or over
// pixels of its own, at 1, 4, 8 or 16 bits per pixel, with its own clip rectangle, colours, pen,
// dash pattern and font; pixel addressing, colour conversion, lines, paths, rectangles, round and
// gradient boxes, ellipses, triangles and the copies of one context into another.
// Rules a caller must know:
// - The library keeps no state and never allocates; a context is owned (usually embedded) by its user
//   and never frees its pixels.
// - Rectangles are two inclusive corners in context coordinates. Every write stays inside the clip
//   rectangle and the bitmap, whatever coordinates come in.
// - Drawing primitives write into 8- and 16-bit contexts and into views of the LCD frame buffer at
//   every depth; 1- and 4-bit contexts of their own pixels are copy sources and are not drawn into.
// - A colour is RGB 5-6-5 in the low 16 bits; GFX_NO_COLOR leaves those pixels untouched.
#pragma once
#include <cstdint>

#include "terminal/display/lcd_driver.h"

constexpr int32_t GFX_NO_COLOR = 0x10000;
constexpr int32_t GFX_NO_KEY = int32_t(0xF0000000u);
constexpr uint16_t GFX_MARKER = 0x7355;

// Metrics of the context's font as last loaded (text drawing, gfx_text.h).
struct GFX_TextState {
  const uint8_t* loadedFont;
  int32_t style;               // 1 bold (stroke characters), 2 underline, 4 slanted
  uint8_t fontType;            // 0 bitmap, 2 stroke
  uint8_t charset;             // 1: glyphs in the DOS character set
  uint8_t capHeight, descent;
  uint8_t glyphWidth, glyphHeight;
  int32_t first, last;
  int32_t substitute;          // 1 while font 14's wide substitute is in use
  int32_t scaleX16, scaleY16;
  const uint8_t* glyphData;
  uint16_t bytesPerRow;
  int32_t bytesPerGlyph;
};

struct GFX_Context {
  int32_t width, height;
  int32_t originX, originY;
  uint8_t ownsPixels;
  int32_t bitsPerPixel;
  int32_t lineLength;
  int32_t rowBytes;
  uint8_t* pixels;
  int32_t fgColor, bgColor, keyColor;
  int32_t lineWidth;
  uint32_t linePattern;
  int32_t clipLeft, clipRight, clipTop, clipBottom;
  const uint8_t* font;
  GFX_TextState text;
  uint8_t flagA, flagB;
  float penAdvanceX, penAdvanceY;
  uint16_t colorTable[256];
  uint16_t marker;
};

// Every drawing into a context on the frame buffers tells the LCD driver that the screen changed
// (it cannot tell which rows, so all of them count as written).
inline void GFX_NoteScreenWrite(const GFX_Context* ctx) {
  if (ctx && ctx->pixels && LCD_IsFrameBufferMemory(ctx->pixels)) LCD_MarkAllWritten();
}

// Contexts
int  GFX_InitContext(GFX_Context* ctx, int width, int height, int lineLength, int bitsPerPixel, uint8_t* pixels);
int  GFX_InitScreenContext(GFX_Context* ctx);
// The frame buffers that a drawing on the screen writes under the LCD draw mode, as the LCD driver's
// own operations do: each target's pixels, and whether its foreground pixels take the LCD background
// colour there (inverse, erase and the dark blink phase). Returns the number of targets (0..2).
struct GFX_ScreenTarget {
  uint8_t* pixels;
  int useBackground;
};
int  GFX_ScreenTargets(GFX_ScreenTarget targets[2]);
void GFX_ReleaseContext(GFX_Context* ctx);
int  GFX_SetClip(GFX_Context* ctx, int x1, int y1, int x2, int y2);
void GFX_ResetClip(GFX_Context* ctx);
int  GFX_PointInClip(const GFX_Context* ctx, int x, int y);
void GFX_ClampToClip(const GFX_Context* ctx, int* x, int* y);
// kind: bytes per pixel the primitives write (0: not drawable byte-wise).
int  GFX_PixelAddress(const GFX_Context* ctx, int x, int y, int* kind, uint8_t** address);
// A view of the LCD frame buffer at 1 or 4 bpp: drawn pixel by pixel, in the screen's own pixel values
// (GFX_ColorToPixel gives them: the bit on 1 bpp, the palette index on 4 bpp).
int  GFX_IsLowDepthScreen(const GFX_Context* ctx);
void GFX_PutScreenPixel(GFX_Context* ctx, int x, int y, uint32_t pixel);   // inside the clip only

// Colours
int32_t  GFX_RGB565(int r, int g, int b);
void     GFX_SplitRGB565(int32_t colour, int* r, int* g, int* b);
uint32_t GFX_ColorToPixel(int32_t colour, const GFX_Context* ctx);
uint8_t  GFX_RGB565To332(uint16_t colour);
extern const uint16_t GFX_Expand332[256];
extern const int32_t GFX_SineTable[257];
int32_t  GFX_SetFgColor(GFX_Context* ctx, int32_t c);
int32_t  GFX_SetBgColor(GFX_Context* ctx, int32_t c);
void     GFX_SetColors(GFX_Context* ctx, int32_t fg, int32_t bg);
void     GFX_GetColors(const GFX_Context* ctx, int32_t* fg, int32_t* bg);
int32_t  GFX_GetFgColor(const GFX_Context* ctx);
int32_t  GFX_GetBgColor(const GFX_Context* ctx);
int32_t  GFX_SetLineWidth(GFX_Context* ctx, int32_t w);
uint32_t GFX_SetLinePattern(GFX_Context* ctx, uint32_t p);

void    GFX_Clamp(int* v, int min, int max);
void    GFX_Swap(int* a, int* b);
int32_t GFX_ISin(int angle, int amplitude);   // angle in 1/1024 of a turn

// Primitives
void GFX_HLine(GFX_Context* ctx, int x, int y, int length, int32_t colour);
void GFX_VLine(GFX_Context* ctx, int x, int y, int length, int32_t colour);
void GFX_Dot(GFX_Context* ctx, int x, int y, int width, uint32_t pixel);
uint32_t GFX_DrawLinePattern(GFX_Context* ctx, int x1, int y1, int x2, int y2, uint32_t pixel, uint32_t pattern,
                             int skipFirst);
void GFX_Line(GFX_Context* ctx, int x1, int y1, int x2, int y2);
void GFX_DrawPath(GFX_Context* ctx, int x1, int y1, int x2, int y2, const char* path);
void GFX_FillRect(GFX_Context* ctx, int x1, int y1, int x2, int y2, int32_t colour);
void GFX_FrameRect(GFX_Context* ctx, int x1, int y1, int x2, int y2, int32_t colour);
void GFX_FrameRoundRect(GFX_Context* ctx, int x1, int y1, int x2, int y2, int32_t colour);
void GFX_GradientRoundBox(GFX_Context* ctx, int x1, int y1, int x2, int y2, int radius, int32_t top,
                          int32_t bottom, int32_t border);
void GFX_FillEllipse(GFX_Context* ctx, int cx, int cy, int rx, int ry);
void GFX_Triangle(GFX_Context* ctx, int x1, int y1, int x2, int y2, int x3, int y3);
