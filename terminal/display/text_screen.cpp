#include "terminal/display/text_screen.h"

#include <cstring>

TextScreenState TextScreen;
TextPanelRecord TextPanel[5];
int TextPanelCurrent;

namespace {
const bool Initialised = (TextScreen_Reset(), true);
}

TextPanelRecord* TextPanel_Current() {
  return &TextPanel[(TextPanelCurrent >= 0 && TextPanelCurrent < 4) ? TextPanelCurrent : 4];
}

void TextScreen_Reset() {
  memset(&TextScreen, 0, sizeof TextScreen);
  TextScreen.columns = 80;
  TextScreen.lines = 40;
  TextScreen.fgColor = 0xFFFF;
  for (tScreenCell& c : TextScreen.cells) c.fg_color = 0xFFFF;
  TextScreen.cursorShape = csOff;
  for (TextPanelRecord& p : TextPanel) {
    p = TextPanelRecord{};
    p.visWidth = 80;
    p.visHeight = 40;
    p.cellWidth = 8;
    p.cellHeight = 16;
    p.modified[0] = p.modified[1] = 1;
  }
  TextPanelCurrent = 0;
}

void InvalidateTextScreens() {
  TextScreen.inUse = 1;
  TextScreen.modified = 1;
  for (int i = 0; i < 4; ++i) TextPanel[i].modified[0] = TextPanel[i].modified[1] = 1;
}

int TextScreen_LineText(int line, char* out, int size) {
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (line < 0 || line >= TextScreen.lines) return -1;
  int columns = TextScreen.columns;
  int n = 0;
  for (int col = 0; col < columns && n < size - 1; ++col) {
    int index = line * columns + col;
    if (index >= TEXT_SCREEN_CELLS) break;
    uint8_t ch = TextScreen.cells[index].bChar;
    out[n++] = ch ? char(ch) : ' ';
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
  return n;
}
