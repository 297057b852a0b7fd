// Raw image bytes reach the graphics library from script byte arrays (a canvas's drawImage): an
// image is taken only when its header, colour table and rows fit the bytes given, and then it is
// copied scaled into a small context without reading past it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "terminal/display/gfx_copy.h"
#include "terminal/display/gfx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // An exact-size copy, so that a read past the input is a read past the allocation.
  std::vector<uint8_t> image(data + 1, data + size);
  GFX_Context src;
  std::memset(&src, 0, sizeof src);
  if (!GFX_ImageFits(image.data(), uint32_t(image.size())) || !GFX_InitImageContext(&src, image.data())) return 0;
  static uint8_t pixels[32 * 24 * 2];
  GFX_Context dst;
  GFX_InitContext(&dst, 32, 24, 32, 16, pixels);
  int w = src.width, h = src.height;
  GFX_StretchCopy(&src, &dst, nullptr, 0, 0, w - 1, h - 1, 0, 0, data[0] % 40, data[0] / 8);
  GFX_CopyContext(&src, &dst, 1, 1, 30, 22);
  return 0;
}
