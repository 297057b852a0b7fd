// main_window_state.h — the program-wide state the main window owns and every part of the tool
// reads: counters that keep change handlers and the main loop quiet while code works, the
// window-message count, and the tool title.
#pragma once
#include <cstdint>

// Raised while code fills controls; change handlers return at once while it is above 0. Lower it
// with ChangeSuppress_Leave, which never goes below 0.
extern int32_t ChangeSuppressCount;
void ChangeSuppress_Enter();
void ChangeSuppress_Leave();

extern int32_t MainBusyCount;         // above 0: the main timer runs no pass of the simulated terminal
extern int32_t TerminalModeFlag;      // the Errors tab acts as the remote-control terminal
extern int32_t WindowMessageCount;    // every event the main window sees
extern int32_t LogLineWidthChars;     // columns of a log line, 80..255

const char* ToolTitle();              // "CAN Vistrel" in the current language
void ToolTitle_Update();              // after the language changed

// Columns of the message list for a width in pixels and a font size already scaled.
int LogLineWidthFor(int listWidthPixels, int fontSize);
