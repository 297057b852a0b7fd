// The script editor's two heavy paths: colouring a 10,000-line script (the token walk the editor's
// live colouring and the RTF rendering share, with the rendered RTF), and building the RTF of a
// 65,536-line listing as the debugger's views do (colours, a link and a padded column per line).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "debug/rtf_buffer.h"
#include "debug/script_highlight.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/tests/script_compiler_samples.h"

namespace {
// Starts from the sample script and appends five-line blocks until at least the requested number
// of newlines is present. The result can overshoot by up to four: with 98 newlines and a target of
// 100, one block gives 103.
std::string ScriptOfLines(int lines) {
  std::string text = kRealisticScript;
  int have = 0;
  for (char ch : text) have += ch == '\n';
  int n = 0;
  while (have < lines) {
    std::string k = std::to_string(n++);
    // The running number changes the literal and the link in each block, so the blocks are not
    // identical text.
    text += "total = total + " + k + ";  // www.example.com/" + k + "\r\nif total > 1000 then\r\n"
            "  total = total - 1000;\r\nendif\r\nsStatus = substr(sStatus, 1, 3);\r\n";
    // Must equal the number of newlines in the block above, or the loop stops at the wrong length.
    have += 5;
  }
  return text;
}

void ColourScript(benchmark::State& state) {
  std::string text = ScriptOfLines(10000);
  ScriptResetStores();
  ScriptHeap_Reset();
  // After SkipWithError the loop over state runs zero iterations, so no return is needed here.
  if (ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0)) state.SkipWithError("does not compile");
  size_t tokens = 0;
  for (auto _ : state) {
    ForEachScriptLine(text.data(), text.size(), [&](int line, const char* s, int n) {
      WalkScriptLineTokens(s, n, line, 0, [&](int, int, int, int) { ++tokens; });
    });
  }
  benchmark::DoNotOptimize(tokens);
  state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(ColourScript)->Unit(benchmark::kMillisecond);

void RenderScriptRtf(benchmark::State& state) {
  std::string text = ScriptOfLines(10000);
  ScriptResetStores();
  ScriptHeap_Reset();
  if (ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0)) state.SkipWithError("does not compile");
  size_t size = 0;
  for (auto _ : state) size += SyntaxRtf_RenderScript(text.data(), text.size(), "Courier New", 10).size();
  benchmark::DoNotOptimize(size);
}
BENCHMARK(RenderScriptRtf)->Unit(benchmark::kMillisecond);

void ListingRtf(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    char mem[1024];
    RTF_Buffer b;
    RTF_InitBuffer(&b, mem, sizeof mem, &out);
    RTF_WriteHeader256(&b, "Courier New", 10);
    RTF_Flush(&b);
    // The last index, 65535, prints as FFFF and so still fits the four hex digits.
    for (int i = 0; i < 65536; ++i) {
      RTF_SetColors(&b, -1, 0x0000, 0xFFFF, -1);
      RTF_Printf(&b, "%04X ", i);
      RTF_BeginLink(&b);
      // The mask repeats the link names every 1024 lines: index 1024 gives line_0 again.
      RTF_Printf(&b, "line_%d", i & 1023);
      RTF_EndLink(&b);
      RTF_PadToColumn(&b, 24);
      RTF_SetStyle(&b, 0, 1);
      // Braces delimit groups in RTF, so this text goes through the escaping call, while the
      // paragraph mark below is a control word and is appended raw.
      RTF_AppendEscaped(&b, "PUSH {const}");
      RTF_SetStyle(&b, 1, 0);
      RTF_Append(&b, "\\par\r\n");
      RTF_Flush(&b);
    }
    RTF_Append(&b, "}");
    RTF_Flush(&b);
    benchmark::DoNotOptimize(out.size());
  }
}
BENCHMARK(ListingRtf)->Unit(benchmark::kMillisecond);
}  // namespace
