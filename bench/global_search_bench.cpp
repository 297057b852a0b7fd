// The global text search over a maximal application: 256 pages of 150 lines, 255 variables, a
// script of about 256 KB and 30,000 rows in the CANdb signal table. Both kinds of search are timed
// without their list window (the hits are only recorded). Target: under 100 ms per search.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/max_application.h"
#include "candb/candb_signal_table.h"
#include "design/pages/page_design_state.h"
#include "design/project/global_search.h"
#include "tests/support/terminal_harness.h"

namespace {

class ScriptLines : public PageDesignView {
public:
  std::vector<std::string> lines;
  int ScriptLineCount() override { return static_cast<int>(lines.size()); }
  std::string ScriptLine(int i) override { return lines[static_cast<size_t>(i)]; }
};

ScriptLines& Prepare() {
  static ScriptLines view;
  static bool done = false;
  if (done) return view;
  done = true;
  const std::string& file = Bench_MaximalApplicationFile();
  HarnessBootOptions boot;
  boot.appFile = file.c_str();
  boot.run = false;
  Harness_Boot(boot);
  size_t bytes = 0;
  for (int i = 0; bytes < 256 * 1024; ++i) {
    view.lines.push_back("  x" + std::to_string(i % 100) + " = display.var" + std::to_string(i % 255) + " * 2 ; step");
    bytes += view.lines.back().size() + 2;
  }
  PageDesign_SetView(&view);
  InitCdbSignalTableGrid(&CdbSignalTable);
  CdbSignalTable.SetRowCount(30001);
  char text[48];
  for (int row = 1; row <= 30000; ++row) {
    std::snprintf(text, sizeof text, "Signal%d", row);
    CdbSignalTable.SetCell(CDB_COL_SIG, row, text);
    std::snprintf(text, sizeof text, "Sig%d", row);
    CdbSignalTable.SetCell(CDB_COL_VARNAME, row, text);
    CdbSignalTable.SetCell(CDB_COL_NODE, row, "Engine");
    std::snprintf(text, sizeof text, "Msg%d", row / 8);
    CdbSignalTable.SetCell(CDB_COL_MSG, row, text);
  }
  // The hit list is not shown: the search records and lists only.
  GlobalSearchWindow.showHitList = [](const char*, const char*, const std::vector<std::string>&, int) {};
  return view;
}

void BM_GlobalSearchReferences(benchmark::State& state) {
  Prepare();
  for (auto _ : state) benchmark::DoNotOptimize(RunGlobalTextSearch("Var2", 5));
  state.counters["hits"] = GlobalSearchHitCount;
}
BENCHMARK(BM_GlobalSearchReferences)->Unit(benchmark::kMillisecond);

void BM_GlobalSearchPlain(benchmark::State& state) {
  Prepare();
  for (auto _ : state) benchmark::DoNotOptimize(RunGlobalTextSearch("engine", 4));
  state.counters["hits"] = GlobalSearchHitCount;
}
BENCHMARK(BM_GlobalSearchPlain)->Unit(benchmark::kMillisecond);

}  // namespace
