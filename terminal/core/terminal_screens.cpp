/*
 * Draws the full-screen texts of the terminal, runs a row of up to four dialog buttons and opens,
 * steps and closes the system menu. A button press is turned into its key code and put into the
 * keyboard queue, and the dialogs read their answer from that queue, so touch and keys share one
 * path. The buttons array holds the wanted state of the row, and the windows follow it once
 * CreateMainWindow has run. SysMenu_Screen is 0 while no menu is open.
 */
#include "terminal/core/terminal_screens.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "terminal/can/terminal_can_driver.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/display/shutdown_window.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/display/window_controls.h"
#include "terminal/display/window_input.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_menu.h"
#include "terminal/system/keyboard.h"
#include "terminal/system/sys_menu.h"
#include "terminal/system/sys_yield.h"

namespace {
constexpr int kFirstButtonId = 12345;
// Entry n belongs to buttonWindows[n] and to control number kFirstButtonId + n; the three must
// stay in step.
DialogButton buttons[4];
MWin_ButtonCtrl buttonWindows[4];
MWin_Window mainWindow;

int32_t MainWndProc(MWin_Window*, int32_t message, MWin_Param first, MWin_Param) {
  if (message != MWM_COMMAND) return -1;
  // The high half of the first parameter is the notification, the low half the control number.
  return DialogButtonWndProc(message, int((first >> 16) & 0xFFFF), int(first & 0xFFFF));
}
const MWin_Class mainClass = {44, 0, MainWndProc, 0, 0, nullptr, 0xC61F, 0x0000, 8, 0, "MainWnd"};

// Null until the window's context carries its marker, so buttons can be set and hidden before the
// windows exist; then only the state in buttons changes.
MWin_Window* ButtonWindow(int n) {
  MWin_Window* w = &buttonWindows[n].window;
  return w->ctx.marker == GFX_MARKER ? w : nullptr;
}
int startupFlags = -1;
const char kTitleLine1[] = "Vistrel";
const char kTitleLine2[] = "Terminal";
const char kModelName[] = "Vistrel MK-480";
const int kVersion[4] = {1, 0, 0, 1};

void ClearToEol() {
  int x = LCD_GetTextX();
  LCD_FillBox(x, LcdState.textY, LCD_GetWidth() - 1, LcdState.textY + LcdState.font.cellHeight - 1, 0, 0);
}

void Colours(uint16_t fgIndex, uint16_t bgIndex) {
  // RGB565 colours whose index bits are blue, green and red: 4 is red, and 6, green plus red, is
  // yellow.
  static const uint16_t kPalette[8] = {0x0000, 0x001F, 0x07E0, 0x07FF, 0xF800, 0xF81F, 0xFFE0, 0xFFFF};
  LCD_SetFgColor(kPalette[fgIndex & 7]);
  LCD_SetBgColor(kPalette[bgIndex & 7]);
}

void WholeScreen() { LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1); }
}  // namespace

// Leaves the text position below the title so that callers can print on, and leaves LCD_Update to
// them. Flag 1 adds version and build date, flag 2 the clock error.
void ShowStartupScreen(int flags) {
  startupFlags = flags;
  // A clip window left by earlier drawing would limit the clearing below.
  WholeScreen();
  Colours(7, 0);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_SetInverseScreen(0);
  LCD_ClearScreen();
  Colours(1, 6);
  LCD_SetTextPos(0, 0);
  if (LCD_GetWidth() <= 160) {
    LCD_SetDrawMode(LCD_MODE_INVERSE);
    LCD_SetFont(Font6x8);
    LCD_Printf(" %s", kTitleLine1);
    ClearToEol();
    LCD_Printf("\r\n   %s", kTitleLine2);
    ClearToEol();
  } else {
    LCD_SetDrawMode(LCD_MODE_INVERSE);
    LCD_SetFont(Font8x16);
    LCD_SetZoom(1, 1);
    LCD_PutString(kModelName);
    ClearToEol();
    LCD_PutString("\r\n");
    LCD_SetZoom(LCD_GetWidth() > 240 ? 2 : 1, 2);
    LCD_PutString(" CAN-Terminal");
    ClearToEol();
    LCD_PutString("\r\n");
    LCD_SetZoom(1, 1);
    LCD_PutString("  with CANdb + Logger");
    LCD_PutString(",  16 bpp");
    ClearToEol();
    LCD_PutString("\r\n");
  }
  LCD_SetZoom(1, 1);
  Colours(7, 0);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  if (flags & 2) {
    BIOS_ReadRtcDate(1);
    BIOS_ReadRtc(0);
    LCD_PutString("Error: RTC CHIP NOT DETECTED !");
  }
  if (flags & 1) {
    LCD_Printf("\r\nSoftware: art%ld V%d.%d.%d-%d", TERMINAL_ARTICLE_NUMBER, kVersion[0], kVersion[1], kVersion[2],
               kVersion[3]);
    LCD_PutString(" BETA");
    LCD_Printf("\r\nCompiled: %s", __DATE__);
  }
}

// Unlike ShowStartupScreen it updates the display itself. A null text leaves an empty screen.
void ShowMessageScreen(const char* text) {
  CloseLineWindows();
  WholeScreen();
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_SetZoom(1, 1);
  LCD_SetFont(Font6x8);
  LCD_SetInverseScreen(0);
  Colours(7, 0);
  LCD_ClearScreen();
  LCD_SetTextPos(0, 0);
  if (text) LCD_PutString(text);
  LCD_Update();
}

void ShowRunModeScreen() {
  switch (RunMode) {
    case 0: ShowMessageScreen("stopped "); return;
    case 1: ShowMessageScreen("normal  "); return;
    case 2: ShowMessageScreen("no_goto "); return;
    case 3: break;
    default: ShowMessageScreen("run_mode ??"); return;
  }
  char text[256];
  int len = 0;
  // snprintf returns the uncut length, so len is right only while everything fits. The pieces
  // below come to fewer than 130 characters together; additions must keep the total under 256.
  auto add = [&](const char* s) { len += std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "%s", s); };
  text[0] = 0;
  const TransferStateRec& t = TransferState;
  // Remote control takes precedence over the transfer text, and bit 32 suppresses that text. The
  // line for the medium is added in all three cases.
  if (t.content & 16) {
    add("Remote control mode");
    add("\r\n");
  } else if (!(t.content & 32)) {
    add("Transfer mode active");
    add(t.direction == 2 ? "\r\n Sending " : "\r\n Receiving ");
    if (t.content & 1) add("PROGRAM ");
    if (t.content & 2) add("FIRMWARE ");
    if (t.content & 4) add("FONTS ");
  }
  char line[64];
  // The rates the transfer goes at: the bus as its driver runs it (the application's setting, not
  // the start-up default), the serial port as it is open now.
  const int canRate = CanDrv_BusRate[0] > 0 ? int(CanDrv_BusRate[0]) : APPL_Bus1BitRate();
  // 0 and 0xFFFF count as no usable rate; the configured one is shown instead.
  const long serialRate = SER_GetBaudrate() > 0 && SER_GetBaudrate() != 0xFFFF ? long(SER_GetBaudrate())
                                                                                : long(TermConfig.serialBaud);
  switch (t.medium) {
    case 1: std::snprintf(line, sizeof line, "\r\n CAN: %d kbit/sec", canRate); add(line); break;
    case 2: std::snprintf(line, sizeof line, "\r\n RS232/3964R: %ld bit/sec", serialRate); add(line); break;
    case 3: std::snprintf(line, sizeof line, "\r\n RS232 : %ld bit/sec", serialRate); add(line); break;
    case 4: std::snprintf(line, sizeof line, "\r\n RS232/YMODEM: %ld bit/sec", serialRate); add(line); break;
    case 5: add("\r\n YMODEM via TCP"); break;
    case 7: add("\r\n CAN-via-UDP"); break;
    default: break;
  }
  ShowMessageScreen(text);
}

// Holds the caller for about four seconds; the last three are cut short when the terminal is
// closing. The page was painted over, hence the full redraw at the end.
void ShowReadProtectedNotice() {
  ShowStartupScreen(0);
  Colours(4, 6);
  LCD_PutString("\r\n The Application is READ-PROTECTED !");
  LCD_Update();
  wait_1sec();
  LCD_PutString("\r\n    DO NOT TRY TO READ IT AGAIN  !  ");
  LCD_Update();
  for (int i = 0; i < 3 && !TerminalTerminating; ++i) wait_1sec();
  RequestFullRedraw();
}

// A negative x asks for a centred row of -x buttons with this one at place n, a negative y counts
// from the lower edge, and a negative width is worked out from the row. On a 320 by 240 display, x
// = -3 and y = -1 give a width of 320 / 3 - 16 = 90, left edges at 9, 115 and 221, and y = 207.
void SetDialogButton(int n, int x, int y, const char* caption, int keyCode, int flags, int width) {
  if (n < 0 || n > 3) return;
  int W = LCD_GetWidth();
  int gap = W >= 320 ? 16 : 8;
  int count = x < 0 ? -x : 1;
  if (width < 0) {
    // The divisor is at least 2, or 3 from 320 pixels on, so that a single button doesn't fill the
    // whole row.
    int d = W < 320 ? (count < 3 ? 2 : count) : (count < 4 ? 3 : count);
    width = W / d - gap;
  }
  const char* text = caption ? caption : " ";
  DialogButton& b = buttons[n];
  b.font = 8;
  // Font 8 is reckoned at 8 pixels a character plus 8 to spare: "Cancel" needs 56.
  if (width < static_cast<int>(std::strlen(text)) * 8 + 8) b.font = 4;
  // Where the caption does not fit that font either (a narrow row of buttons on a small display), the
  // button takes the largest smaller font that shows the caption whole, on more rows if need be:
  // first one that keeps each word on one row, else one that breaks a word.
  if (!MWin_ButtonCaptionFits(LCD_BuiltinFont(b.font), text, width, 28)) {
    int chosen = -1;
    for (bool wholeWords : {true, false})
      for (int smaller : {2, 0})
        if (chosen < 0 && MWin_ButtonCaptionFits(LCD_BuiltinFont(smaller), text, width, 28, wholeWords)) chosen = smaller;
    // If no font shows the caption whole, the smallest one is used all the same.
    b.font = chosen < 0 ? 0 : chosen;
  }
  if (x < 0) {
    int left = W - width;
    if (count > 1) left -= (count - 1) * (width + gap);
    left /= 2;
    x = left + n * (width + gap);
  }
  if (y < 0) y = y + LCD_GetHeight() - 32;
  b.x = x;
  b.y = y;
  b.width = width;
  b.height = 28;
  b.keyCode = keyCode;
  // Bit 0 also keeps encoder keys from the button's window, see below; bit 1 gives it the focus.
  b.highlight = flags & 1;
  b.visible = 1;
  b.focused = (flags & 2) ? 1 : 0;
  std::snprintf(b.caption, sizeof b.caption, "%s", text);
  if (MWin_Window* w = ButtonWindow(n)) {
    MWin_MoveWindow(w, b.x, b.y, b.width, b.height, 0);
    MWin_SetWindowText(w, b.caption);
    MWin_SetFont(w, b.font, 0);
    if (b.highlight) w->style |= MWS_NOENCODERKEYS;
    else w->style &= ~MWS_NOENCODERKEYS;
    MWin_ShowWindow(w, b.focused ? 1 : 5);
  }
}

// Position, caption and key code stay in the record until the next SetDialogButton.
void HideDialogButtons() {
  for (int n = 0; n < 4; ++n) {
    buttons[n].visible = buttons[n].focused = 0;
    if (MWin_Window* w = ButtonWindow(n)) MWin_ShowWindow(w, 0);
  }
}

const DialogButton* GetDialogButton(int index) { return index >= 0 && index < 4 ? &buttons[index] : nullptr; }

int DialogButtonCaptionCut(int index) { return index >= 0 && index < 4 ? buttonWindows[index].captionCut : 0; }

int DialogButtonWndProc(int message, int notification, int controlId) {
  // 273 is the command message and notification 0 a click. -1 tells the caller that the message
  // wasn't handled here; a button without a key code is treated that way too.
  if (message != 273 || notification != 0) return -1;
  int n = controlId - kFirstButtonId;
  if (n < 0 || n > 3 || buttons[n].keyCode == 0) return -1;
  KBD_PutKey(buttons[n].keyCode);
  return 0;
}

namespace {
const char* dialogText;
int dialogFlags;

void DrawTerminalDialog() {
  ShowStartupScreen(0);
  LCD_PutString("\r\n");
  if (dialogText) LCD_PutString(dialogText);
  if (dialogFlags & 16) LCD_PutString("\r\n\n Are you sure ?");
  LCD_Update();
}

// The answer a waiting key gives (the row is hidden then), or 0 while none came.
int TakeDialogAnswer() {
  // Takes a key out of the queue whether or not it is an answer; other keys are dropped. Enter
  // gives 1, 'n' gives 2, Escape gives 3.
  int key = KBD_GetKey();
  int result = key == 13 ? 1 : key == 27 ? 3 : key == 'n' ? 2 : 0;
  if (result) HideDialogButtons();
  return result;
}
}  // namespace

// Flags: 1 YES, 2 No, 4 Cancel, 8 Ok, 16 the extra question. YES and Ok share button 0 and the
// Enter key, and YES wins if both are asked for.
void TerminalDialog_Begin(const char* text, int flags) {
  HideDialogButtons();
  int count = ((flags & 1) || (flags & 8) ? 1 : 0) + ((flags >> 1) & 1) + ((flags >> 2) & 1);
  if (flags & 1) SetDialogButton(0, -3, -1, "YES", 13, 0, -1);
  else if (flags & 8) SetDialogButton(0, -count, -1, "Ok", 13, 0, -1);
  if (flags & 2) SetDialogButton(1, -count, -1, "No", 'n', 0, -1);
  if (flags & 4) SetDialogButton(2, -count, -1, "Cancel", 27, 0, -1);
  // Only the pointer is kept, and the text is read again at each redraw, so it must stay valid
  // until the dialog has ended.
  dialogText = text;
  dialogFlags = flags;
}

// One pass without waiting, for a caller with its own loop: draws the dialog again and returns 0
// until an answer comes.
int TerminalDialog_Step() {
  DrawTerminalDialog();
  return TakeDialogAnswer();
}

// Blocks until an answer comes; 0 means that the terminal is closing.
int ShowTerminalDialog(const char* text, int flags) {
  TerminalDialog_Begin(text, flags);
  while (!TerminalTerminating) {
    SIM_YieldToHost(nullptr);
    DrawTerminalDialog();
    ProcessSystemEvents(12);
    if (int result = TakeDialogAnswer()) return result;
    BIOS_Idle10ms();   // a wait, not a spin: the host's time goes on
  }
  HideDialogButtons();
  return 0;
}

// 23 is 1 + 2 + 4 + 16: YES, No, Cancel and the question. No, Cancel and a closing terminal all
// count as a refusal.
int AskAreYouSure(const char* text) { return ShowTerminalDialog(text, 23) == 1 ? 1 : 0; }

// The order matters: the window system first, then the class, then the main window that uses it,
// and last the buttons, which need their owner.
void CreateMainWindow() {
  for (auto& b : buttons) b = DialogButton{};
  MWin_Init();
  MWin_RegisterClass(&mainClass);
  MWin_CreateWindow(&mainWindow, "MainWnd", "", 0x28000000, nullptr, 0, 0, LCD_GetWidth(), LCD_GetHeight(), nullptr, 0);
  Shutdown_Create(Shutdown_Default(), -1, -1, -1, -1, nullptr);
  // The buttons are owned pop-ups of the hidden main window: shown on their own, touched directly.
  for (int n = 0; n < 4; ++n)
    MWin_CreateButton(&buttonWindows[n], " ", kFirstButtonId + n, nullptr, 0, &mainWindow, 0, 0, 64, 28);
}

void DeleteMainWindow() {
  CloseLineWindows();
  // Has to happen while the button windows still exist, before MWin_Terminate.
  HideDialogButtons();
  Shutdown_Release(Shutdown_Default());
  MWin_Terminate();
}

void PrepareMenuScreen() {
  CloseLineWindows();
  CloseMessageBox();
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  LCD_SetZoom(1, 1);
  LCD_SetFont(Font6x8);
  Colours(7, 0);
}

void RestoreScreenAfterMenu() {
  CloseLineWindows();
  CloseMessageBox();
  HideDialogButtons();
  LCD_SetZoom(1, 1);
  LCD_SetDrawMode(LCD_MODE_NORMAL);
  // Needed before clearing, or a smaller clip window would leave parts of the menu standing.
  WholeScreen();
  LCD_ClearScreen();
}

void EnterSystemMenu(int entry) {
  startupFlags = -1;
  PrepareMenuScreen();
  LCD_SetInverseScreen(0);
  LCD_ClearScreen();
  // The title is shown only when the menu is entered from outside, not when another menu screen is
  // already open.
  if (SysMenu_Screen == 0 && entry == 1) {
    ShowStartupScreen(7);
    WaitWithLcdUpdate(50);
  }
  static const struct {
    int entry, state;
  } kStates[] = {{2, 6}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {8, 8}, {9, 35}, {11, 39}, {14, 25}, {15, 26}, {18, 19},
                 {19, 20}, {25, 38}, {30, 27}, {31, 27}, {32, 27}, {39, 27}, {40, 28}, {41, 37}, {42, 7}, {43, 60}};
  // An entry missing from the table opens screen 1; entry 9, for example, opens screen 35.
  int state = 1;
  for (const auto& s : kStates)
    if (s.entry == entry) state = s.state;
  if (entry == 40) RequestFullRedraw();
  // The logger screen: entries 30..32 open it on the menu, diagnostics or trigger page; 39 on the page
  // it was left on.
  if (entry >= 30 && entry <= 32) CanLogMenu_SetPage(entry - 30);
  if (entry == 39) CanLogMenu_OnOpen();
  // Comes last, so the logger's page is already chosen when its screen opens.
  SysMenu_Open(state);
}

void SysMenu_Close() {
  RestoreScreenAfterMenu();
  // Takes one waiting key out of the queue so that it doesn't reach the display page.
  KBD_GetKey();
  SysMenu_Screen = SysMenu_ReturnScreen = 0;
  RequestFullRedraw();
}

void SysMenu_Exit() { SysMenu_GoBack(); }

void SysMenu_Step() {
  MainTask_ResetShownMode();
  // Without an open menu nothing is drawn, and the display page stays untouched.
  if (SysMenu_Screen == 0) return;
  SysMenu_RunScreen();
  ExpireTimedBoxes();
  LCD_Update();
}

int SysMenuState() { return SysMenu_Screen; }
// Forgets the menu without clearing the screen, taking a key or asking for a redraw, unlike
// SysMenu_Close.
void SysMenu_ClearState() { SysMenu_Screen = SysMenu_ReturnScreen = 0; }
