// Throughput of the log call from several threads (with the share of dropped lines) and the cost of
// one idle main-task pass.
#include <benchmark/benchmark.h>

#include <atomic>

#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/trace_history.h"
#include "tests/support/terminal_harness.h"

static void BM_LogMessage(benchmark::State& state) {
  if (state.thread_index() == 0) {
    Log_Open();
    TraceHist_Clear();
  }
  int64_t stored = 0, total = 0;
  for (auto _ : state) {
    stored += LogMessage(LOG_INFO, "bench line %d from thread %d", int(total), state.thread_index()) > 0;
    ++total;
  }
  state.counters["drop_rate"] =
      benchmark::Counter(total ? double(total - stored) / double(total) : 0.0, benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_LogMessage)->Threads(1)->Threads(4)->UseRealTime();

static void BM_IdleMainTask(benchmark::State& state) {
  static bool booted = false;
  if (!booted) {
    HarnessBootOptions options;
    Harness_Boot(options);
    booted = true;
  }
  for (auto _ : state) MainTask();
}
BENCHMARK(BM_IdleMainTask);
