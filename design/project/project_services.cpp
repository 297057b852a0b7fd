/*
 * Serves the page designer's requests to the project side: a global search, a hint for the text
 * under the pointer, an undo copy of the variable table and refreshes of the project tabs. For the
 * variable grid and the Settings tab, a refresh with bit 0 set in its parts mask rebuilds the
 * shared data first and then calls the matching ProjectTabs hook with the same mask, so a window
 * draws what is already up to date. The undo copy is a single table: each new copy replaces the
 * one before.
 */
#include "design/project/project_services.h"
#include "design/project/settings_tab.h"
#include "design/project/var_defs_grid.h"
#include "design/project/global_search.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "candb/candb_signal_table.h"
#include "design/pages/dialog_service.h"
#include "design/pages/display_line_record.h"
#include "design/pages/page_design_state.h"
#include "design/pages/terminal_text.h"
#include "link/editor_helpers.h"
#include "link/page_checks.h"
#include "terminal/host/sim_host.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"

ProjectTabHooks ProjectTabs;
char GlobalSearchText[256];
int VariablesUndoValid;
int VariablesUndoEnabled;

namespace {

EEP_VarDef variablesUndoCopy[MAX_NR_OF_VARIABLES];

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

int GlobalTextSearch(const char* text, int options) {
  // The pointer test keeps the buffer from being copied onto itself when a caller passes
  // GlobalSearchText; a null text searches for what the buffer already holds.
  if (text && text != GlobalSearchText) STR_CopyN(GlobalSearchText, text, sizeof GlobalSearchText);
  return RunGlobalTextSearch(GlobalSearchText, options);
}

int GridCellHintInfo(const char* text, int pos, char word[81], char expression[81], std::string* hint) {
  word[0] = expression[0] = 0;
  if (hint) hint->clear();
  if (!text) return 0;
  int length = static_cast<int>(std::strlen(text));
  if (pos < 0 || pos >= length) return 0;
  // The word grows to both sides of the position, so a position just behind a name still finds it:
  // in "ab+c" position 2, the plus sign, gives start 0 and end 2, the word "ab".
  int start = pos, end = pos;
  while (start > 0 && IsNameChar(text[start - 1])) --start;
  while (end < length && IsNameChar(text[end])) ++end;
  int n = end - start < 80 ? end - start : 80;
  std::memcpy(word, text + start, static_cast<size_t>(n));
  word[n] = 0;
  // The expression around the position; the hint is its value when that says more than the text.
  char found[256];
  if (!ExtractExpressionAt(text, pos, found, sizeof found) || !found[0]) return 0;
  // The text is cut to 80 characters before it is evaluated, so the value in the hint belongs to
  // the expression shown beside it.
  STR_CopyN(expression, found, 81);
  char valueText[256];
  // A hint only looks: no report in the log, no side effect, whatever the text under the pointer.
  QuietEvaluation quiet(true);
  if (EvalExpressionToText(expression, valueText, sizeof valueText) != 0 || !quiet.FirstError().empty()) return 0;
  if (std::strcmp(valueText, expression) == 0) return 0;
  if (hint) *hint = std::string(expression) + " = " + valueText;
  return 1;
}

void RecheckVariableDefinitions() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) variablesUndoCopy[n] = *VAR_GetDef(n);
  VariablesUndoValid = 1;
  MarkProgramModified();
  RefreshVariablesTab();
  PageDesign_View().RefreshDisplayLinesTab(0x77);
  VAR_BuildNameIndex();
}

void SaveVarDefUndoCopy() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) variablesUndoCopy[n] = *VAR_GetDef(n);
  VariablesUndoValid = 1;
}

void TakeVariablesUndoCopy() {
  for (int n = 0; n < MAX_NR_OF_VARIABLES; ++n) variablesUndoCopy[n] = *VAR_GetDef(n);
  VariablesUndoValid = 1;
  VariablesUndoEnabled = 0;
}

const EEP_VarDef* VariablesUndoCopy(int n) {
  return n >= 0 && n < MAX_NR_OF_VARIABLES ? &variablesUndoCopy[n] : nullptr;
}

void RefreshVariablesTab() { UpdateVariableGrid(0x77); }
void RefreshTerminalConstants() {
  ShowSettingsTab(1);
  if (ProjectTabs.refreshTerminalConstants) ProjectTabs.refreshTerminalConstants();
}
void UpdateVariableGrid(int parts) {
  if (parts & 1) VarGrid_Fill();
  if (ProjectTabs.updateVariableGrid) ProjectTabs.updateVariableGrid(parts);
}
void ShowSettingsTab(int parts) {
  if (parts & 1) {
    SettingsTab_Refresh();
  } else {
    ChangeSuppress_Enter();
    ChangeSuppress_Leave();
  }
  if (ProjectTabs.showSettingsTab) ProjectTabs.showSettingsTab(parts);
}
void ShowChannelDefinitions(int parts) {
  if (ProjectTabs.showChannelDefinitions) ProjectTabs.showChannelDefinitions(parts);
}
void ShowCanOpenConfig(int parts) {
  if (ProjectTabs.showCanOpenConfig) ProjectTabs.showCanOpenConfig(parts);
}
