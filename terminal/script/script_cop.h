// script_cop.h — the script's CANopen library `cop`. This terminal has no CANopen stack: every call
// compiles normally; at run time nmt_state, node_id and supported give 0 and every other function
// stops the script with error 103.
#pragma once

#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

extern const ScriptKeywordRow ScriptCopSubTable[];
int Cop_CompileRow(ParseContext* c, const ScriptKeywordRow* row);
void Cop_Run(ScriptContext* ctx);
