// The script compiler reads the application's script text, which comes from project files and the
// editor: whatever the text holds, compiling must stay inside the source buffer, the code space, the
// symbol and type tables and the value stack, and end with 0 or an error code.
#include <cstdint>
#include <cstring>
#include <string>

#include "shell/tool_settings.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_value_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    ToolSettings.ScriptIncludes = "/nonexistent-vistrel-include-folder";
    return true;
  }();
  (void)once;
  // Every run starts from empty stores: `noinit:` globals of an earlier input would otherwise survive
  // into the next one.
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    ScriptVal_Release(&s->value);
    memset(s, 0, sizeof *s);
    s->watchIndex = -1;
  }
  ScriptResetStores();
  ScriptHeap_Reset();
  Script_ExecState()->resultCode = 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  ScriptCompileText(text.c_str(), int(text.size()), nullptr, 0);
  return 0;
}
