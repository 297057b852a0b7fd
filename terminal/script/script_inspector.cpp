/*
 * Reduces the global slots, the used part of a script's stack and its run figures to three hashes,
 * all fed through Mix, so that comparing two numbers reveals a change.
 */
#include "terminal/script/script_inspector.h"

#include "terminal/script/script_context.h"
#include "terminal/script/script_space.h"

namespace {
// 32-bit FNV-1a.
uint32_t Mix(uint32_t h, const void* data, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
constexpr uint32_t kSeed = 2166136261u;
}  // namespace

ScriptInspectorHashRec ScriptInspectorHashes(const ScriptContext* ctx) {
  ScriptInspectorHashRec r{kSeed, kSeed, kSeed};
  for (int i = 0; i < static_cast<int>(SCRIPT_GLOBAL_SLOTS); ++i)
    if (const ScriptGlobalSlot* s = Script_GlobalSlot(i)) r.globals = Mix(r.globals, s, sizeof *s);
  // Without a context, stack and resources stay at kSeed.
  if (!ctx) return r;
  // Clamped so that a depth beyond SCRIPT_STACK_CELLS cannot make Mix read past the end of
  // ctx->stack.
  const uint32_t depth = ctx->depth < SCRIPT_STACK_CELLS ? ctx->depth : SCRIPT_STACK_CELLS;
  r.stack = Mix(r.stack, &depth, sizeof depth);
  r.stack = Mix(r.stack, ctx->stack, depth * static_cast<uint32_t>(sizeof ctx->stack[0]));
  const int32_t figures[] = {static_cast<int32_t>(ctx->stackPeak), static_cast<int32_t>(ctx->codeSize), ctx->compiled,
                             ctx->running, ctx->stopped, ctx->callCount};
  r.resources = Mix(r.resources, figures, sizeof figures);
  return r;
}
