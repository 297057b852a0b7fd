// screenshot_image.h — the pixels of a real terminal's screenshot as they arrive: how far the
// received bytes reach, and their conversion into 32-bit colours (0xFFRRGGBB) row by row.
// Rules a caller must know:
// - Pixel (x, y) starts at byte (y * w + x) * b / 8; 1 bit is black when set, 8 bits are RGB 3-3-2,
//   16 bits a little-endian RGB 5-6-5 word; other depths are drawn as a test pattern.
// - Nothing is read past the received count or the buffer's capacity.
#pragma once
#include <cstdint>

struct ScrShotProgress {
  int linesDone, pixelsDone;   // the next pixel to come is (pixelsDone, linesDone)
};
ScrShotProgress ScrShot_Progress(int width, int bits, int64_t received);

// Converts the pixels from (0, 0) up to but excluding the next pixel to come into out (width *
// height words, left as they were beyond). Returns the progress, {-1, -1} for a bad header.
ScrShotProgress ScrShot_Convert(const uint8_t* data, int64_t capacity, int64_t received, int width, int height,
                                int bits, uint32_t* out);

// The colour of one pixel; 0 when its bytes are not there.
uint32_t ScrShot_Pixel(const uint8_t* data, int64_t available, int width, int bits, int x, int y);
