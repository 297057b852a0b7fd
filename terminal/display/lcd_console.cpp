/*
 * Draws text by moving a pixel cursor held in LcdState and handing each glyph to the driver.
 * Strings and formatted output pass through LCD_PutChar one character at a time, so control
 * characters, wrapping and clipping are decided there. Cell positions are converted with the
 * current font's cell size and the clip window's origin.
 */
#include "terminal/display/lcd_console.h"

#include <cstdarg>
#include <cstdio>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"

namespace {
void LineFeed() {
  LCD_State& s = LcdState;
  s.textY = int16_t(s.textY + s.font.cellHeight);
  // The test uses the top of the new line, so a last line that is partly below the window is still
  // used.
  if (s.textY > s.clip.y2) s.textY = s.clip.y1;
}
}  // namespace

int LCD_SetTextPos(int x, int y) {
  LcdState.textX = int16_t(x);
  LcdState.textY = int16_t(y);
  return x;
}

void LCD_SetTextPosRel(int x, int y) { LCD_SetTextPos(LcdState.clip.x1 + x, LcdState.clip.y1 + y); }

void LCD_GotoCell(uint8_t column, uint8_t row) {
  LCD_LookupGlyph('Q', nullptr, nullptr);
  const LCD_State& s = LcdState;
  LCD_SetTextPos(column * s.font.cellWidth + s.clip.x1, row * s.font.cellHeight + s.clip.y1);
}

int LCD_PutChar(int c) {
  LCD_State& s = LcdState;
  // The cast turns a negative char from LCD_PutString back into a code from 128 to 255.
  uint32_t code = uint8_t(c);
  int w = LCD_GetCharAdvance(s.font.current, code, nullptr);
  if (s.consoleFlags & 2) {
    if (code == 9) {
      int cw = s.font.cellWidth;
      if (cw <= 0) return c;
      int x = s.textX;
      // Tab stops count from screen x 0, not from the window: with 8-pixel cells, x 20 gives 64
      // and x 64 gives 128. The second modulo keeps a negative x correct.
      int stop = x + 8 * cw - (((x % (8 * cw)) + 8 * cw) % (8 * cw));
      for (int i = 0; i < 9 && s.textX < stop; ++i) {
        LCD_DrawChar(s.textX, s.textY, ' ');
        s.textX = int16_t(s.textX + s.font.cellWidth);
      }
      return c;
    }
    if (code == 13) {
      s.textX = s.clip.x1;
      return c;
    }
    if (code == 10) {
      LineFeed();
      return c;
    }
  }
  // With x2 799 and an advance of 8, x 792 still fits and 793 wraps.
  if (s.textX > s.clip.x2 + 1 - w) {
    if (!(s.consoleFlags & 1)) return c;
    s.textX = s.clip.x1;
    LineFeed();
  }
  if (s.textX < s.clip.x1 || s.textX > s.clip.x2 || s.textY < s.clip.y1 || s.textY > s.clip.y2) {
    s.textX = int16_t(s.textX + w);
    return c;
  }
  LCD_DrawChar(s.textX, s.textY, code);
  s.textX = int16_t(s.textX + s.font.cellWidth);
  return c;
}

void LCD_PutString(const char* text) {
  if (!text) return;
  for (int i = 0; i < 2000 && text[i]; ++i) LCD_PutChar(text[i]);
}

void LCD_Printf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer output is cut to 1023 characters.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LCD_PutString(buffer);
}

int LCD_GetTextX() { return LcdState.textX - LcdState.clip.x1; }
int LCD_GetTextY() { return LcdState.textY - LcdState.clip.y1; }
int LCD_GetWindowMaxX() { return LcdState.clip.x2 - LcdState.clip.x1; }
int LCD_GetWindowMaxY() { return LcdState.clip.y2 - LcdState.clip.y1; }

int LCD_GetCursorColumn() {
  LCD_LookupGlyph('M', nullptr, nullptr);
  int cw = LcdState.font.cellWidth;
  return cw ? (LcdState.textX - LcdState.clip.x1) / cw : 0;
}

int LCD_GetCursorRow() {
  LCD_LookupGlyph('M', nullptr, nullptr);
  int ch = LcdState.font.cellHeight;
  return ch ? (LcdState.textY - LcdState.clip.y1) / ch : 0;
}

uint8_t LCD_GetMaxColumn() {
  int cw = LcdState.font.cellWidth;
  // This is the last column's index: 800 pixels of 8-pixel cells give 99.
  return cw ? uint8_t((LcdState.clip.x2 - LcdState.clip.x1 + 1) / cw - 1) : 0;
}

uint8_t LCD_GetMaxRow() {
  int ch = LcdState.font.cellHeight;
  return ch ? uint8_t((LcdState.clip.y2 - LcdState.clip.y1 + 1) / ch - 1) : 0;
}

void LCD_ClearToEndOfLine() {
  LCD_LookupGlyph(' ', nullptr, nullptr);
  const LCD_State& s = LcdState;
  LCD_FillBox(s.textX, s.textY, s.clip.x2, s.textY + s.font.cellHeight - 1, 0, 0);
}
