// device_selection.h — the device selection and LCD properties dialog without its controls: the
// model list from the terminal-model table, the row of the current model, the depth list, and what OK
// writes into the terminal constants before the simulated LCD is set up anew.
#pragma once
#include <string>
#include <vector>

struct LcdSimDialogState {
  std::vector<std::string> models;   // the list, in table order
  int selectedRow = -1;              // -1 none
  std::string widthText, heightText;
  int depthItem = -1;                // 0..3 for 1, 4, 8, 16 bits per pixel, -1 none
  bool setTerminalInfoToDefaults = false;
  int busy = 0;
  // The user chose a model or set the check box in this dialog: only then does a ticked box set
  // the model's terminal info, so that OK on the dialog as it opened changes nothing.
  bool deviceChosen = false;
};

int DepthToItem(int bitsPerPixel);   // -1 for other depths
int ItemToDepth(int item);           // 0 for no item

// Fills the state from the terminal constants and the current model name; modeFlag bit 0 ticks
// the check box.
LcdSimDialogState LcdSimDialog_Activate(int modeFlag);
// A click on a model row: its display size and depth (none for depths the list lacks).
void LcdSimDialog_ClickRow(LcdSimDialogState& state, int row);
// OK's check of the size texts: "" when each is the text the dialog showed or a whole number in
// 16..800; else why the first other one is refused, quoting it, naming the range and the value that
// stays. OK writes nothing while there is a refusal. `translate` gives the texts in the user's
// language (none: English).
std::string LcdSimDialog_Refusal(const LcdSimDialogState& shown, const std::string& widthText,
                                 const std::string& heightText, const char* (*translate)(const char*) = nullptr);
// OK: writes the display entries, the model name and the feature and font bits (all terminal
// constants for the model when the check box is ticked and a model was chosen), limits them with messages, marks the
// program modified and sets the simulated LCD up anew.
void LcdSimDialog_Ok(const LcdSimDialogState& state);
// Called after OK so that the main window shows the new terminal constants (may be null).
extern void (*LcdSimDialog_RefreshTerminalConstants)();
