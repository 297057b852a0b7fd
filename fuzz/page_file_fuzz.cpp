// Application and gallery files of any content read by the light page reader: pages, passwords and
// gallery information stay inside their records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "link/page_file.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/display/page_state.h"

// Writes the input to a scratch file, because the reader takes a path, loads one page from it and
// aborts if a text it filled in has no terminating zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzz processes running side by side from overwriting each other's input.
  static std::string path = "/tmp/vistrel_page_fuzz_" + std::to_string(getpid()) + ".rxb";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  TerminalConstants.max_commands_per_page = 150;
  static DisplayPage page;
  FilePasswordInfo password;
  PageGalleryInfo gallery;
  // The first byte also stays in the file: 0x07 asks for page 3.
  int wanted = size ? data[0] % 4 : 0;
  LoadPageFromFile(path.c_str(), wanted, &page, &password, &gallery);
  // strnlen returns the full array size when it finds no zero, without reading further.
  if (strnlen(password.Password1, sizeof password.Password1) >= sizeof password.Password1) abort();
  if (strnlen(password.PwdHint1, sizeof password.PwdHint1) >= sizeof password.PwdHint1) abort();
  for (const auto& d : gallery.descr)
    if (strnlen(d, sizeof d) >= sizeof d) abort();
  std::remove(path.c_str());
  return 0;
}
