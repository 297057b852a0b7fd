/*
 * Reads uncompressed BMP images from a drive file or from memory, converts them to the display's
 * icon formats and keeps them by name in one fixed block. Entries form a list in address order,
 * each with its header, an optional palette and its rows, top row first. A new entry goes behind
 * the last one; if it does not fit, the whole cache is emptied, so header and pixel pointers
 * handed out before must not be used after another load. SelectCachedBitmap passes an entry to the
 * LCD layer, the boot picture is reloaded by name when it was dropped, and DecodeBmpToRgb32 shares
 * the header checks but bypasses the cache.
 */
#include "terminal/display/bitmap_cache.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/file_path.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_images.h"

namespace {
// Aligned because entry structures are laid directly over these bytes.
alignas(8) uint8_t cache[BITMAP_CACHE_SIZE];
// Points into the cache, so it has to be cleared together with it.
IconHeader* bootPicture;
char bootName[76];
// There is a single converted palette: selecting another palette image overwrites the colours of
// the one selected before.
uint16_t cachedPalette565[256];

// Headers keep a handle of their pixel rows; the cache is one of the memories such handles name.
const int cacheMemory = APPL_RegisterIconMemory(cache, BITMAP_CACHE_SIZE);

// Rounded up to a multiple of 8, so that the pixel data and the next entry stay aligned; 100 bytes
// would become 104.
constexpr uint32_t kEntryHead = (sizeof(BitmapCacheEntry) + 7) & ~7u;
// Size of the row buffer in Load and so the limit for a file row: at 24 bits per pixel 341 pixels
// take exactly 1024 bytes, and 342 are refused.
constexpr uint32_t kMaxRowBytes = 1024;

// Where the BMP bytes come from: a file of a drive or a block in memory; every read is bounded by
// the length.
struct Source {
  PFS_FileCtrlBlock* file = nullptr;
  const uint8_t* data = nullptr;
  uint32_t length = 0;

  bool Read(uint32_t offset, void* target, uint32_t n) const {
    // Compared by subtraction, as offset + n could wrap around for offsets taken from a damaged
    // file.
    if (offset > length || n > length - offset) return false;
    if (data) {
      std::memcpy(target, data + offset, n);
      return true;
    }
    if (offset > uint32_t(INT32_MAX) || n > uint32_t(INT32_MAX)) return false;
    return PFS_Seek(file, int32_t(offset), 0) == int32_t(offset) && PFS_Read(file, target, int(n)) == int(n);
  }
};

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

BitmapCacheEntry* First() { return reinterpret_cast<BitmapCacheEntry*>(cache); }

// Asks for room for a whole entry head, not just for a start address inside the block.
bool InCache(const void* p) {
  auto a = reinterpret_cast<const uint8_t*>(p);
  return a >= cache && a + kEntryHead <= cache + BITMAP_CACHE_SIZE;
}

// Names longer than an entry can hold never match, because they are stored cut; the same goes for
// names whose first byte is above 127.
BitmapCacheEntry* Find(const char* name) {
  BitmapCacheEntry* e = First();
  while (InCache(e)) {
    uint8_t c = uint8_t(e->name[0]);
    if (c != 0 && c <= 127 && std::strncmp(e->name, name, sizeof e->name) == 0 && std::strlen(name) < sizeof e->name)
      return e;
    // Links have to lead upwards in memory, so the walk ends even if the chain is damaged.
    if (!e->next || e->next <= e) break;
    e = e->next;
  }
  return nullptr;
}

// Rows in the cache are rounded up to whole bytes only, without the four-byte padding of the file:
// 10 pixels at 1 bit take 2 bytes. An unknown format gives 0.
int BytesPerLine(int format, int width) {
  switch (format) {
    case 0: return (width + 7) / 8;
    case 1: return (width + 1) / 2;
    case 2: case 3: return width;
    case 4: return 2 * width;
    default: return 0;
  }
}

// Places a new entry of `bytes` data behind the last one; null when it does not fit.
BitmapCacheEntry* Allocate(uint32_t bytes, BitmapCacheEntry** previous) {
  uint32_t need = (kEntryHead + bytes + 7) & ~7u;
  if (need >= BITMAP_CACHE_SIZE) return nullptr;
  BitmapCacheEntry* e = First();
  *previous = nullptr;
  // An unnamed first entry without a successor is the sign of an empty cache, which
  // ClearBitmapCache produces by zeroing it.
  if (e->name[0] == 0 && e->next == nullptr) return e;
  while (e->next && e->next > e && InCache(e->next)) e = e->next;
  // The last entry ends behind its pixel rows.
  const IconHeader& h = e->header;
  // No entry stores its length, so it is worked out again from the header. Format, width and
  // height must therefore match what Load wrote, including the 1024 palette bytes.
  uint32_t used = uint32_t(BytesPerLine(h.type, h.width)) * uint32_t(h.height > 0 ? h.height : 0) +
                  (h.type == ICON_8BPP_PALETTE ? 1024 : 0);
  uint8_t* start = reinterpret_cast<uint8_t*>(e) + ((kEntryHead + used + 7) & ~7u);
  if (start + need > cache + BITMAP_CACHE_SIZE) return nullptr;
  *previous = e;
  return reinterpret_cast<BitmapCacheEntry*>(start);
}

struct BmpInfo {
  uint32_t pixelOffset;
  int width, height, bpp;
  uint32_t paletteOffset, paletteEntries, entrySize;
  uint8_t format;
  uint32_t fileRow;
};

// Accepts a file only if its palette and its pixel rows lie inside the source, which the later
// reads in DecodeBmpToRgb32 rely on without checks of their own. Compressed images and those with
// a negative height, whose rows would run from the top down, are refused.
bool ParseHeaders(const Source& src, BmpInfo& bi, uint32_t maxRowBytes = kMaxRowBytes) {
  uint8_t fh[14], dib[64];
  if (!src.Read(0, fh, 14) || fh[0] != 0x42 || fh[1] != 0x4D) return false;
  bi.pixelOffset = Le32(fh + 10);
  if (!src.Read(14, dib, 12)) return false;
  uint32_t headerSize = Le32(dib);
  uint32_t compression = 0, colorsUsed = 0;
  // The old short header has 16-bit sizes and palette entries of three bytes instead of four.
  if (headerSize == 12) {
    bi.width = int(Le16(dib + 4));
    bi.height = int(Le16(dib + 6));
    bi.bpp = int(Le16(dib + 10));
    bi.entrySize = 3;
  } else if (headerSize >= 40) {
    if (!src.Read(14, dib, 40)) return false;
    bi.width = int32_t(Le32(dib + 4));
    bi.height = int32_t(Le32(dib + 8));
    if (bi.width < 1 || bi.width > 1023 || bi.height < 1 || bi.height > 2047) return false;
    bi.bpp = int(Le16(dib + 14));
    compression = Le32(dib + 16);
    colorsUsed = Le32(dib + 32);
    bi.entrySize = 4;
  } else {
    return false;
  }
  if (bi.width < 1 || bi.height < 1 || compression != 0) return false;
  switch (bi.bpp) {
    case 1: bi.format = ICON_1BPP; break;
    case 4: bi.format = ICON_4BPP; break;
    case 8: bi.format = ICON_8BPP_PALETTE; break;
    case 16: case 24: case 32: bi.format = ICON_16BPP; break;
    default: return false;
  }
  bi.paletteOffset = 14 + headerSize;
  bi.paletteEntries = 0;
  if (bi.bpp <= 8) {
    // A colour count of 0 stands for the full palette of the depth. With 4 bits and a 40-byte
    // header, 16 entries of 4 bytes start at 54 and end at 118, which the pixel data must not
    // precede.
    bi.paletteEntries = colorsUsed ? colorsUsed : 1u << bi.bpp;
    if (bi.paletteEntries > 256) return false;
    uint32_t end = bi.paletteOffset + bi.paletteEntries * bi.entrySize;
    if (end > bi.pixelOffset || end > src.length) return false;
  }
  // File rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which gives 32 bytes.
  bi.fileRow = (uint32_t(bi.width) * uint32_t(bi.bpp) + 31) / 32 * 4;
  if (bi.fileRow < 1 || bi.fileRow > maxRowBytes) return false;
  // The offset is checked first so that the subtraction cannot go below 0, and the product is
  // formed in 64 bits so that it cannot wrap.
  if (bi.pixelOffset < 14 + headerSize || bi.pixelOffset > src.length ||
      uint64_t(bi.fileRow) * uint32_t(bi.height) > src.length - bi.pixelOffset)
    return false;
  return true;
}


// Builds the entry in place and gives it its name and its link only after the last row was read. A
// read error part way leaves an unnamed, unlinked head that Find cannot return and whose space the
// next load uses again.
IconHeader* Load(const char* name, const Source& src) {
  BmpInfo bi;
  if (!ParseHeaders(src, bi)) return nullptr;
  uint8_t palette[1024] = {};
  for (uint32_t i = 0; i < bi.paletteEntries; ++i) {
    uint8_t e[4] = {};
    if (!src.Read(bi.paletteOffset + i * bi.entrySize, e, bi.entrySize)) return nullptr;
    palette[i * 4] = e[0], palette[i * 4 + 1] = e[1], palette[i * 4 + 2] = e[2], palette[i * 4 + 3] = 0;
  }
  // In a two-colour image the bits are turned over if colour 0 is the darker one: black and white
  // sum to 0 and 765, so the bits are inverted and a set bit then stands for black.
  bool invert = bi.bpp == 1 && bi.paletteEntries >= 2 &&
                palette[0] + palette[1] + palette[2] < palette[4] + palette[5] + palette[6];
  uint32_t rowBytes = uint32_t(BytesPerLine(bi.format, bi.width));
  uint32_t pixelBytes = rowBytes * uint32_t(bi.height);
  // The palette takes its full 1024 bytes even if the file lists fewer colours, so that the rows
  // begin at a fixed distance behind it.
  uint32_t needed = pixelBytes + (bi.format == ICON_8BPP_PALETTE ? 1024 : 0);
  if (needed > BITMAP_CACHE_SIZE) return nullptr;
  BitmapCacheEntry* previous = nullptr;
  BitmapCacheEntry* e = Allocate(needed, &previous);
  if (!e) {
    // Nothing is dropped singly: the whole cache goes, the boot picture included, and the second
    // attempt starts at its beginning.
    ClearBitmapCache();
    e = Allocate(needed, &previous);
    if (!e) return nullptr;
  }
  std::memset(e, 0, kEntryHead);
  uint8_t* data = reinterpret_cast<uint8_t*>(e) + kEntryHead;
  if (bi.format == ICON_8BPP_PALETTE) {
    std::memcpy(data, palette, 1024);
    data += 1024;
  }
  bool ok = true;
  uint8_t row[kMaxRowBytes];
  for (int i = 0; i < bi.height && ok; ++i) {
    if (!src.Read(bi.pixelOffset + uint32_t(i) * bi.fileRow, row, bi.fileRow)) {
      ok = false;
      break;
    }
    // The file holds the bottom row first, so its row 0 goes to the last place.
    uint8_t* out = data + uint32_t(bi.height - 1 - i) * rowBytes;
    if (bi.bpp <= 8) {
      for (uint32_t k = 0; k < rowBytes; ++k) out[k] = invert ? uint8_t(~row[k]) : row[k];
    } else if (bi.bpp == 16) {
      for (int x = 0; x < bi.width; ++x) {
        uint32_t v = Le16(row + 2 * x);
        // Widens 5-5-5 to 5-6-5 by moving red and green up one bit; the lowest green bit stays 0,
        // so 0x7FFF becomes 0xFFDF.
        uint32_t c = ((v >> 10) & 31) << 11 | ((v >> 5) & 31) << 6 | (v & 31);
        out[2 * x] = uint8_t(c), out[2 * x + 1] = uint8_t(c >> 8);
      }
    } else {
      int step = bi.bpp / 8;
      for (int x = 0; x < bi.width; ++x) {
        const uint8_t* p = row + x * step;
        // Bytes come as blue, green, red, and a fourth one is ignored. Red 255, green 128, blue 0
        // gives 0xFC00.
        uint32_t c = uint32_t(p[2] >> 3) << 11 | uint32_t(p[1] >> 2) << 5 | uint32_t(p[0] >> 3);
        out[2 * x] = uint8_t(c), out[2 * x + 1] = uint8_t(c >> 8);
      }
    }
  }
  if (!ok) {
    std::memset(e, 0, kEntryHead);
    if (previous) previous->next = nullptr;
    return nullptr;
  }
  // The head was zeroed before, so a name cut to this length still ends with a zero.
  std::strncpy(e->name, name, sizeof e->name - 1);
  std::strncpy(e->header.name, name, sizeof e->header.name - 1);
  e->header.type = bi.format;
  e->header.width = int16_t(bi.width);
  e->header.height = int16_t(bi.height);
  // The handle names the first row, not the palette; SelectCachedBitmap finds the palette 1024
  // bytes before it.
  e->header.data = APPL_IconDataHandle(data);
  if (previous) previous->next = e;
  return &e->header;
}

uint8_t* PixelsOf(IconHeader* h) { return h ? APPL_IconData(h->data) : cache; }
}  // namespace

// The name decides: if it is already cached, the given bytes are not looked at, even if they
// differ. A null file therefore serves as a pure lookup.
IconHeader* LoadBitmapFromMemory(const char* name, const uint8_t* file, uint32_t size, const uint8_t** pixels) {
  if (pixels) *pixels = cache;
  if (!name || !name[0]) return nullptr;
  if (BitmapCacheEntry* e = Find(name)) {
    if (pixels) *pixels = APPL_IconData(e->header.data);
    return &e->header;
  }
  if (!file) return nullptr;
  Source src;
  src.data = file;
  src.length = size;
  IconHeader* h = Load(name, src);
  if (pixels) *pixels = PixelsOf(h);
  return h;
}

// The name is cached as given, before an extension is added, so "logo" and "logo.bmp" become two
// entries of the same file.
IconHeader* LoadBitmapFromFile(const char* name, const uint8_t** pixels) {
  if (pixels) *pixels = cache;
  if (!name || !name[0]) return nullptr;
  if (BitmapCacheEntry* e = Find(name)) {
    if (pixels) *pixels = APPL_IconData(e->header.data);
    return &e->header;
  }
  char path[80];
  std::snprintf(path, sizeof path, "%.75s", name);
  // A name without an extension gets ".bmp"; a point in a folder name is no extension.
  if (Plat_FileNameOnly(path).find('.') == std::string::npos) std::strncat(path, ".bmp", sizeof path - std::strlen(path) - 1);
  // Through the drive layer, which keeps names inside the drive folders: a host path or ".." from a
  // page opens nothing.
  static PFS_FileCtrlBlock fcb;
  // The control block is static and shared by the calls, so it is set up afresh each time and two
  // loads must not overlap.
  PFS_InitFileCtrlBlock(&fcb);
  if (PFS_Open(&fcb, path, 0) != 0 || !fcb.isOpen) return nullptr;
  Source src;
  src.file = &fcb;
  int32_t length = PFS_GetSize(&fcb);
  IconHeader* h = nullptr;
  if (length > 0) {
    src.length = uint32_t(length);
    h = Load(name, src);
  }
  PFS_Close(&fcb);
  if (pixels) *pixels = PixelsOf(h);
  return h;
}

// Makes header and pixel pointers from earlier loads worthless. The boot picture's name is kept,
// which lets DrawBootPicture load it again.
void ClearBitmapCache() {
  std::memset(cache, 0, sizeof cache);
  bootPicture = nullptr;
}

int GetIconBytesPerLine(const IconHeader* h) { return h ? BytesPerLine(h->type, h->width) : 0; }

int GetIconBitsPerPixel(int format) {
  static const int bits[6] = {1, 4, 8, 8, 16, 32};
  return format >= 0 && format <= 5 ? bits[format] : 1;
}

// Counts the rows without the palette. Heights above 1024 give 0, although the loader accepts
// taller images.
int32_t IconDataSizeOf(const IconHeader* h) {
  if (!h || GetIconBytesPerLine(h) == 0 || h->height < 1 || h->height > 1024) return 0;
  return GetIconBytesPerLine(h) * h->height;
}

int32_t GetIconDataSize(const IconHeader* h) {
  if (!h || GetIconBytesPerLine(h) == 0) return 0;
  if (h->height < 1 || h->height > 1024) LogMessage(127, "Error: Bad icon (%d * %d p.) !", int(h->width), int(h->height));
  return IconDataSizeOf(h);
}

// Refuses formats that need more colours than the display has. The test also admits only types 0
// to 4, which keeps the index into depthOf in range. With setData 0 the pixel pointer is left as
// it was.
int SelectCachedBitmap(const IconHeader* h, int setData) {
  if (!h) return 0;
  int bpp = LCD_BitsPerPixel();
  bool drawable = h->type == 0 || (h->type == 1 && bpp >= 4) || ((h->type == 2 || h->type == 3) && bpp >= 8) ||
                  (h->type == 4 && bpp >= 16);
  if (!drawable) return 0;
  LCD_BitmapSource& b = LcdState.bitmap;
  static const uint8_t depthOf[5] = {1, 4, 8, 8, 16};
  b.width = h->width;
  b.height = h->height;
  b.depth = depthOf[h->type];
  b.palette = nullptr;
  if (h->type == 3) {
    // The palette lies in front of the rows; a header without room for it there has none.
    const uint8_t* rows = APPL_IconData(h->data);
    // The handle's low 24 bits are taken as the offset of the rows; below 1024 the palette would
    // begin before the memory block.
    if (!rows || (h->data & 0xFFFFFF) < 1024) return 0;
    const uint8_t* pal = rows - 1024;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = pal + 4 * i;
      cachedPalette565[i] = uint16_t((e[2] >> 3) << 11 | (e[1] >> 2) << 5 | (e[0] >> 3));
    }
    b.palette = cachedPalette565;
  }
  if (setData) b.data = APPL_IconData(h->data);
  return 1;
}

// Empties the cache first, so the picture has the whole block to itself. The result is 0 if it
// could not be loaded, but the name is remembered either way.
int LoadBootPicture(const char* name) {
  ClearBitmapCache();
  std::snprintf(bootName, sizeof bootName, "%s", name ? name : "");
  bootPicture = LoadBitmapFromFile(bootName, nullptr);
  return bootPicture ? 1 : 0;
}

int DrawBootPicture() {
  // Another load may have emptied the cache since, so the picture is fetched again by its name.
  if (!bootPicture && bootName[0]) bootPicture = LoadBitmapFromFile(bootName, nullptr);
  if (!bootPicture) return 0;
  if (!SelectCachedBitmap(bootPicture, 1)) {
    // A picture that the display cannot show is forgotten along with its name, so later calls do
    // not load it again.
    bootPicture = nullptr;
    bootName[0] = 0;
    return 0;
  }
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  // Centres the picture: 200 pixels on a width of 320 start at 60. A larger one would start at a
  // negative place and is moved to 0, showing its left and top part.
  int x = (w - bootPicture->width) / 2, y = (h - bootPicture->height) / 2;
  x = x < 0 ? 0 : x > w - 1 ? w - 1 : x;
  y = y < 0 ? 0 : y > h - 1 ? h - 1 : y;
  LcdState.transparentKey = LCD_NO_TRANSPARENT;
  LCD_BlitBitmap(x, y);
  return 1;
}

// Writes pixels as 0x00RRGGBB, top row first. Called without a target it only reports the size, so
// a caller can allocate and call again. The capacity counts pixels; if it is too small the result
// is 0, but width and height are set.
int DecodeBmpToRgb32(const uint8_t* file, uint32_t size, uint32_t* out, uint32_t capacity, int* width, int* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!file) return 0;
  Source src;
  src.data = file;
  src.length = size;
  BmpInfo bi;
  // Pixels are taken straight from the file's bytes, without Load's row buffer, so rows may be
  // longer: 1023 pixels of 4 bytes.
  if (!ParseHeaders(src, bi, 1023u * 4)) return 0;
  if (width) *width = bi.width;
  if (height) *height = bi.height;
  if (!out) return 1;
  if (uint64_t(bi.width) * uint32_t(bi.height) > capacity) return 0;
  // Colours the file does not list stay 0, so a pixel with such an index comes out black.
  uint32_t palette[256] = {};
  for (uint32_t i = 0; i < bi.paletteEntries; ++i) {
    const uint8_t* e = file + bi.paletteOffset + i * bi.entrySize;   // inside: checked by ParseHeaders
    palette[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  }
  for (int i = 0; i < bi.height; ++i) {
    const uint8_t* row = file + bi.pixelOffset + uint32_t(i) * bi.fileRow;
    uint32_t* target = out + size_t(bi.height - 1 - i) * uint32_t(bi.width);
    for (int x = 0; x < bi.width; ++x) {
      uint32_t c;
      switch (bi.bpp) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 shifted right by 5.
        case 1: c = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: c = palette[(x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4]; break;
        case 8: c = palette[row[x]]; break;
        case 16: {
          const uint32_t v = Le16(row + 2 * x);
          // Each 5-bit part becomes the upper bits of its byte, so full intensity 31 gives 248,
          // not 255.
          c = ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
          break;
        }
        default: {
          const uint8_t* p = row + x * (bi.bpp / 8);
          c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
      }
      target[x] = c;
    }
  }
  return 1;
}
