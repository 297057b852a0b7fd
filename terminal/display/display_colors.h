// display_colors.h — the display language's colour values (`tColor`) and their conversion to and
// from the LCD driver's RGB 5-6-5 colours. SetDisplayColors sets the driver's colours and turns a
// transparent colour into the driver's single transparent key, so at most one colour is transparent.
#pragma once
#include <cstdint>

#include "terminal/core/app_data.h"   // tColor and COLOR_DEFAULT

using tColor = uint32_t;
constexpr tColor COLOR_TRANSPARENT = 0x400000FE;
constexpr tColor COLOR_RGB24 = 0x02000000;
constexpr tColor COLOR_RGB8 = 0x01000000;

uint16_t ColorToRGB565(tColor c);
tColor   RGB565ToColor(uint32_t v);
uint32_t RGB565ToColorRef(uint16_t v);   // 0x00BBGGRR
tColor   InverseColor(tColor c);
void     ColorToRGB(tColor c, int* r, int* g, int* b);
tColor   MakeRGBColor(int r, int g, int b);
tColor   ContrastColor(tColor c);
void     SetDisplayColors(tColor fg, tColor bg);
