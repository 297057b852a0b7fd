// golden_compare.h — compares a 24-bit RGB picture with its reviewed PNG in golden/, or writes the PNG
// anew when VISTREL_UPDATE_GOLDEN is set (review it by eye before committing).
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/frame_png.h"

// The format has to be set between the two libpng calls: PNG_IMAGE_SIZE then yields width * height
// * 3 bytes, and the read converts whatever the PNG stores to RGB. On failure w and h keep their
// old values.
inline bool ReadGoldenPng(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
  w = int(img.width);
  h = int(img.height);
  return true;
}

// With the environment variable set, the picture is written and nothing is compared. A failed
// ASSERT leaves just this function, so a caller looping over pictures goes on with the next one.
inline void CheckGoldenPicture(const char* name, int w, int h, const std::vector<uint8_t>& rgb,
                               const char* folder = "terminal/display/tests/golden") {
  std::string path = std::string(VISTREL_SOURCE_DIR) + "/" + folder + "/" + name + ".png";
  if (std::getenv("VISTREL_UPDATE_GOLDEN")) {
    std::string error;
    ASSERT_TRUE(WriteRgbPng(path.c_str(), w, h, rgb.data(), &error)) << error;
    return;
  }
  int gw = 0, gh = 0;
  std::vector<uint8_t> golden;
  ASSERT_TRUE(ReadGoldenPng(path, gw, gh, golden)) << "missing " << path;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  ASSERT_EQ(golden.size(), rgb.size());
  size_t differing = 0;
  // This counts bytes, not pixels: one pixel wrong in all three channels adds 3.
  for (size_t k = 0; k < rgb.size(); ++k) differing += rgb[k] != golden[k];
  EXPECT_EQ(differing, 0u);
}
