/*
 * Converts text between DOS bytes and UTF-8 by way of code points, both directions sharing one
 * 256-entry table that is filled on first use.
 */
#include "design/pages/terminal_text.h"

#include <cstdint>
#include <vector>

#include "terminal/core/charset.h"

namespace {

// Code point of every DOS byte, taken once from the terminal's own table.
const uint32_t* DosTable() {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    table[0] = 0;
    for (int b = 1; b < 256; ++b) {
      char one[2] = {static_cast<char>(b), 0};
      uint32_t cp = 0;
      STR_DecodeToUnicode(one, ceDOS, &cp, nullptr, 1);
      table[b] = cp;
    }
    built = true;
  }
  return table;
}

// Searches from byte 1 upwards, so the lowest byte wins if two share a code point, and byte 0, the
// terminator, is never returned.
uint8_t DosByteFor(uint32_t cp) {
  const uint32_t* table = DosTable();
  for (int b = 1; b < 256; ++b)
    if (table[b] == cp) return static_cast<uint8_t>(b);
  return '?';
}

}  // namespace

std::string TerminalTextToUtf8(const char* text, int maxBytes) {
  std::vector<uint32_t> wide;
  const uint32_t* table = DosTable();
  for (int i = 0; text && i < maxBytes && text[i]; ++i) wide.push_back(table[static_cast<uint8_t>(text[i])]);
  // A code point takes at most four bytes in UTF-8; the extra byte leaves room for a terminator.
  std::string utf8(wide.size() * 4 + 1, '\0');
  int n = STR_EncodeFromUnicode(wide.data(), static_cast<int>(wide.size()), ceUnicode, static_cast<int>(utf8.size()),
                                utf8.data());
  utf8.resize(static_cast<size_t>(n));
  return utf8;
}

void Utf8ToTerminalText(const std::string& text, char* out, int size) {
  if (!out || size <= 0) return;
  // UTF-8 never holds more code points than bytes, so the byte count plus one is enough.
  std::vector<uint32_t> wide(text.size() + 1);
  int count = STR_DecodeToUnicode(text.c_str(), ceUnicode, wide.data(), nullptr, static_cast<int>(wide.size()));
  int n = 0;
  for (int i = 0; i < count && n < size - 1; ++i) out[n++] = static_cast<char>(DosByteFor(wide[i]));
  out[n] = 0;
}
