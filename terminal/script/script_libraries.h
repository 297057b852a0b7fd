// script_libraries.h — the run and compile handlers of the script libraries file, directory, Math,
// inet and daq, as the virtual machine and the compiler look them up.
#pragma once

#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_keywords.h"

void ScriptLibs_Register(ScriptRunHandler table[256]);
ScriptCompilerHandler ScriptLibs_CompilerFor(const ScriptKeywordRow* row);
