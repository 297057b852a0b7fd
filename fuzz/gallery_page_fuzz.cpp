// Gallery and application files of any content previewed by the page gallery: the page is read
// without side effects, drawn into the 320 x 240 preview and counted for the information box, and
// the loaded application's page it lends for the drawing comes back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/pages/page_gallery.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    KLV_Init(1);
    LCD_SetGeometry(320, 240, 16, 0);
    LCD_Init();
    APPL_GeneralSettings().nr_display_pages = 2;
    TerminalConstants.max_commands_per_page = 150;
    std::strcpy(APPL_GetPage(0)->header.name, "Kept");
  }
  static const std::string path = "/tmp/vistrel_gallery_fuzz_" + std::to_string(getpid()) + ".pag";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  static EEP_PageDef before;
  before = *APPL_GetPage(0);
  GalleryBrowser b;
  b.Show();
  b.LoadAndShowPage(path, size ? data[0] % 3 : 0);
  std::string info;
  b.InfoText(&info);
  if (b.picture.size() != size_t(GALLERY_PREVIEW_W) * GALLERY_PREVIEW_H) abort();
  if (std::memcmp(APPL_GetPage(0), &before, sizeof before) != 0) abort();
  std::remove(path.c_str());
  return 0;
}
