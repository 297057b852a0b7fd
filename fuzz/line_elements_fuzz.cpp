// Bar-graph and button commands come from application files and pages sent over the link: any text
// after "\bar(" or "\btn(" must parse, draw and take touches without leaving the element records,
// the line or the frame buffer.
#include <cstdint>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/bar_graph.h"
#include "terminal/display/button.h"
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
  LCD_SetGeometry(96, 64, bpp, 1);
  LCD_Init();
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 1;
  EEP_PageDef* page = APPL_GetPage(0);
  page->header.pageNr = 0;
  // Half the pages were designed for a screen twice as large: they are adapted while they load, the
  // sizes written in the commands with them.
  const bool adapted = data[1] & 0x80;
  page->header.designWidth = adapted ? 192 : 96;
  page->header.designHeight = adapted ? 128 : 64;
  EEP_Command* c = &page->lines[0];
  APPL_InitDisplayLine(c);
  EEP_DisplDef& d = c->u.displ;
  d.x = int16_t(int8_t(data[1]));
  d.y = int16_t(int8_t(data[2]));
  d.width = int16_t(int8_t(data[3]));
  d.height = int16_t(int8_t(data[4]));
  d.access = 2;
  d.fgColor = data[5] & 15;
  d.bgColor = data[5] >> 4;
  d.bgColor2 = data[0] >> 4;
  std::strcpy(d.varName, "V");
  const char* head = (data[0] & 8) ? "\\btn(" : "\\bar(";
  size_t room = MAX_FORMAT_STRING_LEN - 5;
  size_t n = size - 6 < room ? size - 6 : room;
  std::memcpy(d.format, head, 5);
  std::memcpy(d.format + 5, data + 6, n);
  d.format[5 + n] = 0;
  VAR_GetVals(0)->valid = 1;
  VAR_GetVals(0)->intValue = int8_t(data[1]) * 3;
  VAR_GetVals(0)->value = VAR_GetVals(0)->intValue;
  RunMode = 1;
  SwitchToPage(PAGE_REASON_APP, 0);
  BAR_HandleTouch(BAR_ForLine(0), 2, int8_t(data[3]), int8_t(data[4]));
  BTN_Toggle(1, 0, BTN_ForLine(0));
  UpdatePage(PAGE_REASON_APP);
  char options[32];
  BTN_WriteOptions(BTN_ForLine(0), options, options + sizeof options);
  RunMode = 0;
  return 0;
}
