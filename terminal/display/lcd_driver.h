// lcd_driver.h — the LCD driver: the two frame buffers, display size and depth, the drawing state
// (colours, transparent key, draw mode, clip window, text cursor), box fills, single pixels, clearing
// and the hand-over of finished frames with their blink phase.
// Frame-buffer layout (read by the emulator window, the page editor and the harness; keep it):
//   1 bpp: (width+7)/8 bytes per row, MSB = leftmost pixel, 1 = foreground
//   4 bpp: (width+1)/2 bytes per row, even x in bits 4..7, palette index
//   8 bpp: width bytes per row, RGB 3-3-2 (bits 0..2 red, 3..5 green, 6..7 blue)
//  16 bpp: 2*width bytes per row, little-endian RGB 5-6-5
// Colours passed in are RGB 5-6-5. Boxes are given by two inclusive corners and are cut to the clip
// window and the screen; no write ever lands outside the used part of a frame buffer.
#pragma once
#include <cstdint>

constexpr uint32_t LCD_FRAMEBUFFER_SIZE = 1'280'000;
constexpr uint32_t LCD_NO_TRANSPARENT = 0xF0000000u;

using LCD_DrawMode = uint8_t;
enum : uint8_t {
  LCD_MODE_NORMAL = 0, LCD_MODE_BUF1 = 1, LCD_MODE_BUF2 = 2, LCD_MODE_BLINK = 3, LCD_MODE_BLINK_OTHER = 4,
  LCD_MODE_BLINK_ALT = 5, LCD_MODE_INVERSE = 6, LCD_MODE_INVERSE_BUF1 = 7, LCD_MODE_INVERSE_BUF2 = 8,
  LCD_MODE_ERASE = 9, LCD_MODE_ERASE_BUF1 = 10, LCD_MODE_ERASE_BUF2 = 11, LCD_MODE_INVERSE_BLINK = 12,
  LCD_MODE_INVERSE_BLINK_OTHER = 13
};

struct LCD_Rect {
  int16_t x1, y1, x2, y2;
};

constexpr int LCD_PALETTE_SIZE = 51;   // marker 0xFE, bits per component, count, 16 x (r, g, b)

struct StrokeGlyphRef;

// Font and bitmap-source state shared by the character, image and console code of the driver.
struct LCD_FontState {
  const uint8_t* current;      // current font record (8-byte header + data)
  uint32_t currentSize;        // bytes the current font's record may use
  uint8_t type, byte1, ascent, descent, first, last;
  uint8_t glyphWidth, glyphHeight;
  const uint8_t* glyph;        // bitmap rows or stroke glyph of the last lookup
  const uint8_t* usedFont;     // font of the last lookup
  uint16_t cellWidth, cellHeight;
  uint8_t reqZoomX, reqZoomY;
  uint8_t zoomX, zoomY;        // table zoom in force
  uint8_t zoom16X, zoom16Y;
  int32_t strokePenWidth;
  uint8_t underline, bold, italic;
};

struct LCD_BitmapSource {
  const uint8_t* data;
  int16_t width, height;
  uint8_t depth;
  uint8_t attrA, attrB;
  uint16_t paletteLength;
  const uint16_t* palette;     // 256 RGB 5-6-5 colours of an 8-bit image, or null for 3-3-2
};

struct LCD_State {
  uint16_t width, height, bpp;
  int32_t twoBuffers;
  int32_t bytesPerRow, pixelsPerRow;
  uint32_t fbSize;
  uint8_t* buf1;
  uint8_t* buf2;
  uint8_t drawMode;
  uint32_t cursor;             // octet writer's byte offset
  uint8_t keep[2][2];          // 4 bpp: per buffer keep-mask for even / odd pixel
  uint8_t nibbleF[2][2];       // per buffer foreground nibble high / low
  uint8_t nibbleB[2][2];
  uint8_t writes[2];           // 4 bpp: buffer written by the current mode
  uint16_t fg, bg;
  uint32_t transparentKey;
  LCD_Rect clip;
  int16_t textX, textY;
  uint8_t consoleFlags;
  LCD_FontState font;
  LCD_BitmapSource bitmap;
  uint8_t inverseScreen;
  uint8_t changed;
  uint8_t blinkPhase;
  uint8_t paletteBlinkPhase;
  uint16_t blinkInterval;
  uint8_t palette[LCD_PALETTE_SIZE];
  uint8_t normalPalette[LCD_PALETTE_SIZE];
  uint8_t blinkPalette[LCD_PALETTE_SIZE];
  uint8_t backlight;
};

extern LCD_State LcdState;

struct LCD_SavedState {
  const uint8_t* font;
  uint32_t fontSize;
  LCD_Rect clip;
  uint16_t cellWidth, cellHeight;
  uint16_t fg, bg;
  uint8_t drawMode;
  uint8_t glyphWidth, glyphHeight;
  uint8_t type, byte1, ascent, descent;
  uint8_t first, last;
  uint8_t zoomX, zoomY;
  uint8_t underline, bold, italic;
};

// Display settings of the terminal model; applied by the next LCD_Init. Depths other than 1, 4, 8
// and 16 become 1 there; sizes are limited to 800 x 800.
void LCD_SetGeometry(int width, int height, int bitsPerPixel, int twoBuffers);
void LCD_Init();
int  LCD_GetWidth();
int  LCD_GetHeight();
int  LCD_BitsPerPixel();
int  LCD_BytesPerRow();
const uint8_t* LCD_FrameBuffer(int which);   // 0 buffer 1, 1 buffer 2
const uint8_t* LCD_ShownFrameBuffer();
int  LCD_BlinkPhase();
const uint8_t* LCD_GetPaletteBlock();        // the palette in force (51 bytes)
uint8_t* LCD_PaletteBlockForUpdate();
int  LCD_InverseScreen();
void LCD_SetBlinkInterval(int ticks);
void LCD_MarkChanged();
int  LCD_IsBusy();

int  LCD_SetFgColor(uint16_t color);
int  LCD_SetBgColor(uint16_t color);
int  LCD_SetInverseScreen(uint8_t flag);     // previous flag
void LCD_SetDrawMode(LCD_DrawMode mode);
uint32_t LCD_ColorToPalettePixel(uint16_t color, int depth);   // 4 and 8 bpp
// A 16-bpp pixel (and the 1-bpp colour) is the colour itself.
inline uint32_t LCD_ColorToPixel(uint16_t color, int depth) {
  return depth == 4 || depth == 8 ? LCD_ColorToPalettePixel(color, depth) : color;
}

int  LCD_SetClipWindow(const LCD_Rect* rect, int flags);   // flags 2: rect in character cells
int  LCD_SetClipWindowXY(int x1, int y1, int x2, int y2);
LCD_Rect* LCD_GetClipWindow(LCD_Rect* rect);
int  LCD_PointInRect(int x, int y, const LCD_Rect* rect);

int32_t  LCD_PixelOffset(int x, int y);
uint8_t* LCD_GetPixelAddr(int x, int y);             // null when outside the frame buffer
uint16_t* LCD_GetPixelAddr16(int x, int y);
uint16_t* LCD_GetHiddenPixelAddr16(int x, int y);
uint8_t* LCD_GetSecondFrameBuffer();

void LCD_SetWriterCursor(uint32_t offset);
void LCD_WriteOctet(uint8_t data, uint8_t mask);
int  LCD_FillBox(int x1, int y1, int x2, int y2, uint8_t evenPattern, uint8_t oddPattern);
int  LCD_FillWindowBox(int x1, int y1, int x2, int y2, uint8_t evenPattern, uint8_t oddPattern);
int  LCD_FillRect8(int x, int y, int width, int height, uint16_t color);
int  LCD_FillRect16(int x, int y, int width, int height, uint16_t color);
void LCD_ClearScreen();
void LCD_SetPixel(int x, int y);
int  LCD_Flush();

void LCD_SaveState(LCD_SavedState* state);
void LCD_RestoreState(const LCD_SavedState* state);

// Rows written since a copy was taken, so that a copy of a frame buffer takes only what changed.
// Every writer of the frame buffers marks the rows it wrote (in either buffer); a writer that cannot
// tell (a pointer handed out, a graphics context on the screen, a whole buffer written at once)
// marks all of them, and the next copy is a full one.
void LCD_MarkRowsWritten(int y1, int y2);
void LCD_MarkBytesWritten(uint32_t offset, uint32_t count);   // byte offsets into a frame buffer
void LCD_MarkAllWritten();
int  LCD_IsFrameBufferMemory(const void* p);                  // 1 when p lies inside a frame buffer
struct LCD_FrameCopy {
  const uint8_t* source = nullptr;   // buffer the copy was last brought up to
  uint64_t seen = 0;                 // write generation it saw then
};
// Brings copy (LCD_FRAMEBUFFER_SIZE bytes) up to frame buffer `which` (0 or 1): the rows written
// since its last update, or all of it when it came from the other buffer or a writer marked all.
void LCD_UpdateFrameCopy(uint8_t* copy, int which, LCD_FrameCopy* state);

// Writes one 8/16-bpp pixel value into the buffers (1 = buffer 1, 2 = buffer 2, 3 = both); the
// position must lie on the screen. Used by the blits.
void LCD_PutPixelValue(int x, int y, uint32_t value, int buffers);
