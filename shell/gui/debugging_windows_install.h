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
// The device selection dialog with its start option; after OK the firmware question for ARM models,
// modified, the overview and page redraw requested, the Settings tab refreshed. 1 after OK.
int  ShowDeviceSelectionDialog(int startOption = 1);
// The menu command: the dialog, then the page's screen-size question (when that alert is on), a
// page redraw and the Icons tab refreshed.
void Menu_LcdSettingsClick();
void MI_ShowTraceInSeparateWindowClick();
