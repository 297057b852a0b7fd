/*
 * Turns character codes into pixels in the frame buffers: a lookup picks font, glyph and cell
 * size, then a bitmap blit or the stroke renderer paints the result with the driver's colours and
 * draw mode. The stages pass their data through LcdState: LCD_LookupGlyph fills the font state,
 * LCD_DrawChar copies it into the bitmap source, and the blits read that source with the table
 * zoom in force. Code that needs cell sizes must therefore look up a glyph first, and each lookup
 * replaces the previous one's result. Zoom is kept twice, as whole steps for bitmap fonts and in
 * sixteenths for stroke fonts.
 */
#include "terminal/display/lcd_fonts.h"

#include <bit>
#include <cstring>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_glyphs.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/stroke_accents.h"

namespace {
struct BuiltinFont {
  const uint8_t* font;
  const char* name;
};
const BuiltinFont kBuiltin[LCD_BUILTIN_FONT_COUNT] = {
    {Font4x6, "Font4x6"},     {Font5x7, "Font5x7"},     {Font6x8, "Font6x8"},
    {Font6x12, "Font6x12"},   {Font6x16, "Font6x16"},   {Font6x8Alt, "Font6x8Alt"},
    {Font7x12, "Font7x12"},   {Font8x8, "Font8x8"},     {Font8x16, "Font8x16"},
    {Font12x8, "Font12x8"},   {Font12x16, "Font12x16"}, {Font12x24, "Font12x24"},
    {Font16x16, "Font16x16"}, {Font16x32, "Font16x32"}, {Font32x32, "Font32x32"},
    {StrokeFontSingle, "StrokeFontSingle"}, {StrokeFontDouble, "StrokeFontDouble"}};

// One entry per source byte, holding its bits repeated zoomX times and packed from bit 63 down. It
// is valid only for the zoomX it was built with, so a change of zoomX has to rebuild it.
uint64_t zoomTable[256];
// Room for one bold glyph of 32 rows by 4 bytes. The next bold bitmap lookup overwrites it, so a
// glyph pointer into it must be used before then.
uint8_t boldGlyph[128];
// Shown for a bitmap code that has no glyph in its font: the largest possible cell, blank.
const uint8_t kBlankGlyph[32 * 255] = {};

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The low four bits of the first header byte give the font kind: 2 is a stroke font, 0 a bitmap
// font. Null counts as not stroke.
bool IsStroke(const uint8_t* font) { return font && (font[0] & 15) == 2; }

// The choice of table sits right behind the 8-byte header, so a stroke record must be at least 12
// bytes long.
const uint8_t* const* StrokeTable(const uint8_t* font) {
  return Le32(font + 8) == 1 ? lcd_glyphs::StrokeFontDoubleTable : lcd_glyphs::StrokeFontSingleTable;
}

// The width is a signed byte. A missing glyph gives 0, so callers can reject missing and empty
// glyphs with one test for <= 0.
int StrokeWidth(const uint8_t* glyph) { return glyph ? int8_t(glyph[1]) : 0; }

// An entry with code 0 ends the list, so code 0 is never found. Entries without a glyph are passed
// over and the search goes on.
const uint8_t* FromList(uint32_t code) {
  for (const lcd_glyphs::StrokeListEntry* e = lcd_glyphs::StrokeDefaultList; e->code; ++e)
    if (e->code == code && e->glyph) return e->glyph;
  return nullptr;
}

// The tables begin at code 16, hence the lower limit besides the font's own first and last codes;
// code 65 is entry 49.
const uint8_t* TableGlyph(const uint8_t* font, uint32_t code) {
  if (code < font[4] || code > font[5] || code < 16 || code > 255) return nullptr;
  return StrokeTable(font)[code - 16];
}

// The stroke glyph chain: table, accented letter (its base letter with the accent), accent map,
// then the symbol list.
const uint8_t* StrokeChain(const uint8_t* font, uint32_t code) {
  const uint8_t* g = TableGlyph(font, code);
  if (!g || StrokeWidth(g) <= 0) g = StrokeAccentedGlyph(font, code, TableGlyph);
  if (!g || StrokeWidth(g) <= 0) {
    // The plain base letter without its accent, for example 'e' for 130. A code that has no
    // mapping comes back unchanged and simply fails the table a second time.
    g = TableGlyph(font, LCD_MapAccentedLetter(code));
    if (g && StrokeWidth(g) <= 0) g = nullptr;
  }
  if (!g) g = FromList(code);
  return g;
}

void LoadHeader(const uint8_t* font) {
  LCD_FontState& f = LcdState.font;
  f.type = font[0];
  f.byte1 = font[1];
  f.ascent = font[2];
  f.descent = font[3];
  f.first = font[4];
  f.last = font[5];
  f.glyphWidth = font[6];
  f.glyphHeight = font[7];
  f.usedFont = font;
}

// The zoom table holds at most 8 copies of each bit, so a doubled zoom above 8 is held at 8.
void ApplyTableZoom(int x, int y) {
  LCD_FontState& f = LcdState.font;
  x = x < 1 ? 1 : x > 8 ? 8 : x;
  y = y < 1 ? 1 : y > 8 ? 8 : y;
  f.zoomY = uint8_t(y);
  // Only the horizontal zoom is built into the table; vertical zoom is done by repeating rows, so
  // a change of zoomY needs no rebuild.
  if (x != f.zoomX) {
    f.zoomX = uint8_t(x);
    LCD_ResetZoomTable();
  }
}

// A pen width set by hand wins. Otherwise it follows the larger zoom in sixteenths: below 8 on
// either axis gives 1, 16 gives (16 + 24) / 16 = 2 and 32 gives 3.
int AutoPenWidth() {
  const LCD_FontState& f = LcdState.font;
  if (f.strokePenWidth > 0) return f.strokePenWidth;
  if (f.zoom16X < 8 || f.zoom16Y < 8) return 1;
  int m = f.zoom16X > f.zoom16Y ? f.zoom16X : f.zoom16Y;
  return (m + 24) / 16;
}

const LCD_Rect& Clip() { return LcdState.clip; }

// Writes a row of bits (MSB first, `count` pixels) at (x, y) through the octet writer; pixels off the
// screen are masked out.
void WriteBitRow(int x, int y, const uint8_t* bits, int count) {
  LCD_State& s = LcdState;
  if (y < 0 || y >= s.height || count <= 0) return;
  uint32_t rowStart = uint32_t(y) * uint32_t(s.bytesPerRow);
  // The octet writer works on groups of eight pixels, so the row is cut at multiples of 8. With x
  // = 5 and 8 pixels, the group at 0 gets mask 0x07 and the group at 8 gets 0xF8. A negative x
  // rounds down too: -3 starts at -8.
  int gx = x & ~7;
  int end = x + count;
  for (; gx < end; gx += 8) {
    if (gx >= s.width) break;
    uint8_t data = 0, mask = 0;
    for (int i = 0; i < 8; ++i) {
      int px = gx + i;
      if (px < x || px >= end || px < 0 || px >= s.width) continue;
      int b = px - x;
      mask |= uint8_t(0x80 >> i);
      if ((bits[b >> 3] >> (7 - (b & 7))) & 1) data |= uint8_t(0x80 >> i);
    }
    // A group that lies wholly left of the screen has no pixel to write, and its cursor offset
    // would be wrong.
    if (!mask) continue;
    // In normal mode at 1 bpp a fully covered group is just the data byte, so it is stored
    // directly. This path bypasses the octet writer and therefore has to mark the written byte
    // itself.
    if (s.bpp == 1 && s.drawMode == 0 && mask == 0xFF && s.font.zoomX == 1) {
      uint32_t off = rowStart + uint32_t(gx >> 3);
      if (off < s.fbSize) {
        LCD_MarkBytesWritten(off, 1);
        s.buf1[off] = data;
        if (s.twoBuffers) s.buf2[off] = data;
      }
      continue;
    }
    // Eight pixels take one byte at 1 bpp and four at 4 bpp, so x = 16 is byte 2 or byte 8 of the
    // row.
    s.cursor = rowStart + uint32_t(s.bpp == 1 ? gx >> 3 : (gx >> 3) << 2);
    LCD_WriteOctet(data, mask);
  }
}

// Rows are padded to whole bytes with the leftmost pixel in the top bit. There is no range check;
// callers keep col and row inside the bitmap.
bool SourceBit(const LCD_BitmapSource& b, int col, int row) {
  int stride = (b.width + 7) / 8;
  return (b.data[row * stride + (col >> 3)] >> (7 - (col & 7))) & 1;
}

// Pixel values for set (f) and clear (b) glyph bits, each with a flag that is false when that
// colour is the transparent one and must not be written.
struct Colors {
  bool fgWrite, bgWrite;
  uint32_t f, b;
};

Colors PixelColors(int fgSel, int bgSel) {
  // sel: 0 = foreground colour, 1 = background colour
  const LCD_State& s = LcdState;
  // Selectors (0, 1) give normal colours, (1, 0) inverse and (1, 1) erase. The transparent key is
  // compared as RGB 5-6-5 before conversion to a pixel value, and LCD_NO_TRANSPARENT, being wider
  // than 16 bits, matches no colour.
  uint16_t cf = fgSel ? s.bg : s.fg, cb = bgSel ? s.bg : s.fg;
  return {s.transparentKey != cf, s.transparentKey != cb, LCD_ColorToPixel(cf, s.bpp), LCD_ColorToPixel(cb, s.bpp)};
}

void Put(int x, int y, uint32_t v, int buffers) { LCD_PutPixelValue(x, y, v, buffers); }
}  // namespace

const uint8_t* LCD_BuiltinFont(int i) { return i >= 0 && i < LCD_BUILTIN_FONT_COUNT ? kBuiltin[i].font : nullptr; }
const char* LCD_BuiltinFontName(int i) { return i >= 0 && i < LCD_BUILTIN_FONT_COUNT ? kBuiltin[i].name : ""; }

// Header plus all glyph rows: codes 32 to 126 at 8 x 16 need 8 + 95 * 1 * 16 = 1528 bytes. Null
// and fonts that are not bitmap fonts give 0; a last code below the first counts as no glyphs and
// gives 8.
uint32_t Font_GetDataSize(const uint8_t* font) {
  if (!font || (font[0] & 15) != 0) return 0;
  uint32_t count = font[5] >= font[4] ? uint32_t(font[5] - font[4] + 1) : 0;
  return 8 + count * uint32_t((font[6] + 7) / 8) * font[7];
}

uint32_t LCD_MapAccentedLetter(uint32_t code) {
  switch (code) {
    case 130: case 136: case 137: case 138: return 'e';
    case 131: case 132: case 133: case 134: case 160: return 'a';
    case 135: return 'c';
    case 139: return 'i';
    case 146: return 'o';
    case 150: return 'u';
    default: return code;
  }
}

// Null leaves the current font alone. Looking up the space at once loads the header fields and
// cell size, so they are right before the first character is drawn. The result is the code found
// for the space, 0 if there is none.
int LCD_SetFont(const uint8_t* font) {
  if (!font) return 0;
  LcdState.font.current = font;
  LcdState.font.currentSize = IsStroke(font) ? 16 : Font_GetDataSize(font);
  return int(LCD_LookupGlyph(32, nullptr, nullptr));
}

int LCD_SetUserFont(const uint8_t* font, uint32_t slotSize) {
  // The slot size is tested before the header is read. Together with the size test below, this
  // ensures that every glyph the header promises lies inside the slot, which LCD_LookupGlyph
  // relies on as it does no size check.
  if (!font || slotSize < 8 || (font[0] & 15) != 0 || font[5] < font[4]) return 0;
  if (Font_GetDataSize(font) > slotSize) return 0;
  return LCD_SetFont(font) >= 0 ? 1 : 0;
}

// Returns the code whose glyph was chosen, or 0 when there is none. The font and glyph outputs may
// be null; the glyph output is set only for stroke fonts, while bitmap rows are left in the font
// state.
uint32_t LCD_LookupGlyph(uint32_t code, const uint8_t** fontOut, const uint8_t** glyphOut) {
  LCD_FontState& f = LcdState.font;
  const uint8_t* font = f.current ? f.current : Font8x16;
  if (code >= 256) font = StrokeFontSingle;
  // Characters that Font32x32 lacks are taken from Font16x32 at twice the requested horizontal
  // zoom. A request of 1 gives table zoom 2; a request of 5 gives 10, which is held at 8.
  if (font == Font32x32 && (code < font[4] || code > font[5])) {
    font = Font16x32;
    int zx = f.reqZoomX * 2;
    if (zx != f.zoomX || f.reqZoomY != f.zoomY) ApplyTableZoom(zx, f.reqZoomY);
  } else if (f.zoomX != f.reqZoomX || f.zoomY != f.reqZoomY) {
    // Brings back the requested zoom after such a doubled lookup. A request above 8 does not fit
    // the table, so the zoom already in force stays.
    if (f.reqZoomX >= 1 && f.reqZoomX <= 8 && f.reqZoomY >= 1 && f.reqZoomY <= 8) ApplyTableZoom(f.reqZoomX, f.reqZoomY);
  }
  LoadHeader(font);
  uint32_t result = code;
  if (IsStroke(font)) {
    const uint8_t* g = StrokeChain(font, code);
    if (g) {
      f.glyph = g;
      LoadHeader(font);
      // Sixteenths are rounded up so that a partly covered pixel still belongs to the cell: width
      // 11 at zoom 20 is 220 / 16, which becomes 14.
      f.cellWidth = uint16_t((StrokeWidth(g) * f.zoom16X + 15) / 16);
      f.cellHeight = uint16_t((font[7] * f.zoom16Y + 15) / 16);
    } else {
      // The glyph pointer and cell size still belong to an earlier lookup here, so callers must go
      // by the null glyph output.
      result = 0;
    }
    if (fontOut) *fontOut = font;
    if (glyphOut) *glyphOut = g;
    return result;
  }
  uint32_t mapped = code;
  if (code < font[4]) {
    mapped = 0;
  } else if (code > font[5]) {
    mapped = 0;
    // A font that ends just after the capitals shows small letters as capitals: 'a' (97) becomes
    // 65.
    if (code >= 'a' && code <= 'z' && font[5] >= 90 && font[5] <= 96) {
      mapped = code - 32;
      if (mapped < font[4]) mapped = 0;
    }
  }
  int stride = (font[6] + 7) / 8;
  // A missing code was mapped to 0, so a font that starts at code 0 shows its glyph 0, and other
  // fonts get the blank cell.
  if (mapped >= font[4] && mapped <= font[5] && !(mapped == 0 && code != 0 && font[4] > 0)) {
    f.glyph = font + 8 + (mapped - font[4]) * uint32_t(font[7]) * uint32_t(stride);
    result = mapped;
  } else {
    f.glyph = kBlankGlyph;
    result = 0;
  }
  // The blank glyph is left out so that its address still identifies it to LCD_DrawChar.
  if (f.bold && f.glyph != kBlankGlyph) {
    LCD_EmboldenGlyph(f.glyph, font[6], font[7], boldGlyph);
    f.glyph = boldGlyph;
  }
  f.cellWidth = uint16_t(font[6] * f.zoomX);
  f.cellHeight = uint16_t(font[7] * f.zoomY);
  if (fontOut) *fontOut = font;
  if (glyphOut) *glyphOut = nullptr;
  return result;
}

// Gives the width from the font header, without zoom. The lookup behind it also replaces the
// current glyph and cell size.
int LCD_GetGlyphWidth(uint32_t code) {
  LCD_LookupGlyph(code, nullptr, nullptr);
  return LcdState.font.glyphWidth;
}

int LCD_GetGlyphHeight(uint32_t code) {
  LCD_LookupGlyph(code, nullptr, nullptr);
  return LcdState.font.glyphHeight;
}

const uint8_t* LCD_FindStrokeGlyph(const uint8_t* font, uint32_t code) {
  if (!IsStroke(font)) return FromList(code);
  return StrokeChain(font, code);
}

// A stroke glyph is a point count, a width and then signed x, y pairs; the pair (-1, -1) lifts the
// pen and is no point. A null glyph or one without points gives 0 for both limits.
void LCD_StrokeGlyphExtent(const uint8_t* glyph, int* lowest, int* highest) {
  int lo = 0, hi = 0;
  bool any = false;
  if (glyph) {
    for (int i = 0; i < glyph[0]; ++i) {
      int8_t px = int8_t(glyph[2 + 2 * i]), py = int8_t(glyph[3 + 2 * i]);
      if (px == -1 && py == -1) continue;
      if (!any || py < lo) lo = py;
      if (!any || py > hi) hi = py;
      any = true;
    }
  }
  if (lowest) *lowest = lo;
  if (highest) *highest = hi;
}

int LCD_GetCharAdvance(const uint8_t* font, uint32_t code, int* heightOut) {
  const LCD_FontState& f = LcdState.font;
  if (code >= 256) font = StrokeFontSingle;
  // For a bitmap font the answer is the cell size of the last lookup, whatever code is passed, so
  // that lookup must have used the same font and zoom.
  if (!IsStroke(font)) {
    if (heightOut) *heightOut = f.cellHeight;
    return f.cellWidth;
  }
  const uint8_t* g = LCD_FindStrokeGlyph(font, code);
  if (!g || StrokeWidth(g) <= 0) {
    if (heightOut) *heightOut = 0;
    return 0;
  }
  int lo, hi;
  LCD_StrokeGlyphExtent(g, &lo, &hi);
  // This height reaches from the baseline to the glyph's highest point, unlike the cell height set
  // by the lookup, which covers the whole font.
  if (heightOut) *heightOut = (f.zoom16Y * hi + 15) / 16;
  return (StrokeWidth(g) * f.zoom16X + 15) / 16;
}

void LCD_ResetZoomTable() {
  int z = LcdState.font.zoomX ? LcdState.font.zoomX : 1;
  for (int v = 0; v < 256; ++v) {
    uint64_t e = 0;
    int pos = 63;
    // Copies are laid down from the leftmost bit. At zoom 3, byte 0x80 sets bits 63 to 61; at zoom
    // 8 the eight bits fill the 64 exactly.
    for (int b = 7; b >= 0; --b)
      for (int k = 0; k < z && pos >= 0; ++k, --pos)
        if ((v >> b) & 1) e |= uint64_t(1) << pos;
    zoomTable[v] = e;
  }
}

int LCD_SetZoom(int x, int y) {
  LCD_FontState& f = LcdState.font;
  if (x == 0) x = 1;
  if (y == 0) y = 1;
  if (x < 0 || y < 0 || x > 15 || y > 15) return 0;
  // The request is stored before the table limit is tested, so 9 to 15 are remembered for later
  // lookups although the call returns 0 and leaves the table zoom unchanged.
  f.reqZoomX = uint8_t(x);
  f.reqZoomY = uint8_t(y);
  if (x > 8 || y > 8) return 0;
  ApplyTableZoom(x, y);
  f.cellWidth = uint16_t(f.glyphWidth * x);
  f.cellHeight = uint16_t(f.glyphHeight * y);
  return 1;
}

int LCD_SetZoom16(int x16, int y16) {
  LCD_FontState& f = LcdState.font;
  // These are set first because AutoPenWidth below reads them. They are kept in 8 bits, so values
  // must stay within 0 to 255.
  f.zoom16X = uint8_t(x16);
  f.zoom16Y = uint8_t(y16);
  int result = LCD_SetZoom(x16 / 16, y16 / 16);
  // LCD_SetZoom has just stored cell sizes for whole steps, so they are computed again with the
  // fraction: at 24 sixteenths the table zoom is 1, but a glyph 8 wide gets a cell of 12.
  f.cellWidth = uint16_t(f.glyphWidth * x16 / 16);
  f.cellHeight = uint16_t(f.glyphHeight * y16 / 16);
  // A pen wider than one pixel reaches beyond the outline, so stroke cells grow by the extra
  // width.
  if ((f.type & 15) == 2) f.cellHeight = uint16_t(f.cellHeight + AutoPenWidth() - 1);
  return result;
}

int LCD_StrokePenWidth() { return AutoPenWidth(); }

void LCD_ResetTextStyle() { LcdState.font.underline = LcdState.font.bold = LcdState.font.italic = 0; }

void LCD_EmboldenGlyph(const uint8_t* glyph, int width, int height, uint8_t* target) {
  if (width > 32) width = 32;
  if (height > 32) height = 32;
  // The target must hold 128 bytes. It is cleared because each output row is put together from two
  // source rows by OR.
  std::memset(target, 0, 128);
  if (!glyph || width <= 0 || height <= 0) return;
  // The copy keeps the source's row layout (at most 4 bytes a row) so that it blits like the glyph.
  int srcStride = (width + 7) / 8;
  // Keeps the leftmost `width` bits, 0xFFF00000 for 12, so that padding bits do not grow into the
  // glyph. Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> width);
  for (int r = 0; r < height; ++r) {
    uint32_t row = 0;
    for (int b = 0; b < srcStride && b < 4; ++b) row |= uint32_t(glyph[r * srcStride + b]) << (24 - 8 * b);
    row &= mask;
    // Each set pixel spreads one to the right, 0x18 becoming 0x1C in an 8-pixel row. The widened
    // row is also added to the row above, which thickens horizontal strokes.
    uint32_t wide = (row | row >> 1) & mask;
    auto orRow = [&](int rr, uint32_t v) {
      for (int b = 0; b < srcStride; ++b) target[rr * srcStride + b] |= uint8_t(v >> (24 - 8 * b));
    };
    orRow(r, row | wide);
    if (r > 0) orRow(r - 1, wide);
  }
}

void LCD_BlitOctet(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  if (!b.data || b.width <= 0 || b.height <= 0) return;
  int zx = s.font.zoomX ? s.font.zoomX : 1, zy = s.font.zoomY ? s.font.zoomY : 1;
  int cols = b.width;
  if (cols > Clip().x2 - x + 1) cols = Clip().x2 - x + 1;
  // Zoomed rows are expanded into a buffer for 1,024 source columns, more than any screen shows.
  if (cols > 1024) cols = 1024;
  if (cols <= 0) return;
  s.changed = 1;
  int stride = (b.width + 7) / 8;
  // The 1,024 columns are 128 source bytes, and each expands to at most 8.
  uint8_t expanded[8 * 128];
  for (int row = 0; row < b.height; ++row) {
    int top = y + row * zy;
    if (top > Clip().y2) break;
    const uint8_t* src = b.data + row * stride;
    int pixels = cols * zx;
    const uint8_t* bits = src;
    if (zx > 1) {
      int bytes = (cols + 7) / 8;
      for (int i = 0; i < bytes; ++i) {
        uint64_t e = zoomTable[src[i]];
        // The copies start at the top of the table entry, so only its first zx bytes count: at
        // zoom 2, 0xF0 becomes 0xFF, 0x00.
        for (int k = 0; k < zx; ++k) expanded[i * zx + k] = uint8_t(e >> (56 - 8 * k));
      }
      bits = expanded;
    }
    for (int k = 0; k < zy; ++k) WriteBitRow(x, top + k, bits, pixels);
  }
}

void LCD_Blit1To8(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  if (!b.data || b.width <= 0 || b.height <= 0) return;
  int zx = s.font.zoomX ? s.font.zoomX : 1, zy = s.font.zoomY ? s.font.zoomY : 1;
  int cols = b.width, rows = b.height;
  // Only whole zoomed columns are drawn: with 10 pixels left at zoom 3, three columns fit and the
  // tenth pixel stays untouched. A start beyond the clip window leaves no columns, and the loops
  // do nothing.
  if (cols > (Clip().x2 - x + 1) / zx) cols = (Clip().x2 - x + 1) / zx;
  if (rows > (Clip().y2 - y + 1) / zy) rows = (Clip().y2 - y + 1) / zy;
  s.changed = 1;
  int mode = s.drawMode;
  Colors c1, c2;
  // c1 is for buffer 1 and c2 for buffer 2. Mode 12 draws normal colours in the first and swapped
  // ones in the second, so the character inverts as the shown buffer changes; mode 13 does it in
  // the opposite phase.
  if (mode == 6) c1 = c2 = PixelColors(1, 0);
  else if (mode == 9) c1 = c2 = PixelColors(1, 1);
  else if (mode == 7 || mode == 8 || mode == 12) c1 = PixelColors(0, 1), c2 = PixelColors(1, 0);
  else if (mode == 13) c1 = PixelColors(1, 0), c2 = PixelColors(0, 1);
  else c1 = c2 = PixelColors(0, 1);
  for (int row = 0; row < rows; ++row) {
    for (int k = 0; k < zy; ++k) {
      int py = y + row * zy + k;
      if (py < Clip().y1) continue;
      for (int col = 0; col < cols; ++col) {
        bool fgPix = SourceBit(b, col, row);
        for (int j = 0; j < zx; ++j) {
          int px = x + col * zx + j;
          const Colors* cs[2] = {&c1, &c2};
          for (int buf = 0; buf < 2; ++buf) {
            const Colors& c = *cs[buf];
            if (fgPix ? !c.fgWrite : !c.bgWrite) continue;
            Put(px, py, fgPix ? c.f : c.b, 1 << buf);
          }
        }
      }
    }
  }
}

namespace {
// The four 16-bpp pixels (little-endian, leftmost first) each half-byte of glyph bits stands for in
// foreground f and background b; kept for the colours of the last call.
const uint64_t* OpaqueQuads(uint16_t f, uint16_t b) {
  static_assert(std::endian::native == std::endian::little, "frame buffer pixels are little-endian");
  static uint64_t quads[16];
  static uint32_t key = 0xFFFFFFFFu;   // no pair of 16-bit colours
  const uint32_t want = uint32_t(f) << 16 | b;
  if (key != want) {
    for (uint32_t nibble = 0; nibble < 16; ++nibble) {
      uint64_t q = 0;
      // The leftmost pixel is the top bit of the half-byte but must land at the lowest address,
      // which is the low 16 bits. Half-byte 8 thus has f in bits 0 to 15 and b in the other three
      // pixels.
      for (int j = 0; j < 4; ++j) q |= uint64_t((nibble >> (3 - j)) & 1u ? f : b) << (16 * j);
      quads[nibble] = q;
    }
    key = want;
  }
  return quads;
}
}  // namespace

void LCD_Blit1To16(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  if (!b.data || b.width <= 0 || b.height <= 0) return;
  // The line pointers below are formed from x and y directly, so a start outside these limits
  // draws nothing at all.
  if (y < 0 || y >= s.height || x < 0 || x > 799) return;
  int zx = s.font.zoomX ? s.font.zoomX : 1, zy = s.font.zoomY ? s.font.zoomY : 1;
  int cols = b.width, rows = b.height;
  if (cols > (Clip().x2 - x + 1) / zx) cols = (Clip().x2 - x + 1) / zx;
  if (rows > (Clip().y2 - y + 1) / zy) rows = (Clip().y2 - y + 1) / zy;
  s.changed = 1;
  Colors c = s.drawMode == 6 ? PixelColors(1, 0) : s.drawMode == 9 ? PixelColors(1, 1) : PixelColors(0, 1);
  if (cols <= 0 || rows <= 0 || (!c.fgWrite && !c.bgWrite)) return;
  // Straight into the frame buffers, a line at a time: pixels right of the screen or past the end of
  // the frame buffer are left out, as a single pixel put leaves them out. A pixel whose colour is the
  // transparent one keeps what the buffer holds; the choice is made with masks, not branches, as
  // glyph bits follow no pattern a branch could learn.
  const uint32_t f = uint16_t(c.f), bk = uint16_t(c.b);
  const uint32_t fgKeep = c.fgWrite ? 0 : 0xFFFF, bgKeep = c.bgWrite ? 0 : 0xFFFF;
  const bool opaque = c.fgWrite && c.bgWrite;
  const int stride = (b.width + 7) / 8;
  const int64_t lastPixel = int64_t(s.fbSize / 2);   // pixel p fits while 2 p + 1 < fbSize
  uint16_t* const buf1 = reinterpret_cast<uint16_t*>(s.buf1);
  uint16_t* const buf2 = s.twoBuffers ? reinterpret_cast<uint16_t*>(s.buf2) : nullptr;
  // The pixels are stored without the driver's pixel calls, so the rows have to be marked here or
  // a later frame copy would miss them.
  LCD_MarkRowsWritten(y, y + rows * zy - 1);
  const uint64_t* const quads = opaque && zx == 1 ? OpaqueQuads(uint16_t(f), uint16_t(bk)) : nullptr;
  auto put = [&](uint16_t* out1, uint16_t* out2, int i, uint32_t bit) {
    // Bit 1 gives a mask of all ones and v = bk ^ f ^ bk = f; bit 0 gives a zero mask and v = bk.
    // The keep mask below is chosen the same way.
    const uint32_t m = 0u - bit;
    const uint32_t v = bk ^ ((f ^ bk) & m);
    if (opaque) {
      out1[i] = uint16_t(v);
      if (out2) out2[i] = uint16_t(v);
      return;
    }
    const uint32_t keep = bgKeep ^ ((fgKeep ^ bgKeep) & m);
    out1[i] = uint16_t((out1[i] & keep) | (v & ~keep));
    if (out2) out2[i] = uint16_t((out2[i] & keep) | (v & ~keep));
  };
  for (int row = 0; row < rows; ++row) {
    const uint8_t* src = b.data + row * stride;
    for (int k = 0; k < zy; ++k) {
      const int py = y + row * zy + k;
      if (py >= s.height) break;
      const int64_t lineStart = int64_t(py) * s.pixelsPerRow;
      int64_t end = int64_t(x) + int64_t(cols) * zx;
      if (end > s.width) end = s.width;
      if (end > lastPixel - lineStart) end = lastPixel - lineStart;
      // Later lines start further into the buffer and have even less room, so the remaining
      // repeats can be dropped.
      if (end <= x) break;
      uint16_t* out1 = buf1 + lineStart + x;
      uint16_t* out2 = buf2 ? buf2 + lineStart + x : nullptr;
      const int n = int(end - x);
      if (quads) {
        // Four pixels at a time from a table of what each half-byte of glyph bits becomes.
        int i = 0;
        for (; i + 8 <= n; i += 8) {
          const uint32_t bits = src[i >> 3];
          // memcpy because the start pixel need not lie on an 8-byte boundary.
          std::memcpy(out1 + i, &quads[bits >> 4], 8);
          std::memcpy(out1 + i + 4, &quads[bits & 15], 8);
          if (out2) {
            std::memcpy(out2 + i, &quads[bits >> 4], 8);
            std::memcpy(out2 + i + 4, &quads[bits & 15], 8);
          }
        }
        // The last 1 to 7 pixels come from one more source byte. With n = 13, eight are done, four
        // are copied as a block and one is stored singly, so nothing is written past the end.
        if (i < n) {
          const uint32_t bits = src[i >> 3];
          uint64_t quad = quads[bits >> 4];
          if (n - i >= 4) {
            std::memcpy(out1 + i, &quad, 8);
            if (out2) std::memcpy(out2 + i, &quad, 8);
            i += 4;
            quad = quads[bits & 15];
          }
          for (; i < n; ++i, quad >>= 16) {
            out1[i] = uint16_t(quad);
            if (out2) out2[i] = uint16_t(quad);
          }
        }
        continue;
      }
      if (zx == 1) {
        for (int i = 0; i < n; i += 8) {
          const uint32_t bits = src[i >> 3];
          const int count = n - i < 8 ? n - i : 8;
          for (int j = 0; j < count; ++j) put(out1, out2, i + j, (bits >> (7 - j)) & 1u);
        }
        continue;
      }
      for (int col = 0, i = 0; i < n; ++col) {
        const uint32_t bit = (src[col >> 3] >> (7 - (col & 7))) & 1u;
        // Repeats one source bit zx times. The stop at n lets the screen edge cut a zoomed column
        // in the middle.
        for (const int stop = i + zx < n ? i + zx : n; i < stop; ++i) put(out1, out2, i, bit);
      }
    }
  }
}

void LCD_Blit1Slanted(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  if (!b.data || b.width <= 0 || b.height <= 0) return;
  int zx = s.font.zoomX ? s.font.zoomX : 1, zy = s.font.zoomY ? s.font.zoomY : 1;
  int rows = b.height * zy;
  if (rows > Clip().y2 - y + 1) rows = Clip().y2 - y + 1;
  s.changed = 1;
  int mode = s.drawMode;
  Colors c = (mode == 6 || mode == 13) ? PixelColors(1, 0) : (mode == 9 || mode == 10) ? PixelColors(1, 1) : PixelColors(0, 1);
  // Both buffers, as the upright blit writes them: with the shown buffer alone, slanted text
  // vanished in every other blink phase of a two-buffer display.
  int cols = b.width * zx;
  for (int j = 0; j < rows; ++j) {
    // The top row is shifted furthest and the shift drops by one every four rows: with 16 rows it
    // goes 3, 2, 1, 0.
    int start = x + rows / 4 - 1 - j / 4;
    int srcRow = j / zy;
    for (int i = 0; i < cols; ++i) {
      int px = start + i;
      if (px > Clip().x2) break;
      bool fgPix = SourceBit(b, i / zx, srcRow);
      if (fgPix ? !c.fgWrite : !c.bgWrite) continue;
      Put(px, y + j, fgPix ? c.f : c.b, 3);
    }
  }
}

void LCD_DrawUnderline(int x, int y) {
  LCD_State& s = LcdState;
  int zy = s.font.zoomY;
  int w = s.font.cellWidth;
  if (x + w - 1 > Clip().x2) w = Clip().x2 - x + 1;
  // The underline takes the lowest zoomed font row of the cell: height 16 at zoom 2 gives rows y +
  // 14 and y + 15. The cell size comes from the last lookup.
  int top = y + s.font.cellHeight - zy;
  if (w <= 0 || zy == 0 || top > Clip().y2) return;
  LCD_FillBox(x, top, x + w - 1, y + s.font.cellHeight - 1, 0xFF, 0xFF);
}

namespace {
// A stroke character through the graphics library on the frame buffers the draw mode writes, with
// the driver's colours, pen and text style.
void DrawStrokeOnScreen(int x, int y, int zx, int zy, const uint8_t* font, uint32_t code, LCD_Rect box) {
  LCD_State& s = LcdState;
  uint16_t fg = s.fg;
  int mode = s.drawMode;
  const bool inBackground = mode >= 6 && mode <= 13;   // inverse, erase and their blink forms
  if (inBackground) fg = s.bg;
  // The stroke path draws no background, so a transparent foreground leaves nothing to paint.
  if (mode == 0 && s.transparentKey != LCD_NO_TRANSPARENT && fg == (s.transparentKey & 0xFFFF)) return;
  // Modes 2, 8 and 11 leave buffer 1 alone; modes 1, 7 and 10 leave buffer 2 alone. The other
  // modes write both where a second buffer exists.
  bool first = mode != 2 && mode != 8 && mode != 11;
  bool second = s.twoBuffers && mode != 1 && mode != 7 && mode != 10;
  uint8_t* const buffers[2] = {first ? s.buf1 : nullptr, second ? s.buf2 : nullptr};
  // The graphics library draws through a raw buffer pointer and reports no rows, so the next frame
  // copy has to be a full one.
  LCD_MarkAllWritten();
  for (uint8_t* buffer : buffers) {
    if (!buffer) continue;
    GFX_Context ctx;
    GFX_InitScreenContext(&ctx);
    // Set after the context is initialised, so that the same character can be drawn into each
    // chosen buffer in turn.
    ctx.pixels = buffer;
    GFX_SetClip(&ctx, box.x1, box.y1, box.x2, box.y2);
    ctx.clipLeft = box.x1, ctx.clipTop = box.y1, ctx.clipRight = box.x2, ctx.clipBottom = box.y2;
    // On 1 bpp the draw mode alone decides a pixel: a foreground pixel is a set bit (shown dark).
    ctx.fgColor = s.bpp == 1 ? (inBackground ? 0xFFFF : 0x0000) : fg;
    ctx.bgColor = GFX_NO_COLOR;
    ctx.lineWidth = AutoPenWidth();
    ctx.text.style = (s.font.bold ? GFX_STYLE_BOLD : 0) | (s.font.underline ? GFX_STYLE_UNDERLINE : 0) |
                     (s.font.italic ? GFX_STYLE_SLANTED : 0);
    GFX_DrawStrokeChar(&ctx, x, y, zx, zy, 0, font, int(code), 0);
  }
  s.changed = 1;
}

void DrawStroke(int x, int y, const uint8_t* font, const uint8_t* glyph, uint32_t code) {
  LCD_State& s = LcdState;
  LCD_FontState& f = s.font;
  int zx = f.zoom16X, zy = f.zoom16Y;
  int fontHeight = font[7];
  int glyphWidth = StrokeWidth(glyph);
  const uint8_t* cur = f.current;
  int boxW = (glyphWidth * zx + 15) / 16, boxH = (fontHeight * zy + 15) / 16;
  // A stroke glyph standing in for a character of another font is scaled to that font's cell. With
  // zoom 16, a 16 x 32 cell, glyph width 20 and stroke height 32, zx is 12 and zy 16; zx is then
  // raised to 16 so that the glyph is not squeezed.
  if (cur && cur != font && cur[6] > 7 && cur[7] > 7) {
    int gw = glyphWidth < 1 ? 1 : glyphWidth > 255 ? 255 : glyphWidth;
    zx = f.zoom16X * cur[6] / gw;
    zy = f.zoom16Y * cur[7] / fontHeight;
    if (zx < zy) zx = zy;
    boxW = (zx * glyphWidth + 15) / 16;
    boxH = (fontHeight * zy + 15) / 16;
  }
  LCD_Rect saved = s.clip;
  // The drawing box is the character's box cut to the clip window. If nothing is left, no pixels
  // are drawn, but the cell width below is still updated.
  int x1 = x > saved.x1 ? x : saved.x1, y1 = y > saved.y1 ? y : saved.y1;
  int x2 = x + boxW - 1 < saved.x2 ? x + boxW - 1 : saved.x2;
  int y2 = y + boxH - 1 < saved.y2 ? y + boxH - 1 : saved.y2;
  if (x2 >= x1 && y2 >= y1 && (s.bpp == 8 || s.bpp == 16 || s.bpp == 1 || s.bpp == 4)) {
    DrawStrokeOnScreen(x, y, zx, zy, font, code, {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)});
  } else if (x2 >= x1 && y2 >= y1) {
    // Other depths: the driver's own lines.
    s.clip = {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
    uint16_t fg = s.fg, bg = s.bg;
    uint32_t key = s.transparentKey;
    if (s.drawMode >= 6 && s.drawMode <= 8) s.fg = bg, s.bg = fg;
    int pen = AutoPenWidth();
    // The baseline lies the font's descent above the bottom of the cell. Adding 8 before dividing
    // by 16 rounds to the nearest pixel: height 32, descent 7 and zoom 16 give y + 25.
    int baseline = y + ((fontHeight - font[3]) * zy + 8) / 16;
    int prevX = 0, prevY = 0;
    bool down = false;
    for (int i = 0; i < glyph[0]; ++i) {
      int8_t gx = int8_t(glyph[2 + 2 * i]), gy = int8_t(glyph[3 + 2 * i]);
      if (gx == -1 && gy == -1) {
        down = false;
        continue;
      }
      int px = x + (gx * zx + 8) / 16, py = baseline - (gy * zy + 8) / 16;
      // The first point after a pen lift is drawn as a line of no length, so a glyph part of one
      // point still shows as a dot.
      if (down) LCD_DrawLine(prevX, prevY, px, py, pen, 0xFFFF, 1);
      else LCD_DrawLine(px, py, px, py, pen, 0xFFFF, 0);
      prevX = px, prevY = py, down = true;
    }
    s.fg = fg, s.bg = bg, s.transparentKey = key;
    s.clip = saved;
  }
  // Replaces the width from the lookup, which did not include the scaling to the current font's
  // cell.
  f.cellWidth = uint16_t(boxW);
  s.changed = 1;
}
}  // namespace

void LCD_DrawChar(int x, int y, uint32_t code) {
  LCD_State& s = LcdState;
  const uint8_t* font = nullptr;
  const uint8_t* stroke = nullptr;
  LCD_LookupGlyph(code, &font, &stroke);
  if (!font) return;
  if (IsStroke(font)) {
    // Bold, italic and underline are applied inside the stroke path, so the bitmap steps below are
    // skipped. A code without a stroke glyph draws nothing.
    if (stroke) DrawStroke(x, y, font, stroke, code);
    return;
  }
  s.bitmap.data = s.font.glyph;
  s.bitmap.width = s.font.glyphWidth;
  s.bitmap.height = s.font.glyphHeight;
  // The bold copy holds at most 32 x 32 pixels, so the size is cut to match; larger values would
  // read past its buffer.
  if (s.font.bold && s.font.glyph != kBlankGlyph) {
    if (s.bitmap.width > 32) s.bitmap.width = 32;
    if (s.bitmap.height > 32) s.bitmap.height = 32;
  }
  s.bitmap.depth = 1;
  if (s.bpp == 8 || s.bpp == 16) {
    // Slanting exists only for 8 and 16 bpp; at the other depths italic text is drawn upright.
    if (s.font.italic) LCD_Blit1Slanted(x, y);
    else if (s.bpp == 8) LCD_Blit1To8(x, y);
    else LCD_Blit1To16(x, y);
  } else {
    LCD_BlitOctet(x, y);
  }
  // Drawn last, because the background pixels of the glyph cell would otherwise paint over the
  // line.
  if (s.font.underline) LCD_DrawUnderline(x, y);
}
