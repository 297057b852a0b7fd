// sim_selection.h — clicks on the emulated display select the display line under them in the page
// editor (repeated clicks on one spot step through overlapping elements), a double click opens the
// element's dialog, dragging moves the line; on a running touch terminal the pointer is touch input.
// Also the mark rectangle the emulator draws around the edited line. Plain C++ over the pointer state
// of the emulator window; what needs a window goes through SimSelectionHooks.
#pragma once
#include "debug/emu_keys.h"

struct SimSelectionHooks {
  int  (*elementKind)(int line) = nullptr;            // the property panel's kind: 2 button, 3 bar, 4 diagram
  void (*openElementDialog)(int kind) = nullptr;      // as the panel's "More..." button
  void (*popupInsertMenu)(int x, int y) = nullptr;    // Pop_InsertDisplayLine at an LCD position
  void (*leaveGraphicEditor)() = nullptr;
  bool (*graphicEditorShown)() = nullptr;
};
extern SimSelectionHooks SimSelectionHook;

struct SimSelectionState {
  int lastArea = -1;          // last found object area, -1 none
  int lastClickX = -1000, lastClickY = -1000;
  int dragging = 0;
  int dragStartX = 0, dragStartY = 0;
  int insertRequests = 0;     // the emulator's insert-menu counter last seen
  int selectedLine = -1;      // display line the last click hit
};
extern SimSelectionState SimSelection;

void SimSelection_Reset();
// One reaction to the pointer; clears the click and double-click flags.
void SyncSelectionFromSimulator(LcdEmuMouseState* mouse);
// The mark rectangle for the edited display line (unless the graphic editor is shown).
void SimSelection_UpdateMark(int markSwitch);
