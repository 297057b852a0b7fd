// terminal_screens.h — the terminal's own screens, its dialog button row and the system menu.
// Until its own work lands this module offers the least working form of its services.
#pragma once
void ShowStartupScreen(int flags);
void ShowRunModeScreen();
void HideDialogButtons();
void CreateMainWindow();
void EnterSystemMenu(int entry);
void SysMenu_Step();
void SysMenu_Close();
int  SysMenuState();           // 0 = no system-menu page active
void SysMenu_ClearState();     // state and saved state 0
