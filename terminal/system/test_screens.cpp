// The hardware test screens of the system menu's test and display menus: LEDs, audio output, touch
// screen and its calibration, the CAN live view and register dump, and the LCD contrast table. Each is
// a screen hook called once per pass of the main task; 1 keeps it, 0 leaves it. The audio test is the
// exception: it runs a loop of its own within its first call until a key ends it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/can/terminal_can_driver.h"
#include "terminal/host/can_controller.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/script/script_daq.h"
#include "terminal/system/audio.h"
#include "terminal/system/audio_recorder.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_test.h"
#include "terminal/system/lcd_contrast.h"
#include "terminal/system/menu_engine.h"
#include "terminal/system/sim_hardware.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"
#include "terminal/system/test_screens.h"
#include "terminal/system/touch.h"

namespace {
constexpr int ENTER = 13, ESC = 27, F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40,
              F7 = 0x41, F8 = 0x42, UP = 0x48, DOWN = 0x50, LEFT = 0x4B, RIGHT = 0x4D;

void Line(int x0, int y0, int x1, int y1) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (int n = 0; n < 4096; ++n) {
    LCD_SetPixel(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// ---- LEDs
struct {
  int automatic = 1, pattern = 0;
} leds;

int TestLeds(int first) {
  if (first) {
    leds = {};
    for (auto& led : Housekeeping.leds)
      for (uint8_t& b : led) b = 0xFF;
    SysMenu_Redraw = 1;
  }
  if (SysMenu_Redraw) {
    SysMenu_ResetTextScreen();
    SysMenu_Buttons1("Cancel", ESC);
    SysMenu_Redraw = 0;
  }
  Menu_GotoXY(0, 0);
  Menu_PutString("LED-Test");
  Menu_PutString("\r\nF1..F4: manual set");
  int pattern = leds.automatic ? int(TIM_Get10msTicks() / 100) : leds.pattern;
  for (int n = 1; n <= 4; ++n) {
    int on = (pattern >> (n - 1)) & 1;
    Menu_Printf(on ? "\r\n LED%d ON " : "\r\n LED%d off", n);
    Housekeeping.leds[n - 1][0] = on ? 255 : 0;
  }
  SIM_YieldToHost("TestLeds");
  int key = SysMenu_GetKey();
  if (!key) return 1;
  int bit = key == F1 ? 0 : key == F2 ? 1 : key == F4 ? 3 : key == F5 ? 4 : key == F6 ? 5 : key == F7 ? 6 : -1;
  if (bit >= 0 || key == F8) {
    leds.pattern = bit >= 0 ? leds.pattern ^ (1 << bit) : leds.pattern - 128;
    leds.automatic = 0;
    return 1;
  }
  HW_MarkLedsChangedByTest(1);   // the table keeps the test's pattern until the terminal restarts
  SysMenu_HideButtons();
  return SysMenu_EndScreen();
}

// ---- audio output: a loop of its own until a key other than the volume keys ends it. The output
// thread replays the one period of the tone from the output ring, so the tone sounds without gaps
// however long a round of this loop takes; the loop only hands over a new period when the volume
// changes.
int TestAudio(int) {
  AUDIO_SetSampleRate(11025);
  AUDIO_CaptureStart();
  SysMenu_Buttons1("Cancel", ESC);
  SysMenu_ResetTextScreen();
  int volume = 10, played = -1;
  SysMenu_Redraw = 1;
  while (!TerminalTerminating) {
    SIM_YieldToHost("AudioIO");
    if (SysMenu_RedrawDue(100)) {
      SysMenu_ResetTextScreen();
      Menu_SetDrawMode(LCD_MODE_INVERSE);
      Menu_PutString("Audio I/O Test");
      Menu_SetDrawMode(LCD_MODE_NORMAL);
      Menu_PutString("\r\n Generating a 689 Hz sinewave.");
      Menu_Printf("\r\n Volume = %d [0..127; UP/DOWN]  ", volume);
      Menu_Printf("\r\n Audio SR : %5.2f Hz (calc'd)", double(AUDIO_GetSampleRate()));
      Menu_Printf("\r\n DAQ timing breaks = %d", int(DAQ_TimingBreaks()));
      SysMenu_Redraw = 0;
      if (SysMenu_FitFont()) continue;   // drawn again at once in the smaller font
    }
    ProcessSystemEvents(12);   // input: keys, and the dialog button's touch
    if (int key = SysMenu_GetKey()) {
      if (key == UP || key == LEFT) {
        if (volume < 127) ++volume;
      } else if (key == RIGHT || key == DOWN) {
        if (volume > 0) --volume;
      } else {
        break;
      }
      SysMenu_Redraw = 1;
      continue;
    }
    if (volume != played) {
      TestAudio_Play(volume);
      played = volume;
    }
    SysMenu_IdleStep();
    BIOS_Idle10ms();
  }
  AUDIO_OutStop();
  AUDIO_CaptureStop();
  SysMenu_HideButtons();
  return SysMenu_EndScreen();
}

// ---- touch screen
struct {
  int lastX = -1, lastY = -1;
} touchTest;

int TestTouch(int first) {
  if (first) {
    touchTest = {};
    SysMenu_Redraw = 1;
    SysMenu_Buttons1("Cancel", ESC);
  }
  HW_MeasureTempAndVsup();
  if (SysMenu_Redraw) {
    SysMenu_ResetTextScreen();
    SysMenu_Redraw = 0;
  }
  TouchState t{};
  int down = TOUCH_GetState(&t);
  Menu_GotoXY(0, 0);
  Menu_PutString("Touchscreen Test");
  Menu_Printf("\r\n RawX=%4d RawY=%4d CalX=%3d CalY=%3d \r\n PenZ1=%05d PenZ2=%05d \r\n Pen Pressure=%05d ",
              int(t.rawX), int(t.rawY), int(t.x), int(t.y), int(t.raw2), int(t.raw3), int(t.pressure));
  if (down) {
    LCD_SetFgColor(0xFFFF);
    if (touchTest.lastX < 0) LCD_SetPixel(t.x, t.y);
    else Line(touchTest.lastX, touchTest.lastY, t.x, t.y);
    touchTest.lastX = t.x;
    touchTest.lastY = t.y;
  } else {
    touchTest.lastX = touchTest.lastY = -1;
  }
  SIM_YieldToHost("IOexpT");
  int key = SysMenu_GetKey();
  if (key == F1) SysMenu_Redraw = 1;
  if (key == ENTER || key == ESC || key == F3) {
    SysMenu_HideButtons();
    return SysMenu_EndScreen();
  }
  return 1;
}

// ---- touch calibration
struct Target {
  int x, y, r, rawX, rawY, state;
};
struct {
  Target t[4];
  int current = 0, valid = 0, drawn = 0;
  uint32_t downSince = 0;
  int wasDown = 0;
  TouchCalCandidate candidate{};
  int compact = 0;   // the small layout, see CalLayout
} cal;

// The dialog row stands 32 pixels above the bottom and is 28 high. Where it would cover the text
// block in the system font (a screen of 64 rows), the texts take the smallest font from the top
// row, the button stands below them, and the OK button beside the line that asks for it.
constexpr int kCalButtonHeight = 28, kCalOkWidth = 22;
// The compact layout is for displays on which the texts in 6 x 8 cells would run into the button
// row; on larger ones the texts stand in the system font, which gets smaller where they do not fit.
void CalLayout() {
  const int cellH = 8, rows = LCD_GetHeight() / cellH;
  const int firstRow = (rows - 6) / 2 < 0 ? 0 : (rows - 6) / 2;
  cal.compact = (firstRow + 7) * cellH > LCD_GetHeight() - 33;
}

void CalButton(bool ok) {
  if (!cal.compact) {
    SysMenu_Buttons1(ok ? "OK" : "Cancel", ok ? ENTER : ESC);
    return;
  }
  const int y = LCD_GetHeight() - kCalButtonHeight;
  if (ok) SetDialogButton(0, LCD_GetWidth() - kCalOkWidth - 2, y, "OK", ENTER, 1, kCalOkWidth);
  else SetDialogButton(0, -1, y, "Cancel", ESC, 1, -1);
}

void CalStart() {
  int w = LCD_GetWidth() - 1, h = LCD_GetHeight() - 1;
  const int xs[4] = {w / 8, w - w / 8, w / 8, w - w / 8}, ys[4] = {h / 8, h / 8, h - h / 8, h - h / 8};
  for (int i = 0; i < 4; ++i) cal.t[i] = {xs[i], ys[i], h / 16, 0, 0, 0};
  cal.current = cal.valid = cal.wasDown = 0;
  cal.drawn = 0;
  SysMenu_Redraw = 1;
}

void CalDrawTargets() {
  // The targets have colours of their own; the texts of the screen keep theirs.
  const uint16_t savedFg = LcdState.fg;
  for (int i = 0; i < 4; ++i) {
    const Target& g = cal.t[i];
    static const uint16_t colours[3] = {0xF800, 0xFFE0, 0x07E0};
    LCD_SetFgColor(g.state >= 0 && g.state <= 2 ? colours[g.state] : 0x001F);
    int px = g.x + g.r, py = g.y;
    for (int a = 1; a <= 64; ++a) {   // the circle as 64 chords
      static const double kStep = 6.283185307179586 / 64;
      int nx = g.x + int(g.r * __builtin_cos(a * kStep)), ny = g.y + int(g.r * __builtin_sin(a * kStep));
      Line(px, py, nx, ny);
      px = nx, py = ny;
    }
    Line(g.x - 5, g.y, g.x + 5, g.y);
    Line(g.x, g.y - 5, g.x, g.y + 5);
    int d = g.r + 3;
    LCD_SetFgColor(i == cal.current ? 0xFFFF : 0x0000);
    Line(g.x - d, g.y - d, g.x + d, g.y - d);
    Line(g.x + d, g.y - d, g.x + d, g.y + d);
    Line(g.x + d, g.y + d, g.x - d, g.y + d);
    Line(g.x - d, g.y + d, g.x - d, g.y - d);
  }
  LCD_SetFgColor(savedFg);
}

int TouchCalibrate(int first) {
  if (first) {
    CalStart();
    CalLayout();
    CalButton(false);
  }
  if (SysMenu_Redraw) {
    SysMenu_ResetTextScreen();
    SysMenu_Redraw = 0;
    cal.drawn = 0;
  }
  if (cal.compact) {
    LCD_SetZoom(1, 1);
    LCD_SetFont(Font4x6);
  }
  TouchState s{};
  int down = TOUCH_GetState(&s);
  // Without a converter on the PC the raw reading is the pixel position.
  int rawX = s.rawX >= 0 ? s.rawX : s.x, rawY = s.rawY >= 0 ? s.rawY : s.y;
  const int columns = SysMenu_TextColumns();
  int col = (columns - 1) / 2 - 13, row = (SysMenu_TextRows() - 6) / 2;
  col = col < 0 || cal.compact ? 0 : col;
  row = row < 0 || cal.compact ? 0 : row;
  // A text longer than the row goes on in the next one.
  static const char kClear[] = "F2,C : Clear calibration, try again";
  const int clearRows = cal.compact && columns > 0 ? (int(sizeof kClear) - 1 + columns - 1) / columns : 1;
  const TouchCalibration& inUse = TOUCH_Calibration();
  Menu_GotoXY(col, row);
  Menu_PutString("Touchscreen Calibration");
  Menu_GotoXY(col, row + 1);
  Menu_Printf("RX=%05d RY=%05d PR=%05d", rawX, rawY, int(s.pressure));
  Menu_GotoXY(col, row + 2);
  Menu_Printf("CX1=%05d CX2=%05d", int(inUse.rawLeft), int(inUse.rawRight));
  Menu_GotoXY(col, row + 3);
  Menu_Printf("CY1=%05d CY2=%05d", int(inUse.rawTop), int(inUse.rawBottom));
  Menu_GotoXY(col, row + 4);
  Menu_PutString(kClear);
  if (cal.valid) {
    Menu_GotoXY(col, row + 5 + clearRows);
    Menu_PutString("Press ENTER/OK to continue");
  }
  if (down && cal.current < 4) {
    Target& g = cal.t[cal.current];
    if (std::abs(s.x - g.x) <= 60 && std::abs(s.y - g.y) <= 60) {
      if (!cal.wasDown) cal.downSince = TIM_Get10msTicks();
      uint32_t held = TIM_Get10msTicks() - cal.downSince;
      int state = held <= 100 ? 1 : 2;
      if (state == 2 && g.state != 2) {
        g.rawX = rawX;
        g.rawY = rawY;
      }
      if (state != g.state) cal.drawn = 0;
      g.state = state;
    }
  } else if (!down && cal.current < 4 && cal.t[cal.current].state == 2) {
    ++cal.current;
    cal.drawn = 0;
    if (cal.current == 4) {
      int rx[4], ry[4];
      for (int i = 0; i < 4; ++i) rx[i] = cal.t[i].rawX, ry[i] = cal.t[i].rawY;
      cal.valid = TouchCal_Compute(rx, ry, LCD_GetWidth() - 1, LCD_GetHeight() - 1, &cal.candidate);
      if (cal.valid) CalButton(true);
    }
  }
  cal.wasDown = down;
  if (!cal.drawn) {
    CalDrawTargets();
    cal.drawn = 1;
  }
  SIM_YieldToHost("TSCal");
  switch (SysMenu_GetKey()) {
    case ENTER:
      if (cal.valid) {
        EnterCriticalRegion(224);
        TOUCH_SetCalibration({cal.candidate.cx1, cal.candidate.cx2, cal.candidate.cy1, cal.candidate.cy2});
        LeaveCriticalRegion(224);
      }
      [[fallthrough]];
    case ESC: case F3:
      SysMenu_HideButtons();
      return SysMenu_EndScreen();
    case F1: SysMenu_Redraw = 1; break;
    case F2: case 'C': case 'c':
      TOUCH_SetDefaultCalibration();
      CalStart();
      CalButton(false);
      break;
  }
  return 1;
}

// ---- CAN live view
struct CanTestSettings {
  uint16_t rate[2] = {0, 0};
  int32_t txId[2] = {0x123, 0x1C8};
  uint8_t use29[2] = {0, 0};
  int32_t rxId[2] = {0, 0}, rxMask[2] = {0, 0};
};
CanTestSettings canSettings;
struct {
  int rows = 10;
  const char* failed = nullptr;
  int menuOpen = 0;
  int initError = 0;   // the bit-rate error is shown until a key
  int errorRate = 0;   // the rate it names
  const Menu_Item* previousTable = nullptr;
} canTest;

const Menu_Item kCanTestMenu[] = {
    {MENU_TITLE, "CAN Test", nullptr, 0, 0xA0, 0},   // run per pass, not as a blocking loop
    {1, "Exit CAN Test", nullptr, 0, 0, 200},
    {1, "Continue CAN Test", nullptr, 0, 0, 209},
    {1, "Baudrate1 =%05u", &canSettings.rate[0], MT_U16, 0, 201},
    {1, "TxCanId_1 =$%03lX", &canSettings.txId[0], MT_S32, 0, 0},
    {3, "Use29Bit1 =%02d", &canSettings.use29[0], MT_U8, 0, 203},
    {1, "RxCanId_1 =$%03lX", &canSettings.rxId[0], MT_S32, 0, 0},
    {1, "RxFilter1 =$%04lX", &canSettings.rxMask[0], MT_S32, 0, 205},
    {1, "  (0-bits=DONT CARE)", nullptr, 0, 0, 0},
    {1, "Baudrate2 =%05u", &canSettings.rate[1], MT_U16, 0, 202},
    {1, "TxCanId_2 =$%03lX", &canSettings.txId[1], MT_S32, 0, 0},
    {3, "Use29Bit2 =%02d", &canSettings.use29[1], MT_U8, 0, 204},
    {1, "RxCanId_2 =$%03lX", &canSettings.rxId[1], MT_S32, 0, 0},
    {1, "RxFilter2 =$%04lX", &canSettings.rxMask[1], MT_S32, 0, 207},
    {0, nullptr, nullptr, 0, 0, 0}};

void CanTestSend(int bus) {
  CanFrame& f = CanDrv_TxBuffer;
  CanDrv_ClearFrame(&f);
  f.id = uint32_t(canSettings.txId[bus]) | (canSettings.use29[bus] ? 1u << 29 : 0);
  f.length = 8;
  for (int i = 0; i < 8; ++i) f.data[i] = uint8_t(i + 1);
  f.data[0] = uint8_t(UCAN_TxCount);
  if (!CanDrv_SendTxBuffer(bus)) {
    canTest.failed = bus ? "CAN2 could not send !" : "CAN1 could not send !";
    return;
  }
  CanFrame sent = f;
  if (bus) sent.id |= 1u << 30;
  CanTest_PushFrame(2, &sent);
}

int CanTestEnd() {
  CanTest_Active = 0;
  canTest.menuOpen = 0;
  if (canTest.previousTable) Menu_SetTable(canTest.previousTable);
  Menu_Flags = MS_INIT;
  SysMenu_HideButtons();
  return SysMenu_EndScreen();
}

void CanTestOpenMenu() {
  canSettings.rxId[0] = canSettings.rxId[1] = CanDrv_GetRxFilterCode();
  canSettings.rxMask[0] = canSettings.rxMask[1] = CanDrv_GetRxFilterMask();
  canTest.previousTable = Menu_GetTable();
  Menu_SetTable(kCanTestMenu);
  Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW | MS_SINGLE);
  SysMenu_HideButtons();
  canTest.menuOpen = 1;
  // The first pass here takes the initialise flag, which the setup dispatcher would otherwise read
  // as a fresh visit of its own menu.
  Menu_Run();
  Menu_UpdateDisplay();
}

// The bit-rate error on the last two rows, over the menu, until a key.
void ShowInitError(int rate) {
  canTest.initError = 1;
  canTest.errorRate = rate;
  int rows = SysMenu_TextRows();
  Menu_GotoXY(0, rows >= 2 ? rows - 2 : 0);
  Menu_PutString("CAN-Init-Error, or");
  Menu_ClrEol();
  Menu_Printf("\r\n  Baudrate \"%d\" not supported !", rate);
  Menu_ClrEol();
}

// One pass of the "CAN Test" menu; returns -1 while it stays open.
int CanTestMenuStep() {
  if (canTest.initError) {
    if (!SysMenu_GetKey()) {
      if (SysMenu_Redraw) {
        // Drawn again (in another font): the menu, then the error over it.
        SysMenu_Redraw = 0;
        Menu_Flags |= MS_REDRAW;
        Menu_Run();
        ShowInitError(canTest.errorRate);
      }
      return -1;
    }
    canTest.initError = 0;
    Menu_Flags = uint8_t(Menu_Flags | MS_INIT | MS_REDRAW);
  }
  int code = Menu_Run();
  int left = (Menu_Status() & MST_EDIT_OFF) != 0;
  const UserSettingsRec& u = APPL_UserSettings();
  switch (code) {
    case 200: case ESC: return CanTestEnd();
    case 209:
      canTest.menuOpen = 0;
      if (canTest.previousTable) Menu_SetTable(canTest.previousTable);
      SysMenu_Redraw = 1;
      return 1;
    case 201:
      if (!left) break;
      if (!CanDrv_InitBus(0, canSettings.rate[0], u.canSjw[0], u.canFdRate[0], u.canSam[0])) {
        ShowInitError(int(canSettings.rate[0]));
      }
      canSettings.rate[0] = u.canBaud[0];
      break;
    case 202: {
      // Bus 2 takes its edited rate as bus 1 does; the menu goes on showing the rate bus 2 runs at.
      if (!left) break;
      int previous = CanDrv_BusRate[1];
      if (!CanDrv_InitBus(1, canSettings.rate[1], u.canSjw[1], u.canFdRate[1], u.canSam[1])) {
        ShowInitError(int(canSettings.rate[1]));
        if (previous > 0) CanDrv_InitBus(1, previous, u.canSjw[1], u.canFdRate[1], u.canSam[1]);
        else CanDrv_BusRate[1] = uint16_t(previous);
      }
      canSettings.rate[1] = CanDrv_BusRate[1];
      break;
    }
    case 205:
      if (left) CanDrv_SetRxFilter(0, uint32_t(canSettings.rxId[0]), uint32_t(canSettings.rxMask[0]));
      break;
    case 207:
      if (left) CanDrv_SetRxFilter(1, uint32_t(canSettings.rxId[1]), uint32_t(canSettings.rxMask[1]));
      break;
  }
  Menu_UpdateDisplay();
  return -1;
}

int CanTestScreen(int first) {
  CanTest_Active = 1;
  if (canTest.menuOpen && !first) {
    int r = CanTestMenuStep();
    if (r >= 0) return r;
    return 1;
  }
  if (first || SysMenu_Redraw) {
    if (first) {
      CanTest_Reset();
      canTest.failed = nullptr;
      canTest.menuOpen = canTest.initError = 0;
      canSettings.rate[0] = APPL_UserSettings().canBaud[0];
      canSettings.rate[1] = CanDrv_BusRate[1];
    }
    SysMenu_ResetTextScreen();
    SysMenu_Buttons1("Quit", ESC);
    canTest.rows = SysMenu_TextRows() - 3;
    SysMenu_Redraw = 0;
  }
  SIM_YieldToHost("CanTest");
  int key = SysMenu_GetKey();
  if (key == ESC) return CanTestEnd();
  if (key == ENTER || key == F3) {
    CanTestOpenMenu();
    return 1;
  }
  if (key == F1 || key == F2) CanTestSend(key == F1 ? 0 : 1);
  Menu_ClrScr();
  Menu_PutString("CAN: F1=Tx(CAN1) F2=Tx(CAN2) F3=Menu");
  while (CanTest_Count() > canTest.rows) CanTest_Pop(nullptr);
  CanTestEntry e;
  int columns = SysMenu_TextColumns();
  for (int i = 0; CanTest_Peek(i, &e); ++i) {
    Menu_PutString("\r\n");
    Menu_PutString(CanTest_FormatFrame(e, columns).c_str());
  }
  Menu_PutString("\r\nStatus: ");
  for (int bus = 0; bus < 4; ++bus) {
    uint8_t st = CanDrv_GetStatus(bus);
    Menu_Printf("%s%02x ", bus ? ", " : "", st);
    if (st & 1) Menu_PutString("HW ");
    if (st & 2) Menu_PutString("OVF ");
    if (st & 4) Menu_PutString("OVT ");
    if (st & 8) Menu_PutString("IRQ ");
    if (st & 16) Menu_PutString("NAK TMO ");
    if (st & 128) Menu_PutString("BOFF ");
    if (st & 64) Menu_PutString("WARN ");
  }
  for (int bus = 1; bus <= 4; ++bus) Menu_Printf("R%d=%d ", bus, int(UCAN_RxCount));
  for (int bus = 1; bus <= 4; ++bus) Menu_Printf("T%d=%d ", bus, int(UCAN_TxCount));
  if (canTest.failed) {
    Menu_GotoXY(0, SysMenu_TextRows() - 1);
    Menu_PutString(canTest.failed);
  }
  return 1;
}

// ---- register dump
struct {
  int start = 0;
  int due = 1;
} dump;

int RegisterDump(int bus, int first) {
  if (first) dump = {}, SysMenu_ResetTextScreen();
  int key = SysMenu_GetKey();
  int perLine = CanTest_RegistersPerLine(SysMenu_TextColumns());
  switch (key) {
    case ESC: case F3: case F4: return SysMenu_EndScreen();
    case F1: dump.start += 256; break;
    case F2: dump.start += 16384; break;
    case UP: dump.start -= perLine; break;
    case DOWN: dump.start += perLine; break;
  }
  if (dump.start >= 256 || dump.start < 0) dump.start = 0;
  if (key || first || SysMenu_RedrawDue(500)) {
    SysMenu_Redraw = 0;
    Menu_ClrScr();
    Menu_PutString(CanTest_RegisterDumpText(bus, dump.start, SysMenu_TextColumns(), SysMenu_TextRows(), UCAN_RxCount,
                                            UCAN_TxCount)
                       .c_str());
  }
  return 1;
}
int RegisterDump1(int first) { return RegisterDump(1, first); }
int RegisterDump2(int first) { return RegisterDump(2, first); }

}  // namespace

// ---- LCD contrast table (also opened by the display language's sys component)
int LcdContrast_Screen(int flags) {
  if (flags & 3) LcdContrast_ScreenStart();
  if (TerminalTerminating) return 0;
  SIM_YieldToHost("Contrast");
  static int paintedTemperature = 0;
  int temperature = Housekeeping.boardTemperature;
  if (std::abs(temperature - paintedTemperature) > 10) LcdContrastUi.curveRedraw = 1;
  if (int key = SysMenu_GetKey()) {
    int showTable = 0;
    int stay = LcdContrast_ScreenKey(key, flags & 4, temperature, &showTable);
    if (!stay) return SysMenu_EndScreen();
    if (showTable) {
      SysMenu_ResetTextScreen();
      Menu_PutString("LCD contrast calibration table");
      Menu_PutString(LcdContrast_TableText().c_str());
      Menu_PutString(" <p.a.k.>");
      SysMenu_WaitKey();
    }
    LcdContrastUi.curveRedraw = LcdContrastUi.textRedraw = 1;
  }
  if (LcdContrastUi.curveRedraw || LcdContrastUi.textRedraw) {
    LcdContrast_Paint(flags, temperature);
    paintedTemperature = temperature;
  }
  return 1;
}

namespace {
int ContrastHook(int first) { return LcdContrast_Screen(first ? 6 : 4); }
}  // namespace

// The system menu's audio recorder item: the recorder window until ESC (or its own close).
int RecorderScreen(int first) {
  AUDIO_RecorderState* r = AudioRec_Default();
  if (first) {
    r->visible = 1;
    // The recorder opens on the ramdisk's test file, ready to play, and records under its name.
    if (!r->recording && !r->playing) {
      AudioRec_Play(r, "ramdisk/test.wav", 0);
      std::memcpy(r->recordName, r->playName, sizeof r->recordName);
    }
  }
  if (SysMenu_GetKey() == ESC) r->visible = 0;
  return r->visible ? 1 : SysMenu_EndScreen();
}

void TestScreens_Install() {
  SysMenu_SetScreenHook(315, RecorderScreen);
  SysMenu_SetScreenHook(203, ContrastHook);
  SysMenu_SetScreenHook(211, TestTouch);
  SysMenu_SetScreenHook(212, TestAudio);
  SysMenu_SetScreenHook(213, TestLeds);
  SysMenu_SetScreenHook(214, CanTestScreen);
  SysMenu_SetScreenHook(215, RegisterDump1);
  SysMenu_SetScreenHook(216, RegisterDump2);
  SysMenu_SetScreenHook(224, TouchCalibrate);
}
