#include "terminal/display/window_pictures.h"

#include <cstdlib>

namespace {
// RGB 3-3-2 pixels: red in bits 0-2, green in bits 3-5, blue in bits 6-7.
constexpr uint8_t kBlack = 0x00, kWhite = 0xFF, kGrey = 0x92, kLight = 0xDB, kRed = 0x07, kGreen = 0x28,
                  kBlue = 0xC0, kYellow = 0x3F, kDark = 0x52, kT = MWIN_PICTURE_TRANSPARENT;

constexpr int kHeader = 10;

struct Canvas {
  uint8_t* data;
  int size;
  uint8_t* px(int x, int y) { return data + kHeader + y * size + x; }
  void Dot(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < size && y < size) *px(x, y) = c;
  }
  void Fill(int x1, int y1, int x2, int y2, uint8_t c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) Dot(x, y, c);
  }
  void Frame(int x1, int y1, int x2, int y2, uint8_t c) {
    for (int x = x1; x <= x2; ++x) Dot(x, y1, c), Dot(x, y2, c);
    for (int y = y1; y <= y2; ++y) Dot(x1, y, c), Dot(x2, y, c);
  }
  void Line(int x1, int y1, int x2, int y2, uint8_t c, int width = 1) {
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      Fill(x1, y1, x1 + width - 1, y1 + width - 1, c);
      if (x1 == x2 && y1 == y2) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x1 += sx;
      if (e2 <= dx) err += dx, y1 += sy;
    }
  }
  // A ring (inner > 0) or a disc of radius outer around (cx, cy), in half-pixel steps.
  void Ring(int cx, int cy, int outer, int inner, uint8_t c) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        int d = (2 * x + 1 - 2 * cx) * (2 * x + 1 - 2 * cx) + (2 * y + 1 - 2 * cy) * (2 * y + 1 - 2 * cy);
        if (d <= 4 * outer * outer && d >= 4 * inner * inner) *px(x, y) = c;
      }
  }
};

uint8_t storage[PIC_COUNT][kHeader + 32 * 32];
bool built;

Canvas Start(int id, int size, bool transparent, uint8_t background) {
  uint8_t* d = storage[id];
  d[0] = 1;                       // format 1: a depth and an optional colour table
  d[1] = 8;
  d[2] = uint8_t(size);
  d[3] = 0;
  d[4] = uint8_t(size);
  d[5] = 0;
  d[6] = transparent ? 1 : 0;
  d[7] = transparent ? kT : 0;
  d[8] = d[9] = 0;                // no colour table: pixels are RGB 3-3-2
  Canvas c{d, size};
  c.Fill(0, 0, size - 1, size - 1, transparent ? kT : background);
  return c;
}

void Build() {
  {  // Reset: a circular arrow
    Canvas c = Start(PIC_RESET, 32, false, kLight);
    c.Ring(16, 16, 12, 9, kRed);
    c.Fill(16, 2, 27, 15, kLight);
    c.Line(16, 4, 23, 4, kRed, 3);
    c.Line(18, 0, 24, 5, kRed, 2);
    c.Line(24, 5, 18, 10, kRed, 2);
  }
  {  // help: a question mark in a blue disc
    Canvas c = Start(PIC_HELP, 32, false, kLight);
    c.Ring(16, 16, 14, 0, kBlue);
    c.Ring(16, 12, 6, 3, kWhite);
    c.Fill(9, 12, 15, 18, kBlue);
    c.Fill(15, 17, 17, 21, kWhite);
    c.Fill(15, 24, 17, 26, kWhite);
  }
  {  // close: a red cross
    Canvas c = Start(PIC_CLOSE, 32, true, 0);
    c.Line(5, 5, 25, 25, kRed, 3);
    c.Line(25, 5, 5, 25, kRed, 3);
  }
  {  // keyboard: a key block with three rows of keys and a space bar
    Canvas c = Start(PIC_KEYBOARD, 32, false, kLight);
    c.Fill(1, 8, 30, 24, kGrey);
    c.Frame(1, 8, 30, 24, kBlack);
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k < 7; ++k) c.Fill(4 + k * 4, 11 + row * 3, 5 + k * 4, 11 + row * 3, kWhite);
    c.Fill(9, 21, 22, 22, kWhite);
  }
  {  // audio: a loudspeaker with two sound waves
    Canvas c = Start(PIC_AUDIO, 32, false, kLight);
    c.Fill(4, 12, 9, 20, kBlack);
    for (int i = 0; i < 7; ++i) c.Line(10 + i, 12 - i, 10 + i, 20 + i, kBlack);
    c.Ring(16, 16, 10, 9, kBlue);
    c.Ring(16, 16, 14, 13, kBlue);
    c.Fill(0, 0, 17, 31, kLight);
    c.Fill(4, 12, 9, 20, kBlack);
    for (int i = 0; i < 7; ++i) c.Line(10 + i, 12 - i, 10 + i, 20 + i, kBlack);
  }
  {  // setup: a gear
    Canvas c = Start(PIC_SETUP, 32, true, 0);
    c.Ring(16, 16, 10, 0, kDark);
    for (int t = 0; t < 4; ++t) {
      c.Fill(14, 2, 17, 29, kDark);
      c.Fill(2, 14, 29, 17, kDark);
    }
    c.Line(6, 6, 25, 25, kDark, 4);
    c.Line(25, 6, 6, 25, kDark, 4);
    c.Ring(16, 16, 4, 0, kT);
  }
  {  // remove: an eject mark (a triangle over a bar)
    Canvas c = Start(PIC_REMOVE, 32, true, 0);
    for (int y = 0; y < 11; ++y) c.Fill(16 - y, 6 + y, 15 + y, 6 + y, kGreen);
    c.Fill(5, 21, 26, 25, kGreen);
  }
  {  // snooper: a magnifying glass
    Canvas c = Start(PIC_SNOOPER, 32, true, 0);
    c.Ring(12, 12, 10, 7, kBlack);
    c.Ring(12, 12, 7, 0, kYellow);
    c.Line(19, 19, 28, 28, kBlack, 4);
  }
  {  // logger: a sheet with lines of text
    Canvas c = Start(PIC_LOGGER, 32, true, 0);
    c.Fill(6, 2, 25, 29, kWhite);
    c.Frame(6, 2, 25, 29, kBlack);
    for (int y = 7; y <= 25; y += 4) c.Line(9, y, 22, y, kBlue);
  }
  {  // the virtual keyboard's class icon
    Canvas c = Start(PIC_ICON_KEYBOARD, 16, false, kWhite);
    c.Fill(0, 3, 15, 12, kGrey);
    c.Frame(0, 3, 15, 12, kBlack);
    for (int row = 0; row < 2; ++row)
      for (int k = 0; k < 5; ++k) c.Dot(2 + k * 3, 5 + row * 2, kWhite);
    c.Fill(4, 10, 11, 10, kWhite);
  }
  {  // the audio recorder's class icon: a microphone
    Canvas c = Start(PIC_ICON_AUDIO, 16, false, kWhite);
    c.Fill(6, 1, 9, 9, kBlack);
    c.Line(3, 7, 3, 10, kBlack);
    c.Line(12, 7, 12, 10, kBlack);
    c.Line(3, 10, 7, 12, kBlack);
    c.Line(12, 10, 8, 12, kBlack);
    c.Fill(7, 12, 8, 14, kBlack);
    c.Fill(4, 14, 11, 14, kBlack);
  }
  built = true;
}
}  // namespace

const uint8_t* MWin_Picture(int id) {
  if (id < 0 || id >= PIC_COUNT) return nullptr;
  if (!built) Build();
  return storage[id];
}
