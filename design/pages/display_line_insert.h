// display_line_insert.h — the buttons and popups under the display-lines grid without widgets: new
// display lines of every kind from their templates (placed where the user right-clicked on the
// emulated LCD when the menu came from there), Delete, Copy and Paste through the line buffer, and
// the captions of the display-lines popup's searches and jumps.
// Rules a caller must know:
// - New lines go in front of the line of the selected grid row (line 0 without a selection); the
//   grid is refreshed and the new line made current.
// - The dialogs answer through Dialogs(); Cancel changes nothing, also not the remembered texts.
#pragma once
#include <cstdint>
#include <string>

#include "terminal/core/app_data.h"

constexpr int INSERT_FROM_GRID = 5, INSERT_FROM_EMULATOR = 6;
extern int32_t InsertMenuSource;
struct EmulatorClickPos {
  int32_t x, y;
};
extern EmulatorClickPos EmulatorRightClickPos;
extern char LastNewLineText[1024];
extern char LastNewMenuLineText[1024];
extern int32_t& MarkEditedLine;   // the tool setting of the same name
extern char ScriptFuncToShow[256];

// Resets the remembered texts and the menu source (a fresh main window).
void DisplayLineInsert_Reset();

// Inserts a record before grid row "row" of the display-lines grid (line 0 when the row names no
// line); the new line's number or -1.
int InsertDisplayLineAtGridRow(int row, const EEP_Command& record);
// The same at a line number.
int InsertDisplayLineAtLine(int line, const EEP_Command& record);

// The insert popup's items.
int Pop_DL_InsertTextClick();                 // the new line or -1
int InsertTextLines(bool menu);               // lines inserted
int Pop_DL_InsertIconClick();
int Pop_DL_InsertButtonClick();
int Pop_DL_InsertBargraphClick();
// The bar graph template for the current display.
void InitNewBargraphLine(EEP_Command* line);

// Buttons.
int  Btn_DeleteDisplayLineClick();            // 1 deleted
int  Btn_CopyDisplayLineClick();              // 1 copied
int  Btn_PasteDisplayLineClick();             // 1 inserted
void Pop_DLMarkSelectionInSimulatorClick();

// The state of the display-lines popup's searches and jumps before it shows.
struct DisplayLinesPopupItems {
  std::string findCaption;                    // "&Find (globally)" [+ the word]
  bool findEnabled = false;
  std::string scriptCaption;                  // "Switch to script function" [+ name]
  bool scriptEnabled = false;
  std::string varDefCaption;
  bool markChecked = false;
  std::string menuLinksCaption;               // "Check && modify &Menu Links" or why not
  bool menuLinksEnabled = false;
  std::string varRefsCaption;                 // "Check && modify &VAR / SIGNAL references" or why not
  bool varRefsEnabled = false;
};
// selectedCol/cellText: the grid's selected cell (cellText empty or lineRow false: none);
// varExpr and format: the panel's variable/expression and format texts.
DisplayLinesPopupItems DisplayLinesPopupState(bool lineRow, int selectedCol, const std::string& cellText,
                                              const std::string& varExpr, const std::string& format);
// "Check && modify &Menu Links": the current page kept as the undo copy, the menu link assistant run
// for the page through Dialogs() ("menulinks"), the page shown again.
void Pop_DLCheckMenuLinksClick();
// Double click on the variable/expression edit of the current display line: the simulated terminal
// stopped, then what to open: 0 nothing, 1 the variable dialog (the edit holds a placeholder; it is
// opened here), 2 the reaction dialog of a menu item (the window shows it and hands its text to
// SetMenuEventOfLine).
int VarExprDoubleClick(int line, const std::string& text);
// A menu item's event (its vn, at most 64 characters): stored, program marked modified, shown.
int SetMenuEventOfLine(int line, const std::string& text);
// The insert popup's diagram item is offered when the terminal draws diagrams.
bool InsertDiagramItemEnabled();
// The insert menu opened by a right click at an LCD position of the emulator.
void InsertMenuFromEmulator(int x, int y);
// The insert popup's icon item: caption and enabled.
std::string InsertIconItemCaption(bool* enabled);
