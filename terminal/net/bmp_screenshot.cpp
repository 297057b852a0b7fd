/*
 * Turns a rectangle of the simulated display into a complete BMP file in the caller's buffer.
 * BMP_WriteScreenshot checks the request against the display state, writes the header and colour
 * data, then takes the rows from bottom to top. Eight-bit output reads its rows through ReadRow8,
 * which brings both display depths to one 3-3-2 form, and RLE8 is tried first when asked for. If
 * compression fails or saves nothing, the same image area is written again uncompressed.
 */
#include "terminal/net/bmp_screenshot.h"

#include <cstring>
#include <vector>

#include "terminal/display/lcd_driver.h"

void BMP_PutU32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

void BMP_PutU16LE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

void BMP_Rgb565To8BitRow(const uint16_t* pixels, int n, uint8_t* out) {
  for (int i = 0; i < n; ++i) {
    // Keeps the top two blue bits in bits 7..6, three green bits in 5..3 and three red bits in
    // 2..0, the layout the palette below decodes. Pure red 0xF800 becomes 0x07, pure blue 0x001F
    // becomes 0xC0.
    uint32_t v = pixels[i];
    out[i] = uint8_t(((v * 8) & 0xC0) | ((v / 32) & 0x38) | (v / 8192));
  }
}

int32_t BMP_EncodeRle8Row(const uint8_t* row, int n, uint8_t* out, int last, int32_t capacity) {
  int32_t w = 0;
  int i = 0;
  while (i < n && capacity - w >= 2) {
    int rest = n - i;
    int m = rest - 1 < 255 ? rest - 1 : 255;
    // Asks for more than a run needs: with 300 pixels left it wants 258 bytes, so a nearly full
    // buffer gives -1 even where a two-byte run would fit.
    if (capacity - w < m + 3) return -1;
    int run = 1;
    while (run < m + 1 && run < 255 && row[i + run] == row[i]) ++run;
    // A lone pixel before a likely run goes out as a run of one: A B B becomes 1 A 2 B. Fewer than
    // three pixels must go this way too, because 0, 1 or 2 after a zero byte is an RLE8 escape,
    // not a block length.
    bool encoded = run >= 2 || rest < 3 ||
                   (row[i + 1] == row[i + 2] && (m < 3 || row[i + 3] == row[i + 1] || m < 4 || row[i + 3] == row[i + 4]));
    if (encoded) {
      out[w++] = uint8_t(run);
      out[w++] = row[i];
      i += run;
      continue;
    }
    // An absolute block grows until two equal pixels start what is likely a run worth encoding.
    int len = 3;
    int limit = m + 1 < 255 ? m + 1 : 255;
    while (len < limit) {
      int k = i + len;
      int left = n - k;
      if (left >= 2 && row[k] == row[k + 1] &&
          (left < 3 || row[k + 2] == row[k] || left < 4 || (left >= 5 && row[k + 3] != row[k + 4])))
        break;
      ++len;
    }
    if (capacity - w < len + 4) return -1;
    out[w++] = 0;
    out[w++] = uint8_t(len);
    memcpy(out + w, row + i, size_t(len));
    w += len;
    // An absolute block must end on a 16-bit boundary. All other output comes in pairs, so w is
    // odd here just when len is.
    if (w & 1) out[w++] = 0;
    i += len;
  }
  if (capacity - w < 3) return -1;
  out[w++] = 0;
  out[w++] = last ? 1 : 0;
  return w;
}

namespace {

// One display row as 8-bit pixels (converted from 16 bits when the display has them).
void ReadRow8(int x0, int y, int width, uint8_t* out, std::vector<uint16_t>& scratch) {
  if (LcdState.bpp == 8) {
    const uint8_t* src = LCD_GetPixelAddr(x0, y);
    if (src) memcpy(out, src, size_t(width));
    else memset(out, 0, size_t(width));
    return;
  }
  const uint16_t* src = LCD_GetPixelAddr16(x0, y);
  if (!src) return (void)memset(out, 0, size_t(width));
  memcpy(scratch.data(), src, size_t(width) * 2);
  BMP_Rgb565To8BitRow(scratch.data(), width, out);
}

}  // namespace

int32_t BMP_WriteScreenshot(uint8_t* buffer, int32_t capacity, int x0, int mode, int height, int width, int y0) {
  int depth = (mode & 3) == 2 ? 16 : 8;
  // The limit of 0x4000 keeps the sizes within int32_t: the largest 16-bit image takes 32768 *
  // 16384 = 536870912 bytes.
  if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) return 0;
  int32_t stride = (width * (depth / 8) + 3) & ~3;
  int32_t imageSize = stride * height;
  if (LcdState.bpp != 8 && LcdState.bpp != 16) return 0;
  // The frame buffer must hold the whole area; anything else would read past it.
  if (x0 < 0 || y0 < 0 || x0 + width > LcdState.width || y0 + height > LcdState.height) return 0;
  // 16-bit pixels are 5-6-5: a plain 16-bit bitmap means 5-5-5 to every reader, so the three channel
  // masks follow the header (bit-field compression) and the colours decode as the display shows them.
  int32_t headerSize = 54 + (depth == 8 ? 1024 : 12);
  int32_t total = headerSize + imageSize;
  // A null buffer serves as a size query. The uncompressed size is demanded even for RLE8, so the
  // fallback fits.
  if (!buffer || total > capacity) return -total;
  bool rle = depth == 8 && (mode & 1);

  memset(buffer, 0, size_t(headerSize));
  buffer[0] = 'B', buffer[1] = 'M';
  BMP_PutU32LE(buffer + 2, uint32_t(total));
  BMP_PutU32LE(buffer + 10, uint32_t(headerSize));
  BMP_PutU32LE(buffer + 14, 40);
  BMP_PutU32LE(buffer + 18, uint32_t(width));
  BMP_PutU32LE(buffer + 22, uint32_t(height));
  BMP_PutU16LE(buffer + 26, 1);
  BMP_PutU16LE(buffer + 28, uint16_t(depth));
  BMP_PutU32LE(buffer + 34, uint32_t(imageSize));
  BMP_PutU32LE(buffer + 46, depth == 8 ? 256 : 0);
  if (depth == 16) {
    BMP_PutU32LE(buffer + 30, 3);
    BMP_PutU32LE(buffer + 54, 0xF800);
    BMP_PutU32LE(buffer + 58, 0x07E0);
    BMP_PutU32LE(buffer + 62, 0x001F);
  }
  if (depth == 8) {
    for (int i = 0; i < 256; ++i) {
      uint8_t* e = buffer + 54 + 4 * i;
      e[0] = uint8_t(i & 0xC0), e[1] = uint8_t((i & 0x38) * 4), e[2] = uint8_t((i & 7) * 32), e[3] = 0;
    }
  }

  std::vector<uint16_t> scratch(static_cast<size_t>(width));
  std::vector<uint8_t> row(size_t(stride) + 8);
  uint8_t* image = buffer + headerSize;
  if (rle) {
    int32_t used = 0;
    bool ok = true;
    for (int y = y0 + height - 1; y >= y0 && ok; --y) {
      int32_t room = capacity - headerSize - used;
      if (room <= 8) {
        ok = false;
        break;
      }
      ReadRow8(x0, y, width, row.data(), scratch);
      int32_t w = BMP_EncodeRle8Row(row.data(), width, image + used, y == y0, room);
      if (w < 0) ok = false;
      else used += w;
      // Gives up once compression no longer saves anything. The header still describes the
      // uncompressed form then, since its compression and size fields are patched only on success.
      if (used >= imageSize) ok = false;
    }
    if (ok) {
      BMP_PutU32LE(buffer + 30, 1);
      BMP_PutU32LE(buffer + 34, uint32_t(used));
      BMP_PutU32LE(buffer + 2, uint32_t(headerSize + used));
      return headerSize + used;
    }
  }
  for (int y = y0 + height - 1; y >= y0; --y) {
    // Clearing first zeroes the padding and leaves a row black when the display gives no address
    // for it.
    uint8_t* out = image + int32_t(y0 + height - 1 - y) * stride;
    memset(out, 0, size_t(stride));
    if (depth == 8) {
      ReadRow8(x0, y, width, out, scratch);
    } else if (LcdState.bpp == 16) {
      const uint16_t* src = LCD_GetPixelAddr16(x0, y);
      for (int x = 0; src && x < width; ++x) BMP_PutU16LE(out + 2 * x, src[x]);
    } else {
      // An 8-bit display in 16-bit output: each 3-3-2 pixel widened to 5-6-5.
      const uint8_t* src = LCD_GetPixelAddr(x0, y);
      for (int x = 0; src && x < width; ++x) {
        uint32_t p = src[x];
        uint32_t r = (p & 7) * 31 / 7, g = ((p >> 3) & 7) * 63 / 7, b = (p >> 6) * 31 / 3;
        BMP_PutU16LE(out + 2 * x, uint16_t(r << 11 | g << 5 | b));
      }
    }
  }
  return total;
}
