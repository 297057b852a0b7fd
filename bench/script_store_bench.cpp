// Cost of the script stores' hot paths: a push and pop of an int, a string cell, and a heap
// allocation and free on a heap that is already half full (the next-fit search is linear).
#include <benchmark/benchmark.h>

#include <vector>

#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"

static void BM_PushPopInt(benchmark::State& state) {
  ScriptContext* ctx = GetScriptContext();
  ScriptResetStores();
  int32_t v = 0;
  for (auto _ : state) {
    ScriptStack_PushInt(ctx, 42);
    ScriptStack_PopInt(ctx, &v);
  }
  benchmark::DoNotOptimize(v);
}
BENCHMARK(BM_PushPopInt);

static void BM_PushDropString(benchmark::State& state) {
  ScriptContext* ctx = GetScriptContext();
  ScriptResetStores();
  for (auto _ : state) {
    ScriptStack_PushString(ctx, "a short script text", 0);
    ScriptStack_Drop(ctx);
  }
}
BENCHMARK(BM_PushDropString);

static void BM_HeapAllocFreeHalfFull(benchmark::State& state) {
  ScriptResetStores();
  ScriptHeap_Reset();
  std::vector<uint32_t> blocks;
  for (uint32_t i = 0; i < SCRIPT_HEAP_BLOCKS / 2; ++i) blocks.push_back(ScriptHeap_Alloc(64, OWNER_TEMP));
  for (size_t i = 0; i < blocks.size(); i += 2) ScriptHeap_Free(blocks[i]);
  for (auto _ : state) {
    uint32_t b = ScriptHeap_Alloc(int32_t(state.range(0)), OWNER_TEMP);
    ScriptHeap_Free(b);
  }
  ScriptHeap_Reset();
}
BENCHMARK(BM_HeapAllocFreeHalfFull)->Arg(64)->Arg(1000);
