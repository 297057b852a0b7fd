/*
 * Keeps a grid of coloured character cells and shows parts of it in up to four panels on the LCD.
 * TextScreen_MarkPanels finds page lines whose panel is out of date and marks them; when such a
 * line is drawn, TextScreen_DrawPanelLine reads its frame options, sets the panel's area and calls
 * DrawTextScreenArea. That compares the grid with a copy of what the panel last showed and
 * repaints just the cells that differ and those of the cursor, unless a complete drawing is asked
 * for or needed. Drawing clears the modified flags, so marking must come before it.
 */
#include "terminal/display/text_screen.h"

#include <cstring>

#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/display_line.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/page_state.h"

TextScreenState TextScreen;
TextPanelRecord TextPanel[5];
int TextPanelCurrent;

namespace {
bool shadowValid;   // false: the next panel drawing starts from a shadow that matches no cell
// Stands after TextScreen and TextPanel because objects in one file are initialised in order of
// definition, and their own initialisation could otherwise undo the reset.
const bool Initialised = (TextScreen_Reset(), true);
}

// An index outside 0 to 3 gets the spare fifth record, so callers can write through the result
// without a check, and nothing written there is drawn.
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
  shadowValid = false;
}

void InvalidateTextScreens() {
  TextScreen.inUse = 1;
  TextScreen.modified = 1;
  for (int i = 0; i < 4; ++i) TextPanel[i].modified[0] = TextPanel[i].modified[1] = 1;
}

// Returns the length without trailing spaces, or -1 for a bad buffer or line. Zero cells become
// spaces so that they do not end the string early: A, 0, B and two spaces give "A B" and 3.
int TextScreen_LineText(int line, char* out, int size) {
  if (!out || size <= 0) return -1;
  out[0] = 0;
  if (line < 0 || line >= TextScreen.lines) return -1;
  int columns = TextScreen.columns;
  int n = 0;
  for (int col = 0; col < columns && n < size - 1; ++col) {
    int index = line * columns + col;
    // The grid's dimensions are variables, so a line may reach past the fixed cell array.
    if (index >= TEXT_SCREEN_CELLS) break;
    uint8_t ch = TextScreen.cells[index].bChar;
    out[n++] = ch ? char(ch) : ' ';
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
  return n;
}

namespace {

PanelArea areas[4];
// Each panel keeps its own copy of the cells as it last drew them: two panels may show the same cells.
tScreenCell shadow[4][TEXT_SCREEN_CELLS];
int32_t lastScrollX[4] = {-1, -1, -1, -1}, lastScrollY[4] = {-1, -1, -1, -1};
int32_t cursorDrawnX[4] = {-1, -1, -1, -1}, cursorDrawnY[4] = {-1, -1, -1, -1};
uint8_t lastBlinkPhase;

bool CellsDiffer(const tScreenCell& a, const tScreenCell& b) { return std::memcmp(&a, &b, sizeof a) != 0; }

int ReadInt(const char** p) {
  int v = 0;
  bool neg = **p == '-';
  if (neg) ++*p;
  while (**p >= '0' && **p <= '9') v = v * 10 + (*(*p)++ - '0');
  return neg ? -v : v;
}

}  // namespace

const PanelArea* TextScreen_Area(int area) { return area >= 0 && area < 4 ? &areas[area] : nullptr; }

// Counts the panel lines before n, so the first panel on the page is 0 and a fifth one shares
// index 3 with the fourth.
int TextScreen_PanelIndex(int n) {
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE || Page.lines[n].elementKind != ELEM_PANEL) return -1;
  int index = 0;
  for (int i = 0; i < n; ++i)
    if (Page.lines[i].cmd.type == LINE_DISPLAY && Page.lines[i].elementKind == ELEM_PANEL) ++index;
  return index > 3 ? 3 : index;
}

void TextScreen_MarkPanels() {
  // Compared once before the loop, as the phase is stored right away; every panel then sees the
  // same answer.
  bool blink = (TextScreen.cursorShape & csBlinking) && TimState.blinkPhase != lastBlinkPhase;
  lastBlinkPhase = TimState.blinkPhase;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    int a = TextScreen_PanelIndex(n);
    if (a < 0) continue;
    if (blink || TextPanel[a].modified[0] || TextPanel[a].scrollX != lastScrollX[a] || TextPanel[a].scrollY != lastScrollY[a])
      MarkLineForRedraw(n);
  }
}

const char* TextScreen_DrawPanelLine(int n, const char* at, int complete) {
  const char* p = at;
  int bo = 0, bi = 0;
  if (*p == '(') {
    ++p;
    while (*p && *p != ')') {
      while (*p == ' ' || *p == ',') ++p;
      if (p[0] == 'b' && (p[1] == 'o' || p[1] == 'i') && p[2] == '=') {
        char which = p[1];
        p += 3;
        int v = ReadInt(&p);
        if (v < 0) v = 0;
        if (which == 'o') bo = v;
        else bi = v;
      } else if (*p && *p != ')') {
        // Steps over one unknown character at a time, so the loop reaches the bracket or the end
        // of the text whatever stands between.
        ++p;
      }
    }
    if (*p == ')') ++p;
  }
  int a = TextScreen_PanelIndex(n);
  if (a < 0) a = 0;
  const EEP_DisplDef& d = Page.lines[n].cmd.u.displ;
  PanelArea& area = areas[a];
  area.x1 = d.x;
  area.y1 = d.y;
  // Corners are inclusive: x 10 with width 100 ends at 109.
  area.x2 = d.x + d.width - 1;
  area.y2 = d.y + d.height - 1;
  area.bo = bo;
  area.bi = bi;
  if (d.width > 0 && d.height > 0) {
    FlowExtend(area.x1, area.y1, area.x2, area.y2);
    DrawTextScreenArea(a, complete);
  }
  TextPanel[a].modified[0] = TextPanel[a].modified[1] = 0;
  return p;
}

void DrawTextScreenArea(int a, int complete) {
  if (a < 0 || a > 3) return;
  PanelArea& area = areas[a];
  TextPanelRecord& panel = TextPanel[a];
  area.cellsDrawn = 0;
  if (area.x2 < area.x1 || area.y2 < area.y1) return;
  if (!shadowValid) {
    std::memset(shadow, 0xFF, sizeof shadow);
    for (int i = 0; i < 4; ++i) lastScrollX[i] = lastScrollY[i] = cursorDrawnX[i] = cursorDrawnY[i] = -1;
    shadowValid = true;
  }
  LCD_SetDrawMode(0);
  // The copy is indexed by grid cell, not by place on the LCD, so after scrolling an unchanged
  // cell would pass for drawn though it now belongs elsewhere. Hence the complete drawing.
  if (panel.scrollX != lastScrollX[a] || panel.scrollY != lastScrollY[a]) {
    lastScrollX[a] = panel.scrollX;
    lastScrollY[a] = panel.scrollY;
    complete = 1;
  }
  const LCD_FontState& font = LcdState.font;
  int zx = font.zoomX > 0 ? font.zoomX : 1, zy = font.zoomY > 0 ? font.zoomY : 1;
  int cw = font.cellWidth * zx, ch = font.cellHeight * zy;
  // Keeps the divisions for columns and rows below from dividing by zero.
  if (cw < 1) cw = 1;
  if (ch < 1) ch = 1;
  panel.cellWidth = cw;
  panel.cellHeight = ch;
  uint16_t fg = LcdState.fg, bg = LcdState.bg;
  int x1 = area.x1, y1 = area.y1, x2 = area.x2, y2 = area.y2;
  if (area.bo > 0) {
    if (complete) {
      LCD_SetFgColor(fg);
      LCD_FillBox(x1, y1, x2, y1 + area.bo - 1, 0xFF, 0xFF);
      LCD_FillBox(x1, y2 - area.bo + 1, x2, y2, 0xFF, 0xFF);
      LCD_FillBox(x1, y1, x1 + area.bo - 1, y2, 0xFF, 0xFF);
      LCD_FillBox(x2 - area.bo + 1, y1, x2, y2, 0xFF, 0xFF);
    }
    // Done even when the frame is not repainted, so partial drawings use the same inner rectangle.
    x1 += area.bo, y1 += area.bo, x2 -= area.bo, y2 -= area.bo;
  }
  if (area.bi > 0 && x2 - x1 > 2 * area.bi && y2 - y1 > 2 * area.bi) {
    if (complete) {
      LCD_SetBgColor(bg);
      LCD_FillBox(x1, y1, x2, y1 + area.bi - 1, 0, 0);
      LCD_FillBox(x1, y2 - area.bi + 1, x2, y2, 0, 0);
      LCD_FillBox(x1, y1, x1 + area.bi - 1, y2, 0, 0);
      LCD_FillBox(x2 - area.bi + 1, y1, x2, y2, 0, 0);
    }
    x1 += area.bi, y1 += area.bi, x2 -= area.bi, y2 -= area.bi;
  }
  area.innerX1 = x1, area.innerY1 = y1, area.innerX2 = x2, area.innerY2 = y2;
  if (x2 < x1 || y2 < y1) {
    area.rowsShown = area.columnsShown = 0;
    return;
  }
  if (complete) {
    LCD_SetBgColor(bg);
    LCD_FillBox(x1, y1, x2, y2, 0, 0);
  }
  LCD_Rect saved{};
  LCD_GetClipWindow(&saved);
  LCD_SetClipWindowXY(x1, y1, x2, y2);
  // Only whole cells count: 100 pixels at a width of 8 give 12 columns and leave 4 pixels of
  // background.
  int columns = (x2 - x1 + 1) / cw, rows = (y2 - y1 + 1) / ch;
  if (columns > TextScreen.columns) columns = TextScreen.columns;
  if (rows > TextScreen.lines) rows = TextScreen.lines;
  area.columnsShown = columns;
  area.rowsShown = rows;
  panel.visWidth = columns;
  panel.visHeight = rows;
  // Before the script writes to it, the page editor shows the column numbers as a test pattern. The
  // terminal's own pages never do: a page first drawn while the terminal was still stopped would
  // keep the pattern once it runs, as long as nothing is printed.
  bool pattern = !TextScreen.inUse && OfflineRendering && RunMode != 1;
  // No 16-bit colour equals -1, so the first cell sets both colours; later ones do so only on a
  // change.
  int32_t prevFg = -1, prevBg = -1;
  auto cellAt = [&](int col, int row) {
    // Places outside the grid show as blanks in the colours of cell 0.
    tScreenCell c = TextScreen.cells[0];
    c.bChar = ' ';
    if (col < 0 || row < 0 || col >= TextScreen.columns) return c;
    int index = TextScreen.columns * row + col;
    if (index < 0 || index >= TEXT_SCREEN_CELLS || row >= TextScreen.lines) return c;
    c = TextScreen.cells[index];
    if (pattern) c.bChar = uint8_t('0' + col % 10);
    return c;
  };
  auto draw = [&](int r, int k, tScreenCell c, bool swapped) {
    uint16_t f = swapped ? c.bg_color : c.fg_color, b = swapped ? c.fg_color : c.bg_color;
    if (f != prevFg) LCD_SetFgColor(f), prevFg = f;
    if (b != prevBg) LCD_SetBgColor(b), prevBg = b;
    int x = x1 + k * cw, y = y1 + r * ch;
    LCD_FillBox(x, y, x + cw - 1, y + ch - 1, 0, 0);
    LCD_DrawChar(x, y, c.bChar ? c.bChar : ' ');
    ++area.cellsDrawn;
  };
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < columns; ++k) {
      int col = panel.scrollX + k, row = panel.scrollY + r;
      tScreenCell c = cellAt(col, row);
      int index = TextScreen.columns * row + col;
      bool inGrid = col >= 0 && row >= 0 && col < TextScreen.columns && row < TextScreen.lines &&
                    index < TEXT_SCREEN_CELLS;
      // The cursor is painted over its cell and not noted in the copy, so its old and new cells
      // are repainted each time to wipe it.
      bool cursorCell = (col == cursorDrawnX[a] && row == cursorDrawnY[a]) ||
                        (col == TextScreen.cursorX && row == TextScreen.cursorY);
      bool changed = inGrid && CellsDiffer(c, shadow[a][index]);
      if (!complete && !cursorCell && !changed) continue;
      draw(r, k, c, false);
      if (inGrid) shadow[a][index] = c;
    }
  }
  // Stored only now because the loop above needed the old position.
  cursorDrawnX[a] = TextScreen.cursorX;
  cursorDrawnY[a] = TextScreen.cursorY;
  bool visible = !(TextScreen.cursorShape & csBlinking) || TimState.blinkPhase;
  int k = TextScreen.cursorX - panel.scrollX, r = TextScreen.cursorY - panel.scrollY;
  if ((TextScreen.cursorShape & (csUnderscore | csSolidBlock)) && visible && k >= 0 && r >= 0 && k < columns &&
      r < rows) {
    tScreenCell c = cellAt(TextScreen.cursorX, TextScreen.cursorY);
    // The underscore replaces the character of the cell and wins when both shape bits are set; the
    // block swaps the colours.
    if (TextScreen.cursorShape & csUnderscore) {
      c.bChar = '_';
      draw(r, k, c, false);
    } else {
      draw(r, k, c, true);
    }
  }
  LCD_SetClipWindow(&saved, 0);
  LCD_SetFgColor(fg);
  LCD_SetBgColor(bg);
}
