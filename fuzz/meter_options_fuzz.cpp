// Meter definitions come from application files and pages sent over the link: any option text after
// "\meter(" must parse, draw and be written back without leaving the record, its texts, the given
// room or the frame buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/meter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  LCD_SetGeometry(160, 100, (data[0] & 1) ? 16 : 8, 0);
  LCD_Init();
  EEP_DisplDef line{};
  line.x = int16_t(int8_t(data[1]));
  line.y = int16_t(int8_t(data[2]));
  line.width = int16_t(data[3]);
  line.height = int16_t(data[4]);
  line.fgColor = data[0] >> 4;
  line.bgColor = 7;
  line.bgColor2 = data[0] >> 2 & 3;
  line.zoomX = line.zoomY = 16;
  std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  MeterStruct m;
  Meter_Init(&m, &line);
  ParseContext ctx;
  INTP_InitParseContext(&ctx, text.c_str());
  Meter_ParseOptions(&ctx, &m);
  INTP_DoneParseContext(&ctx);
  Meter_Draw(&m, float(int8_t(data[1])) * 3.0f);
  char out[120];
  Meter_ToText(&m, out, 80 + data[2] % 40);
  return 0;
}
