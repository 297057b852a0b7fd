/*
 * Connects library keyword groups to the code that compiles and runs them, and settles how many
 * arguments a call passes. A group keyword's row selects its compile handler by name, while at run
 * time its opcode selects the run handler. Argument layout follows one of two schemes: pad omitted
 * trailing arguments up to a fixed total, or keep the given number and mark the call as counted.
 */
#include "terminal/script/script_libraries.h"

#include <strings.h>

#include "terminal/script/script_daq.h"
#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_system_cmds.h"
#include "terminal/script/script_vkey_cmds.h"
#include "terminal/script/script_files.h"
#include "terminal/script/script_inet.h"
#include "terminal/script/script_logger.h"
#include "terminal/script/script_math.h"

namespace {
struct NamedCompiler {
  const char* name;
  ScriptCompilerHandler handler;
};
const NamedCompiler kCompilers[] = {
    {"Math", Math_Compile}, {"file", Files_Compile}, {"directory", Files_Compile},
    {"inet", Inet_Compile}, {"display", Display_Compile},
    {"system", System_Compile}, {"vkey", Vkey_Compile}, {"gps", System_Compile}, {"daq", DAQ_Compile}, {"logger", Logger_Compile},
};
}  // namespace

void ScriptLibs_Register(ScriptRunHandler t[256]) {
  t[0xD8] = Display_Run;
  t[0xD9] = Display_RunNamed;
  t[0xD7] = System_Run;
  t[0xDB] = Gps_Run;
  t[0xE7] = Vkey_Run;
  t[0xE0] = Math_Run;
  t[0xE1] = Files_Run;
  t[0xE2] = Files_Run;
  t[0xE4] = Inet_Run;
  t[0xE6] = DAQ_Run;
  t[0xE8] = Logger_Run;
}

// The pointer range check admits main-table rows only, so a sub-keyword that shares a group's name
// gets null.
ScriptCompilerHandler ScriptLibs_CompilerFor(const ScriptKeywordRow* row) {
  if (!row || !row->name || row < ScriptKeywordTable || row >= ScriptKeywordTable + ScriptKeywordCount()) return nullptr;
  for (const NamedCompiler& n : kCompilers)
    if (strcasecmp(n.name, row->name) == 0) return n.handler;
  return nullptr;
}

// Returns 0 or error 26. `out` is reset first, so after a failure it still holds the given count
// with no fills.
int ScriptLibs_ArgLayout(const ScriptKeywordRow* top, const ScriptKeywordRow* leaf, int given, ScriptArgLayout* out) {
  *out = ScriptArgLayout{given, {}, false};
  if (given < 0 || given > 16) return 26;
  // Dropping bit 7, the write flag, gives reads and writes of a sub-keyword the same code.
  const int code = int(leaf->token & 0x7F);
  const bool variable = leaf->usage & 0x8000;
  auto zeros = [&](int least) {   // arguments from `least` on may be left out, 0 stands for them
    if (given < least || given > leaf->argCount) return 26;
    out->total = leaf->argCount;
    return 0;
  };
  auto counted = [&](int least) {
    if (given < least || given > leaf->argCount) return 26;
    out->counted = true;
    return 0;
  };
  if (top == leaf) {
    if (top->token != SCRIPT_KW_END && (top->token & 0xFF) == SCRIPT_STRFUNC_OPCODE) {
      // The function number sits above the low byte: token 0x3AD is function 3. With limits 1 to 3
      // and one argument given, fill[1] and fill[2] take the defaults at those same positions.
      int least = 0, most = 0;
      const int32_t* defaults = nullptr;
      if (!ScriptStringFuncArgs(int(top->token >> 8), &least, &most, &defaults)) return 26;
      if (given < least || given > most) return 26;
      out->total = most;
      for (int i = given; i < most; ++i) out->fill[i] = defaults[i];
      return 0;
    }
    if (variable) return counted(0);
    return given == top->argCount ? 0 : 26;
  }
  const char* group = top->name ? top->name : "";
  if (!strcasecmp(group, "file") || !strcasecmp(group, "directory"))
    return code == 5 || code == 6 ? counted(2) : zeros(0);
  if (!strcasecmp(group, "logger")) return code == 12 ? counted(0) : zeros(0);
  if (!strcasecmp(group, "daq")) return counted(0);
  if (!strcasecmp(group, "inet")) {
    if (code == 12 || code == 13) return counted(0);
    return zeros((leaf->usage & 0x4000) ? leaf->argCount : 0);
  }
  // Passing argCount as the minimum makes the count exact; only code 0 may omit arguments after
  // its first.
  if (!strcasecmp(group, "Math")) return zeros(code == 0 ? 1 : leaf->argCount);
  if (!strcasecmp(group, "system") || !strcasecmp(group, "gps")) {
    bool isSystem = !strcasecmp(group, "system");
    if (int err = zeros(System_RequiredArgs(leaf, isSystem))) return err;
    // Must follow zeros(), which raises out->total from the given count to argCount; before that
    // the loop would fill nothing.
    for (int i = given; i < out->total; ++i) out->fill[i] = System_ArgStandIn(leaf, isSystem, given, i);
    return 0;
  }
  if (variable) return counted(!strcasecmp(group, "vkey") ? 1 : 0);
  return given == leaf->argCount ? 0 : 26;
}
