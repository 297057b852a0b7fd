// sys_clock_screen.cpp — the system menu's real-time-clock screen: shows the clock and lets the
// user set it field by field (year, month, day, hour, minute, second).
#include <cstdio>

#include "terminal/core/main_task.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/system/bios.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"

namespace {
struct DateEditor {
  int field;     // 0 not editing, 1..6
  int cursor;    // digit counted from the right
  int step;
  int values[7];   // 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second
} ed;

// The simulated clock has no chip of its own.
constexpr int kChipCode = 0;

const char* ChipName(int code, char* buf, int size) {
  switch (code) {
    case 0: return "(no chip)";
    case 1307: return "(DS1307)";
    case 4111: return "(M41T11)";
    case 4156: return "(M41T56)";
    case 4181: return "(M41T81)";
    case 8583: return "(PCF8583)";
    default: std::snprintf(buf, size_t(size), "(?%d?)", code); return buf;
  }
}

int FieldSize(int field) { return field == 1 ? 4 : 2; }

void ReadClock() {
  BIOS_ReadRtcDate(1);
  BIOS_ReadRtc(0);
  ed.values[1] = BIOS_Clock.year;
  ed.values[2] = BIOS_Clock.month;
  ed.values[3] = BIOS_Clock.day;
  ed.values[4] = BIOS_Clock.hour;
  ed.values[5] = BIOS_Clock.minute;
  ed.values[6] = BIOS_Clock.second;
}

void WriteClock() {
  Menu_GotoXY(0, 0);
  Menu_PutString("Setting...    ");
  LCD_Update();
  BIOS_Clock.year = uint16_t(ed.values[1]);
  BIOS_Clock.month = uint8_t(ed.values[2]);
  BIOS_Clock.day = uint8_t(ed.values[3]);
  BIOS_Clock.hour = uint8_t(ed.values[4]);
  BIOS_Clock.minute = uint8_t(ed.values[5]);
  BIOS_Clock.second = uint8_t(ed.values[6]);
  BIOS_SetRtc();
  BIOS_ReadRtcDate(0);
  ed.field = 0;
  SysMenu_Redraw = 1;
}

// Where the date and the time stand. Displays wider than 128 pixels show them at zoom 2 x 3 from
// x = 16 with their hints at zoom 2 x 1, when the line and its hint fit the display's width in the
// system font; the rows follow the font's cell height (20 and 48 pixels for 8-pixel rows). Else they
// stand in the system font, one text row each.
struct ClockLayout {
  bool wide;
  int x, dateY, timeY;
  int gpsRow;   // the text row of the GPS line
};

ClockLayout Layout() {
  LCD_LookupGlyph('Q', nullptr, nullptr);
  const int cw = LcdState.font.cellWidth > 0 ? LcdState.font.cellWidth : 6;
  const int ch = LcdState.font.cellHeight > 0 ? LcdState.font.cellHeight : 8;
  ClockLayout l{LCD_GetWidth() > 128 && 16 + 23 * 2 * cw <= LCD_GetWidth(), 0, 0, 0, 5};
  if (l.wide) {
    l.x = 16;
    l.dateY = ch * 5 / 2;
    l.timeY = l.dateY + ch * 7 / 2;
    l.gpsRow = (l.timeY + 3 * ch) / ch + 1;
  }
  return l;
}

// Writes a text at a column of the date (row 2) or time (row 3) line: in the text copy by its cell,
// on a wide display at the line's pixel place in its zoom.
void PutClockText(const ClockLayout& l, int row, int column, const char* text, int zoomY) {
  Menu_GotoXY(column, row);
  if (l.wide) {
    LCD_SetZoom(2, zoomY);
    LCD_LookupGlyph('Q', nullptr, nullptr);
    LCD_SetTextPos(l.x + column * LcdState.font.cellWidth, row == 2 ? l.dateY : l.timeY);
  }
  Menu_PutString(text);
  if (l.wide) LCD_SetZoom(1, 1);
}

void Draw() {
  SysMenu_ResetTextScreen();
  SysMenu_SystemFont();
  Menu_SetDrawMode(LCD_MODE_INVERSE);
  Menu_PutString(" Real Time Clock ");
  if (ed.field == 0) ReadClock();
  char buf[24];
  Menu_PutString(ChipName(kChipCode, buf, sizeof buf));
  Menu_SetDrawMode(LCD_MODE_NORMAL);
  const ClockLayout l = Layout();
  if (l.wide) Menu_PutString("\r\nUse ISO8601 date/time format!");
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", ed.values[1], ed.values[2], ed.values[3]);
  PutClockText(l, 2, 0, text, 3);
  PutClockText(l, 2, 10, " (YYYY-MM-DD)", 1);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", ed.values[4], ed.values[5], ed.values[6],
                ed.field ? 0 : int(BIOS_Clock.hundredths));
  PutClockText(l, 3, 0, text, 3);
  PutClockText(l, 3, 11, " (hh:mm:ss)", 1);
  Menu_GotoXY(0, l.gpsRow);
  Menu_Printf(" GPS: not initialized or invalid, %lu bps", static_cast<unsigned long>(SysMenu_GpsBaud()));
  if (ed.field) {
    // The edited field, or only the digit under the cursor, in inverse.
    static const int kColumn[7] = {0, 0, 5, 8, 0, 3, 6};
    int row = ed.field <= 3 ? 2 : 3;
    char value[8];
    std::snprintf(value, sizeof value, ed.field == 1 ? "%04d" : "%02d", ed.values[ed.field]);
    Menu_SetDrawMode(LCD_MODE_INVERSE_BUF1);
    if (ed.cursor == 0) {
      PutClockText(l, row, kColumn[ed.field], value, 3);
    } else {
      int pos = FieldSize(ed.field) - 1 - ed.cursor;
      char one[2] = {value[pos], 0};
      PutClockText(l, row, kColumn[ed.field] + pos, one, 3);
    }
    Menu_SetDrawMode(LCD_MODE_NORMAL);
  }
}

void NextField(int key) {
  if (ed.field == 0) {
    ed.field = 1;
    ed.cursor = FieldSize(1) - 1;
    return;
  }
  if (ed.cursor > 0) {
    --ed.cursor;
    return;
  }
  if (ed.field == 6) {
    if (key == 0x4D) {
      ed.field = 1;
      ed.cursor = FieldSize(1) - 1;
    } else {
      WriteClock();
    }
    return;
  }
  ++ed.field;
  ed.cursor = FieldSize(ed.field) - 1;
}
}  // namespace

int SysMenu_DateFieldStep(int field, int value, int step) {
  switch (field) {
    case 1: return value + step;
    case 2: return ((value + step) % 13 + 13) % 13;
    case 3: return (value + step) & 31;
    case 4: return ((value + step) % 24 + 24) % 24;
    case 5: case 6: return ((value + step) % 60 + 60) % 60;
    default: return value;
  }
}

int TestDate() {
  if (SysMenu_FirstEntry) {
    SysMenu_FirstEntry = 0;
    ed = DateEditor{};
    // A row of three, wide enough for each caption; no fourth button stands empty beside them.
    SysMenu_HideButtons();
    SetDialogButton(0, -3, -1, "F1 : SET", 0x3B, 0, -1);
    SetDialogButton(1, -3, -1, "F2 : GPS->RTC", 0x3C, 0, -1);
    SetDialogButton(2, -3, -1, "F3 : Quit", 0x3D, 1, -1);
    SysMenu_Redraw = 1;
  }
  if (TerminalTerminating) return SysMenu_EndScreen();
  if (ed.field && ed.step) {
    ed.values[ed.field] = SysMenu_DateFieldStep(ed.field, ed.values[ed.field], ed.step);
    ed.step = 0;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw || SysMenu_RedrawDue(1000)) {
    SysMenu_Redraw = 0;
    Draw();
  }
  SIM_YieldToHost("TestDate");
  int key = SysMenu_GetKey();
  static const int kSteps[4] = {1, 10, 100, 1000};
  switch (key) {
    case 0: return 1;
    case 13: case 0x3B: case 0x4D: NextField(key); break;
    case 0x4B:
      if (ed.cursor < FieldSize(ed.field) - 1) ++ed.cursor;
      else if (ed.field > 1) {
        --ed.field;
        ed.cursor = 0;
      }
      break;
    case 0x48: case 0x50:
      if (ed.field) ed.step = (key == 0x48 ? 1 : -1) * kSteps[ed.cursor & 3];
      break;
    case 0x3C: SysMenu_CycleGpsBaud(); break;
    case 27: case 0x3D: case 0x3E: return SysMenu_EndScreen();
    default: return 1;
  }
  SysMenu_Redraw = 1;
  return 1;
}
