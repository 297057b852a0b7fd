// The virtual machine runs whatever bytecode is in the code space: code the compiler made from the
// application's script text, and code a corrupted or hand-made application could put there. Whatever
// the bytes, a run must stay inside the code space, the value stack and the heap and end each slice
// with a result code. The first input byte chooses: bit 7 set, the rest is script text to compile and
// run; clear, the rest is raw bytecode; bit 0 runs in debug mode, bit 1 as a display call.
#include <cstdint>
#include <string>

#include "shell/tool_settings.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    ToolSettings.ScriptIncludes = "/nonexistent-vistrel-include-folder";
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  ScriptContext* ctx = GetScriptContext();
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
  uint8_t mode = data[0];
  if (mode & 0x80) {
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0) != 0) return 0;
  } else {
    ScriptCodeReset(ctx);
    ScriptEmitBytes(ctx, data + 1, int(size - 1 < 0x10000 ? size - 1 : 0x10000));
    ctx->codePtr = ctx->codeStart;
    ctx->compiled = 1;
  }
  ctx->running = 1;
  ScriptSetRunMode(ctx, (mode & 1) ? SRM_RUN_DEBUG : SRM_RUN_FULL_SPEED);
  for (int slice = 0; slice < 40; ++slice) {
    if (ScriptRunSlice(st, 500, (mode & 2) ? 13 : 1) != 0 || ctx->call.mainEnded || !ctx->running) break;
  }
  return 0;
}
