/*
 * Renders pixels into one or two memory frame buffers at 1, 4, 8 or 16 bits per pixel. A requested
 * geometry takes effect when LCD_Init runs, which must come before any drawing because it sets the
 * buffer pointers and sizes. A draw mode decides whether each buffer receives foreground,
 * background or nothing; shallow depths go through an octet writer, deeper ones through pixel
 * values. Writes stamp rows with a generation number so that a frame copy can fetch just what is
 * newer. Separately, a changed flag makes LCD_Flush request a redraw, and the same call drives
 * blinking.
 */
#include "terminal/display/lcd_driver.h"

#include <cstring>
#include <utility>

#include "terminal/display/lcd_sim.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/hardware.h"
#include "terminal/system/sim_lcd.h"

LCD_State LcdState;

namespace {
// Both buffers have a fixed size whatever the geometry. Writers check against LcdState.fbSize,
// which LCD_Init limits to this size.
uint8_t buffer1[LCD_FRAMEBUFFER_SIZE];
uint8_t buffer2[LCD_FRAMEBUFFER_SIZE];

// Write generation of each row (rows beyond the screen are covered by allWritten), and of the last
// "everything written" mark.
constexpr int kMaxRows = 800;
uint64_t rowWritten[kMaxRows];
// Starting at 1 makes a copy whose seen value is 0 take the whole buffer first.
uint64_t allWritten = 1;
uint64_t writeGeneration = 1;

// These values wait here until LCD_Init, so a running display keeps its geometry.
int pendingWidth = 800, pendingHeight = 800, pendingBpp = 16, pendingTwoBuffers = 1;

// What a buffer receives for a foreground and a background pixel.
enum Sel : uint8_t { K = 0, F = 1, B = 2 };
struct ModeRule {
  // The digit names the buffer and the last letter the pixel kind: b2f is what buffer 2 receives
  // for a foreground pixel.
  Sel b1f, b1b, b2f, b2b;
};

// The octet writer's rule (1 and 4 bpp); mode 5 buffer 2 differs per depth and is patched below.
constexpr ModeRule kOctetRules[14] = {
    {F, B, F, B}, {F, B, K, K}, {K, K, F, B}, {F, B, B, B}, {B, B, F, B}, {F, B, B, B}, {B, F, B, F},
    {B, F, K, K}, {K, K, B, F}, {B, B, B, B}, {B, B, K, K}, {K, K, B, B}, {F, B, B, F}, {B, F, F, B}};
constexpr ModeRule kBox8Rules[14] = {
    {F, B, F, B}, {F, B, K, K}, {K, K, F, B}, {F, B, B, F}, {B, F, F, B}, {F, B, F, B}, {B, F, B, F},
    {B, F, K, K}, {K, K, B, F}, {B, K, B, K}, {B, K, K, K}, {K, K, B, K}, {F, B, B, F}, {B, F, F, B}};

// Mode 5 at 4 bpp gives buffer 2 the swapped colours. With a single buffer, buffer 2 is left alone
// and mode 12 at 4 bpp draws inverted in buffer 1.
ModeRule OctetRule(int mode, int bpp, int twoBuffers) {
  ModeRule r = kOctetRules[mode < 14 ? mode : 0];
  if (mode == 5 && bpp == 4) r.b2f = B, r.b2b = F;
  if (!twoBuffers) {
    r.b2f = r.b2b = K;
    if (mode == 12 && bpp == 4) r.b1f = B, r.b1b = F;
  }
  return r;
}

ModeRule Box16Rule(int mode) {
  switch (mode) {
    case 3: case 4: case 5: case 12: case 13: return {B, F, F, B};
    case 6: return {B, F, B, F};
    case 9: return {B, K, B, K};
    default: return {F, B, F, B};
  }
}

// In these modes a colour equal to the transparent key is skipped, leaving the old pixel. Other
// modes write it like any colour.
bool Box8KeyMode(int mode) { return mode == 0 || mode == 5; }
bool Box16KeyMode(int mode) {
  return mode == 0 || mode == 1 || mode == 2 || mode == 7 || mode == 8 || mode == 10 || mode == 11;
}

// Rows are rounded up to whole bytes: 10 pixels take 2 bytes at 1 bpp, and 5 pixels take 3 bytes
// at 4 bpp.
int StrideFor(int w, int depth) {
  switch (depth) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 8: return w;
    default: return 2 * w;
  }
}

uint8_t Nibble(Sel s, uint8_t f, uint8_t b) { return s == F ? f : b; }

// Caches the shifted colours for each buffer and pixel position, so it must run again after a
// change of foreground, background or draw mode. Index 0 is the left pixel in the high nibble, and
// keep masks the neighbour that must survive.
void PrepareNibbles() {
  LCD_State& s = LcdState;
  uint8_t f = uint8_t(LCD_ColorToPixel(s.fg, 4) & 15), b = uint8_t(LCD_ColorToPixel(s.bg, 4) & 15);
  ModeRule r = OctetRule(s.drawMode, 4, s.twoBuffers);
  Sel sel[2][2] = {{r.b1f, r.b1b}, {r.b2f, r.b2b}};
  for (int buf = 0; buf < 2; ++buf) {
    // Testing the foreground entry is enough, because the octet rules use K for both entries of a
    // buffer or for neither.
    s.writes[buf] = sel[buf][0] != K;
    uint8_t nf = Nibble(sel[buf][0], f, b), nb = Nibble(sel[buf][1], f, b);
    s.nibbleF[buf][0] = uint8_t(nf << 4);
    s.nibbleF[buf][1] = nf;
    s.nibbleB[buf][0] = uint8_t(nb << 4);
    s.nibbleB[buf][1] = nb;
    s.keep[buf][0] = 0x0F;
    s.keep[buf][1] = 0xF0;
  }
}

uint8_t* Buffer(int which) { return which ? LcdState.buf2 : LcdState.buf1; }

void Write1bpp(uint8_t data, uint8_t mask) {
  LCD_State& s = LcdState;
  ModeRule r = OctetRule(s.drawMode, 1, s.twoBuffers);
  Sel sel[2][2] = {{r.b1f, r.b1b}, {r.b2f, r.b2b}};
  for (int buf = 0; buf < 2; ++buf) {
    if (sel[buf][0] == K) continue;
    // At 1 bpp foreground is a set bit and background a clear one; the colours themselves are not
    // consulted. Data 0xF0 stays 0xF0 under rule F, B and becomes 0x0F under rule B, F.
    uint8_t bits = uint8_t((sel[buf][0] == F ? data : 0) | (sel[buf][1] == F ? uint8_t(~data) : 0));
    uint8_t& byte = Buffer(buf)[s.cursor];
    byte = uint8_t((byte & ~mask) | (bits & mask));
  }
}

// The cursor is the first byte of the group of 8 pixels; it is taken as it is rather than aligned to
// the buffer so that displays whose rows are not a multiple of 4 bytes keep their rows apart.
void Write4bpp(uint8_t data, uint8_t mask) {
  LCD_State& s = LcdState;
  uint32_t base = s.cursor;
  // A group takes 4 bytes and is written whole or not at all. The cursor moves on in both cases,
  // so a caller streaming groups keeps its position.
  if (base + 3 >= s.fbSize) {
    s.cursor = base + 4;
    return;
  }
  for (int buf = 0; buf < 2; ++buf) {
    if (!s.writes[buf]) continue;
    uint8_t* p = Buffer(buf) + base;
    for (int i = 0; i < 8; ++i) {
      uint8_t bit = uint8_t(0x80 >> i);
      if (!(mask & bit)) continue;
      int odd = i & 1;
      uint8_t v = (data & bit) ? s.nibbleF[buf][odd] : s.nibbleB[buf][odd];
      // Two pixels share a byte, so the other nibble is kept. Pixel 5 of the group is the low
      // nibble of byte 2.
      p[i / 2] = uint8_t((p[i / 2] & s.keep[buf][odd]) | v);
    }
  }
  s.cursor = base + 4;
}

bool PixelInScreen(int x, int y) { return x >= 0 && y >= 0 && x < LcdState.width && y < LcdState.height; }

// Bit 0 of buffers selects buffer 1 and bit 1 buffer 2. Coordinates must already be inside the
// screen, since a negative x could land in the previous row.
void Put8(int x, int y, uint8_t v, int buffers) {
  uint32_t off = uint32_t(y) * uint32_t(LcdState.bytesPerRow) + uint32_t(x);
  if (off >= LcdState.fbSize) return;
  LCD_MarkRowsWritten(y, y);
  if (buffers & 1) LcdState.buf1[off] = v;
  if ((buffers & 2) && LcdState.twoBuffers) LcdState.buf2[off] = v;
}

void Put16(int x, int y, uint16_t v, int buffers) {
  uint32_t off = (uint32_t(y) * uint32_t(LcdState.pixelsPerRow) + uint32_t(x)) * 2;
  if (off + 1 >= LcdState.fbSize) return;
  LCD_MarkRowsWritten(y, y);
  // The bytes are stored low byte first.
  uint8_t lo = uint8_t(v), hi = uint8_t(v >> 8);
  if (buffers & 1) LcdState.buf1[off] = lo, LcdState.buf1[off + 1] = hi;
  if ((buffers & 2) && LcdState.twoBuffers) LcdState.buf2[off] = lo, LcdState.buf2[off + 1] = hi;
}

// One pixel of an 8 or 16-bpp box fill following the rule of the mode.
struct DeepFill {
  // The colours are converted to pixel values once per box and reused for each pixel.
  ModeRule rule;
  bool keyMode;
  uint32_t f, b;
  bool fIsKey, bIsKey;
};

// The two buffers are handled apart because a mode may give them different colours, or skip one of
// them through K or the transparent key.
void DeepPixel(const DeepFill& d, int x, int y, bool fgPixel) {
  Sel s1 = fgPixel ? d.rule.b1f : d.rule.b1b, s2 = fgPixel ? d.rule.b2f : d.rule.b2b;
  for (int buf = 0; buf < 2; ++buf) {
    Sel s = buf ? s2 : s1;
    if (s == K) continue;
    if (d.keyMode && ((s == F && d.fIsKey) || (s == B && d.bIsKey))) continue;
    uint32_t v = s == F ? d.f : d.b;
    if (LcdState.bpp == 8) Put8(x, y, uint8_t(v), 1 << buf);
    else Put16(x, y, uint16_t(v), 1 << buf);
  }
}

bool IsKey(uint16_t color) { return LcdState.transparentKey == color; }

// Expects a box already clipped to the screen, with its rows marked by LCD_FillBox, because the
// uniform-row path writes memory without marking. Rows alternate between the two patterns by the
// parity of the screen y, so adjoining boxes line up.
void FillBoxDeep(int x1, int y1, int x2, int y2, uint8_t even, uint8_t odd) {
  LCD_State& s = LcdState;
  DeepFill d;
  if (s.bpp == 8) {
    d.rule = kBox8Rules[s.drawMode < 14 ? s.drawMode : 0];
    d.keyMode = Box8KeyMode(s.drawMode);
  } else {
    d.rule = Box16Rule(s.drawMode);
    d.keyMode = Box16KeyMode(s.drawMode);
  }
  if (!s.twoBuffers) d.rule.b2f = d.rule.b2b = K;
  d.f = LCD_ColorToPixel(s.fg, s.bpp);
  d.b = LCD_ColorToPixel(s.bg, s.bpp);
  d.fIsKey = IsKey(s.fg);
  d.bIsKey = IsKey(s.bg);
  for (int y = y1; y <= y2; ++y) {
    uint8_t pattern = (y & 1) ? odd : even;
    if (pattern == 0 || pattern == 0xFF) {
      // A uniform row: compute the row's two values once and fill them as runs.
      bool fgRow = pattern == 0xFF;
      Sel s1 = fgRow ? d.rule.b1f : d.rule.b1b, s2 = fgRow ? d.rule.b2f : d.rule.b2b;
      // The offset counts pixels. At 8 bpp that equals bytes; at 16 bpp it indexes uint16_t, hence
      // the factor 2 in the size check below.
      uint32_t rowOff = uint32_t(y) * uint32_t(s.pixelsPerRow);
      for (int buf = 0; buf < 2; ++buf) {
        Sel sel = buf ? s2 : s1;
        if (sel == K || (buf && !s.twoBuffers)) continue;
        if (d.keyMode && ((sel == F && d.fIsKey) || (sel == B && d.bIsKey))) continue;
        uint32_t v = sel == F ? d.f : d.b;
        if (s.bpp == 8) {
          if (rowOff + uint32_t(x2) + 1 > s.fbSize) continue;
          std::memset(Buffer(buf) + rowOff + x1, int(v), size_t(x2 - x1 + 1));
          continue;
        }
        uint16_t* row = reinterpret_cast<uint16_t*>(Buffer(buf)) + rowOff;
        if ((rowOff + uint32_t(x2) + 1) * 2 > s.fbSize) continue;
        if (x2 < x1) continue;
        if (uint8_t(v) == uint8_t(v >> 8))   // black, white and kin: both bytes alike
          std::memset(row + x1, int(v & 0xFF), size_t(x2 - x1 + 1) * 2);
        else
          for (int x = x1; x <= x2; ++x) row[x] = uint16_t(v);
      }
      continue;
    }
    // The pattern is tied to the screen x, with bit 0 for x divisible by 8: 0x0F gives foreground
    // at x 0 to 3 and background at 4 to 7.
    for (int x = x1; x <= x2; ++x) DeepPixel(d, x, y, (pattern >> (x & 7)) & 1);
  }
}

// Selects the n leftmost pixels of a group, where bit 7 is leftmost: for n = 3, 0xFF00 >> 3 is
// 0x1FE0, and its low byte is 0xE0.
uint8_t LeftMask(int n) { return n >= 8 ? 0xFF : uint8_t(0xFF00 >> n); }

// Splits each row into a partial left group, whole groups of 8 and a partial right group. For x 5
// to 22 the left mask is 0x07 for pixels 5 to 7, one full group covers 8 to 15, and the right mask
// 0xFE covers 16 to 22.
void FillBoxShallow(int x1, int y1, int x2, int y2, uint8_t even, uint8_t odd) {
  LCD_State& s = LcdState;
  uint8_t fPix = uint8_t(LCD_ColorToPixel(s.fg, 4) & 15), bPix = uint8_t(LCD_ColorToPixel(s.bg, 4) & 15);
  for (int y = y1; y <= y2; ++y) {
    uint32_t rowStart = uint32_t(y) * uint32_t(s.bytesPerRow);
    if (rowStart >= s.fbSize) break;
    uint8_t pattern = (y & 1) ? odd : even;
    int x = x1, w = x2 - x1 + 1;
    int sh = x & 7;
    // A group of 8 pixels is 1 byte at 1 bpp and 4 bytes at 4 bpp, so x 20 lies in the group at
    // byte 2 or byte 8 of the row.
    auto groupOffset = [&](int px) { return rowStart + uint32_t(s.bpp == 1 ? px >> 3 : (px >> 3) << 2); };
    if (sh > 0) {
      uint8_t mask = uint8_t(0xFF >> sh);
      // The box may end inside its first group: x 2 with width 3 gives 0x3F & 0xF8 = 0x38, which
      // is pixels 2 to 4.
      if (w < 8 - sh) mask &= uint8_t(0xFF << (8 - sh - w));
      s.cursor = groupOffset(x);
      LCD_WriteOctet(pattern, mask);
      int used = 8 - sh;
      w -= used;
      x += used;
      if (w < 0) w = 0;
    }
    // Mode 0 gives both buffers plain foreground and background, so a solid pattern can be stored
    // as bytes without the octet writer. Other modes need its per-buffer rules.
    bool direct = s.drawMode == 0 && (pattern == 0 || pattern == 0xFF);
    while (w >= 8) {
      uint32_t off = groupOffset(x);
      if (direct) {
        if (s.bpp == 1) {
          if (off < s.fbSize) {
            s.buf1[off] = pattern;
            if (s.twoBuffers) s.buf2[off] = pattern;
          }
        } else if (off + 3 < s.fbSize) {
          uint8_t pix = pattern ? fPix : bPix;
          // Both nibbles hold the same pixel, so colour 5 fills with 0x55.
          uint8_t v = uint8_t(pix << 4 | pix);
          std::memset(s.buf1 + off, v, 4);
          if (s.twoBuffers) std::memset(s.buf2 + off, v, 4);
        }
      } else {
        s.cursor = off;
        LCD_WriteOctet(pattern, 0xFF);
      }
      x += 8;
      w -= 8;
    }
    if (w > 0) {
      s.cursor = groupOffset(x);
      LCD_WriteOctet(pattern, LeftMask(w));
    }
  }
}
}  // namespace

// A width or height outside 1 to 800 becomes 800. The depth is stored unchecked and replaced by 1
// in LCD_Init if it is not supported.
void LCD_SetGeometry(int w, int h, int depth, int twoBuffers) {
  pendingWidth = w > 0 && w <= 800 ? w : 800;
  pendingHeight = h > 0 && h <= 800 ? h : 800;
  pendingBpp = depth;
  pendingTwoBuffers = twoBuffers ? 1 : 0;
}

// Applies the pending geometry and resets colours, palettes, clip window and font. The order
// matters: sizes and buffer pointers come first, since the clip window and the clearing of the
// screen are computed from them.
void LCD_Init() {
  LCD_State& s = LcdState;
  s.transparentKey = LCD_NO_TRANSPARENT;
  s.font.zoom16X = s.font.zoom16Y = 16;
  s.font.strokePenWidth = 0;
  s.width = uint16_t(pendingWidth);
  s.height = uint16_t(pendingHeight);
  s.bpp = uint16_t(pendingBpp);
  if (s.bpp != 1 && s.bpp != 4 && s.bpp != 8 && s.bpp != 16) s.bpp = 1;
  s.twoBuffers = pendingTwoBuffers;
  s.bytesPerRow = StrideFor(s.width, s.bpp);
  switch (s.bpp) {
    case 1: s.pixelsPerRow = s.bytesPerRow * 8; break;
    case 4: s.pixelsPerRow = s.bytesPerRow * 2; break;
    default: s.pixelsPerRow = s.width; break;
  }
  uint32_t size = uint32_t(s.height) * uint32_t(s.bytesPerRow);
  // When the screen needs more than the buffer holds, drawing stops at this limit instead of
  // running past the array.
  s.fbSize = size > LCD_FRAMEBUFFER_SIZE ? LCD_FRAMEBUFFER_SIZE : size;
  s.buf1 = buffer1;
  s.buf2 = buffer2;
  LCD_MarkAllWritten();   // a new geometry moves every row
  s.blinkPhase = 0;
  s.fg = 0xFFFF;
  s.bg = 0;
  std::memset(s.palette, 0, sizeof s.palette);
  // The second header byte, 4, makes NearestPaletteEntry treat the components as 0 to 15.
  s.palette[0] = 254, s.palette[1] = 4, s.palette[2] = 16;
  s.consoleFlags = 3;
  s.font.underline = s.font.bold = s.font.italic = 0;
  SIM_LoadLcdContrastTable();
  s.backlight = 127;
  SIM_SetBacklightLevel(s.backlight);
  HW_MeasureTempAndVsup();
  s.blinkInterval = 50;
  TimState.lcdFlushCountdown = 50;
  LcdSim_Init();
  if (s.bpp == 1 || s.bpp == 4) {
    uint8_t table[LCD_PALETTE_SIZE] = {254, 4, 16};
    for (int i = 0; i < 16; ++i) {
      uint8_t* e = table + 3 + 3 * i;
      if (s.bpp == 4) {
        int c = i & 7;
        // Bits 2, 1 and 0 of the index switch red, green and blue, so entry 5 is 15, 0, 15.
        // Entries 8 to 15 repeat 0 to 7 and differ in the blink palette.
        e[0] = (c & 4) ? 15 : 0, e[1] = (c & 2) ? 15 : 0, e[2] = (c & 1) ? 15 : 0;
      } else {
        // At 1 bpp even entries are bright and odd ones dark.
        uint8_t v = (i & 1) ? 0 : 15;
        e[0] = e[1] = e[2] = v;
      }
    }
    SIM_SetLcdPalette(table, 0);
  }
  std::memcpy(s.normalPalette, s.palette, LCD_PALETTE_SIZE);
  std::memcpy(s.blinkPalette, s.palette, LCD_PALETTE_SIZE);
  // Inverts entries from number 8 on, skipping the 3 header bytes and 8 entries of 3 bytes.
  // Alternating the two palettes makes pixels with those indices blink while the lower eight stay
  // steady.
  for (int i = 3 + 8 * 3; i < LCD_PALETTE_SIZE; ++i) s.blinkPalette[i] = uint8_t(15 - s.blinkPalette[i]);
  s.paletteBlinkPhase = 0;
  s.blinkPhase = 0;
  HW_MeasureTempAndVsup();
  // Mode and clip window must be set before clearing: the clear fills the clip window by the
  // mode's rule, and at 4 bpp it uses the nibbles prepared here.
  LCD_SetDrawMode(0);
  LCD_SetClipWindow(nullptr, 0);
  LCD_ClearScreen();
  s.changed = 1;
  LCD_Flush();
  s.blinkPhase = 1;
  LCD_ResetZoomTable();
  LCD_SetZoom(1, 1);
  HW_MeasureTempAndVsup();
  SIM_ApplyBacklight();
  LCD_SetFont(Font8x16);
}

int LCD_GetWidth() { return LcdState.width; }
int LCD_GetHeight() { return LcdState.height; }
int LCD_BitsPerPixel() { return LcdState.bpp; }
int LCD_BytesPerRow() { return LcdState.bytesPerRow; }
const uint8_t* LCD_FrameBuffer(int which) { return which ? buffer2 : buffer1; }
// With two buffers the blink phase chooses the visible one; with a single buffer it is buffer 1
// whatever the phase.
const uint8_t* LCD_ShownFrameBuffer() {
  return LcdState.twoBuffers && LcdState.blinkPhase ? buffer2 : buffer1;
}
int LCD_BlinkPhase() { return LcdState.blinkPhase; }
const uint8_t* LCD_GetPaletteBlock() { return LcdState.palette; }
uint8_t* LCD_PaletteBlockForUpdate() { return LcdState.palette; }
int LCD_InverseScreen() { return LcdState.inverseScreen; }
// The minimum is 1 because LCD_Flush reloads its countdown from this value, and a zero would
// toggle the blink on each flush.
void LCD_SetBlinkInterval(int ticks) { LcdState.blinkInterval = uint16_t(ticks > 0 ? ticks : 1); }
void LCD_MarkChanged() { LcdState.changed = 1; }
// The simulated controller takes every frame at once: it is never busy.
int LCD_IsBusy() { return 0; }

// Setting a colour drops the transparent key even if the colour is unchanged, so a key has to be
// set after the colours.
int LCD_SetFgColor(uint16_t color) {
  LCD_State& s = LcdState;
  s.transparentKey = LCD_NO_TRANSPARENT;
  if (color != s.fg) {
    s.fg = color;
    if (s.bpp == 4) PrepareNibbles();   // the nibbles serve 4 bpp alone
  }
  return 1;
}

int LCD_SetBgColor(uint16_t color) {
  LCD_State& s = LcdState;
  s.transparentKey = LCD_NO_TRANSPARENT;
  if (color != s.bg) {
    s.bg = color;
    if (s.bpp == 4) PrepareNibbles();   // the nibbles serve 4 bpp alone
  }
  return 1;
}

// Returns the previous flag so that the caller can put it back.
int LCD_SetInverseScreen(uint8_t flag) {
  uint8_t previous = LcdState.inverseScreen;
  LcdState.inverseScreen = flag;
  if (flag != previous) LcdState.changed = 1;
  return previous;
}

// Modes above 13 fall back to 0. The prepared nibbles depend on the mode, so they are rebuilt even
// when the colours stay the same.
void LCD_SetDrawMode(LCD_DrawMode mode) {
  LcdState.drawMode = mode <= 13 ? mode : 0;
  if (LcdState.bpp == 4) PrepareNibbles();
}

namespace {
uint32_t NearestPaletteEntry(uint16_t c);
}  // namespace

uint32_t LCD_ColorToPalettePixel(uint16_t c, int depth) {
  // Packs the top 3 bits of red into bits 0 to 2, the top 3 of green into bits 3 to 5 and the top
  // 2 of blue into bits 6 and 7. Pure red 0xF800 becomes 0x07, green 0x07E0 becomes 0x38 and blue
  // 0x001F becomes 0xC0.
  if (depth == 8) return ((c >> 13) & 7) | (((c >> 8) & 7) << 3) | (((c >> 3) & 3) << 6);
  if (depth != 4) return c;
  // The nearest palette entry is searched once per colour and palette: colours are set for every
  // line drawn. A few recent answers are kept with the palette they were found in.
  struct Recent {
    uint16_t colour;
    uint8_t index;
  };
  static uint8_t recentPalette[LCD_PALETTE_SIZE];
  static Recent recent[4];
  static int recentCount = 0, recentNext = 0;
  // The palette contents are compared because LCD_PaletteBlockForUpdate hands out a writable
  // pointer, so entries can change without a call here.
  if (std::memcmp(recentPalette, LcdState.palette, sizeof recentPalette) != 0) {
    std::memcpy(recentPalette, LcdState.palette, sizeof recentPalette);
    recentCount = recentNext = 0;
  }
  for (int i = 0; i < recentCount; ++i)
    if (recent[i].colour == c) return recent[i].index;
  const uint32_t index = NearestPaletteEntry(c);
  // Slots are reused in turn: a fifth different colour replaces the first.
  recent[recentNext] = {c, uint8_t(index)};
  recentNext = (recentNext + 1) % 4;
  if (recentCount < 4) ++recentCount;
  return index;
}

namespace {
// Expands the colour to 0 to 255 per component, dropping green's lowest bit, and picks the entry
// with the smallest sum of absolute differences. 0xF800 becomes 255, 0, 0 and matches a 15, 0, 0
// entry exactly once that is scaled.
uint32_t NearestPaletteEntry(uint16_t c) {
  int r = (c >> 11) * 255 / 31, g = ((c >> 6) & 31) * 255 / 31, b = (c & 31) * 255 / 31;
  const uint8_t* pal = LcdState.palette;
  bool scale = pal[1] == 4;
  // 765 is 3 * 255, the largest possible distance for components up to 255. The strict comparison
  // below lets the lowest index win a tie.
  int best = 765, bestIndex = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* e = pal + 3 + 3 * i;
    int er = scale ? e[0] * 255 / 15 : e[0], eg = scale ? e[1] * 255 / 15 : e[1], eb = scale ? e[2] * 255 / 15 : e[2];
    int d = (r > er ? r - er : er - r) + (g > eg ? g - eg : eg - g) + (b > eb ? b - eb : eb - b);
    if (d < best) best = d, bestIndex = i;
  }
  return uint32_t(bestIndex);
}
}  // namespace

// Null selects the whole screen. Otherwise the rectangle is forced into the screen and kept at
// least 2 pixels wide and high; the result is 1 if it was taken as given and 0 if a coordinate was
// set here. The text cursor is not moved.
int LCD_SetClipWindow(const LCD_Rect* rect, int flags) {
  LCD_State& s = LcdState;
  int w = s.width, h = s.height;
  if (!rect) {
    s.clip = {0, 0, int16_t(w - 1), int16_t(h - 1)};
    return 1;
  }
  int x1 = rect->x1, y1 = rect->y1, x2 = rect->x2, y2 = rect->y2;
  if (flags == 2) {
    int cw = s.font.cellWidth, ch = s.font.cellHeight;
    x1 *= cw, y1 *= ch;
    // With flag 2 the rectangle counts character cells, inclusive at both ends: columns 0 to 9 of
    // 8 pixels become x 0 to 79.
    x2 = x2 * cw + cw - 1;
    y2 = y2 * ch + ch - 1;
  }
  int result = 1;
  auto set = [&](int& v, int nv) { v = nv, result = 0; };
  // The left edge is settled before the right one because the right edge's lower limit is derived
  // from it; the same holds for top and bottom.
  if (x1 < 0) set(x1, 0);
  if (x1 >= w - 2) set(x1, w - 2);
  if (x2 <= x1) set(x2, x1 + 1);
  if (x2 > w - 1) set(x2, w - 1);
  if (y1 < 0) set(y1, 0);
  if (y1 >= h - 2) set(y1, h - 2);
  if (y2 <= y1) set(y2, y1 + 1);
  if (y2 > h - 1) set(y2, h - 1);
  s.clip = {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
  return result;
}

int LCD_SetClipWindowXY(int x1, int y1, int x2, int y2) {
  // Clamping before the narrowing keeps 40000 at the right edge; a plain cast would turn it into
  // -25536.
  auto c16 = [](int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  LCD_Rect r{c16(x1), c16(y1), c16(x2), c16(y2)};
  return LCD_SetClipWindow(&r, 0);
}

LCD_Rect* LCD_GetClipWindow(LCD_Rect* rect) {
  if (rect) *rect = LcdState.clip;
  return rect;
}

int LCD_PointInRect(int x, int y, const LCD_Rect* r) {
  return r && x >= r->x1 && x <= r->x2 && y >= r->y1 && y <= r->y2 ? 1 : 0;
}

// The unit depends on the depth: bytes at 1, 4 and 8 bpp, but pixels at 16 bpp, where callers add
// it to a uint16_t pointer or double it. Coordinates are not checked.
int32_t LCD_PixelOffset(int x, int y) {
  const LCD_State& s = LcdState;
  switch (s.bpp) {
    case 1: return y * s.bytesPerRow + (x >> 3);
    case 4: return y * s.bytesPerRow + (x >> 1);
    case 8: return y * s.bytesPerRow + x;
    case 16: return y * s.pixelsPerRow + x;
    default: return 0;
  }
}

// Returns null outside the screen and at 16 bpp, which has its own accessor. At 1 and 4 bpp the
// byte also holds neighbouring pixels.
uint8_t* LCD_GetPixelAddr(int x, int y) {
  if (!PixelInScreen(x, y) || LcdState.bpp == 16) return nullptr;
  // The mark is made now, not when the caller writes. Writes made through a kept pointer after the
  // next LCD_UpdateFrameCopy need a new mark.
  LCD_MarkAllWritten();   // the caller may write anywhere through it
  uint8_t* shown = LcdState.twoBuffers && LcdState.blinkPhase ? LcdState.buf2 : LcdState.buf1;
  return shown + LCD_PixelOffset(x, y);
}

uint16_t* LCD_GetPixelAddr16(int x, int y) {
  if (!PixelInScreen(x, y) || LcdState.bpp != 16) return nullptr;
  LCD_MarkAllWritten();
  uint8_t* shown = LcdState.twoBuffers && LcdState.blinkPhase ? LcdState.buf2 : LcdState.buf1;
  return reinterpret_cast<uint16_t*>(shown) + LCD_PixelOffset(x, y);
}

uint16_t* LCD_GetHiddenPixelAddr16(int x, int y) {
  if (!PixelInScreen(x, y) || LcdState.bpp != 16) return nullptr;
  LCD_MarkAllWritten();
  uint8_t* hidden = LcdState.blinkPhase ? LcdState.buf1 : LcdState.buf2;
  return reinterpret_cast<uint16_t*>(hidden) + LCD_PixelOffset(x, y);
}

uint8_t* LCD_GetSecondFrameBuffer() {
  LCD_MarkAllWritten();
  return buffer2;
}

// Rows are clamped to the table, and an empty range marks nothing. This records what to copy; it
// does not set the changed flag that LCD_Flush looks at.
void LCD_MarkRowsWritten(int y1, int y2) {
  if (y1 < 0) y1 = 0;
  if (y2 >= kMaxRows) y2 = kMaxRows - 1;
  for (int y = y1; y <= y2; ++y) rowWritten[y] = writeGeneration;
}

void LCD_MarkBytesWritten(uint32_t offset, uint32_t count) {
  const uint32_t bytesPerRow = LcdState.bytesPerRow > 0 ? uint32_t(LcdState.bytesPerRow) : 1;
  // A span may cross rows: with 100 bytes per row, offset 198 and count 4 touch bytes 198 to 201,
  // so rows 1 and 2 are marked. A count of 0 marks the row of the offset, and the 64-bit sum
  // cannot wrap.
  const uint64_t first = offset / bytesPerRow, last = (uint64_t(offset) + (count ? count - 1 : 0)) / bytesPerRow;
  if (last >= uint64_t(kMaxRows)) LCD_MarkAllWritten();
  else LCD_MarkRowsWritten(int(first), int(last));
}

void LCD_MarkAllWritten() { allWritten = writeGeneration; }

int LCD_IsFrameBufferMemory(const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  auto inside = [a](const uint8_t* buffer) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    // The order matters, since the unsigned subtraction would wrap for an address below the
    // buffer.
    return a >= start && a - start < LCD_FRAMEBUFFER_SIZE;
  };
  return inside(buffer1) || inside(buffer2);
}

// Brings a private copy up to date, where the copy must hold LCD_FRAMEBUFFER_SIZE bytes and each
// copy needs its own state. A different source buffer or a newer mark on everything forces a full
// copy; otherwise rows stamped later than state->seen are copied.
void LCD_UpdateFrameCopy(uint8_t* copy, int which, LCD_FrameCopy* state) {
  const uint8_t* source = which ? buffer2 : buffer1;
  const LCD_State& s = LcdState;
  if (state->source != source || allWritten > state->seen || s.bytesPerRow <= 0) {
    std::memcpy(copy, source, LCD_FRAMEBUFFER_SIZE);
  } else {
    // Runs of written rows go in one copy each. Nothing below the screen's rows is written
    // without marking everything.
    const size_t bytesPerRow = size_t(s.bytesPerRow);
    const int rows = s.height < kMaxRows ? s.height : kMaxRows;
    for (int y = 0; y < rows;) {
      if (rowWritten[y] <= state->seen) {
        ++y;
        continue;
      }
      int end = y + 1;
      while (end < rows && rowWritten[end] > state->seen) ++end;
      size_t from = size_t(y) * bytesPerRow, to = size_t(end) * bytesPerRow;
      if (to > LCD_FRAMEBUFFER_SIZE) to = LCD_FRAMEBUFFER_SIZE;
      if (from < to) std::memcpy(copy + from, source + from, to - from);
      y = end;
    }
  }
  state->source = source;
  // The state keeps the current generation and later writes get the next one. After a copy at
  // generation 7, seen is 7 and a row written next is stamped 8, so the next update picks it up.
  state->seen = writeGeneration++;
}

void LCD_SetWriterCursor(uint32_t offset) { LcdState.cursor = offset; }

// Writes 8 pixels at the cursor, bit 7 leftmost, touching those selected by the mask, then moves
// the cursor to the next group. Data bits choose foreground or background. At 8 and 16 bpp no
// pixel is written and the cursor stays. The caller has to set the changed flag.
void LCD_WriteOctet(uint8_t data, uint8_t mask) {
  LCD_State& s = LcdState;
  if (s.cursor >= s.fbSize) return;
  LCD_MarkBytesWritten(s.cursor, s.bpp == 1 ? 1 : 4);
  if (s.bpp == 1) {
    Write1bpp(data, mask);
    s.cursor += 1;
  } else if (s.bpp == 4) {
    Write4bpp(data, mask);
  }
}

// Takes inclusive screen coordinates in either order and fills what lies inside the clip window.
// Returns 0 when nothing is left to draw.
int LCD_FillBox(int x1, int y1, int x2, int y2, uint8_t even, uint8_t odd) {
  LCD_State& s = LcdState;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const LCD_Rect& c = s.clip;
  if (x1 > c.x2 || y1 > c.y2 || x2 < c.x1 || y2 < c.y1) return 0;
  if (x1 < c.x1) x1 = c.x1;
  if (y1 < c.y1) y1 = c.y1;
  if (x2 > c.x2) x2 = c.x2;
  if (y2 > c.y2) y2 = c.y2;
  // The screen limits are applied as well because LCD_RestoreState puts back a saved clip window
  // without checking it against the current geometry.
  if (y1 < 0) y1 = 0;
  if (y2 > s.height - 1) y2 = s.height - 1;
  if (x1 < 0) x1 = 0;
  if (x2 > s.width - 1) x2 = s.width - 1;
  if (x2 < x1 || y2 < y1) return 0;
  s.changed = 1;
  LCD_MarkRowsWritten(y1, y2);
  // In mode 0 an all-background box is a plain fill of both buffers, and LCD_FillRect8 skips the
  // transparent key just as the general path does in this mode.
  if (s.bpp == 8 && s.drawMode == 0 && even == 0 && odd == 0) {
    LCD_FillRect8(x1, y1, x2 - x1 + 1, y2 - y1 + 1, s.bg);
  } else if (s.bpp == 8 || s.bpp == 16) {
    FillBoxDeep(x1, y1, x2, y2, even, odd);
  } else {
    FillBoxShallow(x1, y1, x2, y2, even, odd);
  }
  return 1;
}

int LCD_FillWindowBox(int x1, int y1, int x2, int y2, uint8_t even, uint8_t odd) {
  return LCD_FillBox(x1 + LcdState.clip.x1, y1 + LcdState.clip.y1, x2 + LcdState.clip.x1, y2 + LcdState.clip.y1,
                     even, odd);
}

namespace {
// Fills with a given colour, ignoring the draw mode and writing both buffers when two are in use.
// The result is 0 when the box starts right of the clip window; other cases that draw nothing,
// such as an empty size, the transparent key or another depth, return 1.
int FillRectDeep(int x, int y, int w, int h, uint16_t color, int depth) {
  LCD_State& s = LcdState;
  const LCD_Rect& c = s.clip;
  if (x > c.x2) return 0;
  if (IsKey(color) || w <= 0 || h <= 0 || s.bpp != depth) return 1;
  int x1 = x < c.x1 ? c.x1 : x, y1 = y < c.y1 ? c.y1 : y;
  int x2 = x + w - 1 > c.x2 ? c.x2 : x + w - 1, y2 = y + h - 1 > c.y2 ? c.y2 : y + h - 1;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 > s.width - 1) x2 = s.width - 1;
  if (y2 > s.height - 1) y2 = s.height - 1;
  if (x2 < x1 || y2 < y1) return 1;
  s.changed = 1;
  LCD_MarkRowsWritten(y1, y2);
  uint32_t v = LCD_ColorToPixel(color, depth);
  for (int yy = y1; yy <= y2; ++yy) {
    if (depth == 8) {
      uint32_t off = uint32_t(yy) * uint32_t(s.bytesPerRow) + uint32_t(x1);
      // Tests the last byte of the row before writing. Offsets grow with y, so later rows could
      // not fit either.
      if (off + uint32_t(x2 - x1) >= s.fbSize) break;
      std::memset(s.buf1 + off, int(v), size_t(x2 - x1 + 1));
      if (s.twoBuffers) std::memset(s.buf2 + off, int(v), size_t(x2 - x1 + 1));
    } else {
      uint32_t first = uint32_t(yy) * uint32_t(s.pixelsPerRow) + uint32_t(x1);
      if ((first + uint32_t(x2 - x1) + 1) * 2 > s.fbSize) break;
      uint16_t* r1 = reinterpret_cast<uint16_t*>(s.buf1) + first;
      uint16_t* r2 = reinterpret_cast<uint16_t*>(s.buf2) + first;
      for (int i = 0; i <= x2 - x1; ++i) r1[i] = uint16_t(v);
      if (s.twoBuffers) std::memcpy(r2, r1, size_t(x2 - x1 + 1) * 2);
    }
  }
  return 1;
}
}  // namespace

int LCD_FillRect8(int x, int y, int w, int h, uint16_t color) { return FillRectDeep(x, y, w, h, color, 8); }
int LCD_FillRect16(int x, int y, int w, int h, uint16_t color) { return FillRectDeep(x, y, w, h, color, 16); }

// Clears the clip window, not necessarily the whole screen, and puts the text cursor at its top
// left. Outside the 8 bpp shortcut the draw mode still applies, so a mode that keeps a buffer
// leaves that buffer uncleared.
void LCD_ClearScreen() {
  LCD_State& s = LcdState;
  s.textX = s.clip.x1;
  s.textY = s.clip.y1;
  s.changed = 1;
  if (s.bpp == 8 && s.drawMode == 0)
    LCD_FillRect8(s.clip.x1, s.clip.y1, s.clip.x2 - s.clip.x1 + 1, s.clip.y2 - s.clip.y1 + 1, s.bg);
  else
    LCD_FillBox(s.clip.x1, s.clip.y1, s.clip.x2, s.clip.y2, 0, 0);
}

// Takes a finished pixel value rather than a colour and ignores draw mode, transparent key and
// clip window. It does nothing at 1 and 4 bpp and leaves the changed flag to the caller.
void LCD_PutPixelValue(int x, int y, uint32_t value, int buffers) {
  if (!PixelInScreen(x, y)) return;
  if (LcdState.bpp == 8) Put8(x, y, uint8_t(value), buffers);
  else if (LcdState.bpp == 16) Put16(x, y, uint16_t(value), buffers);
}

// Draws one foreground pixel by the current mode. It is limited by the screen, not by the clip
// window.
void LCD_SetPixel(int x, int y) {
  LCD_State& s = LcdState;
  if (!PixelInScreen(x, y)) return;
  int32_t off = LCD_PixelOffset(x, y);
  uint32_t byteOff = s.bpp == 16 ? uint32_t(off) * 2 : uint32_t(off);
  if (byteOff >= s.fbSize) return;
  s.changed = 1;
  LCD_MarkRowsWritten(y, y);
  int mode = s.drawMode;
  if (s.bpp == 1 || s.bpp == 4) {
    // At 1 and 4 bpp modes 6 to 8 invert what is already in the buffer, so drawing the same pixel
    // twice restores it. The 8 and 16 bpp branches write the background colour or a fixed rule
    // instead.
    bool invert = mode >= 6 && mode <= 8;
    if (s.bpp == 1) {
      ModeRule r = OctetRule(mode, 1, s.twoBuffers);
      Sel sel[2] = {r.b1f, r.b2f};
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      for (int buf = 0; buf < 2; ++buf) {
        if (sel[buf] == K) continue;
        uint8_t& byte = Buffer(buf)[byteOff];
        if (invert) byte ^= bit;
        else if (sel[buf] == F) byte |= bit;
        else byte = uint8_t(byte & ~bit);
      }
      return;
    }
    // 4 bpp: the nibble a foreground pixel gets in each buffer was prepared with the mode.
    int shift = (x & 1) ? 0 : 4;
    for (int buf = 0; buf < 2; ++buf) {
      if (!s.writes[buf]) continue;
      uint8_t& byte = Buffer(buf)[byteOff];
      uint8_t cur = uint8_t((byte >> shift) & 15);
      // Index 1 holds the nibble unshifted, and the shift is applied on the next line. Inverting 3
      // gives 12.
      uint8_t v = invert ? uint8_t(15 - cur) : s.nibbleF[buf][1];
      byte = uint8_t((byte & ~(15 << shift)) | (v << shift));
    }
    return;
  }
  uint32_t fv = LCD_ColorToPixel(s.fg, s.bpp), bv = LCD_ColorToPixel(s.bg, s.bpp);
  if (s.bpp == 16) {
    // At 16 bpp both buffers get the same value: background in modes 6 and 9, foreground in the
    // others. The transparent key counts in mode 0 alone.
    if (mode == 6 || mode == 9) LCD_PutPixelValue(x, y, bv, 3);
    else if (!(mode == 0 && IsKey(s.fg))) LCD_PutPixelValue(x, y, fv, 3);
    return;
  }
  switch (mode) {
    case 0: if (!IsKey(s.fg)) LCD_PutPixelValue(x, y, fv, 3); break;
    case 5: LCD_PutPixelValue(x, y, fv, 3); break;
    case 1: LCD_PutPixelValue(x, y, fv, 1); break;
    case 2: LCD_PutPixelValue(x, y, fv, 2); break;
    case 3: case 12: LCD_PutPixelValue(x, y, fv, 1); LCD_PutPixelValue(x, y, bv, 2); break;
    case 4: case 13: LCD_PutPixelValue(x, y, bv, 1); LCD_PutPixelValue(x, y, fv, 2); break;
    case 6: case 9: LCD_PutPixelValue(x, y, bv, 3); break;
    case 7: case 10: LCD_PutPixelValue(x, y, bv, 1); break;
    // Modes 8 and 11 end up here, since LCD_SetDrawMode admits nothing above 13.
    default: LCD_PutPixelValue(x, y, bv, 2); break;
  }
}

// Must be called regularly, as both blinking and redraw requests happen here. When the countdown
// has reached 0 it is reloaded and the blink advances: two buffers swap the visible one, a single
// buffer alternates the normal and blink palettes. Returns 1 if a redraw was requested.
int LCD_Flush() {
  LCD_State& s = LcdState;
  HW_MeasureTempAndVsup();
  if (TimState.lcdFlushCountdown == 0) {
    TimState.lcdFlushCountdown = s.blinkInterval;
    if (s.twoBuffers) {
      s.changed = 1;
      s.blinkPhase ^= 1;
      SIM_SetLcdPalette(s.normalPalette, 0);
    } else {
      s.blinkPhase = 0;
      s.paletteBlinkPhase ^= 1;
      SIM_SetLcdPalette(s.paletteBlinkPhase ? s.blinkPalette : s.normalPalette, 0);
    }
  }
  if (!s.changed) return 0;
  // The flag is cleared once per request, so several drawing calls between two flushes share one
  // redraw.
  s.changed = 0;
  SIM_ApplyBacklight();
  LcdSim.redrawRequest = 1;
  return 1;
}

// Copies font, clip window, colours, draw mode, text attributes and requested zoom. The text
// cursor, console flags and transparent key are not part of the saved state.
void LCD_SaveState(LCD_SavedState* st) {
  if (!st) return;
  const LCD_State& s = LcdState;
  st->font = s.font.current;
  st->fontSize = s.font.currentSize;
  st->clip = s.clip;
  st->cellWidth = s.font.cellWidth;
  st->cellHeight = s.font.cellHeight;
  st->fg = s.fg;
  st->bg = s.bg;
  st->drawMode = s.drawMode;
  st->glyphWidth = s.font.glyphWidth;
  st->glyphHeight = s.font.glyphHeight;
  st->type = s.font.type;
  st->byte1 = s.font.byte1;
  st->ascent = s.font.ascent;
  st->descent = s.font.descent;
  st->first = s.font.first;
  st->last = s.font.last;
  st->zoomX = s.font.reqZoomX;
  st->zoomY = s.font.reqZoomY;
  st->underline = s.font.underline;
  st->bold = s.font.bold;
  st->italic = s.font.italic;
}

void LCD_RestoreState(const LCD_SavedState* st) {
  if (!st) return;
  LCD_State& s = LcdState;
  s.font.current = st->font;
  s.font.currentSize = st->fontSize;
  s.clip = st->clip;
  s.font.cellWidth = st->cellWidth;
  s.font.cellHeight = st->cellHeight;
  // Both colour setters drop the transparent key, so the current one is held here and put back
  // after them.
  uint32_t key = s.transparentKey;
  LCD_SetFgColor(st->fg);
  LCD_SetBgColor(st->bg);
  s.transparentKey = key;
  LCD_SetDrawMode(st->drawMode);
  s.font.glyphWidth = st->glyphWidth;
  s.font.glyphHeight = st->glyphHeight;
  s.font.type = st->type;
  s.font.byte1 = st->byte1;
  s.font.ascent = st->ascent;
  s.font.descent = st->descent;
  s.font.first = st->first;
  s.font.last = st->last;
  s.font.underline = st->underline;
  s.font.bold = st->bold;
  s.font.italic = st->italic;
  // The saved zoom is the requested one, so it goes through LCD_SetZoom instead of being assigned,
  // after the font fields are back in place.
  LCD_SetZoom(st->zoomX, st->zoomY);
}
