// The Display Lines tab on a page of 150 display lines at 800 x 480: the grid contents of a part-0x01
// refresh (every line to its 16 cell texts), and one keystroke in a cell from the write-back into
// the line to the page redrawn on the simulated display.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/pages/display_lines_grid.h"
#include "design/pages/page_design_state.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

// The grid as plain texts, as the window holds it.
class GridView : public PageDesignView {
public:
  std::vector<DisplayLineCells> rows;
  int selected = 1;
  int GridRowCount(int) override { return static_cast<int>(rows.size()) + 1; }
  std::string GridCell(int, int col, int row) override {
    return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1][col] : std::string();
  }
  void SetGridCell(int, int col, int row, const std::string& text) override {
    if (row >= 1 && row <= static_cast<int>(rows.size())) rows[row - 1][col] = text;
  }
  int GridSelectedRow(int) override { return selected; }
};

GridView view;

void BootWithFullPage() {
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  Harness_Boot(boot);
  Harness_Tick(5);
  int page = CurrentPageNumber();
  EEP_PageDef* p = APPL_GetPage(page);
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    EEP_Command& l = p->lines[n];
    std::memset(&l, 0, sizeof l);
    l.type = LINE_DISPLAY;
    l.u.displ.x = static_cast<int16_t>((n % 5) * 60);
    l.u.displ.y = static_cast<int16_t>((n / 5) * 8);
    l.u.displ.zoomX = l.u.displ.zoomY = 16;
    l.u.displ.fgColor = static_cast<tColor>(n % 16);
    l.u.displ.bgColor = l.u.displ.bgColor2 = COLOR_DEFAULT;
    std::snprintf(l.u.displ.format, sizeof l.u.displ.format, "L%03d %%4d", n);
    std::strcpy(l.u.displ.varName, "Speed");
  }
  PageDesign_Reset();
  PageDesign_SetView(&view);
  ChangeSuppressCount = 0;
  SetCurrentPageNr(page);
  PendingDisplayPage = page;
  Harness_Tick(2);
}

void BM_GridRefreshOf150Lines(benchmark::State& state) {
  BootWithFullPage();
  for (auto _ : state) {
    view.rows = DisplayLinesGridRows(CurrentPageNr);
    benchmark::DoNotOptimize(view.rows.data());
  }
  state.counters["rows"] = static_cast<double>(view.rows.size());
  PageDesign_SetView(nullptr);
  Harness_Shutdown();
}
BENCHMARK(BM_GridRefreshOf150Lines)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeInCellToRedrawnPage(benchmark::State& state) {
  BootWithFullPage();
  view.rows = DisplayLinesGridRows(CurrentPageNr);
  int n = 0;
  for (auto _ : state) {
    view.rows[0][DLC_X] = std::to_string(n++ % 200);
    DisplayLinesGrid_SetEditText(DLC_X, 1);
    MainTimer_ServePageSwitch();   // the main timer's tick: the page shown again ...
    Harness_Tick(1);               // ... and drawn by the next pass
  }
  PageDesign_SetView(nullptr);
  Harness_Shutdown();
}
BENCHMARK(BM_KeystrokeInCellToRedrawnPage)->Unit(benchmark::kMicrosecond);

}  // namespace
