/*
 * Scans the format once, so a "%s" inside an inserted text is not filled in turn.
 */
#include "platform/fill_in.h"

std::string FillIn(const char* format, std::initializer_list<std::string> texts) {
  std::string out;
  auto next = texts.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && next != texts.end()) {
      out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
