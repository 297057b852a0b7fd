/*
 * Converts editor texts to values and back: display colours, zoom factors in sixteenths, numbers
 * by data type and table selection modes. The parsers do not report errors but fall back to a
 * default; only ParseWholeDisplayColor tells whether the text was valid. A colour is a palette
 * index, an 8-bit or 24-bit value marked by a flag in its top byte, or one of the special values
 * for default and transparent. Formatted texts lie in static buffers that later calls reuse, and
 * number parsing borrows the interpreter's global cursor, so calls from several threads at once
 * must be kept apart by the caller.
 */
#include "link/editor_helpers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/core/float_to_int.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"

namespace {

struct ColourName {
  const char* name;
  tColor value;
};
// Names are compared as whole words, so "Red" does not match the start of a longer word and the
// order of the table does not matter for parsing.
const ColourName colourNames[] = {
    {"Black", 0},         {"Blue", 1},          {"Green", 2},         {"Cyan", 3},
    {"Red", 4},           {"Magenta", 5},       {"Yellow", 6},        {"White", 7},
    {"Darkgray", 8},      {"Lightblue", 9},     {"Lightgreen", 10},   {"Lightcyan", 11},
    {"Lightred", 12},     {"Lightmagenta", 13}, {"Brown", 14},        {"Lightgray", 15},
    {"Default", COLOR_DEFAULT}, {"Transparent", COLOR_TRANSPARENT},
};

// The 16 standard colours as 8-bit value written, 8-bit value recognised and 24-bit value recognised.
const uint8_t std8Written[16] = {0x00, 0xC0, 0x38, 0xF8, 0x07, 0xC7, 0x3F, 0xFF,
                                 0x5B, 0xDB, 0x7B, 0xFB, 0x5F, 0xDF, 0x1B, 0xAD};
// Differs from std8Written in the last two entries. Indexes 14 and 15 written as 8-bit colours are
// therefore not recognised as indexes again; do not merge the tables.
const uint8_t std8Known[16] = {0x00, 0xC0, 0x38, 0xF8, 0x07, 0xC7, 0x3F, 0xFF,
                               0x5B, 0xDB, 0x7B, 0xFB, 0x5F, 0xDF, 0x1F, 0xA4};
// Red is the lowest byte and blue the highest, the reverse of the order in a "#RRGGBB" text.
const uint32_t std24Known[16] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                                 0x7F7F7F, 0xFF7F7F, 0x7FFF7F, 0xFFFF7F, 0x7F7FFF, 0xFF7FFF, 0x007FFF, 0xC0C0C0};
// The standard colours as the PC draws them: light gray is a little lighter than its 24-bit form.
const uint32_t winColours[16] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                                 0x7F7F7F, 0xFF7F7F, 0x7FFF7F, 0xFFFF7F, 0x7F7FFF, 0xFF7FFF, 0x007FFF, 0xCFCFCF};

// Eight buffers in turn let one printf use up to eight results; the ninth call overwrites the
// first.
char colourTexts[8][44];
int colourTextNext;
char zoomText[44];
char intTexts[8][44], floatTexts[8][44];
int intTextNext, floatTextNext;
char nameText[44];

// Returns -1 for other characters, the terminating zero included, so a digit scan stops at the end
// of the text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The interpreter's readers work on the global cursor; point it at the text for one read.
template <typename F>
auto ReadAt(const char* text, const char** end, F read) {
  // The cursor is put back after the read, so an interpreter in the middle of its own text can
  // call these helpers.
  const char* saved = IntpCursor;
  IntpCursor = text;
  auto value = read();
  if (end) *end = IntpCursor;
  IntpCursor = saved;
  return value;
}

}  // namespace

int32_t ParseIntOrDefault(const char* text, int32_t def) {
  if (!text) return def;
  const char* end = text;
  int32_t v = ReadAt(text, &end, [] { return INTP_ReadInt(0); });
  // An unmoved cursor means that nothing was read. The value alone cannot show this, as 0 is a
  // valid result.
  return end == text ? def : v;
}

double ParseFloatOrDefault(const char* text, double def) {
  if (!text) return def;
  const char* end = text;
  double v = ReadAt(text, &end, [] { return INTP_ReadFloat(); });
  return end == text ? def : v;
}

// Reads "#RRGGBB", "#rgb" with digits 0 to 7, a colour name or a number from -2 to 255, after
// leading blanks. end is set behind what was read, so the caller can continue there.
tColor ParseDisplayColor(const char* text, const char** end, tColor def) {
  if (!text) {
    if (end) *end = text;
    return def;
  }
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  tColor result = def;
  if (*p == '#') {
    ++p;
    int hex = 0;
    while (hex < 6 && HexValue(p[hex]) >= 0) ++hex;
    char after = p[hex];
    // Six hex digits count as 24-bit only when the text ends there or a blank, control character,
    // comma or colon follows. Otherwise the digits are read as the short form.
    if (hex == 6 && (static_cast<uint8_t>(after) < '!' || after == ',' || after == ':')) {
      uint32_t r = HexValue(p[0]) * 16 + HexValue(p[1]);
      uint32_t g = HexValue(p[2]) * 16 + HexValue(p[3]);
      uint32_t b = HexValue(p[4]) * 16 + HexValue(p[5]);
      // "#FF8000" gives r 255, g 128 and b 0, stored as 0x0080FF plus the flag.
      result = COLOR_FLAG_24BIT | b << 16 | g << 8 | r;
      p += 6;
    } else {
      int digits[3] = {0, 0, 0};
      int n = 0;
      while (n < 3 && *p >= '0' && *p <= '9') {
        int d = *p++ - '0';
        digits[n++] = d > 7 ? 7 : d;
      }
      uint32_t v = static_cast<uint32_t>(digits[0]) | static_cast<uint32_t>(digits[1]) << 3;
      // Blue has two bits, so 0 to 7 shrinks to 0 to 3: 2 becomes 1, 4 becomes 2 and 7 becomes 3.
      // "#742" gives 7 + 4 * 8 + 1 * 64 = 103, which DisplayColorToTextEx writes as "#742" again.
      if (n >= 3) v |= static_cast<uint32_t>((digits[2] + 1) * 3 / 7) << 6;
      result = COLOR_FLAG_8BIT | v;
    }
  } else {
    bool named = false;
    for (const auto& c : colourNames) {
      size_t len = strlen(c.name);
      if (strncasecmp(p, c.name, len) == 0 && !isalnum(static_cast<unsigned char>(p[len])) && p[len] != '_') {
        result = c.value;
        p += len;
        named = true;
        break;
      }
    }
    if (!named) {
      const char* q = p;
      bool negative = false;
      if (*q == '-' || *q == '+') negative = *q++ == '-';
      if (*q >= '0' && *q <= '9') {
        long v = 0;
        while (*q >= '0' && *q <= '9') {
          // Stops growing at six digits, so a long number cannot overflow, while the remaining
          // digits are still skipped. A number such as 300 yields the default, with end behind it.
          if (v < 100000) v = v * 10 + (*q - '0');
          ++q;
        }
        if (negative) v = -v;
        p = q;
        if (v == -2) result = COLOR_TRANSPARENT;
        else if (v == -1) result = COLOR_DEFAULT;
        else if (v >= 0 && v <= 255) result = static_cast<tColor>(v);
        else result = def;
      }
    }
  }
  if (end) *end = p;
  return result;
}

tColor StrToDisplayColor(const char* text, tColor def) { return ParseDisplayColor(text, nullptr, def); }

bool ParseWholeDisplayColor(const char* text, tColor* colour) {
  // No colour text reads as this value: the default is -1 and transparent -2 (0x400000FF/FE).
  const tColor none = 0x40000000u;
  const char* end = nullptr;
  tColor c = ParseDisplayColor(text, &end, none);
  // Getting the marker back means that no colour was recognised or a number was out of range. The
  // target is written only on success.
  if (!text || c == none || !end || end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  if (colour) *colour = c;
  return true;
}

// Works in place; a colour that matches no standard one exactly stays unchanged.
void DisplayColorToPaletteIndex(tColor* colour) {
  if (!colour) return;
  if ((*colour & 0xFF000000u) == COLOR_FLAG_8BIT) {
    for (int i = 0; i < 16; ++i)
      if ((*colour & 0xFF) == std8Known[i]) {
        *colour = static_cast<tColor>(i);
        return;
      }
  } else if ((*colour & 0xFF000000u) == COLOR_FLAG_24BIT) {
    uint32_t rgb = *colour & 0xFFFFFF;
    for (int i = 0; i < 16; ++i)
      if (rgb == std24Known[i]) {
        *colour = static_cast<tColor>(i);
        return;
      }
  }
}

tColor PaletteIndexToColor8(tColor index) {
  // Values from 16 up pass through, so colours that already carry a flag are not altered.
  return index < 16 ? (COLOR_FLAG_8BIT | std8Written[index]) : index;
}

const char* DisplayColorToTextEx(tColor colour, int options) {
  char* out = colourTexts[colourTextNext];
  colourTextNext = (colourTextNext + 1) % 8;
  // Both special values are tested first, as the branches below would print their low bits as an
  // ordinary colour.
  if (colour == COLOR_DEFAULT) return strcpy(out, "-1");
  if (colour == COLOR_TRANSPARENT) return strcpy(out, "-2");
  // With bit 0 set, a standard colour is written as its number: 24-bit pure red becomes "4"
  // instead of "#FF0000".
  if (options & 1) DisplayColorToPaletteIndex(&colour);
  if ((colour & 0xFF000000u) == COLOR_FLAG_8BIT) {
    unsigned v = colour & 0xFF;
    snprintf(out, 44, "#%u%u%u", v & 7, (v >> 3) & 7, ((v >> 6) & 3) * 7 / 3);
  } else if ((colour & 0xFF000000u) == COLOR_FLAG_24BIT) {
    snprintf(out, 44, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  } else {
    snprintf(out, 44, "%u", colour & 0xFF);
  }
  return out;
}

const char* DisplayColorToText(tColor colour) { return DisplayColorToTextEx(colour, 1); }

int ParseZoom16(const char* text) {
  double v = ParseFloatOrDefault(text, 1.0) * 16.0;
  // Written as a negated comparison so that NaN ends up here too.
  if (!(v >= 16)) v = 16;   // nothing, 0, negative or below one: the plain size (the range is 16..255)
  if (v > 255) v = 255;
  // Rounds to the nearest sixteenth: 1.3 gives 20.8 and thus 21. The limit of 255 still holds, as
  // 255.5 is cut back to 255.
  return static_cast<int>(v + 0.5);
}

const char* FormatZoom16(int zoom) {
  if (zoom <= 0) zoom = 16;
  if (zoom % 16 == 0) {
    snprintf(zoomText, sizeof zoomText, "%d", (zoom + 8) / 16);
    return zoomText;
  }
  // Two decimals rounded half to even, written with '.' whatever the locale says.
  int hundredths = zoom * 100 / 16, rest = zoom * 100 % 16;
  // Zoom 18 is 112 rest 8 and stays "1.12"; zoom 22 is 137 rest 8 and becomes "1.38".
  if (rest > 8 || (rest == 8 && (hundredths & 1))) ++hundredths;
  snprintf(zoomText, sizeof zoomText, "%d.%02d", hundredths / 100, hundredths % 100);
  return zoomText;
}

const char* FormatIntByType(int32_t value, int dataType) {
  char* out = intTexts[intTextNext];
  intTextNext = (intTextNext + 1) % 8;
  // For the unsigned types the 32 bits are read without sign, so -1 prints as 4294967295. The
  // value is not narrowed to 8 or 16 bits.
  if (dataType >= CDT_UNSIGNED8 && dataType <= CDT_UNSIGNED32)
    snprintf(out, 44, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(value)));
  else
    snprintf(out, 44, "%ld", static_cast<long>(value));
  return out;
}

const char* FormatFloatByType(int dataType, double value) {
  char* out = floatTexts[floatTextNext];
  floatTextNext = (floatTextNext + 1) % 8;
  if (dataType >= 0 && dataType <= CDT_INTEGER32) {
    snprintf(out, 44, "%ld", static_cast<long>(FloatToInt(value)));
  } else if (dataType >= CDT_UNSIGNED8 && dataType <= CDT_UNSIGNED32) {
    // NaN and values outside the range are replaced first, because converting them to uint32_t is
    // undefined.
    double v = value != value ? 0.0 : value;
    if (v < 0) v = 0;
    if (v > 4294967295.0) v = 4294967295.0;
    snprintf(out, 44, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(v)));
  } else if (dataType == CDT_REAL32) {
    // Six significant digits, the default of the format; REAL64 below gets sixteen.
    snprintf(out, 44, "%lg", value);
  } else if (dataType == CDT_REAL64) {
    snprintf(out, 44, "%.16lg", value);
  } else {
    snprintf(out, 44, "%lg.0", value);
  }
  return out;
}

const char* DisplayColorName(tColor colour) {
  for (const auto& c : colourNames)
    if (c.value == colour) return c.name;
  // Copied out of the rotating buffers, so later DisplayColorToText calls leave this result alone;
  // the next unnamed colour overwrites it.
  STR_CopyN(nameText, DisplayColorToText(colour), sizeof nameText);
  return nameText;
}

uint32_t DisplayColorToWinColor(tColor colour) {
  if (colour < 16) return winColours[colour];
  if ((colour & 0xFF000000u) == COLOR_FLAG_8BIT) {
    // Stretches three bits, and two for blue, to the full range: 7 and 3 become 255, a blue of 1
    // becomes 85.
    uint32_t r = (colour & 7) * 255 / 7, g = ((colour >> 3) & 7) * 255 / 7, b = ((colour >> 6) & 3) * 255 / 3;
    return r | g << 8 | b << 16;
  }
  if ((colour & 0xFF000000u) == COLOR_FLAG_24BIT) return colour & 0xFFFFFF;
  // Values with neither flag nor standard index, such as a plain 200, are drawn white.
  return 0xFFFFFF;
}

const char* TableSelModeToName(int mode) {
  switch (mode) {
    case 0: return "smOff";
    case 2: return "smRow";
    case 4: return "smColumn";
    default: return "smCell";
  }
}

int TableSelModeFromName(const char* text) {
  if (!text) return 1;
  if (STR_CompareNoCaseN(text, "smOff", 5) == 0) return 0;
  if (STR_CompareNoCaseN(text, "smCell", 6) == 0) return 1;
  if (STR_CompareNoCaseN(text, "smRow", 5) == 0) return 2;
  if (STR_CompareNoCaseN(text, "smColumn", 5) == 0) return 4;
  // A number is passed on without a range check; TableSelModeToName shows unknown modes as smCell.
  if (*text >= '0' && *text <= '9') return static_cast<int>(strtol(text, nullptr, 10));
  return 1;
}
