/*
 * Turns the text of a bar command into a record, paints it and lets a touch set the line's
 * variable. BAR_Init fills a record with defaults and the line's geometry, BAR_Parse overwrites
 * them from the interpreter's cursor, and BAR_Draw lays the element out from the outside inwards.
 * BAR_Draw stores the remaining inner rectangle in the record, and BAR_ValueToPixel and
 * BAR_DrawMarker work from it, so they need a draw before them. The changed flag decides whether a
 * draw also repaints frames, labels and ticks or just the bar area.
 */
#include "terminal/display/bar_graph.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"

namespace {
BargraphStruct lineBars[MAX_COMMANDS_PER_PAGE];

constexpr int kTouchOrigin = 14;   // the source id under which a touched bar assigns its variable

// Orientations 2 and 3 map values vertically as well, though BAR_Draw fills a bar only for 0 and
// 1.
bool Vertical(const BargraphStruct* b) { return (b->orientation & 3) != 0; }
bool Reversed(const BargraphStruct* b) { return (b->orientation & 4) != 0; }

// Points into the live page, so writing through it changes the line itself. Line -1, the mark for
// a bar without a line, gives null, which callers have to test.
EEP_DisplDef* LineDef(int line) {
  if (line < 0 || line >= MAX_COMMANDS_PER_PAGE) return nullptr;
  return &Page.lines[line].cmd.u.displ;
}

// Reads one numeric argument; a floating-point result keeps its fraction.
double ReadNumber() {
  // CalcSum must run first: it leaves the type and the floating-point result that the next lines
  // read.
  int32_t i = CalcSum(0);
  uint32_t type = uint32_t(CalcSumType) & INTP_TYPE_MASK;
  return (type == 2 || type == 10) ? CalcSumDouble : double(i);
}

bool Comma() {
  INTP_SkipSpaces();
  return INTP_AcceptChar(',') != 0;
}

// A span wholly outside the area comes out inverted (a1 > a2), which FillPattern then drops as
// empty.
void LimitToArea(const BargraphStruct* b, int* a1, int* a2, bool vertical) {
  int lo = vertical ? b->areaY1 : b->areaX1, hi = vertical ? b->areaY2 : b->areaX2;
  if (*a1 < lo) *a1 = lo;
  if (*a2 > hi) *a2 = hi;
}

void FillPattern(int x1, int y1, int x2, int y2, uint16_t pattern) {
  if (x2 < x1 || y2 < y1) return;
  LCD_FillWindowBox(x1, y1, x2, y2, uint8_t(pattern & 0xFF), uint8_t(pattern >> 8));
}

// LCD_DrawChar gets screen coordinates, so the clip corner is added here, unlike in the window
// functions used for boxes and lines. The step is the current font's cell width: the font has to
// be set before.
void DrawLabel(int x, int y, const char* text) {
  const LCD_Rect& c = LcdState.clip;
  for (const char* p = text; *p; ++p) {
    LCD_DrawChar(x + c.x1, y + c.y1, uint8_t(*p));
    x += LcdState.font.cellWidth;
  }
}

const uint8_t* LabelFont(int n) { return n == 1 ? Font4x6 : n == 2 ? Font8x8 : Font8x16; }

void Line(int x1, int y1, int x2, int y2) { LCD_DrawWindowLine(x1, y1, x2, y2, 1, 0xFFFF, 0); }
}  // namespace

BargraphStruct* BAR_ForLine(int n) { return n >= 0 && n < MAX_COMMANDS_PER_PAGE ? &lineBars[n] : nullptr; }

// A width or height of 0 or less in the line keeps the default of 100. With a line number out of
// range the record's line stays -1 and touches do nothing. The changed flag starts at 1 so that
// the first draw paints the fixed parts too.
void BAR_Init(BargraphStruct* b, int line) {
  if (!b) return;
  std::memset(b, 0, sizeof *b);
  b->line = -1;
  b->width = b->height = 100;
  if (const EEP_DisplDef* d = LineDef(line)) {
    b->line = line;
    b->x = d->x;
    b->y = d->y;
    if (d->width > 0) b->width = d->width;
    if (d->height > 0) b->height = d->height;
  }
  b->tickCount = 10;
  b->fillPattern = 0xFFFF;
  b->erasePattern = 0x1144;
  b->markerPattern = 0x55AA;
  b->minimum = 0;
  b->maximum = 100;
  b->changed = 1;
}

// Reads size, style, tick count, fill pattern and erase pattern in this order, then the optional
// items. The first failure skips the later arguments, which keep their former values, but the
// cursor is still taken behind the closing parenthesis and the size is still limited. Only a
// missing opening parenthesis returns at once, with the cursor on the character found instead.
int BAR_Parse(BargraphStruct* b) {
  if (!b) return 0;
  const char* p = IntpCursor;
  if (*p == '\\') ++p;
  if (*p == 'b') ++p;
  if (p[0] == 'a' && p[1] == 'r') p += 2;
  if (*p != '(') {
    IntpCursor = p;
    return 0;
  }
  IntpCursor = p + 1;
  EEP_DisplDef* d = LineDef(b->line);
  if (d) {
    b->x = d->x;
    b->y = d->y;
    if (d->width > 0) b->width = d->width;
    if (d->height > 0) b->height = d->height;
  }
  int32_t w = 0, h = 0;
  int ok = ReadElementSize(&w, &h) >= 0;
  // A page adapted to another screen size took the command's size into its lines, scaled: a size of
  // 2 or more that the line has stays, so that the bar follows the screen like the rest of the page.
  const bool keep = APPL_PageScaled() != 0;
  // A size of 2 or less counts as not given. A line without a width of its own takes over the
  // command's: 120 with a line width of 0 sets both to 120.
  if (w > 2 && !(keep && d && d->width >= 2)) {
    b->width = w;
    if (d && d->width <= 0) d->width = int16_t(w > 32767 ? 32767 : w);
  }
  if (h > 2 && !(keep && d && d->height >= 2)) {
    b->height = h;
    if (d && d->height <= 0) d->height = int16_t(h > 32767 ? 32767 : h);
  }
  if (ok) {
    // One number packs six settings in two-bit groups, with the reversal flag apart in bit 12 and
    // moved to bit 2 of the orientation. For example 0x1111 gives orientation 5 (vertical,
    // reversed), ticks on the right, the 4x6 label font, no frames and a filled bar.
    uint32_t style = uint32_t(CalcSum(0));
    b->orientation = uint8_t((style & 3) | (((style >> 12) & 1) << 2));
    b->frames = uint8_t((style >> 2) & 3);
    b->scaleSides = uint8_t((style >> 4) & 3);
    b->spareBits = uint8_t((style >> 6) & 3);
    b->labelFont = uint8_t((style >> 8) & 3);
    b->barKind = uint8_t((style >> 10) & 3);
    if (!Comma()) ok = 0;
  }
  if (ok) {
    b->tickCount = CalcSum(0);
    if (!Comma()) ok = 0;
  }
  if (ok) {
    b->fillPattern = uint16_t(CalcSum(0));
    if (!Comma()) ok = 0;
  }
  if (ok) {
    b->erasePattern = uint16_t(CalcSum(0));
    b->hasRange = 0;
    // Origin and marker items may come in either order and repeat, the last one winning. The range
    // ends the loop, so it has to be the last item. No further comma is a normal end.
    for (;;) {
      const char* before = IntpCursor;
      if (!Comma()) break;
      INTP_SkipSpaces();
      const char* q = IntpCursor;
      // 'o' with 'l', 'h' or a number: the origin (a range expression may start with a name of 'o').
      // Each look ahead stops at the text's end: q[1] is read only behind a character that is there.
      bool lowHigh = q[0] == 'o' && (q[1] == 'l' || q[1] == 'h') && !INTP_IsAlnum(uint8_t(q[2]));
      if (q[0] == 'o' && (lowHigh || !INTP_IsLetter(uint8_t(q[1])))) {
        ++IntpCursor;
        if (*IntpCursor == 'l' && !INTP_IsAlnum(uint8_t(IntpCursor[1]))) {
          b->originMode = 0;
          ++IntpCursor;
        } else if (*IntpCursor == 'h' && !INTP_IsAlnum(uint8_t(IntpCursor[1]))) {
          b->originMode = 1;
          ++IntpCursor;
        } else {
          b->originMode = 2;
          b->originValue = float(ReadNumber());
        }
        continue;
      }
      if ((q[0] == 'b' || q[0] == 'i' || q[0] == 'p' || q[0] == 't') && q[1] >= 'a' && q[1] <= 'd' && q[2] == '(') {
        // The first letter picks the source of the marker: held minimum and maximum, minimum,
        // maximum, or the fixed value in the command. The second picks the shape, a to d giving 0
        // to 3. So "pc(" gives 4 + 2 = 6: the held maximum, three pixels wide.
        uint8_t flags = q[0] == 'b' ? 12 : q[0] == 'i' ? 8 : q[0] == 'p' ? 4 : 0;
        b->markerFlags = uint8_t(flags + (q[1] - 'a'));
        IntpCursor = q + 3;
        INTP_SkipSpaces();
        bool valueFollows = true;
        b->markerPattern = 0x55AA;
        // A leading '$' is what tells a pattern from a value, so a marker value cannot itself
        // start with '$'. The sign is left in place for CalcSum to read.
        if (*IntpCursor == '$') {
          b->markerPattern = uint16_t(CalcSum(0));
          valueFollows = Comma();
        }
        b->markerValue = valueFollows ? float(ReadNumber()) : 0.0f;
        INTP_SkipSpaces();
        INTP_AcceptChar(')');
        continue;
      }
      // The range: two full expressions.
      double mn = ReadNumber();
      // A minimum without a maximum fails the command. The old range stays, and the cursor returns
      // to the comma so that the search for the closing parenthesis starts from a known place.
      if (!Comma()) {
        ok = 0;
        IntpCursor = before;
        break;
      }
      double mx = ReadNumber();
      b->minimum = float(mn);
      b->maximum = float(mx);
      b->hasRange = 1;
      break;
    }
  }
  // The rest of the command up to its closing parenthesis is not ours.
  INTP_SkipPastClosingParen(&IntpCursor);
  // The size is drawn from the line's position on: kept within what a line's size can be (16 bits),
  // so that the bar's far edges stay numbers however large the command's size was.
  b->width = b->width < 1 ? 1 : b->width > 32767 ? 32767 : b->width;
  b->height = b->height < 1 ? 1 : b->height > 32767 ? 32767 : b->height;
  return ok;
}

// Scales the value to a fraction of the range and that to the area of the last draw. With an area
// from 10 to 110 and a range of 0 to 200, the value 50 gives 0.25, a span of 25 and pixel 35, or
// 85 when reversed. Vertical bars count up from the bottom, as y grows downwards. An empty or
// inverted range gives the low end.
int BAR_ValueToPixel(const BargraphStruct* b, double value) {
  double f = 0;
  if (b->maximum > b->minimum) {
    f = float((value - b->minimum) / (double(b->maximum) - b->minimum));
    // NaN would pass both limits, and converting it to int below is undefined.
    if (std::isnan(f) || f < 0) f = 0;
    if (f > 1) f = 1;
  }
  int p;
  if (Vertical(b)) {
    int span = int(f * (b->areaY2 - b->areaY1));
    p = Reversed(b) ? b->areaY1 + span : b->areaY2 - span;
    if (p < b->areaY1) p = b->areaY1;
    if (p > b->areaY2) p = b->areaY2;
  } else {
    int span = int(f * (b->areaX2 - b->areaX1));
    p = Reversed(b) ? b->areaX2 - span : b->areaX1 + span;
    if (p < b->areaX1) p = b->areaX1;
    if (p > b->areaX2) p = b->areaX2;
  }
  return p;
}

// Takes a position counted from the element's corner and spreads the range over the full width or
// height. With width 100 and a range of 0 to 200, x = 25 gives 50, or 150 when reversed. Nothing
// is limited here; BAR_HandleTouch drops results outside the range. A size of 1 or less gives 0.
double BAR_PixelToValue(const BargraphStruct* b, int x, int y) {
  double range = double(b->maximum) - b->minimum;
  if (Vertical(b)) {
    if (b->height <= 1) return 0;
    double part = double(y) * range / b->height;
    return Reversed(b) ? b->minimum + part : b->maximum - part;
  }
  if (b->width <= 1) return 0;
  double part = double(x) * range / b->width;
  return Reversed(b) ? b->maximum - part : b->minimum + part;
}

// The far edges are pulled back to the window, so a frame that is too large still shows its right
// and bottom lines at the window's edge.
void BAR_DrawFrame(int x1, int y1, int x2, int y2) {
  int mx = LcdState.clip.x2 - LcdState.clip.x1, my = LcdState.clip.y2 - LcdState.clip.y1;
  if (x2 > mx) x2 = mx;
  if (y2 > my) y2 = my;
  if (x2 < x1 || y2 < y1) return;
  Line(x1, y1, x2, y1);
  Line(x1, y2, x2, y2);
  Line(x1, y1, x1, y2);
  Line(x2, y1, x2, y2);
}

// The count is the number of intervals, so count + 1 ticks appear, both ends included: 10 to 110
// with 4 gives 10, 35, 60, 85 and 110. A count below 1 gives a single tick at x1.
void BAR_DrawTicksX(int x1, int y1, int x2, int y2, int count) {
  int mx = LcdState.clip.x2 - LcdState.clip.x1, my = LcdState.clip.y2 - LcdState.clip.y1;
  if (y1 > my) y1 = my;
  if (y2 > my) y2 = my;
  if (count < 1) {
    if (x1 <= mx) Line(x1, y1, x1, y2);
    return;
  }
  // More ticks than pixels between the ends hit every pixel anyway: a count from the page text
  // cannot make the loop longer than the scale.
  int64_t span = x2 > x1 ? int64_t(x2) - x1 : int64_t(x1) - x2;
  // With both ends on one pixel the count becomes 1, never 0, because the loop divides by it.
  if (count > span) count = span > 0 ? int(span) : 1;
  for (int i = 0; i <= count; ++i) {
    int x = x1 + int(int64_t(i) * (x2 - x1) / count);
    // The scale may run from right to left, so a tick outside the window does not mean that the
    // following ones are outside too.
    if (x > mx) continue;
    Line(x, y1, x, y2);
  }
}

// The same division as BAR_DrawTicksX along the other axis; here the x ends are limited to the
// window and ticks below it are skipped.
void BAR_DrawTicksY(int x1, int y1, int x2, int y2, int count) {
  int mx = LcdState.clip.x2 - LcdState.clip.x1, my = LcdState.clip.y2 - LcdState.clip.y1;
  if (x1 > mx) x1 = mx;
  if (x2 > mx) x2 = mx;
  if (count < 1) {
    if (y1 <= my) Line(x1, y1, x2, y1);
    return;
  }
  // More ticks than pixels between the ends hit every pixel anyway: a count from the page text
  // cannot make the loop longer than the scale.
  int64_t span = y2 > y1 ? int64_t(y2) - y1 : int64_t(y1) - y2;
  if (count > span) count = span > 0 ? int(span) : 1;
  for (int i = 0; i <= count; ++i) {
    int y = y1 + int(int64_t(i) * (y2 - y1) / count);
    if (y > my) continue;
    Line(x1, y, x2, y);
  }
}

// Shapes 1, 2 and 3 are one, three and five pixels thick around p, cut at the area's ends. The two
// thicker ones start two pixels inside the left or top edge.
void BAR_DrawMarker(const BargraphStruct* b, int p) {
  int shape = b->markerFlags & 3;
  if (!shape) return;
  int half = shape == 1 ? 0 : shape == 2 ? 1 : 2;
  int a1 = p - half, a2 = p + half;
  if (Vertical(b)) {
    LimitToArea(b, &a1, &a2, true);
    int x1 = shape == 1 ? b->areaX1 : b->areaX1 + 2;
    FillPattern(x1, a1, b->areaX2, a2, b->markerPattern);
  } else {
    LimitToArea(b, &a1, &a2, false);
    int y1 = shape == 1 ? b->areaY1 : b->areaY1 + 2;
    FillPattern(a1, y1, a2, b->areaY2, b->markerPattern);
  }
}

// The layout is computed on each draw, but the fixed parts are painted only while changed is set;
// both cases must reach the same area, or the bar would move off its scale. A null value draws 0
// and no held markers.
void BAR_Draw(BargraphStruct* b, const DisplayValue* value) {
  if (!b) return;
  int savedY = LcdState.textY;
  int x1 = b->x, y1 = b->y, x2 = b->x + b->width - 1, y2 = b->y + b->height - 1;
  bool vertical = Vertical(b);
  int orient = b->orientation & 3;
  if (b->changed) LCD_FillWindowBox(x1, y1, x2, y2, 0, 0);
  if (b->frames & 2) {
    if (b->changed) BAR_DrawFrame(x1, y1, x2, y2);
    // The frame's pixel is taken off only if something is left between the edges, so a very small
    // bar is never turned inside out.
    if (x1 + 1 <= x2 - 1) ++x1, --x2;
    if (y1 + 1 <= y2 - 1) ++y1, --y2;
  }
  if (b->labelFont) {
    LCD_SetZoom(1, 1);
    LCD_SetFont(LabelFont(b->labelFont));
    char lo[24], hi[24];
    std::snprintf(lo, sizeof lo, "%ld", long(FloatToInt(b->minimum)));
    std::snprintf(hi, sizeof hi, "%ld", long(FloatToInt(b->maximum)));
    int cw = LcdState.font.cellWidth, ch = LcdState.font.cellHeight;
    int longer = int(std::strlen(lo) > std::strlen(hi) ? std::strlen(lo) : std::strlen(hi));
    int labelW = cw * longer, labelH = ch;
    int tx = x1 + 1, ty = y1 + 1;
    if (vertical) {
      // Labels stand on the right only if the ticks are there alone, otherwise on the left. With
      // x2 = 99 and a label width of 24 the text starts at 73 and the bar side ends at 72.
      if ((b->scaleSides & 3) == 1) {
        tx = x2 - labelW - 2;
        if (tx < x1 + 1) tx = x1 + 1;
        x2 = tx - 1;
      } else {
        x1 = tx + labelW + 2;
        if (x1 > x2) x1 = x2;
      }
    } else {
      if ((b->scaleSides & 3) == 2) {
        y1 = y1 + labelH;
      } else {
        ty = y2 - labelH;
        y2 = ty - 2;
        if (y2 < y1) y2 = y1;
      }
    }
    if (y1 > y2) y1 = y2;
    if (b->changed) {
      if (vertical) {
        DrawLabel(tx, ty, hi);
        // The low label is left out when it would run into the high one, as on a very short bar.
        int ly = y2 - labelH - 2;
        if (ly > ty + labelH - 1) DrawLabel(tx, ly, lo);
      } else {
        DrawLabel(tx, ty, lo);
        int lx = x2 - int(std::strlen(hi)) * cw - 2;
        if (lx > tx + int(std::strlen(lo)) * cw - 1) DrawLabel(lx, ty, hi);
      }
    }
  }
  int ax1 = x1, ay1 = y1, ax2 = x2, ay2 = y2;
  // Each side with ticks gives up a quarter of the extent, rounded up: from 0 to 40 with both
  // sides the bar keeps 10 to 30.
  if (orient == 0) {
    if (b->scaleSides & 2) ay1 = y1 + (y2 - y1 + 3) / 4;
    if (b->scaleSides & 1) ay2 = y2 - (y2 - y1 + 3) / 4;
  } else if (orient == 1) {
    if (b->scaleSides & 2) ax1 = x1 + (x2 - x1 + 3) / 4;
    if (b->scaleSides & 1) ax2 = x2 - (x2 - x1 + 3) / 4;
  }
  if (b->frames & 1) {
    if (b->changed) BAR_DrawFrame(ax1, ay1, ax2, ay2);
    if (ax1 + 1 <= ax2 - 1) ++ax1, --ax2;
    if (ay1 + 1 <= ay2 - 1) ++ay1, --ay2;
  }
  // The ticks use the inner part of their band, for 0 to 10 the rows 3 to 10. The area's ends are
  // final by now, so the first and last tick meet the pixels of the range's ends.
  if (b->changed && b->scaleSides && b->tickCount >= 0) {
    if (orient == 0) {
      if (b->scaleSides & 2) BAR_DrawTicksX(ax1, y1 + (ay1 - y1 + 3) / 4, ax2, ay1, b->tickCount);
      if (b->scaleSides & 1) BAR_DrawTicksX(ax1, ay2, ax2, y2 - (y2 - ay2 + 3) / 4, b->tickCount);
    } else if (orient == 1) {
      if (b->scaleSides & 2) BAR_DrawTicksY(x1 + (ax1 - x1 + 3) / 4, ay1, ax1, ay2, b->tickCount);
      if (b->scaleSides & 1) BAR_DrawTicksY(ax2, ay1, x2 - (x2 - ax2 + 3) / 4, ay2, b->tickCount);
    }
  }
  // Stored before the bar is painted, since the value mapping and the limits below read the area
  // from the record.
  b->areaX1 = ax1;
  b->areaY1 = ay1;
  b->areaX2 = ax2;
  b->areaY2 = ay2;
  FillPattern(ax1, ay1, ax2, ay2, b->erasePattern);
  double v = value ? value->value : 0;
  if (value && value->kind == VK_INT) v = value->intValue;
  if (orient <= 1) {
    int p = BAR_ValueToPixel(b, v);
    int lo = p, hi = p;
    switch (b->barKind) {
      case 1: break;
      case 2: lo = p - 1, hi = p + 1; break;
      // At most ten pixels, since both ends count: m = 9 and p = 50 give 46 to 55. Near the area's
      // ends LimitToArea cuts the block shorter.
      case 3: {
        int m = orient == 1 ? ay2 - ay1 : ax2 - ax1;
        if (m > 9) m = 9;
        lo = p - m / 2;
        hi = lo + m;
        break;
      }
      default: {
        // A filled bar reaches from its origin to the value on whichever side it lies, hence the
        // ordering of the two ends afterwards.
        int origin = b->originMode == 0 ? (orient == 1 ? ay2 : ax1)
                     : b->originMode == 1 ? (orient == 1 ? ay1 : ax2)
                                          : BAR_ValueToPixel(b, b->originValue);
        lo = origin < p ? origin : p;
        hi = origin < p ? p : origin;
        break;
      }
    }
    LimitToArea(b, &lo, &hi, orient == 1);
    if (orient == 1) FillPattern(ax1, lo, ax2, hi, b->fillPattern);
    else FillPattern(lo, ay1, hi, ay2, b->fillPattern);
  }
  if (b->markerFlags & 3) {
    bool any = false;
    if (value && (b->markerFlags & 8)) {
      BAR_DrawMarker(b, BAR_ValueToPixel(b, value->minimum));
      any = true;
    }
    if (value && (b->markerFlags & 4)) {
      BAR_DrawMarker(b, BAR_ValueToPixel(b, value->maximum));
      any = true;
    }
    // The fixed marker value is used only if neither held flag is set; held flags without a value
    // draw no marker.
    if (!any && !(b->markerFlags & 12)) BAR_DrawMarker(b, BAR_ValueToPixel(b, b->markerValue));
  }
  LcdState.textY = int16_t(savedY);
  b->changed = 0;
}

// Sets the variable by running the line's variable text as a command with the touched value as its
// input. Action 2 also consumes the gesture, and action 1 assigns nothing.
void BAR_HandleTouch(BargraphStruct* b, int action, int x, int y) {
  if (!b) return;
  double v = BAR_PixelToValue(b, x, y);
  if (action == 2) GestureConsumed();
  // A pointer that left the bar tells where it is now, not where the bar was touched.
  if (action == 1) return;
  const EEP_DisplDef* d = LineDef(b->line);
  // Written as a negated test so that NaN is refused as well as values outside the range.
  if (!d || !(v >= b->minimum && v <= b->maximum)) return;
  // The interpreter's cursor, input value and source id are global. They are borrowed for one
  // command and put back, so a caller in the middle of a text goes on where it was.
  const char* savedCursor = IntpCursor;
  uint8_t savedSource = LogSourceId;
  IntpInputValueRec savedInput = IntpInputValue;
  IntpCursor = d->varName;
  IntpInputValue = {FloatToInt(v), v, nullptr, 2};
  LogSourceId = kTouchOrigin;
  INTP_ExecCommandAtCursor();
  LogSourceId = savedSource;
  IntpInputValue = savedInput;
  IntpCursor = savedCursor;
}
