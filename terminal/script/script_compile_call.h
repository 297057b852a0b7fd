// script_compile_call.h — calls of script procedures and functions (arguments last to first, the
// argument count, the call with its link key, write-back of `out` arguments, stack clean-up) and the
// compile handlers of the built-in keywords the compiler owns (addr, sizeof, typeof, append, limit,
// init_done, the generic keyword functions, the string conversions and the time functions); plus the
// dispatcher that finds the compile handler of any keyword row.
// Rules for callers: handlers return 0 or an error code and leave raising it to the caller; the call
// mode (ScriptComp.callMode) tells a handler whether it stands in an expression (0), is assigned to
// (1) or is called as a statement (2).
#pragma once
#include <cstdint>

struct ParseContext;
struct ScriptKeywordRow;
struct ScriptSymbol;

// mode 1: a procedure called as a statement; 2: a function inside an expression.
int ScriptCompileUserCall(ParseContext* c, const ScriptSymbol* symbol, int mode);
int ScriptCompilePopVars(ParseContext* c, int n);

using ScriptCompilerHandler = int (*)(ParseContext* c, const ScriptKeywordRow* row);
// The handler of a row (the deepest keyword path level's when given), or null.
ScriptCompilerHandler ScriptFindCompilerHandler(const ScriptKeywordRow* row);
// Compiles the keyword at the cursor (its name and path already read) by its handler; 0 or an error.
// Rows whose handler takes the member name behind `keyword.` itself.
int ScriptRowTakesFreeNames(const ScriptKeywordRow* row);
int ScriptCompileKeyword(ParseContext* c, const ScriptKeywordRow* row);

int ScriptCompileAddr(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileSizeof(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileTypeof(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileAppend(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileLimit(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileInitDone(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileKeywordFunc(ParseContext* c, const ScriptKeywordRow* row);
int ScriptCompileStringFunc(ParseContext* c, const ScriptKeywordRow* row);
// The arguments a string conversion function (0xAD, sub-code) takes: the least and the most, and the
// values that stand for the ones left out (defaults[i] for argument i). false for an unknown sub-code.
bool ScriptStringFuncArgs(int subCode, int* minArgs, int* maxArgs, const int32_t** defaults);
int ScriptCompileTimeFunc(ParseContext* c, const ScriptKeywordRow* row);
