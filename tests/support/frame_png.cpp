#include "tests/support/frame_png.h"

#include <cstdio>
#include <png.h>

namespace {
// Default 4-bpp palette: black, blue, green, cyan, red, magenta, yellow, white, twice.
const uint8_t kDefaultPalette[48] = {0, 0, 0,  0, 0, 15,  0, 15, 0,  0, 15, 15,  15, 0, 0,  15, 0, 15,  15, 15, 0,  15, 15, 15,
                                     0, 0, 0,  0, 0, 15,  0, 15, 0,  0, 15, 15,  15, 0, 0,  15, 0, 15,  15, 15, 0,  15, 15, 15};
}

std::vector<uint8_t> FrameToRgb(const uint8_t* fb, int width, int height, int bpp, int bytesPerRow,
                                const uint8_t* palette, bool inverse) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  if (!palette) palette = kDefaultPalette;
  // 1 bpp: set bits dark; light background white on wide displays, light green on narrow ones.
  const uint8_t light[3] = {uint8_t(width > 128 ? 255 : 192), 255, uint8_t(width > 128 ? 255 : 192)};
  const uint8_t dark[3] = {0, 0, 0};
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = fb + size_t(y) * bytesPerRow;
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &rgb[(size_t(y) * width + x) * 3];
      switch (bpp) {
        case 1: {
          bool set = (row[x / 8] >> (7 - x % 8)) & 1;
          const uint8_t* c = (set != inverse) ? dark : light;
          out[0] = c[0], out[1] = c[1], out[2] = c[2];
          break;
        }
        case 4: {
          int idx = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
          out[0] = uint8_t(palette[idx * 3] * 16);
          out[1] = uint8_t(palette[idx * 3 + 1] * 16);
          out[2] = uint8_t(palette[idx * 3 + 2] * 16);
          break;
        }
        case 8: {
          uint8_t v = row[x];
          out[0] = uint8_t((v & 7) * 255 / 7);
          out[1] = uint8_t(((v >> 3) & 7) * 255 / 7);
          out[2] = uint8_t((v >> 6) * 255 / 3);
          break;
        }
        default: {
          uint16_t v = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
          out[0] = uint8_t((v >> 11) * 8);
          out[1] = uint8_t(((v >> 5) & 63) * 4);
          out[2] = uint8_t((v & 31) * 8);
          break;
        }
      }
    }
  }
  return rgb;
}

bool WriteRgbPng(const char* path, int width, int height, const uint8_t* rgb, std::string* error) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    if (error) *error = std::string("cannot create ") + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    if (error) *error = std::string("cannot write PNG ") + path;
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    if (error) *error = std::string("cannot close ") + path;
    return false;
  }
  return true;
}
