// char_picker.cpp — the character picker's table, hover text and picks.
#include "design/pages/char_picker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/pages/list_fillers.h"
#include "link/host_text.h"
#include "shell/translation.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"

bool CharacterPickerShown = false;

namespace {
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kLightBlue = 0xAFAFFF, kSilver = 0xC0C0C0,
                   kLightCyan = 0xC0FFFF;
CharPickerModel* installedModel = nullptr;
std::function<void()> installedShow, installedRedraw;
}  // namespace

// Points outside the picture are dropped here, so the drawing code above this level need not clip.
// The bound is the whole picture and not the cell: a wide stroke glyph can run into its
// neighbour's cell.
void CharPickerModel::Pixel(int x, int y, uint32_t rgb) {
  if (x >= 0 && y >= 0 && x < ImageWidth && y < ImageHeight) Image[size_t(y) * size_t(ImageWidth) + size_t(x)] = rgb;
}

// Bresenham's line with both end points drawn. dy is kept negative, so err holds the error of both
// axes and one loop serves every direction. From (0,0) to (3,1): dx 3, dy -1, err 2, which sets
// (0,0), (1,0), (2,1) and (3,1). Equal end points set one pixel.
void CharPickerModel::Line(int x1, int y1, int x2, int y2, uint32_t rgb) {
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
  for (;;) {
    Pixel(x1, y1, rgb);
    if (x1 == x2 && y1 == y2) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x1 += sx;
    if (e2 <= dx) err += dx, y1 += sy;
  }
}

void CharPickerModel::Frame(int x1, int y1, int x2, int y2, uint32_t rgb) {
  Line(x1, y1, x2, y1, rgb);
  Line(x2, y1, x2, y2, rgb);
  Line(x2, y2, x1, y2, rgb);
  Line(x1, y2, x1, y1, rgb);
}

// Selects the font, copies its header values to Metrics, sizes the picture from them and draws
// code by code. With no current font all metrics are 0, and only the headings on a white picture
// remain.
void CharPickerModel::DrawFontTable(int fontNr) {
  FontNr = fontNr;
  SelectLineFont(fontNr);
  Font = LcdState.font.current;
  const uint8_t* f = Font;
  int type = f ? (f[0] & 15) : 0;
  Metrics[0] = static_cast<uint8_t>(type);
  Metrics[1] = f ? f[6] : 0;
  Metrics[2] = f ? f[7] : 0;
  Metrics[3] = f ? f[4] : 0;
  Metrics[4] = f ? f[5] : 0;
  int gw = Metrics[1], gh = Metrics[2];
  // Small glyphs get a 16 pixel cell and large ones at most 40. An 8 x 16 font has 16 x 16 cells
  // and a picture of 352 x 340. The 96 and 84 are the 32 and 20 pixel margins of CellX and CellY
  // plus 16 gaps of 4, so these must change together.
  CellWidth = std::clamp(type == 2 ? 35 : gw, 16, 40);
  CellHeight = std::clamp(type == 2 ? 35 : gh, 16, 40);
  ImageWidth = 16 * CellWidth + 96;
  ImageHeight = 16 * CellHeight + 84;
  Image.assign(size_t(ImageWidth) * size_t(ImageHeight), kWhite);
  Headings.clear();
  static const char hexLower[] = "0123456789abcdef", hexUpper[] = "0123456789ABCDEF";
  for (int c = 0; c < 256; ++c) {
    int col = c % 16, row = c / 16;
    int x = CellX(c), y = CellY(c);
    bool has = f && c >= Metrics[3] && c <= Metrics[4];
    if (row == 0) Headings.push_back({x + 2, 2, std::string("_") + hexLower[col]});
    if (col == 0) Headings.push_back({2, y + 2, std::string(1, hexUpper[row]) + "_"});
    if (type == 0 && f) {
      Frame(x, y, x + CellWidth + 1, y + CellHeight + 1, kBlack);
      const uint8_t* glyph = nullptr;
      if (has) {
        LCD_LookupGlyph(static_cast<uint32_t>(c), nullptr, nullptr);
        glyph = LcdState.font.glyph;
      }
      // Glyph rows are whole bytes, so 12 pixels take 2. A glyph wider than the cell has a
      // negative pad and loses both edges: at 48 pixels in a 40 pixel cell pad is -4 and columns
      // 4..43 show.
      int stride = (gw + 7) / 8, pad = (CellWidth - gw) / 2;
      for (int r = 0; r < CellHeight; ++r)
        for (int k = 0; k < CellWidth; ++k) {
          uint32_t colour = kWhite;
          // Light blue marks codes outside the font's range. A code inside it whose lookup gives
          // no glyph stays white.
          if (!has) colour = kLightBlue;
          else if (glyph && r < gh && k >= pad && k < pad + gw) {
            int b = k - pad;
            // The highest bit is the leftmost pixel: column 10 is bit 0x20 of the row's second
            // byte.
            colour = (glyph[r * stride + b / 8] & (0x80 >> (b % 8))) ? kBlack : kWhite;
          }
          Pixel(x + 1 + k, y + 1 + r, colour);
        }
    } else if (type == 2 && f) {
      Frame(x, y, x + CellWidth + 1, y + CellHeight + 1, kSilver);
      if (!has) continue;
      const uint8_t* g = LCD_FindStrokeGlyph(f, static_cast<uint32_t>(c));
      if (!g) continue;
      // A stroke glyph starts with its point count and signed width, followed by signed x and y
      // pairs.
      int points = g[0], width = static_cast<int8_t>(g[1]);
      if (width > 0)
        for (int yy = y + 1; yy <= y + gh - 1; ++yy)
          for (int xx = x + 1; xx <= x + width + 1; ++xx) Pixel(xx, yy, kLightCyan);
      // Stroke y values grow upwards from a base line at 25/33 of the height, so they are
      // subtracted: height 32 puts the base 24 pixels below the cell's top.
      int base = f[7] * 25 / 33;
      bool pen = false;
      int px = 0, py = 0;
      for (int i = 0; i < points; ++i) {
        int dx = static_cast<int8_t>(g[2 + 2 * i]), dy = static_cast<int8_t>(g[3 + 2 * i]);
        // The pair (-1,-1) lifts the pen, and the next point then only sets the start of a new
        // line.
        if (dx == -1 && dy == -1) {
          pen = false;
          continue;
        }
        int nx = x + dx, ny = y + base - dy;
        if (pen) Line(px, py, nx, ny, kBlack);
        px = nx;
        py = ny;
        pen = true;
      }
    }
  }
}

void CharPickerModel::MouseMove(int X, int Y) {
  Hovered = -1;
  if (CellWidth > 0 && CellHeight > 0) {
    // This reverses CellX and CellY. The 4 pixel gap counts to the cell before it: with 16 pixel
    // cells, X 32..51 is column 0.
    int row = (Y - 20) / (CellHeight + 4), col = (X - 32) / (CellWidth + 4);
    if (row >= 0 && row <= 15 && col >= 0 && col <= 15) {
      Hovered = row * 16 + col;
      // Code 0 is shown as a space, because a zero byte would end the string before it is
      // converted.
      char ch[2] = {static_cast<char>(Hovered == 0 ? ' ' : Hovered), 0};
      char dos[8] = "";
      TerminalCharsetToAnsi(ch, dos, sizeof dos - 1);
      char text[96];
      std::snprintf(text, sizeof text, "Code = 0x%02X = #%d = '%c' (ANSI) = '%s' (DOS)", Hovered, Hovered, ch[0], dos);
      Info = text;
      return;
    }
  }
  Info.clear();
}

// Picks the code the last MouseMove left in Hovered, so a click outside the table does nothing.
void CharPickerModel::Click() {
  if (Handler && Hovered >= 0) Handler(FontNr, Hovered, this);
}

void CharPickerModel::DeleteChar() {
  if (Handler) Handler(FontNr, -2, this);
}

// The model is kept as a bare pointer and stays the caller's, so it must outlive its use here.
// Either routine may be empty.
void CharPicker_Install(CharPickerModel* model, std::function<void()> show, std::function<void()> redraw) {
  installedModel = model;
  installedShow = std::move(show);
  installedRedraw = std::move(redraw);
}

int ShowCharacterPicker(int fontNr, CharPickerHandler handler) {
  if (!installedModel) {
    CharacterPickerShown = false;
    return 0;
  }
  // Font and handler are set before the window shows, so a pick goes to the latest opener. The
  // redraw comes last, when both picture and caption are new.
  installedModel->FontNr = fontNr;
  installedModel->Handler = std::move(handler);
  if (installedShow) installedShow();   // shown, or brought to the front when it shows already
  installedModel->DrawFontTable(fontNr);
  std::string caption = TranslateString("Select a character from Font '%s'");
  const size_t name = caption.find("%s");
  if (name != std::string::npos) caption.replace(name, 2, FontName(fontNr));
  installedModel->Caption = caption;
  if (installedRedraw) installedRedraw();
  CharacterPickerShown = true;
  return 1;
}
