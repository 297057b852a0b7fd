// diagram_curves.cpp — the channel curves: Y(t) column by column from the samples at each column's
// time, scrolling or wiping; X/Y as the last samples of the first channel against the others. The whole
// curve is drawn on every call; solid steps between neighbouring columns are two box fills.
#include <cmath>
#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/display/diagram.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_context.h"

namespace {
// Draws the measured curves of a diagram into its strips, either against time or one channel
// against another. The time plot steps through the plot's columns, turns each step's time into a
// sample, the sample into a row, and joins it to the point kept for that channel. The X/Y plot
// walks the samples of the first channel and pairs each with the other channels by index or by
// time. Both share the value-to-pixel conversions, the global sample buffers and the dash patterns
// kept in the diagram. Both narrow the driver's clip window to a strip while drawing and set it
// back to the whole screen when the loops end.
struct Point {
  int x, y;
};

// The style byte holds two fields: 0x24 gives style 4 in the low nibble and width 2 + 1 = 3 from
// the high one.
int Width(const DiagramChannel& c) { return (c.style >> 4) + 1; }
int Style(const DiagramChannel& c) { return c.style & 15; }
bool IsLine(int style) { return style == 1 || style == 4 || style == 5; }
bool Preview() { return DiaParse.allPages || OfflineRendering; }

// scriptSymbol is one-based, so 0 or less means that no script variable is bound to the channel.
bool ScriptArray(const DiagramChannel& c) {
  if (c.scriptSymbol <= 0) return false;
  const ScriptGlobalSlot* s = Script_GlobalSlot(c.scriptSymbol - 1);
  return s && s->kind == 3;
}

// Sample i counted from the oldest one held.
bool SampleByIndex(const DiagramSampleBuffer& b, long i, float* v) {
  if (i < 0 || i >= b.count) return false;
  // Until the buffer is full the oldest sample sits at index 0; afterwards head marks the oldest
  // one and the index wraps.
  long at = b.count < DIA_SAMPLES ? i : (b.head + i) % DIA_SAMPLES;
  *v = b.samples[at];
  return true;
}

void Bar(int x, int ya, int yb, int w) {
  if (ya > yb) std::swap(ya, yb);
  LCD_FillBox(x, ya, x + w - 1, yb, 0xFF, 0xFF);
}

// A line from the previous point; dashed styles continue their pattern into the next segment.
void Segment(DiagramStruct* d, int c, int style, int w, Point from, Point to, const DiaRect& r, bool bars) {
  // Two vertical bars meet halfway, so the curve has no hole: from (10,20) to (11,30) column 10
  // gets rows 20 to 25 and column 11 rows 25 to 30. Nothing is clipped here, so the caller's clip
  // window must already be set to the strip.
  if (bars && style == 1 && std::abs(to.x - from.x) <= 1) {
    int mid = (from.y + to.y) / 2;
    Bar(from.x, from.y, mid, w);
    Bar(to.x, mid, to.y, w);
    return;
  }
  ClipRect clip;
  ClipRect_Set(&clip, r.x1, r.y1, r.x2, r.y2);
  int x1 = from.x, y1 = from.y, x2 = to.x, y2 = to.y;
  if (!ClipRect_ClipLine(&clip, &x1, &y1, &x2, &y2)) return;
  if (style == 1) {
    LCD_DrawLine(x1, y1, x2, y2, w, 0xFFFF, 0);
  } else {
    // The returned pattern is stored per channel, which lets the dashes run on across many short
    // segments instead of restarting at each.
    d->dashPattern[c] = LCD_DrawLine(x1, y1, x2, y2, w, d->dashPattern[c], 1);
  }
}

void Dot(int x, int y, int w) { LCD_DrawPen(x, y, w); }
}  // namespace

int DIA_IsWipeMode(const DiagramStruct* d) {
  return !(d->flags & (DIAF_SCROLL | DIAF_XY)) && !d->paused && (d->zoom == 0 || d->zoom == 1.0f);
}

// Puts the patterns back to their start, undoing what Segment has stored. In style 4 wider pens
// get sparser marks: 0xAAAA sets every second bit, 0x8888 every fourth, 0x8080 every eighth.
void DIA_UpdateDashPatterns(DiagramStruct* d, const DiagramChannel* channels) {
  for (int n = 0; n < DIA_CHANNELS; ++n) {
    int w = Width(channels[n]);
    uint16_t p = 0xFFFF;
    if (Style(channels[n]) == 4) p = w == 1 ? 0xAAAA : w == 2 ? 0x9248 : w <= 4 ? 0x8888 : 0x8080;
    else if (Style(channels[n]) == 5) p = w == 1 ? 0x0F0F : w == 2 ? 0x1F1F : 0xFF00;
    d->dashPattern[n] = p;
  }
}

// Row y2 stands for min and y1 for max: with 0 to 10 on rows 10 to 110, the value 2.5 gives 110 -
// 25 = 85. The result is 0 for an out-of-range pixel even when clip has moved it to the edge, and
// for an empty range, which lands on y2.
int DIA_ValueToY(const DiagramChannel* c, double v, int y1, int y2, int clip, int* y) {
  bool in = c->max > c->min;
  double t = in ? (v - c->min) / (double(c->max) - c->min) : 0;
  double prod = (y2 - y1) * t;
  // Limited before the conversion, so a value far outside the range cannot overflow the integer.
  if (prod > 32767) prod = 32767;
  if (prod < -32767) prod = -32767;
  int p = y2 - FloatToInt(prod);
  if (p < y1 || p > y2) {
    in = false;
    if (clip) p = p < y1 ? y1 : y2;
  }
  *y = p;
  return in;
}

int DIA_ValueToX(const DiagramChannel* c, double v, int x1, int x2, int clip, int* x) {
  bool in = c->max > c->min;
  double t = in ? (v - c->min) / (double(c->max) - c->min) : 0;
  double prod = (x2 - x1) * t;
  if (prod > 32767) prod = 32767;
  if (prod < -32767) prod = -32767;
  int p = x1 + FloatToInt(prod);
  if (p < x1 || p > x2) {
    in = false;
    if (clip) p = p < x1 ? x1 : x2;
  }
  *x = p;
  return in;
}

int DIA_SampleAtTime(const DiagramSampleBuffer* b, uint64_t time, float* value) {
  if (!b->newestTime || time > b->newestTime) return 0;
  uint64_t per = uint64_t(DIA_TicksPerSample(b));
  if (per == 0) return 0;
  // Counts whole periods back from the newest sample, so a time between two samples gets the later
  // one: newest 10000, period 100 and time 9750 give k = 2, the sample at 9800.
  uint64_t k = (b->newestTime - time) / per;
  if (k >= b->count) return 0;
  long index = b->count < DIA_SAMPLES ? long(b->count) - 1 - long(k) : long(b->head) - 1 - long(k);
  // Keeps the index positive when counting back past the start of the ring: head 2 and k 4 give
  // -3, which becomes DIA_SAMPLES - 3.
  index = ((index % DIA_SAMPLES) + DIA_SAMPLES) % DIA_SAMPLES;
  *value = b->samples[index];
  return 1;
}

void DIA_DrawCurvesYT(DiagramStruct* d, DiagramChannel* channels) {
  const DiaRect plot = d->stripRect[0];
  int width = plot.x2 - plot.x1 + 1;
  if (width < 1) return;
  // Zoom sets how many time steps share the width: 200 pixels take about 100 steps at zoom 2 and
  // about 400 at 0.5. The limit below bounds the loop for tiny zooms.
  int steps = d->zoom > 0 ? FloatToInt(width / d->zoom + 0.5) : width;
  if (steps < 1) steps = 1;
  if (steps > 100 * width) steps = 100 * width;
  uint64_t t = d->ticksPerStep >= 1 ? uint64_t(d->ticksPerStep) : 1;
  bool live = d->live && !(d->flags & DIAF_STATIC);
  uint64_t T = d->rightEdgeTime;
  // Only a running diagram moves its right edge; a paused or static one keeps the stored time and
  // so shows the same stretch again.
  if (live && !d->paused) T = d->rightEdgeTime = DIA_SamplingTime();
  uint64_t span = uint64_t(steps) * t;
  int64_t T0 = int64_t(T) - int64_t(span);
  int column = plot.x1;
  if (DIA_IsWipeMode(d) && t > 1000) {
    // Rounds down to a whole step, also for negative times, so that a given moment falls into the
    // same column on each call.
    T0 -= ((T0 % int64_t(t)) + int64_t(t)) % int64_t(t);
    int64_t delta = T0 - int64_t(d->anchorTime);
    // anchorTime belongs to the leftmost column. If T0 is 30 steps after it, the oldest sample is
    // drawn 30 columns in and the newest ones wrap round to the left of it. Outside one span a
    // live diagram starts a new sweep at T0.
    if (delta >= 0 && delta <= int64_t(span)) {
      column = plot.x1 + int(delta / int64_t(t));
      while (column > plot.x2) column -= width;
    } else if (live) {
      d->sweepDone = 1;
      d->anchorTime = uint64_t(T0 > 0 ? T0 : 0);
    }
    if ((d->flags & DIAF_WIPER) && !(d->flags & (DIAF_SCROLL | DIAF_STATIC | DIAF_KEEP_OLD))) {
      SetDisplayColors(d->fgColour, d->bgColour);
      LCD_FillBox(column, plot.y1, column, plot.y2, 0xFF, 0xFF);
    }
  }
  int count = d->lastChannel - d->firstChannel + 1;
  if (count < 1) count = 1;
  if (count > DIA_CHANNELS) count = DIA_CHANNELS;
  Point prev[DIA_CHANNELS];
  for (Point& p : prev) p = {DIA_NO_POINT, DIA_NO_POINT};
  int running = column;
  for (int p = 0; p < steps; ++p, T0 += int64_t(t)) {
    int x = d->zoom > 0 && d->zoom != 1.0f ? plot.x1 + FloatToInt(p * double(d->zoom) + 0.5) : running++;
    if (x > plot.x2) {
      // Past the right border the curve goes on at the left; the previous points are dropped so
      // that no line crosses the whole plot.
      x = plot.x1 + (x - plot.x2 - 1) % width;
      if (d->zoom == 0 || d->zoom == 1.0f) running = x + 1;
      for (Point& q : prev) q = {DIA_NO_POINT, DIA_NO_POINT};
      DIA_UpdateDashPatterns(d, channels);
    }
    for (int k = 0; k < count; ++k) {
      int c = d->firstChannel + k;
      if (c >= DIA_CHANNELS) break;
      const DiagramChannel& ch = channels[c];
      const DiagramSampleBuffer& b = DiaBuffers[c];
      const DiaRect& r = d->stripRect[d->splitAreas ? k : 0];
      float v = 0;
      bool found = false;
      long index = p;
      if (ScriptArray(ch)) {
        if (b.interval > 0 && b.newestTime && T0 > 0) {
          found = DIA_SampleAtTime(&b, uint64_t(T0), &v);
        } else {
          // Without usable times the array is read by position: 0.5 s per step and an interval of
          // 0.1 s advance five samples per step, an interval of 0 one sample.
          double i = b.interval > 0 ? p * double(d->secondsPerStep) / b.interval : p;
          if (d->timeOffset != 0 && b.interval > 0) i += d->timeOffset / b.interval;
          index = long(FloatToInt64(std::floor(i)));
          found = SampleByIndex(b, index, &v);
        }
      } else if (b.recording) {
        // T0 can be negative soon after the clock starts, and the unsigned cast would turn that
        // into a huge time.
        found = T0 > 0 && DIA_SampleAtTime(&b, uint64_t(T0), &v);
        // The last step may be later than the newest sample; using that sample lets the curve
        // reach its end.
        if (!found && live && p == steps - 1 && b.count) found = SampleByIndex(b, b.count - 1, &v);
      } else {
        found = SampleByIndex(b, p, &v);
      }
      if (!found && Preview()) {
        v = float(ch.min + (std::sin(double(index) / (k + 3)) * 0.5 + 0.5) * (double(ch.max) - ch.min));
        found = true;
      }
      if (!found) {
        // A missing sample lifts the pen, leaving a gap instead of a line across it.
        prev[k] = {DIA_NO_POINT, DIA_NO_POINT};
        continue;
      }
      int y;
      DIA_ValueToY(&ch, v, r.y1, r.y2, 1, &y);
      Point& q = prev[k];
      if (q.x != DIA_NO_POINT && (q.x < plot.x1 || q.x > x || q.y < r.y1 || q.y > r.y2)) q = {DIA_NO_POINT, DIA_NO_POINT};
      LCD_SetClipWindowXY(r.x1, r.y1, r.x2, r.y2);
      SetDisplayColors(ch.colour, d->bgColour);
      int w = Width(ch), style = Style(ch);
      if (style == 2 || style == 3) {
        int yi;
        DIA_ValueToY(&ch, ch.idle, r.y1, r.y2, 1, &yi);
        // Fills start at the previous point's column, so steps wider than one pixel leave no
        // stripes.
        int from = q.x != DIA_NO_POINT ? q.x : x;
        if (style == 2) {
          LCD_FillBox(from, y, x, yi, 0xFF, 0xFF);
        } else {
          LCD_FillBox(from, y, x, yi, 0xAA, 0x55);
          LCD_FillBox(x, y, x, y, 0xFF, 0xFF);
        }
      } else if (IsLine(style)) {
        if (q.x != DIA_NO_POINT) Segment(d, c, style, w, q, {x, y}, r, true);
      } else {
        Dot(x, y, w);
      }
      q = {x, y};
    }
  }
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
}

void DIA_DrawCurvesXY(DiagramStruct* d, DiagramChannel* channels) {
  int xc = d->firstChannel;
  if (xc >= DIA_CHANNELS - 1 || d->lastChannel <= xc) return;
  const DiagramSampleBuffer& xb = DiaBuffers[xc];
  const DiagramChannel& xch = channels[xc];
  // Uses the newest persistencePoints samples at most, or all held samples when it is 0; static
  // diagrams count from the oldest.
  long n = xb.count;
  if (d->persistencePoints > 0 && d->persistencePoints < n) n = d->persistencePoints;
  if (n > DIA_SAMPLES) n = DIA_SAMPLES;
  if (n <= 0) return;
  bool isStatic = d->flags & DIAF_STATIC;
  uint64_t per = uint64_t(DIA_TicksPerSample(&xb));
  int last = d->lastChannel < DIA_CHANNELS ? d->lastChannel : DIA_CHANNELS - 1;
  Point prev[DIA_CHANNELS];
  for (Point& p : prev) p = {DIA_NO_POINT, DIA_NO_POINT};
  const DiaRect& s0 = d->stripRect[0];
  for (long j = 0; j < n; ++j) {
    float xv;
    uint64_t time = 0;
    if (isStatic) {
      if (!SampleByIndex(xb, j, &xv)) break;
    } else {
      if (!SampleByIndex(xb, xb.count - n + j, &xv)) continue;
      // The last sample, j = n - 1, gets exactly newestTime; earlier ones lie one period apart.
      // The Y channels are looked up at this time because their intervals may differ.
      time = xb.newestTime - uint64_t(n - 1 - j) * per;
    }
    int x;
    // Not clipped to the edge, so a segment leaving the strip keeps its true slope and Segment
    // cuts it.
    DIA_ValueToX(&xch, xv, s0.x1, s0.x2, 0, &x);
    for (int m = xc + 1; m <= last; ++m) {
      int slot = m - xc;
      const DiaRect& r = d->stripRect[d->splitAreas ? slot - 1 : 0];
      const DiagramChannel& ch = channels[m];
      float yv;
      bool found = isStatic ? SampleByIndex(DiaBuffers[m], j, &yv) : DIA_SampleAtTime(&DiaBuffers[m], time, &yv);
      if (!found) break;
      int y;
      DIA_ValueToY(&ch, yv, r.y1, r.y2, 0, &y);
      LCD_SetClipWindowXY(r.x1, r.y1, r.x2, r.y2);
      SetDisplayColors(ch.colour, d->bgColour);
      int style = Style(ch), w = Width(ch);
      Point& q = prev[m];
      if (IsLine(style)) {
        if (q.x != DIA_NO_POINT) Segment(d, m, style, w, q, {x, y}, r, false);
      } else {
        Dot(x, y, w);
      }
      q = {x, y};
    }
  }
  // The right edge follows the X channel's samples here, not the sampling clock.
  if (d->live && !d->paused && !isStatic) d->rightEdgeTime = xb.newestTime + per;
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
}
