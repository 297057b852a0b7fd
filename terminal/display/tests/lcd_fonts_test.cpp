/*
 * Checks the built-in fonts, glyph lookup, zoom, text styles, the console and the 16-bpp glyph
 * blit. A drawing test calls FreshLcd, selects a font and zoom, draws through LCD_DrawChar or the
 * console calls and then inspects the frame buffer or the text position. Font, zoom, style and
 * console flags are held in the global LcdState and stay in force for later calls, which is why
 * tests set them again between steps. The last two tests skip the font lookup: they fill
 * LcdState.bitmap themselves and compare LCD_Blit1To16 with a plain pixel loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/tests/lcd_test_support.h"

namespace {

// The rows must stand in the order of LCD_BuiltinFont's indices, and a new built-in font needs a
// row here, since the loop runs to LCD_BUILTIN_FONT_COUNT. The header bytes read are 0 for the
// type, 2 and 3 for ascent and descent, 4 and 5 for the code range, 6 and 7 for the cell.
TEST(LcdFonts, EveryBuiltinFontHasItsCellAndRange) {
  struct Expect {
    const char* name;
    int w, h, ascent, descent, first, last, type;
  } table[] = {{"Font4x6", 4, 6, 4, 1, 0, 255, 0},        {"Font5x7", 5, 7, 4, 2, 0, 255, 0},
               {"Font6x8", 6, 8, 5, 2, 0, 255, 0},        {"Font6x12", 6, 12, 5, 2, 0, 255, 0},
               {"Font6x16", 6, 16, 5, 2, 0, 255, 0},      {"Font6x8Alt", 6, 8, 5, 2, 0, 255, 0},
               {"Font7x12", 7, 12, 8, 3, 0, 255, 0},      {"Font8x8", 8, 8, 5, 2, 0, 255, 0},
               {"Font8x16", 8, 16, 10, 4, 0, 255, 0},     {"Font12x8", 12, 8, 5, 2, 0, 255, 0},
               {"Font12x16", 12, 16, 10, 4, 0, 255, 0},   {"Font12x24", 12, 24, 0, 0, 0, 255, 0},
               {"Font16x16", 16, 16, 10, 4, 0, 255, 0},   {"Font16x32", 16, 32, 20, 8, 0, 255, 0},
               {"Font32x32", 32, 32, 20, 8, 0, 127, 0},   {"StrokeFontSingle", 16, 33, 25, 7, 16, 255, 2},
               {"StrokeFontDouble", 17, 33, 25, 7, 16, 255, 2}};
  for (int i = 0; i < LCD_BUILTIN_FONT_COUNT; ++i) {
    const uint8_t* f = LCD_BuiltinFont(i);
    const Expect& e = table[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(LCD_BuiltinFontName(i), e.name);
    EXPECT_EQ(f[0], e.type);
    EXPECT_EQ(f[2], e.ascent);
    EXPECT_EQ(f[3], e.descent);
    EXPECT_EQ(f[4], e.first);
    EXPECT_EQ(f[5], e.last);
    EXPECT_EQ(f[6], e.w);
    EXPECT_EQ(f[7], e.h);
  }
  // The size is the 8-byte header plus 256 glyphs of 16 one-byte rows, 4104 bytes. Stroke fonts
  // and a null pointer give 0.
  EXPECT_EQ(Font_GetDataSize(Font8x16), 8u + 256 * 16);
  EXPECT_EQ(Font_GetDataSize(StrokeFontSingle), 0u);
  EXPECT_EQ(Font_GetDataSize(nullptr), 0u);
}

TEST(LcdFonts, ZoomAndRefusedZoom) {
  FreshLcd(320, 240, 1);
  LCD_SetFont(Font8x16);
  EXPECT_EQ(LCD_SetZoom(2, 3), 1);
  // Selecting the font again keeps the zoom, so the cell stays 8 * 2 = 16 by 16 * 3 = 48.
  LCD_SetFont(Font8x16);
  EXPECT_EQ(LcdState.font.cellWidth, 16);
  EXPECT_EQ(LcdState.font.cellHeight, 48);
  // A refused zoom must leave the previous cell size as it was. A factor of 0 is accepted further
  // down and counts as 1.
  EXPECT_EQ(LCD_SetZoom(9, 1), 0);
  EXPECT_EQ(LcdState.font.cellWidth, 16);
  EXPECT_EQ(LcdState.font.cellHeight, 48);
  EXPECT_EQ(LCD_SetZoom(16, 1), 0);
  EXPECT_EQ(LCD_SetZoom(0, 0), 1);
  EXPECT_EQ(LcdState.font.cellWidth, 8);
  // LCD_SetZoom16 takes sixteenths: 8 * 24 / 16 = 12 wide and 16 * 40 / 16 = 40 high.
  EXPECT_EQ(LCD_SetZoom16(24, 40), 1);
  EXPECT_EQ(LcdState.font.cellWidth, 12);
  EXPECT_EQ(LcdState.font.cellHeight, 40);
}

// A glyph drawn zoomed covers exactly zoom x zoom screen pixels per set source pixel.
TEST(LcdFonts, ZoomedGlyphScalesItsPixels) {
  for (int bpp : {1, 4, 8, 16}) {
    FreshLcd(320, 240, bpp);
    LCD_SetFont(Font8x16);
    LCD_DrawChar(0, 0, 'A');
    uint32_t fg = bpp == 1 ? 1 : LCD_ColorToPixel(0xFFFF, bpp);
    int plain = CountPixels(0, 0, 0, 7, 15, fg);
    LCD_SetZoom(3, 2);
    LCD_DrawChar(40, 0, 'A');
    // Zoom 3 by 2 turns each set pixel into 6, and the 8 x 16 cell into 24 x 32 pixels, columns
    // 40..63 and rows 0..31.
    EXPECT_EQ(CountPixels(0, 40, 0, 40 + 23, 31, fg), plain * 6) << bpp;
    EXPECT_GT(plain, 10);
  }
}

TEST(LcdFonts, Font32x32FallsBackToDoubleWidth16x32) {
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font32x32);
  const uint8_t* used = nullptr;
  // Font32x32 ends at code 127, so code 200 comes from Font16x32. The lookup itself changes the
  // cell to 32 pixels wide, so the line of text keeps its pitch.
  EXPECT_EQ(LCD_LookupGlyph(200, &used, nullptr), 200u);
  EXPECT_EQ(used, Font16x32);
  EXPECT_EQ(LcdState.font.cellWidth, 32);
  LCD_DrawChar(0, 0, 200);
  // The reference picture is the 16 x 32 glyph at double width. Both pictures start from a fresh
  // display, so the whole buffers can be compared.
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font16x32);
  LCD_SetZoom(2, 1);
  LCD_DrawChar(0, 0, 200);
  std::vector<uint8_t> expected(LCD_FrameBuffer(0), LCD_FrameBuffer(0) + LcdState.fbSize);
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font32x32);
  LCD_DrawChar(0, 0, 200);
  EXPECT_EQ(0, std::memcmp(expected.data(), LCD_FrameBuffer(0), expected.size()));
  for (int bpp : {1, 4}) {
    FreshLcd(320, 240, bpp);
    LCD_SetFont(Font32x32);
    LCD_SetZoom(6, 2);
    LCD_DrawChar(0, 0, 200);
    EXPECT_EQ(LcdState.font.zoomX, 8) << "double of 6 is held at the table's 8";
  }
}

TEST(LcdFonts, UserFontsAreCheckedAgainstTheirSlot) {
  FreshLcd(320, 240, 1);
  // Capitals only: codes 65..90, 8 x 8; "b" is drawn as "B".
  std::vector<uint8_t> font(8 + 26 * 8, 0);
  const uint8_t header[8] = {0, 1, 6, 2, 65, 90, 8, 8};
  std::memcpy(font.data(), header, 8);
  // Only the top row of B is set, at offset 8 + 1 * 8 = 16, so a first screen byte of 0xFF proves
  // that this glyph was drawn for "b".
  font[8 + ('B' - 65) * 8] = 0xFF;
  // The header promises 8 + 26 * 8 = 216 bytes. With a slot of 215 the font is refused and the
  // current font stays selected.
  EXPECT_EQ(LCD_SetUserFont(font.data(), uint32_t(font.size() - 1)), 0) << "header describes more than the slot";
  EXPECT_EQ(LcdState.font.current, Font8x16);
  EXPECT_EQ(LCD_SetUserFont(font.data(), uint32_t(font.size())), 1);
  EXPECT_EQ(LCD_LookupGlyph('b', nullptr, nullptr), uint32_t('B'));
  LCD_DrawChar(0, 0, 'b');
  EXPECT_EQ(LCD_FrameBuffer(0)[0], 0xFF);
  EXPECT_EQ(LCD_LookupGlyph('%', nullptr, nullptr), 0u) << "below first: no glyph, nothing read";
  EXPECT_EQ(LCD_LookupGlyph(200, nullptr, nullptr), 0u);
  // A stroke font is not accepted as a user font; this one carries type 2 in its first byte.
  uint8_t stroke[16] = {2, 1, 25, 7, 16, 255, 16, 33};
  EXPECT_EQ(LCD_SetUserFont(stroke, sizeof stroke), 0);
}

TEST(LcdFonts, StrokeGlyphChain) {
  FreshLcd(320, 240, 16);
  LCD_SetFont(StrokeFontSingle);
  const uint8_t* e = LCD_FindStrokeGlyph(StrokeFontSingle, 'e');
  ASSERT_NE(e, nullptr);
  // Comparing addresses shows that both codes lead to the very same glyph data, not to an equal
  // copy.
  EXPECT_EQ(LCD_FindStrokeGlyph(StrokeFontSingle, 146), LCD_FindStrokeGlyph(StrokeFontSingle, 'o'))
      << "a code of the accent map without an accent of its own falls back to its letter";
  const uint8_t* glyph = nullptr;
  // The lookup returns the code itself when a glyph exists and 0 when none does. For an unknown
  // code the advance is 0 as well.
  EXPECT_EQ(LCD_LookupGlyph(0x2611, nullptr, &glyph), 0x2611u);
  EXPECT_NE(glyph, nullptr);
  EXPECT_EQ(LCD_LookupGlyph(0x2700, nullptr, &glyph), 0u);
  EXPECT_EQ(LCD_GetCharAdvance(StrokeFontSingle, 0x2700, nullptr), 0);
  EXPECT_EQ(LCD_FindStrokeGlyph(StrokeFontDouble, 0x2190), LCD_FindStrokeGlyph(StrokeFontSingle, 27))
      << "codes 16..31 share the list's glyphs";
}

// Accented letters are their base letter's strokes with the accent above (the cedilla below).
TEST(LcdFonts, StrokeAccentedLettersKeepTheirLetterAndAddTheAccent) {
  const struct {
    uint32_t code;
    char base;
    bool below;
  } cases[] = {{130, 'e', false}, {132, 'a', false}, {142, 'A', false}, {148, 'o', false}, {154, 'U', false},
               {143, 'A', false}, {164, 'n', false}, {144, 'E', false}, {135, 'c', true},  {128, 'C', true}};
  for (const uint8_t* font : {StrokeFontSingle, StrokeFontDouble}) {
    for (const auto& c : cases) {
      const uint8_t* g = LCD_FindStrokeGlyph(font, c.code);
      const uint8_t* base = LCD_FindStrokeGlyph(font, uint32_t(c.base));
      ASSERT_NE(g, nullptr) << c.code;
      EXPECT_NE(g, base) << c.code;
      // A stroke glyph starts with its number of points and its advance, followed by two bytes a
      // point. The accented glyph keeps the advance, so replacing a letter by its accented form
      // does not shift the text after it.
      EXPECT_EQ(g[1], base[1]) << "the letter's advance, code " << c.code;
      // This has to be an ASSERT: the comparison below reads 2 * base[0] bytes from the accented
      // glyph, which must hold at least that many.
      ASSERT_GT(g[0], base[0]) << c.code;
      EXPECT_EQ(std::memcmp(g + 2, base + 2, size_t(2 * base[0])), 0) << "the letter's strokes first, code " << c.code;
      int lo, hi, baseLo, baseHi;
      LCD_StrokeGlyphExtent(g, &lo, &hi);
      LCD_StrokeGlyphExtent(base, &baseLo, &baseHi);
      // Heights grow upwards here, so a cedilla lowers the minimum and an accent raises the
      // maximum.
      if (c.below) EXPECT_LT(lo, baseLo) << c.code;
      else EXPECT_GT(hi, baseHi) << c.code;
      EXPECT_LE(hi, 25) << "within the font's ascent, code " << c.code;
    }
    // The dot of the i gives way to the accent: no stroke of the i's dot is left in i-diaeresis.
    const uint8_t* i = LCD_FindStrokeGlyph(font, 139);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i[1], LCD_FindStrokeGlyph(font, 'i')[1]);
    // The first two points, 4 bytes, must differ from those of the plain i.
    EXPECT_NE(std::memcmp(i + 2, LCD_FindStrokeGlyph(font, 'i') + 2, 4), 0);
  }
  // Drawn, the accented letter covers the plain one and more.
  FreshLcd(320, 240, 16);
  LCD_SetFont(StrokeFontSingle);
  const uint32_t fg = LCD_ColorToPixel(0xFFFF, 16);
  LCD_DrawChar(10, 10, 'e');
  int plain = CountPixels(0, 0, 0, 319, 239, fg);
  // The accented letter goes on top of the e. If it lacked some stroke of the e, the count would
  // drop when it is drawn alone on the cleared screen below.
  LCD_DrawChar(10, 10, 130);
  int accented = CountPixels(0, 0, 0, 319, 239, fg);
  EXPECT_GT(plain, 20);
  EXPECT_GT(accented, plain);
  LCD_ClearScreen();
  LCD_DrawChar(10, 10, 130);
  EXPECT_EQ(CountPixels(0, 0, 0, 319, 239, fg), accented) << "nothing of the e is missing";
}

TEST(LcdFonts, StrokeAdvanceFollowsZoomSixteenths) {
  FreshLcd(320, 240, 16);
  LCD_SetFont(StrokeFontSingle);
  const uint8_t* a = LCD_FindStrokeGlyph(StrokeFontSingle, 'A');
  // The advance is stored as a signed byte.
  int width = int8_t(a[1]);
  int lo, hi;
  LCD_StrokeGlyphExtent(a, &lo, &hi);
  EXPECT_GT(hi, lo);
  for (int z : {8, 16, 24, 40}) {
    LCD_SetZoom16(z, z);
    int h = 0;
    // Advance and height round up to whole pixels: an advance of 17 at zoom 8 gives (136 + 15) /
    // 16 = 9. The height is taken from the highest stroke, not from the cell height in the font
    // header.
    EXPECT_EQ(LCD_GetCharAdvance(StrokeFontSingle, 'A', &h), (width * z + 15) / 16) << z;
    EXPECT_EQ(h, (z * hi + 15) / 16);
  }
  LCD_SetZoom16(16, 16);
  LCD_DrawChar(10, 10, 'A');
  EXPECT_EQ(LcdState.font.cellWidth, width);
  EXPECT_GT(CountPixels(0, 10, 10, 10 + width, 10 + 33, 0xFFFF), 20);
  EXPECT_EQ(CountPixels(0, 0, 0, 9, 60, 0xFFFF), 0) << "stroke glyphs stay in their box";
}

TEST(LcdFonts, UnderlineBoldItalic) {
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font8x16);
  // The space has no pixels of its own, so the 8 pixels found in the bottom row are the underline.
  LcdState.font.underline = 1;
  LCD_DrawChar(0, 0, ' ');
  EXPECT_EQ(CountPixels(0, 0, 15, 7, 15, 0xFFFF), 8);
  EXPECT_EQ(CountPixels(0, 0, 0, 7, 14, 0xFFFF), 0);
  LCD_ResetTextStyle();

  // Bold: a one-pixel vertical stroke becomes two wide and one taller at the top.
  uint8_t glyph[8] = {0, 0, 0x10, 0x10, 0x10, 0, 0, 0}, bold[128];
  LCD_EmboldenGlyph(glyph, 8, 8, bold);
  const uint8_t expected[8] = {0, 0x18, 0x18, 0x18, 0x18, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(bold, expected, 8));

  // Italic leans right: the top row starts further right than the bottom row.
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font8x16);
  LcdState.font.italic = 1;
  LCD_DrawChar(20, 0, 'l');
  // This looks in the buffer that the current blink phase shows and returns -1 for an empty row.
  // The loops below go on until they meet a row with pixels, from the top down and from the bottom
  // up.
  auto leftmost = [](int y) {
    for (int x = 0; x < 60; ++x)
      if (PixelAt(LCD_BlinkPhase() ? 1 : 0, x, y) == 0xFFFF) return x;
    return -1;
  };
  int top = -1, bottom = -1;
  for (int y = 0; y < 16 && top < 0; ++y) top = leftmost(y);
  for (int y = 15; y >= 0 && bottom < 0; --y) bottom = leftmost(y);
  EXPECT_GT(top, bottom);
  // Slanted text is in both buffers, so it does not vanish in the other blink phase.
  auto count = [](int buffer) {
    int n = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 60; ++x) n += PixelAt(buffer, x, y) == 0xFFFF;
    return n;
  };
  EXPECT_GT(count(0), 0);
  EXPECT_EQ(count(0), count(1));
}

TEST(LcdFonts, OneBitGlyphAtAnUnalignedColumn) {
  FreshLcd(320, 240, 1);
  std::vector<uint8_t> font(8 + 16, 0);
  const uint8_t header[8] = {0, 1, 6, 2, 'A', 'A', 8, 16};
  std::memcpy(font.data(), header, 8);
  font[8] = 0xFF;
  LCD_SetUserFont(font.data(), uint32_t(font.size()));
  uint8_t* fb = const_cast<uint8_t*>(LCD_FrameBuffer(0));
  // The 8-pixel row drawn at column 3 covers pixels 3..10, the low 5 bits of byte 0 and the top 3
  // bits of byte 1. The bits set here lie outside that range and must survive, so both bytes end
  // as 0xFF.
  fb[0] = 0xE0;   // pixels 0..2 set before
  fb[1] = 0x1F;   // pixels 11..15 set before
  LCD_DrawChar(3, 0, 'A');
  EXPECT_EQ(fb[0], 0xFF);
  EXPECT_EQ(fb[1], 0xFF);
  // The same glyph on empty bytes shows that the blit sets just its own bits: 0x1F and 0xE0.
  fb[0] = 0;
  fb[1] = 0;
  LCD_DrawChar(3, 0, 'A');
  EXPECT_EQ(fb[0], 0x1F);
  EXPECT_EQ(fb[1], 0xE0);
}

TEST(LcdFonts, GlyphsAreCutAtTheClipWindowRightEdge) {
  FreshLcd(320, 240, 16);
  LCD_SetFont(Font8x16);
  LCD_SetClipWindowXY(0, 0, 3, 100);
  LCD_DrawChar(0, 0, 0xDB);   // the full block
  // Columns 0..3 on 16 rows make 64 pixels; the right half of the block lies outside the window.
  EXPECT_EQ(CountPixels(0, 0, 0, 3, 15, 0xFFFF), 64);
  EXPECT_EQ(CountPixels(0, 4, 0, 7, 15, 0xFFFF), 0);
}

TEST(LcdFonts, NegativePositionsNeverWriteOutside) {
  for (int bpp : {1, 4, 8, 16}) {
    FreshLcd(64, 32, bpp);
    LCD_SetFont(Font16x32);
    LCD_SetZoom(3, 3);
    // At zoom 3 the glyph is 48 x 96 pixels, taller than the screen. The positions put it wholly
    // left of the screen (-100 + 48 is still negative), across the left edge and across the right
    // edge. No pixel is compared here; a stray write would have to show as a crash or a sanitizer
    // report.
    for (int x : {-100, -9, -1, 50, 63}) LCD_DrawChar(x, -20, 0xDB);
    LCD_DrawChar(60, 30, 0xDB);
    LcdState.font.italic = 1;
    LCD_DrawChar(-5, 28, 'W');
    SUCCEED();
  }
}

TEST(LcdConsole, TabsWrapAndCells) {
  FreshLcd(640, 240, 1);
  LCD_SetFont(Font8x16);
  LCD_ClearScreen();
  LCD_PutString("ab");
  EXPECT_EQ(LcdState.textX, 16);
  LCD_PutChar('\t');
  // Tab stops lie 64 pixels apart, 8 cells of this font. A tab on a stop moves on to the next one,
  // from 64 to 128.
  EXPECT_EQ(LcdState.textX, 64);
  LCD_PutChar('\t');
  EXPECT_EQ(LcdState.textX, 128);

  LCD_SetClipWindowXY(0, 0, 39, 31);
  LCD_ClearScreen();
  LCD_PutString("abcde");
  // The window holds 5 cells by 2 lines. After the fifth character the position rests at 40, just
  // past the edge, and the wrap waits for the next character: "f" lands at column 0 of the second
  // line and leaves the position at 8.
  EXPECT_EQ(LcdState.textX, 40);
  LCD_PutChar('f');
  EXPECT_EQ(LcdState.textX, 8);
  EXPECT_EQ(LcdState.textY, 16);
  LCD_PutString("ghij\r\n");
  EXPECT_EQ(LcdState.textX, 0);
  EXPECT_EQ(LcdState.textY, 0) << "the line after the last is the first again";

  // Clearing the flags turns off both wrapping and the handling of control bytes; the value 3 set
  // below turns both on again.
  LcdState.consoleFlags = 0;
  LCD_SetTextPos(40, 0);
  LCD_PutChar('x');
  EXPECT_EQ(LcdState.textX, 40) << "without wrapping the character is dropped";
  LCD_SetTextPos(0, 0);
  LCD_PutChar('\n');
  EXPECT_EQ(LcdState.textX, 8) << "control bytes are glyphs without flag bit 1";
  LcdState.consoleFlags = 3;

  LCD_SetClipWindowXY(100, 50, 419, 239);
  // Cells count from the window's corner: column 2 is 100 + 2 * 8 = 116 and row 3 is 50 + 3 * 16 =
  // 98. The window is 320 pixels wide, 40 cells, so the last column is 39.
  LCD_GotoCell(2, 3);
  EXPECT_EQ(LcdState.textX, 116);
  EXPECT_EQ(LcdState.textY, 98);
  EXPECT_EQ(LCD_GetCursorColumn(), 2);
  EXPECT_EQ(LCD_GetCursorRow(), 3);
  EXPECT_EQ(LCD_GetMaxColumn(), 39);
  // After the zoom a cell is 16 x 32 pixels. Going to a cell and reading the cursor back must use
  // the same size, so the numbers stay 2 and 3.
  LCD_SetZoom(2, 2);
  LCD_GotoCell(2, 3);
  EXPECT_EQ(LCD_GetCursorColumn(), 2);
  EXPECT_EQ(LCD_GetCursorRow(), 3);
}

TEST(LcdConsole, PrintfLongerThanItsBufferIsCut) {
  FreshLcd(320, 240, 1);
  LCD_SetFont(Font4x6);
  std::string text(3000, 'x');
  LCD_Printf("%s", text.c_str());
  SUCCEED();
}

TEST(LcdConsole, ClearToEndOfLine) {
  FreshLcd(64, 32, 16);
  LCD_SetBgColor(0xFFFF);
  LCD_SetFont(Font8x8);
  LCD_SetTextPos(16, 8);
  LCD_ClearToEndOfLine();
  // The text position is (16, 8), so the cleared part is columns 16..63 on the 8 rows of the
  // font's cell. The columns left of it keep their zeros.
  EXPECT_EQ(CountPixels(0, 16, 8, 63, 15, 0xFFFF), 48 * 8);
  EXPECT_EQ(CountPixels(0, 0, 8, 15, 15, 0xFFFF), 0);
}

}  // namespace

namespace {
// The 16-bpp glyph blit as first written, one pixel put at a time: the line blit must leave exactly
// the same pixels in both buffers.
void BlitPixelByPixel(int x, int y) {
  LCD_State& s = LcdState;
  const LCD_BitmapSource& b = s.bitmap;
  // An empty bitmap or a start point off the screen draws nothing. A negative x or y drops the
  // whole glyph; it is not cut at the left or top.
  if (!b.data || b.width <= 0 || b.height <= 0) return;
  if (y < 0 || y >= s.height || x < 0 || x > 799) return;
  int zx = s.font.zoomX ? s.font.zoomX : 1, zy = s.font.zoomY ? s.font.zoomY : 1;
  int cols = b.width, rows = b.height;
  // The cut goes by whole source pixels: with 8 screen pixels left and zoom 3, two columns are
  // drawn and the last 2 screen pixels stay as they are. A start beyond the window gives zero or
  // fewer columns, and the loops do not run.
  if (cols > (s.clip.x2 - x + 1) / zx) cols = (s.clip.x2 - x + 1) / zx;
  if (rows > (s.clip.y2 - y + 1) / zy) rows = (s.clip.y2 - y + 1) / zy;
  // Mode 6 swaps the two colours, mode 9 paints both kinds of pixel in the background colour, and
  // other modes take the colours as they are.
  int fgSel = s.drawMode == 6 || s.drawMode == 9, bgSel = s.drawMode != 6;
  uint16_t cf = fgSel ? s.bg : s.fg, cb = bgSel ? s.bg : s.fg;
  // The key is compared with the colours after the mode has picked them, so in mode 6 a key equal
  // to the foreground colour hides the glyph's background pixels.
  bool fgWrite = s.transparentKey != cf, bgWrite = s.transparentKey != cb;
  for (int row = 0; row < rows; ++row)
    for (int k = 0; k < zy; ++k)
      for (int col = 0; col < cols; ++col) {
        // Each source row is padded to whole bytes, and the top bit is the leftmost pixel: width 9
        // takes 2 bytes a row, and column 8 is the top bit of the second.
        bool fgPix = (b.data[row * ((b.width + 7) / 8) + (col >> 3)] >> (7 - (col & 7))) & 1;
        if (fgPix ? !fgWrite : !bgWrite) continue;
        for (int j = 0; j < zx; ++j) LCD_PutPixelValue(x + col * zx + j, y + row * zy + k, fgPix ? cf : cb, 3);
      }
}
}  // namespace

// Screens of one and two buffers, zoomed glyphs, glyphs cut at the clip window and at the screen's
// right and bottom edges, transparent foreground or background, the inverting draw modes.
TEST(LcdFonts, SixteenBitBlitEqualsPixelByPixel) {
  uint32_t seed = 12345;
  // The comma operator first advances the seed and then returns it without its low 8 bits, which
  // repeat quickly in such a generator. The fixed start value makes a failing round repeatable.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // This is enough for the largest bitmap below, 40 pixels or 5 bytes wide and 24 rows high.
  std::vector<uint8_t> glyph(5 * 24);
  struct Case { int width, height, twoBuffers; } screens[] = {{800, 480, 1}, {320, 240, 0}, {800, 800, 1}, {100, 50, 1}};
  std::vector<uint8_t> saved1, saved2, want1, want2;
  for (const auto& screen : screens) {
    FreshLcd(screen.width, screen.height, 16, screen.twoBuffers);
    const size_t bytes = size_t(LCD_BytesPerRow()) * size_t(screen.height);
    uint8_t* fb1 = const_cast<uint8_t*>(LCD_FrameBuffer(0));
    uint8_t* fb2 = const_cast<uint8_t*>(LCD_FrameBuffer(1));
    // Random contents make a pixel that is wrongly written or wrongly skipped stand out, which an
    // even background could hide.
    for (size_t i = 0; i < bytes; ++i) fb1[i] = uint8_t(next()), fb2[i] = uint8_t(next());
    for (int round = 0; round < 120; ++round) {
      SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " round " + std::to_string(round));
      for (uint8_t& v : glyph) v = uint8_t(next());
      LCD_SetDrawMode(LCD_DrawMode(round % 5 == 3 ? 6 : round % 5 == 4 ? 9 : 0));
      LCD_SetFgColor(uint16_t(next()));
      LCD_SetBgColor(uint16_t(next()));
      // The key must follow the two colour calls, since setting a colour clears it. Rounds with
      // remainder 0 or 3 therefore run without a key.
      switch (round % 4) {
        case 1: LcdState.transparentKey = LcdState.fg; break;
        case 2: LcdState.transparentKey = LcdState.bg; break;
        default: break;
      }
      LCD_SetClipWindowXY(int(next() % 40), int(next() % 20), screen.width - 1 - int(next() % 3 == 0 ? next() % 30 : 0),
                          screen.height - 1 - int(next() % 3 == 0 ? next() % 20 : 0));
      LcdState.font.zoomX = uint8_t(1 + (round % 7 == 0 ? next() % 3 : 0));
      LcdState.font.zoomY = uint8_t(1 + (round % 5 == 0 ? next() % 3 : 0));
      LcdState.bitmap.data = glyph.data();
      LcdState.bitmap.width = int16_t(1 + next() % 40);
      LcdState.bitmap.height = int16_t(1 + next() % 24);
      // The ranges reach past the right and bottom edges, so some rounds start outside the screen
      // and must change nothing. Every sixth round starts within the last 12 columns instead,
      // where wider glyphs are cut.
      int x = int(next() % uint32_t(screen.width + 20)), y = int(next() % uint32_t(screen.height + 10));
      if (round % 6 == 0) x = screen.width - int(next() % 12) - 1;
      saved1.assign(fb1, fb1 + bytes);
      saved2.assign(fb2, fb2 + bytes);
      // The pixel loop draws first and its result is kept. The buffers then go back to the saved
      // contents, so that the line blit starts from the same pixels, and the whole buffers are
      // compared, including what lies around the glyph.
      BlitPixelByPixel(x, y);
      want1.assign(fb1, fb1 + bytes);
      want2.assign(fb2, fb2 + bytes);
      std::memcpy(fb1, saved1.data(), bytes);
      std::memcpy(fb2, saved2.data(), bytes);
      LCD_Blit1To16(x, y);
      EXPECT_EQ(std::memcmp(fb1, want1.data(), bytes), 0);
      EXPECT_EQ(std::memcmp(fb2, want2.data(), bytes), 0);
    }
  }
  LcdState.font.zoomX = LcdState.font.zoomY = 1;
  // The bitmap points into the local glyph vector, so it is emptied before that memory goes away.
  LcdState.bitmap = {};
}

// Opaque unzoomed glyphs go four pixels at a time through a table of the two colours: every glyph
// width around the 4- and 8-pixel steps, glyphs cut at the screen's right edge, one and two
// buffers, and the same colours again (the table kept) or new ones.
TEST(LcdFonts, OpaqueSixteenBitBlitEqualsPixelByPixel) {
  // The row length follows from the width, so the same bytes serve each case: widths up to 8 read
  // one byte a row, up to 16 two, and 17 or 24 all three.
  const uint8_t glyph[3 * 8] = {0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E, 0x5A, 0xC3, 0x18, 0xE7, 0x24, 0xDB,
                                0x99, 0x66, 0x0F, 0xF0, 0x55, 0xAA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  // Neighbouring cases with equal colours find the table already built, and a new pair forces it
  // to be rebuilt. The starts at 790, 795 and 799 leave 10, 5 and 1 visible columns on the
  // 800-pixel screen.
  struct Case {
    int width, x, twoBuffers;
    uint16_t fg, bg;
  } cases[] = {{1, 5, 1, 0xF800, 0x001F}, {3, 9, 1, 0xF800, 0x001F}, {4, 11, 0, 0xF800, 0x001F},
               {5, 2, 1, 0x07E0, 0xFFFF}, {6, 0, 1, 0x07E0, 0xFFFF}, {7, 13, 0, 0x1234, 0xFEDC},
               {8, 20, 1, 0x1234, 0xFEDC}, {9, 1, 1, 0x0000, 0xFFFF}, {12, 33, 1, 0xFFFF, 0x0000},
               {15, 7, 0, 0xFFFF, 0x0000}, {16, 40, 1, 0xABCD, 0xABCD}, {17, 3, 1, 0x8000, 0x0001},
               {24, 790, 1, 0x8000, 0x0001}, {13, 795, 0, 0x4321, 0x1234}, {8, 799, 1, 0x4321, 0x1234}};
  std::vector<uint8_t> saved1, saved2, want1, want2;
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " at " + std::to_string(c.x));
    FreshLcd(800, 40, 16, c.twoBuffers);
    const size_t bytes = size_t(LCD_BytesPerRow()) * 40;
    uint8_t* fb1 = const_cast<uint8_t*>(LCD_FrameBuffer(0));
    uint8_t* fb2 = const_cast<uint8_t*>(LCD_FrameBuffer(1));
    // The two buffers get different contents, so a pixel copied from one to the other would be
    // noticed.
    for (size_t i = 0; i < bytes; ++i) fb1[i] = uint8_t(i * 7), fb2[i] = uint8_t(i * 13);
    LCD_SetDrawMode(0);
    LCD_SetFgColor(c.fg);
    LCD_SetBgColor(c.bg);
    LcdState.font.zoomX = LcdState.font.zoomY = 1;
    LcdState.bitmap.data = glyph;
    LcdState.bitmap.width = int16_t(c.width);
    LcdState.bitmap.height = 8;   // 8 rows of at most 3 bytes
    saved1.assign(fb1, fb1 + bytes);
    saved2.assign(fb2, fb2 + bytes);
    BlitPixelByPixel(c.x, 6);
    want1.assign(fb1, fb1 + bytes);
    want2.assign(fb2, fb2 + bytes);
    std::memcpy(fb1, saved1.data(), bytes);
    std::memcpy(fb2, saved2.data(), bytes);
    LCD_Blit1To16(c.x, 6);
    EXPECT_EQ(std::memcmp(fb1, want1.data(), bytes), 0);
    EXPECT_EQ(std::memcmp(fb2, want2.data(), bytes), 0);
  }
  LcdState.bitmap = {};
}
