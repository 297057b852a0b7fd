#include "terminal/display/window_manager.h"

void MWin_10msHdl(int) {}
int MWin_PaintAll() { return 0; }
void ShowShutdownWindow() {}
