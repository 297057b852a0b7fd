#include "shell/string_edit.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string StringEdit_NumberText(int value, int options) {
  char buf[32];
  if (options & STREDIT_HEX) std::snprintf(buf, sizeof buf, "$%04X", unsigned(value));
  else std::snprintf(buf, sizeof buf, "%d", value);
  return buf;
}

int StringEdit_ParseNumber(const std::string& entered, int initialValue) {
  std::string text = entered.substr(0, 80);
  if (!text.empty() && text[0] == '$') {
    const char* p = text.c_str() + 1;
    unsigned long v = 0;
    int digits = 0;
    for (; *p; ++p, ++digits) {
      char c = *p;
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      v = (v << 4 | unsigned(d)) & 0xFFFFFFFFul;
    }
    return digits ? int(uint32_t(v)) : initialValue;
  }
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return initialValue;
  std::string t = text.substr(b, e - b + 1);
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno || end == t.c_str() || *end || v < INT_MIN || v > INT_MAX) return initialValue;
  return int(v);
}

void StringEdit_CopyResult(const std::string& text, char* buffer, int maxLength) {
  if (!buffer || maxLength <= 0) return;
  size_t n = text.size() < size_t(maxLength) ? text.size() : size_t(maxLength);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  buffer[maxLength] = 0;
}
