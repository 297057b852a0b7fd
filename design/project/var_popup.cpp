/*
 * Carries out the commands of the variable grid's popup menu and prepares its captions. Commands
 * that sort, delete or create definitions are framed by BeginChange, which saves the undo copy and
 * applies the grid, and AfterChange, which rebuilds the name index and refreshes the views. The
 * others search, add a watch or set the data breakpoint and leave the definitions alone. Windows
 * are reached only through the hooks in VarPopupWindow, each tested for null before its call.
 */
#include "design/project/var_popup.h"

#include <cstdio>
#include <cstring>

#include "candb/candb_browser.h"
#include "debug/watch_model.h"
#include "design/pages/dialog_service.h"
#include "design/pages/page_design_state.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "terminal/host/sim_host.h"
#include "link/var_helpers.h"
#include "shell/main_window_state.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/keyword_helpers.h"

VarPopupHooks VarPopupWindow;
std::string LastVarSearchText;

namespace {
// Whether a number of the value range begins at p: blanks, a sign, then a digit or a decimal point
// and a digit.
bool NumberAt(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  // Only a minus is taken as a sign: "-.5" and " 3" pass, "+3" and "-" do not.
  if (*p == '-') ++p;
  if (*p == '.') ++p;
  return *p >= '0' && *p <= '9';
}

// The row's definition index when its Name cell holds a name, else -1.
int RowVariable(int row) {
  int n = GetSelectedVarIndex(row);
  if (n < 0 || row >= VarDefGrid.RowCount() || VarDefGrid.Cell(VG_NAME, row).empty()) return -1;
  return n;
}

std::string Caption(const char* text, const std::string& name) {
  char buf[200];
  // The translation must keep exactly one %s for the name; the result is cut at 199 characters.
  std::snprintf(buf, sizeof buf, TranslateString(text), name.c_str());
  return buf;
}

// The start of every command that changes the definitions: the undo copy, then the grid's edits.
void BeginChange() {
  // The copy is taken before the grid is applied, so Undo also takes back cell edits that were
  // still pending when the command began.
  SaveVarDefUndoCopy();
  VariablesUndoEnabled = 1;
  ApplyVariableGrid();
}

void AfterChange() {
  // Sorting and deleting move names to other indexes, so the index is rebuilt before the views are
  // refreshed; a view looking up a name would otherwise find the old place.
  VAR_BuildNameIndex();
  UpdateVariableGrid(119);
  PageDesign_View().RefreshDisplayLinesTab(119);
  PageDesign_View().RefreshCommandsGrid(119);
}

void RepaintGrid() {
  VarDefGrid.Repaint();
  if (VarPopupWindow.repaintGrid) VarPopupWindow.repaintGrid();
}
}  // namespace

void VarPopup_Prepare(VarPopupMenu* m, int row) {
  if (!m || ChangeSuppressCount > 0) return;
  int n = RowVariable(row);
  if (n >= 0) {
    const std::string name = VarDefGrid.Cell(VG_NAME, row);
    m->watchCaption = Caption("Show Variable \"%s\" in the &watch window", name);
    m->referencesCaption = Caption("Search &references to Variable \"%s\" in the application", name);
    m->ownOdCaption = Caption("Connect \"%s\" to the local CANopen-OD", name);
    m->ownOdEnabled = false;
    m->breakpointCaption = Caption("Set data-breakpoint on \"%s\"", name);
    m->deleteCaption = Caption("&Delete Variable \"%s\"", name);
    m->candbCaption = Caption("Find Variable \"%s\" in the CANdb &table", name);
    m->candbEnabled = FindCdbRowByVarName(name.c_str()) >= 0;
  } else {
    // Only this item is switched off for a row without a variable; the settings below do not
    // depend on the row.
    m->candbEnabled = false;
  }
  m->showValuesChecked = ToolSettings.ShowVarValuesInDefinitionTable != 0;
  m->deleteCanSignalsEnabled = true;
  m->deleteCanSignalsCaption = TranslateString("Delete a&ll variables which are connected to CANdb signals");
}

void SortVariablesCommand(char key) {
  BeginChange();
  SortVariables(key);
  AfterChange();
}

int SearchVarByNameCommand() {
  std::string text = LastVarSearchText;
  if (Dialogs().EditString(TranslateString("Vistrel"), TranslateString("Search variable by name"), "", text, 80, 50) !=
      IDOK)
    return -1;
  // Kept even when nothing is found, so the next search offers it again; Cancel keeps the earlier
  // text.
  LastVarSearchText = text;
  // Row 0 is the header. The whole cell must match, including upper and lower case, and since
  // cells are compared, a name not applied yet is found as well.
  for (int row = 1; row < VarDefGrid.RowCount(); ++row) {
    if (VarDefGrid.Cell(VG_NAME, row) != text) continue;
    VarDefGrid.row = row;
    RepaintGrid();
    return row;
  }
  return -1;
}

void SearchVarReferencesCommand(int row) {
  if (RowVariable(row) < 0) return;
  GlobalTextSearch(VarDefGrid.CellText(VG_NAME, row), 5);
}

void ToggleShowVarValuesCommand() {
  ToolSettings.ShowVarValuesInDefinitionTable = !ToolSettings.ShowVarValuesInDefinitionTable;
  UpdateVariableGrid(1);
}

int ShowVarAsWatchCommand(int row) {
  if (RowVariable(row) < 0) return 0;
  int added = AddWatch(VarDefGrid.CellText(VG_NAME, row), "");
  // A failed add is only logged: the watch window is still brought up, so the user can remove old
  // watches there.
  if (!added) LogMessage(LOG_WARNING, "%s", TranslateString("Error: Cannot add a watch, remove old watches."));
  if (VarPopupWindow.showWatchWindow) VarPopupWindow.showWatchWindow();
  RefreshWatches(0);
  return added ? 1 : 0;
}

int ShowVarInCandbCommand(int row) {
  int n = RowVariable(row);
  if (n < 0) return 0;
  // Looks up the name in the definition, whereas VarPopup_Prepare uses the cell; they differ while
  // an edited name is not applied.
  int cdbRow = FindCdbRowByVarName(VAR_GetDef(n)->name);
  if (cdbRow < 0) return 0;
  if (VarPopupWindow.showCandbRow) VarPopupWindow.showCandbRow(cdbRow);
  return 1;
}

// Sets the name at once, then asks for the range and arms the breakpoint, or removes it on Cancel.
// The row needs only a name, not a definition, so RowVariable is not used here.
void SetDataBreakpointOnVarCommand(int row) {
  if (row <= 0 || row >= VarDefGrid.RowCount() || VarDefGrid.Cell(VG_NAME, row).empty()) return;
  DataBreakpointRec& bp = DataBreakpoint;
  // The name is cut to 39 characters, and the lookup below uses this shortened form.
  std::snprintf(bp.name, sizeof bp.name, "%.39s", VarDefGrid.CellText(VG_NAME, row));
  ToolSettings.DataBreakpointOnVarName = bp.name;
  RepaintGrid();
  if (VAR_FindByName(bp.name) < 0) return;   // a name not applied yet: only the name is kept
  char range[80];
  // The present limits are offered as the starting text: 1.5 and 10 give "1.5,  10".
  std::snprintf(range, sizeof range, "%g,  %g", bp.minimum, bp.maximum);
  std::string text = range;
  char caption[120];
  // One language in the whole dialog: the caption is the same in English and German.
  std::snprintf(caption, sizeof caption,
                InUiLanguage("Data-Breakpoint f\xC3\xBCr '%s' definieren", "Data-Breakpoint f\xC3\xBCr '%s' definieren",
                             "D\xC3\xA9" "finir le point d'arr\xC3\xAAt sur donn\xC3\xA9" "es pour '%s'"),
                bp.name);
  // A text without a number where one is read is refused and asked again as typed, until a range or
  // Cancel.
  int answer = IDCANCEL;
  double minimum = 0, maximum = 0;
  for (;;) {
    answer = Dialogs().EditString(
        caption,
        InUiLanguage("Enter value range for stopping", "Wertebereich zum Anhalten", "Plage de valeurs qui arr\xC3\xAAte"),
        InUiLanguage(" (from, to)", " (von, bis)", " (de, \xC3\xA0)"), text, 80, 155);
    if (answer != IDOK) break;
    const char* p = text.c_str();
    // Tested before reading, because the number returned would not show whether there was one. "5"
    // gives the range 5 to 5, "1.5, 10" gives 1.5 to 10, and "1.5," is refused because nothing
    // follows the comma. The comma always separates: "1,5" means from 1 to 5.
    bool read = NumberAt(p);
    minimum = STR_ReadDouble(&p, '.');
    maximum = minimum;
    if (*p == ',') {
      ++p;
      read = read && NumberAt(p);
      maximum = STR_ReadDouble(&p, '.');
    }
    if (read) break;
    char why[300];
    std::snprintf(why, sizeof why,
                  InUiLanguage("\"%.40s\" is no value range; enter from, to (numbers with '.' as the decimal point), "
                               "or Cancel to remove the breakpoint.",
                               "\"%.40s\" ist kein Wertebereich; bitte von, bis eingeben (Zahlen mit '.' als "
                               "Dezimalpunkt), oder Abbrechen entfernt den Breakpoint.",
                               "\"%.40s\" n'est pas une plage de valeurs ; entrez de, \xC3\xA0 (nombres avec '.' "
                               "comme s\xC3\xA9" "parateur d\xC3\xA9" "cimal), ou Annuler supprime le point d'arr\xC3\xAA" "t."),
                  text.c_str());
    Dialogs().MessageBox(why, caption, MB_OK | MB_ICONWARNING);
  }
  if (answer == IDOK) {
    bp.minimum = minimum;
    bp.maximum = maximum;
    ToolSettings.DataBreakpointMinValue = minimum;
    ToolSettings.DataBreakpointMaxValue = maximum;
    ArmDataBreakpoint();
  } else {
    // Cancel cannot bring back an earlier breakpoint, whose name was overwritten before the dialog
    // opened. The limits stay and are offered next time.
    bp.name[0] = 0;
    bp.state = 0;
    ToolSettings.DataBreakpointOnVarName.clear();
  }
  RepaintGrid();
}

// Takes no undo copy and does not rebuild the name index; the caller must do both, as
// DeleteThisVariableCommand does with BeginChange and AfterChange.
void DeleteVariableDefAt(int n) {
  int limit = TerminalConstants.max_nr_of_variables;
  if (limit < 0 || limit > MAX_NR_OF_VARIABLES) {
    LogMessage(LOG_WARNING, "Error: illegal value of \"NR_OF_VARIABLES\" (%d)", limit);
    // The corrected limit is also written back, so the message does not come again at the next
    // deletion.
    limit = TerminalConstants.max_nr_of_variables = MAX_NR_OF_VARIABLES;
  }
  if (n < 0 || n >= limit) return;
  // Copying upwards from n reads each entry before it is overwritten. With limit 5 and n 2, entry
  // 3 goes to 2 and 4 to 3, then entry 4 is freed. A limit of 0 has already returned, so limit - 1
  // is never negative.
  for (int k = n; k + 1 < limit; ++k) {
    *VAR_GetDef(k) = *VAR_GetDef(k + 1);
    *VAR_GetVals(k) = *VAR_GetVals(k + 1);
  }
  EEP_VarDef* last = VAR_GetDef(limit - 1);
  // An empty name marks a definition as free, which is what NewInternalVariableCommand looks for.
  last->name[0] = 0;
  last->flags = 0;
  std::memset(VAR_GetVals(limit - 1), 0, sizeof(VarVals));
}

void DeleteThisVariableCommand(int row) {
  int n = RowVariable(row);
  // Runs even for a row without a variable, so pending cell edits are applied in either case.
  BeginChange();
  if (n >= 0) DeleteVariableDefAt(n);
  AfterChange();
}

void DeleteCanSignalVariablesCommand() {
  BeginChange();
  DeleteVariablesByChannel(4);
  AfterChange();
}

int NewInternalVariableCommand() {
  // Comes before the dialog, so that the name check below sees names just typed into the grid. The
  // edits therefore stay applied even after Cancel.
  BeginChange();
  std::string name;
  if (Dialogs().EditString(TranslateString("Create new \"internal\" variable"),
                           TranslateString("Variable names must be UNIQUE,"),
                           TranslateString("and must begin with an UPPER CASE letter !"), name, 40, 50) != IDOK)
    return -1;
  // A name of several lines (a pasted text) would end at its first break in the application file.
  if (name.find_first_of("\r\n") != std::string::npos) {
    Dialogs().MessageBox(TranslateString("New variable name: the text holds a line break, which one line of the application "
                                         "file cannot keep; no variable is created."),
                         TranslateString("This is not a valid name of a variable"), MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  // Shortened before the checks, so that the name tested for duplicates is the one that will be
  // stored.
  if (name.size() > MAX_VAR_NAME_LENGTH) name.resize(MAX_VAR_NAME_LENGTH);
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') {
    Dialogs().MessageBox(name.c_str(), TranslateString("This is not a valid name of a variable"),
                         MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  for (int k = 0; k < MAX_NR_OF_VARIABLES; ++k) {
    // Comparing one character beyond the maximum length includes the terminating zero, so "Abc"
    // does not clash with "Abcd".
    if (std::strncmp(VAR_GetDef(k)->name, name.c_str(), MAX_VAR_NAME_LENGTH + 1) != 0) continue;
    Dialogs().MessageBox(name.c_str(), TranslateString("Variable name is already in use"), MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  int n = -1;
  for (int k = 0; k < MAX_NR_OF_VARIABLES && n < 0; ++k)
    if (VAR_GetDef(k)->name[0] == 0) n = k;
  if (n < 0) return -1;
  EEP_VarDef* v = VAR_GetDef(n);
  // A freed definition can still hold old fields, since deleting clears only its name and flags.
  std::memset(v, 0, sizeof *v);
  std::snprintf(v->name, sizeof v->name, "%s", name.c_str());
  v->channel = VAR_CHANNEL_NONE;
  v->dataType = 4;
  v->access = 1;
  v->scaleFactor = 1;
  v->scaleDivisor = 1;
  v->scaleOffset = 0;
  // Channel 0 is a real DAQ channel, so "none" has to be -1 and not the zero left by memset.
  v->daqChannel = -1;
  AfterChange();
  ChangeSuppress_Enter();
  // Definition 0 stands in row 1, below the header. The count is raised so that moving the row
  // does not set off the panel's handlers.
  VarDefGrid.row = n + 1;
  RepaintGrid();
  ChangeSuppress_Leave();
  return n;
}
