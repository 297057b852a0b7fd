/*
 * Works out the look of a grid cell and turns pointer and type-box actions into changes of
 * VarDefGrid and the status line. Looks are computed afresh from the cell texts, conversion marks
 * and DataBreakpoint, so a name still being edited is checked too. Hints share the status line
 * through MainTimer.statusMessageKind.
 */
#include "design/project/var_grid_view.h"

#include <cstdlib>
#include <cstring>

#include "candb/cdb_to_variable.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "terminal/host/sim_host.h"
#include "link/var_helpers.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"

VarCellLook VarGrid_CellLook(int col, int row) {
  VarCellLook look;
  if (row <= 0 || row >= VarDefGrid.RowCount()) return look;
  look.background = VarRowMarkColor(row);
  const std::string name = VarDefGrid.Cell(VG_NAME, row).substr(0, 80);
  // Base 0 takes the prefix into account: "0x10" gives 16, "010" gives 8, and an empty cell 0.
  const int channel = static_cast<int>(std::strtol(VarDefGrid.Cell(VG_CHANNEL, row).substr(0, 80).c_str(), nullptr, 0));
  // A name starting with a blank or control character counts as none. The cast keeps bytes above
  // 127 from comparing as negative.
  if (!name.empty() && static_cast<unsigned char>(name[0]) > ' ' &&
      !CheckVariableName(name.c_str(), channel, nullptr, 0)) {
    look.redFrame = true;
  } else if (col == 0 && DataBreakpoint.name[0] && name == DataBreakpoint.name &&
             VAR_FindByName(DataBreakpoint.name) == row - 1) {
    // The breakpoint watches the variable the terminal finds by that name: its row alone has the
    // dot, not every row that repeats the name.
    look.dot = DataBreakpoint.state == 2 ? VARDOT_RED : DataBreakpoint.state == 1 ? VARDOT_YELLOW : VARDOT_SILVER;
  }
  return look;
}

std::vector<std::string> VarGrid_DataTypeItems(const char* text, int* selected) {
  std::vector<std::string> items;
  int chosen = -1;
  for (int code = 0; code <= 17; ++code) {
    // Placeholders keep each item's index equal to its type code.
    const char* name = code >= 11 && code <= 16 ? "???" : INTP_DataTypeName(code);
    items.emplace_back(name ? name : "???");
    if (text && items.back() == text) chosen = code;
  }
  if (selected) *selected = chosen;
  return items;
}

bool VarGrid_DataTypeBoxShown() {
  const int n = VarDefGrid.row - 1;
  // Row 1 gives 0 and row 255 gives 254; the header gives -1 and fails.
  return n >= 0 && n <= 254 && VarDefGrid.row < VarDefGrid.RowCount();
}

void VarGrid_DataTypeChosen(const std::string& text) {
  if (!VarGrid_DataTypeBoxShown()) return;
  ChangeSuppress_Enter();
  VarGridMarks[0] = 1;
  VarDefGrid.SetCell(VG_DTYPE, VarDefGrid.row, text);
  // Applies all rows, so pending edits elsewhere in the grid are taken over too.
  ApplyVariableGrid();
  ChangeSuppress_Leave();
}

void VarGrid_RightButtonDown(int col, int row) {
  if (row > 0 && row < VarDefGrid.RowCount()) VarDefGrid.row = row;
  if (col > 0 && col < VarDefGrid.ColCount()) VarDefGrid.col = col;
}

char VarGridWordUnderPointer[81], VarGridExpressionUnderPointer[81];

void VarGrid_PointerOverCell(const char* cellText, int charPos) {
  std::string hint;
  int made = cellText && cellText[0] && charPos >= 0
                 ? GridCellHintInfo(cellText, charPos, VarGridWordUnderPointer, VarGridExpressionUnderPointer, &hint)
                 : 0;
  int& owner = MainTimer.statusMessageKind;
  if (made) {
    // Leaves the owner's text standing, though GridCellHintInfo has already run with both buffers.
    if (owner == 4 || owner == 5) return;
    if (MainTimerHook.showStatusText) MainTimerHook.showStatusText(hint.c_str());
    owner = 2;
  } else if (owner == 2) {
    VarGridExpressionUnderPointer[0] = 0;
    if (MainTimerHook.showStatusText) MainTimerHook.showStatusText("");
    owner = 0;
  }
}
