// Display lines come from application files and drawn texts from CAN frames, serial and web input:
// a line of any position, size, font, zoom and draw mode with any format and variable text must
// draw, measure and register its areas without leaving its buffers or the frame buffer.
#include <cstdint>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  static bool ready = false;
  if (!ready) {
    VAR_ClearAll();
    EEP_VarDef* v = VAR_GetDef(0);
    std::strcpy(v->name, "V");
    std::strcpy(v->unit, "km/h");
    v->dataType = 4;
    std::strcpy(v->valueTable, "0=off,1=on");
    VAR_BuildNameIndex();
    ready = true;
  }
  int bpp = (data[0] & 3) == 0 ? 1 : (data[0] & 3) == 1 ? 4 : (data[0] & 3) == 2 ? 8 : 16;
  LCD_SetGeometry(96, 64, bpp, data[0] & 4 ? 1 : 0);
  LCD_Init();
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 1;
  VarVals* vals = VAR_GetVals(0);
  vals->valid = 1;
  vals->intValue = int32_t(int8_t(data[1])) * 1000;
  vals->value = vals->intValue / 7.0;
  VAR_GetDef(0)->dataType = uint8_t(data[2] % 18);
  EEP_PageDef* page = APPL_GetPage(0);
  page->header.pageNr = 0;
  page->header.designWidth = 96;
  page->header.designHeight = 64;
  page->header.flags = int16_t(data[3] & ~(PFL_NO_UPDATE_KEYS_FULL | PFL_KEEP_KEYS));
  EEP_Command* c = &page->lines[0];
  APPL_InitDisplayLine(c);
  EEP_DisplDef& d = c->u.displ;
  d.x = int16_t(int8_t(data[4]));
  d.y = int16_t(int8_t(data[5]));
  d.width = int16_t(int8_t(data[6]));
  d.height = int16_t(int8_t(data[7]));
  d.font = data[8] % 32;
  d.drawMode = data[9] % 16;
  d.zoomX = data[10];
  d.zoomY = data[11];
  d.base = data[2] & 0x80 ? 0 : data[2] & 0x40 ? 16 : 10;
  d.flags = data[3];
  size_t rest = size - 12;
  size_t split = rest / 4;
  std::memcpy(d.varName, data + 12, split < MAX_DISPL_EXPR_LENGTH ? split : MAX_DISPL_EXPR_LENGTH);
  size_t flen = rest - split < MAX_FORMAT_STRING_LEN ? rest - split : MAX_FORMAT_STRING_LEN;
  std::memcpy(d.format, data + 12 + split, flen);
  OfflineRendering = 1;
  SwitchToPage(PAGE_REASON_TOOL, 0);
  OfflineRendering = 0;
  char text[600];
  std::memcpy(text, d.format, sizeof d.format);
  text[sizeof d.format] = 0;
  LcdState.textX = 3;
  LcdState.textY = 3;
  DrawTextWithCommands(text, data[0] >> 4 & 3, TEXT_FROM_OUTSIDE, -1);
  int first = 0, w = 0, h = 0;
  MeasureText(0, -1, data[0] >> 4 & 3, text, &first, &w, &h);
  return 0;
}
