// bmp_screenshot.h — the simulated display as a BMP file image: 8 bits per pixel (a fixed 3-3-2
// palette, optionally RLE8-compressed) or the display's own 16-bit 5-6-5 pixels (with their channel
// masks, so that readers do not take them for 5-5-5). Rows are stored bottom-up and padded to a
// multiple of 4 bytes; every number is little-endian.
#pragma once
#include <cstdint>

// Mode: (mode & 3) == 2 gives 16-bit output, else 8-bit; mode bit 0 asks for RLE8 (8-bit only, given
// up for the uncompressed form when it does not pay). Returns the file size, 0 when the display is
// neither 8 nor 16 bits deep, or minus the size needed when `capacity` is too small.
int32_t BMP_WriteScreenshot(uint8_t* buffer, int32_t capacity, int x0, int mode, int height, int width, int y0);
// One row in RLE8, ended by end-of-line or (last) end-of-bitmap; the bytes written or -1.
int32_t BMP_EncodeRle8Row(const uint8_t* row, int n, uint8_t* output, int last, int32_t capacity);
void BMP_Rgb565To8BitRow(const uint16_t* pixels, int n, uint8_t* output);
void BMP_PutU32LE(uint8_t* place, uint32_t value);
void BMP_PutU16LE(uint8_t* place, uint16_t value);
