/*
 * Parses and runs the drawing commands of the display language: zoom, colours, icons, basic
 * shapes, screen redraw, text and gradients. Each function reads its arguments from the text at
 * IntpCursor and reports through its Outcome whether it took the command. A missing opening
 * parenthesis gives kNotHandled, except in the zoom command, which also takes bare digits.
 * Coordinates pass through the shared rectangle of APPL_DrawRect, and text and icons share the
 * text position in LcdState. Functions that take options parse all their arguments before the
 * dry-run test, so the cursor still moves past the command when nothing is drawn; those that draw
 * call Drew afterwards.
 */
#include <cstdint>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_command_parts.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/string_expr.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/canvas.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_images.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/page_state.h"

namespace intp {
// Takes factors in parentheses or as one or two bare digits. "23" gives 2 across and 3 down, "2"
// gives 2 for both, and a factor below 1 is raised to 1.
Outcome Zoom() {
  int zx, zy;
  if (INTP_SkipLeftParen()) {
    zx = CalcSum(0);
    zy = INTP_SkipComma() ? CalcSum(0) : zx;
    INTP_SkipRightParen();
  } else {
    INTP_SkipSpaces();
    if (!INTP_IsDigit(*IntpCursor)) return kNotHandled;
    zx = *IntpCursor++ - '0';
    zy = INTP_IsDigit(*IntpCursor) ? *IntpCursor++ - '0' : zx;
  }
  LCD_SetZoom(zx < 1 ? 1 : zx, zy < 1 ? 1 : zy);
  return kHandled;
}

Outcome Colours() {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  tColor fg = static_cast<tColor>(CalcSum(0));
  tColor bg = INTP_SkipComma() ? static_cast<tColor>(CalcSum(0) & 0xFF) : 255;
  INTP_SkipRightParen();
  SetDisplayColors(fg, bg);
  return kHandled;
}

// "ic(name [, x [, y]] {, letter = expr})": an icon of the application at x, y, else a script canvas
// of that name over its size; 't' sets the transparent colour for this icon only.
Outcome IconCommand(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  char name[MAX_ICON_NAME_LENGTH > 40 ? MAX_ICON_NAME_LENGTH + 1 : 41] = "";
  if (!INTP_ReadNameOrString(name, 40)) {
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  // Coordinates left out keep the values in the shared rectangle, which is also updated below for
  // later commands.
  APPL_DrawRectRec& r = APPL_DrawRect();
  int32_t x = r.x1, y = r.y1;
  int positional = 0;
  bool keyed = false;
  uint32_t key = 0;
  while (INTP_SkipComma()) {
    INTP_SkipSpaces();
    const char* at = IntpCursor;
    if (((*at >= 'a' && *at <= 'z') || (*at >= 'A' && *at <= 'Z'))) {
      const char* q = at + 1;
      while (*q == ' ') ++q;
      // A single letter followed by "=" is an option, but "t == 5" stays an expression and counts
      // as a coordinate. Letters other than 't' have their value read and dropped.
      if (*q == '=' && q[1] != '=') {
        IntpCursor = q + 1;
        int32_t v = CalcSum(0);
        if (*at == 't') {
          keyed = true;
          key = ColorToRGB565(static_cast<tColor>(v));
        }
        continue;
      }
    }
    int32_t v = CalcSum(0);
    if (positional == 0) x = v;
    else if (positional == 1) y = v;
    ++positional;
  }
  INTP_SkipRightParen();
  if (DryRun(options)) return kHandled;
  APPL_ScaleX(&x);
  APPL_ScaleY(&y);
  r.x1 = x;
  r.y1 = y;
  // The transparent colour is shared state, so it is put back after the blit and later bitmaps are
  // unaffected.
  uint32_t savedKey = LcdState.transparentKey;
  if (FindIconByName(name)) {
    const IconHeader* h = &STOR_CurrentIconHeader();
    if (SelectCachedBitmap(h, 1)) {
      if (keyed) LcdState.transparentKey = key;
      LCD_BlitBitmap(x, y);
      LcdState.transparentKey = savedKey;
    }
    // The text position moves just behind the icon, even when no bitmap could be selected: x 100
    // and width 32 give 132. At or past the right edge it returns to 0.
    int next = x + h->width;
    LcdState.textX = int16_t(next >= LCD_GetWidth() ? 0 : next);
    Drew();
    return kHandled;
  }
  if (tCanvas* c = Canvas_FindByName(name)) {
    // Corners are inclusive, so x 10 and width 20 end at 29. A canvas without a size reaches to
    // the screen edge.
    int x2 = c->width > 0 ? x + c->width - 1 : LCD_GetWidth() - 1;
    int y2 = c->height > 0 ? y + c->height - 1 : LCD_GetHeight() - 1;
    if (!Canvas_Blit(c, x, y, x2, y2)) LCD_FillBox(x, y, x2, y2, 0, 0);
    Drew();
    return kHandled;
  }
  // An unknown name only logs a warning; the rest of the line still runs.
  LogMessage(63, "Warning: Icon '%s' not found.", name);
  return kHandled;
}

// The letter in kind selects the shape: point, line, ellipse, filled box or rectangle outline.
// Only 'l', 'c' and 'f' read arguments after the coordinates.
Outcome Draw(char kind, int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  int complete = kind == 'p' ? APPL_ReadPoint(0, 0) : APPL_ReadRect(0, 0);
  if (!complete) {
    // a coordinate without its partner is never drawn: it was not limited to the screen
    return MissingArgument();
  }
  const APPL_DrawRectRec& r = APPL_DrawRect();
  int32_t a = 1, b = 255;
  if (kind == 'l' || kind == 'c') a = ArgOr(1);
  if (kind == 'f') {
    a = ArgOr(255);
    b = ArgOr(255);
  }
  INTP_SkipRightParen();
  if (DryRun(options)) return kHandled;
  if (a < 1) a = 1;
  // For 'f' this value is a fill argument and not a line width, so the limit of 16 must not touch
  // it.
  if (a > 16 && kind != 'f') a = 16;
  switch (kind) {
    case 'p': LCD_SetPixelClipped(r.x1, r.y1); break;
    case 'l': LCD_DrawLine(r.x1, r.y1, r.x2, r.y2, a, 0xFFFF, 0); break;
    case 'c': LCD_DrawEllipse(r.x1, r.y1, r.x2, r.y2, a); break;
    case 'f': LCD_FillWindowBox(r.x1, r.y1, r.x2, r.y2, static_cast<uint8_t>(a), static_cast<uint8_t>(b)); break;
    case 'r':
      LCD_DrawLine(r.x1, r.y1, r.x2, r.y1, 1, 0xFFFF, 0);
      LCD_DrawLine(r.x1, r.y2, r.x2, r.y2, 1, 0xFFFF, 0);
      LCD_DrawLine(r.x1, r.y1, r.x1, r.y2, 1, 0xFFFF, 0);
      LCD_DrawLine(r.x2, r.y1, r.x2, r.y2, 1, 0xFFFF, 0);
      break;
    default: break;
  }
  Drew();
  return kHandled;
}

// Nothing is erased here directly; the screen is renewed through the requested full redraw.
Outcome ClearScreen() {
  RequestFullRedraw();
  Drew();
  return kHandled;
}

Outcome PrintAt(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  if (!APPL_ReadPoint(0, 0)) {
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  const APPL_DrawRectRec& r = APPL_DrawRect();
  // The start point is copied because evaluating the texts could change the shared rectangle.
  int x = r.x1, y = r.y1;
  while (INTP_SkipComma()) {
    char text[260] = {};   // zeros beyond the text: inline-command readers may look one byte ahead
    int encoding = 0;
    INTP_ReadStringExpr(text, 255, 0, &encoding);
    if (DryRun(options)) continue;
    LCD_SetTextPos(x, y);
    DrawTextWithCommands(text, encoding, TEXT_FROM_OUTSIDE, -1);
    // The next text continues where this one ended, but always starts again in row y.
    x = LcdState.textX;
    Drew();
  }
  INTP_SkipRightParen();
  return kHandled;
}

Outcome Gradient(int options) {
  if (!INTP_SkipLeftParen()) return kNotHandled;
  if (!APPL_ReadRect(0, 0)) {
    INTP_SetError(kErrSyntax);
    return kEndLine;
  }
  APPL_DrawRectRec r = APPL_DrawRect();
  const Page_Header& h = Page.header;
  int night = DayNightMode();
  int32_t dir = ArgOr(0);
  // Without colour arguments the gradient runs from the page's text colour to its background
  // colour, taken from the day or night set. Giving only the first colour keeps the background as
  // the end.
  tColor c1 = night ? h.textColorNight : h.textColorDay, c2 = night ? h.bgColorNight : h.bgColorDay;
  if (INTP_SkipComma()) c1 = INTP_ReadColor(0);
  if (INTP_SkipComma()) c2 = INTP_ReadColor(0);
  INTP_SkipRightParen();
  if (DryRun(options)) return kHandled;
  LCD_FillGradient(r.x1, r.y1, r.x2, r.y2, dir, ColorToRGB565(c1), ColorToRGB565(c2));
  Drew();
  return kHandled;
}
}  // namespace intp
