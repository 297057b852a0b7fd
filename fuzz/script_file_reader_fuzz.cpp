// Files on the terminal's drives are outside input to the script's line and formatted readers: any
// bytes, in any text encoding, must be read without leaving the read ring or the script's stores.
// The first input byte picks the open mode and the reading script; the rest is the file's content.
#include <cstdint>
#include <string>

#include "shell/tool_settings.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/flash_manager.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_files.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_vm.h"

namespace {
const char* const kReads[] = {
    "r = file.read(h, x, \";\", y);\ns = file.read_line(h);\nr = file.read(h, s, 5, c, NAME, \",\", f);\n",
    "r = file.read(h, s, NUMBER, \" \", x, b);\ns = file.read_line(h);\ns = file.read_line(h);\n",
    "r = file.read(h, a, c, \"\\r\", w);\nr = file.eof(h);\nr = file.seek(h, 3, 0);\ns = file.read_line(h);\n",
    "while file.eof(h) == 0 and i < 50\n s = file.read_line(h);\n i = i + 1;\nendwhile\n",
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    ToolSettings.ScriptIncludes = "/nonexistent-vistrel-include-folder";
    FlashMan_Init(0);
    return true;
  }();
  (void)once;
  if (size < 1 || size > 8192) return 0;
  PFS_FormatRamdisk();
  PFS_FileCtrlBlock fcb;
  PFS_InitFileCtrlBlock(&fcb);
  if (PFS_Create(&fcb, "ramdisk/f.bin", 16384) != 0) return 0;
  if (size > 1) PFS_Write(&fcb, data + 1, int(size - 1));
  PFS_Close(&fcb);
  static const char* const kModes[] = {"O_RDONLY", "O_RDONLY + O_TEXT", "O_RDONLY + O_BINARY", "O_TEXT"};
  std::string source = std::string("var\n int h;\n int r;\n int x;\n int y;\n int i;\n char c;\n byte b;\n word w;\n"
                                   " float f;\n string s;\n byte a[6];\nendvar\n") +
                       "h = file.open(\"ramdisk/f.bin\", " + kModes[data[0] & 3] + ");\n" + kReads[(data[0] >> 2) & 3] +
                       "file.close(h);\n";
  ScriptResetRuntime();
  ScriptContext* ctx = GetScriptContext();
  if (CompileScript(source.c_str(), int(source.size()), nullptr, 2) != 0) __builtin_trap();
  ctx->running = 1;
  ScriptExecState* st = Script_ExecState();
  for (int i = 0; i < 200 && !ctx->call.mainEnded && ctx->running; ++i)
    if (ScriptRunSlice(st, 500, 1)) break;
  CloseAllScriptFiles();
  return 0;
}
