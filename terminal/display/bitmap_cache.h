// bitmap_cache.h — Windows BMP files read into a 512 KB cache in the icon pixel formats, the boot
// picture "bootscrn", and the size helpers of icon pixel data.
// The cache only grows and is emptied as a whole (also by the loader when a bitmap does not fit);
// emptying it invalidates every header and pixel address handed out before. The boot picture is
// then forgotten and loaded again by name when it is next drawn.
// Every size and offset of a file is checked against the file's length; a failed load leaves no
// entry under its name.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"

constexpr uint32_t BITMAP_CACHE_SIZE = 0x80000;

enum IconFormat : uint8_t { ICON_1BPP = 0, ICON_4BPP = 1, ICON_8BPP_332 = 2, ICON_8BPP_PALETTE = 3, ICON_16BPP = 4 };

struct BitmapCacheEntry {
  char name[16];
  BitmapCacheEntry* next;
  IconHeader header;
};

// The bitmap of that name from the cache, or read from its file (".bmp" appended when the name has
// no '.'); null when it cannot be read. pixels (optional) receives the pixel rows.
IconHeader* LoadBitmapFromFile(const char* name, const uint8_t** pixels);
// The same from a file already in memory (size bytes), cached under name.
IconHeader* LoadBitmapFromMemory(const char* name, const uint8_t* file, uint32_t size, const uint8_t** pixels);
void ClearBitmapCache();
// A BMP file in memory decoded to 0x00RRGGBB pixels, rows from the top, with the loader's checks
// (uncompressed, up to 1023 x 2047 pixels, every field inside the file). With out null only the
// size is reported; 0 when the file is refused or capacity (pixels) is too small.
int DecodeBmpToRgb32(const uint8_t* file, uint32_t size, uint32_t* out, uint32_t capacity, int* width, int* height);
int  SelectCachedBitmap(const IconHeader* header, int setData);   // 1 when the display can show it
int  LoadBootPicture(const char* name);   // empties the cache, loads and remembers; 1 when found
int  DrawBootPicture();                   // 1 when drawn
int  GetIconBytesPerLine(const IconHeader* header);
int  GetIconBitsPerPixel(int format);
int32_t GetIconDataSize(const IconHeader* header);
// The same without a report: 0 for a header whose type, width or height gives no rows.
int32_t IconDataSizeOf(const IconHeader* header);
