// Polylines come from application files and pages sent over the link: any text after "\li(" must
// parse, draw, scale, be hit-tested and written back without leaving the record, its expression
// store, the given room or the frame buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/poly_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  LCD_SetGeometry(160, 100, (data[0] & 1) ? 16 : 8, 0);
  LCD_Init();
  static PolyLineDef d;
  std::memset(&d, 0, sizeof d);
  d.originX = int8_t(data[1]);
  d.originY = int8_t(data[2]);
  d.width = data[3] & 0x7F;
  d.height = data[3] >> 1;
  std::string text = "\\li(" + std::string(reinterpret_cast<const char*>(data + 4), size - 4);
  const char* end = nullptr;
  ParsePolyLine(text.c_str(), &end, data[0] & 2, &d);
  DrawPolyLine(&d, 0, 0xFFFF);
  int dist = 0, start = 0;
  PolyLineHitTest(&d, data[1], data[2], &dist, &start);
  static char out[4096];
  PolyLineToText(&d, data[1], data[0] & 4, out, 16 + data[2] * 8);
  ScalePolyLine(&d, float(data[1] % 7) / 2.0f, float(data[2] % 5) / 2.0f);
  DrawPolyLine(&d, 0, 0xFFFF);
  return 0;
}
