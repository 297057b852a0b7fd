// script_trace_component.h — the script's `trace` component: reads and controls the trace history
// (filter word, stop-when-full option, counts and indices, entries as text, the excluded CAN
// identifiers) and adds text lines to it with trace.print(...).
// Rules for callers: the compile part runs with the keyword path of `trace.member` parsed and emits
// the component token 222 and one code byte (bit 7 set for an assignment); the run part is called by
// the virtual machine with the program counter on that code byte.
#pragma once

struct ParseContext;
struct ScriptContext;
struct ScriptKeywordRow;

constexpr int SCRIPT_TRACE_TOKEN = 222;

int TraceHist_CompileScriptCommand(ParseContext* c, const ScriptKeywordRow* row);
// 0, or the script error raised (103 for an unknown code).
int TraceHist_ExecScriptCommand(ScriptContext* ctx);
// Puts the run part under the component's token into the machine's dispatch table.
using ScriptRunHandler = void (*)(ScriptContext* ctx);
void ScriptTrace_Register(ScriptRunHandler* table);
// Pops the argument count and that many values and adds their joined texts as one entry.
int TraceHist_ScriptPrint(ScriptContext* ctx);
// The name of member n in table order, null past the last.
const char* TraceHist_MemberName(int n);
// Help text of a member, null when there is none of that name.
const char* TraceHist_MemberHelp(const char* member);
