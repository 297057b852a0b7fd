/*
 * Turns a raw LCD frame buffer into packed 24-bit RGB and writes such a picture to disk as a PNG
 * through libpng. FrameToRgb leaves the pixel decoding to the simulator's converter and repacks
 * its result; that output, with the same width and height, is what WriteRgbPng takes. The two
 * share no state.
 */
#include "tests/support/frame_png.h"

#include <cstdio>
#include <png.h>

#include "terminal/display/lcd_sim.h"

namespace {
// Default 4-bpp palette: black, blue, green, cyan, red, magenta, yellow, white, twice.
const uint8_t kDefaultPalette[48] = {0, 0, 0,  0, 0, 15,  0, 15, 0,  0, 15, 15,  15, 0, 0,  15, 0, 15,  15, 15, 0,  15, 15, 15,
                                     0, 0, 0,  0, 0, 15,  0, 15, 0,  0, 15, 15,  15, 0, 0,  15, 0, 15,  15, 15, 0,  15, 15, 15};
}

std::vector<uint8_t> FrameToRgb(const uint8_t* fb, int width, int height, int bpp, int bytesPerRow,
                                const uint8_t* palette, bool inverse) {
  // The emulator's own conversion, so the harness shows exactly what the emulator window shows.
  // A palette block without its 254 header is read as 16 plain entries.
  int stride = bpp == 1 ? bytesPerRow : bpp == 4 ? bytesPerRow * 2 : bpp == 8 ? bytesPerRow : bytesPerRow / 2;
  LcdSim_Bitmap bmp;
  LcdSim_Convert({width, height, bpp, stride, inverse ? 1 : 0, palette ? palette : kDefaultPalette}, fb, &bmp);
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  // A pixel holds 0xRRGGBB in its low 24 bits, so 0x102030 becomes the bytes 10, 20, 30 hex.
  for (size_t i = 0; i < bmp.pixels.size(); ++i) {
    uint32_t px = bmp.pixels[i];
    rgb[i * 3] = uint8_t(px >> 16);
    rgb[i * 3 + 1] = uint8_t(px >> 8);
    rgb[i * 3 + 2] = uint8_t(px);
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
  // libpng reports errors by jumping back to this setjmp, so a failing call below ends in this
  // branch, which frees both structs and closes the file. A failed allocation is caught before
  // setjmp is reached.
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
  // Buffered bytes may reach the disk only here, so a full disk can show first at the close.
  if (std::fclose(f) != 0) {
    if (error) *error = std::string("cannot close ") + path;
    return false;
  }
  return true;
}
