/*
 * Converts between the display language's tagged 32-bit colour values, the driver's 5-6-5 words
 * and plain red, green and blue components. The top byte of a value tells its form, so the
 * conversions test that first and otherwise fall back on the 16 standard colours. SetDisplayColors
 * builds on ColorToRGB565 and is the part that changes LcdState.
 */
#include "terminal/display/display_colors.h"

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_images.h"
#include "terminal/display/lcd_lines.h"

namespace {
// The pairs are mutual (0 and 7, 2 and 4, 8 and 15), so inverting twice gives back the first
// colour.
const uint8_t kInversePair[16] = {7, 6, 4, 5, 2, 3, 1, 0, 15, 14, 12, 13, 10, 11, 9, 8};

bool IsRgb24(tColor c) { return (c & 0xFF000000u) == COLOR_RGB24; }
bool IsRgb8(tColor c) { return (c & 0xFF000000u) == COLOR_RGB8; }
bool IsStandard(tColor c) { return !(c & 0xFF000000u) && !(c & 0x40000000u); }
int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
}  // namespace

uint16_t ColorToRGB565(tColor c) {
  if (c == COLOR_TRANSPARENT) return uint16_t(LcdState.transparentKey);
  if (c == COLOR_DEFAULT) return LcdState.fg;
  if (IsRgb24(c)) {
    uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }
  if (IsRgb8(c)) return LCD_DefaultPalette8[c & 0xFF];
  return LCD_StandardColors[c & 15];
}

tColor RGB565ToColor(uint32_t v) {
  for (int i = 0; i < 16; ++i)
    if (LCD_StandardColors[i] == v) return tColor(i);
  if (v == COLOR_TRANSPARENT) return v;
  // The low bits stay zero, so 0xFFFF comes back as 0xF8FCF8 unless it is a standard colour;
  // RGB565ToColorRef fills them instead.
  return COLOR_RGB24 + ((v & 0xF800) >> 8) + ((v & 0x07E0) << 5) + ((v & 0x001F) << 19);
}

uint32_t RGB565ToColorRef(uint16_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  r = r << 3 | r >> 2;
  g = g << 2 | g >> 4;
  b = b << 3 | b >> 2;
  return r | g << 8 | b << 16;
}

tColor InverseColor(tColor c) {
  if (IsRgb24(c)) return c ^ 0x00FFFFFFu;
  if (IsRgb8(c)) return c ^ 0xFFu;
  if (c <= 15) return kInversePair[c];
  return c;
}

void ColorToRGB(tColor c, int* r, int* g, int* b) {
  int rr = 0, gg = 0, bb = 0;
  if (IsRgb24(c)) {
    rr = int(c & 0xFF), gg = int((c >> 8) & 0xFF), bb = int((c >> 16) & 0xFF);
  } else if (IsRgb8(c)) {
    rr = int(c & 7) * 255 / 7, gg = int((c >> 3) & 7) * 255 / 7, bb = int((c >> 6) & 3) * 255 / 3;
  } else if (IsStandard(c)) {
    LCD_ColorToRgb(LCD_StandardColors[c & 15], 16, &rr, &gg, &bb);
  }
  if (r) *r = rr;
  if (g) *g = gg;
  if (b) *b = bb;
}

tColor MakeRGBColor(int r, int g, int b) {
  return COLOR_RGB24 + tColor(r & 0xFF) + tColor(g & 0xFF) * 256 + tColor(b & 0xFF) * 65536;
}

tColor ContrastColor(tColor c) {
  int r, g, b;
  ColorToRGB(c, &r, &g, &b);
  // The sum of the channels decides for the three together: grey 100 (sum 300) rises to 252, grey
  // 200 (sum 600) falls to 134.
  auto adjust = [&](int x) { return Clamp(r + g + b < 382 ? x + x / 4 + 127 : x - x / 3); };
  return MakeRGBColor(adjust(r), adjust(g), adjust(b));
}

void SetDisplayColors(tColor fg, tColor bg) {
  LCD_State& s = LcdState;
  // Read before the setters run, because COLOR_DEFAULT keeps a colour's transparency as well as
  // its value.
  bool fgWasKey = s.fg == s.transparentKey, bgWasKey = s.bg == s.transparentKey;
  if (fg != COLOR_DEFAULT && fg != COLOR_TRANSPARENT) LCD_SetFgColor(ColorToRGB565(fg));
  if (bg != COLOR_DEFAULT && bg != COLOR_TRANSPARENT) LCD_SetBgColor(ColorToRGB565(bg));
  s.transparentKey = LCD_NO_TRANSPARENT;
  bool fgKey = fg == COLOR_TRANSPARENT || (fg == COLOR_DEFAULT && fgWasKey);
  if (fgKey) s.transparentKey = s.fg;
  if (bg == COLOR_TRANSPARENT || (bg == COLOR_DEFAULT && bgWasKey)) {
    // With equal colours the background moves on to the next 5-6-5 value and that becomes the key,
    // so the text colour stops matching it.
    if (s.bg == s.fg) {
      LCD_SetBgColor(uint16_t(s.bg + 1));
      s.transparentKey = s.bg;
    } else if (fgKey) {
      uint32_t key = s.transparentKey;
      LCD_SetBgColor(uint16_t(key));
      s.transparentKey = key;
    } else {
      s.transparentKey = s.bg;
    }
  }
}
