// program_entry.h — the program's start: one copy only, the splash window, the three settings
// needed before any window, the disclaimer decision, all windows in their fixed order, then the
// event loop until the main window closes.
#pragma once

// Returns the exit code: -1 when another copy runs, else 0. Uses the running QApplication when
// there is one (tests), else makes its own.
int ProgramEntry_Main(int argc, char** argv);

// Creates the tool's windows in their fixed order (the main window first); each exists once.
void CreateApplicationForms();
void DestroyApplicationForms();

class TLcdEmuForm;
extern TLcdEmuForm* LcdEmuForm;
