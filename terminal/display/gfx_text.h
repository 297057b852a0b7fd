// gfx_text.h — fonts and text of a drawing context: font selection by number with cached metrics,
// glyph lookup (with the wide substitute of the largest font and upper case for fonts without lower
// case), bitmap characters plain, scaled, slanted and underlined, stroke characters that scale and
// rotate, and the trigonometry used for rotation.
// Rules a caller must know:
// - Metrics are reloaded only when the context's font differs from the font last drawn from.
// - Text styles: 1 bold (widens a stroke character's pen), 2 underline, 4 slanted.
#pragma once
#include <cstdint>

#include "terminal/display/gfx_context.h"

constexpr int GFX_STYLE_BOLD = 1, GFX_STYLE_UNDERLINE = 2, GFX_STYLE_SLANTED = 4;

const uint8_t* GFX_FontByNumber(int n);   // every number above 14 and below 0: font 8
int  GFX_SelectFont(GFX_Context* ctx, int n, int style);
int  GFX_SetTextStyle(GFX_Context* ctx, int style);
int  GFX_GetTextStyle(const GFX_Context* ctx);
int  GFX_LoadTextState(const uint8_t* font, int code, GFX_TextState* state);
int  GFX_LoadFontMetrics(int n, int code, GFX_TextState* state);
const uint8_t* GFX_GlyphAddress(const GFX_TextState* state, int code);
// A length <= 0 means up to the terminating zero.
int  GFX_GetTextExtent(GFX_Context* ctx, const char* text, int length, int* height, int* width);
int  GFX_GetTextWidth(GFX_Context* ctx, const char* text, int length);
int  GFX_GetTextHeight(GFX_Context* ctx, const char* text, int length);
int  GFX_DrawChar(GFX_Context* ctx, int x, int y, int32_t fg, int32_t bg, int code);
int  GFX_DrawText(GFX_Context* ctx, int x, int y, int32_t fg, int32_t bg, const char* text, int length);
int  GFX_DrawTextAnsi(GFX_Context* ctx, int x, int y, int32_t fg, int32_t bg, const char* text);
// Draws one stroke character with its top left at (x, y); returns the advance in pixels.
int  GFX_DrawStrokeChar(GFX_Context* ctx, int x, int y, int scaleX16, int scaleY16, int angleDegrees,
                        const uint8_t* font, int code, int mode);
int  GFX_FontForCell(int width, int height);
int  GFX_StrokeWidthForSize(int width, int height);

int   GFX_Round(float f);
float GFX_SinDeg(float degrees);
void  GFX_SinCosDeg(float degrees, float* sine, float* cosine);
void  GFX_RotatePoint(int cx, int cy, int* x, int* y, float cosine, float sine);
