/*
 * Selects fonts by number and draws or measures characters and strings in a GFX_Context.
 * GFX_DrawText feeds bytes to GFX_DrawChar, which refreshes the metrics cached in ctx->text when
 * the font has changed, finds the glyph and hands its bits to the mono routines, or passes a
 * stroke glyph to GFX_DrawStrokeChar. The drawing calls return the next x or the advance, so they
 * can be chained. The sine table lookup serves the rotation of stroke characters.
 */
#include "terminal/display/gfx_text.h"

#include <cmath>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/float_to_int.h"
#include "terminal/display/gfx_image.h"
#include "terminal/display/lcd_fonts.h"

namespace {
bool IsStrokeFont(const uint8_t* font) { return font && (font[0] & 15) == 2; }

// The stroke glyph of a code: the font's table with its accent fallback, then the symbol lists.
const uint8_t* StrokeGlyph(const uint8_t* font, int code) {
  const uint8_t* g = LCD_FindStrokeGlyph(font, uint32_t(code));
  // Byte 1 of a stroke glyph is its signed advance; a glyph with zero or negative advance counts
  // as missing.
  return g && int8_t(g[1]) > 0 ? g : nullptr;
}
}  // namespace

const uint8_t* GFX_FontByNumber(int n) {
  if (n < 0 || n > 14) n = 8;
  return LCD_BuiltinFont(n);
}

int GFX_LoadTextState(const uint8_t* font, int code, GFX_TextState* st) {
  if (!font || !st) return 0;
  // Codes outside 0 to 127 borrow font 13 at double width (32 sixteenths). The substitute fields
  // are set after the recursive call, because that call clears the whole state.
  if (font == GFX_FontByNumber(14) && (code < 0 || code > 127)) {
    GFX_LoadTextState(GFX_FontByNumber(13), 'Q', st);
    st->substitute = 1;
    st->scaleX16 = 32;
    return 1;
  }
  // The style and the cache key belong to the caller and must survive the clearing below.
  int32_t style = st->style;
  const uint8_t* loaded = st->loadedFont;
  std::memset(st, 0, sizeof *st);
  st->style = style;
  st->loadedFont = loaded;
  st->fontType = font[0];
  st->charset = font[1];
  st->capHeight = font[2];
  st->descent = font[3];
  st->first = font[4];
  st->last = font[5];
  st->glyphWidth = font[6];
  st->glyphHeight = font[7];
  st->glyphData = font + 8;
  // Rows are padded to whole bytes: a glyph 12 wide and 24 high takes (12 + 7) / 8 = 2 bytes per
  // row and 48 bytes in all.
  st->bytesPerRow = uint16_t((font[6] + 7) / 8);
  st->bytesPerGlyph = font[7] * st->bytesPerRow;
  st->scaleX16 = st->scaleY16 = 16;
  return 1;
}

int GFX_LoadFontMetrics(int n, int code, GFX_TextState* st) { return GFX_LoadTextState(GFX_FontByNumber(n), code, st); }

int GFX_SelectFont(GFX_Context* ctx, int n, int style) {
  if (!ctx) return 0;
  ctx->font = GFX_FontByNumber(n);
  ctx->text.style = style;
  GFX_LoadTextState(ctx->font, 'Q', &ctx->text);
  // Loading keeps the old cache key, so it is cleared afterwards; the next GFX_DrawChar then
  // reloads the metrics for the code it really draws.
  ctx->text.loadedFont = nullptr;
  return 1;
}

int GFX_SetTextStyle(GFX_Context* ctx, int style) {
  if (!ctx) return 0;
  ctx->text.style = style;
  return 1;
}
int GFX_GetTextStyle(const GFX_Context* ctx) { return ctx ? ctx->text.style : 0; }

// Returns null for stroke fonts, whose glyphs have no fixed size. A code the font lacks gets the
// font's first glyph.
const uint8_t* GFX_GlyphAddress(const GFX_TextState* st, int code) {
  if (!st || !st->glyphData || st->fontType == 2) return nullptr;
  if (code >= 128 && st->charset == 1) code = STR_AnsiToDosChar(uint8_t(code));
  int index;
  if (code < st->first) {
    index = 0;
  } else if (code > st->last) {
    // A font ending between 'Z' and '`' shows lower case as upper case: 'a' (97) becomes 65, which
    // is index 33 when the font starts at 32.
    if (code >= 97 && code <= 122 && st->last >= 90 && st->last <= 96 && code - 32 >= st->first)
      index = code - 32 - st->first;
    else
      index = 0;
  } else {
    index = code - st->first;
  }
  return st->glyphData + index * st->bytesPerGlyph;
}

int GFX_GetTextExtent(GFX_Context* ctx, const char* text, int length, int* height, int* width) {
  int w = 0, h = 0;
  if (ctx && text) {
    // Measuring works on a copy, so the context's cached metrics stay as the last drawing left
    // them.
    GFX_TextState st = ctx->text;
    GFX_LoadTextState(ctx->font, 'Q', &st);
    for (int i = 0; (length <= 0 || i < length) && text[i]; ++i) {
      int code = int(int8_t(text[i]));
      if (GFX_GlyphAddress(&st, code & 0xFF)) {
        w += st.glyphWidth;
        if (st.glyphHeight > h) h = st.glyphHeight;
      }
    }
  }
  if (height) *height = h;
  if (width) *width = w;
  return 1;
}

int GFX_GetTextWidth(GFX_Context* ctx, const char* text, int length) {
  int h = 0, w = 0;
  GFX_GetTextExtent(ctx, text, length, &h, &w);
  return w;
}

int GFX_GetTextHeight(GFX_Context* ctx, const char* text, int length) {
  int h = 0, w = 0;
  GFX_GetTextExtent(ctx, text, length, &h, &w);
  return h;
}

int GFX_DrawChar(GFX_Context* ctx, int x, int y, int32_t fg, int32_t bg, int code) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !ctx->font) return x;
  code &= 0xFF;
  GFX_TextState& st = ctx->text;
  if (st.loadedFont != ctx->font) {
    GFX_LoadTextState(ctx->font, code, &st);
    st.loadedFont = ctx->font;
  }
  if (st.fontType == 2) {
    // GFX_DrawStrokeChar takes its colours from the context, so they are swapped in for this call
    // and put back.
    int32_t savedFg = ctx->fgColor, savedBg = ctx->bgColor;
    ctx->fgColor = fg;
    ctx->bgColor = bg;
    int adv = GFX_DrawStrokeChar(ctx, x, y, 16, 16, 0, ctx->font, code, 0);
    ctx->fgColor = savedFg;
    ctx->bgColor = savedBg;
    return x + adv;
  }
  const uint8_t* glyph = GFX_GlyphAddress(&st, code);
  if (!glyph) return x;
  int advance = st.glyphWidth;
  // A character whose top left corner is clipped away is not drawn at all, yet the pen still moves
  // on by its width.
  if (GFX_PointInClip(ctx, x, y)) {
    if (st.style & GFX_STYLE_SLANTED) {
      GFX_DrawMonoSlanted(ctx, x, y, st.glyphWidth, st.glyphHeight, fg, bg, glyph, st.bytesPerRow, 1, 1);
    } else if (!st.substitute) {
      GFX_DrawMono(ctx, x, y, st.glyphWidth, st.glyphHeight, fg, bg, glyph, st.bytesPerRow);
    } else if (GFX_DrawMonoScaled(ctx, x, y, st.glyphWidth, st.glyphHeight, fg, bg, glyph, st.bytesPerRow,
                                  st.scaleX16, st.scaleY16)) {
      advance = st.glyphWidth * st.scaleX16 / 16;
    }
  }
  if ((st.style & GFX_STYLE_UNDERLINE) && advance > 0) GFX_HLine(ctx, x, y + st.glyphHeight - 2, advance, fg);
  return x + advance;
}

int GFX_DrawText(GFX_Context* ctx, int x, int y, int32_t fg, int32_t bg, const char* text, int length) {
  GFX_NoteScreenWrite(ctx);
  if (!text) return x;
  // A length of 0 draws nothing here, while the extent functions take 0 as the whole string.
  for (int i = 0; (length < 0 || i < length) && text[i]; ++i) x = GFX_DrawChar(ctx, x, y, fg, bg, uint8_t(text[i]));
  return x;
}

int GFX_DrawTextAnsi(GFX_Context* ctx, int x, int y, int32_t fg, int32_t bg, const char* text) {
  GFX_NoteScreenWrite(ctx);
  // The glyph lookup converts Windows-1252 codes to the fonts' DOS set itself, so every character
  // of the text is handed on as it is and shows its letter.
  return GFX_DrawText(ctx, x, y, fg, bg, text, -1);
}

// Walks the glyph's point list and joins successive points with lines. Scales are in sixteenths,
// so 16 is the design size; 0 is returned for another font type or a missing glyph.
int GFX_DrawStrokeChar(GFX_Context* ctx, int x, int y, int sx, int sy, int angle, const uint8_t* font, int code,
                       int) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !IsStrokeFont(font)) return 0;
  float cosA = 1, sinA = 0;
  if (angle) GFX_SinCosDeg(float(angle), &sinA, &cosA);
  const uint8_t* g = StrokeGlyph(font, code);
  if (!g) return 0;
  // The advance is rounded up: 10 units at scale 24 give (240 + 15) / 16 = 15 pixels.
  int advance = (int8_t(g[1]) * sx + 15) / 16;
  int fontHeight = font[7];
  // Row of the glyph's zero line, counted from the top: 25 for a font 33 high. Glyph y values grow
  // upwards from it.
  int reference = fontHeight * 25 / 33;
  int cellHeight = (fontHeight * sy + 15) / 16;
  int right = x + advance - 1, bottom = y + cellHeight - 1;
  if (right > ctx->clipRight) {
    // The returned advance shrinks with the clipped cell and can fall to zero or below when x lies
    // beyond the clip edge.
    right = ctx->clipRight;
    advance = right - x + 1;
  }
  if (bottom > ctx->clipBottom) bottom = ctx->clipBottom;
  if (ctx->bgColor != GFX_NO_COLOR && angle == 0 && right >= x && bottom >= y)
    GFX_FillRect(ctx, x, y, right, bottom, ctx->bgColor);
  int32_t savedWidth = ctx->lineWidth;
  int style = ctx->text.style;
  // Bold widens the pen by a quarter plus one: 4 becomes 6, 1 becomes 2.
  if (style & GFX_STYLE_BOLD) ctx->lineWidth = ctx->lineWidth / 4 + ctx->lineWidth + 1;
  bool down = false;
  int px0 = 0, py0 = 0;
  for (int i = 0; i < int8_t(g[0]); ++i) {
    int gx = int8_t(g[2 + 2 * i]), gy = int8_t(g[3 + 2 * i]);
    // The pair (-1, -1) lifts the pen; the next point then starts a new stroke without a line to
    // it.
    if (gx == -1 && gy == -1) {
      down = false;
      continue;
    }
    int px = gx * sx / 16, py = (reference - gy) * sy / 16;
    // Slanting comes before rotation so that it turns with the character. In a cell 32 high the
    // top row moves 2 pixels right and row 30 moves 2 left.
    if (style & GFX_STYLE_SLANTED) px += (cellHeight / 2 - py) / 7;
    if (angle) GFX_RotatePoint(0, 0, &px, &py, cosA, sinA);
    px += x;
    py += y;
    if (down) GFX_Line(ctx, px0, py0, px, py);
    px0 = px, py0 = py, down = true;
  }
  if ((style & GFX_STYLE_UNDERLINE) && advance > 0) {
    int uy = (fontHeight - 1 - font[3] / 2) * sy / 16;
    if (angle) {
      int ux = 0;
      GFX_RotatePoint(0, 0, &ux, &uy, cosA, sinA);
    }
    GFX_Line(ctx, x, y + uy, x + advance - 1, y + uy);
  }
  ctx->lineWidth = savedWidth;
  if (angle == 0) {
    // The pen advance is kept as a float, so fractions of rotated characters add up along a string
    // instead of being lost.
    ctx->penAdvanceX += float(advance);
  } else {
    ctx->penAdvanceX += float(advance) * cosA;
    ctx->penAdvanceY += float(advance) * sinA;
  }
  return advance;
}

int GFX_FontForCell(int w, int h) {
  static const int16_t rows[][3] = {{32, 32, 14}, {16, 32, 13}, {16, 16, 12}, {12, 24, 11}, {12, 16, 10},
                                    {8, 16, 8},   {6, 16, 4},   {7, 12, 6},   {7, 10, 5},   {12, 8, 9},
                                    {8, 8, 7},    {6, 8, 2},    {5, 7, 1}};
  // The first row that fits in both directions wins, so the order matters: a 10 by 20 cell gets
  // font 8. Below 5 by 7 the result is 0.
  for (const auto& r : rows)
    if (w >= r[0] && h >= r[1]) return r[2];
  return 0;
}

int GFX_StrokeWidthForSize(int w, int h) {
  if (w < 8 || h < 8) return 1;
  // A 40 by 20 character gives (40 + 24) / 16 = 4.
  return ((w > h ? w : h) + 24) / 16;
}

int GFX_Round(float f) { return f < 0 ? -FloatToInt(-f + 0.5f) : FloatToInt(f + 0.5f); }

float GFX_SinDeg(float d) {
  // A full circle is 1024 steps and the table holds one quarter, mirrored and negated for the
  // others: 210 degrees is step 597, read as entry 85 with a minus sign.
  float a = d * 2.8444445f;
  if (!(a == a) || a > 1e9f || a < -1e9f) return 0.0f;   // no angle to speak of
  a = std::fmod(a, 1024.0f);
  if (a < 0) a += 1024;
  // A tiny negative angle plus 1024 can round to exactly 1024.
  if (a >= 1024) a = 0;
  float index;
  bool negative = false;
  if (a < 256) {
    index = a;
  } else if (a < 512) {
    index = 512 - a;
  } else if (a < 768) {
    index = a - 512;
    negative = true;
  } else {
    index = 1024 - a;
    negative = true;
  }
  int i = int(index + 0.5f);
  if (i > 256) i = 256;
  float v = float(GFX_SineTable[i]) * 3.0518509e-5f;
  return negative ? -v : v;
}

void GFX_SinCosDeg(float d, float* s, float* c) {
  if (s) *s = GFX_SinDeg(d);
  if (c) *c = GFX_SinDeg(90 - d);
}

void GFX_RotatePoint(int cx, int cy, int* x, int* y, float cosA, float sinA) {
  // Both differences are taken before either coordinate is overwritten. With y growing downwards,
  // (10, 0) turned by 90 degrees becomes (0, 10).
  float dx = float(*x - cx), dy = float(*y - cy);
  *x = cx + GFX_Round(dx * cosA - dy * sinA);
  *y = cy + GFX_Round(dx * sinA + dy * cosA);
}
