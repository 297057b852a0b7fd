// The virtual machine on four small kernels, compiled from script text and run in slices of 500
// instructions as the main task runs the script: an integer loop, recursive Fib(20), a string built
// one character at a time, and an array filled and summed. bench/script-vs-lua runs the same kernels
// in Lua beside it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

namespace {

const char* const kIntLoop =
    "var\n int i;\n int acc;\nendvar\n"
    "acc = 0;\n"
    "for i = 1 to 1000000\n acc = (acc + i * 3) % 1000003;\nnext i\n";

const char* const kFib =
    "func Fib(int n)\n if n < 2 then\n  return n;\n endif\n return Fib(n - 1) + Fib(n - 2);\nendfunc\n"
    "var\n int r;\nendvar\n"
    "r = Fib(20);\n";

const char* const kStringBuild =
    "var\n int i;\n string s;\nendvar\n"
    "s = \"\";\n"
    "for i = 1 to 200\n s = s + \"x\";\nnext i\n";

const char* const kArraySum =
    "var\n int i;\n int sum;\n int a[1000];\nendvar\n"
    "for i = 0 to 999\n a[i] = i;\nnext i\n"
    "sum = 0;\n"
    "for i = 0 to 999\n sum = sum + a[i];\nnext i\n";

// Runs the compiled main program once; 0 or the error code.
int RunOnce(ScriptContext* ctx, ScriptExecState* st) {
  ScriptStack_Clear(ctx);
  ctx->codePtr = ctx->codeStart;
  ctx->call.mainEnded = 0;
  ctx->call.frameBase = 0;
  ctx->callCount = 0;
  st->resultCode = 0;
  for (;;) {
    int r = ScriptRunSlice(st, 500, 1);
    if (r) return r;
    if (ctx->call.mainEnded) return 0;
  }
}

void RunKernel(benchmark::State& state, const char* source, int resultSlot, int32_t expected) {
  ScriptResetRuntime();
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = Script_ExecState();
  st->resultCode = 0;
  if (int err = CompileScript(source, int(strlen(source)), nullptr, 2)) {
    state.SkipWithError(("compile error " + std::to_string(err)).c_str());
    return;
  }
  ctx->running = 1;
  ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
  for (auto _ : state) {
    if (int err = RunOnce(ctx, st)) {
      state.SkipWithError(("script error " + std::to_string(err)).c_str());
      return;
    }
  }
  if (resultSlot < 0) return;
  int32_t got = int32_t(Script_GlobalSlot(resultSlot)->value.payload);
  if (got != expected) state.SkipWithError(("wrong result " + std::to_string(got)).c_str());
}

}  // namespace

static void BM_ScriptIntLoop(benchmark::State& state) {
  int64_t acc = 0;
  for (int64_t i = 1; i <= 1000000; ++i) acc = (acc + i * 3) % 1000003;
  RunKernel(state, kIntLoop, 1, int32_t(acc));
}
BENCHMARK(BM_ScriptIntLoop)->Unit(benchmark::kMillisecond);

static void BM_ScriptFib20(benchmark::State& state) { RunKernel(state, kFib, 0, 6765); }
BENCHMARK(BM_ScriptFib20)->Unit(benchmark::kMillisecond);

static void BM_ScriptStringBuild(benchmark::State& state) { RunKernel(state, kStringBuild, -1, -1); }
BENCHMARK(BM_ScriptStringBuild)->Unit(benchmark::kMillisecond);

static void BM_ScriptArraySum(benchmark::State& state) { RunKernel(state, kArraySum, 1, 499500); }
BENCHMARK(BM_ScriptArraySum)->Unit(benchmark::kMillisecond);
