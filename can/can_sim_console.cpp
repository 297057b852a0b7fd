// The simulator's text console: 100 rows of 128 cells that sim.print and sim.write fill and the
// window shows as rich text.
#include <cstring>

#include "can/can_simulator.h"

namespace {
// Keeps a text grid in CanSim and moves a cursor over it. Apart from the block move in
// CanSim_ConsoleScroll, cells are written through Put, which stamps them with the current colours
// and style and raises screenChanged when a cell really differs. CanSim_ConsoleWrite sets colours,
// interprets tags and escapes, and passes characters to CanSim_ConsolePutChar, which wraps and
// scrolls.
void ClampCursor() {
  if (CanSim.cursorX < 0) CanSim.cursorX = 0;
  if (CanSim.cursorY < 0) CanSim.cursorY = 0;
  if (CanSim.cursorX > CANSIM_CONSOLE_COLS - 1) CanSim.cursorX = CANSIM_CONSOLE_COLS - 1;
  if (CanSim.cursorY > CANSIM_CONSOLE_ROWS - 1) CanSim.cursorY = CANSIM_CONSOLE_ROWS - 1;
}

void Put(CanSim_ConsoleCell& cell, uint8_t c) {
  // The two spare bytes are zeroed so that the memcmp below compares defined values.
  CanSim_ConsoleCell next{c, uint8_t(CanSim.style), {0, 0}, CanSim.fg, CanSim.bg};
  if (std::memcmp(&cell, &next, sizeof cell) != 0) {
    cell = next;
    CanSim.screenChanged = 1;
  }
}

void NextRow() {
  CanSim.cursorX = 0;
  // From row 99 the increment gives 100, so the grid scrolls and the cursor returns to row 99.
  if (++CanSim.cursorY >= CANSIM_CONSOLE_ROWS) {
    CanSim_ConsoleScroll();
    CanSim.cursorY = CANSIM_CONSOLE_ROWS - 1;
  }
}
}  // namespace

void CanSim_ConsoleScroll() {
  std::memmove(&CanSim.console[0], &CanSim.console[1], sizeof CanSim.console[0] * (CANSIM_CONSOLE_ROWS - 1));
  for (CanSim_ConsoleCell& cell : CanSim.console[CANSIM_CONSOLE_ROWS - 1]) Put(cell, ' ');
  CanSim.screenChanged = 1;
}

void CanSim_ConsolePutChar(int c) {
  // The cursor can be changed from outside, so it is brought into the grid before it is used as an
  // index.
  ClampCursor();
  if (c == '\n') {
    NextRow();
    return;
  }
  if (c == '\r') {
    CanSim.cursorX = 0;
    return;
  }
  Put(CanSim.console[CanSim.cursorY][CanSim.cursorX], uint8_t(c));
  if (++CanSim.cursorX >= CANSIM_CONSOLE_COLS) NextRow();
}

void CanSim_ConsoleWrite(const char* text, uint16_t fg, uint16_t bg) {
  // Colours outlast the call, while the style starts plain for each text.
  CanSim.fg = fg;
  CanSim.bg = bg;
  CanSim.style = 0;
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '<') {
      bool off = p[1] == '/';
      char letter = p[off ? 2 : 1];
      int bit = letter == 'b' ? 0x1 : letter == 'u' ? 0x2 : letter == 'i' ? 0x4 : 0;
      // A tag counts only when complete: "<b>" advances by 2 and "</b>" by 3, the loop adding the
      // last step. Anything else starting with "<" is printed.
      if (bit && p[off ? 3 : 2] == '>') {
        CanSim.style = off ? (CanSim.style & ~bit) : (CanSim.style | bit);
        p += off ? 3 : 2;
        continue;
      }
    }
    if (p[0] == '\\' && (p[1] == 'n' || p[1] == 'r' || p[1] == '\\')) {
      ++p;
      CanSim_ConsolePutChar(*p == 'n' ? '\n' : *p == 'r' ? '\r' : '\\');
      continue;
    }
    CanSim_ConsolePutChar(uint8_t(*p));
  }
}

void CanSim_ConsoleClear() {
  CanSim.style = 0;
  for (auto& row : CanSim.console)
    for (CanSim_ConsoleCell& cell : row) Put(cell, ' ');
  CanSim.cursorX = CanSim.cursorY = 0;
}

void CanSim_ConsoleClearEol() {
  ClampCursor();
  for (int x = CanSim.cursorX; x < CANSIM_CONSOLE_COLS; ++x) Put(CanSim.console[CanSim.cursorY][x], ' ');
}

void CanSim_ConsoleFill(int x1, int y1, int x2, int y2, int c) {
  auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  // Corners are inclusive: columns -5 to 2 become 0 to 2. Reversed corners fill nothing.
  x1 = clamp(x1, CANSIM_CONSOLE_COLS - 1);
  x2 = clamp(x2, CANSIM_CONSOLE_COLS - 1);
  y1 = clamp(y1, CANSIM_CONSOLE_ROWS - 1);
  y2 = clamp(y2, CANSIM_CONSOLE_ROWS - 1);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) Put(CanSim.console[y][x], uint8_t(c));
}

void CanSim_ConsoleReset() {
  // Colours come first, because clearing stamps them into the cells.
  CanSim.fg = 0;
  CanSim.bg = 0xFFFF;
  CanSim_ConsoleClear();
}

int CanSim_ConsoleRowText(int row, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (row < 0 || row >= CANSIM_CONSOLE_ROWS) return 0;
  int n = 0;
  for (int x = 0; x < CANSIM_CONSOLE_COLS && n < size - 1; ++x) {
    uint8_t c = CanSim.console[row][x].ch;
    // A zero cell reads as a blank, so it can be trimmed at the end too.
    out[n++] = char(c ? c : ' ');
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
  return n;
}
