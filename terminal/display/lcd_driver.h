// lcd_driver.h — the LCD driver: the two frame buffers, display size and depth, drawing state.
// Frame-buffer layout (read by the emulator window, the page editor and the harness):
//   1 bpp: (width+7)/8 bytes per row, MSB = leftmost pixel, 1 = foreground
//   4 bpp: (width+1)/2 bytes per row, even x in bits 4..7, palette index
//   8 bpp: width bytes per row, RGB 3-3-2 (bits 0..2 red, 3..5 green, 6..7 blue)
//  16 bpp: 2*width bytes per row, little-endian RGB 5-6-5
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>

constexpr uint32_t LCD_FRAMEBUFFER_SIZE = 1'280'000;

void     LCD_Init();
void     LCD_SetGeometry(int width, int height, int bitsPerPixel);   // applied by the next LCD_Init
int      LCD_Width();
int      LCD_Height();
int      LCD_BitsPerPixel();
int      LCD_BytesPerRow();
const uint8_t* LCD_FrameBuffer(int which);   // 0 buffer 1, 1 buffer 2
int      LCD_BlinkPhase();                   // 0 buffer 1 shown, 1 buffer 2 shown
void     LCD_SetBlinkInterval(int ticks);
void     LCD_Clear();
void     LCD_SetInverse(int on);
void     LCD_SetDrawMode(int mode);
void     LCD_SetColors(uint16_t fg, uint16_t bg);
void     LCD_MarkChanged();
int      LCD_IsBusy();
void     LCD_Flush();

struct LCD_SavedTextState {
  int font;
  int x, y;
  uint16_t fg, bg;
};
LCD_SavedTextState LCD_SaveTextState();
void LCD_RestoreTextState(const LCD_SavedTextState& s);
