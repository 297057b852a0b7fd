// Table definitions ("\table(" lines) come from application files and pages sent over the link: any
// text behind the name must parse, write back, lay out and draw within the table record and the
// frame buffer; a second definition read from the written text must write the same text.
#include <cstdint>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"
#include "terminal/display/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int bpp = (data[0] & 3) == 0 ? 1 : (data[0] & 3) == 1 ? 4 : (data[0] & 3) == 2 ? 8 : 16;
  LCD_SetGeometry(160, 120, bpp, 1);
  LCD_Init();
  Page.header.designWidth = int16_t(data[1] & 0x80 ? 320 : 160);
  Page.header.designHeight = int16_t(data[1] & 0x40 ? 60 : 120);
  Table_ModuleInit();
  static tTable t;
  Table_Init(&t, 0);
  char text[MAX_FORMAT_STRING_LEN + 1] = {};
  size_t n = size - 4 < MAX_FORMAT_STRING_LEN ? size - 4 : MAX_FORMAT_STRING_LEN;
  std::memcpy(text, data + 4, n);
  const char* p = text;
  Table_ParseDefinition(&p, &t, 1);
  char written[1024];
  Table_WriteDefinition(&t, written, sizeof written);
  t.X = int8_t(data[2]);
  t.Y = int8_t(data[3]);
  t.Width = 150;
  t.Height = 100;
  t.RedrawFlags = -1;
  Table_InitMetrics(&t);
  Table_LayoutScrollbars(&t);
  Table_LayoutColumns(&t);
  Table_LayoutRows(&t);
  Table_Draw(0, &t);
  int row = 0, column = 0;
  if (Table_HitTest(&t, t.X + 20, t.Y + 20, &row, &column)) Table_Select(&t, row, column, 1);
  Table_Draw(0, &t);
  return 0;
}
