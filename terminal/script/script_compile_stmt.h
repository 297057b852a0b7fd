// script_compile_stmt.h — the statements of one source line (labels, keyword statements, procedure
// calls, assignments, method calls) and the compile side of the control-flow statements: if/elif/
// else/endif, select/case/default/break/enter_next_case/endselect, while/endwhile, repeat/until,
// for/to/step/next, goto, gosub, return, stop, end_script and rem.
// Rules for callers: open blocks live on the compile-time block stack until their end statement;
// jumps to labels and lines carry source lines until the link pass replaces them by code addresses.
#pragma once

#include "terminal/script/script_compile_call.h"

struct ParseContext;
struct ScriptKeywordRow;

// The statement or declaration handler of a keyword row, null when the row has none here.
ScriptCompilerHandler ScriptStatementHandler(const ScriptKeywordRow* row);
// Rewrites every placeholder instruction (0x8E break, 0x8D enter_next_case) in [from, to) of the
// code into a jump 0x04 to target.
void ScriptResolvePending(int32_t from, int32_t to, int placeholder, int32_t target);
