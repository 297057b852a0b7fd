// CAN frames into the script: frames per second offered through ScriptCanRxDispatch to a handler
// function that counts them (each frame nests a handler call into the script), and frames queued in
// the script's receive FIFO and drained by a script loop of can_receive.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

namespace {

const char* const kCounter =
    "var\n int n;\nendvar\n"
    "func OnRx(tCANmsg ptr p)\n n = n + 1;\n return 1;\nendfunc\n"
    "can_add_id(0x123, OnRx)\n";

const char* const kDrain =
    "var\n int n;\nendvar\n"
    "can_add_id(0x123)\n"
    "while can_receive()\n n = n + can_rx_msg.b[0];\nendwhile\n";

bool Start(benchmark::State& state, const char* source) {
  ScriptResetRuntime();
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = Script_ExecState();
  st->resultCode = 0;
  if (int err = CompileScript(source, int(strlen(source)), nullptr, 2)) {
    state.SkipWithError(("compile error " + std::to_string(err)).c_str());
    return false;
  }
  RunMode = 1;
  ctx->running = 1;
  ctx->call.mainEnded = 0;
  for (int i = 0; i < 1000 && !ctx->call.mainEnded; ++i)
    if (ScriptRunSlice(st, 500, 1)) break;
  return true;
}

CanFrame Frame() {
  CanFrame f{};
  f.id = 0x123;
  f.length = 8;
  f.data[0] = 1;
  return f;
}

void BM_DispatchToCountingHandler(benchmark::State& state) {
  if (!Start(state, kCounter)) return;
  const CanFrame f = Frame();
  int64_t consumed = 0;
  for (auto _ : state) consumed += ScriptCanRxDispatch(f);
  if (consumed != int64_t(state.iterations())) state.SkipWithError("a frame was not consumed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchToCountingHandler);

// Each iteration queues 1000 frames and lets the script loop read them all.
void BM_FifoDrainedByCanReceive(benchmark::State& state) {
  if (!Start(state, kDrain)) return;
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = Script_ExecState();
  const CanFrame f = Frame();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) ScriptCanRxDispatch(f);
    ScriptStack_Clear(ctx);
    ctx->codePtr = ctx->codeStart;
    ctx->call.mainEnded = 0;
    ctx->call.frameBase = 0;
    st->resultCode = 0;
    while (!ctx->call.mainEnded)
      if (ScriptRunSlice(st, 500, 1)) break;
    if (ScriptCanFifoUsage() != 0) state.SkipWithError("frames left in the FIFO");
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FifoDrainedByCanReceive);

}  // namespace
