// Display lines and command lines of an application reach into the running script with
// "script." paths: globals, functions, library functions and keyword-group members down to their
// components (script.display.dia.ch[0].max, script.display.elem["Speed"].fc = 3). Whatever the
// text, the reader must stay inside its tables and buffers and leave the script's value stack as it
// found it. The first input byte chooses: bit 0 clear, the rest is evaluated as an expression behind
// "script."; set, it runs as a command line behind "script.".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/diagram.h"
#include "terminal/display/page_state.h"
#include "terminal/script/display_array.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

namespace {
const char kSource[] =
    "var\n int counter;\n float ratio;\n string label;\n int a[10];\n tCANmsg msg;\nendvar\n"
    "func Square(int x)\n return x * x;\nendfunc\n"
    "counter := 17;\nratio := 2.5;\nlabel := \"abc\";\na[3] := 33;\nmsg.id := 0x123;\n";

bool SetUp() {
  LogSourceId = 2;
  KLV_Init(1);
  EEP_VarDef* d = VAR_GetDef(0);
  std::memset(d, 0, sizeof *d);
  std::memcpy(d->name, "Speed", 6);
  std::memcpy(d->unit, "km/h", 5);
  d->dataType = CDT_INTEGER32;
  VAR_BuildNameIndex();
  for (KlvCommand& k : Page.lines) k = KlvCommand{};
  for (KlvCommand& k : Page.lines) k.cmd.type = LINE_UNUSED;
  Page.lines[5].cmd.type = LINE_DISPLAY;
  std::memcpy(Page.lines[5].cmd.name, "Speed", 6);
  Page.lineId[5] = 77;
  DIA_Init(&Diagram);
  ScriptResetRuntime();
  ScriptResetStores();
  ScriptContext* ctx = GetScriptContext();
  if (CompileScript(kSource, int(sizeof kSource - 1), nullptr, 2) != 0) return false;
  ctx->running = 1;
  ctx->call.initDone = 1;
  RunMode = 1;
  ScriptExecState* st = Script_ExecState();
  for (int i = 0; i < 100 && ctx->running && !ctx->call.mainEnded; ++i)
    if (ScriptRunSlice(st, 500, 1)) break;
  FloatArray_Init(&DisplayArray, 2, 3, 2);
  return ctx->running != 0;
}

// Groups whose members reach files, the network or the terminal's power are left out of a fuzz run.
bool Harmless(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char* word : {"file", "directory", "inet", "exec", "shutdown", "reboot", "logger", "help", "message"})
    if (lower.find(word) != std::string::npos) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  if (!ready) std::abort();   // the script the paths reach into must compile and run
  if (size == 0 || size > 400) return 0;
  std::string text = "script.";
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();   // up to the first zero byte
  if (!Harmless(text)) return 0;
  ScriptContext* ctx = GetScriptContext();
  ctx->running = 1;
  uint32_t depth = ctx->depth;
  if (data[0] & 1) {
    INTP_ExecCommandString(1, text.c_str());
  } else {
    const char* saved = IntpCursor;
    IntpCursor = text.c_str();
    IntpErrorCode = 0;
    CalcSum(0);
    IntpCursor = saved;
    IntpErrorCode = 0;
  }
  if (ctx->depth != depth) std::abort();   // a display call must leave the value stack as it was
  return 0;
}
