// window_manager.h — the terminal's own window manager.
// Until its own work lands this module offers the least working form of its services.
#pragma once
struct InputMessage;
int  MWin_DispatchEvent(InputMessage* msg);   // 1 when a terminal window took the message
void MWin_10msHdl(int ms);    // advances the window timers
int  MWin_PaintAll();         // 1 when anything was painted
void ShowShutdownWindow();    // restores the virtual keyboard and shows the shutdown window
// The virtual keyboard and the table element answer in least form until they land: no keyboard
// opens (VKey_Open with a buffer returns 0; without one it hides the keyboard), a table line takes
// no focus and no event.
int  VKey_Open(const char* title, char* buffer, int maxLength);
void VKey_SetLayout(int layout);
int  Table_HandleLineEvent(int line, int code, int param);
