// The virtual machine runs whatever bytecode is in the code space: code the compiler made from the
// application's script text, and code a corrupted or hand-made application could put there. Whatever
// the bytes, a run must stay inside the code space, the value stack and the heap and end each slice
// with a result code. The first input byte chooses: bit 7 set, the rest is script text to compile and
// run; clear, the rest is raw bytecode; bit 0 runs in debug mode, bit 1 as a display call. Bit 2 runs
// the input twice, at full speed and in debug mode, and fails when the two runs end differently
// (result code, program counter, stack depth and peak, globals, text screen); both runs start from a
// fresh run time with the same random numbers and a virtual clock started afresh, so a script that
// reads the time sees the same times in both; a run that waited on the clock is not compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "shell/tool_settings.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_disasm.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_run_conv.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

namespace {

struct Outcome {
  int result = 0;
  uint32_t pc = 0, depth = 0, peak = 0;
  std::vector<uint32_t> globals;
  std::string screen;
  bool waited = false;   // a wait on the clock: how long it lasts is not the virtual machine's
  bool operator==(const Outcome&) const = default;
};

// Sets the script up from the input and runs up to 40 slices; false when the text does not compile.
bool RunInput(const uint8_t* data, size_t size, bool debug, Outcome* out) {
  ScriptContext* ctx = GetScriptContext();
  // The two runs of a compared input start from the same run time: types, timers, files, random numbers.
  if (out) {
    // No variable survives (noinit ones of an earlier input would move the slots of this one's).
    for (int g = 0; g < int(SCRIPT_GLOBAL_SLOTS); ++g) Script_GlobalSlot(g)->flags &= ~8u;
    ScriptResetRuntime();
    ScriptRandomSeed(1);
    // Time moves only as the run itself makes it move (its sleeps), from the same start.
    Plat_UseVirtualClock(false);
    Plat_UseVirtualClock(true);
    memset(ctx->stack, 0, sizeof ctx->stack);
  }
  ScriptResetStores();
  ScriptHeap_Reset();
  ScriptExecState* st = Script_ExecState();
  st->resultCode = 0;
  ctx->call = ScriptCallState{};
  ctx->callCount = 0;
  ctx->pendingRunMode = 0;
  ctx->debug = 0;
  ctx->currentLine = -1;
  ctx->lineCodeStart = ctx->nextLineCodeStart = 0;
  TextScreen_Reset();
  // Breakpoints and marks left by an earlier input would stop only the debug run.
  if (out)
    for (int l = 0; l < SCRIPT_LINE_MAP_SIZE; ++l) ScriptLineMapEntryAt(l)->runFlags = 0;
  uint8_t mode = data[0];
  if (mode & 0x80) {
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0) != 0) return false;
  } else {
    ScriptCodeReset(ctx);
    ScriptEmitBytes(ctx, data + 1, int(size - 1 < 0x10000 ? size - 1 : 0x10000));
    ctx->codePtr = ctx->codeStart;
    ctx->compiled = 1;
  }
  ctx->running = 1;
  ScriptSetRunMode(ctx, debug ? SRM_RUN_DEBUG : SRM_RUN_FULL_SPEED);
  int r = 0;
  for (int slice = 0; slice < 40; ++slice) {
    r = ScriptRunSlice(st, 500, (mode & 2) ? 13 : 1);
    if (out && ctx->call.waiting) out->waited = true;
    if (r != 0 || ctx->call.mainEnded || !ctx->running) break;
  }
  if (!out) return true;
  out->result = r;
  out->pc = ctx->codePtr - ctx->codeStart;
  out->depth = ctx->depth;
  out->peak = ctx->stackPeak;
  for (int g = 0; g < 32; ++g) {
    const ScriptValue& v = Script_GlobalSlot(g)->value;
    out->globals.push_back(v.type);
    out->globals.push_back(v.type <= ST_FLOAT ? v.payload : 0);
  }
  char row[128];
  for (int l = 0; l < 4; ++l) {
    TextScreen_LineText(l, row, sizeof row);
    out->screen += row;
    out->screen += '\n';
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    ToolSettings.ScriptIncludes = "/nonexistent-vistrel-include-folder";
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  if (!(data[0] & 4)) {
    RunInput(data, size, data[0] & 1, nullptr);
    return 0;
  }
  Outcome fast, debug;
  if (!RunInput(data, size, false, &fast) || !RunInput(data, size, true, &debug)) return 0;
  if (fast.waited || debug.waited) return 0;
  if (!(fast == debug)) {
    if (getenv("VM_DIFF_SHOW")) {
      fprintf(stderr, "fast: result %d pc %u depth %u peak %u\ndebug: result %d pc %u depth %u peak %u\n", fast.result,
              fast.pc, fast.depth, fast.peak, debug.result, debug.pc, debug.depth, debug.peak);
      for (size_t i = 0; i < fast.globals.size(); ++i)
        if (fast.globals[i] != debug.globals[i]) fprintf(stderr, "global word %zu: %u / %u\n", i, fast.globals[i], debug.globals[i]);
      ScriptContext* c = GetScriptContext();
      char text[200];
      for (uint32_t at = c->codeStart; at < c->codeStart + c->codeSize;) {
        int n = ScriptDisasm_Instruction(c, at, 60, sizeof text, text);
        fprintf(stderr, "  %s\n", text);
        if (n <= 0) break;
        at += uint32_t(n);
      }
      if (fast.screen != debug.screen) fprintf(stderr, "screens:\n%s\n--\n%s\n", fast.screen.c_str(), debug.screen.c_str());
    }
    abort();
  }
  return 0;
}
