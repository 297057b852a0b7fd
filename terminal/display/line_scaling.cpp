/*
 * Adapts display lines designed for one screen size to another by rewriting them in place, so
 * calling it twice on the same line scales it twice. ScaleDisplayLine rounds position, size and
 * zoom and touches nothing else. ScaleShownLine truncates instead, keeps the line on the screen,
 * picks a better font for plain text and also rewrites sizes and points held in the format text.
 */
#include "terminal/display/line_scaling.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/display_line.h"
#include "terminal/display/poly_line.h"

namespace {
// Rounds halves up for values from 0 up, and multiplies in 64 bits: 5 from 320 to 480 is (4800 +
// 320) / 640 = 8, where the exact value is 7.5.
int Scale(int v, int from, int to) { return static_cast<int>((static_cast<long long>(v) * to * 2 + from) / (2LL * from)); }
// The result fits the uint8_t zoom fields and is never 0, which ScaleShownLine reads as the
// default of 16.
int ClampZoom(int v) { return v < 1 ? 1 : v > 255 ? 255 : v; }
}  // namespace

void ScaleDisplayLine(EEP_Command* line, int designedWidth, int designedHeight, int newWidth, int newHeight) {
  if (!line || line->type != LINE_DISPLAY || designedWidth <= 0 || designedHeight <= 0) return;
  EEP_DisplDef& d = line->u.displ;
  d.x = static_cast<int16_t>(Scale(d.x, designedWidth, newWidth));
  d.width = static_cast<int16_t>(Scale(d.width, designedWidth, newWidth));
  d.y = static_cast<int16_t>(Scale(d.y, designedHeight, newHeight));
  d.height = static_cast<int16_t>(Scale(d.height, designedHeight, newHeight));
  // A zoom of 0 stays 0, so the line keeps its default zoom instead of getting 1 from the clamp.
  if (d.zoomX) d.zoomX = static_cast<uint8_t>(ClampZoom(Scale(d.zoomX, designedWidth, newWidth)));
  if (d.zoomY) d.zoomY = static_cast<uint8_t>(ClampZoom(Scale(d.zoomY, designedHeight, newHeight)));
}

int GetLineFontCell(int font, int* width, int* height) {
  struct Cell {
    int font, w, h;
  };
  static const Cell cells[] = {{1, 4, 6},   {2, 6, 8},    {3, 7, 12},   {4, 8, 8},  {5, 8, 16},
                               {6, 16, 16}, {7, 16, 32}, {8, 32, 32}, {9, 12, 24}, {19, 12, 16}};
  for (const Cell& c : cells) {
    if (c.font != font) continue;
    *width = c.w;
    *height = c.h;
    return 1;
  }
  *width = *height = 0;
  return 0;
}

// Tries fonts 1 to 9 at whole zooms and charges 3 points per zoom step and 1 per unused pixel. For
// 16 x 32, font 7 at 1 x 1 scores 106 - 6 = 100, while font 5 at 2 x 2 gets 94. On a tie the
// higher font number wins; without a fit the outputs stay untouched.
int FindBestFont(int w, int h, int* font, int* zoomX, int* zoomY) {
  int best = -1, bestFont = 0, bestX = 0, bestY = 0;
  for (int f = 1; f <= 9; ++f) {
    int cw = 0, ch = 0;
    if (!GetLineFontCell(f, &cw, &ch) || cw <= 0 || ch <= 0) continue;
    int nx = w / cw, ny = h / ch;
    if (nx < 1 || ny < 1) continue;
    int score = 106 - 3 * (nx + ny) - (w - nx * cw) - (h - ny * ch);
    if (score >= 0 && score >= best) {
      best = score;
      bestFont = f;
      bestX = nx;
      bestY = ny;
    }
  }
  if (best < 0) return 0;
  *font = bestFont;
  *zoomX = bestX;
  *zoomY = bestY;
  return 1;
}

namespace {

// A polyline command in the line's format ("\li(", within its first 511 characters) is parsed with the
// line's position and size, its points scaled by (screen - 1) / (design - 1) per axis and written
// back at the same place, as far as the format has room.
void ScaleFormatPolyLine(EEP_DisplDef& d, int dw, int dh, int sw, int sh) {
  char* f = d.format;
  size_t length = strnlen(f, sizeof d.format - 1);
  char* at = nullptr;
  for (size_t i = 0; i + 2 < length && !at; ++i)
    if (f[i] == '\\' && f[i + 1] == 'l' && f[i + 2] == 'i') at = f + i;
  if (!at) return;
  static PolyLineDef def;
  std::memset(&def, 0, sizeof def);
  def.originX = d.x;
  def.originY = d.y;
  def.width = d.width;
  def.height = d.height;
  const char* end = nullptr;
  if (!ParsePolyLine(at, &end, 1, &def) || !end || end <= at) return;
  // Ratios run from last pixel to last pixel, so 319 of 320 columns maps to 639 of 640; a design
  // side below 3 keeps the factor 1.
  ScalePolyLine(&def, dw >= 3 ? float(sw - 1) / float(dw - 1) : 1.0f, dh >= 3 ? float(sh - 1) / float(dh - 1) : 1.0f);
  char tail[sizeof d.format];
  // The rest of the format is copied first because the new command is written over the bytes that
  // end points to.
  std::snprintf(tail, sizeof tail, "%s", end);
  int room = int(sizeof d.format - 1) - int(at - f) - int(std::strlen(tail));
  if (room < 16) return;
  char text[sizeof d.format];
  int n = PolyLineToText(&def, -1, 0, text, room + 1);
  // A command that no longer fits leaves the format as it was, never cut in the middle.
  if (n <= 0 || n > room) return;
  std::memcpy(at, text, size_t(n));
  std::snprintf(at + n, sizeof d.format - size_t(at - f) - size_t(n), "%s", tail);
}

// A button or bar graph may carry its size in its command ("\btn(80,30,...", "\bar(120,16,..."),
// which at the design size replaces the line's own. That size becomes the line's here, so that the
// scaling takes it along; drawing the adapted page then keeps the line's scaled size.
void TakeCommandSize(EEP_DisplDef& d) {
  const char* p = d.format;
  if (*p != '\\') return;
  ++p;
  while ((*p >= 'a' && *p <= 'z')) ++p;   // "btn", "bar" or the short "b"
  if (*p != '(') return;
  // ReadElementSize works on the interpreter's global cursor, so cursor, error code and
  // side-effect flag are put back for whoever is parsing.
  const char* savedCursor = IntpCursor;
  const uint8_t savedError = IntpErrorCode;
  const int savedPure = IntpNoSideEffects;
  IntpNoSideEffects = 1;   // a size never calls the script while a page loads
  IntpCursor = p + 1;
  int32_t w = 0, h = 0;
  int given = ReadElementSize(&w, &h);
  IntpNoSideEffects = savedPure;
  IntpCursor = savedCursor;
  IntpErrorCode = savedError;
  if (given == 0) return;
  if (w > 2) d.width = int16_t(w > 32767 ? 32767 : w);
  if (h > 2 && given > 0) d.height = int16_t(h > 32767 ? 32767 : h);
}

}  // namespace

int ScaleShownLine(EEP_Command* line, int dw, int dh, int sw, int sh) {
  if (!line || line->type != LINE_DISPLAY || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;
  if (dw == sw && dh == sh) return 0;
  EEP_DisplDef& d = line->u.displ;
  // An unset zoom counts as 16, the font's natural size.
  int zx = ClampZoom(d.zoomX ? d.zoomX : 16), zy = ClampZoom(d.zoomY ? d.zoomY : 16);
  int cw = 0, ch = 0;
  GetLineFontCell(d.font, &cw, &ch);
  cw = cw * zx / 16;
  ch = ch * zy / 16;
  int nzx = int(int64_t(zx) * sw / dw), nzy = int(int64_t(zy) * sh / dh);
  int kind = GetLineElementKind(d.format, 1);
  if (kind != ELEM_ICON) {
    cw = int(int64_t(cw) * sw / dw);
    ch = int(int64_t(ch) * sh / dh);
    int font = 0, fx = 0, fy = 0;
    // With font 5 at zoom 16 and a doubled screen the wanted cell is 16 x 32, so the line gets
    // font 7 at zoom 16 instead of font 5 at zoom 32.
    if (kind == ELEM_TEXT && ((d.font <= 9) || (d.font >= 16 && d.font <= 20)) && FindBestFont(cw, ch, &font, &fx, &fy)) {
      d.font = uint8_t(font);
      nzx = 16 * fx;
      nzy = 16 * fy;
    }
  }
  if (kind == ELEM_BUTTON || kind == ELEM_BAR) TakeCommandSize(d);
  // Must run before the position and size are overwritten below, since the polyline is parsed with
  // the designed ones.
  ScaleFormatPolyLine(d, dw, dh, sw, sh);
  int x = int(int64_t(d.x) * sw / dw), y = int(int64_t(d.y) * sh / dh);
  if (x > sw - 1) x = sw - 1;
  if (y > sh - 1) y = sh - 1;
  // Sizes of 2 or less on either side are kept unscaled; larger ones are cut at the right and
  // bottom screen edges.
  if (d.width > 2 && d.height > 2) {
    int w = int(int64_t(d.width) * sw / dw), h = int(int64_t(d.height) * sh / dh);
    if (w > sw - x) w = sw - x;
    if (h > sh - y) h = sh - y;
    d.width = int16_t(w);
    d.height = int16_t(h);
  }
  d.x = int16_t(x);
  d.y = int16_t(y);
  d.zoomX = uint8_t(ClampZoom(nzx));
  d.zoomY = uint8_t(ClampZoom(nzy));
  return 1;
}
