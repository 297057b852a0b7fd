// view_menu.h — what the View menu and the device settings do apart from their windows: listing a
// folder of the simulated terminal's file system, the question whether an application should be
// adapted to the newer ARM firmware, and the key decisions of the main window.
#pragma once
#include <string>
#include <vector>

// One line per entry of the pattern's listing: the name padded to 13, date and time, and
// " <dir>" or the size in bytes.
// One line per entry: the name in a column wide enough for the longest name (at least 13 characters,
// two blanks after the longest), the date and time, the size. `nameColumn` (if given) gets that width.
std::vector<std::string> ListSimulatedDirectoryLines(const char* pattern, int* nameColumn = nullptr);

// After the device settings were confirmed for a model: the question to ask when the model has the
// newer processor class and the application's constants are below what its firmware supports;
// "" when there is nothing to ask.
std::string Arm7FirmwareQuestion(const char* model);
// After OK in the device settings: asks that question through `ask` (the Yes/No/Cancel answer,
// 6 = Yes) and applies the shared-flash memory model on Yes; marks the program modified. Returns 1.
int  LcdSettingsConfirmed(const char* model, int (*ask)(const char* text));

// Captions and states of the View menu's items, rebuilt when it opens.
struct ViewMenuCaptions {
  bool breakpointItems;        // "&Show EVENT breakpoint" and "Delete brea&kpoint(s)"
  bool findAllEnabled;
  std::string findAll;         // the search results' caption, or "Global search: has not been invoked yet"
  std::string diagramChannel[12];
  std::string diagramMemory;
  std::string globalArray;
};
ViewMenuCaptions BuildViewMenuCaptions(const std::string& findAllCaption);
const char* ChannelWord(int count);   // "channel" for 1, else "channels" (German "Kanal", "Kanäle")

// Keys the main window handles itself (Qt-free view of the state they depend on).
struct MainKeyState {
  bool remoteControl;        // the Errors tab is the remote-control terminal
  bool scriptTabActive;
  bool pageEditorTabActive;  // the graphic page editor is the shown tab
};
// F3: 1 when the emulator window is to be shown.
int  MainKey_ShowsEmulator(const MainKeyState& s);
// F11: 1 when an event single step was requested (the interpreter stops at the next event).
int  MainKey_RequestsEventStep(const MainKeyState& s);
// Modifier word for the script and page editors: 4 Shift, 8 Ctrl.
int  MainKey_Modifiers(bool shift, bool ctrl);

// The event-lines grid refresh after an event pass: calls `invalidate` and waits 50 ms when the
// terminal flagged a changed event state (EVT_TakeFlagsChanged), then clears the flag. 1 when it
// refreshed; without a grid to refresh (null) the flag stays.
extern int EventLinesChanged;
int  RefreshEventLinesGrid(void (*invalidate)());
