// var_popup.h — the Variables grid's popup menu (Pop_Variables) without its window: the captions and
// enabled items for the current row, and the commands on the definitions. Commands that change the
// definitions apply the grid first and keep the undo copy, so that the tab's Undo reverts them.
// Rules a caller must know:
// - Rows are grid rows (row n + 1 shows definition n); a command on the current variable does
//   nothing for the header or a row without a name.
// - Definitions move together with their run-time values (sorting and deleting alike).
#pragma once
#include <string>

struct VarPopupMenu {
  std::string watchCaption, referencesCaption, ownOdCaption, breakpointCaption, deleteCaption, candbCaption;
  std::string deleteCanSignalsCaption;
  bool candbEnabled = false;
  bool ownOdEnabled = false;
  bool deleteCanSignalsEnabled = true;
  bool showValuesChecked = false;
};
// Fills the menu for the grid's current row; captions of a row without a variable stay as they were.
void VarPopup_Prepare(VarPopupMenu* menu, int row);

void SortVariablesCommand(char key);          // 'n' name, 'c' channel, 's' SDO index and subindex
// Asks for a name (the last one offered again); the row whose Name cell equals it, else -1. The
// grid's current row follows.
int  SearchVarByNameCommand();
extern std::string LastVarSearchText;
void SearchVarReferencesCommand(int row);     // the references of the row's variable
void ToggleShowVarValuesCommand();
int  ShowVarAsWatchCommand(int row);          // 1 added; 0 no variable or no free watch row
int  ShowVarInCandbCommand(int row);          // 1 when the signal table has the variable's row
void SetDataBreakpointOnVarCommand(int row);
void DeleteThisVariableCommand(int row);
void DeleteCanSignalVariablesCommand();
// Asks for the name; the new definition's index, or -1 (cancelled, refused or no free definition).
int  NewInternalVariableCommand();

// Moves definitions n+1.. one place up with their run-time values and frees the last one.
void DeleteVariableDefAt(int n);

// What the windows do for the commands (each may be null).
struct VarPopupHooks {
  void (*showWatchWindow)() = nullptr;
  void (*showCandbRow)(int row) = nullptr;      // CANdb tab in front, the row selected in table and lists
  void (*repaintGrid)() = nullptr;
};
extern VarPopupHooks VarPopupWindow;
