// debugging_windows_install.h — puts the watch window, the test-command window, the separate errors
// and trace window and the device selection dialog into the running tool: the windows exist hidden
// from the start (so that the open-window settings can show them), the Errors tab feeds the trace
// window, and the main window's commands open them.
#pragma once

class TMainForm;

void DebuggingWindows_Install(TMainForm* main);
void DebuggingWindows_Destroy();

// The main window's commands.
void ShowWatchWindow();
void ShowTestCommandWindow();
int  ShowDeviceSelectionDialog();   // 1 after OK
void ShowVarAsWatchClick();         // the Variables tab's current variable becomes a watch
void MI_ShowTraceInSeparateWindowClick();
