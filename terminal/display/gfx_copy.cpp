/*
 * Moves pixels from one drawing context to another, either one to one or scaled by taking the
 * nearest lower source pixel. RowStart and SourceValue turn a source position into an index or a
 * 16-bit pixel, a colour table turns an index into RGB 5-6-5, and Put stores the result at an
 * address obtained from GFX_PixelAddress. The unscaled copy between equal depths leaves out the
 * colour step and moves raw pixel values, so neither colour table is consulted there.
 */
#include "terminal/display/gfx_copy.h"

#include <cstring>

namespace {
// First byte of a stored row of a context (the origin applies to screen views).
const uint8_t* RowStart(const GFX_Context* c, int y) {
  int oy = c->ownsPixels ? 0 : c->originY;
  return c->pixels + (y + oy) * c->rowBytes;
}
int ColumnOffset(const GFX_Context* c) { return c->ownsPixels ? 0 : c->originX; }

// The value a source pixel selects: for 1-, 4- and 8-bit sources its index, for 16 bits the pixel.
uint32_t SourceValue(const GFX_Context* s, const uint8_t* row, int x) {
  // The origin is added before the bit arithmetic because it can change the byte and bit: column 3
  // with originX 6 becomes 9, read from byte 1 with a shift of 6.
  x += ColumnOffset(s);
  switch (s->bitsPerPixel) {
    case 1: return (row[x / 8] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 8: return row[x];
    default: return uint32_t(row[2 * x] | row[2 * x + 1] << 8);
  }
}

void Put(uint8_t* a, int kind, uint32_t v) {
  a[0] = uint8_t(v);
  // Low byte first, the same order in which SourceValue reads a 16-bit pixel.
  if (kind == 2) a[1] = uint8_t(v >> 8);
}
}  // namespace

int GFX_CopyContext(const GFX_Context* src, GFX_Context* dst, int x1, int y1, int x2, int y2) {
  GFX_NoteScreenWrite(dst);
  if (!src || !dst) return 0;
  int dk = 0, sk = 0;
  uint8_t* da = nullptr;
  uint8_t* sa = nullptr;
  // The source address only proves that the source can be read; rows are located through RowStart.
  if (!GFX_PixelAddress(dst, x1, y1, &dk, &da) || !GFX_PixelAddress(src, 0, 0, &sk, &sa)) return 0;
  // The size shrinks step by step: x1 = 90, x2 = 129 asks for 40 columns, a source 32 wide leaves
  // 32, a destination 100 wide leaves 10, and clipRight 95 leaves 6.
  int rows = y2 - y1 + 1, cols = x2 - x1 + 1;
  GFX_Clamp(&rows, 0, src->height);
  GFX_Clamp(&rows, 0, dst->height - y1);
  GFX_Clamp(&cols, 0, src->width);
  GFX_Clamp(&cols, 0, dst->width - x1);
  // Writes stay inside the destination's clip rectangle.
  GFX_Clamp(&rows, 0, dst->clipBottom - y1 + 1);
  GFX_Clamp(&cols, 0, dst->clipRight - x1 + 1);
  if (cols <= 0) return 0;
  int db = dst->bitsPerPixel, sb = src->bitsPerPixel;
  bool pairOk = db == sb || (db == 16 && (sb == 1 || sb == 4 || sb == 8)) || (db == 8 && (sb == 1 || sb == 16));
  if (!pairOk) return 0;
  for (int r = 0; r < rows; ++r) {
    uint8_t* drow = da + r * dst->rowBytes;
    const uint8_t* srow = RowStart(src, r);
    if (db == sb) {
      if (db >= 8) {
        std::memcpy(drow, srow + ColumnOffset(src) * (sb / 8), size_t((db * cols + 7) / 8));
      } else {
        for (int c = 0; c < cols; ++c) {
          // Sub-byte depths: copy pixel by pixel so that a destination not on a byte edge stays right.
          uint32_t v = SourceValue(src, srow, c);
          int dx = x1 + c + ColumnOffset(dst);
          // Steps back from the byte of x1 to the row's start, then on to the byte of dx. At 4 bpp
          // with x1 = 3, no origin and c = 2, dx is 5: minus 1 plus 2 bytes, low nibble.
          uint8_t* b = drow - (x1 + ColumnOffset(dst)) * db / 8 + dx * db / 8;
          if (db == 1) {
            uint8_t m = uint8_t(0x80 >> (dx & 7));
            *b = uint8_t(v ? *b | m : *b & ~m);
          } else {
            *b = uint8_t((dx & 1) ? (*b & 0xF0) | v : (*b & 0x0F) | v << 4);
          }
        }
      }
      continue;
    }
    for (int c = 0; c < cols; ++c) {
      uint32_t v = SourceValue(src, srow, c);
      uint32_t out;
      // Equal depths were handled above, so a 16-bit destination has an indexed source here.
      if (db == 16) out = src->colorTable[v & 0xFF];
      else if (sb == 1) out = GFX_RGB565To332(src->colorTable[v]);
      else out = GFX_RGB565To332(uint16_t(v));
      Put(drow + c * dk, dk, out);
    }
  }
  return 1;
}

int GFX_StretchCopy(const GFX_Context* src, GFX_Context* dst, const uint16_t* table, int sx1, int sy1, int sx2,
                    int sy2, int dx1, int dy1, int dx2, int dy2) {
  GFX_NoteScreenWrite(dst);
  if (!src || !dst || !src->pixels) return 0;
  if (!table) table = src->colorTable;
  // A defaulted corner may lie past the edge; for the source the clamps below pull it back, for
  // the destination only the drawn part is cut.
  if (sx2 < 0) sx2 = sx1 + src->width - 1;
  if (sy2 < 0) sy2 = sy1 + src->height - 1;
  if (dx2 < 0) dx2 = dx1 + dst->width - 1;
  if (dy2 < 0) dy2 = dy1 + dst->height - 1;
  // The source rectangle is held inside the source bitmap on all four edges.
  GFX_Clamp(&sx1, 0, src->width - 1);
  GFX_Clamp(&sy1, 0, src->height - 1);
  // The lower bound of -1 lets a rectangle wholly left of the bitmap come out empty: width 100 and
  // sx1 = -150 give sx2 = -51, clamped to -1, so sw is 0 and the copy is refused.
  GFX_Clamp(&sx2, -1, src->width - 1);
  GFX_Clamp(&sy2, -1, src->height - 1);
  int sw = sx2 - sx1 + 1, sh = sy2 - sy1 + 1, dw = dx2 - dx1 + 1, dh = dy2 - dy1 + 1;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
  int db = dst->bitsPerPixel, sb = src->bitsPerPixel;
  // A view of the LCD at 1 or 4 bpp takes every source as colours, pixel by pixel.
  const bool lowScreen = GFX_IsLowDepthScreen(dst);
  bool pairOk = (db == 16 && (sb == 1 || sb == 4 || sb == 8 || sb == 16)) || (db == 8 && sb == 1) ||
                (db == 1 && sb == 1) || (lowScreen && (sb == 1 || sb == 4 || sb == 8 || sb == 16));
  if (!pairOk) return 0;
  if (db == 1 && !lowScreen) return 1;
  // Only the loop limits are cut to the clip; the scale below still divides by dw and dh, so
  // clipping does not squeeze the picture.
  int drawW = dw, drawH = dh;
  if (dx1 + drawW - 1 > dst->clipRight) drawW = dst->clipRight - dx1 + 1;
  if (dy1 + drawH - 1 > dst->clipBottom) drawH = dst->clipBottom - dy1 + 1;
  bool keyed = src->keyColor != GFX_NO_KEY;
  uint32_t key = uint32_t(src->keyColor);
  for (int i = 0; i < drawH; ++i) {
    int dk = 0, sk = 0;
    uint8_t* da = nullptr;
    uint8_t* sa = nullptr;
    if (!GFX_PixelAddress(dst, dx1, dy1 + i, &dk, &da) || (!dk && !lowScreen)) continue;
    // With sh = 8 and dh = 12, rows 0 to 5 read source rows 0, 0, 1, 2, 2, 3. The 64-bit product
    // keeps large sizes from overflowing.
    int sy = sy1 + int(int64_t(i) * sh / dh);
    if (!GFX_PixelAddress(src, sx1, sy, &sk, &sa)) continue;
    const uint8_t* srow = RowStart(src, sy);
    for (int j = 0; j < drawW; ++j) {
      int p = int(int64_t(j) * sw / dw);
      uint32_t v = SourceValue(src, srow, sx1 + p);
      uint32_t colour = sb == 16 ? v : table[v & 0xFF];
      if (keyed) {
        // A 4-bit source is keyed by palette index, the other depths by the colour after the table
        // lookup. GFX_DrawMonoScaled relies on the latter for its 1-bit source.
        uint32_t compared = sb == 4 ? v : colour;
        if (compared == key) continue;
      }
      if (!dk) GFX_PutScreenPixel(dst, dx1 + j, dy1 + i, GFX_ColorToPixel(int32_t(colour & 0xFFFF), dst));
      else Put(da + j * dk, dk, db == 8 ? GFX_RGB565To332(uint16_t(colour)) : colour);
    }
  }
  return 1;
}
