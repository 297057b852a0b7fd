// Component access in the virtual machine: an array element read, an array element write, a struct
// member read and a string character read, each as a block of 1000 hand-assembled access
// instructions with their index pushes, run in slices of 500 instructions at full speed. Reports the
// accesses per second and the instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {

constexpr int kAccesses = 1000;

enum Kind { READ_ELEMENT, WRITE_ELEMENT, READ_MEMBER, READ_CHAR };

void Prepare(ScriptContext* ctx) {
  ScriptResetRuntime();
  ScriptResetStores();
  ScriptHeap_Reset();
  ScriptCodeReset(ctx);
  // slot 0: int a[16]; slot 1: a tCANmsg; slot 2: a string
  ScriptGlobalSlot* a = Script_GlobalSlot(0);
  a->kind = 3;
  ScriptArrayDecl decl{ST_INT, {16, 0, 0}};
  ScriptGlobal_MakeArray(ctx, a, &decl, 0);
  ScriptGlobalSlot* m = Script_GlobalSlot(1);
  m->kind = 1;
  m->value.type = ST_CANMSG;
  m->value.payload = ScriptHeap_Alloc(20, 1);
  ScriptGlobalSlot* s = Script_GlobalSlot(2);
  s->kind = 1;
  ScriptVal_SetString(&s->value, "abcdefgh", 0, 2);
}

// Emits the block; returns the instructions per block.
int Emit(ScriptContext* ctx, Kind kind) {
  const uint8_t index = 0xFE, member = 0;
  for (int i = 0; i < kAccesses; ++i) {
    switch (kind) {
      case READ_ELEMENT:
        ScriptEmitPushInt(ctx, 3);
        ScriptEmitAccessBytes(ctx, 0x17, 0, &index, 1, 0);
        ScriptEmitDrop(ctx, 1);
        break;
      case WRITE_ELEMENT:
        ScriptEmitPushInt(ctx, i & 0x7F);
        ScriptEmitPushInt(ctx, 3);
        ScriptEmitAccessBytes(ctx, 0x18, 0, &index, 1, 0);
        break;
      case READ_MEMBER:
        ScriptEmitAccessBytes(ctx, 0x17, 1, &member, 1, 0);
        ScriptEmitDrop(ctx, 1);
        break;
      case READ_CHAR:
        ScriptEmitPushInt(ctx, 3);
        ScriptEmitAccessBytes(ctx, 0x17, 2, &index, 1, 0);
        ScriptEmitDrop(ctx, 1);
        break;
    }
  }
  ScriptEmitOpcode(ctx, 0x09);
  return kind == READ_MEMBER ? 2 * kAccesses + 1 : 3 * kAccesses + 1;
}

void RunAccess(benchmark::State& state, Kind kind) {
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = Script_ExecState();
  Prepare(ctx);
  int instructions = Emit(ctx, kind);
  ctx->compiled = 1;
  ctx->running = 1;
  ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
  for (auto _ : state) {
    ScriptStack_Clear(ctx);
    ctx->codePtr = ctx->codeStart;
    ctx->call = ScriptCallState{};
    ctx->callCount = 0;
    st->resultCode = 0;
    for (;;) {
      int r = ScriptRunSlice(st, 500, 1);
      if (r) {
        state.SkipWithError(("script error " + std::to_string(r)).c_str());
        return;
      }
      if (ctx->call.mainEnded) break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kAccesses);
  state.counters["instr/s"] =
      benchmark::Counter(double(state.iterations()) * instructions, benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_ScriptArrayElementRead(benchmark::State& s) { RunAccess(s, READ_ELEMENT); }
BENCHMARK(BM_ScriptArrayElementRead);
static void BM_ScriptArrayElementWrite(benchmark::State& s) { RunAccess(s, WRITE_ELEMENT); }
BENCHMARK(BM_ScriptArrayElementWrite);
static void BM_ScriptStructMemberRead(benchmark::State& s) { RunAccess(s, READ_MEMBER); }
BENCHMARK(BM_ScriptStructMemberRead);
static void BM_ScriptStringIndexRead(benchmark::State& s) { RunAccess(s, READ_CHAR); }
BENCHMARK(BM_ScriptStringIndexRead);
