// frame_png.h — the LCD frame buffer as the emulator shows it, and PNG output of such a picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Converts one frame buffer of the given layout to 24-bit RGB (width * height * 3 bytes).
// palette: a palette register block, or 16 entries of 4-bit components (48 bytes), for 4 bpp;
// nullptr for the default palette. The conversion is the emulator's own (debug/lcd_sim).
std::vector<uint8_t> FrameToRgb(const uint8_t* fb, int width, int height, int bpp, int bytesPerRow,
                                const uint8_t* palette, bool inverse);
bool WriteRgbPng(const char* path, int width, int height, const uint8_t* rgb, std::string* error);
