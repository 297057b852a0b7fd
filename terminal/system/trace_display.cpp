// trace_display.cpp — the system menu's viewer of the 256-entry trace history with its options menu.
#include <cstdio>
#include <cstring>

#include "terminal/core/trace_history.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/error_history.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"

namespace {
constexpr int kRing = 256;

struct TraceView {
  int newest;
  int countAtRedraw, countAtHeader;
  int rows;
  int vOffset;   // 0 = newest at the bottom, negative = scrolled back
  int hOffset;
  int running;
  int optionsActive;
} view;

uint32_t filterWord;
int32_t stopWhenFull;

const Menu_Item kOptions[] = {
    {MENU_TITLE, "Trace History Options", nullptr, 0, 0x28, 0},
    {MENU_VISIBLE, "Exit Trace Display", nullptr, 0, 0, 1},
    {MENU_VISIBLE, "Back to Trace Display", nullptr, 0, 0, 2},
    {MENU_VISIBLE, "Show messages from CAN1 = %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (0 << 4)), 0, 0},
    {MENU_VISIBLE, "Show messages from CAN2 = %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (1 << 4)), 0, 0},
    {MENU_VISIBLE, "Show CAN errors+warnings= %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (10 << 4)), 0, 0},
    {MENU_VISIBLE, "Show roziVOZ messages   = %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (6 << 4)), 0, 0},
    {MENU_VISIBLE, "Show CAN-via-UDP or LIN = %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (2 << 4)), 0, 0},
    {MENU_VISIBLE, "Show any UDP/IP traffic = %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (12 << 4)), 0, 0},
    {MENU_VISIBLE, "Show any TCP/IP traffic = %01d", &filterWord, uint16_t(MT_U32 | MENU_BIT | (13 << 4)), 0, 0},
    {MENU_VISIBLE, "Stop when buffer is full= %s", &stopWhenFull, MT_BOOL, 0, 0},
    {MENU_VISIBLE, "Clear trace history", nullptr, 0, 0, 4},
    {0, nullptr, nullptr, 0, 0, 0}};

void ShowButtons() {
  SysMenu_ButtonRow4("PgUP", 24, "PgDN", 25, "F2:RUN", 0x3C, "Menu", 0x3D, SysMenu_FirstEntry ? 3 : -1);
}

// The number of entries up to the newest one the rows end with: while the screen is paused, later
// entries come in behind it and are counted in the header but not shown.
int EntriesToNewest(int count) {
  int behind = (TraceHist_WritePos() - 1 - view.newest + 2 * kRing) % kRing;
  return count - behind > 0 ? count - behind : 0;
}

void Header() {
  int count = TraceHist_Count();
  Menu_GotoXY(0, 0);
  if (count == 0) {
    Menu_PutString("No messages, F1=quit");
  } else {
    // The rows show the entries up to the newest shown + vOffset, rows of them (1 = the oldest); rows
    // above the oldest stay empty, so the header names only the entries that are there.
    int last = EntriesToNewest(count) + view.vOffset;
    int first = last - view.rows + 1;
    if (first < 1) first = 1;
    if (last > count) last = count;
    Menu_Printf("Trace #%d .. %d of %d; F1=quit, F2=%s", first, last, count, view.running ? "stop" : "run ");
  }
  Menu_ClrEol();
  view.countAtHeader = count;
}

void Redraw() {
  Menu_ClrScr();
  LCD_Rect clip;
  LCD_GetClipWindow(&clip);
  int height = clip.y2 - clip.y1 + 1;
  LCD_LookupGlyph(' ', nullptr, nullptr);
  int ch = LcdState.font.cellHeight;
  if (ch <= 0) ch = 8;
  view.rows = (height - 33) / ch - 1;
  if (view.rows < 1) view.rows = 1;
  int count = TraceHist_Count();
  // Scrolled back in full, the top row shows the oldest entry: one row further would show the slot
  // before it, which in a full ring is the newest entry again.
  int lowest = view.rows - EntriesToNewest(count);
  if (view.vOffset < lowest) view.vOffset = lowest;
  if (view.vOffset > 0) view.vOffset = 0;
  char buf[200];
  auto rowIndex = [](int r) {
    int index = view.newest + view.vOffset + r - view.rows + 1;
    while (index < 0) index += kRing;
    return index % kRing;
  };
  // Scrolled right by up to 60 columns, or as far as the end of the widest row shown needs (a CAN FD
  // frame's bytes run far past the screen), so that every column of a row can be brought into view.
  int reach = 60;
  for (int r = 0; r < view.rows; ++r) {
    TraceHist_FormatEntry(rowIndex(r), buf, sizeof buf);
    int beyond = int(std::strlen(buf)) - SysMenu_TextColumns();
    if (beyond > reach) reach = beyond;
  }
  if (view.hOffset < 0) view.hOffset = 0;
  if (view.hOffset > reach) view.hOffset = reach;
  Header();
  for (int r = 0; r < view.rows; ++r) {
    int index = rowIndex(r);
    TraceHist_FormatEntry(index, buf, sizeof buf);
    Menu_GotoXY(0, r + 1);
    int len = int(std::strlen(buf));
    Menu_PutString(len >= view.hOffset ? buf + view.hOffset : " <<");
    Menu_ClrEol();
  }
  view.countAtRedraw = count;
}
}  // namespace

int TraceHist_ViewRows() { return view.rows; }
int TraceHist_ViewOffset() { return view.vOffset; }

int TraceHist_Show() {
  if (SysMenu_FirstEntry) {
    SysMenu_TestPage = 221;
    SysMenu_Redraw = 1;
    view.optionsActive = 0;
    view.vOffset = view.hOffset = 0;
    ShowButtons();
    SysMenu_FirstEntry = 0;
    view.running = 0;
    view.newest = (TraceHist_WritePos() - 1 + kRing) % kRing;
  }
  if (view.optionsActive) {
    filterWord = TraceHist_GetFilter();
    stopWhenFull = TraceHist_GetStopWhenFull();
    int code = Menu_Run();
    TraceHist_SetFilter(filterWord);
    TraceHist_SetStopWhenFull(stopWhenFull);
    if (code == 1) {
      view.optionsActive = 0;
      SysMenu_TestPage = 0;
      return SysMenu_EndScreen();
    }
    if (code == 2 || code == 4) {
      if (code == 4) TraceHist_Clear();
      view.optionsActive = 0;
      SysMenu_FirstEntry = 1;
      SysMenu_Redraw = 1;
      view.hOffset = 0;
    }
    return 1;
  }
  if (view.running) {
    int newest = (TraceHist_WritePos() - 1 + kRing) % kRing;
    if (newest != view.newest) SysMenu_Redraw = 1;
    view.newest = newest;
  }
  if (SysMenu_Redraw) {
    SysMenu_Redraw = 0;
    Redraw();
  } else if (TraceHist_Count() != view.countAtHeader) {
    Header();
  }
  SIM_YieldToHost("TraceDisp");
  SysMenu_IdleStep();
  int key = SysMenu_GetKey();
  switch (key) {
    case 0: return 1;
    case 24: case 0x48:
      view.running = 0;
      view.vOffset -= view.rows - 1;
      break;
    case 25: case 0x50:
      view.running = 0;
      if (view.vOffset < 0) {
        view.vOffset += view.rows - 1;
      } else {
        view.vOffset = 0;
        view.newest = (TraceHist_WritePos() - 1 + kRing) % kRing;
      }
      break;
    case 27: case 0x3B: case 0x3E:
      SysMenu_TestPage = 0;
      return SysMenu_EndScreen();
    case 0x3C:
      view.running = !view.running;
      if (view.running) view.vOffset = 0;
      break;
    case 0x3D:
      SysMenu_HideButtons();
      Menu_ClrScr();
      Menu_Flags = 0x88;
      Menu_SetTable(kOptions);
      view.optionsActive = 1;
      return 1;
    case 0x3F: case 0x4B: --view.hOffset; break;
    case 0x40: case 0x4D: ++view.hOffset; break;
    case 73:
      SysMenu_RequestMain();
      return SysMenu_EndScreen();
    default: return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}
