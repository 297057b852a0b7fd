// diagram_layout.cpp — drawing the page's diagram: clearing and laying out the scales and strips on a
// full redraw, then the scales with ticks, labels and units, the grid, the curves and the polygons.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "terminal/core/expr_sum.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/canvas.h"
#include "terminal/display/diagram.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/object_areas.h"
#include "terminal/script/script_value.h"
#include "terminal/system/sys_diag.h"

namespace {

// Draws a whole diagram: background, scales, grid, curves and polygons. On a full redraw the area
// is cleared, divided into scale and strip rectangles, and each scale gets its range and unit
// before anything is drawn in it. Drawing the scales also marks the pixel of each major tick in
// two bit maps, and the grid is drawn from these maps, so scales have to come before the grid.
// Later calls repeat only what is flagged as dirty, plus the curves. The text helpers work with
// the font last selected in the global LCD state.
constexpr int kIntegrityDisplay = 2;   // caller id "display" of the integrity check

// Bounds the tick loops even when a step is tiny compared with the range.
constexpr int kMaxTicks = 250;

// One bit per screen pixel: v = 19 sets bit 3 of byte 2. Positions beyond the map are ignored.
void SetGridBit(uint8_t* map, int v) {
  if (v >= 0 && v < DIA_GRID_BYTES * 8) map[v >> 3] = uint8_t(map[v >> 3] | (1u << (v & 7)));
}
bool GridBit(const uint8_t* map, int v) { return v >= 0 && v < DIA_GRID_BYTES * 8 && (map[v >> 3] >> (v & 7)) & 1; }

// The value 255 stands for the diagram's own background.
tColor ScaleBg(const DiagramStruct* d, const DiagramScale& s) { return s.bgColour == 255 ? d->bgColour : s.bgColour; }

bool Visible(const DiagramScale& s) { return s.flags & 1; }

// Label fonts by size and screen width; the character cell, or 0 x 0 without labels.
int SelectLabelFont(int labelSize, int* cw, int* ch) {
  *cw = *ch = 0;
  // Any other size means no labels; the callers recognise this by the cell width of 0.
  if (labelSize < 1 || labelSize > 3) return 0;
  static const int narrow[3] = {1, 4, 5}, wide[3] = {2, 19, 9};
  int fn = LCD_GetWidth() <= 480 ? narrow[labelSize - 1] : wide[labelSize - 1];
  LCD_SetZoom(1, 1);
  const uint8_t* f = GetFontByNumber(fn);
  if (!f) return 0;
  LCD_SetFont(f);
  *cw = LcdState.font.cellWidth;
  *ch = LcdState.font.cellHeight;
  return 1;
}

// Has to advance exactly as DrawText does, since labels are centred and tested for overlap with
// this width.
int TextWidth(const char* text) {
  int w = 0;
  for (const char* p = text; *p; ++p) {
    int a = (LcdState.font.type & 15) == 2 ? LCD_GetCharAdvance(LcdState.font.current, uint8_t(*p), nullptr)
                                           : LcdState.font.cellWidth;
    w += a;
  }
  return w;
}

void DrawText(int x, int y, const char* text) {
  for (const char* p = text; *p; ++p) {
    LCD_DrawChar(x, y, uint8_t(*p));
    x += (LcdState.font.type & 15) == 2 ? LCD_GetCharAdvance(LcdState.font.current, uint8_t(*p), nullptr)
                                        : LcdState.font.cellWidth;
  }
}

void FormatLabel(char* out, int size, const char* format, double v) {
  // Repeated adding of a step can leave a tiny rest instead of zero, which would print as "-0.0"
  // or with an exponent.
  if (std::fabs(v) < 1e-12) v = 0;
  std::snprintf(out, size_t(size), format, v);
  // Blanks of the fixed width are left out where a label is placed by itself.
  char* s = out;
  while (*s == ' ') ++s;
  // Source and target overlap, hence memmove; the extra byte moves the terminator.
  if (s != out) std::memmove(out, s, std::strlen(s) + 1);
}

void HLine(int x1, int x2, int y) { LCD_FillBox(x1, y, x2, y, 0xFF, 0xFF); }
void VLine(int x, int y1, int y2) { LCD_FillBox(x, y1, x, y2, 0xFF, 0xFF); }

// Works in display units and always sets a pixel inside the rect. With rows 0 to 200 for 0 to 50,
// the value 10 gives 200 - 40 = 160. It returns 0 when the pixel had to be pulled to an edge or
// the range is empty or reversed.
int ValueToScalePixel(const DiagramScale& s, double v, bool horizontal, int* out) {
  double span = double(s.displayMax) - double(s.displayMin);
  bool inRange = span > 0;
  double t = inRange ? (v - s.displayMin) / span : 0;
  // Keeps the product within an int for values far off the scale.
  if (t > 1e6) t = 1e6;
  if (t < -1e6) t = -1e6;
  int p = horizontal ? s.rect.x1 + FloatToInt(t * (s.rect.x2 - s.rect.x1)) : s.rect.y2 - FloatToInt(t * (s.rect.y2 - s.rect.y1));
  int lo = horizontal ? s.rect.x1 : s.rect.y1, hi = horizontal ? s.rect.x2 : s.rect.y2;
  if (p < lo) p = lo, inRange = false;
  if (p > hi) p = hi, inRange = false;
  *out = p;
  return inRange;
}

void SetValueScaleRange(const DiagramStruct* d, DiagramScale& s) {
  s.curMin = s.defMin;
  s.curMax = s.defMax;
  // While paused, the range is shifted and magnified: 0 to 100 with offset 20 and zoom 2 becomes
  // 20 to 70.
  if (d->paused && d->zoom != 0) {
    s.curMin = s.defMin + d->timeOffset;
    s.curMax = s.curMin + (s.defMax - s.defMin) / d->zoom;
  }
}

// Gives the time axis its range in seconds, always one plot width long. The label mode selects
// what the numbers count from; by default a wiping diagram runs from 0 to span and a scrolling one
// from -span to 0.
void SetTimeScaleRange(const DiagramStruct* d, DiagramScale& s, int plotWidth) {
  double span = plotWidth * DIA_SecondsPerPixel(d);
  double mn = 0, mx = span;
  double right = double(d->rightEdgeTime) / DIA_TICKS_PER_SECOND;
  switch (d->timeLabelMode) {
    case 1: mn = d->timeOffset; mx = mn + span; break;
    case 2: mn = right - span; mx = right; break;
    case 3:
    case 4: {
      double g = double(ClockStartSeconds) + right - span;
      // Only the left edge is reduced to the time of day. A span of 20 s beginning at 86390 ends
      // at 86410, so the axis keeps rising across midnight.
      if (d->timeLabelMode == 3) g = std::fmod(g, 86400.0);
      mn = g;
      mx = g + span;
      break;
    }
    default:
      if ((d->flags & DIAF_SCROLL) || d->paused) {
        // The unsigned difference is read as signed, since a paused edge lies before the present:
        // 30 s ago with a span of 10 s gives -40 to -30.
        double c = d->paused ? (double(int64_t(d->rightEdgeTime - DIA_SamplingTime()))) / DIA_TICKS_PER_SECOND : 0;
        mx = c;
        mn = c - span;
      }
      break;
  }
  s.curMin = float(mn);
  s.curMax = float(mx);
}

// A channel outside the table leaves the scale's range as it was.
void TakeChannelRange(DiagramScale& s, int channel) {
  if (channel < 0 || channel >= DIA_CHANNELS) return;
  s.curMin = DiaChannels[channel].min;
  s.curMax = DiaChannels[channel].max;
}

// Draws a top or bottom scale: axis line on the side of the plot, minor ticks at half length, then
// major ticks with labels. The label carrying the unit is placed first and the others must fit to
// its left.
void DrawHorizontalScale(DiagramStruct* d, DiagramScale& s) {
  DiaRect r = s.rect;
  if (r.y2 > LcdState.clip.y2) r.y2 = LcdState.clip.y2;
  if (r.x1 >= r.x2 || r.y1 >= r.y2) return;
  bool top = s.side == DIA_TOP;
  SetDisplayColors(s.fgColour, ScaleBg(d, s));
  HLine(r.x1, r.x2, top ? r.y2 : r.y1);
  int cw = 0, ch = 0;
  SelectLabelFont(s.labelSize, &cw, &ch);
  bool labels = cw > 0;
  if (cw < 1) cw = 1;
  if (ch < 1) ch = 1;
  double range = double(s.displayMax) - double(s.displayMin);
  double major, minor;
  // The spacing is the smallest distance between major ticks in pixels, larger when labels have to
  // fit between them.
  DIA_TickStep(r.x2 - r.x1, labels ? 30 : 10, range, &major, &minor);
  int dRow;
  if (top) {
    dRow = r.y2 - 16;
    if (dRow < r.y1 + ch) dRow = r.y1 + ch;
    if (dRow > r.y2 - 1) dRow = r.y2 - 1;
  } else {
    // Major ticks end above the label row but are at most 16 pixels long: rows 200 to 229 with
    // 8-pixel characters give 219, cut to 216, and the labels start at 218.
    dRow = r.y2 - ch - 2;
    if (dRow > r.y1 + 16) dRow = r.y1 + 16;
    if (dRow < r.y1) dRow = r.y1;
  }
  if (minor > 0) {
    // Starts at the first multiple of the step inside the range, so ticks sit on round values and
    // not at the scale's end.
    double v = std::ceil(s.displayMin / minor) * minor;
    for (int k = 0; k < kMaxTicks && v <= s.displayMax; ++k, v += minor) {
      int x;
      ValueToScalePixel(s, v, true, &x);
      if (top) VLine(x, (dRow + r.y2) / 2, r.y2);
      else VLine(x, r.y1, (dRow + r.y1) / 2);
    }
  }
  char format[32] = "%g";
  if (labels) {
    DIA_MakeLabelFormat(format, (r.x2 - r.x1) / (4 * cw), major, s.displayMax, s.displayMin);
    // A scale too low for a character row keeps its ticks and loses its labels.
    if (top ? r.y1 + ch > r.y2 - 1 : r.y2 - ch - 1 < r.y1) labels = false;
  }
  int labelRow = top ? dRow - ch - 2 : dRow + 2;
  if (top && labelRow < r.y1) labelRow = r.y1;
  if (!top && labelRow > r.y2 - ch) labelRow = r.y2 - ch;
  int unitLeft = r.x2 + 1;
  if (labels && s.displayUnit[0] && major != 0) {
    // Searches down from the largest major value for the first label that fits with its unit: if
    // "10 V" would stick out at the right, "8 V" is tried next for a step of 2.
    double v = std::floor(s.displayMax / major) * major;
    for (int k = 0; k < kMaxTicks && v >= s.displayMin; ++k, v -= major) {
      char text[48];
      FormatLabel(text, 32, format, v);
      std::strncat(text, " ", sizeof text - std::strlen(text) - 1);
      std::strncat(text, s.displayUnit, sizeof text - std::strlen(text) - 1);
      int x;
      ValueToScalePixel(s, v, true, &x);
      int w = TextWidth(text);
      int left = x - w / 2;
      if (left >= s.labelRect.x1 && left + w - 1 <= s.labelRect.x2) {
        DrawText(left, labelRow, text);
        unitLeft = left;
        break;
      }
    }
  }
  // One scale alone supplies the vertical grid lines: the bottom one, or the top one when the
  // bottom is hidden. Otherwise two different ranges would mix in one map.
  bool recordGrid = s.side == DIA_BOTTOM || !Visible(d->scales[DIA_BOTTOM]);
  if (major != 0) {
    double v = std::ceil(s.displayMin / major) * major;
    int lastEnd = -100000;
    // Runs one step too far on purpose, because summed steps may end slightly above the maximum;
    // the test below then skips the ticks that are really outside.
    for (int k = 0; k < kMaxTicks && v <= double(s.displayMax) + std::fabs(major); ++k, v += major) {
      int x;
      if (!ValueToScalePixel(s, v, true, &x) && (v < s.displayMin - 1e-9 * std::fabs(major) || v > s.displayMax + 1e-9 * std::fabs(major)))
        continue;
      if (recordGrid) SetGridBit(d->vGridMap, x);
      if (!labels) {
        VLine(x, r.y1, r.y2);
        continue;
      }
      if (top) VLine(x, dRow, r.y2);
      else VLine(x, r.y1, dRow);
      char text[32];
      FormatLabel(text, sizeof text, format, v);
      int w = TextWidth(text);
      int left = x - w / 2;
      // Only the first label may be moved inwards; lastEnd still has its starting value as long as
      // none was drawn.
      if (left < s.labelRect.x1 && lastEnd < -99999) left = s.labelRect.x1;
      // Leaves more than a character's gap to the label before and stops short of the unit label,
      // which also drops the plain label of that same tick.
      if (left > lastEnd + cw && left + w <= unitLeft && left >= s.labelRect.x1 && left + w - 1 <= s.labelRect.x2) {
        DrawText(left, labelRow, text);
        lastEnd = left + w - 1;
      }
    }
  }
  s.needsRedraw = 0;
}

// Measures or draws one vertical scale; mode 0 measures only.
int VerticalScale(DiagramStruct* d, DiagramScale& s, int mode, bool recordGrid) {
  DiaRect r = s.rect;
  if (r.x2 > LcdState.clip.x2) r.x2 = LcdState.clip.x2;
  if (r.x1 >= r.x2 || r.y1 >= r.y2) return 0;
  bool left = s.side == DIA_LEFT;
  // The axis is the column next to the plot: the right side of a left scale, the left side of a
  // right one.
  int axis = left ? r.x2 : r.x1;
  if (mode) {
    SetDisplayColors(s.fgColour, ScaleBg(d, s));
    VLine(axis, r.y1, r.y2);
  }
  int cw = 0, ch = 0;
  SelectLabelFont(s.labelSize, &cw, &ch);
  bool labels = cw > 0;
  // Without a font this still keeps major ticks at least about five pixels apart.
  if (ch < 4) ch = 4;
  int n = cw > 0 ? (r.x2 - r.x1 - 2) / cw : 0;
  double major, minor;
  DIA_TickStep(r.y2 - r.y1, ch + 1, double(s.displayMax) - double(s.displayMin), &major, &minor);
  char format[32] = "%g";
  int e = r.x1;
  if (labels) {
    int lw = DIA_MakeLabelFormat(format, n, major, s.displayMax, s.displayMin) * cw;
    if (left) {
      e = r.x2 - lw - 2;
      if (e > r.x1 + 16) e = r.x1 + 16;
      if (e < r.x1 + 1) e = r.x1 + 1;
    } else {
      e = r.x1 + lw + 2;
      if (e > r.x2 - 1) e = r.x2 - 1;
      if (e < r.x2 - 16) e = r.x2 - 16;
    }
  }
  // An edge stored beforehand wins if it lies inside the rect and further out, which is how
  // DIA_Draw lines up the strips. The -1 set by Layout means none.
  if (s.labelEdge >= r.x1 && s.labelEdge <= r.x2 && (left ? s.labelEdge < e : s.labelEdge > e)) e = s.labelEdge;
  s.labelEdge = e;
  // Measuring ends here: labelEdge is stored but nothing has been painted and needsRedraw stays
  // set.
  if (!mode) return 1;
  if (minor > 0) {
    double v = std::floor(s.displayMax / minor) * minor;
    for (int k = 0; k < kMaxTicks && v >= s.displayMin; ++k, v -= minor) {
      int y;
      ValueToScalePixel(s, v, false, &y);
      int half = (e + axis) / 2;
      HLine(half < axis ? half : axis, half < axis ? axis : half, y);
    }
  }
  if (major != 0) {
    double v = std::floor(s.displayMax / major) * major;
    int lastBottom = -100000;
    bool first = true;
    // The tolerance keeps the lowest tick when the subtracted steps end a hair below the minimum.
    for (int k = 0; k < kMaxTicks && v >= double(s.displayMin) - 1e-9 * std::fabs(major); ++k, v -= major) {
      int y;
      ValueToScalePixel(s, v, false, &y);
      // The map is indexed by screen row, so split strips can share it without mixing their lines.
      if (recordGrid) SetGridBit(d->hGridMap, y);
      HLine(e < axis ? e : axis, e < axis ? axis : e, y);
      if (!labels) continue;
      char text[32];
      FormatLabel(text, sizeof text, format, v);
      char unitLine[16] = {};
      if (first && s.displayUnit[0]) {
        // The unit goes on the topmost label if it fits: "100" and "mbar" need 8 characters, and
        // with room for only 6 the unit gets a line of its own below the number.
        if (int(std::strlen(text) + 1 + std::strlen(s.displayUnit)) <= n) {
          std::strncat(text, " ", sizeof text - std::strlen(text) - 1);
          std::strncat(text, s.displayUnit, sizeof text - std::strlen(text) - 1);
        } else {
          std::snprintf(unitLine, sizeof unitLine, "%s", s.displayUnit);
        }
      }
      first = false;
      int w = TextWidth(text);
      int x = left ? e - 1 - w : e + 2;
      if (left && x < r.x1) x = r.x1;
      if (!left && x + w - 1 > r.x2) x = r.x2 - w + 1;
      // A label at an edge of its rect moves inside, at the top as at the bottom: the lowest label
      // of a strip above another (its "0" or "0.0") stays, as the last strip's does.
      int height = ch + (unitLine[0] ? ch : 0);
      int top = y - ch / 2;
      if (top + height - 1 > s.labelRect.y2) top = s.labelRect.y2 - height + 1;
      if (top < s.labelRect.y1) top = s.labelRect.y1;
      int bottom = top + height - 1;
      // Labels are placed from top to bottom, and one that would touch the label above is left out
      // while its tick remains.
      if (top > lastBottom && bottom <= s.labelRect.y2) {
        DrawText(x, top, text);
        if (unitLine[0]) {
          int uw = TextWidth(unitLine);
          DrawText(left ? (e - 1 - uw < r.x1 ? r.x1 : e - 1 - uw) : e + 2, top + ch, unitLine);
        }
        lastBottom = bottom;
      }
    }
  }
  s.needsRedraw = 0;
  return 1;
}

void ClearScale(const DiagramStruct* d, const DiagramScale& s, bool justCleared) {
  // After a full clear the area already has this colour, so a second fill is needed only for a
  // scale with a background of its own.
  if (justCleared && ScaleBg(d, s) == d->bgColour) return;
  SetDisplayColors(s.fgColour, ScaleBg(d, s));
  LCD_FillBox(s.rect.x1, s.rect.y1, s.rect.x2, s.rect.y2, 0, 0);
}

void DrawGrid(const DiagramStruct* d, const DiaRect& r) {
  tColor fg = d->fgColour;
  bool shaded = d->gridStyle & 4;
  uint8_t even = 0xFF, odd = 0xFF;
  // A shaded grid takes the colour halfway between foreground and background; a display with one
  // bit per pixel has no such colour and gets a dotted pattern instead.
  if (shaded) {
    if (LCD_BitsPerPixel() >= 2) {
      int fr, fgc, fb, br, bgc, bb;
      ColorToRGB(fg, &fr, &fgc, &fb);
      ColorToRGB(d->bgColour, &br, &bgc, &bb);
      fg = MakeRGBColor((fr + br) / 2, (fgc + bgc) / 2, (fb + bb) / 2);
    } else {
      even = 0xAA;
      odd = 0x55;
    }
  }
  SetDisplayColors(fg, d->bgColour);
  // Bit 0 of gridStyle selects the horizontal lines and bit 1 the vertical ones.
  if (d->gridStyle & 1)
    for (int y = r.y1; y <= r.y2; ++y)
      if (GridBit(d->hGridMap, y)) LCD_FillBox(r.x1, y, r.x2, y, even, odd);
  if (d->gridStyle & 2)
    for (int x = r.x1; x <= r.x2; ++x)
      if (GridBit(d->vGridMap, x)) LCD_FillBox(x, r.y1, x, r.y2, even, odd);
}

// Limited to 1 up to DIA_CHANNELS, because the strips and scale copies are indexed with it.
int VisibleCount(const DiagramStruct* d) {
  int n = d->lastChannel - d->firstChannel + 1;
  return n < 1 ? 1 : n > DIA_CHANNELS ? DIA_CHANNELS : n;
}

// Divides the diagram's area and prepares the scales; nothing is painted. The order matters: top
// and bottom scales set the height left for the vertical ones, the plot width is needed for the
// time range, and the per-strip copies are taken only when ranges, units and label areas are
// complete.
void Layout(DiagramStruct* d) {
  std::memset(d->vGridMap, 0, sizeof d->vGridMap);
  std::memset(d->hGridMap, 0, sizeof d->hGridMap);
  DiagramScale* sc = d->scales;
  DiaRect plot = {d->x1, d->y1, d->x1 + d->width - 1, d->y1 + d->height - 1};
  const DiaRect all = plot;
  bool left = Visible(sc[DIA_LEFT]), right = Visible(sc[DIA_RIGHT]);
  bool top = Visible(sc[DIA_TOP]), bottom = Visible(sc[DIA_BOTTOM]);
  // Horizontal scales stop at the vertical ones, which leaves the corners free.
  int hx1 = all.x1 + (left ? sc[DIA_LEFT].size : 0), hx2 = all.x2 - (right ? sc[DIA_RIGHT].size : 0);
  if (top) {
    sc[DIA_TOP].rect = {hx1, all.y1, hx2, all.y1 + sc[DIA_TOP].size - 1};
    plot.y1 = sc[DIA_TOP].rect.y2 + 1;
  }
  if (bottom) {
    sc[DIA_BOTTOM].rect = {hx1, all.y2 - sc[DIA_BOTTOM].size + 1, hx2, all.y2};
    plot.y2 = sc[DIA_BOTTOM].rect.y1 - 1;
  }
  if (left) {
    sc[DIA_LEFT].rect = {all.x1, plot.y1, all.x1 + sc[DIA_LEFT].size - 1, plot.y2};
    plot.x1 = sc[DIA_LEFT].rect.x2 + 1;
  }
  if (right) {
    sc[DIA_RIGHT].rect = {all.x2 - sc[DIA_RIGHT].size + 1, plot.y1, all.x2, plot.y2};
    plot.x2 = sc[DIA_RIGHT].rect.x1 - 1;
  }
  // Without splitting, strip 0 is the whole plot, so the drawing code can use stripRect in both
  // cases.
  for (DiaRect& r : d->stripRect) r = plot;
  bool xy = d->flags & DIAF_XY;
  int count = VisibleCount(d);
  int lastVisible = d->firstChannel + count - 1;
  for (int i = 0; i < 4; ++i) {
    DiagramScale& s = sc[i];
    if (s.lineIndex >= 1) RegisterObjectArea(s.rect.x1, s.rect.y1, s.rect.x2, s.rect.y2, s.lineIndex, 0);
    // Bit 1 of flags makes the range automatic. In X/Y mode the first channel belongs to the
    // horizontal axis, so the left scale takes the next one.
    if (s.flags & 2) {
      if (i == DIA_LEFT) TakeChannelRange(s, d->firstChannel + (xy ? 1 : 0));
      if (i == DIA_RIGHT) TakeChannelRange(s, lastVisible);
    }
  }
  int plotWidth = plot.x2 - plot.x1 + 1;
  CheckDataIntegrity(kIntegrityDisplay, __LINE__);
  for (int i : {DIA_TOP, DIA_BOTTOM}) {
    DiagramScale& s = sc[i];
    if (s.flags & 2) {
      if (xy) TakeChannelRange(s, d->firstChannel);
      else SetTimeScaleRange(d, s, plotWidth);
    } else if (i == DIA_TOP) {
      SetValueScaleRange(d, s);
    }
  }
  for (int i = 0; i < 4; ++i) {
    DiagramScale& s = sc[i];
    DIA_SetDisplayUnit(&s);
    s.labelSize = d->labelSize;
    // Labels may reach into the corners next to their scale, so a number centred on the first or
    // last tick is not cut off.
    s.labelRect = s.rect;
    if (i == DIA_LEFT || i == DIA_RIGHT) {
      if (top) s.labelRect.y1 = sc[DIA_TOP].rect.y1;
      if (bottom) s.labelRect.y2 = sc[DIA_BOTTOM].rect.y2;
      s.labelEdge = -1;
    } else {
      if (left) s.labelRect.x1 = sc[DIA_LEFT].rect.x1;
      if (right) s.labelRect.x2 = sc[DIA_RIGHT].rect.x2;
    }
  }
  for (int k = 0; k < DIA_CHANNELS; ++k) {
    d->leftCopy[k] = sc[DIA_LEFT];
    d->rightCopy[k] = sc[DIA_RIGHT];
  }
  if (d->splitAreas) {
    // Strips are one row apart and the last one takes the remainder: rows 0 to 99 for three
    // channels give h = 32 and the strips 0 to 31, 33 to 64 and 66 to 99.
    int h = (plot.y2 - plot.y1 + count - 1) / count;
    if (count >= 2) h -= 1;
    int y = plot.y1;
    for (int k = 0; k < count; ++k) {
      DiaRect r = plot;
      r.y1 = y;
      r.y2 = k == count - 1 ? plot.y2 : y + h - 1;
      d->stripRect[k] = r;
      y = r.y2 + 2;
      for (DiagramScale* c : {&d->leftCopy[k], &d->rightCopy[k]}) {
        c->rect.y1 = r.y1;
        c->rect.y2 = r.y2;
        // Only the outer strips keep the label space in the corners; the others stay within their
        // own rows so that neighbouring labels do not collide.
        c->labelRect.y1 = k == 0 ? c->labelRect.y1 : r.y1;
        c->labelRect.y2 = k == count - 1 ? c->labelRect.y2 : r.y2;
        int slot = k + (xy ? 1 : 0);
        // Each automatic copy takes the range of its own strip's channel, and the unit is set
        // again because its prefix depends on the range. A negative slotChannel keeps the range
        // copied before.
        if ((c->flags & 2) && slot < DIA_CHANNELS && d->slotChannel[slot] >= 0) {
          TakeChannelRange(*c, d->slotChannel[slot]);
          DIA_SetDisplayUnit(c);
        }
      }
    }
  }
  DiagramScale& p1 = sc[DIA_PLOT1];
  DiagramScale& p2 = sc[DIA_PLOT2];
  int slot0 = xy ? 1 : 0;
  int c0 = d->firstChannel + slot0;
  p1.rect = d->stripRect[0];
  p1.flags |= 1;
  // The index is held at the last channel, since firstChannel plus the X/Y shift can go past the
  // table.
  TakeChannelRange(p1, c0 < DIA_CHANNELS ? c0 : DIA_CHANNELS - 1);
  DIA_SetDisplayUnit(&p1);
  p2.rect = d->stripRect[1];
  TakeChannelRange(p2, c0 + 1 < DIA_CHANNELS ? c0 + 1 : DIA_CHANNELS - 1);
  DIA_SetDisplayUnit(&p2);
  // The second plot area counts as visible only when there really is a second strip.
  if (d->splitAreas && count >= 2) p2.flags |= 1;
  else p2.flags &= uint8_t(~1u);
}
}  // namespace

double DIA_SecondsPerPixel(const DiagramStruct* d) {
  // A zoom of 0 counts as unzoomed; 0.5 s per step at zoom 2 gives 0.25 s per pixel.
  return d->zoom > 0 ? double(d->secondsPerStep) / d->zoom : double(d->secondsPerStep);
}

double DIA_LeftEdgeSeconds(const DiagramStruct* d) {
  // Relies on the strip rectangles, so Layout must have run before.
  double width = d->stripRect[0].x2 - d->stripRect[0].x1 + 1;
  return double(d->rightEdgeTime) / DIA_TICKS_PER_SECOND - width * DIA_SecondsPerPixel(d);
}

// Goes from a pixel back to a value in the channel's unit, not the prefixed one shown. With x from
// 100 to 300 for 0 to 40, pixel 150 gives 10. Pixels outside the rect are extrapolated, and a rect
// without extent gives curMin.
float DIA_ScalePixelToValue(const DiagramScale* s, int x, int y) {
  bool horizontal = s->side == DIA_BOTTOM || s->side == DIA_TOP;
  double t;
  if (horizontal) t = s->rect.x2 > s->rect.x1 ? double(x - s->rect.x1) / (s->rect.x2 - s->rect.x1) : 0;
  else t = s->rect.y2 > s->rect.y1 ? double(s->rect.y2 - y) / (s->rect.y2 - s->rect.y1) : 0;
  return float(s->curMin + t * (double(s->curMax) - s->curMin));
}

// Finds round tick steps at least spacing pixels apart. Length 200, spacing 30 and range 50 need f
// = 7.5, so the major step is 10; it covers 40 pixels, enough for the fine minor step of 2.5. A
// negative range gives negative steps.
void DIA_TickStep(int length, int spacing, double range, double* major, double* minor) {
  if (length < 1 || range == 0) {
    *major = 1;
    *minor = 0.5;
    return;
  }
  double f = spacing * std::fabs(range) / length;
  double g = range < 0 ? -1 : 1;
  // Brings f to between 1 and 10 and collects the power of ten in g: 0.03 becomes 3 with g = 0.01,
  // and the step chosen is 5 * 0.01 = 0.05.
  for (int k = 0; k < 10 && f >= 10; ++k) {
    double by = f >= 1000 ? 1000 : 10;
    f /= by;
    g *= by;
  }
  for (int k = 0; k < 10 && f < 1 && f > 0; ++k) {
    double by = f < 0.001 ? 1000 : 10;
    f *= by;
    g /= by;
  }
  static const double steps[4] = {1, 2, 5, 10}, fine[4] = {0.25, 0.5, 1, 2.5};
  int i = 0;
  while (i < 3 && steps[i] < f) ++i;
  double m = steps[i];
  *major = g * m;
  // Pixels per major step; below 20 the minor step only halves it, so the ticks don't run
  // together.
  int pixels = FloatToInt(length * m * std::fabs(g) / std::fabs(range));
  *minor = (pixels >= 20 ? fine[i] : m / 2) * g;
}

// Builds a printf format wide enough for both ends of the range; format must hold 32 bytes. A step
// of 0.5 from -10 to 10 needs 2 digits, 1 decimal, a point and a sign, which gives "%+5.1f".
int DIA_MakeLabelFormat(char* format, int n, double step, double a, double b) {
  int decimals = 0;
  double s = std::fabs(step);
  if (s < 1 && s > 0) {
    // Counts the decimals until the step reaches 1: 0.05 takes two. The limits just below the
    // powers of ten absorb rounding errors.
    for (int k = 0; k < 10 && s < 0.99999; ++k) {
      if (s < 0.00099999) {
        s *= 1000;
        decimals += 3;
      } else {
        s *= 10;
        decimals += 1;
      }
    }
  }
  int sign = (a < 0 || b < 0) ? 1 : 0;
  double m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
  int digits = 1;
  // Counts the digits before the point: 250 goes to 25, 2.5 and 0.25, which makes three.
  for (int k = 0; k < 40 && m > 0.99999; ++k) {
    if (m > 999.99) {
      m /= 1000;
      digits += 3;
    } else {
      m /= 10;
      if (m > 0.99999) ++digits;
    }
  }
  int width = digits + decimals + sign + (decimals > 0 ? 1 : 0);
  // If the text is too wide the format becomes %g, but the width returned is still the one wanted.
  if (width > n) std::snprintf(format, 32, "%%g");
  else if (sign) std::snprintf(format, 32, "%%+%d.%df", width, decimals);
  else std::snprintf(format, 32, "%%%d.%df", width, decimals);
  return width;
}

// Chooses a prefix and factor by the size of the range, so 0 to 0.5 V is shown as 0 to 500 mV. It
// has to be called again after each change of curMin or curMax, because ticks and labels use only
// the display values.
void DIA_SetDisplayUnit(DiagramScale* s) {
  char unit[12];
  ConvertStringEncoding(s->unit, 2, unit, int(sizeof unit), 1);
  double m = (-s->curMax > s->curMin) ? -double(s->curMin) : double(s->curMax);
  if (s->curMin <= s->curMax) m = std::fabs(s->curMin) > std::fabs(s->curMax) ? std::fabs(s->curMin) : std::fabs(s->curMax);
  double factor = 1;
  const char* prefix = nullptr;
  // Long times change to larger units instead of getting a prefix: 0 to 7200 s becomes 0 to 120
  // min, above 18000 s hours are used and above 432000 s days.
  if (!std::strcmp(s->unit, "s") && m > 600) {
    if (m > 432000) factor = 1.0 / 86400, std::strcpy(unit, "days");
    else if (m > 18000) factor = 1.0 / 3600, std::strcpy(unit, "h");
    else factor = 1.0 / 60, std::strcpy(unit, "min");
  } else if (!std::strcmp(s->unit, "min")) {
    factor = 1.0 / 60;
  } else if (m < 2e-6) prefix = "n", factor = 1e9;
  else if (m < 0.002) prefix = "u", factor = 1e6;
  else if (m < 2) prefix = "m", factor = 1e3;
  else if (m <= 2e6) factor = 1;
  else if (m <= 2e9) prefix = "k", factor = 1e-3;
  else if (m <= 2e12) prefix = "M", factor = 1e-6;
  else prefix = "G", factor = 1e-9;
  if (prefix) std::snprintf(s->displayUnit, sizeof s->displayUnit, "%s%.10s", prefix, unit);
  else std::snprintf(s->displayUnit, sizeof s->displayUnit, "%s", unit);
  // curMin and curMax stay unscaled, since DIA_ScalePixelToValue needs them.
  s->displayMin = float(s->curMin * factor);
  s->displayMax = float(s->curMax * factor);
}

// Draws a single scale, or just measures it with mode 0, without adding to the grid map.
int DIA_DrawVerticalScale(DiagramStruct* d, DiagramScale* s, int mode) {
  return VerticalScale(d, *s, mode, false);
}

// Paints in layers: background canvas, grid, curves, polygons, with the scales handled before
// them. Nothing is done for an area under 2 pixels either way. The text row is saved at the start
// and put back at the end, so the page's own text output continues where it was.
void DIA_Draw(DiagramStruct* d, DiagramChannel* channels) {
  if (d->width < 2 || d->height < 2) return;
  int16_t savedY = LcdState.textY;
  CheckDataIntegrity(kIntegrityDisplay, __LINE__);
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  LCD_SetDrawMode(d->drawMode);
  SetDisplayColors(d->fgColour, d->bgColour);
  int count = VisibleCount(d);
  // Remembers that the area was just wiped, which spares the scales a second clearing and triggers
  // the edge measurement below.
  bool cleared = d->redrawAll != 0;
  // Resolved before Layout copies the left and right scales for the strips.
  for (DiagramScale& s : d->scales)
    if (s.bgColour == 255) s.bgColour = d->bgColour;
  if (d->redrawAll) {
    LCD_FillBox(d->x1, d->y1, d->x1 + d->width - 1, d->y1 + d->height - 1, 0, 0);
    d->gridDirty = d->polygonsDirty = 1;
    Layout(d);
  }
  int strips = d->splitAreas ? count : 1;
  // The background canvas takes the plot area's size; it is drawn into every strip below.
  tCanvas* background = d->backgroundCanvas[0] ? Canvas_FindByName(d->backgroundCanvas) : nullptr;
  if (background) {
    const DiaRect& plot = d->stripRect[0];
    Canvas_SetSize(background, plot.x2 - plot.x1 + 1, plot.y2 - plot.y1 + 1);
    GFX_Context gc;
    Canvas_Prepare(nullptr, background, &gc);
  }
  // Registered on each call, unlike the scales' areas, which Layout registers on a full redraw
  // only.
  for (int k = 0; k < count; ++k) {
    int c = d->firstChannel + k;
    if (c < DIA_CHANNELS && d->channelLine[c] >= 1) {
      const DiaRect& r = d->stripRect[d->splitAreas ? k : 0];
      RegisterObjectArea(r.x1, r.y1, r.x2, r.y2, d->channelLine[c], 0);
    }
  }
  DiagramScale* sc = d->scales;
  CheckDataIntegrity(kIntegrityDisplay, __LINE__);
  if (d->redrawAll) {
    LCD_SetDrawMode(d->drawMode);
    DIA_UpdateDashPatterns(d, channels);
    sc[DIA_TOP].needsRedraw = sc[DIA_BOTTOM].needsRedraw = 1;
    sc[DIA_LEFT].needsRedraw = sc[DIA_RIGHT].needsRedraw = 1;
    for (int k = 0; k < DIA_CHANNELS; ++k) d->leftCopy[k].needsRedraw = d->rightCopy[k].needsRedraw = 1;
    SetDisplayColors(d->fgColour, d->bgColour);
    for (int k = 0; k < strips; ++k) {
      const DiaRect& r = d->stripRect[k];
      LCD_FillBox(r.x1, r.y1, r.x2, r.y2, 0, 0);
    }
    d->gridDirty = d->polygonsDirty = 1;
  }
  for (int i : {DIA_TOP, DIA_BOTTOM}) {
    DiagramScale& s = sc[i];
    if (!Visible(s) || !s.needsRedraw) continue;
    ClearScale(d, s, cleared);
    DrawHorizontalScale(d, s);
  }
  bool leftVisible = Visible(sc[DIA_LEFT]);
  if (!d->splitAreas) {
    for (int i : {DIA_LEFT, DIA_RIGHT}) {
      DiagramScale& s = sc[i];
      if (!Visible(s) || !s.needsRedraw) continue;
      ClearScale(d, s, cleared);
      // The right scale supplies the horizontal grid lines only when the left one is hidden.
      VerticalScale(d, s, 2, i == DIA_LEFT || !leftVisible);
    }
  } else {
    for (int side = 0; side < 2; ++side) {
      DiagramScale* copies = side == 0 ? d->leftCopy : d->rightCopy;
      if (!Visible(copies[0])) continue;
      if (cleared) {
        // Every strip's labels end at the same column, the one the widest labels need.
        int edge = -1;
        for (int k = 0; k < count; ++k) {
          copies[k].labelEdge = -1;
          VerticalScale(d, copies[k], 0, false);
          // Picks the outermost edge, the smallest column on the left side and the largest on the
          // right: left edges of 12, 9 and 14 give 9 for all strips.
          if (edge < 0 || (side == 0 ? copies[k].labelEdge < edge : copies[k].labelEdge > edge)) edge = copies[k].labelEdge;
        }
        for (int k = 0; k < count; ++k) copies[k].labelEdge = edge;
      }
      for (int k = 0; k < count; ++k) {
        if (!copies[k].needsRedraw) continue;
        ClearScale(d, copies[k], cleared);
        VerticalScale(d, copies[k], 2, side == 0 || !leftVisible);
      }
    }
  }
  CheckDataIntegrity(kIntegrityDisplay, __LINE__);
  if (background) {
    for (int k = 0; k < strips; ++k) {
      const DiaRect& r = d->stripRect[k];
      Canvas_Blit(background, r.x1, r.y1, r.x2, r.y2);
    }
    // The canvas has just covered grid and polygons, so both must be drawn again on this call.
    d->gridDirty = d->polygonsDirty = 1;
  }
  // Comes after the scales, which fill the grid maps, and before the curves, which should lie on
  // top.
  if (d->gridDirty && d->gridStyle) {
    for (int k = 0; k < strips; ++k) DrawGrid(d, d->stripRect[k]);
    d->gridDirty = 0;
  }
  if (d->flags & DIAF_XY) DIA_DrawCurvesXY(d, channels);
  else DIA_DrawCurvesYT(d, channels);
  if (d->polygonsDirty) {
    if (d->polygonsEnabled)
      for (int k = 0; k < strips; ++k) DIA_DrawPolygons(d, channels, k);
    // Strip drawing may leave a narrower clip window behind.
    LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
    d->polygonsDirty = 0;
    LCD_SetDrawMode(d->drawMode);
  }
  LcdState.textY = savedY;
  // Cleared only at the end, because several blocks above test it.
  d->redrawAll = 0;
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
}
