// sys_windows.h — the help viewer and the audio recorder as windows of the terminal's window system.
#pragma once

struct MWin_Window;

// Once per pass before the windows paint: creates, moves, shows and hides the two windows after
// their owners' state.
void SysWindows_Follow();
// While the system menu runs (no display update of the page): the two windows follow and paint
// over the menu's text screen; when one closes the menu is drawn again.
void SysWindows_PaintOverMenu();
// While the help window is open over the system menu it takes every key (arrows move the link
// focus, ENTER follows, ESC closes); the menu sees none of them.
void SysWindows_KeysToHelp();
MWin_Window* SysWindows_Help();       // null until the help window was first shown
MWin_Window* SysWindows_Recorder();
