// BMP files come from the terminal's drives and the application; the loader must refuse any file
// whose fields do not fit it, and a loaded bitmap must draw inside the frame buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/display/bitmap_cache.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    LCD_SetGeometry(96, 64, 16, 1);
    LCD_Init();
    ready = true;
  }
  // The same file as a picture of the tool's windows (the emulator's device photo).
  int pw = 0, ph = 0;
  if (DecodeBmpToRgb32(data, uint32_t(size), nullptr, 0, &pw, &ph) && uint64_t(pw) * uint64_t(ph) <= (1u << 20)) {
    std::vector<uint32_t> picture(size_t(pw) * size_t(ph));
    if (!DecodeBmpToRgb32(data, uint32_t(size), picture.data(), uint32_t(picture.size()), &pw, &ph)) abort();
  }
  ClearBitmapCache();
  const uint8_t* pixels = nullptr;
  IconHeader* h = LoadBitmapFromMemory("fuzz", data, uint32_t(size), &pixels);
  if (h && SelectCachedBitmap(h, 1)) {
    LCD_BlitBitmap(-3, 5);
    LCD_BlitBitmap(90, 60);
  }
  // The same bytes as an icon record, drawn where the row data ends inside the input.
  if (size >= 10 && data[0] <= 1) {
    uint32_t width = data[0] == 0 ? data[1] : uint32_t(data[2] | data[3] << 8);
    uint32_t height = data[0] == 0 ? data[2] : uint32_t(data[4] | data[5] << 8);
    int depth = data[0] == 0 ? 1 : data[1];
    uint32_t head = data[0] == 0 ? 3 : 10u + uint32_t(data[8] | data[9] << 8);
    uint32_t bits = depth == 16 ? 16 : depth == 8 ? 8 : depth == 4 ? 4 : 1;
    uint64_t need = head + (uint64_t(width) * bits + 7) / 8 * height;
    if (need <= size && (depth != 16 || head % 2 == 0)) LCD_DrawIcon(1, 1, 0, data);
  }
  return 0;
}
