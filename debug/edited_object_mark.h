// edited_object_mark.h — the element the LCD emulator window marks with a dotted frame: written by
// the graphic page editor at each render (and by the main window), read by the emulator at each tick.
#pragma once
#include <cstdint>

struct EditedObjectMarkRecord {
  int32_t on;
  int32_t x1, x2, y1, y2;   // LCD pixels, inclusive
};
extern EditedObjectMarkRecord EditedObjectMark;
