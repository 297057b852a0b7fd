/*
 * Draws points, patterned lines, boxes, ellipses and paths into a context that stands for either a
 * caller's bitmap or the LCD frame buffer. Shapes are broken down into rows, columns or single
 * points; GFX_ColorToPixel turns a 5-6-5 colour into the stored pixel value, and GFX_PixelAddress
 * applies the clip and finds the bytes. A screen of 1 or 4 bits per pixel shares bytes between
 * pixels and is written through GFX_PutScreenPixel instead. Screen contexts depend on the shared
 * LcdState, and a context must be initialised before anything is drawn with it.
 */
#include "terminal/display/gfx_context.h"

#include <cstring>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"

// GFX_ISin mirrors the first 256 entries into the other three quarters of the circle. Its indexes
// stop at 255, where the table holds the full 32767.
const int32_t GFX_SineTable[257] = {
    // Quarter circle in 256 steps, amplitude 32767: rounded 32767 x sin(2 pi i / 1024), except six
    // entries whose fraction lies just below one half and the last four, which keep the values the
    // terminal has always used. The script's isin() reads the same table.
0, 201, 402, 603, 804, 1005, 1206, 1407, 1608, 1809, 2009, 2210,
2410, 2611, 2811, 3012, 3212, 3412, 3612, 3811, 4011, 4211, 4410, 4609,
4808, 5007, 5205, 5404, 5602, 5800, 5998, 6195, 6393, 6590, 6786, 6983,
7179, 7375, 7571, 7767, 7962, 8157, 8351, 8545, 8739, 8933, 9126, 9319,
9512, 9704, 9896, 10087, 10278, 10469, 10659, 10849, 11039, 11228, 11417, 11605,
11793, 11980, 12167, 12353, 12539, 12725, 12910, 13095, 13279, 13462, 13645, 13828,
14010, 14191, 14372, 14553, 14732, 14912, 15091, 15269, 15446, 15623, 15800, 15976,
16151, 16325, 16499, 16673, 16846, 17018, 17189, 17360, 17530, 17700, 17869, 18037,
18204, 18371, 18537, 18703, 18868, 19032, 19195, 19357, 19519, 19680, 19841, 20000,
20159, 20317, 20475, 20631, 20787, 20942, 21096, 21250, 21403, 21554, 21705, 21856,
22005, 22154, 22301, 22448, 22594, 22739, 22884, 23027, 23170, 23312, 23452, 23592,
23731, 23870, 24007, 24143, 24279, 24413, 24547, 24680, 24812, 24942, 25072, 25201,
25329, 25456, 25582, 25708, 25832, 25955, 26077, 26198, 26319, 26438, 26556, 26674,
26790, 26905, 27019, 27133, 27245, 27356, 27466, 27575, 27683, 27790, 27896, 28001,
28105, 28208, 28310, 28411, 28510, 28609, 28706, 28803, 28898, 28992, 29085, 29177,
29268, 29358, 29447, 29535, 29621, 29706, 29791, 29874, 29956, 30037, 30117, 30195,
30273, 30349, 30424, 30498, 30571, 30643, 30714, 30783, 30852, 30919, 30985, 31050,
31113, 31176, 31237, 31297, 31356, 31414, 31470, 31526, 31580, 31633, 31685, 31736,
31785, 31833, 31880, 31926, 31971, 32014, 32057, 32098, 32137, 32176, 32213, 32250,
32285, 32318, 32351, 32382, 32412, 32441, 32469, 32495, 32521, 32545, 32567, 32589,
32609, 32628, 32646, 32663, 32678, 32692, 32705, 32717, 32728, 32737, 32745, 32752,
32756, 32760, 32766, 32767, 32766
};

namespace {
// Red is in the lowest three bits, green in the next three and blue in the top two, so 7 becomes
// 0xF800 and 255 becomes 0xFFFF. Each level keeps its own top bits, which lets GFX_RGB565To332
// turn an expanded colour back into the same byte.
constexpr uint16_t Expand(int v) {
  constexpr uint8_t r5[8] = {0, 4, 8, 13, 17, 22, 26, 31};
  constexpr uint8_t g6[8] = {0, 8, 17, 26, 35, 44, 53, 63};
  constexpr uint8_t b5[4] = {0, 10, 20, 31};
  return uint16_t(r5[v & 7] << 11 | g6[(v >> 3) & 7] << 5 | b5[(v >> 6) & 3]);
}
struct ExpandTable {
  uint16_t v[256];
  constexpr ExpandTable() : v{} {
    for (int i = 0; i < 256; ++i) v[i] = Expand(i);
  }
};
constexpr ExpandTable kExpand;

// Part bytes are rounded up: 13 pixels need 2 bytes at 1 bit and 7 bytes at 4 bits. The 0 for
// another depth makes GFX_InitContext report failure.
int RowBytes(int bpp, int lineLength) {
  switch (bpp) {
    case 1: return (lineLength + 7) / 8;
    case 4: return (lineLength + 1) / 2;
    case 8: return lineLength;
    case 16: return 2 * lineLength;
    default: return 0;
  }
}

// Writes one pixel value at an address of `kind` bytes per pixel.
inline void Put(uint8_t* a, int kind, uint32_t pixel) {
  if (kind == 1) {
    *a = uint8_t(pixel);
  } else {
    // Stored low byte first on any processor, and bytewise, so the address needs no alignment.
    a[0] = uint8_t(pixel);
    a[1] = uint8_t(pixel >> 8);
  }
}

// Plots a single pixel when it lies inside the clip rectangle.
inline void PutClipped(GFX_Context* ctx, int x, int y, uint32_t pixel) {
  int kind = 0;
  uint8_t* a = nullptr;
  // Kind 0 means either a rejected point or a pixel that shares its byte. The second branch can
  // take both, because GFX_PutScreenPixel tests the clip again.
  if (GFX_PixelAddress(ctx, x, y, &kind, &a) && kind) Put(a, kind, pixel);
  else if (kind == 0 && GFX_IsLowDepthScreen(ctx)) GFX_PutScreenPixel(ctx, x, y, pixel);
}

// A caller's bitmap can be drawn into at 8 or 16 bits only; 1 and 4 bits work for the screen
// alone.
bool Drawable(const GFX_Context* ctx) {
  return ctx && ctx->pixels && (ctx->bitsPerPixel == 8 || ctx->bitsPerPixel == 16 || GFX_IsLowDepthScreen(ctx));
}
}  // namespace

int GFX_IsLowDepthScreen(const GFX_Context* ctx) {
  return ctx && ctx->pixels && !ctx->ownsPixels && (ctx->bitsPerPixel == 1 || ctx->bitsPerPixel == 4);
}

void GFX_PutScreenPixel(GFX_Context* ctx, int x, int y, uint32_t pixel) {
  // The depth is compared with the LCD's current one, because a context set up under another depth
  // would address the wrong bits.
  if (!GFX_IsLowDepthScreen(ctx) || ctx->bitsPerPixel != LcdState.bpp || !GFX_PointInClip(ctx, x, y)) return;
  if (x < 0 || y < 0 || x >= ctx->width || y >= ctx->height) return;
  // Clip and size apply to the context's own coordinates; only then is the origin added and the
  // result tested against the LCD.
  x += ctx->originX;
  y += ctx->originY;
  if (x < 0 || y < 0 || x >= LcdState.width || y >= LcdState.height) return;
  LcdState.changed = 1;
  // Rows of the frame buffer as the LCD lays them out now (a window's context may be older).
  const int rowBytes = LCD_BytesPerRow();
  if (ctx->bitsPerPixel == 1) {
    uint8_t* b = ctx->pixels + y * rowBytes + x / 8;
    // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20. The other
    // seven pixels are kept.
    const uint8_t m = uint8_t(0x80 >> (x & 7));
    *b = uint8_t(pixel & 1 ? *b | m : *b & ~m);
  } else {
    // An even x uses the high half of the byte and an odd x the low half, and the neighbour's half
    // is kept.
    uint8_t* b = ctx->pixels + y * rowBytes + x / 2;
    *b = uint8_t((x & 1) ? (*b & 0xF0) | (pixel & 15) : (*b & 0x0F) | (pixel & 15) << 4);
  }
}

// The macros spell out all 256 entries from kExpand as constants, so the table is filled before
// any code runs.
const uint16_t GFX_Expand332[256] = {
#define E(i) kExpand.v[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

// With null pixels the context means the screen and takes its depth from LcdState, whatever was
// passed in. ownsPixels marks a caller's bitmap; it does not mean that the memory is freed with
// the context.
int GFX_InitContext(GFX_Context* ctx, int width, int height, int lineLength, int bitsPerPixel, uint8_t* pixels) {
  if (!ctx) return 0;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->width = width;
  ctx->height = height;
  ctx->lineLength = lineLength;
  if (pixels) {
    ctx->ownsPixels = 1;
    ctx->bitsPerPixel = bitsPerPixel;
    ctx->pixels = pixels;
  } else {
    ctx->ownsPixels = 0;
    ctx->bitsPerPixel = LcdState.bpp;
    ctx->pixels = LcdState.buf1;
    LCD_MarkAllWritten();
    // At 1 and 4 bits the passed line length stays, as GFX_PutScreenPixel asks the LCD for the row
    // size itself.
    if (LcdState.bpp == 8 || LcdState.bpp == 16) ctx->lineLength = LcdState.pixelsPerRow;
  }
  ctx->rowBytes = RowBytes(ctx->bitsPerPixel, ctx->lineLength);
  ctx->clipLeft = 0;
  ctx->clipTop = 0;
  ctx->clipRight = width - 1;
  ctx->clipBottom = height - 1;
  ctx->keyColor = GFX_NO_KEY;
  ctx->font = LCD_BuiltinFont(8);
  ctx->flagA = ctx->flagB = 1;
  // Marks the context as initialised. MWin_CreateEdit looks for this value to tell whether a
  // record already holds a window.
  ctx->marker = GFX_MARKER;
  return ctx->rowBytes ? 1 : 0;
}

int GFX_InitScreenContext(GFX_Context* ctx) {
  // A null context may be passed here, since GFX_InitContext tests for it; the check below only
  // guards the fields that follow.
  int ok = GFX_InitContext(ctx, LcdState.width, LcdState.height, LcdState.pixelsPerRow, LcdState.bpp, nullptr);
  if (!ctx) return 0;
  ctx->fgColor = 0;
  ctx->bgColor = 0xFFFF;
  ctx->lineWidth = 1;
  ctx->linePattern = 0xFFFFFFFFu;
  return ok;
}

// Returns how many entries of targets were filled, from 0 to 2. Mode 3 gives buffer 1 with the
// foreground and buffer 2 with the background; mode 2 gives nothing when there is no second
// buffer.
int GFX_ScreenTargets(GFX_ScreenTarget targets[2]) {
  // What a foreground pixel becomes in buffer 1 and buffer 2 per draw mode: 'F' its colour,
  // 'B' the background colour, '-' the buffer is left alone.
  static const char kRule[14][3] = {"FF", "F-", "-F", "FB", "BF", "FB", "BB",
                                    "B-", "-B", "BB", "B-", "-B", "FB", "BF"};
  const LCD_State& s = LcdState;
  // A mode outside the table is treated as mode 0, which draws the foreground into both buffers.
  int mode = s.drawMode < 14 ? s.drawMode : 0;
  uint8_t* const buffers[2] = {s.buf1, s.twoBuffers ? s.buf2 : nullptr};
  LCD_MarkAllWritten();   // the targets are drawn into by the caller
  int n = 0;
  for (int b = 0; b < 2; ++b) {
    if (!buffers[b] || kRule[mode][b] == '-') continue;
    targets[n].pixels = buffers[b];
    targets[n].useBackground = kRule[mode][b] == 'B';
    ++n;
  }
  return n;
}

// A context holds no resources of its own (its pixels belong to the caller): nothing to release.
void GFX_ReleaseContext(GFX_Context*) {}

// The first corner is clamped before the second, which may then not lie before it: on a width of
// 100, 90 to 200 becomes 90 to 99. An area less than two pixels wide or high is refused with 0 and
// the old clip stays.
int GFX_SetClip(GFX_Context* ctx, int x1, int y1, int x2, int y2) {
  if (!ctx) return 0;
  GFX_Clamp(&x1, 0, ctx->width - 1);
  GFX_Clamp(&y1, 0, ctx->height - 1);
  GFX_Clamp(&x2, x1, ctx->width - 1);
  GFX_Clamp(&y2, y1, ctx->height - 1);
  if (x2 <= x1 || y2 <= y1) return 0;
  ctx->clipLeft = x1;
  ctx->clipTop = y1;
  ctx->clipRight = x2;
  ctx->clipBottom = y2;
  return 1;
}

void GFX_ResetClip(GFX_Context* ctx) {
  ctx->clipLeft = 0;
  ctx->clipTop = 0;
  ctx->clipRight = ctx->width - 1;
  ctx->clipBottom = ctx->height - 1;
}

int GFX_PointInClip(const GFX_Context* ctx, int x, int y) {
  return x >= ctx->clipLeft && x <= ctx->clipRight && y >= ctx->clipTop && y <= ctx->clipBottom;
}

// Moves a point onto the nearest edge instead of rejecting it. The second pair of clamps holds it
// inside the bitmap even if the clip was widened by hand.
void GFX_ClampToClip(const GFX_Context* ctx, int* x, int* y) {
  GFX_Clamp(x, ctx->clipLeft, ctx->clipRight);
  GFX_Clamp(y, ctx->clipTop, ctx->clipBottom);
  GFX_Clamp(x, 0, ctx->width - 1);
  GFX_Clamp(y, 0, ctx->height - 1);
}

// Returns 1 with kind 0 for 1 and 4 bits: the address is then only the byte that holds the pixel,
// and the caller must not write it whole. For 8 and 16 bits kind is the number of bytes per pixel.
int GFX_PixelAddress(const GFX_Context* ctx, int x, int y, int* kind, uint8_t** address) {
  GFX_NoteScreenWrite(ctx);
  *kind = 0;
  if (!ctx || !ctx->pixels || !GFX_PointInClip(ctx, x, y)) return 0;
  // The clip never reaches past the bitmap, but a caller may have widened it by hand.
  if (x < 0 || y < 0 || x >= ctx->width || y >= ctx->height) return 0;
  if (!ctx->ownsPixels) {
    x += ctx->originX;
    y += ctx->originY;
    if (x < 0 || y < 0 || x >= LcdState.width || y >= LcdState.height) return 0;
    LcdState.changed = 1;
  }
  switch (ctx->bitsPerPixel) {
    case 8: *address = ctx->pixels + x + y * ctx->lineLength; *kind = 1; return 1;
    // lineLength counts pixels, so the whole offset is doubled: x = 3, y = 2 on a line of 320 is
    // byte 1286.
    case 16: *address = ctx->pixels + 2 * (x + y * ctx->lineLength); *kind = 2; return 1;
    case 1: *address = ctx->pixels + y * ctx->rowBytes + x / 8; return 1;
    case 4: *address = ctx->pixels + y * ctx->rowBytes + x / 2; return 1;
    default: return 0;
  }
}

// Adding 128, about half of 255, rounds to the nearest level: red 128 becomes (3968 + 128) / 255 =
// 16. Out-of-range channels are clamped first so that they cannot run into each other's bits.
int32_t GFX_RGB565(int r, int g, int b) {
  GFX_Clamp(&r, 0, 255);
  GFX_Clamp(&g, 0, 255);
  GFX_Clamp(&b, 0, 255);
  return (((r * 31 + 128) / 255) & 31) << 11 | (((g * 63 + 128) / 255) & 63) << 5 | (((b * 31 + 128) / 255) & 31);
}

// Scales back to 0..255 with rounding by half the divisor: red level 16 gives 4096 / 31 = 132, and
// 31 gives exactly 255.
void GFX_SplitRGB565(int32_t c, int* r, int* g, int* b) {
  *r = (((c >> 11) & 31) * 255 + 16) / 31;
  *g = (((c >> 5) & 63) * 255 + 32) / 63;
  *b = ((c & 31) * 255 + 16) / 31;
}

uint8_t GFX_RGB565To332(uint16_t c) { return uint8_t(((c >> 13) & 7) | ((c >> 5) & 0x38) | ((c << 3) & 0xC0)); }

// The result is a pixel value for this context's depth and must not be passed on where a colour is
// expected, since it would be converted twice. A 16-bit context, or none, gets the colour
// unchanged.
uint32_t GFX_ColorToPixel(int32_t colour, const GFX_Context* ctx) {
  if (GFX_IsLowDepthScreen(ctx)) {
    // The screen's own pixel: on 1 bpp a set bit is shown dark, so dark colours set it; on 4 bpp
    // the nearest entry of the LCD palette.
    const uint16_t c = uint16_t(colour);
    if (ctx->bitsPerPixel == 4) return LCD_ColorToPalettePixel(c, 4);
    const int r = (c >> 11) * 255 / 31, g = ((c >> 5) & 63) * 255 / 63, b = (c & 31) * 255 / 31;
    // The weights add up to 1000, so the limit is half brightness: pure red gives 76245 and sets
    // the bit, pure green gives 149685 and clears it.
    return r * 299 + g * 587 + b * 114 < 128 * 1000 ? 1u : 0u;
  }
  if (ctx && (ctx->bitsPerPixel == 1 || ctx->bitsPerPixel == 4 || ctx->bitsPerPixel == 8))
    return GFX_RGB565To332(uint16_t(colour));
  return uint32_t(colour);
}

// Returns the old value so that the caller can restore it after drawing; the setters for the
// background, line width and pattern do the same. Without a context a fixed default comes back.
int32_t GFX_SetFgColor(GFX_Context* ctx, int32_t c) {
  if (!ctx) return 0;
  int32_t old = ctx->fgColor;
  ctx->fgColor = c;
  return old;
}
int32_t GFX_SetBgColor(GFX_Context* ctx, int32_t c) {
  if (!ctx) return 0xFFFF;
  int32_t old = ctx->bgColor;
  ctx->bgColor = c;
  return old;
}
void GFX_SetColors(GFX_Context* ctx, int32_t fg, int32_t bg) {
  if (!ctx) return;
  ctx->fgColor = fg;
  ctx->bgColor = bg;
}
void GFX_GetColors(const GFX_Context* ctx, int32_t* fg, int32_t* bg) {
  if (!ctx) return;
  if (fg) *fg = ctx->fgColor;
  if (bg) *bg = ctx->bgColor;
}
int32_t GFX_GetFgColor(const GFX_Context* ctx) { return ctx ? ctx->fgColor : 0; }
int32_t GFX_GetBgColor(const GFX_Context* ctx) { return ctx ? ctx->bgColor : 0xFFFF; }
int32_t GFX_SetLineWidth(GFX_Context* ctx, int32_t w) {
  if (!ctx) return 0;
  int32_t old = ctx->lineWidth;
  ctx->lineWidth = w;
  return old;
}
uint32_t GFX_SetLinePattern(GFX_Context* ctx, uint32_t p) {
  if (!ctx) return 0xFFFFFFFFu;
  uint32_t old = ctx->linePattern;
  ctx->linePattern = p;
  return old;
}

// The lower limit is applied last and wins when the limits cross: a range of 0 to -1 gives 0.
void GFX_Clamp(int* v, int min, int max) {
  if (*v > max) *v = max;
  if (*v < min) *v = min;
}

void GFX_Swap(int* a, int* b) {
  int t = *a;
  *a = *b;
  *b = t;
}

// A full turn is 1024 steps, so a + 256 gives the cosine. For a = 128 and amplitude 100 the table
// holds 23170 and the result is 71. The product is formed in 64 bits so that a large amplitude
// cannot overflow.
int32_t GFX_ISin(int a, int amplitude) {
  while (a < 0) a += 4096;
  // Four full turns are added at a time, which leaves the angle unchanged, and the mask then drops
  // whole turns.
  a &= 1023;
  int32_t v;
  if (a <= 255) v = GFX_SineTable[a];
  else if (a <= 511) v = GFX_SineTable[511 - a];
  else if (a <= 767) v = -GFX_SineTable[a - 512];
  else v = -GFX_SineTable[1023 - a];
  return int32_t((int64_t(amplitude) * v + 0x3FFF) / 0x7FFF);
}

void GFX_HLine(GFX_Context* ctx, int x, int y, int length, int32_t colour) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx) || colour == GFX_NO_COLOR) return;
  if (y < ctx->clipTop || y > ctx->clipBottom) return;
  if (x < ctx->clipLeft) {
    // The part left of the clip is cut off the length before x moves: with the clip at 10, a run
    // of 20 from x = 4 becomes 14 from x = 10.
    length -= ctx->clipLeft - x;
    x = ctx->clipLeft;
  }
  if (x + length - 1 > ctx->clipRight) length = ctx->clipRight - x + 1;
  int kind = 0;
  uint8_t* a = nullptr;
  // Only the first pixel is looked up; the rest of the row follows it in memory. A length used up
  // by the clipping ends here.
  if (length <= 0 || !GFX_PixelAddress(ctx, x, y, &kind, &a)) return;
  GFX_Clamp(&length, 0, ctx->width - x);
  uint32_t pixel = GFX_ColorToPixel(colour, ctx);
  // Pixels that share bytes are set one by one, each with its own clip and LCD test.
  if (!kind) {
    for (int i = 0; i < length; ++i) GFX_PutScreenPixel(ctx, x + i, y, pixel);
  } else if (kind == 1) {
    std::memset(a, int(pixel & 0xFF), size_t(length));
  } else {
    for (int i = 0; i < length; ++i, a += 2) Put(a, 2, pixel);
  }
}

void GFX_VLine(GFX_Context* ctx, int x, int y, int length, int32_t colour) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx) || colour == GFX_NO_COLOR) return;
  if (x < ctx->clipLeft || x > ctx->clipRight) return;
  if (y < ctx->clipTop) {
    length -= ctx->clipTop - y;
    y = ctx->clipTop;
  }
  if (y + length - 1 > ctx->clipBottom) length = ctx->clipBottom - y + 1;
  int kind = 0;
  uint8_t* a = nullptr;
  if (length <= 0 || !GFX_PixelAddress(ctx, x, y, &kind, &a)) return;
  GFX_Clamp(&length, 0, ctx->height - y);
  uint32_t pixel = GFX_ColorToPixel(colour, ctx);
  if (!kind) {
    for (int i = 0; i < length; ++i) GFX_PutScreenPixel(ctx, x, y + i, pixel);
    return;
  }
  // One row down is lineLength pixels, turned into bytes by the size of a pixel.
  int step = kind * ctx->lineLength;
  for (int i = 0; i < length; ++i, a += step) Put(a, kind, pixel);
}

// The pen is a square and takes a finished pixel value, not a colour. Its middle is off centre for
// even widths: width 2 covers offsets 0 to 1, width 4 covers -1 to 2.
void GFX_Dot(GFX_Context* ctx, int x, int y, int w, uint32_t pixel) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx)) return;
  if (w >= 5 && GFX_IsLowDepthScreen(ctx)) {
    for (int dy = -w / 2; dy <= (w + 1) / 2; ++dy)
      for (int dx = -w / 2; dx <= (w + 1) / 2; ++dx) GFX_PutScreenPixel(ctx, x + dx, y + dy, pixel);
    return;
  }
  if (w >= 5) {
    // GFX_FillRect converts a colour; at 8 bpp a pixel value is its own 3-3-2 colour's expansion.
    int32_t colour = ctx->bitsPerPixel == 8 ? GFX_Expand332[pixel & 0xFF] : int32_t(pixel & 0xFFFF);
    int x1 = x - w / 2, y1 = y - w / 2, x2 = x + (w + 1) / 2, y2 = y + (w + 1) / 2;
    // A fill clamps corners onto the clip edge; a pen wholly outside must not smear along it.
    if (x2 < ctx->clipLeft || x1 > ctx->clipRight || y2 < ctx->clipTop || y1 > ctx->clipBottom) return;
    GFX_FillRect(ctx, x1, y1, x2, y2, colour);
    return;
  }
  // A small pen is dropped when its centre is outside the clip; otherwise its pixels are clipped
  // one by one.
  if (!GFX_PointInClip(ctx, x, y)) return;
  int lo = w >= 3 ? -1 : 0;
  int hi = w <= 1 ? 0 : w == 2 ? 1 : w == 3 ? 1 : 2;
  for (int dy = lo; dy <= hi; ++dy)
    for (int dx = lo; dx <= hi; ++dx) PutClipped(ctx, x + dx, y + dy, pixel);
}

// Returns the pattern as the line left it. A caller can pass that on to the next segment with
// skipFirst set, so dashes run on and the shared point is not plotted twice. If the start lies
// outside the clip nothing is drawn and the pattern comes back unchanged.
uint32_t GFX_DrawLinePattern(GFX_Context* ctx, int x1, int y1, int x2, int y2, uint32_t pixel, uint32_t pattern,
                             int skipFirst) {
  GFX_NoteScreenWrite(ctx);
  int kind = 0;
  uint8_t* a = nullptr;
  if (!Drawable(ctx) || !GFX_PixelAddress(ctx, x1, y1, &kind, &a) || (!kind && !GFX_IsLowDepthScreen(ctx)))
    return pattern;
  int dx = x2 - x1, dy = y2 - y1;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  bool steep = ax < ay;
  int major = steep ? ay : ax, minor = steep ? ax : ay;
  int width = ctx->lineWidth;
  auto plot = [&](int x, int y) {
    if (width < 2) PutClipped(ctx, x, y, pixel);
    else GFX_Dot(ctx, x, y, width, pixel);
  };
  // Each point moves the pattern one bit to the right, and the new lowest bit decides whether the
  // point is drawn.
  auto rotate = [&](bool full) {
    uint32_t out = pattern & 1;
    pattern >>= 1;
    pattern |= full ? out << 31 : out << 15;
  };
  int x = x1, y = y1;
  if (!skipFirst) {
    rotate(true);
    if (pattern & 1) plot(x, y);
  }
  // The error term tells when to step on the shorter axis. From (0,0) to (4,2) it starts at 0 and
  // gives (1,1), (2,1), (3,2), (4,2). The loop runs once per step of the longer axis, so it ends
  // on the end point.
  int e = 2 * minor - major;
  for (int i = 0; i < major; ++i) {
    if (e >= 0) {
      if (steep) x += sx;
      else y += sy;
      e += 2 * (minor - major);
    } else {
      e += 2 * minor;
    }
    if (steep) y += sy;
    else x += sx;
    rotate(steep);
    if (pattern & 1) plot(x, y);
  }
  return pattern;
}

void GFX_Line(GFX_Context* ctx, int x1, int y1, int x2, int y2) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx)) return;
  ClipRect r;
  ClipRect_Set(&r, ctx->clipLeft, ctx->clipTop, ctx->clipRight, ctx->clipBottom);
  // Clipping moves the end points themselves, which gives GFX_DrawLinePattern the inside start it
  // needs. The pattern therefore begins at the clipped end, not at the original one.
  if (!ClipRect_ClipLine(&r, &x1, &y1, &x2, &y2)) return;
  GFX_DrawLinePattern(ctx, x1, y1, x2, y2, GFX_ColorToPixel(ctx->fgColor, ctx), ctx->linePattern, 0);
}

// The path is read as pairs of digits, x then y, each joined to the point before it; a space lifts
// the pen. Characters with no meaning are skipped. A width set with "/w" stays in the context
// after the call.
void GFX_DrawPath(GFX_Context* ctx, int left, int top, int right, int bottom, const char* path) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !path) return;
  bool down = false;
  int px = 0, py = 0;
  for (const char* p = path; *p;) {
    char c = *p;
    if (c >= '0' && c <= '9' && p[1] >= '0' && p[1] <= '9') {
      // Digits 0 to 9 span the box in ninths: between 10 and 100 the digit 5 lies at 60, and 9
      // hits the far edge exactly.
      int x = left + (c - '0') * (right - left) / 9, y = top + (p[1] - '0') * (bottom - top) / 9;
      if (down) GFX_DrawLinePattern(ctx, px, py, x, y, GFX_ColorToPixel(ctx->fgColor, ctx), ctx->linePattern, 0);
      px = x, py = y, down = true;
      p += 2;
    } else if (c == ' ') {
      down = false;
      ++p;
    } else if (c == '/') {
      if (!p[1]) break;
      if (p[1] == 'c') {
        // "/c" shrinks the box to a centred square for the points that follow: 90 wide and 30
        // high, from 0, becomes 30 to 60 across.
        int w = right - left, h = bottom - top;
        if (w < h) {
          top = (top + bottom - w) / 2;
          bottom = top + w;
        } else {
          left = (left + right - h) / 2;
          right = left + h;
        }
        p += 2;
      } else if (p[1] == 'w') {
        if (p[2] >= '1' && p[2] <= '9') {
          ctx->lineWidth = p[2] - '0';
          p += 3;
        } else {
          ++p;
        }
      } else {
        p += 2;
      }
    } else {
      ++p;
    }
  }
}

// Both corners belong to the area and may come in either order. They are moved onto the clip, so a
// caller whose area may lie wholly outside has to test that first, as GFX_Dot does.
void GFX_FillRect(GFX_Context* ctx, int x1, int y1, int x2, int y2, int32_t colour) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx) || colour == GFX_NO_COLOR) return;
  GFX_ClampToClip(ctx, &x1, &y1);
  GFX_ClampToClip(ctx, &x2, &y2);
  if (x1 > x2) GFX_Swap(&x1, &x2);
  if (y1 > y2) GFX_Swap(&y1, &y2);
  int w = x2 - x1 + 1;
  GFX_Clamp(&w, 0, ctx->width - x1);
  for (int y = y1; y <= y2; ++y) GFX_HLine(ctx, x1, y, w, colour);
}

// Unlike GFX_FillRect this needs the corners in order and draws nothing otherwise. The sides leave
// out the first and last row, which the horizontal lines already cover.
void GFX_FrameRect(GFX_Context* ctx, int x1, int y1, int x2, int y2, int32_t colour) {
  GFX_NoteScreenWrite(ctx);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  GFX_HLine(ctx, x1, y1, w, colour);
  GFX_HLine(ctx, x1, y2, w, colour);
  if (h > 2) {
    GFX_VLine(ctx, x1, y1 + 1, h - 2, colour);
    GFX_VLine(ctx, x2, y1 + 1, h - 2, colour);
  }
}

void GFX_FrameRoundRect(GFX_Context* ctx, int x1, int y1, int x2, int y2, int32_t colour) {
  GFX_NoteScreenWrite(ctx);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  // The four corner pixels are left out and one pixel diagonally inside each is set below. A width
  // of 2 or less makes these runs empty, which GFX_HLine ignores.
  GFX_HLine(ctx, x1 + 1, y1, w - 2, colour);
  GFX_HLine(ctx, x1 + 1, y2, w - 2, colour);
  if (h > 2) {
    GFX_VLine(ctx, x1, y1 + 1, h - 2, colour);
    GFX_VLine(ctx, x2, y1 + 1, h - 2, colour);
    GFX_HLine(ctx, x1 + 1, y1 + 1, 1, colour);
    GFX_HLine(ctx, x1 + 1, y2 - 1, 1, colour);
    GFX_HLine(ctx, x2 - 1, y1 + 1, 1, colour);
    GFX_HLine(ctx, x2 - 1, y2 - 1, 1, colour);
  }
}

void GFX_GradientRoundBox(GFX_Context* ctx, int x1, int y1, int x2, int y2, int r, int32_t top, int32_t bottom,
                          int32_t border) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx)) return;
  if (x1 > x2) GFX_Swap(&x1, &x2);
  if (y1 > y2) GFX_Swap(&y1, &y2);
  // The radius may not exceed half of either side, or opposite corners would overlap, nor 40, the
  // size of the profile.
  GFX_Clamp(&r, 0, (x2 - x1) / 2);
  GFX_Clamp(&r, 0, (y2 - y1) / 2);
  GFX_Clamp(&r, 0, 40);
  // Holds, from the outermost row inwards, how far the corner's arc reaches sideways. Radius 4
  // gives 2, 3, 4, 4, so the rows start 2, 1, 0 and 0 pixels in from the edge.
  int profile[40] = {};
  int f = r, k = 0, s = 0;
  for (int i = 0; i <= 256; ++i) {
    s = GFX_ISin(i, r);
    int c = GFX_ISin(i + 256, r);
    if (c < f) {
      // One angle step can pass several rows of a large arc, so each gets the current width.
      do {
        if (k < 40) profile[k++] = s;
        --f;
      } while (c < f);
    }
  }
  // Rows the walk did not reach take the last, widest value.
  for (; k < r; ++k) profile[k] = s;
  int tr = 0, tg = 0, tb = 0, br = 0, bg = 0, bb = 0;
  GFX_SplitRGB565(top, &tr, &tg, &tb);
  GFX_SplitRGB565(bottom, &br, &bg, &bb);
  for (int y = y1; y <= y2; ++y) {
    if (y < ctx->clipTop || y > ctx->clipBottom) continue;
    int l = 0;
    if (y - y1 < r) l = profile[y - y1];
    else if (y2 - y < r) l = profile[y2 - y];
    int left = l ? x1 + r - l : x1, right = l ? x2 - r + l : x2;
    int32_t colour = top;
    if (top != bottom) {
      // Runs from 0 in the first row to 1 in the last and mixes the colours channel by channel; a
      // box of one row uses the top colour instead of dividing by zero.
      float q = y2 > y1 ? float(y - y1) / float(y2 - y1) : 0.0f;
      colour = GFX_RGB565(int(br * q + (1 - q) * tr), int(bg * q + (1 - q) * tg), int(bb * q + (1 - q) * tb));
    }
    if (right >= left) GFX_HLine(ctx, left, y, right - left + 1, colour);
    if (border != GFX_NO_COLOR && right >= left) {
      // A visible border: the ends of every row, and the whole first and last row.
      if (y == y1 || y == y2) GFX_HLine(ctx, left, y, right - left + 1, border);
      GFX_HLine(ctx, left, y, 1, border);
      GFX_HLine(ctx, right, y, 1, border);
    }
  }
}

// Fills with the background colour, not the foreground. Each row takes its half width from the
// first angle at which the arc drops below it, and the rows above and below the centre are drawn
// as a pair. A missing ry makes a circle.
void GFX_FillEllipse(GFX_Context* ctx, int cx, int cy, int rx, int ry) {
  GFX_NoteScreenWrite(ctx);
  if (!Drawable(ctx) || ctx->bgColor == GFX_NO_COLOR) return;
  if (ry <= 0) ry = rx;
  int j = ry;
  for (int i = 0; i <= 256 && j >= 0; ++i) {
    int e = GFX_ISin(i, rx), f = GFX_ISin(i + 256, ry);
    // Once the full width is reached, -1 lets all remaining rows down to the centre be drawn at
    // that width.
    if (e == rx) f = -1;
    while (j > f) {
      int l = cx - e, r = cx + e;
      if (l < ctx->clipLeft) l = ctx->clipLeft;
      if (r > ctx->clipRight) r = ctx->clipRight;
      if (r >= l) {
        GFX_HLine(ctx, l, cy - j, r - l + 1, ctx->bgColor);
        // The centre row has no partner and is drawn once.
        if (j) GFX_HLine(ctx, l, cy + j, r - l + 1, ctx->bgColor);
      }
      --j;
    }
  }
}

// Draws the outline only, in the foreground colour. Each side starts with the context's line
// pattern afresh, so dashes do not run on round the corners.
void GFX_Triangle(GFX_Context* ctx, int x1, int y1, int x2, int y2, int x3, int y3) {
  GFX_NoteScreenWrite(ctx);
  GFX_Line(ctx, x1, y1, x2, y2);
  GFX_Line(ctx, x2, y2, x3, y3);
  GFX_Line(ctx, x3, y3, x1, y1);
}
