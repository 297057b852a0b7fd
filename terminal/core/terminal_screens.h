// terminal_screens.h — the terminal's own screens instead of the display pages (start-up and
// information screen, message screen, run-mode screen, read-protected notice), the modal dialog with
// its row of up to four soft buttons, and the switch between the application and the system menu.
// Texts go to the terminal's text screen in the LCD driver's current font. Waits are cooperative and
// end early when the terminal is being terminated.
#pragma once

void ShowStartupScreen(int flags);
void ShowMessageScreen(const char* text);
void ShowRunModeScreen();
void ShowReadProtectedNotice();

// The dialog button row: four buttons with control ids 12345 + n.
struct DialogButton {
  int x, y, width, height;
  int font;
  int keyCode;     // 0 none
  int highlight;
  int visible;
  int focused;
  char caption[32];
};
void SetDialogButton(int index, int x, int y, const char* caption, int keyCode, int flags, int width);
void HideDialogButtons();
const DialogButton* GetDialogButton(int index);   // null outside 0..3
// 1 when the button's last drawing could not show its whole caption.
int  DialogButtonCaptionCut(int index);
int  DialogButtonWndProc(int message, int notification, int controlId);   // -1 not handled
int  ShowTerminalDialog(const char* text, int flags);   // 1 YES/Ok, 2 No, 3 Cancel, 0 aborted
// The same question asked one pass at a time, for screens that the main task steps: Begin shows the
// row, each Step draws the question and returns 0 while no answer key came, else the answer.
void TerminalDialog_Begin(const char* text, int flags);
int  TerminalDialog_Step();
int  AskAreYouSure(const char* text);

void CreateMainWindow();
void DeleteMainWindow();
void EnterSystemMenu(int entry);
void PrepareMenuScreen();
void RestoreScreenAfterMenu();
void SysMenu_Step();
void SysMenu_Close();
void SysMenu_Exit();
int  SysMenuState();           // 0 = no system-menu page active
void SysMenu_ClearState();     // state and saved state 0

// Build constants shown by the start-up screen.
constexpr long TERMINAL_ARTICLE_NUMBER = 3160L;
