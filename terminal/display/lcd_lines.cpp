/*
 * Draws lines, ellipses and gradients in integer pixel steps and converts colours for them. Lines
 * go point by point through a pen routine, with a rotating 16-bit dash pattern that is handed back
 * to the caller; ellipse outlines are chains of such lines, placed with a sine table. Gradients
 * compute one colour per row, turn it into four dithered pixel values and write them as a span.
 * The drawing code shares LcdState for the clip window, depth, draw mode and buffers, while the
 * ClipRect functions work only on their arguments.
 */
#include "terminal/display/lcd_lines.h"

#include <cmath>
#include <cstring>

#include "terminal/display/lcd_driver.h"

namespace {
// A quarter wave in 256 steps, scaled to 32767; LCD_Sin mirrors it for the rest of the turn. Entry
// 128, an eighth of a turn, is 23170.
struct SineTable {
  int32_t v[256];
  SineTable() {
    for (int k = 0; k < 256; ++k) v[k] = int32_t(std::lround(32767.0 * std::sin(2.0 * M_PI * k / 1024.0)));
  }
};
const SineTable kSine;

uint16_t Rotate(uint16_t v) { return uint16_t((v >> 1) | ((v & 1) << 15)); }

int Abs(int v) { return v < 0 ? -v : v; }
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Advances the dash pattern by one bit for each point, drawn or not, and leaves the new state with
// the caller. The rotation comes before the test, so the first point is decided by bit 1 of the
// pattern passed in: 0x0002 draws the first point and then leaves 15 gaps.
void Plot(int x, int y, int pen, uint16_t& pattern, int flags) {
  pattern = Rotate(pattern);
  if (pattern & 1) {
    if (pen < 2) LCD_SetPixelClipped(x, y);
    else LCD_DrawPen(x, y, pen);
  } else if (flags & 2) {
    LCD_DrawPenInverted(x, y, pen);
  }
}
}  // namespace

void LCD_SetPixelClipped(int x, int y) {
  const LCD_Rect& c = LcdState.clip;
  if (x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2) LCD_SetPixel(x, y);
}

void LCD_DrawPen(int x, int y, int w) {
  if (w > 16) w = 16;
  if (w <= 1) {
    LCD_SetPixelClipped(x, y);
  } else if (w == 2) {
    LCD_FillBox(x, y, x + 1, y + 1, 0xFF, 0xFF);
  } else if (w == 3) {
    // Width 3 is a plus sign of five pixels, not a 3 x 3 box.
    LCD_SetPixelClipped(x, y);
    LCD_SetPixelClipped(x + 1, y);
    LCD_SetPixelClipped(x, y + 1);
    if (x > 0) LCD_SetPixelClipped(x - 1, y);
    if (y > 0) LCD_SetPixelClipped(x, y - 1);
  } else {
    // An even width reaches one pixel further right and down: width 4 covers x - 1 to x + 2. At
    // the left or top screen edge the box is moved inwards and keeps its full size.
    int x1 = x - (w - 1) / 2, y1 = y - (w - 1) / 2;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    LCD_FillBox(x1, y1, x1 + w - 1, y1 + w - 1, 0xFF, 0xFF);
  }
}

// Switches between draw modes 6 and 0 for one pen stamp. The mode is shared state, so the caller's
// value is put back afterwards.
void LCD_DrawPenInverted(int x, int y, int w) {
  uint8_t mode = LcdState.drawMode;
  LCD_SetDrawMode(mode == 6 ? 0 : 6);
  LCD_DrawPen(x, y, w);
  LCD_SetDrawMode(mode);
}

uint16_t LCD_DrawLine(int x1, int y1, int x2, int y2, int pen, uint16_t pattern, int flags) {
  int dx = Abs(x2 - x1), dy = Abs(y2 - y1);
  int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  // Leaving out the first point lets a joined line avoid drawing the shared corner twice and using
  // up a dash step on it.
  if (!(flags & 1)) Plot(x1, y1, pen, pattern, flags);
  if (dx < dy) {
    // Integer error stepping along the longer axis; e holds the scaled distance from the ideal
    // line, and the shorter axis moves when e is not negative. In the other branch, (0,0) to (4,2)
    // starts with r = 4, e = 0 and plots (1,1), (2,1), (3,2), (4,2). The loops end on the exact
    // end point, and equal end points leave only the first point.
    int r = 2 * dx, e = r - dy, x = x1;
    for (int y = y1; y != y2;) {
      y += sy;
      int next = e < 0 ? e + r : e + r - 2 * dy;
      if (e >= 0) x += sx;
      Plot(x, y, pen, pattern, flags);
      e = next;
    }
  } else {
    int r = 2 * dy, e = r - dx, y = y1;
    for (int x = x1; x != x2;) {
      x += sx;
      int next = e < 0 ? e + r : e + r - 2 * dx;
      if (e >= 0) y += sy;
      Plot(x, y, pen, pattern, flags);
      e = next;
    }
  }
  return pattern;
}

// Takes coordinates relative to the top left corner of the clip window.
uint16_t LCD_DrawWindowLine(int x1, int y1, int x2, int y2, int pen, uint16_t pattern, int flags) {
  int ox = LcdState.clip.x1, oy = LcdState.clip.y1;
  return LCD_DrawLine(x1 + ox, y1 + oy, x2 + ox, y2 + oy, pen, pattern, flags);
}

int32_t LCD_Sin(int angle, int a) {
  while (angle < 0) angle += 4096;
  // 4096 is four whole turns, so the additions above do not change this phase.
  int k = angle & 1023;
  int32_t s;
  if (k < 256) s = kSine.v[k];
  else if (k < 512) s = kSine.v[511 - k];
  else if (k < 768) s = -kSine.v[k - 512];
  else s = -kSine.v[1023 - k];
  // Adding half the divisor rounds a positive product: angle 128 with amplitude 100 gives (100 *
  // 23170 + 16383) / 32767 = 71.
  return int32_t((int64_t(a) * s + 16383) / 32767);
}

// Joins points 1/64 turn apart. The last angle, 1024, has the same phase as 0 and closes the
// outline. Points that coincide, as on small ellipses, draw no line.
void LCD_DrawEllipse(int x1, int y1, int x2, int y2, int pen) {
  int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  int px = 0, py = 0;
  for (int angle = 0; angle <= 1024; angle += 16) {
    // Adding 256, a quarter turn, makes the sine a cosine.
    int x = cx + LCD_Sin(angle, rx), y = cy + LCD_Sin(angle + 256, ry);
    if (angle > 0 && (x != px || y != py)) LCD_DrawLine(px, py, x, y, pen, 0xFFFF, 0);
    px = x, py = y;
  }
}

// Walks a quarter of the outline from the pole to the equator: the half-width m grows while the
// height o shrinks. Row offset i only rises, from -ry to 0, and each value fills the two rows
// mirrored about cy, so no row is painted twice.
void LCD_FillEllipse(int cx, int cy, int rx, int ry, int left, int top, int right, int bottom, uint16_t color) {
  int i = -ry;
  for (int j = 0; j <= 256; ++j) {
    int m = LCD_Sin(j, rx), o = LCD_Sin(j + 256, ry);
    // A row that the outline has only just reached waits for a later, wider step; otherwise the
    // pole row would get m = 0. The last step must not wait, because it fills the centre row.
    if (i + o == 0 && j != 256) continue;
    for (; i <= -o; ++i) {
      int a = cx - m < left ? left : cx - m, b = cx + m > right ? right : cx + m;
      if (b < a) continue;
      int rowA = cy - i, rowB = cy + i;
      if (rowA >= top && rowA <= bottom) LCD_FillSpan(a, rowA, b - a + 1, color);
      // At i = 0 both rows are the same one, already filled above.
      if (i != 0 && rowB >= top && rowB <= bottom) LCD_FillSpan(a, rowB, b - a + 1, color);
    }
  }
}

void LCD_FillSpan(int x, int y, int count, uint16_t color) {
  LCD_State& s = LcdState;
  if (s.bpp != 8 && s.bpp != 16) return;
  // The part left of the screen is taken off the count: x = -5 with 20 pixels becomes x = 0 with
  // 15.
  if (x < 0) count += x, x = 0;
  if (x + count > 800) count = 800 - x;
  if (x + count > s.width) count = s.width - x;
  if (count <= 0 || y < 0 || y >= s.height) return;
  uint32_t v = LCD_ColorToPixel(color, s.bpp);
  // Chooses one buffer by the blink phase, unlike the dithered span, which writes to both.
  int shown = s.twoBuffers && s.blinkPhase ? 2 : 1;
  for (int i = 0; i < count; ++i) LCD_PutPixelValue(x + i, y, v, shown);
  s.changed = 1;
}

void LCD_ColorToRgb(uint32_t value, int depth, int* r, int* g, int* b) {
  int rr, gg, bb;
  if (depth == 4) {
    const uint8_t* p = LcdState.palette;
    const uint8_t* e = p + 3 + 3 * (value & 15);
    // Byte 1 of the palette block is the number of bits per component, and the entries start at
    // byte 3. Four-bit values are shifted up by 4, so 15 gives 240.
    int shift = p[1] >= 8 ? 0 : 8 - p[1];
    rr = e[0] << shift, gg = e[1] << shift, bb = e[2] << shift;
  } else if (depth == 16) {
    // Half the divisor is added to round: 16 gives (16 * 255 + 16) / 31 = 132.
    rr = int(((value >> 11) & 31) * 255 + 16) / 31;
    gg = int(((value >> 5) & 63) * 255 + 32) / 63;
    bb = int((value & 31) * 255 + 16) / 31;
  } else {
    rr = int((value & 7) * 255 + 4) / 7;
    gg = int(((value >> 3) & 7) * 255 + 4) / 7;
    bb = int(((value >> 6) & 3) * 255 + 2) / 3;
  }
  if (r) *r = rr;
  if (g) *g = gg;
  if (b) *b = bb;
}

int LCD_RgbToPaletteIndex(int r, int g, int b) {
  const uint8_t* p = LcdState.palette;
  bool scale = p[1] == 4;
  // 765 is 3 * 255, the largest possible distance. The strict comparison below lets the lowest
  // index win a tie.
  int best = 765, index = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* e = p + 3 + 3 * i;
    int er = scale ? e[0] * 255 / 15 : e[0], eg = scale ? e[1] * 255 / 15 : e[1], eb = scale ? e[2] * 255 / 15 : e[2];
    int d = Abs(r - er) + Abs(g - eg) + Abs(b - eb);
    if (d < best) best = d, index = i;
  }
  return index;
}

// Clamps first, so that no component can spill into its neighbour's bits. Any depth other than 4
// and 16 gives a 3-3-2 value with red lowest.
uint32_t LCD_RgbToPixel(int depth, int r, int g, int b) {
  r = Clamp255(r), g = Clamp255(g), b = Clamp255(b);
  if (depth == 4) return uint32_t(LCD_RgbToPaletteIndex(r, g, b));
  if (depth == 16) return uint32_t(((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 | (b * 31 + 128) / 255);
  return uint32_t((r * 7 + 128) / 255 | ((g * 7 + 128) / 255) << 3 | ((b * 3 + 128) / 255) << 6);
}

// Adds a different offset for each cell of a 2 x 2 block, so that colours between two levels
// become a mixture. At depth 8, red 100 becomes 100, 124, 136 and 112, which round to levels 3, 3,
// 4 and 3.
void LCD_MakeDitherPattern(int depth, int r, int g, int b, uint32_t pattern[4]) {
  static const int k8[4][3] = {{0, 0, 0}, {24, 24, 48}, {36, 36, 72}, {12, 12, 24}};
  static const int k4[4][3] = {{0, 0, 0}, {24, 24, 48}, {99, 99, 99}, {12, 12, 24}};
  static const int k16[4][3] = {{0, 0, 0}, {5, 3, 5}, {8, 4, 8}, {3, 1, 3}};
  const int(*t)[3] = depth == 4 ? k4 : depth == 16 ? k16 : k8;
  for (int i = 0; i < 4; ++i)
    pattern[i] = LCD_RgbToPixel(depth, Clamp255(r + t[i][0]), Clamp255(g + t[i][1]), Clamp255(b + t[i][2]));
}

void LCD_DitherSpan(int x1, int y, int x2, const uint32_t pattern[4]) {
  LCD_State& s = LcdState;
  const LCD_Rect& c = s.clip;
  if (x1 < c.x1) x1 = c.x1;
  if (x2 > c.x2) x2 = c.x2;
  if (y < c.y1 || y > c.y2 || x2 < x1 || y < 0 || y >= s.height) return;
  if (x1 < 0) x1 = 0;
  if (x2 >= s.width) x2 = s.width - 1;
  s.changed = 1;
  for (int x = x1; x <= x2; ++x) {
    // The cell depends on the screen position, not on the start of the span, so neighbouring spans
    // fit together.
    uint32_t v = pattern[(x & 1) + 2 * (y & 1)];
    if (s.bpp == 4) {
      uint32_t off = uint32_t(y) * uint32_t(s.bytesPerRow) + uint32_t(x >> 1);
      if (off >= s.fbSize) continue;
      LCD_MarkRowsWritten(y, y);
      int shift = (x & 1) ? 0 : 4;
      for (int buf = 0; buf < (s.twoBuffers ? 2 : 1); ++buf) {
        uint8_t& byte = (buf ? s.buf2 : s.buf1)[off];
        byte = uint8_t((byte & ~(15 << shift)) | ((v & 15) << shift));
      }
    } else {
      LCD_PutPixelValue(x, y, v, 3);
    }
  }
}

void LCD_FillGradient(int x1, int y1, int x2, int y2, int flags, uint16_t top, uint16_t bottom) {
  LCD_State& s = LcdState;
  if (s.bpp < 4 || y1 >= y2 || x1 >= x2 || (flags & 1)) return;
  int tr, tg, tb, br, bgc, bb;
  LCD_ColorToRgb(top, 16, &tr, &tg, &tb);
  LCD_ColorToRgb(bottom, 16, &br, &bgc, &bb);
  if (x1 < s.clip.x1) x1 = s.clip.x1;
  if (x2 > s.clip.x2) x2 = s.clip.x2;
  for (int y = y1 < s.clip.y1 ? s.clip.y1 : y1; y <= y2 && y <= s.clip.y2; ++y) {
    // Measured from the unclipped y1, so clipping does not shift the colours. The early return for
    // y1 >= y2 keeps the divisor above zero. From red 255 to 0 over rows 0 to 100, row 25 gets
    // 191.
    float f = float(y - y1) / float(y2 - y1);
    int r = int(float(br) * f + (1 - f) * float(tr));
    int g = int(float(bgc) * f + (1 - f) * float(tg));
    int b = int(float(bb) * f + (1 - f) * float(tb));
    uint32_t pattern[4];
    LCD_MakeDitherPattern(s.bpp, r, g, b, pattern);
    LCD_DitherSpan(x1, y, x2, pattern);
  }
}

void ClipRect_Set(ClipRect* r, int xmin, int ymin, int xmax, int ymax) {
  // The fields are stored as xmin, xmax, ymin, ymax, which differs from the parameter order.
  if (r) *r = {xmin, xmax, ymin, ymax};
}

void ClipRect_SetSorted(ClipRect* r, int x1, int y1, int x2, int y2) {
  if (r) *r = {x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, y1, y2};
}

// One bit per side crossed; 0 means inside, with the borders included.
int ClipRect_OutCode(const ClipRect* r, int x, int y) {
  int code = 0;
  if (x < r->xmin) code |= 1;
  if (x > r->xmax) code |= 2;
  if (y < r->ymin) code |= 4;
  if (y > r->ymax) code |= 8;
  return code;
}

// Moves one outside end at a time onto a border until both are inside, and needs a rectangle with
// ordered limits. With limits 0 to 100, the line (-50,0) to (50,100) first has its start moved to
// x = 0, y = 0 + 100 * 50 / 100 = 50. The 64-bit values leave room for the products.
int ClipRect_ClipLine(const ClipRect* r, int* px1, int* py1, int* px2, int* py2) {
  int64_t x1 = *px1, y1 = *py1, x2 = *px2, y2 = *py2;
  int c1 = ClipRect_OutCode(r, int(x1), int(y1)), c2 = ClipRect_OutCode(r, int(x2), int(y2));
  while (c1 || c2) {
    // Both ends lie beyond the same side, so nothing is visible. The caller's coordinates are left
    // unchanged.
    if (c1 & c2) return 0;
    bool first = c1 != 0;
    int code = first ? c1 : c2;
    int64_t x, y;
    if (code & 1 || code & 2) {
      x = (code & 1) ? r->xmin : r->xmax;
      y = x1 == x2 ? y1 : y1 + (y2 - y1) * (x - x1) / (x2 - x1);
    } else {
      y = (code & 8) ? r->ymax : r->ymin;
      x = y1 == y2 ? x1 : x1 + (x2 - x1) * (y - y1) / (y2 - y1);
    }
    if (first) x1 = x, y1 = y, c1 = ClipRect_OutCode(r, int(x1), int(y1));
    else x2 = x, y2 = y, c2 = ClipRect_OutCode(r, int(x2), int(y2));
  }
  *px1 = int(x1), *py1 = int(y1), *px2 = int(x2), *py2 = int(y2);
  return 1;
}

void MemZero(void* target, int n) {
  // A negative count must stop here, because as size_t it would become huge.
  if (n > 0) std::memset(target, 0, size_t(n));
}

// Source and target must not overlap, as memcpy requires.
void MemCopy(void* target, const void* source, int n) {
  if (n > 0) std::memcpy(target, source, size_t(n));
}
