// Paints the "Audio Recorder" window's client area from the recorder's state, through the window's
// graphics context: title, elapsed time, file name, total time, progress bar with its marker and
// the level meter. The four buttons are controls of their own (sys_windows).
#include <cstdio>

#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_text.h"
#include "terminal/system/audio_recorder.h"

namespace {
constexpr int kFont = 8, kSmallFont = 2, kTinyFont = 0;   // 8x16, 6x8 for a small window, 4x6
constexpr int32_t kFace = 0xC61A, kTitle = 0x001F;   // the class background
constexpr int kIconFrame = 18;   // rows and columns of the icon's focus frame at the client's corner

void Fill(GFX_Context* c, int x, int y, int w, int h, int32_t colour) {
  if (w > 0 && h > 0) GFX_FillRect(c, x, y, x + w - 1, y + h - 1, colour);
}

int32_t LevelColour(int level) {
  // Up to 128: green rising, blue falling; above: red rising, green falling after 192.
  int r = 0, g = 0, b = 0;
  if (level <= 128) {
    g = level * 63 / 128;
    b = 31 - level * 31 / 128;
  } else {
    r = (level - 128) * 31 / 127;
    g = level > 192 ? 63 - (level - 192) * 63 / 63 : 63;
  }
  return int32_t(r << 11 | g << 5 | b);
}

void FontCell(int font, int* cw, int* ch) {
  const uint8_t* f = GFX_FontByNumber(font);
  *cw = f && f[6] ? f[6] : 8;
  *ch = f && f[7] ? f[7] : 16;
}

// The height the window's rows take in a font of that cell height: title, time, name, progress bar
// with its marker, buttons.
int RowsHeight(int ch) {
  int titleH = ch + 2 > 10 ? ch + 2 : 10;
  int buttonH = ch + 4 > 16 ? ch + 4 : 16;
  return titleH + 2 + 2 * ch + 2 + 6 + 2 + 2 + buttonH + 3;
}
}  // namespace

// 8x16 where its rows and the two times (with the level meter) fit the window, else 6x8.
int AudioRec_FontNumber(int width, int height) {
  int cw, ch;
  FontCell(kFont, &cw, &ch);
  return width >= kIconFrame + 2 + 10 * cw + cw + 23 && height >= RowsHeight(ch) ? kFont : kSmallFont;
}

int AudioRec_ButtonFontNumber(int width, int height) {
  int bx, by, bw, bh;
  AudioRec_ButtonPlace(width, height, 0, &bx, &by, &bw, &bh);
  // The longest caption has four letters.
  for (int font : {AudioRec_FontNumber(width, height), kSmallFont, kTinyFont}) {
    int cw, ch;
    FontCell(font, &cw, &ch);
    if (4 * cw + 4 <= bw && ch + 2 <= bh) return font;
  }
  return kTinyFont;
}

void AudioRec_ButtonPlace(int width, int height, int i, int* x, int* y, int* w, int* h) {
  int cw, ch;
  FontCell(AudioRec_FontNumber(width, height), &cw, &ch);
  *h = ch + 4 > 16 ? ch + 4 : 16;
  *w = (width - 26 - 3 * 4) / 4;
  *x = 3 + i * (*w + 4);
  *y = height - 3 - *h;
}

void AudioRec_Paint(const AUDIO_RecorderState* ctx, GFX_Context* c) {
  if (!ctx || !c) return;
  const int w = c->width, h = c->height;
  int cw, ch;
  const int font = AudioRec_FontNumber(w, h);
  FontCell(font, &cw, &ch);
  GFX_SelectFont(c, font, 0);
  // The title bar holds a whole line of its font; its left corner is the window's close box.
  int titleH = ch + 2 > 10 ? ch + 2 : 10;
  Fill(c, 0, 0, w, titleH, kTitle);
  GFX_DrawText(c, 20, 1, 0xFFFF, kTitle, "Audio Recorder", -1);
  Fill(c, 0, titleH, w, h - titleH, kFace);
  int top = titleH + 2;
  int pos = AudioRec_PositionTenths(ctx);
  int total = ctx->recording || ctx->recordOpen ? ctx->durationLimit : ctx->durationTotal;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d", pos / 600, pos / 10 % 60);
  // Below a low title bar the time starts right of the window's 16-pixel icon frame in the corner.
  GFX_DrawText(c, top < kIconFrame ? kIconFrame + 2 : 3, top, 0x0000, kFace, buf, -1);
  std::snprintf(buf, sizeof buf, "%02d:%02d", total / 600, total / 10 % 60);
  GFX_DrawText(c, w - 23 - 5 * cw, top, 0x0000, kFace, buf, -1);
  // The name on its own row, cut to the room there is.
  int room = (w - 30) / cw;
  std::snprintf(buf, sizeof buf, "%.*s", room < 40 ? (room > 0 ? room : 0) : 40, AudioRec_CurrentFile(ctx));
  GFX_DrawText(c, 3, top + ch, 0x0000, kFace, buf, -1);
  // Progress bar and marker.
  int barX = 3, barY = top + 2 + 2 * ch, barW = w - 28, barH = 6;
  Fill(c, barX, barY, barW, barH, 0x0000);
  Fill(c, barX + 1, barY + 1, barW - 2, barH - 2, 0xFFFF);
  int mark = total > 0 ? (barW - 4) * pos / total : 0;
  Fill(c, barX + 1, barY + 1, mark, barH - 2, 0x07E0);
  Fill(c, barX + 1 + mark, barY - 2, 2, barH + 4, 0xF800);
  // Level meter along the right edge.
  int meterX = w - 19, meterY = top, meterH = h - 3 - top;
  Fill(c, meterX, meterY, 14, meterH, 0x0000);
  Fill(c, meterX + 1, meterY + 1, 12, meterH - 2, 0xFFFF);
  int fill = (meterH - 2) * ctx->level / 255;
  Fill(c, meterX + 1, meterY + meterH - 1 - fill, 12, fill, LevelColour(ctx->level));
}
