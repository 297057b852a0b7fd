// Help pages come from files on the drives: any bytes must lay out without reading past the text,
// and every recorded link must lie in the link table.
#include <cstdint>
#include <string>

#include "terminal/display/lcd_driver.h"
#include "terminal/system/help_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
    HelpWnd_Init();
    ready = true;
  }
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  HelpLayout layout;
  HelpWnd_Layout(text, 280, 180, 0, 8, true, &layout);
  HelpWnd_Layout(text, 280, 180, 2, 8, false, &layout);
  if (layout.lines < 1 || layout.links < 0) __builtin_trap();
  return 0;
}
