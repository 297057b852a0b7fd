/*
 * Checks font names and builds their paths, then brings font files into the storage slots. A load
 * empties the slot, learns the data size from the 8-byte header, reads the rest into memory and
 * passes it to the storage in the order allocate, write, finish.
 */
#include "terminal/display/user_fonts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "terminal/core/key_names.h"
#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/app_data.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/display/lcd_fonts.h"

// Empties path before any check, so a refused name leaves an empty string. One closing quote is
// dropped before the length is tested.
int MakeUserFontPath(const char* name, char* path, int size) {
  if (!path || size <= 0) return 0;
  path[0] = 0;
  char base[16] = {};
  size_t n = name ? std::strlen(name) : 0;
  if (n && name[n - 1] == '"') --n;
  if (n == 0 || n > 8) return 0;
  std::memcpy(base, name, n);
  for (size_t i = 0; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(base[i])) && base[i] != '_') return 0;
  if (!CheckShortFileName(base, nullptr, 0)) return 0;
  char file[24];
  std::snprintf(file, sizeof file, "%s.fnt", base);
  return PFS_MakePcPath(file, PFS_DRIVE_FONT_FLASH, path, size) == 0 && path[0];
}

void FreeUserFont(int slot) {
  if (UserFontSlot* s = STOR_GetUserFontSlot(slot)) *s = UserFontSlot{};
}

void FreeAllUserFonts() { STOR_FreeUserFonts(); }

int LoadUserFont(int slot, const char* path) {
  UserFontSlot* s = STOR_GetUserFontSlot(slot);
  if (!s) return 0;
  FreeUserFont(slot);
  // The name: the file name behind the last separator, up to its last dot, at most 8 characters.
  const char* file = path ? path : "";
  for (const char* p = file; *p; ++p)
    if (*p == '\\' || *p == '/') file = p + 1;
  size_t length = std::strlen(file);
  // Only the last dot ends the name: "a.b.fnt" gives "a.b", and "longname1.fnt" is cut to
  // "longname".
  if (const char* dot = std::strrchr(file, '.')) length = size_t(dot - file);
  if (length > 8) length = 8;
  char name[9] = {};
  std::memcpy(name, file, length);

  int ok = 0;
  int64_t fileSize = 0;
  std::string why;
  int fd = path && path[0] ? Plat_OpenRegular(Plat_NativePath(path).c_str(), int64_t(1) << 24, &fileSize, &why) : -1;
  if (fd < 0 && !why.empty()) LogMessage(LOG_WARNING, "User font: %s", why.c_str());
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  // After a successful fdopen the stream owns the descriptor and fclose closes both; here no
  // stream took it over.
  if (fd >= 0 && !f) close(fd);
  uint8_t header[8];
  if (f && std::fread(header, 1, sizeof header, f) == sizeof header) {
    uint32_t size = Font_GetDataSize(header);
    // At least one byte must follow the header, and the upper limit bounds the allocation below.
    if (size >= 9 && size <= uint32_t(STOR_USER_FONT_MAX)) {
      // A file shorter than its header announces leaves the rest of the font zero.
      std::vector<uint8_t> data(size, 0);
      std::memcpy(data.data(), header, sizeof header);
      size_t got = std::fread(data.data() + 8, 1, size - 8, f);
      if (got > 0 && STOR_AllocUserFont(slot, int32_t(size), name))
        ok = STOR_WriteUserFont(slot, 0, int32_t(size), data.data()) && STOR_FinishUserFont(slot);
    }
  }
  if (f) std::fclose(f);
  // A write that failed halfway may have left data in the slot, so it is cleared again before the
  // name goes in.
  if (!ok) {
    *s = UserFontSlot{};
    std::snprintf(s->name, sizeof s->name, "%s", name);
  }
  return ok;
}
