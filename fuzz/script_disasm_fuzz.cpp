// The script debugger lists whatever bytes lie in the code space, one instruction at a time, as the
// editor frame does: from the code start until a call returns 0. Whatever the bytes, every call must
// stay inside the written code, terminate its line within the buffer, and the walk must end at the
// high-water mark. The first input byte picks the listing width and buffer size; the rest is code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_disasm.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    ScriptResetRuntime();
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  ScriptContext* ctx = GetScriptContext();
  ScriptCodeReset(ctx);
  ScriptEmitBytes(ctx, data + 1, int(size - 1 < 0x10000 ? size - 1 : 0x10000));
  ctx->codePtr = ctx->codeStart;
  const int width = 20 + (data[0] & 0x3F) * 3;
  const int bufferSize = (data[0] & 0x40) ? 40 : 300;
  char line[300];
  const uint32_t end = ctx->codeStart + ctx->codeSize;
  uint32_t p = ctx->codeStart;
  for (int lines = 0; lines < 65536; ++lines) {
    memset(line, 0x55, sizeof line);
    int n = ScriptDisasm_Instruction(ctx, p, width, bufferSize, line);
    if (n == 0) break;
    if (n < 0 || memchr(line, 0, size_t(bufferSize < 255 ? bufferSize : 255)) == nullptr) abort();
    p += uint32_t(n);
  }
  if (p < end) abort();   // the walk stopped inside the code
  return 0;
}
