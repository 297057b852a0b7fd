// Diagram definitions ("\dia" lines) come from application files and pages sent over the link: any
// text after the prefix must parse, lay out, draw and take touches without leaving the diagram's
// records, the sample rings or the frame buffer.
#include <cstdint>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/diagram.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static bool ready = false;
  if (!ready) {
    VAR_ClearAll();
    EEP_VarDef* v = VAR_GetDef(0);
    std::strcpy(v->name, "V");
    v->dataType = 4;
    v->access = 2;
    VAR_BuildNameIndex();
    ready = true;
  }
  int bpp = (data[0] & 3) == 0 ? 1 : (data[0] & 3) == 1 ? 4 : (data[0] & 3) == 2 ? 8 : 16;
  LCD_SetGeometry(160, 120, bpp, 1);
  LCD_Init();
  Page.header.designWidth = int16_t(data[1] & 0x80 ? 320 : 160);
  Page.header.designHeight = int16_t(data[1] & 0x40 ? 60 : 120);
  DIA_ResetChannels();
  DIA_Init(&Diagram);
  static const char* const heads[4] = {"\\dia(", "\\dia2(", "\\dia.sc.", "\\dia.ch"};
  char text[MAX_FORMAT_STRING_LEN + 1] = {};
  std::strcpy(text, heads[(data[0] >> 2) & 3]);
  size_t used = std::strlen(text);
  size_t n = size - 5;
  if (n > MAX_FORMAT_STRING_LEN - used) n = MAX_FORMAT_STRING_LEN - used;
  std::memcpy(text + used, data + 5, n);
  text[used + n] = 0;
  const char* saved = IntpCursor;
  IntpCursor = text;
  DIA_Parse(&Diagram, DiaChannels, int8_t(data[2]), int8_t(data[3]), data[4], data[4] / 2, "V", 1);
  // A second pass of the same text, as a redraw parses it again, then the whole drawing.
  IntpCursor = text;
  DIA_Parse(&Diagram, DiaChannels, int8_t(data[2]), int8_t(data[3]), data[4], data[4] / 2, "V", 1);
  IntpCursor = saved;
  for (int c = 0; c < DIA_CHANNELS; ++c) {
    DiagramSampleBuffer& b = DiaBuffers[c];
    for (int i = 0; i < 64; ++i) b.samples[i] = float((i * 37 + c * 11) % 101);
    b.count = b.head = 64;
    b.interval = 0.1f;
  }
  Diagram.redrawAll = 1;
  DIA_Draw(&Diagram, DiaChannels);
  Diagram.flags |= DIAF_TOUCH;
  int x = Diagram.x1 + Diagram.width / 2, y = Diagram.y1 + Diagram.height / 2;
  DIA_HandleTouch(&Diagram, 272, x, y);
  DIA_HandleTouch(&Diagram, 304, x + 7, y - 9);
  DIA_HandleTouch(&Diagram, 288, x + 7, y - 9);
  DIA_Draw(&Diagram, DiaChannels);
  return 0;
}
