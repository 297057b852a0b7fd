// Compile time of scripts of 1,000 and 9,999 lines: the whole application script is compiled at every
// application reset, so this is time the user waits for.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/tests/script_compiler_samples.h"

namespace {

// The realistic sample, then further routines and statements up to the given number of lines.
std::string ScriptOfLines(int lines) {
  std::string text = kRealisticScript;
  int have = 0;
  for (char ch : text) have += ch == '\n';
  int n = 0;
  while (have < lines) {
    std::string k = std::to_string(n++);
    std::string block = "func Extra" + k + "(int v)\r\n  local int r;\r\n  r = v * 3 + " + k +
                        ";\r\n  if r > 100 then\r\n    r = r - 100;\r\n  endif\r\n  return r;\r\nendfunc\r\n"
                        "total = total + Extra" + k + "(total);\r\n";
    text += block;
    have += 10;
  }
  return text;
}

void Compile(benchmark::State& state) {
  std::string text = ScriptOfLines(int(state.range(0)));
  ScriptResetStores();
  ScriptHeap_Reset();
  for (auto _ : state) {
    Script_ExecState()->resultCode = 0;
    int err = ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0);
    if (err) state.SkipWithError("the benchmark script does not compile");
    benchmark::DoNotOptimize(err);
  }
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

}  // namespace

BENCHMARK(Compile)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond);
