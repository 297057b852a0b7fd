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

ScriptCompilerHandler ScriptLibs_CompilerFor(const ScriptKeywordRow* row) {
  if (!row || !row->name || row < ScriptKeywordTable || row >= ScriptKeywordTable + ScriptKeywordCount()) return nullptr;
  for (const NamedCompiler& n : kCompilers)
    if (strcasecmp(n.name, row->name) == 0) return n.handler;
  return nullptr;
}
