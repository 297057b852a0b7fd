#include "terminal/display/window_manager.h"

int MWin_DispatchEvent(InputMessage*) { return 0; }
void MWin_10msHdl(int) {}
int MWin_PaintAll() { return 0; }
void ShowShutdownWindow() {}

int VKey_Open(const char*, char*, int) { return 0; }
void VKey_SetLayout(int) {}
int Table_HandleLineEvent(int, int, int) { return 0; }
