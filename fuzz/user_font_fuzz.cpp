// User fonts come from application files; a font record of any content, once accepted for its slot,
// must draw every code at any position, zoom and style without leaving the font or the frame buffer.
#include <cstdint>
#include <cstring>

#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  int bpp = (data[0] & 3) == 0 ? 1 : (data[0] & 3) == 1 ? 4 : (data[0] & 3) == 2 ? 8 : 16;
  LCD_SetGeometry(64, 48, bpp, data[0] & 4 ? 1 : 0);
  LCD_Init();
  LCD_SetDrawMode(uint8_t(data[1] % 14));
  LCD_SetZoom(data[2] & 15, (data[2] >> 4) & 15);
  LcdState.font.bold = data[3] & 1;
  LcdState.font.italic = (data[3] >> 1) & 1;
  LcdState.font.underline = (data[3] >> 2) & 1;
  const uint8_t* font = data + 4;
  uint32_t slot = uint32_t(size - 4);
  if (LCD_SetUserFont(font, slot)) {
    int x = int(int8_t(data[1])) - 20, y = int(int8_t(data[3])) / 4;
    for (int code = 0; code < 256; code += 7) LCD_DrawChar(x + code / 4, y, uint32_t(code));
    LCD_SetTextPos(x, y);
    LCD_PutString("Ab\t\r\nxyz");
  }
  return 0;
}
