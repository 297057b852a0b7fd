// project_services.h — what the page designer asks of the project side (variables, settings,
// CANopen tabs): the global text search, the hint for the text under the pointer in a grid cell,
// rechecking the variable definitions and the refreshes of the project tabs.
// The project tabs' windows install ProjectTabHooks; without them (no windows) the refreshes do nothing.
#pragma once
#include <string>

struct ProjectTabHooks {
  void (*updateVariableGrid)(int parts) = nullptr;      // TMainForm::UpdateVariableGrid
  void (*showSettingsTab)(int parts) = nullptr;         // TMainForm::ShowSettingsTab
  void (*showChannelDefinitions)(int parts) = nullptr;
  void (*showCanOpenConfig)(int parts) = nullptr;
  void (*refreshTerminalConstants)() = nullptr;
  void (*showVariableRow)(int variable) = nullptr;      // selects the variable's row on the Variables tab
};
extern ProjectTabHooks ProjectTabs;

// The last search text; callers may fill it before GlobalTextSearch (at most 255 characters).
extern char GlobalSearchText[256];
constexpr int SEARCH_WHOLE_NAME = 1, SEARCH_PLAIN_NO_CASE = 4;
// Searches pages and their lines, global events, the script, the variables and the CAN database
// signals; lets the user pick a hit and shows it. Returns the number of hits.
int GlobalTextSearch(const char* text, int options);

// The word and the expression at a character of a cell text (at most 80 characters each); 1 with a
// hint "expression = value" when the expression evaluates to a text other than itself.
int GridCellHintInfo(const char* cellText, int charPos, char word[81], char expression[81], std::string* hint);

extern int VariablesUndoValid;
// The Variables tab's undo copy: taken from the definitions as they are now, with Undo disabled
// (after a program file was read); the Undo button follows VariablesUndoEnabled.
struct EEP_VarDef;
extern int VariablesUndoEnabled;
void TakeVariablesUndoCopy();
void SaveVarDefUndoCopy();          // the copy Undo restores, Undo left as it is
const EEP_VarDef* VariablesUndoCopy(int n);   // null outside the table
void RecheckVariableDefinitions();
void RefreshVariablesTab();
void RefreshTerminalConstants();
void UpdateVariableGrid(int parts);
void ShowSettingsTab(int parts);
void ShowChannelDefinitions(int parts);
void ShowCanOpenConfig(int parts);
