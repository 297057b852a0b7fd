/*
 * Turns the text command li(...) into a list of points with flags, draws that list on the LCD, and
 * offers writing it back as text, scaling it and finding the segment nearest to a position.
 * ParsePolyLine puts plain numbers into the points and the texts of expressions into a byte store
 * inside the same definition, keyed by point index and field. DrawPolyLine evaluates those texts
 * on a working copy for each draw, so the definition keeps its expressions. Text characters and
 * rotations are entries of the same list, told apart by the kind bits in the flags, so the order
 * of entries is the drawing order. DrawPolyLineCommand joins parsing and drawing for a command met
 * in a running text.
 */
#include "terminal/display/poly_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal/display/segment_distance.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"

namespace {
const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Decides whether a value is kept as a number or as an expression text. Outer blanks and one
// leading minus are allowed, so "-12 " is plain, while "-", "+5" and "1.5" are not.
bool IsPlainNumber(const char* from, const char* to) {
  while (from < to && (*from == ' ' || *from == '\t')) ++from;
  while (to > from && (to[-1] == ' ' || to[-1] == '\t')) --to;
  if (from < to && *from == '-') ++from;
  if (from == to) return false;
  for (; from < to; ++from)
    if (*from < '0' || *from > '9') return false;
  return true;
}

// Stores an expression text for a point's field when it still fits.
void StoreExpression(PolyLineDef* d, int point, int field, const char* from, const char* to) {
  while (from < to && (*from == ' ' || *from == '\t')) ++from;
  while (to > from && (to[-1] == ' ' || to[-1] == '\t')) --to;
  int len = int(to - from);
  // An entry is four header bytes, the text and a closing zero. The limit of 250 keeps the length
  // byte, which counts the zero too, within 251. A text that does not fit leaves no entry, and
  // EvalExpression then falls back to its default.
  if (len > 250 || d->storeLength + 4 + len + 1 > PL_STORE_LIMIT) return;
  uint8_t* s = d->store + d->storeLength;
  s[0] = uint8_t(point);
  s[1] = uint8_t(point >> 8);
  s[2] = uint8_t(field);
  s[3] = uint8_t(len + 1);
  std::memcpy(s + 4, from, size_t(len));
  s[4 + len] = 0;
  d->storeLength += 4 + len + 1;
}

// Reads one value: a plain number gives itself; anything else is an expression whose text is
// stored (result PL_EXPR). 0 when nothing could be read.
bool ReadValue(const char** p, PolyLineDef* d, int point, int field, int32_t* out) {
  // The evaluator moves q behind what it understood, so an unmoved q means that nothing was read.
  // The characters passed over, not the result, decide whether the value is a constant.
  const char* start = *p;
  const char* q = start;
  int32_t live = 0;
  int32_t v = INTP_EvalIntAtLive(&q, &live);
  if (q == start) return false;
  *p = q;
  if (IsPlainNumber(start, q)) {
    // Coordinates stay in the 16-bit range, which also keeps them clear of the expression marker.
    *out = std::clamp(v, -32768, 32767);
    return true;
  }
  StoreExpression(d, point, field, start, q);
  *out = PL_EXPR;
  return true;
}

// Evaluates the stored text anew on each call. Without an entry the fallback counts, and a
// fallback that is itself the marker becomes 0, so the marker never gets into coordinate
// arithmetic.
int32_t EvalExpression(const PolyLineDef* d, int point, int field, int32_t fallback) {
  const char* text = PolyLineExpression(d, point, field);
  if (!text) return fallback == PL_EXPR ? 0 : fallback;
  const char* p = text;
  return std::clamp(INTP_EvalIntAt(&p), -32768, 32767);
}

// Stops on the separator or bracket without taking it, because the main loop of ParsePolyLine must
// still act on it.
void SkipItem(const char** p) {
  const char* q = *p;
  while (*q && *q != ',' && *q != ';' && *q != ')') ++q;
  *p = q;
}

// Returns 0xFFFFFFFF when there is no hex digit at all, which lets the caller keep its former
// pattern. "0F0F" gives 0x0F0F.
uint32_t ReadHex(const char** p) {
  const char* q = SkipBlanks(*p);
  uint32_t v = 0;
  int n = 0;
  for (;; ++q, ++n) {
    char c = *q;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v << 4 | uint32_t(d);
  }
  *p = q;
  return n ? v : 0xFFFFFFFFu;
}

bool Prefix(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

const uint8_t* StrokeFont(uint8_t kind) { return LCD_BuiltinFont(kind == PL_FONT2 ? 16 : 15); }
}  // namespace

// Walks the store from the front, since entries have different lengths and no index exists. The
// result points into the store of d and holds only as long as that store is unchanged. A zero
// length or an entry reaching past storeLength ends the walk.
const char* PolyLineExpression(const PolyLineDef* d, int point, int field) {
  for (int o = 0; o + 4 <= d->storeLength;) {
    const uint8_t* s = d->store + o;
    int len = s[3];
    if (len == 0 || o + 4 + len > d->storeLength) break;
    // The point index is stored low byte first, matching StoreExpression.
    if ((s[0] | s[1] << 8) == point && s[2] == field) return reinterpret_cast<const char*>(s + 4);
    o += 4 + len;
  }
  return nullptr;
}

// Returns 0 and leaves d untouched when the text does not begin with li; otherwise d is rebuilt
// and the result is 1, even without points. The caller must set origin, width and height
// beforehand, as they are read here. With keep set, width expressions are evaluated at once, while
// coordinate expressions are still stored.
int ParsePolyLine(const char* text, const char** end, int keep, PolyLineDef* d) {
  if (end) *end = text;
  if (!text || !d) return 0;
  const char* p = text;
  while (*p == '\\') ++p;
  // All leading backslashes have been passed over, so both the single and the doubled form that
  // PolyLineToText writes are accepted.
  bool started = Prefix(p, "li");
  if (!started) return 0;
  p += 2;
  p = SkipBlanks(p);
  // The box given by the caller has to outlive the clearing of the structure. A width or height
  // below 2 asks for a size worked out from the points at the end.
  int32_t ox = d->originX, oy = d->originY, w = d->width, h = d->height;
  std::memset(d, 0, sizeof *d);
  d->originX = ox, d->originY = oy, d->width = w, d->height = h;
  if (*p != '(') {
    if (end) *end = p;
    return 1;
  }
  ++p;
  // Pattern, width and font are running settings copied into each entry added later: in
  // "w=3,10,10,20,20" both points get width 3.
  uint16_t pattern = 0xFFFF;
  uint8_t width = 1, font = PL_FONT1;
  bool joinNext = false, commaBefore = false;
  // groupStart is the index of the first point of an open polygon bracket, -1 outside one.
  // pendingGroup holds the kind of group until that first point is read and takes it over as a
  // flag.
  int groupStart = -1;
  uint8_t pendingGroup = 0;
  int32_t lastX = 0, lastY = 0;
  auto add = [&](int32_t x, int32_t y, uint16_t value, uint8_t pw, uint8_t flags) -> PolyPoint* {
    if (d->count >= PL_MAX_POINTS) return nullptr;
    PolyPoint& pt = d->points[d->count++];
    pt = {x, y, value, pw, flags};
    return &pt;
  };
  while (*p) {
    p = SkipBlanks(p);
    char c = *p;
    if (!c) break;
    if (c == ')') {
      ++p;
      // With a group open the bracket closes the group; otherwise it ends the command, with p
      // already behind it.
      if (groupStart < 0) break;
      // A comma directly before the bracket, as in "polygon(0,0,10,0,10,10,)", asks for a closed
      // outline. This is recorded as PL_JOIN on the first point of the group, where the flag means
      // the closing edge and not a line from the point before.
      if (d->count > groupStart) {
        d->points[d->count - 1].flags |= PL_GROUP_END;
        if (commaBefore) d->points[groupStart].flags |= PL_JOIN;
      }
      groupStart = -1;
      commaBefore = false;
      continue;
    }
    if (c == ',') {
      ++p;
      commaBefore = true;
      continue;
    }
    // A semicolon lifts the pen: the next point starts a new line. A comma leaves joinNext alone,
    // so the one behind "w=3" neither joins nor separates points.
    if (c == ';') {
      ++p;
      joinNext = false;
      commaBefore = false;
      continue;
    }
    commaBefore = false;
    if (d->count >= PL_MAX_POINTS) {
      // Further points are ignored; the command still ends at its closing parenthesis.
      SkipItem(&p);
      continue;
    }
    if (Prefix(p, "p=")) {
      p += 2;
      uint32_t v = ReadHex(&p);
      if (v != 0xFFFFFFFFu) pattern = uint16_t(v);
      SkipItem(&p);
    } else if (Prefix(p, "w=")) {
      p += 2;
      const char* start = p;
      int32_t live = 0;
      int32_t v = INTP_EvalIntAtLive(&p, &live);
      if (p != start) {
        // A constant width stops at 253 to stay clear of the marker PL_WIDTH_EXPR. A stored width
        // expression is filed under d->count, the index the next added entry will get.
        if (IsPlainNumber(start, p) || keep) {
          // Drawing evaluates a width expression now: the record is parsed again for every draw.
          width = uint8_t(std::clamp(v, 0, 253));
        } else {
          StoreExpression(d, d->count, PL_FIELD_WIDTH, start, p);
          width = PL_WIDTH_EXPR;
        }
      }
      SkipItem(&p);
    } else if (Prefix(p, "polygon(") || Prefix(p, "polyfill(")) {
      // The fifth letter tells the two words apart, g or f, and 8 or 9 characters are skipped,
      // opening bracket included.
      pendingGroup = p[4] == 'g' ? PL_POLYGON : PL_POLYFILL;
      p += pendingGroup == PL_POLYGON ? 8 : 9;
      groupStart = d->count;
    } else if (Prefix(p, "font=")) {
      p += 5;
      int32_t v = INTP_EvalIntAt(&p);
      // Any value other than 2 selects the first font.
      font = v == 2 ? PL_FONT2 : PL_FONT1;
      SkipItem(&p);
    } else if (Prefix(p, "rot=")) {
      p += 4;
      int32_t v = 0;
      if (ReadValue(&p, d, d->count, PL_FIELD_ROTATION, &v)) {
        // Brings the angle into 0 to 359, negative ones too: -90 % 360 is -90, plus 360 is 270. An
        // expression is normalised when it is drawn.
        if (v != PL_EXPR) v = ((v % 360) + 360) % 360;
        add(lastX, lastY, uint16_t(v), width, PL_ROTATION);
      }
      SkipItem(&p);
    } else if (c == '"') {
      ++p;
      while (*p && *p != '"') {
        // The cast keeps bytes above 127 positive, so they become character codes 128 to 255. Each
        // character takes one entry of the point list.
        uint32_t code = uint8_t(*p++);
        if (code == '\\' && *p == 'u') {
          const char* q = p + 1;
          uint32_t v = 0;
          int n = 0;
          for (; n < 4; ++n, ++q) {
            char h = *q;
            int dv = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
            if (dv < 0) break;
            v = v << 4 | uint32_t(dv);
          }
          if (n == 4) code = v, p = q;
        }
        if (!add(lastX, lastY, uint16_t(code), width, font)) break;
      }
      while (*p && *p != '"') ++p;
      if (*p == '"') ++p;
      SkipItem(&p);
    } else {
      const char* before = p;
      // The index is fixed before reading, because ReadValue files expression texts under it and
      // add() must then give the point the same index.
      int idx = d->count;
      int32_t x = 0, y = 0;
      bool ok = ReadValue(&p, d, idx, PL_FIELD_X, &x);
      if (ok) {
        p = SkipBlanks(p);
        ok = *p == ',';
        if (ok) {
          ++p;
          p = SkipBlanks(p);
          ok = ReadValue(&p, d, idx, PL_FIELD_Y, &y);
        }
      }
      if (!ok) {
        // Drop store entries of a half-read point.
        while (d->storeLength > 0 && PolyLineExpression(d, idx, PL_FIELD_X)) {
          // Entries can be removed only from the end, and the last one is found by walking from
          // the front. The loop stops once the x text of this point is gone; a width text stored
          // earlier for the same index lies before it and stays.
          int o = 0, lastAt = -1;
          while (o + 4 <= d->storeLength) {
            lastAt = o;
            o += 4 + d->store[o + 3];
          }
          if (lastAt < 0) break;
          d->storeLength = lastAt;
        }
        p = before;
        SkipItem(&p);
        if (p == before && *p && *p != ')') ++p;
        continue;
      }
      uint8_t flags = pendingGroup;
      // The first point of a group never gets PL_JOIN here, since on that point the flag would
      // mean a closed outline.
      if (!pendingGroup && joinNext) flags |= PL_JOIN;
      pendingGroup = 0;
      add(x, y, pattern, width, flags);
      lastX = x, lastY = y;
      p = SkipBlanks(p);
      // The separator behind a point decides about the next one and is remembered across settings:
      // in "10,10,w=3,20,20" the second point is still joined to the first.
      if (*p == ',') joinNext = true;
      else if (*p == ';') joinNext = false;
    }
  }
  if (end) *end = p;
  // Works out the missing size from the plain coordinates plus half the widest pen. Points 0,0 and
  // 100,40 with width 3 give 100 + 1 + 1 = 102 by 42.
  if (d->width < 2 || d->height < 2) {
    int mx = 0, my = 0, mw = 0;
    int textX = 0;
    // Stroke text is drawn in the LCD's zoom (a page adapted to a larger screen zooms it).
    const int zx = LcdState.font.zoom16X ? LcdState.font.zoom16X : 16;
    const int zy = LcdState.font.zoom16Y ? LcdState.font.zoom16Y : 16;
    for (int i = 0; i < d->count; ++i) {
      const PolyPoint& pt = d->points[i];
      uint8_t kind = pt.flags & PL_KIND_MASK;
      if (kind == 0) {
        if (pt.x != PL_EXPR) mx = std::max(mx, pt.x);
        if (pt.y != PL_EXPR) my = std::max(my, pt.y);
        // Text behind a point starts at its x; an expression point counts as 0 because its place
        // is not known yet.
        textX = pt.x == PL_EXPR ? 0 : pt.x;
      } else if (kind == PL_FONT1 || kind == PL_FONT2) {
        // Unrotated stroke text reaches right by its advances and down by the font's height.
        const uint8_t* font = StrokeFont(kind);
        const uint8_t* g = LCD_FindStrokeGlyph(font, pt.value);
        // Zoom is in sixteenths, so an advance of 10 at zoom 32 adds 20. Characters without a
        // glyph, or with an advance that is not positive, add nothing.
        textX += g && int8_t(g[1]) > 0 ? int8_t(g[1]) * zx / 16 : 0;
        mx = std::max(mx, textX);
        if (pt.y != PL_EXPR) my = std::max(my, pt.y + font[7] * zy / 16);
      }
      if (pt.width != PL_WIDTH_EXPR) mw = std::max(mw, int(pt.width));
    }
    if (d->width < 2) d->width = mx + mw / 2 + 1;
    if (d->height < 2) d->height = my + mw / 2 + 1;
  }
  return 1;
}

// Fills row by row: the crossings of the row with all edges are sorted and the spans between pairs
// are filled. The points must hold evaluated numbers. The result is limited both to the box passed
// in and to the clip of the LCD.
void FillPolygon(const PolyLineDef* d, int first, int last, int x1, int y1, int x2, int y2, uint16_t colour) {
  if (!d || first < 0 || last >= d->count || last < first) return;
  const LCD_Rect& clip = LcdState.clip;
  int top = std::max(y1, int(clip.y1)), bottom = std::min(y2, int(clip.y2));
  int left = std::max(x1, int(clip.x1)), right = std::min(x2, int(clip.x2));
  int n = last - first + 1;
  int xs[PL_MAX_POINTS], ys[PL_MAX_POINTS];
  for (int i = 0; i < n; ++i) {
    int x = d->points[first + i].x, y = d->points[first + i].y;
    if (d->angle) GFX_RotatePoint(d->centreX, d->centreY, &x, &y, d->cosine, d->sine);
    xs[i] = x + d->originX;
    ys[i] = y + d->originY;
  }
  // Spans go through the box fill so that they honour the draw mode and reach the buffer shown.
  uint16_t savedFg = LcdState.fg;
  LCD_SetFgColor(colour);
  for (int y = top; y <= bottom; ++y) {
    int cross[20];
    int k = 0;
    // Each point is paired with the one before it and the first with the last, so the filled shape
    // is closed whether or not its outline is.
    for (int i = 0; i < n; ++i) {
      int j = i == 0 ? n - 1 : i - 1;
      int xa = xs[i], ya = ys[i], xb = xs[j], yb = ys[j];
      // An edge counts at its larger y but not at its smaller one: from 10 to 20 it is crossed in
      // rows 11 to 20. A corner between two descending edges is thus counted once, and horizontal
      // edges never count, which also rules out a division by zero.
      if ((ya < y && y <= yb) || (yb < y && y <= ya)) {
        if (k >= 20) continue;
        double fx = xa + double(y - ya) / double(yb - ya) * double(xb - xa);
        // Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
        cross[k++] = fx < 0 ? -int(-fx + 0.5) : int(fx + 0.5);
      }
    }
    // After sorting, crossings 10, 20, 30, 40 fill 10 to 20 and 30 to 40, leaving the gap empty.
    std::sort(cross, cross + k);
    for (int i = 0; i + 1 < k; i += 2) {
      int a = cross[i], b = cross[i + 1];
      // Sorted order allows stopping at the first span right of the box, while a span left of it
      // is merely passed over because later ones may reach in.
      if (a >= x2) break;
      if (b <= x1) continue;
      a = std::max(a, left);
      b = std::min(b, right);
      if (b >= a) LCD_FillBox(a, y, b, y, 0xFF, 0xFF);
    }
  }
  LCD_SetFgColor(savedFg);
}

namespace {
// A drawn segment widens the area of the line being drawn, pen included.
void ExtendBySegment(int xa, int ya, int xb, int yb, int width) {
  // A segment from 10,10 to 50,20 with width 5 reports the area 8,8 to 52,22.
  int half = width / 2;
  FlowExtend(std::min(xa, xb) - half, std::min(ya, yb) - half, std::max(xa, xb) + half, std::max(ya, yb) + half);
}
}  // namespace

// Works in passes: copy, evaluate expressions, widen the box, then walk the entries with a pen
// position. The definition passed in is not changed.
void DrawPolyLine(PolyLineDef* def, uint16_t foreground, uint16_t background) {
  if (!def) return;
  (void)background;
  // A working copy with every expression evaluated for this draw, so that lines and fills agree.
  static PolyLineDef r;
  // The copy is static and shared by all calls, so one draw must be finished before another
  // begins.
  r = *def;
  bool hadExpressions = false;
  for (int i = 0; i < r.count; ++i) {
    PolyPoint& pt = r.points[i];
    uint8_t kind = pt.flags & PL_KIND_MASK;
    if (kind == PL_ROTATION) {
      // The 16-bit value field cannot be relied on to show the expression marker, so the presence
      // of a stored text tells that the angle must be evaluated.
      if (PolyLineExpression(&r, i, PL_FIELD_ROTATION)) {
        int32_t a = EvalExpression(&r, i, PL_FIELD_ROTATION, 0);
        pt.value = uint16_t(((a % 360) + 360) % 360);
      }
      continue;
    }
    if (pt.width == PL_WIDTH_EXPR) pt.width = uint8_t(std::clamp(EvalExpression(&r, i, PL_FIELD_WIDTH, 1), 0, 253));
    // Text entries carry the coordinates of the point before them, possibly still the marker;
    // drawing uses the pen position instead and never reads these.
    if (kind) continue;
    if (pt.x == PL_EXPR || pt.y == PL_EXPR) hadExpressions = true;
    // Evaluated results are scaled here. Plain numbers are used as they stand, so they must
    // already fit the screen.
    if (pt.x == PL_EXPR) {
      pt.x = EvalExpression(&r, i, PL_FIELD_X, 0);
      APPL_ScaleX(&pt.x);
    }
    if (pt.y == PL_EXPR) {
      pt.y = EvalExpression(&r, i, PL_FIELD_Y, 0);
      APPL_ScaleY(&pt.y);
    }
  }
  if (hadExpressions && r.count) {
    // A box worked out from the points cannot know expression points: let it reach them now.
    int mx = 0, my = 0, mw = 0;
    for (int i = 0; i < r.count; ++i) {
      const PolyPoint& pt = r.points[i];
      if (pt.flags & PL_KIND_MASK) continue;
      mx = std::max(mx, pt.x), my = std::max(my, pt.y), mw = std::max(mw, int(pt.width));
    }
    r.width = std::max(r.width, mx + mw / 2 + 1);
    r.height = std::max(r.height, my + mw / 2 + 1);
  }
  // No rotation applies until a rotation entry is met, even if the definition holds values from
  // elsewhere.
  r.angle = 0;
  r.centreX = r.centreY = 0;
  r.sine = 0;
  r.cosine = 1;
  int zx = LcdState.font.zoom16X ? LcdState.font.zoom16X : 16, zy = LcdState.font.zoom16Y ? LcdState.font.zoom16Y : 16;
  // Text that comes before any point starts at the top left corner of the box.
  int penX = r.originX, penY = r.originY;
  int lastRelX = 0, lastRelY = 0;
  int groupStart = -1;
  uint16_t carried = 0xFFFF;
  GFX_Context ctx;
  bool ctxReady = false;
  for (int i = 0; i < r.count; ++i) {
    const PolyPoint& pt = r.points[i];
    uint8_t kind = pt.flags & PL_KIND_MASK;
    if (pt.flags & (PL_POLYGON | PL_POLYFILL)) groupStart = i;
    if (kind == PL_FONT1 || kind == PL_FONT2) {
      // The drawing context is prepared at the first character and reused. Its clip is the overlap
      // of the box and the LCD clip, so r.width and r.height must be final by now.
      if (!ctxReady) {
        GFX_InitScreenContext(&ctx);
        GFX_SetClip(&ctx, std::max(r.originX, int(LcdState.clip.x1)), std::max(r.originY, int(LcdState.clip.y1)),
                    std::min(r.originX + r.width - 1, int(LcdState.clip.x2)),
                    std::min(r.originY + r.height - 1, int(LcdState.clip.y2)));
        ctxReady = true;
      }
      ctx.bgColor = GFX_NO_COLOR;
      ctx.lineWidth = pt.width ? pt.width : 1;
      // Each frame buffer the draw mode writes gets the character, as the driver's lines would.
      GFX_ScreenTarget targets[2];
      int n = GFX_ScreenTargets(targets);
      float advanceX = 0, advanceY = 0;
      for (int t = 0; t < n; ++t) {
        // Each target gets a fresh copy with zero advances, so that drawing into two buffers moves
        // the pen once and not twice.
        GFX_Context each = ctx;
        each.pixels = targets[t].pixels;
        each.fgColor = targets[t].useBackground ? LcdState.bg : foreground;
        each.penAdvanceX = each.penAdvanceY = 0;
        GFX_DrawStrokeChar(&each, penX, penY, zx, zy, r.angle, StrokeFont(kind), pt.value, 0);
        advanceX = each.penAdvanceX, advanceY = each.penAdvanceY;
      }
      // Both axes move, as rotated text does not run along a row.
      penX += GFX_Round(advanceX);
      penY += GFX_Round(advanceY);
      continue;
    }
    if (kind == PL_ROTATION) {
      r.angle = pt.value;
      GFX_SinCosDeg(float(r.angle), &r.sine, &r.cosine);
      // The centre is the last point before rotation and relative to the box, because points are
      // rotated before the origin is added. The angle holds until the next rotation entry.
      r.centreX = lastRelX;
      r.centreY = lastRelY;
      continue;
    }
    if (kind) continue;
    // The area is filled before its outline is drawn, so the lines of the same points lie on top.
    if (pt.flags & PL_POLYFILL) {
      int end = i;
      while (end < r.count - 1 && !(r.points[end].flags & PL_GROUP_END)) ++end;
      FillPolygon(&r, i, end, r.originX, r.originY, r.originX + r.width - 1, r.originY + r.height - 1, foreground);
    }
    int x = pt.x, y = pt.y;
    lastRelX = x, lastRelY = y;
    if (r.angle) GFX_RotatePoint(r.centreX, r.centreY, &x, &y, r.cosine, r.sine);
    x += r.originX;
    y += r.originY;
    bool start = (pt.flags & (PL_POLYGON | PL_POLYFILL)) != 0;
    // Width 0 moves the pen without a line, which allows a filled area with no outline. The value
    // returned by the line call is handed to the next one, and a move reloads it from the point; a
    // new pattern on a joined point therefore does not take effect until the next move.
    if ((pt.flags & PL_JOIN) && !start && i > 0 && pt.width) {
      carried = LCD_DrawLine(penX, penY, x, y, pt.width, carried, 0);
      ExtendBySegment(penX, penY, x, y, pt.width);
    } else {
      carried = pt.value;
    }
    penX = x, penY = y;
    // Draws the closing edge when the first point of the group carries PL_JOIN, with the width of
    // the last point.
    if ((pt.flags & PL_GROUP_END) && groupStart >= 0 && (r.points[groupStart].flags & PL_JOIN) && pt.width) {
      int sx = r.points[groupStart].x, sy = r.points[groupStart].y;
      if (r.angle) GFX_RotatePoint(r.centreX, r.centreY, &sx, &sy, r.cosine, r.sine);
      carried = LCD_DrawLine(x, y, sx + r.originX, sy + r.originY, pt.width, carried, 0);
      ExtendBySegment(x, y, sx + r.originX, sy + r.originY, pt.width);
    }
    if (pt.flags & PL_GROUP_END) groupStart = -1;
  }
}

// Draws the command at the cursor and moves the cursor behind it. For other text the cursor stays,
// box is not written and the result is 0. The box corners are inclusive: x 10 and w 5 give 10 to
// 14.
int DrawPolyLineCommand(const char** cursor, int x, int y, int w, int h, uint16_t fg, uint16_t bg, int box[4]) {
  static PolyLineDef def;
  def.originX = x;
  def.originY = y;
  def.width = w;
  def.height = h;
  const char* end = *cursor;
  int drawn = 0;
  if (ParsePolyLine(*cursor, &end, 1, &def)) {
    DrawPolyLine(&def, fg, bg);
    drawn = def.width > 0 && def.height > 0;
    if (box) {
      box[0] = def.originX;
      box[1] = def.originY;
      box[2] = def.originX + def.width - 1;
      box[3] = def.originY + def.height - 1;
    }
  }
  *cursor = end;
  return drawn;
}

namespace {
// Appends into a fixed buffer, dropping what does not fit and keeping the text zero-terminated
// throughout.
struct TextOut {
  char* buf;
  int size, len;
  void Add(const char* t) {
    while (*t && len < size - 1) buf[len++] = *t++;
    buf[len] = 0;
  }
  void Addf(const char* fmt, int v) {
    char tmp[24];
    std::snprintf(tmp, sizeof tmp, fmt, v);
    Add(tmp);
  }
};

// An expression whose text is not in the store is written as 0, the same value DrawPolyLine would
// use for it.
void Coordinate(TextOut& o, const PolyLineDef* d, int i, int field, int32_t v) {
  const char* e = v == PL_EXPR ? PolyLineExpression(d, i, field) : nullptr;
  if (e) o.Add(e);
  else o.Addf("%d", v == PL_EXPR ? 0 : v);
}
}  // namespace

// Writes the definition in the form ParsePolyLine reads, mentioning a setting only where it
// changes. The highlighted entry is enclosed in marks; bit 0 of options selects doubled
// backslashes and \highlight words in place of arrows. Returns the length, or 0 when room is below
// 16.
int PolyLineToText(const PolyLineDef* d, int highlight, int options, char* buffer, int room) {
  if (!d || !buffer || room < 16) return 0;
  static char work[8192];
  TextOut o{work, int(sizeof work), 0};
  work[0] = 0;
  bool escaped = options & 1;
  o.Add(escaped ? "\\\\li(" : "\\li(");
  // These must equal the starting values of the parser, since settings that match them are left
  // out of the text.
  uint8_t width = 1, font = PL_FONT1;
  uint16_t pattern = 0xFFFF;
  bool first = true;   // no separator before the first item of a bracket
  int groupStart = -1;
  for (int i = 0; i < d->count; ++i) {
    const PolyPoint& pt = d->points[i];
    uint8_t kind = pt.flags & PL_KIND_MASK;
    bool hl = i == highlight;
    auto mark = [&](bool on) {
      if (!hl) return;
      if (escaped) o.Add(on ? "\\highlight4 " : "\\highlight0 ");
      else o.Add(on ? " >>" : " <<");
    };
    if (kind == PL_FONT1 || kind == PL_FONT2) {
      if (kind != font) {
        if (!first) o.Add(",");
        o.Addf("font=%d", kind == PL_FONT2 ? 2 : 1);
        font = kind;
        first = false;
      }
      if (!first) o.Add(",");
      o.Add("\"");
      int j = i;
      // Neighbouring characters of one font are gathered into a single quoted string; i is then
      // set to the last of them for the loop to step on.
      for (; j < d->count && (d->points[j].flags & PL_KIND_MASK) == kind; ++j) {
        uint16_t c = d->points[j].value;
        if (j == highlight) mark(true);
        if (c < 32 || c > 255 || c == '"') {
          char tmp[12];
          std::snprintf(tmp, sizeof tmp, "\\u%04X", unsigned(c));
          o.Add(tmp);
        } else {
          char tmp[2] = {char(c), 0};
          o.Add(tmp);
        }
        if (j == highlight) o.Add(escaped ? "\\highlight0 " : " <<");
      }
      o.Add("\"");
      i = j - 1;
      first = false;
      continue;
    }
    if (kind == PL_ROTATION) {
      if (!first) o.Add(",");
      mark(true);
      o.Add("rot=");
      Coordinate(o, d, i, PL_FIELD_ROTATION, PolyLineExpression(d, i, PL_FIELD_ROTATION) ? PL_EXPR : pt.value);
      mark(false);
      first = false;
      continue;
    }
    if (kind) continue;
    // The separator goes before the point it belongs to and before any setting written for it, so
    // the parser joins or separates the same points again.
    const char* sep = (pt.flags & PL_JOIN) && !(pt.flags & (PL_POLYGON | PL_POLYFILL)) ? "," : ";";
    if (pt.flags & (PL_POLYGON | PL_POLYFILL)) sep = ",";
    if (pt.width != width) {
      if (!first) o.Add(sep);
      o.Add("w=");
      const char* e = pt.width == PL_WIDTH_EXPR ? PolyLineExpression(d, i, PL_FIELD_WIDTH) : nullptr;
      if (e) o.Add(e);
      else o.Addf("%d", pt.width == PL_WIDTH_EXPR ? 1 : pt.width);
      width = pt.width;
      first = false;
    }
    if (pt.value != pattern) {
      if (!first) o.Add(sep);
      char tmp[12];
      std::snprintf(tmp, sizeof tmp, "p=%04X", unsigned(pt.value));
      o.Add(tmp);
      pattern = pt.value;
      first = false;
    }
    if (pt.flags & (PL_POLYGON | PL_POLYFILL)) {
      if (!first) o.Add(sep);
      o.Add(pt.flags & PL_POLYGON ? "polygon(" : "polyfill(");
      groupStart = i;
      first = true;
    }
    if (!first) o.Add(sep);
    mark(true);
    Coordinate(o, d, i, PL_FIELD_X, pt.x);
    o.Add(",");
    Coordinate(o, d, i, PL_FIELD_Y, pt.y);
    mark(false);
    first = false;
    if ((pt.flags & PL_GROUP_END) && groupStart >= 0) {
      // The comma before the bracket is what the parser reads as a closed outline.
      if (d->points[groupStart].flags & PL_JOIN) o.Add(",");
      o.Add(")");
      groupStart = -1;
    }
  }
  if (groupStart >= 0) o.Add(")");
  // The text is cut to the room, with 8 characters kept free, and always ends with ')'.
  int keepLen = room - 8 - 2;
  // With room 100 at most 90 characters are kept; the bracket makes 91, the length returned, and
  // the zero follows.
  if (o.len > keepLen) o.len = keepLen < 0 ? 0 : keepLen;
  work[o.len] = 0;
  std::memcpy(buffer, work, size_t(o.len));
  buffer[o.len] = ')';
  buffer[o.len + 1] = 0;
  return o.len + 1;
}

// Scales plain coordinates, widths and the box but not the origin. Marked fields stay as they are,
// because DrawPolyLine scales coordinate expressions after evaluating them. Adding 0.5 rounds: 7
// times 1.5 gives 11.
void ScalePolyLine(PolyLineDef* d, float fx, float fy) {
  if (!d) return;
  for (int i = 0; i < d->count; ++i) {
    PolyPoint& pt = d->points[i];
    if (pt.x != PL_EXPR) pt.x = int32_t(std::clamp(float(pt.x) * fx + 0.5f, -32768.0f, 32767.0f));
    if (pt.y != PL_EXPR) pt.y = int32_t(std::clamp(float(pt.y) * fy + 0.5f, -32768.0f, 32767.0f));
    if (pt.width != PL_WIDTH_EXPR) {
      // 254 marks an expression, so a scaled width stops at 253.
      int w = int(float(pt.width) * (fx + fy) / 2 + 0.5f);
      // A visible line stays at least one pixel wide: width 1 at factors 0.25 comes to 0 and is
      // lifted to 1. Width 0 means no line and remains 0.
      if (pt.width != 0 && w < 1) w = 1;
      pt.width = uint8_t(std::clamp(w, 0, 253));
    }
  }
  d->width = int32_t(std::clamp(float(d->width) * fx + 0.5f, 0.0f, 65535.0f));
  d->height = int32_t(std::clamp(float(d->height) * fy + 0.5f, 0.0f, 65535.0f));
}

// Returns the index of the point ending the nearest segment, or -1 when there is none, in which
// case distance is 0 as well. Rotation entries are ignored, so distances refer to the unrotated
// points. Of equally near segments the first one wins.
int PolyLineHitTest(const PolyLineDef* d, int x, int y, int* distance, int* segmentStart) {
  int best = -1, bestStart = -1;
  double bestDist = 0;
  if (d) {
    auto consider = [&](int a, int b, int result) {
      const PolyPoint& pa = d->points[a];
      const PolyPoint& pb = d->points[b];
      // Segments with an expression at either end are left out, as nothing is evaluated here.
      if (pa.x == PL_EXPR || pa.y == PL_EXPR || pb.x == PL_EXPR || pb.y == PL_EXPR) return;
      double dist = SegmentDistance(x, y, pa.x + d->originX, pa.y + d->originY, pb.x + d->originX, pb.y + d->originY);
      if (best < 0 || dist < bestDist) best = result, bestStart = a, bestDist = dist;
    };
    int prev = -1, groupStart = -1;
    for (int i = 0; i < d->count; ++i) {
      const PolyPoint& pt = d->points[i];
      if (pt.flags & PL_KIND_MASK) continue;
      bool start = (pt.flags & (PL_POLYGON | PL_POLYFILL)) != 0;
      if (start) groupStart = i;
      // Inside a group, neighbouring points count as a segment even without PL_JOIN, since they
      // bound the shape.
      if (prev >= 0 && !start && ((pt.flags & PL_JOIN) || groupStart >= 0)) consider(prev, i, i);
      if ((pt.flags & PL_GROUP_END) && groupStart >= 0) {
        const PolyPoint& gs = d->points[groupStart];
        // A filled shape has a closing edge even if its outline is open. That edge is reported as
        // i + 1: for a triangle of points 0 to 2 the result is 3 with segment start 2, so it can
        // equal the point count.
        if ((gs.flags & PL_JOIN) || (gs.flags & PL_POLYFILL)) consider(i, groupStart, i + 1);
        groupStart = -1;
      }
      prev = i;
    }
  }
  if (distance) *distance = best < 0 ? 0 : int(bestDist);
  if (segmentStart) *segmentStart = bestStart;
  return best;
}
