// Reading a large DBC file: parse rate (bytes of file per second, "MBps") and the memory the read
// database takes. The file is DBC_BENCH_FILE, or one written by candb/tests/gen_dbc.py with about
// 2,000 messages and 30,000 signals when that is not set. bench/dbc-vs-canmatrix runs this beside
// canmatrix.
// The same file with one bad statement every 100 lines (a file from the field): read and imported
// into the signal table, it must give every message and signal of the clean file in about the
// same time (BM_ReadDbcWithFaults beside BM_ReadDbc, BM_ImportDbc/1 beside BM_ImportDbc/0).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "candb/candb_import.h"
#include "candb/dbc_reader.h"
#include "candb/tests/dbc_fault_injection.h"
#include "bench/bench_support.h"
#include "terminal/core/log_call.h"

namespace {
void BM_ReadDbc(benchmark::State& state) {
  static const std::string path = bench::DbcBenchFile();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    state.SkipWithError("no DBC file: set DBC_BENCH_FILE or install python3 for the generator");
    return;
  }
  int messages = 0, signals = 0;
  size_t heldBytes = 0;
  {
    size_t before = mallinfo2().uordblks;
    CANdb db;
    db.ReadFile(path.c_str());
    heldBytes = mallinfo2().uordblks - before;
    for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage()) {
      ++messages;
      signals += m->signalCount;
    }
  }
  for (auto _ : state) {
    CANdb db;
    benchmark::DoNotOptimize(db.ReadFile(path.c_str()));
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
  state.counters["MBps"] = benchmark::Counter(double(st.st_size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = double(st.st_size) / 1e6;
  state.counters["messages"] = messages;
  state.counters["signals"] = signals;
  state.counters["db_heap_MB"] = double(heldBytes) / 1e6;
  state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1e3;
}
BENCHMARK(BM_ReadDbc)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ReadCounts {
  int messages = 0, signals = 0, badStatements = 0;
};

ReadCounts CountsOf(const std::string& path) {
  ReadCounts n;
  CANdb db;
  db.ReadFile(path.c_str());
  for (CANdbMessage* m = db.FirstMessage(); m; m = db.NextMessage()) {
    ++n.messages;
    n.signals += m->signalCount;
  }
  n.badStatements = db.badStatements;
  return n;
}

// The bench file with one bad statement after every 100 lines, written once beside it in /tmp
// (removed at exit); empty when there is no bench file.
const std::string& FaultyBenchFile() {
  static const std::string path = [] {
    const std::string clean = bench::DbcBenchFile();
    if (clean.empty()) return std::string();
    std::ifstream in(clean, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = "/tmp/dbc_bench_faults_" + std::to_string(getpid()) + ".dbc";
    std::ofstream(out, std::ios::binary) << InjectBadStatements(text.str(), 100, nullptr);
    static std::string removeAtExit = out;
    std::atexit([] { unlink(removeAtExit.c_str()); });
    return out;
  }();
  return path;
}

void BM_ReadDbcWithFaults(benchmark::State& state) {
  const std::string& path = FaultyBenchFile();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    state.SkipWithError("no DBC file: set DBC_BENCH_FILE or install python3 for the generator");
    return;
  }
  Log_Open();   // every bad statement is logged, as in the tool
  const ReadCounts clean = CountsOf(bench::DbcBenchFile());
  const ReadCounts faulty = CountsOf(path);
  if (faulty.messages != clean.messages || faulty.signals != clean.signals) {
    state.SkipWithError("the file with bad statements lost messages or signals of the clean file");
    return;
  }
  for (auto _ : state) {
    CANdb db;
    benchmark::DoNotOptimize(db.ReadFile(path.c_str()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
  state.counters["MBps"] = benchmark::Counter(double(st.st_size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["messages"] = faulty.messages;
  state.counters["signals"] = faulty.signals;
  state.counters["bad_statements"] = faulty.badStatements;
}
BENCHMARK(BM_ReadDbcWithFaults)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole import into the signal table: /0 the clean file, /1 the one with bad statements.
void BM_ImportDbc(benchmark::State& state) {
  const std::string path = state.range(0) ? FaultyBenchFile() : bench::DbcBenchFile();
  if (path.empty()) {
    state.SkipWithError("no DBC file: set DBC_BENCH_FILE or install python3 for the generator");
    return;
  }
  Log_Open();
  CdbImportReport report;
  for (auto _ : state) {
    CdbGrid grid;
    benchmark::DoNotOptimize(ImportCanDatabase(path.c_str(), &grid, 1, 0, &report));
  }
  state.counters["rows"] = report.rows;
  state.counters["bad_statements"] = report.badStatements;
}
BENCHMARK(BM_ImportDbc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Listing every value description of one signal, as a value list of a window does: the time per
// entry stays flat from 1,000 to 100,000 entries when the listing is linear.
void BM_ListValueDescriptions(benchmark::State& state) {
  CANdbSignal signal;
  const int n = int(state.range(0));
  char text[24];
  for (int i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, "v%d", i);
    signal.AddValueDescription(i, text);
  }
  for (auto _ : state) {
    int64_t value = 0;
    int64_t sum = 0;
    for (int i = 0; i < signal.ValueDescriptionCount(); ++i)
      if (signal.GetValueDescription(i, &value, text, sizeof text)) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ListValueDescriptions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace
