// The CANdb signal table: importing the generated DBC (about 2.5 MB, 29,000 signals) into the
// table, and the database check at its three levels on tables of 10,000 and 50,000 rows (level 0
// is the quick check after every selection change and must stay well below 50 ms), and the tree
// rebuilt from 50,000 rows. The file is
// DBC_BENCH_FILE, or the one dbc_bench writes with candb/tests/gen_dbc.py.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "candb/can_database.h"
#include "candb/candb_check.h"
#include "candb/candb_import.h"
#include "candb/candb_signal_table.h"
#include "candb/cdb_tree.h"
#include "platform/safe_file.h"
#include "terminal/core/trace_history.h"
#include "bench/bench_support.h"

namespace {
void BM_ImportDbcIntoTable(benchmark::State& state) {
  static const std::string path = bench::DbcBenchFile();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    state.SkipWithError("no DBC file: set DBC_BENCH_FILE or install python3 for the generator");
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    CdbGrid grid;
    rows = ImportCanDatabase(path.c_str(), &grid, 1, 0);
    benchmark::DoNotOptimize(grid.RowCount());
    // CANDB_TABLE_DUMP=file: the table once as text, a line a row and a tab between cells, so that
    // the tables of two builds can be compared.
    static const char* dump = std::getenv("CANDB_TABLE_DUMP");
    if (dump && *dump) {
      std::string error;
      if (FILE* f = Plat_FileOpenRegularForWriting(dump, "wb", &error)) {
        for (int r = 0; r < grid.RowCount(); ++r)
          for (int c = 0; c < grid.ColCount(); ++c)
            std::fprintf(f, "%s%c", grid.CellText(c, r), c + 1 < grid.ColCount() ? '\t' : '\n');
        std::fclose(f);
      } else {
        std::fprintf(stderr, "CANDB_TABLE_DUMP: %s\n", error.c_str());
      }
      dump = nullptr;
    }
  }
  state.counters["rows"] = rows;
  state.counters["file_MB"] = double(st.st_size) / 1e6;
}
BENCHMARK(BM_ImportDbcIntoTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// A table of n rows from the generated file, repeated under other message names when it is
// shorter; every third row connected to a variable, every tenth one sent.
const CdbGrid& TableOf(int n) {
  static CdbGrid source;
  if (source.RowCount() == 0) ImportCanDatabase(bench::DbcBenchFile().c_str(), &source, 1, 0);
  static CdbGrid grid;
  grid = CdbGrid();
  InitCdbSignalTableGrid(&grid);
  for (int i = 0; i < n; ++i) {
    int r = AppendCdbSignalRow(&grid);
    int from = 1 + i % (source.RowCount() - 1);
    for (int c = 0; c < CDB_COLUMNS; ++c) grid.SetCell(c, r, source.Cell(c, from));
    if (i >= source.RowCount() - 1) {
      std::string msg = source.Cell(CDB_COL_MSG, from);
      msg += '_';
      msg += std::to_string(i / (source.RowCount() - 1));
      grid.SetCell(CDB_COL_MSG, r, msg);
    }
    if (i % 3 == 0) {
      std::string name = "V";
      name += std::to_string(i);
      grid.SetCell(CDB_COL_VARNAME, r, name);
    }
    if (i % 10 == 0) grid.SetCell(CDB_COL_MAPPING, r, grid.Cell(CDB_COL_MAPPING, r) + ",T");
  }
  return grid;
}

void BM_CheckTable(benchmark::State& state) {
  const int level = int(state.range(0)), rows = int(state.range(1));
  CdbGrid grid = TableOf(rows);
  int32_t results[CDB_RES_COUNT];
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckCdbTable(&grid, level, "CAN1", "ECU3", "Msg_10", "S10_1", results));
    TraceHist_Init();   // level 3 logs its findings; keep the history from filling
  }
  state.counters["rows"] = rows;
  state.counters["rxtx_pairs"] = results[CDB_RES_RXTX];
}
BENCHMARK(BM_CheckTable)
    ->ArgsProduct({{0, 1, 3}, {10000, 50000}})
    ->ArgNames({"level", "rows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The CANdb tab's tree rebuilt from the whole table (after a load, "Check Table", erasing).
void BM_RebuildTree(benchmark::State& state) {
  const int rows = int(state.range(0));
  CdbGrid grid = TableOf(rows);
  CdbTreeModel tree;
  int added = 0;
  for (auto _ : state) benchmark::DoNotOptimize(added = FillCdbTreeFromTable(&grid, &tree));
  state.counters["rows"] = rows;
  state.counters["items"] = added;
}
BENCHMARK(BM_RebuildTree)->Arg(50000)->ArgName("rows")->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
