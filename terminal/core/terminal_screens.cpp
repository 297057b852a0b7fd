#include "terminal/core/terminal_screens.h"

namespace { int state; }
void ShowStartupScreen(int) {}
void ShowRunModeScreen() {}
void HideDialogButtons() {}
void CreateMainWindow() {}
void EnterSystemMenu(int) {}
void SysMenu_Step() {}
void SysMenu_Close() { state = 0; }
int SysMenuState() { return state; }
void SysMenu_ClearState() { state = 0; }
