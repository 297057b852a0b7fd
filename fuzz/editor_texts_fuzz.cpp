// The page editors read colour and zoom texts, icon commands and format texts from application
// files and from the user; reading them must stay inside their fields, and a format text shown and
// written back unchanged must come back byte for byte.
#include <cstdint>
#include <cstring>
#include <string>

#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* end = nullptr;
  tColor c = ParseDisplayColor(text.c_str(), &end, COLOR_DEFAULT);
  if (end < text.c_str() || end > text.c_str() + text.size()) __builtin_trap();
  DisplayColorToText(c);
  DisplayColorToTextEx(c, 0);
  int zoom = ParseZoom16(text.c_str());
  if (zoom < 16 || zoom > 255) __builtin_trap();
  FormatZoom16(zoom);

  IconCommandInfo icon;
  ParseIconCommand(text.c_str(), &icon);
  if (icon.count < 0 || icon.count > 8 || icon.defaultIndex < 0 || icon.defaultIndex > 7) __builtin_trap();

  char format[512];
  std::strncpy(format, text.c_str(), sizeof format - 1);
  format[sizeof format - 1] = 0;
  std::string shown = TerminalTextToUtf8(format, sizeof format);
  char back[512];
  Utf8ToTerminalText(shown, back, sizeof back);
  if (std::strcmp(format, back) != 0) __builtin_trap();
  char small[5];
  Utf8ToTerminalText(text, small, sizeof small);
  return 0;
}
