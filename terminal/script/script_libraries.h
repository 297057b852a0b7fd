// script_libraries.h — the run and compile handlers of the script libraries file, directory, Math,
// inet and daq, as the virtual machine and the compiler look them up.
#pragma once
#include <cstdint>

#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_keywords.h"

void ScriptLibs_Register(ScriptRunHandler table[256]);
ScriptCompilerHandler ScriptLibs_CompilerFor(const ScriptKeywordRow* row);

// How a library function takes its arguments when something outside the compiled program calls it
// (a display line, a command line or a reaction): the counts and the stand-ins for arguments left out
// are the ones the rows' compile handlers use. The given arguments and the stand-ins make `total`
// values in source order, pushed in the row's own order; a counted row gets the number of given
// arguments on top of them.
struct ScriptArgLayout {
  int total;
  int32_t fill[16];   // fill[i] stands for argument i, given <= i < total
  bool counted;
};
// top is the keyword of the main table; leaf the row called (top itself for a plain function).
// 0, or 26 when the row does not take `given` arguments.
int ScriptLibs_ArgLayout(const ScriptKeywordRow* top, const ScriptKeywordRow* leaf, int given, ScriptArgLayout* out);
