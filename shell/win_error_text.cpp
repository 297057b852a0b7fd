#include "shell/win_error_text.h"

#include <cstdio>
#include <cstring>

const char* GetWinErrorText(int code) {
  static char buffer[256];
  char text[512];
  // The GNU form returns a pointer to the text, which may or may not be our buffer.
  const char* sys = strerror_r(code, text, sizeof text);
  size_t len = sys ? std::strlen(sys) : 0;
  bool unknown = !sys || std::strncmp(sys, "Unknown error", 13) == 0;
  if (unknown || len < 1 || len > 254) {
    std::snprintf(buffer, sizeof buffer, "Strange error code (%d)", code);
    return buffer;
  }
  std::memcpy(buffer, sys, len + 1);
  if (len > 2 && buffer[len - 1] == '\n') {
    buffer[--len] = 0;
    if (buffer[len - 1] == '\r') buffer[--len] = 0;
  }
  return buffer;
}
