// text_format.h — printf into a std::string. The text is cut to Limit - 1 characters, as snprintf
// into a buffer of Limit bytes would cut it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

template <std::size_t Limit = 1024>
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...) {
  char buffer[Limit];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}
