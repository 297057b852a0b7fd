// script_value_funcs.h — run handlers of the built-in functions that work on any value: append,
// limit, sizeof and typeof. Each takes its arguments from the context's value stack (the first
// argument deepest) and leaves the stack as the function's row says: append and limit leave nothing,
// sizeof and typeof replace their argument by an int.
#pragma once

#include "terminal/script/script_keywords.h"

struct ScriptContext;

void Script_RunAppend(ScriptContext* ctx);
void Script_RunLimit(ScriptContext* ctx);
void Script_RunSizeof(ScriptContext* ctx);
void Script_RunTypeof(ScriptContext* ctx);

// Puts the four handlers into the virtual machine's dispatch table (opcodes 0xBC..0xBF).
void ScriptValueFuncs_Register(ScriptRunHandler table[256]);
