// Font files of any content loaded into a slot: the slot's size always matches its header.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "terminal/display/user_fonts.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"
#include "terminal/display/lcd_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/vistrel_font_fuzz_" + std::to_string(getpid()) + ".fnt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (LoadUserFont(3, path.c_str())) {
    const UserFontSlot* slot = STOR_GetUserFontSlot(3);
    if (uint32_t(slot->size) != Font_GetDataSize(STOR_GetUserFontData(3))) abort();
  }
  FreeUserFont(3);
  std::remove(path.c_str());
  return 0;
}
