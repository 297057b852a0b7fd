// lcd_glyphs.h — the generated glyph tables of the built-in fonts (scripts/gen_fonts.py writes
// lcd_glyphs_*.cpp; sources and licences in FONT_SOURCES.md). Only the font module reads them.
#pragma once
#include <cstdint>

namespace lcd_glyphs {
struct StrokeListEntry {
  uint32_t code;          // Unicode; 0 ends the list
  const uint8_t* glyph;
};
extern const StrokeListEntry StrokeDefaultList[];
extern const uint8_t* const StrokeFontSingleTable[240];   // codes 16..255
extern const uint8_t* const StrokeFontDoubleTable[240];
}  // namespace lcd_glyphs
