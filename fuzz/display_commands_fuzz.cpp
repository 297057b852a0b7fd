// A display-language command line as the web server or the test-command window hands it over: any
// bytes are run on a terminal with variables, pages and the frame buffer in place.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    KLV_Init(1);
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
    std::strcpy(VAR_GetDef(0)->name, "Speed");
    std::strcpy(VAR_GetDef(1)->name, "Text");
    VAR_GetDef(1)->dataType = 9;
    VAR_BuildNameIndex();
    APPL_GeneralSettings().nr_display_pages = 4;
  }
  RunMode = 1;
  std::string text(reinterpret_cast<const char*>(data), size);
  INTP_ExecCommandString(1, text.c_str(), INTP_CALLER_REMOTE);
  ClearPendingPageSwitch();
  RunMode = 0;
  return 0;
}
