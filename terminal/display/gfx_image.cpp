/*
 * Reads two packed image layouts, draws them or bare bitmaps into a context, and shifts rectangles
 * of a context in place. A first byte of 0 means a 3-byte header and 1-bit rows; 1 means a 10-byte
 * header, an optional colour table and rows of 1, 2, 4 or 8 bits per pixel. Only GFX_ImageFits is
 * told the data's size, so it has to accept data of unknown length before the other readers see
 * it. An image is then drawn directly by GFX_DrawImage, or wrapped by GFX_InitImageContext as a
 * source for the copy routines.
 */
#include "terminal/display/gfx_image.h"

#include <cstring>

#include "terminal/display/gfx_copy.h"
#include "terminal/display/lcd_fonts.h"

namespace {
// Assembled from single bytes, so header fields need no alignment and read the same on any host
// byte order.
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

void Put(uint8_t* a, int kind, uint32_t v) {
  a[0] = uint8_t(v);
  if (kind == 2) a[1] = uint8_t(v >> 8);
}

// Writes a pixel of a row whose first pixel was addressable, when it lies inside the clip.
void PutIn(GFX_Context* ctx, int x, int y, uint32_t pixel) {
  int kind = 0;
  uint8_t* a = nullptr;
  if (GFX_PixelAddress(ctx, x, y, &kind, &a) && kind) Put(a, kind, pixel);
  else if (kind == 0) GFX_PutScreenPixel(ctx, x, y, pixel);
}

// Shared by GFX_DefaultColourTable and GFX_InitImageContext, so an index without an image table of
// its own gets the same colour through either.
const uint16_t kTable2[4] = {0x0000, 0xF81F, 0x07FF, 0xFFFF};
const uint16_t kTable4[16] = {0x0000, 0x001F, 0x07E0, 0x07FF, 0xF800, 0xF81F, 0xFFE0, 0xFFFF,
                              0x7BEF, 0x7BFF, 0x7FEF, 0x7FFF, 0xFBEF, 0xFBFF, 0xFBE0, 0xC618};
}  // namespace

// Leaves w and h untouched when it returns 0, so callers must test the result before using them.
int GFX_GetImageSize(const uint8_t* image, int* w, int* h) {
  if (!image) return 0;
  if (image[0] == 0) {
    *w = image[1];
    *h = image[2];
    return 1;
  }
  if (image[0] == 1) {
    *w = Le16(image + 2);
    *h = Le16(image + 4);
    return 1;
  }
  return 0;
}

// The result points to static storage and holds 2, 4 or 16 entries for depths 1, 2 and 4; any
// other depth gets the 256-entry table.
const uint16_t* GFX_DefaultColourTable(int depth) {
  static const uint16_t kTable1[2] = {0x0000, 0xFFFF};
  switch (depth) {
    case 1: return kTable1;
    case 2: return kTable2;
    case 4: return kTable4;
    default: return GFX_Expand332;
  }
}

// Accepts data that is at least as long as its header demands; trailing bytes are allowed. The
// length checks come before the header reads they protect, and the sum is 64-bit so that large
// dimensions cannot wrap.
int GFX_ImageFits(const uint8_t* image, uint32_t size) {
  if (!image || size < 3) return 0;
  uint64_t need;
  if (image[0] == 0) {
    need = 3 + uint64_t((image[1] + 7) / 8) * image[2];
  } else if (image[0] == 1) {
    if (size < 10) return 0;
    int depth = image[1], w = Le16(image + 2), h = Le16(image + 4), table = Le16(image + 8);
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return 0;
    // Pixels per row are rounded up to whole bytes: at depth 4 and w = 5, two pixels share a byte,
    // so 5 becomes 6 pixels, 24 bits, 3 bytes. GFX_InitImageContext rounds its line length the
    // same way, and the two must stay in step.
    uint64_t rowBits = uint64_t((w + 8 / depth - 1) / (8 / depth) * (8 / depth)) * uint64_t(depth);
    need = 10 + uint64_t(table) + rowBits / 8 * uint64_t(h);
  } else {
    return 0;
  }
  return need <= size ? 1 : 0;
}

// The context borrows the image's bytes, so the image must outlive it. A refused image returns 0
// before anything in ctx has been written.
int GFX_InitImageContext(GFX_Context* ctx, const uint8_t* image) {
  if (!ctx || !image) return 0;
  uint8_t* pixels;
  int w, h, depth, line;
  int32_t key = GFX_NO_KEY;
  const uint8_t* colours = nullptr;
  int colourCount = 0;
  if (image[0] == 0) {
    w = image[1];
    h = image[2];
    depth = 1;
    line = (w + 7) / 8 * 8;
    pixels = const_cast<uint8_t*>(image + 3);
  } else if (image[0] == 1) {
    depth = image[1];
    w = Le16(image + 2);
    h = Le16(image + 4);
    if (image[6] & 1) key = image[7];
    int tableSize = Le16(image + 8);
    // The table size is in bytes, four per colour with the fourth ignored. A table under two
    // colours is not used, yet its bytes are still skipped to reach the pixels. The cap of 256
    // keeps the fill loop inside colorTable.
    if (tableSize >= 8) {
      colours = image + 10;
      colourCount = tableSize / 4 > 256 ? 256 : tableSize / 4;
    }
    pixels = const_cast<uint8_t*>(image + 10 + tableSize);
    switch (depth) {
      case 1: line = (w + 7) / 8 * 8; break;
      case 2: line = (w + 3) / 4 * 4; break;
      case 4: line = (w + 1) / 2 * 2; break;
      case 8: line = w; break;
      default: return 0;
    }
  } else {
    return 0;
  }
  // The context only reads these pixels (as a copy source); it never draws into an image.
  GFX_InitContext(ctx, w, h, line, depth, pixels);
  ctx->keyColor = key;
  if (colours) {
    for (int i = 0; i < colourCount; ++i)
      ctx->colorTable[i] = uint16_t(GFX_RGB565(colours[4 * i], colours[4 * i + 1], colours[4 * i + 2]));
  } else if (depth == 1) {
    ctx->colorTable[0] = 0x0000;
    ctx->colorTable[1] = 0xFFFF;
  } else if (depth == 2) {
    std::memcpy(ctx->colorTable, kTable2, sizeof kTable2);
  } else if (depth == 4) {
    std::memcpy(ctx->colorTable, kTable4, sizeof kTable4);
  } else {
    // Only depth 8 arrives here, since the switch above turned other depths away.
    std::memcpy(ctx->colorTable, GFX_Expand332, sizeof GFX_Expand332);
  }
  return 1;
}

// maxW and maxH crop an image of type 1; type 0 takes its size from the header alone. Type 1 is
// drawn at depths 1 and 8, and other depths return 0.
int GFX_DrawImage(GFX_Context* ctx, int x, int y, int maxW, int maxH, const uint8_t* image) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !image) return 0;
  if (image[0] == 0)
    return GFX_DrawMono(ctx, x, y, image[1], image[2], ctx->fgColor, ctx->bgColor, image + 3, (image[1] + 7) / 8);
  if (image[0] != 1) return 0;
  int width = Le16(image + 2), height = Le16(image + 4);
  int w = maxW < width ? maxW : width, h = maxH < height ? maxH : height;
  // With the flag set, background pixels are left as they are; otherwise they take the context's
  // background colour.
  int32_t bg = (image[6] & 1) ? GFX_NO_COLOR : ctx->bgColor;
  const uint8_t* rows = image + 10 + Le16(image + 8);
  // The row stride comes from the full width, not the cropped w, so each row still starts at its
  // own first byte. The colours are the context's, not those of an image table.
  if (image[1] == 1) return GFX_DrawMono(ctx, x, y, w, h, ctx->fgColor, bg, rows, (width + 7) / 8);
  if (image[1] == 8) return GFX_Draw8Bit(ctx, x, y, w, h, image[7], bg, rows, width);
  return 0;
}

// Draws set bits in fg and clear bits in bg, either of which may be GFX_NO_COLOR. If a row's first
// pixel cannot be addressed it returns 0, and rows already drawn stay.
int GFX_DrawMono(GFX_Context* ctx, int x, int y, int width, int height, int32_t fg, int32_t bg, const uint8_t* bits,
                 int bytesPerRow) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !bits) return 0;
  if (height > ctx->height - y) height = ctx->height - y;
  if (width > ctx->width - x) width = ctx->width - x;
  if (height < 0 || width < 0) return 0;
  // Rows are cut at the clip rectangle's right edge as well as at the bitmap's.
  int visible = width;
  if (x + visible - 1 > ctx->clipRight) visible = ctx->clipRight - x + 1;
  uint32_t fp = GFX_ColorToPixel(fg, ctx), bp = GFX_ColorToPixel(bg, ctx);
  for (int i = 0; i < height; ++i) {
    int kind = 0;
    uint8_t* a = nullptr;
    if (!GFX_PixelAddress(ctx, x, y + i, &kind, &a)) return 0;
    if (!kind && !GFX_IsLowDepthScreen(ctx)) continue;
    const uint8_t* row = bits + i * bytesPerRow;
    for (int j = 0; j < visible; ++j, a += kind) {
      // The leftmost pixel is the top bit: column 10 is byte 1 shifted right by 5.
      bool set = (row[j / 8] >> (7 - (j & 7))) & 1;
      if (set ? fg == GFX_NO_COLOR : bg == GFX_NO_COLOR) continue;
      if (kind) Put(a, kind, set ? fp : bp);
      else GFX_PutScreenPixel(ctx, x + j, y + i, set ? fp : bp);
    }
  }
  return 1;
}

// Wraps the bits in a temporary 1-bit context with a two-entry table and lets GFX_StretchCopy
// scale it. The factors are in sixteenths: width 8 with sx16 = 24 covers 12 columns.
int GFX_DrawMonoScaled(GFX_Context* ctx, int x, int y, int width, int height, int32_t fg, int32_t bg,
                       const uint8_t* bits, int bytesPerRow, int sx16, int sy16) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !bits) return 0;
  GFX_Context tmp;
  GFX_InitContext(&tmp, width, height, bytesPerRow * 8, 1, const_cast<uint8_t*>(bits));
  int32_t key = GFX_NO_KEY;
  uint16_t t0 = uint16_t(bg), t1 = uint16_t(fg);
  if (bg == GFX_NO_COLOR) {
    // An omitted colour is replaced by a key that must differ from the colour still drawn, or that
    // one would vanish too. Flipping the lowest bit ensures this: fg 0xFFFF gives key 0xFFFE,
    // which clear bits then select and the copy skips. With both omitted, both entries equal key 0
    // and nothing is drawn.
    key = fg == GFX_NO_COLOR ? 0 : (fg ^ 1) & 0xFFFF;
    t0 = uint16_t(key);
  }
  if (fg == GFX_NO_COLOR) {
    if (key == GFX_NO_KEY) key = (bg ^ 1) & 0xFFFF;
    t1 = uint16_t(key);
  }
  tmp.colorTable[0] = t0;
  tmp.colorTable[1] = t1;
  tmp.keyColor = key;
  return GFX_StretchCopy(&tmp, ctx, tmp.colorTable, 0, 0, width - 1, height - 1, x, y, x + width * sx16 / 16 - 1,
                         y + height * sy16 / 16 - 1);
}

int GFX_DrawMonoSlanted(GFX_Context* ctx, int x, int y, int width, int height, int32_t fg, int32_t bg,
                        const uint8_t* bits, int bytesPerRow, int repeatX, int repeatY) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !bits) return 0;
  if (height > ctx->height - y) height = ctx->height - y;
  if (width > ctx->width - x) width = ctx->width - x;
  if (height < 0 || width < 0) return 0;
  if (repeatX < 1) repeatX = 1;
  if (repeatY < 1) repeatY = 1;
  int rows = height * repeatY;
  if (rows > ctx->height - y) rows = ctx->height - y;
  int visible = width;
  if (repeatX > 1) {
    // Counted in source pixels: with clipRight 99, x = 90 and repeatX 3, ten free columns hold
    // three whole source pixels.
    int v = (ctx->clipRight + 1 - x) / repeatX;
    if (v < visible) visible = v;
  } else if (ctx->clipRight + 1 - x < visible) {
    visible = ctx->clipRight + 1 - x;
  }
  uint32_t fp = GFX_ColorToPixel(fg, ctx), bp = GFX_ColorToPixel(bg, ctx);
  // The slant moves one column left every four rows. For 16 rows dx starts at x + 4 and drops at
  // once, so rows 0 to 3 sit at x + 3 and rows 12 to 15 at x.
  int dx = x + rows / 4;
  for (int k = 0; k < rows; ++k) {
    // Must precede the skips below, so that rows outside the clip still advance the slant.
    if (k % 4 == 0) --dx;
    int kind = 0;
    uint8_t* a = nullptr;
    if (y + k < ctx->clipTop || !GFX_PixelAddress(ctx, dx, y + k, &kind, &a)) continue;
    if (!kind && !GFX_IsLowDepthScreen(ctx)) continue;
    const uint8_t* row = bits + (k / repeatY) * bytesPerRow;
    for (int j = 0; j < visible; ++j) {
      bool set = (row[j / 8] >> (7 - (j & 7))) & 1;
      if (set ? fg == GFX_NO_COLOR : bg == GFX_NO_COLOR) continue;
      // The limit in visible was measured from x, not from the shifted dx, so PutIn looks up every
      // pixel by itself.
      for (int r = 0; r < repeatX; ++r) PutIn(ctx, dx + j * repeatX + r, y + k, set ? fp : bp);
    }
  }
  return 1;
}

// A negative transparentIndex turns the transparency test off. Pixels with that index take
// keyColour, or stay untouched when it is GFX_NO_COLOR. A row that cannot be addressed ends the
// drawing but still returns 1.
int GFX_Draw8Bit(GFX_Context* ctx, int x, int y, int width, int height, int transparentIndex, int32_t keyColour,
                 const uint8_t* pixels, int stride) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !pixels) return 0;
  if (height > ctx->height - y) height = ctx->height - y;
  if (width > ctx->width - x) width = ctx->width - x;
  if (height < 0 || width < 0) return 0;
  int visible = width;
  if (x + visible - 1 > ctx->clipRight) visible = ctx->clipRight - x + 1;
  uint32_t keyPixel = GFX_ColorToPixel(keyColour, ctx);
  for (int i = 0; i < height; ++i) {
    int kind = 0;
    uint8_t* a = nullptr;
    if (!GFX_PixelAddress(ctx, x, y + i, &kind, &a)) return 1;
    if (!kind && !GFX_IsLowDepthScreen(ctx)) continue;
    const uint8_t* row = pixels + i * stride;
    for (int j = 0; j < visible; ++j, a += kind) {
      uint8_t v = row[j];
      if (transparentIndex >= 0 && v == transparentIndex) {
        if (keyColour == GFX_NO_COLOR) continue;
        if (kind) Put(a, kind, keyPixel);
        else GFX_PutScreenPixel(ctx, x + j, y + i, keyPixel);
        continue;
      }
      // An 8-bit context stores the source byte unchanged; a 16-bit one stores its colour from
      // GFX_Expand332.
      if (kind) Put(a, kind, kind == 1 ? v : GFX_Expand332[v]);
      else GFX_PutScreenPixel(ctx, x + j, y + i, GFX_ColorToPixel(GFX_Expand332[v], ctx));
    }
  }
  return 1;
}

// Positive dy moves the content down. The rows uncovered keep their old pixels, which the caller
// has to repaint. Contexts without byte-wise pixels are left alone.
void GFX_ScrollVert(GFX_Context* ctx, int x1, int y1, int x2, int y2, int dy) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !ctx->pixels || dy == 0) return;
  if (x1 > x2) GFX_Swap(&x1, &x2);
  if (y1 > y2) GFX_Swap(&y1, &y2);
  GFX_Clamp(&x1, 0, ctx->width - 1);
  GFX_Clamp(&x2, 0, ctx->width - 1);
  GFX_Clamp(&y1, 0, ctx->height - 1);
  GFX_Clamp(&y2, 0, ctx->height - 1);
  int kind = 0;
  uint8_t* start = nullptr;
  if (!GFX_PixelAddress(ctx, x1, y1, &kind, &start) || !kind) return;
  size_t bytes = size_t(x2 - x1 + 1) * size_t(kind);
  int pitch = ctx->lineLength * kind;
  if (dy > 0) {
    // Runs from the bottom up so that a row is read before it is overwritten: for rows 0 to 9 and
    // dy = 2, 9 takes 7, 8 takes 6, down to 2 taking 0. The upward case runs the other way for the
    // same reason.
    for (int y = y2; y - dy >= y1; --y) std::memmove(start + (y - y1) * pitch, start + (y - dy - y1) * pitch, bytes);
  } else {
    for (int y = y1; y - dy <= y2; ++y) std::memmove(start + (y - y1) * pitch, start + (y - dy - y1) * pitch, bytes);
  }
}

void GFX_ScrollHorz(GFX_Context* ctx, int x1, int y1, int x2, int y2, int dx) {
  GFX_NoteScreenWrite(ctx);
  if (!ctx || !ctx->pixels || dx == 0) return;
  if (x1 > x2) GFX_Swap(&x1, &x2);
  if (y1 > y2) GFX_Swap(&y1, &y2);
  GFX_Clamp(&x1, 0, ctx->width - 1);
  GFX_Clamp(&x2, 0, ctx->width - 1);
  GFX_Clamp(&y1, 0, ctx->height - 1);
  GFX_Clamp(&y2, 0, ctx->height - 1);
  int span = x2 - x1 + 1;
  // A shift as wide as the rectangle leaves nothing to move, and going on would turn a negative
  // count into a huge size_t.
  if (dx >= span || -dx >= span) return;
  int kind = 0;
  uint8_t* start = nullptr;
  if (!GFX_PixelAddress(ctx, x1, y1, &kind, &start) || !kind) return;
  int pitch = ctx->lineLength * kind;
  int moved = span - (dx > 0 ? dx : -dx);
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = start + (y - y1) * pitch;
    // Source and target overlap within the row, hence memmove. Columns 10 to 19 with dx = 3 move
    // seven pixels, 10 to 16 onto 13 to 19, and 10 to 12 keep their old content.
    if (dx > 0) std::memmove(row + dx * kind, row, size_t(moved) * size_t(kind));
    else std::memmove(row, row - dx * kind, size_t(moved) * size_t(kind));
  }
}
