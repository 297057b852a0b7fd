// Paints the "Audio Recorder" window onto the LCD from the recorder's state: title, elapsed time,
// file name, total time, progress bar with its marker, level meter and the four buttons. The
// recorder window (sys_windows) calls this from its paint message.
#include <cstdio>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/audio_recorder.h"

namespace {
// A solid box in any colour depth (the system menu's screen need not be 16 bits deep).
void Fill(int x, int y, int w, int h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  uint8_t pattern = 0xFF;
  if (LCD_BitsPerPixel() == 1) {   // set pixels are dark: the darker colours set them
    int r = (colour >> 11) * 255 / 31, g = ((colour >> 5) & 63) * 255 / 63, b = (colour & 31) * 255 / 31;
    pattern = 299 * r + 587 * g + 114 * b < 128000 ? 0xFF : 0x00;
  }
  LCD_SetFgColor(colour);
  LCD_FillBox(x, y, x + w - 1, y + h - 1, pattern, pattern);
}
void Text(int x, int y, const char* s, int font, uint16_t fg, uint16_t bg) {
  const uint8_t* f = LCD_BuiltinFont(font);
  LCD_SetFont(f);
  LCD_SetFgColor(fg);
  LCD_SetBgColor(bg);
  int cw = f && f[6] ? f[6] : 8;
  for (; *s; s++, x += cw) LCD_DrawChar(x, y, uint8_t(*s));
}
uint16_t LevelColour(int level) {
  // Up to 128: green rising, blue falling; above: red rising, green falling after 192.
  int r = 0, g = 0, b = 0;
  if (level <= 128) {
    g = level * 63 / 128;
    b = 31 - level * 31 / 128;
  } else {
    r = (level - 128) * 31 / 127;
    g = level > 192 ? 63 - (level - 192) * 63 / 63 : 63;
  }
  return uint16_t(r << 11 | g << 5 | b);
}
}  // namespace

int AudioRec_ButtonHeight() {
  const uint8_t* font = LCD_BuiltinFont(8);
  int ch = font && font[7] ? font[7] : 16;
  return ch + 4 > 16 ? ch + 4 : 16;
}

void AudioRec_Paint(const AUDIO_RecorderState* ctx) {
  if (!ctx || !ctx->visible) return;
  const int x = ctx->x, y = ctx->y, w = ctx->width, h = ctx->height;
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  const uint8_t* font = LCD_BuiltinFont(8);
  int cw = font && font[6] ? font[6] : 8, ch = font && font[7] ? font[7] : 16;
  int titleH = ch + 2 > 10 ? ch + 2 : 10;   // the title bar holds a whole line of its font
  Fill(x, y, w, h, 0x0000);
  Fill(x + 1, y + 1, w - 2, titleH, 0x001F);
  Text(x + 3, y + 2, "Audio Recorder", 8, 0xFFFF, 0x001F);
  Fill(x + 1, y + 2 + titleH, w - 2, h - 3 - titleH, 0xC618);
  int top = y + 4 + titleH;
  int pos = AudioRec_PositionTenths(ctx);
  int total = ctx->recording || ctx->recordOpen ? ctx->durationLimit : ctx->durationTotal;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d", pos / 600, pos / 10 % 60);
  Text(x + 4, top, buf, 8, 0x0000, 0xC618);
  std::snprintf(buf, sizeof buf, "%02d:%02d", total / 600, total / 10 % 60);
  Text(x + w - 24 - 5 * cw, top, buf, 8, 0x0000, 0xC618);
  // The name on its own row, cut to the room there is.
  int room = (w - 30) / cw;
  std::snprintf(buf, sizeof buf, "%.*s", room < 40 ? (room > 0 ? room : 0) : 40, AudioRec_CurrentFile(ctx));
  Text(x + 4, top + ch, buf, 8, 0x0000, 0xC618);
  // Progress bar and marker.
  int barX = x + 4, barY = top + 2 + 2 * ch, barW = w - 30, barH = 6;
  Fill(barX, barY, barW, barH, 0x0000);
  Fill(barX + 1, barY + 1, barW - 2, barH - 2, 0xFFFF);
  int mark = total > 0 ? (barW - 4) * pos / total : 0;
  Fill(barX + 1, barY + 1, mark, barH - 2, 0x07E0);
  Fill(barX + 1 + mark, barY - 2, 2, barH + 4, 0xF800);
  // Level meter.
  int meterX = x + w - 20, meterY = top, meterH = y + h - 4 - top;
  Fill(meterX, meterY, 14, meterH, 0x0000);
  Fill(meterX + 1, meterY + 1, 12, meterH - 2, 0xFFFF);
  int fill = (meterH - 2) * ctx->level / 255;
  Fill(meterX + 1, meterY + meterH - 1 - fill, 12, fill, LevelColour(ctx->level));
  // Buttons.
  static const struct {
    int id;
    const char* label;
  } buttons[] = {{AUDIOREC_ID_REW, "REW"}, {AUDIOREC_ID_PLAY, "PLAY"}, {AUDIOREC_ID_REC, "REC"}, {AUDIOREC_ID_STOP, "STOP"}};
  int bh = AudioRec_ButtonHeight(), bw = (w - 30 - 3 * 4) / 4, by = y + h - 4 - bh;
  for (int i = 0; i < 4; i++) {
    int bx = x + 4 + i * (bw + 4);
    int c = AudioRec_ButtonColour(ctx, buttons[i].id);
    uint16_t face = c < 0 ? 0xE71C : uint16_t(c);
    Fill(bx, by, bw, bh, 0x0000);
    Fill(bx + 1, by + 1, bw - 2, bh - 2, face);
    Text(bx + 3, by + (bh - ch) / 2, buttons[i].label, 8, 0x0000, face);
  }
}
