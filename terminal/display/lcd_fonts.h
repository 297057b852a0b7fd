// lcd_fonts.h — the LCD's fonts: the font record, the built-in fonts, the current font with its
// cached metrics, glyph lookup with fallbacks, integer and fractional zoom, underline, bold and italic,
// and drawing one character at a pixel position.
// A font record (`LCD_Font`) is an 8-byte header (type, 1, ascent, descent, first, last, cell width,
// cell height) followed by the glyph rows of a bitmap font, or, for a stroke font, two 32-bit words
// naming its glyph table and whether it has its own symbol list. The metrics in LcdState.font always
// describe the font and glyph of the last lookup. Drawing a character never moves the text cursor.
#pragma once
#include <cstdint>

namespace lcd_glyphs {
extern const uint8_t Font4x6[], Font5x7[], Font6x8[], Font6x12[], Font6x16[], Font6x8Alt[], Font7x12[],
    Font8x8[], Font8x16[], Font12x8[], Font12x16[], Font12x24[], Font16x16[], Font16x32[], Font32x32[],
    StrokeFontSingle[], StrokeFontDouble[];
}
using lcd_glyphs::Font4x6, lcd_glyphs::Font5x7, lcd_glyphs::Font6x8, lcd_glyphs::Font6x12, lcd_glyphs::Font6x16,
    lcd_glyphs::Font6x8Alt, lcd_glyphs::Font7x12, lcd_glyphs::Font8x8, lcd_glyphs::Font8x16, lcd_glyphs::Font12x8,
    lcd_glyphs::Font12x16, lcd_glyphs::Font12x24, lcd_glyphs::Font16x16, lcd_glyphs::Font16x32,
    lcd_glyphs::Font32x32, lcd_glyphs::StrokeFontSingle, lcd_glyphs::StrokeFontDouble;

using LCD_Font = uint8_t;

// The built-in fonts in the order of the graphics font numbers, then the two stroke fonts.
constexpr int LCD_BUILTIN_FONT_COUNT = 17;
const uint8_t* LCD_BuiltinFont(int index);   // null outside 0..16
const char* LCD_BuiltinFontName(int index);

int  LCD_SetFont(const uint8_t* font);                      // result of looking up the space
// A user font from a storage slot of slotSize bytes; refused (0, nothing changed) when it is not a
// bitmap font or its header describes more glyph data than the slot holds.
int  LCD_SetUserFont(const uint8_t* font, uint32_t slotSize);
uint32_t LCD_LookupGlyph(uint32_t code, const uint8_t** fontOut, const uint8_t** glyphOut);
int  LCD_GetGlyphWidth(uint32_t code);
int  LCD_GetGlyphHeight(uint32_t code);
int  LCD_GetCharAdvance(const uint8_t* font, uint32_t code, int* heightOut);
const uint8_t* LCD_FindStrokeGlyph(const uint8_t* font, uint32_t code);
void LCD_StrokeGlyphExtent(const uint8_t* glyph, int* lowest, int* highest);
int  LCD_SetZoom(int zoomX, int zoomY);
int  LCD_SetZoom16(int zoom16X, int zoom16Y);
void LCD_ResetZoomTable();
void LCD_ResetTextStyle();
void LCD_DrawChar(int x, int y, uint32_t code);
void LCD_DrawUnderline(int x, int y);
void LCD_EmboldenGlyph(const uint8_t* glyph, int width, int height, uint8_t* target);
uint32_t Font_GetDataSize(const uint8_t* font);
uint32_t LCD_MapAccentedLetter(uint32_t code);
int  LCD_StrokePenWidth();

// The 1-bit blits of the bitmap source (LcdState.bitmap) at (x, y), by display depth.
void LCD_BlitOctet(int x, int y);
void LCD_Blit1To8(int x, int y);
void LCD_Blit1To16(int x, int y);
void LCD_Blit1Slanted(int x, int y);
