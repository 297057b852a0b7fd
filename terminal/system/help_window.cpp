// Paints the help window's text area from the headless layout, through the window's graphics
// context: the characters with their colours and styles, rules and bullets. The frame, the scroll
// bar and the three buttons are the window system's (sys_windows).
#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_text.h"
#include "terminal/system/help_viewer.h"

namespace {
void Fill(GFX_Context* c, int x, int y, int w, int h, int32_t colour) {
  if (w > 0 && h > 0) GFX_FillRect(c, x, y, x + w - 1, y + h - 1, colour);
}
}  // namespace

int HelpWnd_Paint(GFX_Context* c) {
  if (!c || !HelpWnd.shown) return 0;
  int w, h;
  HelpWnd_TextArea(&w, &h);
  Fill(c, 0, 0, c->width, c->height, 0xFFFF);
  HelpLayout shown;
  HelpWnd_Layout(HelpWnd.text, w, h, HelpWnd.firstLine, HelpWnd.normalFont, false, &shown);
  const int tx = 2, ty = 2;
  int lastLine = HelpWnd.firstLine - 1;
  for (const HelpGlyph& g : shown.glyphs) {
    if (g.line > lastLine) lastLine = g.line;
    const uint8_t* f = GFX_FontByNumber(g.font);
    int ch = f && f[7] ? f[7] : 16;
    if (g.code == 0) {   // rule
      Fill(c, tx + g.x, ty + g.y, g.w, 1, g.fg);
      continue;
    }
    Fill(c, tx + g.x, ty + g.y, g.w, ch, g.bg);
    if (g.code == 1) {   // bullet
      int r = ch * 3 / 8;
      r = r < 4 ? 4 : r > g.w - 2 ? g.w - 2 : r;
      Fill(c, tx + g.x + (g.w - r) / 2, ty + g.y + (ch - r) / 2, r, r, g.fg);
      Fill(c, tx + g.x + (g.w - r / 2) / 2, ty + g.y + (ch - r / 2) / 2, r / 2, r / 2, 0x001F);
      continue;
    }
    GFX_SelectFont(c, g.font, (g.style & 4) ? GFX_STYLE_SLANTED : 0);
    GFX_DrawChar(c, tx + g.x, ty + g.y, g.fg, g.bg, int(g.code));
    if (g.style & 2) Fill(c, tx + g.x, ty + g.y + ch - 1, g.w, 1, g.fg);
  }
  return lastLine - HelpWnd.firstLine + 1;
}
