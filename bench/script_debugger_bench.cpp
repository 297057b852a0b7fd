// The script debugger's heavy views: rebuilding the disassembly of a script that fills the code space
// and following the program counter through its line table, and the heap view over all 16,384 blocks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "debug/script_debugger.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value.h"

namespace {
constexpr int kLines = 5000;   // the line map holds 10,000 lines: six statements on each
std::string LongScript() {
  std::string text = "var\r\n  int n;\r\n  int k;\r\nendvar\r\n";
  for (int i = 0; i < kLines; ++i) text += "n := k; k := n; n := k; k := n; n := k; k := n;\r\n";
  return text;
}

bool CompileLong(benchmark::State& state) {
  std::string text = LongScript();
  ScriptResetStores();
  ScriptHeap_Reset();
  if (ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0)) {
    state.SkipWithError("does not compile");
    return false;
  }
  GetScriptContext()->compiled = 1;
  return true;
}

void RebuildDisassembly(benchmark::State& state) {
  if (!CompileLong(state)) return;
  std::vector<DisasmLineRef> table;
  size_t size = 0;
  for (auto _ : state) size += BuildDisassembly(80, &table, "Courier New", 11).size();
  benchmark::DoNotOptimize(size);
  const uint32_t listed = table.empty() ? 0 : table.back().codeOffset + uint32_t(table.back().length);
  state.SetLabel(std::to_string(table.size()) + " lines, " + std::to_string(listed) + " of " +
                 std::to_string(GetScriptContext()->codeSize) + " code bytes");
}
BENCHMARK(RebuildDisassembly)->Unit(benchmark::kMillisecond);

void FollowProgramCounter(benchmark::State& state) {
  if (!CompileLong(state)) return;
  std::vector<DisasmLineRef> table;
  BuildDisassembly(80, &table, "Courier New", 11);
  const uint32_t end = table.empty() ? 1 : table.back().codeOffset + uint32_t(table.back().length);
  int64_t found = 0;
  uint32_t pc = 0;
  for (auto _ : state) {
    found += DisasmLineOf(table, pc);   // one step of the program counter
    pc = (pc + 7) % end;
  }
  benchmark::DoNotOptimize(found);
  state.SetLabel(std::to_string(table.size()) + " lines");
}
BENCHMARK(FollowProgramCounter);

// The full table of 65,536 lines (2-byte instructions), as the largest listing has it.
void FollowProgramCounterFullTable(benchmark::State& state) {
  std::vector<DisasmLineRef> table(DISASM_MAX_LINES);
  for (int i = 0; i < DISASM_MAX_LINES; ++i) table[size_t(i)] = DisasmLineRef{uint32_t(i) * 2, 2, i * 30, 28};
  int64_t found = 0;
  uint32_t pc = 0;
  for (auto _ : state) {
    found += DisasmLineOf(table, pc);
    pc = (pc + 7) % (DISASM_MAX_LINES * 2);
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(FollowProgramCounterFullTable);

void HeapView(benchmark::State& state) {
  std::vector<int32_t> counts(SCRIPT_HEAP_BLOCKS), owners(SCRIPT_HEAP_BLOCKS);
  for (uint32_t b = 0; b < SCRIPT_HEAP_BLOCKS; b += 2) {   // 8,192 objects of two blocks
    counts[b] = 2, counts[b + 1] = 1;
    owners[b] = owners[b + 1] = (b & 4) ? OWNER_TEMP : OWNER_CONST;
  }
  size_t size = 0;
  for (auto _ : state)
    size += HeapViewRtf(counts.data(), owners.data(), int(SCRIPT_HEAP_BLOCKS), "Courier New", 11).size();
  benchmark::DoNotOptimize(size);
}
BENCHMARK(HeapView)->Unit(benchmark::kMillisecond);
}  // namespace
