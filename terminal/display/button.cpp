/*
 * Parses the button command of a display line into that line's record, paints the record, and
 * switches the variable of a check button. BTN_Init comes first, then BTN_Parse reads size, style,
 * caption, hot key, reaction and options at the interpreter's cursor. BTN_Draw compares the
 * caption, the value and the check state with what it showed last, and paints only when something
 * differs or the changed mark is set. BTN_Toggle runs the line's variable text as a command with
 * the new state and sets that mark again. Parsing, value formatting and toggling all work through
 * the interpreter's global cursors, so the code that borrows them puts them back.
 */
#include "terminal/display/button.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/number_format.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/string_expr.h"
#include "terminal/display/display_line.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/page_state.h"

namespace {
ButtonStruct lineButtons[MAX_COMMANDS_PER_PAGE];

// Doubles as the range check for BTN_Init, BTN_Parse and BTN_Draw: null means there is no such
// line.
EEP_DisplDef* LineDef(int line) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return nullptr;
  return &Page.lines[line].cmd.u.displ;
}

// When no comma follows, the cursor stays on the character found, so the caller can still test for
// the closing parenthesis.
bool Comma() {
  INTP_SkipSpaces();
  return INTP_AcceptChar(',') != 0;
}

// Corner pieces of the framed shapes: one text row per pixel row, '1' frame colour, '0' background.
struct Corner {
  // Each of the h row strings must hold at least w characters, since DrawCorner indexes them
  // without a check; four rows are the limit.
  int w, h;
  const char* rows[4];
};
const Corner kA{2, 2, {"01", "00"}}, kB{2, 2, {"01", "10"}}, kC{2, 3, {"11", "01", "00"}},
    kD{3, 3, {"011", "101", "110"}}, kE{2, 2, {"01", "11"}}, kF{2, 2, {"11", "01"}}, kG{2, 2, {"10", "11"}},
    kH{2, 2, {"11", "10"}}, kI{4, 4, {"0011", "0111", "1111", "1111"}}, kJ{4, 4, {"1111", "1111", "0111", "0011"}},
    kK{4, 4, {"1100", "1110", "1111", "1111"}}, kL{4, 4, {"1111", "1111", "1110", "1100"}};

// Paints pixel by pixel as one-pixel boxes. The '0' pixels are painted too, in the background
// colour, so a piece also overwrites what lies under its empty pixels.
void DrawCorner(int x, int y, const Corner& c) {
  for (int r = 0; r < c.h; ++r)
    for (int i = 0; i < c.w; ++i) {
      uint8_t pat = c.rows[r][i] == '1' ? 0xFF : 0x00;
      LCD_FillWindowBox(x + i, y + r, x + i, y + r, pat, pat);
    }
}

void Line(int x1, int y1, int x2, int y2) { LCD_DrawWindowLine(x1, y1, x2, y2, 1, 0xFFFF, 0); }
void Box(int x1, int y1, int x2, int y2) { LCD_FillWindowBox(x1, y1, x2, y2, 0xFF, 0xFF); }

bool IsTransparent(tColor c) { return c == COLOR_TRANSPARENT; }

// The two special values are not real colours and pass through unchanged, so a transparent part
// stays transparent while the button is pressed.
tColor Complement(tColor c) {
  if (c == COLOR_TRANSPARENT || c == COLOR_DEFAULT) return c;
  return InverseColor(c);
}

// A transparent colour leaves the driver's current foreground as it was; callers test for
// transparency themselves before they draw with it.
void SetForeground(tColor c) {
  if (!IsTransparent(c)) LCD_SetFgColor(ColorToRGB565(c));
}
void SetBackground(tColor c) {
  if (!IsTransparent(c)) LCD_SetBgColor(ColorToRGB565(c));
}

// Copies a reaction argument up to the next comma or closing parenthesis outside quotes and
// brackets, so that a reaction with a call in it stays whole.
void ReadReaction(char* out, int size) {
  // For "f(1,2),op=1)" the first comma is met at depth 1 and kept, the parenthesis brings the
  // depth back to 0, and the next comma ends the text, giving "f(1,2)".
  int n = 0, depth = 0;
  bool quoted = false;
  const char* p = IntpCursor;
  for (; *p; ++p) {
    char c = *p;
    if (c == '"') quoted = !quoted;
    if (!quoted) {
      // A ')' found at depth 0 belongs to the button command itself and ends the argument; any
      // other one only closes a nested bracket.
      if (c == '(') ++depth;
      else if (c == ')' && depth-- == 0) break;
      else if (c == ',' && depth == 0) break;
    }
    // Characters that do not fit are dropped but the scan goes on, so the cursor still ends on the
    // delimiter and the following arguments parse correctly.
    if (n < size - 1) out[n++] = c;
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
  IntpCursor = p;
}

// Decimals of the first number a caption shows: the stars behind a separator between its stars
// ("**.*" one), 0 without one; *separator is the one it uses.
int CaptionDecimals(const char* caption, char* separator) {
  *separator = '.';
  for (const char* p = caption; *p; ++p) {
    // A backslash hides the character behind it, so an escaped star is not taken for a digit
    // place.
    if (p[0] == '\\' && p[1]) {
      ++p;
      continue;
    }
    if (*p != '*') continue;
    while (*p == '*') ++p;
    // "**,*" gives one decimal and a comma, while "**," gives none, because a separator counts
    // only with a star right behind it.
    if ((*p == '.' || *p == ',') && p[1] == '*') {
      *separator = *p;
      int n = 0;
      for (++p; *p == '*'; ++p) ++n;
      return n;
    }
    // Only the first group of stars decides; later groups in the caption are not looked at.
    return 0;
  }
  return 0;
}

// The line's value as its caption shows it in place of its stars: a whole number as it is, a
// floating value with the decimals the caption's stars give, a text as it is; nothing without one.
void CaptionValue(const char* caption, const DisplayValue& v, char* out, int size) {
  out[0] = 0;
  // The string number is one-based, with 0 meaning no text, hence the subtraction before the
  // lookup.
  if (v.kind == VK_STRING) {
    STR_CopyN(out, v.string ? LineStringText(int(v.string) - 1) : "", size);
    return;
  }
  const bool whole = v.kind == VK_INT || (v.kind >= 4 && v.kind <= 6);
  if (whole) {
    // Kinds 4 to 6 print unsigned whatever their data type; a VK_INT does so only for data types 1
    // and 5 to 7. The same 32 bits, all set, would show as 4294967295 or as -1.
    const bool unsignedValue = v.dataType == 1 || (v.dataType >= 5 && v.dataType <= 7) || v.kind != VK_INT;
    if (unsignedValue) std::snprintf(out, size_t(size), "%u", unsigned(uint32_t(v.intValue)));
    else std::snprintf(out, size_t(size), "%d", int(v.intValue));
    return;
  }
  if ((v.kind != VK_FLOAT && v.kind != VK_DOUBLE) || v.value == LINE_VALUE_UNSET) return;
  char separator = '.';
  int decimals = CaptionDecimals(caption, &separator);
  char text[512];
  // The formatter writes through global output pointers. They are redirected to the local buffer
  // and must be restored, or later output would go into a stack buffer that no longer exists.
  char* savedCursor = IntpOutCursor;
  char* savedLimit = IntpOutLimit;
  INTP_SetOutputBuffer(text, int(sizeof text));
  INTP_FormatFloat(0, decimals, 0, v.value);
  IntpOutCursor = savedCursor;
  IntpOutLimit = savedLimit;
  // The formatted text is searched for a point, so with the caption "**,*" the value 12.5 comes
  // out as "12,5".
  for (char* q = text; *q; ++q)
    if (*q == '.') *q = separator;
  STR_CopyN(out, text, size);
}

// The value the line's button shows: its current value while it is being drawn, else its last.
const DisplayValue& ButtonValue(int n) { return n == CurrentLineNr ? CurrentValue : Page.values[n]; }

// Either the integer or the floating member being nonzero counts as on; the unset marker is
// nonzero as well and therefore has to be excluded.
bool CheckedState(const DisplayValue& v) {
  return v.hasValue && (v.intValue != 0 || (v.value != 0 && v.value != LINE_VALUE_UNSET));
}
}  // namespace

ButtonStruct* BTN_ForLine(int n) { return n >= 0 && n < MAX_COMMANDS_PER_PAGE ? &lineButtons[n] : nullptr; }

// Two sources are joined: bit 0 of the line's own run flags, and bits 1 and 2 of the flags kept by
// the event code.
int BTN_IsPressed(int line) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return 0;
  return (Page.lines[line].runFlags & 1) || (EVT_LineRunFlags(line) & 0x06) ? 1 : 0;
}

// A line out of range leaves -1 in the record, which makes BTN_Parse and BTN_Toggle refuse it. The
// record starts as changed, so the first draw paints the whole button.
void BTN_Init(ButtonStruct* b, int line) {
  if (!b) return;
  std::memset(b, 0, sizeof *b);
  b->line = LineDef(line) ? line : -1;
  b->style = 1;
  b->radius = 8;
  b->changed = 1;
  b->captionSource = -1;
}

// Returns 1 when size, style and the comma behind the style were read, else 0. Without an opening
// parenthesis the cursor stops at that place and the record keeps its old contents.
int BTN_Parse(ButtonStruct* b) {
  if (!b || b->line < 0) return 0;
  EEP_DisplDef* d = LineDef(b->line);
  const char* p = IntpCursor;
  if (*p == '\\') ++p;
  if (std::strncmp(p, "btn", 3) == 0) p += 3;
  if (*p != '(') {
    IntpCursor = p;
    return 0;
  }
  IntpCursor = p + 1;
  INTP_SkipSpaces();
  int32_t w = 0, h = 0;
  int ok = ReadElementSize(&w, &h) >= 0;
  // A page adapted to another screen size took the command's size into its lines, scaled: a size
  // the line has stays, so that the button follows the screen like the rest of the page.
  const bool keep = APPL_PageScaled() != 0;
  // Sizes of 2 or less are ignored and the line keeps its own. Larger ones are capped at 32767,
  // because the line stores them in 16 bits.
  if (w > 2 && !(keep && d->width > 0)) d->width = int16_t(w > 32767 ? 32767 : w);
  if (h > 2 && !(keep && d->height > 0)) d->height = int16_t(h > 32767 ? 32767 : h);
  bool hasRadius = false;
  uint8_t radius = 0;
  // Cleared before parsing, because these arguments are optional and a record parsed again would
  // otherwise keep the values of its former command.
  b->options = 0;
  b->hotKey = 0;
  b->reaction[0] = 0;
  char caption[BTN_CAPTION_LEN + 1] = "";
  if (ok) {
    b->style = uint8_t(CalcSum(0) & 0x0F);
    if (!Comma()) ok = 0;
  }
  if (ok) {
    INTP_SkipSpaces();
    // p still points at the '(', so the stored offset is at least 1 and lets a caller find the
    // caption again in the command text.
    b->captionSource = int32_t(IntpCursor - p);
    if (*IntpCursor != ',' && *IntpCursor != ')') {
      int enc = 0;
      b->captionKind = INTP_ReadConditionalText(caption, BTN_CAPTION_LEN, 0, &enc);
    }
    // An empty caption argument stores an empty text. The changed mark is not touched here;
    // BTN_Draw finds a new caption by comparing it with prevCaption.
    STR_CopyN(b->caption, caption, BTN_CAPTION_LEN + 1);
    int argument = 0;   // 0 hot key next, 1 reaction next, 2 options only
    while (Comma()) {
      INTP_SkipSpaces();
      // The named options may stand in any place behind the caption, even where the hot key would
      // be. After one of them no positional argument is accepted any more.
      if (std::strncmp(IntpCursor, "er=", 3) == 0 || std::strncmp(IntpCursor, "op=", 3) == 0) {
        bool isRadius = IntpCursor[0] == 'e';
        IntpCursor += 3;
        int32_t v = CalcSum(0);
        // Clamped before narrowing to 8 bits: er=60 becomes 40 and er=-3 becomes 0.
        if (isRadius) {
          hasRadius = true;
          radius = uint8_t(v < 0 ? 0 : v > 40 ? 40 : v);
        } else {
          b->options = uint8_t(v);
        }
        argument = 2;
        continue;
      }
      if (argument == 0) {
        // An empty place means no hot key but still uses up the position, so in "...,,reaction)"
        // the text after the second comma is the reaction.
        b->hotKey = (*IntpCursor == ',' || *IntpCursor == ')') ? 0 : uint8_t(CalcSum(0));
        argument = 1;
      } else if (argument == 1) {
        ReadReaction(b->reaction, BTN_REACTION_LEN + 1);
        argument = 2;
      } else {
        break;   // anything else ends the list
      }
    }
  }
  // Without er= a round rect gets radius 8 and the other styles get 0.
  b->radius = hasRadius ? radius : (b->style == 4 ? 8 : 0);
  // Done on failure as well, so the text behind a malformed command is still reached.
  INTP_SkipPastClosingParen(&IntpCursor);
  return ok;
}

// The longest possible output, ",er=255,op=255", has 14 characters, so the room demanded at entry
// rules out truncation and the summed lengths are true lengths. Returns the count written, 0 when
// both options are left out.
int BTN_WriteOptions(const ButtonStruct* b, char* pos, const char* end) {
  if (!b || !pos || end - pos <= 20) return 0;
  int n = 0;
  size_t room = size_t(end - pos);
  if (b->style == 4 && b->radius != 0) n += std::snprintf(pos + n, room - size_t(n), ",er=%d", b->radius);
  if (b->options != 0) n += std::snprintf(pos + n, room - size_t(n), ",op=%d", b->options);
  return n;
}

// The side lines start one row inside the horizontal ones, so in a frame of three or more rows no
// corner pixel is drawn twice.
void LCD_DrawRectFrame(int x1, int y1, int x2, int y2) {
  Line(x1, y1, x2, y1);
  Line(x1, y2, x2, y2);
  Line(x1, y1 + 1, x1, y2 - 1);
  Line(x2, y1 + 1, x2, y2 - 1);
}

// Works in a fixed order: clamp the box, decide whether anything changed, choose colours, paint
// the shape while shrinking x1..y2 to the text area, then fit and draw the caption inside it. The
// text position and the transparent key are put back at the end.
void BTN_Draw(int n, ButtonStruct* b) {
  const EEP_DisplDef* d = LineDef(n);
  if (!b || !d) return;
  // While the line is being processed its working copy holds the definition in force, not the one
  // stored in the page.
  if (n == CurrentLineNr) d = &CurrentKlv.cmd.u.displ;
  int savedTextX = LcdState.textX, savedTextY = LcdState.textY;
  uint8_t savedZx = LcdState.font.zoom16X, savedZy = LcdState.font.zoom16Y;
  int maxX = LCD_GetWidth() - 1, maxY = LCD_GetHeight() - 1;
  auto limit = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  int x1 = limit(d->x, maxX), y1 = limit(d->y, maxY);
  int x2 = limit(d->x + d->width - 1, maxX), y2 = limit(d->y + d->height - 1, maxY);
  // A box under two pixels wide or high, for instance one clamped at the screen edge, is left
  // undrawn and counts as up to date.
  if (x2 - x1 < 1 || y2 - y1 < 1) {
    b->changed = 0;
    return;
  }
  uint32_t savedKey = LcdState.transparentKey;
  if (std::strncmp(b->caption, b->prevCaption, BTN_CAPTION_LEN) != 0) {
    STR_CopyN(b->prevCaption, b->caption, BTN_CAPTION_LEN + 1);
    b->changed = 1;
  }
  // A caption that shows texts of the script or the line's value changes without a new caption:
  // it is drawn again when what they stand for changed.
  bool scriptTexts = false;
  uint32_t shown = ScriptTextsFingerprint(b->caption, &scriptTexts);
  char value[256] = "";
  if (b->options & BTN_OPT_VALUE) {
    CaptionValue(b->caption, ButtonValue(n), value, int(sizeof value));
    // Each character is mixed into the hash in order, so a changed value gives a different
    // fingerprint from the one kept in shownTexts.
    for (const char* v = value; *v; ++v) shown = (shown ^ uint8_t(*v)) * 16777619u;
    scriptTexts = true;
  }
  // A check button shows its variable's state, which the script or another line may change.
  if (b->options & BTN_OPT_CHECK) {
    shown = (shown ^ (CheckedState(ButtonValue(n)) ? 0x9Bu : 0x5Au)) * 16777619u;
    scriptTexts = true;
  }
  // The fingerprint decides only for captions that can change by themselves; it is stored on each
  // pass so that the next draw compares with this one.
  if (scriptTexts && shown != b->shownTexts) b->changed = 1;
  b->shownTexts = shown;
  LCD_SetClipWindowXY(0, 0, maxX, maxY);
  tColor c1 = b->frameColor, c2 = b->fillColor, c3 = b->fillColor2;
  if (BTN_IsPressed(n) && !(d->flags & LFL_NO_INVERT)) {
    LCD_SetDrawMode(LcdState.bpp == 1 ? LCD_MODE_INVERSE : LCD_MODE_NORMAL);
    tColor unpressedFill = c2;
    c1 = Complement(c1);
    c2 = Complement(c2);
    c3 = Complement(c3);
    // If frame and fill were equal, their complements are equal too and the caption would vanish
    // in the box, so the fill goes back to its unpressed colour.
    if (c1 == c2 && c2 == c3) c2 = c3 = unpressedFill;
    SetForeground(c1);
    SetBackground(c2);
  } else {
    SetForeground(c1);
    SetBackground(c2);
  }
  // A gradient button is repainted on each draw, whatever the comparisons above found.
  if (c2 != c3) b->changed = 1;
  // The round rect is left out, since it fills itself in its own case below and a square fill
  // would show behind its corners.
  if (b->changed && b->style != 4) {
    LcdState.transparentKey = LCD_NO_TRANSPARENT;
    if (!IsTransparent(c2)) {
      // Pattern 0 paints in the background colour, which was set to c2 just before.
      LCD_FillWindowBox(x1, y1, x2, y2, 0, 0);
      if (c2 != c3 && !IsTransparent(c3))
        LCD_FillGradient(x1 + 1, y1 + 1, x2 - 1, y2 - 1, 0, ColorToRGB565(c2), ColorToRGB565(c3));
    }
  }
  LCD_SetZoom(1, 1);
  bool drawShape = b->changed && !IsTransparent(c1);
  bool wide = LCD_GetWidth() > 128;
  switch (b->style) {
    // A box over columns 0..99 gets its frame on 1 and 98 and leaves 2..97 for the caption. A box
    // too small for that keeps its full area for text and has no frame.
    case 1:
      if (x1 + 1 < x2 && y1 + 1 < y2) {
        ++x1, ++y1, --x2, --y2;
        if (drawShape) LCD_DrawRectFrame(x1, y1, x2, y2);
        ++x1, ++y1, --x2, --y2;
      }
      break;
    // Right and bottom edges are thick like a shadow: three pixels on displays wider than 128, two
    // on narrower ones, with matching corner pieces.
    case 2: {
      int need = wide ? 6 : 5;
      if (x2 - x1 > need && y2 - y1 > need) {
        ++x1, ++y1, --x2, --y2;
        if (drawShape) {
          Line(x1 + 1, y1, x2 - 1, y1);
          Line(x1, y1 + 1, x1, y2 - 2);
          if (!wide) {
            Box(x1 + 2, y2 - 1, x2 - 2, y2);
            Box(x2 - 1, y1 + 1, x2, y2 - 2);
            DrawCorner(x1, y2 - 1, kA);
            DrawCorner(x2 - 1, y2 - 1, kB);
          } else {
            Box(x1 + 2, y2 - 2, x2 - 3, y2);
            Box(x2 - 2, y1 + 1, x2, y2 - 2);
            DrawCorner(x1, y2 - 2, kC);
            DrawCorner(x2 - 2, y2 - 2, kD);
          }
        }
        // The text area shrinks even when the shape itself is not drawn, so the caption keeps its
        // place from one draw to the next.
        x1 += 2, y1 += 2, x2 -= 2, y2 -= 3;
      }
      break;
    }
    case 3:
      if (x2 - x1 > 8 && y2 - y1 > 8) {
        ++x1, ++y1, --x2, --y2;
        if (!wide) {
          if (drawShape) {
            Box(x1 + 1, y1, x2 - 1, y1);
            Box(x1, y1 + 1, x1, y2 - 1);
            Box(x1 + 1, y2, x2 - 1, y2);
            Box(x2, y1 + 1, x2, y2 - 1);
            DrawCorner(x1, y1, kE);
            DrawCorner(x1, y2 - 1, kF);
            DrawCorner(x2 - 1, y1, kG);
            DrawCorner(x2 - 1, y2 - 1, kH);
          }
          ++x1, ++y1, --x2, --y2;
        } else {
          if (drawShape) {
            Box(x1 + 2, y1, x2 - 2, y1 + 2);
            Box(x1, y1 + 2, x1 + 2, y2 - 2);
            Box(x1 + 2, y2 - 2, x2 - 3, y2);
            Box(x2 - 2, y1 + 1, x2, y2 - 2);
            DrawCorner(x1, y1, kI);
            // The piece is four pixels high, so it starts at y2 - 3 to end exactly on the bottom
            // row.
            DrawCorner(x1, y2 - 3, kJ);
            DrawCorner(x2 - 3, y1, kK);
            DrawCorner(x2 - 3, y2 - 3, kL);
          }
          x1 += 4, y1 += 3, x2 -= 3, y2 -= 4;
        }
      }
      break;
    case 4: {
      // Round rect: a rounded box with a vertical gradient, no frame line, on the screen's context.
      if (b->changed) {
        int32_t top = IsTransparent(c2) ? GFX_NO_COLOR : ColorToRGB565(c2);
        // A transparent second colour means a plain fill: both ends of the gradient then take the
        // first colour.
        int32_t bottom = IsTransparent(c3) ? top : ColorToRGB565(c3);
        // The box goes into the buffers the draw mode writes; inverse and erase paint it in the
        // background colour, so that a blinking or erased button looks like the driver's own boxes.
        GFX_ScreenTarget targets[2];
        // This n is the number of target buffers and hides the line number n inside this block.
        int n = GFX_ScreenTargets(targets);
        for (int i = 0; i < n; ++i) {
          GFX_Context screen;
          GFX_InitScreenContext(&screen);
          screen.pixels = targets[i].pixels;
          int32_t t = top, u = bottom;
          if (targets[i].useBackground && top != GFX_NO_COLOR) t = u = LcdState.bg;
          GFX_GradientRoundBox(&screen, x1, y1, x2, y2, b->radius, t, u, GFX_NO_COLOR);
        }
      }
      int r = b->radius;
      // The caption moves in by half the radius on each side, 4 pixels for radius 8, but only if
      // both corners fit into the box in each direction.
      if (2 * r < x2 - x1 + 1 && 2 * r < y2 - y1 + 1) x1 += r / 2, y1 += r / 2, x2 -= r / 2, y2 -= r / 2;
      break;
    }
    default:
      break;
  }
  // A zoom of 16 is a font's own size; a saved zoom of 0 is taken as that.
  LCD_SetZoom16(savedZx ? savedZx : 16, savedZy ? savedZy : 16);
  LCD_LookupGlyph('Q', nullptr, nullptr);
  char text[1028];
  STR_CopyN(text, b->caption, BTN_CAPTION_LEN + 1);
  // Decided before the value is put in, so a backslash inside a text value does not by itself
  // start the command drawing.
  bool commands = std::strchr(text, '\\') != nullptr;
  if (b->options & BTN_OPT_VALUE) {
    char out[1028];
    SubstituteStars(text, out, out + sizeof out, value);
    STR_CopyN(text, out, sizeof text);
  }
  int first = 0, tw = 0, th = 0;
  LcdState.textX = int16_t(x1);
  LcdState.textY = int16_t(y1);
  MeasureText(0, n, 0, text, &first, &tw, &th);
  int innerW = x2 - x1 + 1, innerH = y2 - y1 + 1;
  if (innerW > 8 && innerH > 8 && (tw > innerW || th > innerH)) {
    int zx = LcdState.font.zoom16X ? LcdState.font.zoom16X : 16, zy = LcdState.font.zoom16Y ? LcdState.font.zoom16Y : 16;
    // At zoom 32 a text 100 wide in a 60 pixel area gives 32 * 60 / 101 = 19. The added 1 makes
    // the result err on the small side.
    if (tw > innerW) zx = zx * innerW / (tw + 1);
    if (th > innerH) zy = zy * innerH / (th + 1);
    // Bitmap glyphs cannot be drawn below their own size; stroke glyphs can.
    int least = (LcdState.font.type & 15) == 2 ? 1 : 16;
    LCD_SetZoom16(zx < least ? least : zx, zy < least ? least : zy);
    MeasureText(0, n, 0, text, &first, &tw, &th);
  }
  // With no fill or a gradient behind the text, glyph background pixels must not be painted, so
  // the background colour becomes the transparent key.
  if (IsTransparent(c2) || c2 != c3) {
    // If both colours were equal, the key would hide the glyphs too; flipping the lowest bit makes
    // the background differ with hardly any visible change.
    if (IsTransparent(c2) && LcdState.bg == LcdState.fg && !IsTransparent(c1)) LCD_SetBgColor(LcdState.bg ^ 1);
    LcdState.transparentKey = LcdState.bg;
  }
  int cw = LcdState.font.cellWidth, ch = LcdState.font.cellHeight;
  if ((b->options & BTN_OPT_CHECK) && b->changed) {
    LCD_SetClipWindowXY(x1, y1, x2, y2);
    // The mark starts half a cell from the left edge and is centred vertically, but never above
    // the text area.
    int sx = x1 + cw / 2, sy = y1 + (y2 - y1 - ch + 2) / 2;
    if (sy < y1) sy = y1;
    LcdState.textX = int16_t(sx);
    LcdState.textY = int16_t(sy);
    DrawSpecialSymbol(CheckedState(ButtonValue(n)) ? 0x2611 : 0x2610);
    // The caption's area now begins where drawing the mark left the text position, so the text is
    // centred in what remains.
    x1 = LcdState.textX;
  }
  LCD_SetClipWindowXY(x1 < x2 ? x1 : x2, y1, x2, y2);
  if (b->changed && text[0] && !IsTransparent(c1)) {
    bool left = false;
    // Looks for the command "\al" starting within the first ten characters; it puts the text at
    // the left edge instead of the centre.
    for (int i = 0; i < 10 && text[i]; ++i)
      if (text[i] == '\\' && text[i + 1] == 'a' && text[i + 2] == 'l') left = true;
    // For columns 2..97 and a text 40 wide this gives 2 + (96 - 40) / 2 = 30. A text wider than
    // the area starts at x1 and is clipped at the right.
    int x = left ? x1 : x1 + (x2 - x1 + 1 - tw) / 2;
    if (x < x1) x = x1;
    int y = y1 + (y2 - y1 + 1 - th) / 2;
    bool stroke = (LcdState.font.type & 15) == 2;
    if (y < y1 && !stroke) y = y1;
    LcdState.textX = int16_t(x);
    LcdState.textY = int16_t(y);
    TextFlow.originX = x;
    if (commands || b->captionKind == 2 || b->captionKind == 3) {
      DrawTextWithCommands(text, 0, 0, n);
    } else {
      // Plain captions advance by the cell width read after the final zoom was set.
      for (const char* p = text; *p; ++p) {
        LCD_DrawChar(LcdState.textX, LcdState.textY, uint8_t(*p));
        LcdState.textX = int16_t(LcdState.textX + cw);
      }
    }
  }
  // Moves the text position by the button's full width from where it was at entry, so that
  // following elements stand beside the button.
  LcdState.textX = int16_t(savedTextX + d->width);
  LcdState.textY = int16_t(savedTextY);
  LcdState.transparentKey = savedKey;
  LCD_SetClipWindowXY(0, 0, maxX, maxY);
  b->changed = 0;
}

// Returns 0 when the line has no check button, 1 when the command ran without error, and otherwise
// the interpreter's error code.
int BTN_Toggle(int origin, int line, ButtonStruct* b) {
  if (!b || b->line < 0 || line < 0 || line >= MAX_COMMANDS_PER_PAGE || !(b->options & BTN_OPT_CHECK)) return 0;
  DisplayValue& v = Page.values[line];
  // Any nonzero value counts as on and turns to 0, so a variable holding 5 goes to 0 first and to
  // 1 on the next press.
  int state = (v.intValue != 0 || (v.kind != VK_INT && v.value != 0 && v.value != LINE_VALUE_UNSET)) ? 0 : 1;
  v.intValue = state;
  v.value = state;
  // The command runs through the interpreter's globals, so cursor, input value and log source are
  // saved here and restored afterwards; an evaluation in progress can then go on.
  const char* savedCursor = IntpCursor;
  uint8_t savedSource = LogSourceId;
  IntpInputValueRec savedInput = IntpInputValue;
  IntpCursor = Page.lines[line].cmd.u.displ.varName;
  // The new state is offered both as integer and as floating value; the last member is 2 for a
  // floating variable and 1 otherwise.
  IntpInputValue = {state, double(state), nullptr, uint8_t(v.kind == VK_FLOAT || v.kind == VK_DOUBLE ? 2 : 1)};
  LogSourceId = uint8_t(origin);
  IntpErrorCode = 0;
  INTP_ExecCommandAtCursor();
  int result = IntpErrorCode;
  LogSourceId = savedSource;
  IntpInputValue = savedInput;
  IntpCursor = savedCursor;
  b->changed = 1;
  MarkLineForRedraw(line);
  return result == 0 ? 1 : result;
}

// The letter is the index into the table, 'A' being 0; other characters draw nothing.
void BTN_DrawCornerPiece(int x, int y, char piece) {
  static const Corner* const pieces[] = {&kA, &kB, &kC, &kD, &kE, &kF, &kG, &kH, &kI, &kJ, &kK, &kL};
  if (piece >= 'A' && piece <= 'L') DrawCorner(x, y, *pieces[piece - 'A']);
}
