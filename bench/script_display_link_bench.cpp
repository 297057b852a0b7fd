// Display evaluations that reach into the script: a script global, an element of a script array and
// a call of a script function, each evaluated as a display expression (CalcSum) of a running script.
// Reports the evaluations per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

namespace {

void Prepare() {
  static bool done = false;
  ScriptContext* ctx = GetScriptContext();
  if (!done) {
    ScriptResetRuntime();
    ctx = GetScriptContext();
    ScriptResetStores();
    ScriptHeap_Reset();
    std::string source =
        "var\n int counter;\n int a[10];\nendvar\nfunc Square(int x)\n return x * x;\nendfunc\n"
        "counter := 17;\na[3] := 33;\n";
    if (CompileScript(source.c_str(), int(source.size()), nullptr, 2) != 0) std::abort();
    done = true;
    ctx->running = 1;
    ctx->call.initDone = 1;
    for (int i = 0; i < 100 && !ctx->call.mainEnded && ctx->running; ++i)
      if (ScriptRunSlice(Script_ExecState(), 500, 1)) break;
  }
  ctx->running = 1;
  ctx->call.initDone = 1;
  RunMode = 1;
}

void Evaluate(benchmark::State& state, const char* text, int32_t expected) {
  Prepare();
  IntpCursor = text;
  IntpErrorCode = 0;
  if (CalcSum(0) != expected || IntpErrorCode) {
    state.SkipWithError("wrong value");
    return;
  }
  int64_t n = 0;
  int32_t sum = 0;
  for (auto _ : state) {
    IntpCursor = text;
    IntpErrorCode = 0;
    sum += CalcSum(0);
    ++n;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["evals/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

void BM_ScriptGlobal(benchmark::State& state) { Evaluate(state, "script.counter", 17); }
void BM_ScriptArrayElement(benchmark::State& state) { Evaluate(state, "script.a[3]", 33); }
void BM_ScriptFunctionCall(benchmark::State& state) { Evaluate(state, "script.Square(7)", 49); }

BENCHMARK(BM_ScriptGlobal);
BENCHMARK(BM_ScriptArrayElement);
BENCHMARK(BM_ScriptFunctionCall);

}  // namespace
