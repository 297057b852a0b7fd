// harness_screen_test.h — page 1 of the application as the headless harness draws it, compared with
// a picture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal/core/terminal_start.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

// Shows page 1 in the harness, stops the terminal once it is drawn and returns the screen.
inline HarnessImage ShowPageOne() {
  RequestFullRedraw();
  RequestPageSwitch(1, "harness");
  Harness_Tick(20);
  SetRunMode(0);
  Harness_Tick(2);
  return Harness_Screen();
}

// How many pixels of a width x height picture (0xRRGGBB) differ from the screen stretched to that
// size, nearest pixel.
inline int PixelsDiffering(const HarnessImage& screen, const std::vector<uint32_t>& picture, int width, int height) {
  int differ = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t s = (size_t(y * screen.height / height) * screen.width + size_t(x * screen.width / width)) * 3;
      uint32_t p = picture[size_t(y) * width + x];
      differ += screen.rgb[s] != ((p >> 16) & 0xFF) || screen.rgb[s + 1] != ((p >> 8) & 0xFF) ||
                screen.rgb[s + 2] != (p & 0xFF);
    }
  return differ;
}
