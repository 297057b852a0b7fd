#include "terminal/display/lcd_driver.h"

#include <cstring>

#include "debug/lcd_sim.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_fonts.h"

namespace {
uint8_t buffer1[LCD_FRAMEBUFFER_SIZE];
uint8_t buffer2[LCD_FRAMEBUFFER_SIZE];
int width = 800, height = 800, bpp = 16;
int bytesPerRow;
uint16_t fg = 0xFFFF, bg = 0x0000;
int blinkInterval = 50;
int changed;
int drawMode;
int inverse;

int StrideFor(int w, int depth) {
  switch (depth) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 8: return w;
    default: return 2 * w;
  }
}
}  // namespace

void LCD_SetGeometry(int w, int h, int depth) {
  width = w > 0 && w <= 800 ? w : 800;
  height = h > 0 && h <= 800 ? h : 800;
  bpp = depth;
}

void LCD_Init() {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16) bpp = 1;
  bytesPerRow = StrideFor(width, bpp);
  blinkInterval = 50;
  drawMode = 0;
  inverse = 0;
  LCD_Clear();
  LcdSim_Init();
}

int LCD_Width() { return width; }
int LCD_Height() { return height; }
int LCD_BitsPerPixel() { return bpp; }
int LCD_BytesPerRow() { return bytesPerRow ? bytesPerRow : StrideFor(width, bpp); }
const uint8_t* LCD_FrameBuffer(int which) { return which ? buffer2 : buffer1; }
int LCD_BlinkPhase() { return 0; }
void LCD_SetBlinkInterval(int ticks) { blinkInterval = ticks; }

void LCD_Clear() {
  uint32_t size = uint32_t(height) * uint32_t(LCD_BytesPerRow());
  if (size > LCD_FRAMEBUFFER_SIZE) size = LCD_FRAMEBUFFER_SIZE;
  if (bpp == 16) {
    for (uint32_t i = 0; i + 1 < size; i += 2) {
      buffer1[i] = uint8_t(bg);
      buffer1[i + 1] = uint8_t(bg >> 8);
    }
  } else {
    std::memset(buffer1, 0, size);
  }
  std::memcpy(buffer2, buffer1, size);
  changed = 1;
}

void LCD_SetInverse(int on) { inverse = on; }
void LCD_SetDrawMode(int mode) { drawMode = mode; }
void LCD_SetColors(uint16_t f, uint16_t b) {
  fg = f;
  bg = b;
}
void LCD_MarkChanged() { changed = 1; }
int LCD_IsBusy() { return 0; }

void LCD_Flush() {
  TimState.lcdFlushCountdown = uint16_t(blinkInterval);
  changed = 0;
}

LCD_SavedTextState LCD_SaveTextState() { return {LCD_CurrentFont(), 0, 0, fg, bg}; }
void LCD_RestoreTextState(const LCD_SavedTextState& s) {
  LCD_SelectFont(s.font);
  fg = s.fg;
  bg = s.bg;
}
