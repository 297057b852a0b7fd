// The virtual machine on small kernels, compiled from script text and run in slices of 500
// instructions as the main task runs the script: an integer loop, recursive Fib(20), a string built
// one character at a time, an array filled and summed, a sieve of primes, an update loop over an
// array of records and a scan of a 100 KB text. bench/script-vs-lua runs the same kernels in Lua
// (bench/script_vs_lua_kernels.lua) beside it.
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
    "var\n int i;\n string s;\n int n;\nendvar\n"
    "s = \"\";\n"
    "for i = 1 to 20000\n s = s + \"x\";\nnext i\n"
    "n = strlen(s);\n";

// Arrays have at most 4095 elements per dimension and strings at most 32767 characters, so the
// 100,000 elements of arraysum and the 200,000 flags of the sieve lie in rows of 1000, and the text of
// the scan is 100 strings of 1000 characters; the Lua kernels use the same shapes.
const char* const kArraySum =
    "var\n"
    " int r;\n"
    " int c;\n"
    " int sum;\n"
    " int a[100][1000];\n"
    "endvar\n"
    "for r = 0 to 99\n"
    " for c = 0 to 999\n"
    "  a[r][c] = r * 1000 + c;\n"
    " next c\n"
    "next r\n"
    "sum = 0;\n"
    "for r = 0 to 99\n"
    " for c = 0 to 999\n"
    "  sum = sum + a[r][c];\n"
    " next c\n"
    "next r\n";

// Primes below 200,000 (17984 of them).
const char* const kSieve =
    "var\n"
    " int r;\n"
    " int c;\n"
    " int i;\n"
    " int k;\n"
    " int count;\n"
    " byte f[200][1000];\n"
    "endvar\n"
    "for r = 0 to 199\n"
    " for c = 0 to 999\n"
    "  f[r][c] = 1;\n"
    " next c\n"
    "next r\n"
    "f[0][0] = 0;\n"
    "f[0][1] = 0;\n"
    "for i = 2 to 447\n"
    " if f[0][i] then\n"
    "  k = i * i;\n"
    "  r = k / 1000;\n"
    "  c = k % 1000;\n"
    "  while r < 200\n"
    "   f[r][c] = 0;\n"
    "   c = c + i;\n"
    "   if c >= 1000 then\n"
    "    c = c - 1000;\n"
    "    r = r + 1;\n"
    "   endif\n"
    "  endwhile\n"
    " endif\n"
    "next i\n"
    "count = 0;\n"
    "for r = 0 to 199\n"
    " for c = 0 to 999\n"
    "  count = count + f[r][c];\n"
    " next c\n"
    "next r\n";

// 1000 records of 3 members, 200 passes.
const char* const kRecords =
    "typedef\n"
    " tR = struct\n"
    "  int a;\n"
    "  int b;\n"
    "  int c;\n"
    " endstruct\n"
    "endtypedef\n"
    "var\n"
    " int p;\n"
    " int k;\n"
    " int sum;\n"
    " tR r[1000];\n"
    "endvar\n"
    "for p = 1 to 200\n"
    " for k = 0 to 999\n"
    "  r[k].a = r[k].a + k;\n"
    "  r[k].b = r[k].b + r[k].a;\n"
    "  r[k].c = r[k].b % 7;\n"
    " next k\n"
    "next p\n"
    "sum = 0;\n"
    "for k = 0 to 999\n"
    " sum = sum + r[k].c;\n"
    "next k\n";

// 100 lines of "abcdefghij" repeated, the last ending in "needle": count the a's, find the needle.
const char* const kStringScan =
    "var\n"
    " int r;\n"
    " int c;\n"
    " int count;\n"
    " int at;\n"
    " int p;\n"
    " string s;\n"
    " string t[100];\n"
    "endvar\n"
    "s = \"abcdefghij\";\n"
    "s = s + s + s + s + s + s + s + s + s + s;\n"
    "s = s + s + s + s + s + s + s + s + s + s;\n"
    "for r = 0 to 99\n"
    " t[r] = s;\n"
    "next r\n"
    "t[99] = substr(s, 0, 994) + \"needle\";\n"
    "count = 0;\n"
    "at = -1;\n"
    "for r = 0 to 99\n"
    " s = t[r];\n"
    " for c = 0 to 999\n"
    "  if s[c] == 97 then\n"
    "   count = count + 1;\n"
    "  endif\n"
    " next c\n"
    " p = strpos(s, \"needle\");\n"
    " if p >= 0 then\n"
    "  if at < 0 then\n"
    "   at = r * 1000 + p;\n"
    "  endif\n"
    " endif\n"
    "next r\n";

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

static void BM_ScriptStringBuild(benchmark::State& state) { RunKernel(state, kStringBuild, 2, 20000); }
BENCHMARK(BM_ScriptStringBuild)->Unit(benchmark::kMillisecond);

static void BM_ScriptArraySum(benchmark::State& state) { RunKernel(state, kArraySum, 2, 704982704); }
BENCHMARK(BM_ScriptArraySum)->Unit(benchmark::kMillisecond);

static void BM_ScriptSieve(benchmark::State& state) { RunKernel(state, kSieve, 4, 17984); }
BENCHMARK(BM_ScriptSieve)->Unit(benchmark::kMillisecond);

static void BM_ScriptRecords(benchmark::State& state) {
  int64_t sum = 0;
  for (int64_t k = 0; k < 1000; ++k) {
    int64_t a = 0, b = 0, c = 0;
    for (int p = 0; p < 200; ++p) {
      a += k;
      b += a;
      c = b % 7;
    }
    sum += c;
  }
  RunKernel(state, kRecords, 2, int32_t(sum));
}
BENCHMARK(BM_ScriptRecords)->Unit(benchmark::kMillisecond);

static void BM_ScriptStringScan(benchmark::State& state) { RunKernel(state, kStringScan, 2, 10000); }
BENCHMARK(BM_ScriptStringScan)->Unit(benchmark::kMillisecond);
