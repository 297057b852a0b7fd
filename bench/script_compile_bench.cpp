// Compile time of scripts of 1,000 lines and of the most lines the compiler takes: the whole
// application script is compiled at every application reset, so this is time the user waits for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"
#include "terminal/script/tests/script_compiler_samples.h"

namespace {

// The realistic sample, then further statements and calls up to exactly the given number of lines
// (blocks of ten, then single statements for the rest): the largest program the compiler takes has
// SCRIPT_MAX_LINES + 1 lines, and one more line is refused.
std::string ScriptOfLines(int lines) {
  std::string text = kRealisticScript;
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  int have = 0;
  for (char ch : text) have += ch == '\n';
  int n = 0;
  while (have + 10 <= lines) {
    std::string k = std::to_string(n++);
    std::string block = "total = total + " + k + ";\r\nif total > 1000 then\r\n  total = total - 1000;\r\n"
                        "elif total < 0 then\r\n  total = 0;\r\nendif\r\nfor i = 1 to 3\r\n"
                        "  total = total + i * Clamp(i, 0, " + k + ");\r\nnext i\r\nsStatus = substr(sStatus, 1, 3);\r\n";
    text += block;
    have += 10;
  }
  while (have < lines) {
    text += "total = total + " + std::to_string(n++) + ";\r\n";
    ++have;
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
    if (err) {
      char why[120];
      std::snprintf(why, sizeof why, "the benchmark script does not compile: error %d in line %d", err,
                    Script_LastCompileError().line);
      state.SkipWithError(why);
      break;
    }
    benchmark::DoNotOptimize(err);
  }
  // The code compiled, as a number to compare between builds: a change that makes the compiler
  // faster must not change a byte of it.
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t i = ScriptCodeStart; i < ScriptCodeEnd && i < SCRIPT_SPACE_SIZE; ++i) hash = (hash ^ ScriptSpaceArena[i]) * 1099511628211ull;
  char code[64];
  std::snprintf(code, sizeof code, ", code %u bytes %016llx", unsigned(ScriptCodeEnd - ScriptCodeStart), (unsigned long long)hash);
  state.SetLabel(std::to_string(text.size()) + " bytes" + code);
}

}  // namespace

BENCHMARK(Compile)->Arg(1000)->Arg(SCRIPT_MAX_LINES + 1)->Unit(benchmark::kMillisecond);
