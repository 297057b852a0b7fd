// Reading a large DBC file: parse rate (bytes of file per second, "MBps") and the memory the read
// database takes. The file is DBC_BENCH_FILE, or one written by candb/tests/gen_dbc.py with about
// 2,000 messages and 30,000 signals when that is not set. bench/dbc-vs-canmatrix runs this beside
// canmatrix.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "candb/dbc_reader.h"
#include "bench/bench_support.h"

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
    int32_t value = 0;
    int64_t sum = 0;
    for (int i = 0; i < signal.ValueDescriptionCount(); ++i)
      if (signal.GetValueDescription(i, &value, text, sizeof text)) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ListValueDescriptions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace
