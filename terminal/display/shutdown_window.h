// shutdown_window.h — the terminal's "System Shutdown" window (class "ShutdownWnd"): ten buttons
// leading to the system menu, the CAN logger and snooper screens, the audio recorder, the virtual
// keyboard, the help viewer and the application reset. It is created hidden with the terminal's
// window tree and opens when F1 is held for a little over three seconds.
#pragma once
#include <cstdint>

#include "terminal/display/window_controls.h"

enum ShutdownButton { SDB_SMENU, SDB_RESET, SDB_HELP, SDB_CLOSE, SDB_KEYBOARD, SDB_AUDIO, SDB_SETUP, SDB_REMOVE,
                      SDB_SNOOPER, SDB_LOGGER, SDB_COUNT };

struct MWin_ShutdownWnd {
  MWin_Window window;      // user data points back to this record
  MWin_Window* hwnd;
  MWin_ButtonCtrl buttons[SDB_COUNT];
  int32_t holdCounter;     // 100 ms steps with F1 held
  int32_t holdLimit;       // 30
};

MWin_Window* Shutdown_Create(MWin_ShutdownWnd* record, int x, int y, int width, int height, MWin_Window* parent);
void Shutdown_Release(MWin_ShutdownWnd* record);
MWin_ShutdownWnd* Shutdown_Default();   // the terminal's one shutdown window
int32_t Shutdown_WndProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);
