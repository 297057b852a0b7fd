// script_host.h — what the rest of the runtime asks of the script: compile, run state, symbols, files and sockets it owns.
#pragma once
#include <cstdint>
#include "terminal/script/script_value.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_can_text.h"
struct ScriptContext;
struct ScriptSymbol;
struct ScriptGlobalSlot;
using ScriptProgressFn = void (*)(int pass, int line);
struct ScriptCompileError {
  int code;
  int line;
  int pass;
  char nearText[81];
};
ScriptContext* Script_Context();           // nullptr while there is no script context
void Script_ClearAllContexts();
// Compiles the application's script (script_compiler.h); 0 ok, else the first error's code.
int  CompileScript(const char* source, int length, ScriptProgressFn progress, int passes);
ScriptCompileError Script_LastCompileError();
// Line lineNr (0-based) without its line end, cut to size - 1 characters: 1, or 0 and "" when absent.
int  ScriptGetSourceLine(const char* source, int length, int lineNr, char* out, int size);
void ScriptResetRuntime();
// The application the script belonged to is gone: its code and run, its timers, CAN identifiers,
// files and sockets, and the breakpoints set in its lines go with it, so that nothing of it runs on
// with the next application (which compiles its own script, or has none).
void ScriptDropProgram();
void ScriptWakeUp(ScriptContext* ctx, const char* reason);
const ScriptSymbol* Script_FindParameterlessProc(const char* name);
int  Script_IsProcWithOneIntParam(const ScriptSymbol* symbol);
void Script_ClearEventState(ScriptContext* ctx);
ScriptStackCell Script_MakeIntCell(int32_t value);
void Script_CallPendingCompletion();
int  Script_IsLoaded();
void Script_SetStartRequest();
void Script_ClearStartRequest();
int  Script_StartRequested();
void Script_ClearSingleStepRequest();
int  Script_SingleStepRequested();
void Script_RequestViewRefresh(int count);
int  Script_HoldFlag();
void Script_ClearHoldFlag();
int  Script_DebuggerHoldsDisplay();
int  Script_DebuggerForcesUpdates();
void CloseAllScriptFiles();
void Inet_CloseAllSockets();
void DAQ_ResetChannels();
void DAQ_ClearBuffers();
void DAQ_CheckTiming();

// Run-mode requests of the virtual machine: step one instruction, over, out or one source line.
enum ScriptStepKind { SCRIPT_STEP_INSTRUCTION = 0, SCRIPT_STEP_OVER = 1, SCRIPT_STEP_OUT = 2, SCRIPT_STEP_LINE = 3 };
void Script_RequestStep(int kind);
int  Script_PendingStep();                      // the kind asked for, -1 none
// Back to the start of the bytecode with an empty stack; a pending completion routine runs once.
void Script_ResetContext();
// Makes the source position of a line the compiler's current one; 1 when the line exists.
int  Script_SetSourcePosition(int line);
int  Script_SourcePosition();                   // offset into the script source

// Errors of a compilation or a run: the first is kept in the execution state with its line. Lines
// count from 0, as the script editor's sidebar shows them, in the log as in the state. While
// ScriptCompileQuiet is set (a second compilation of a text whose errors were already told), the
// errors are stored but not logged again.
extern int ScriptCompileQuiet;
int  ScriptRaiseError(ScriptContext* ctx, int code);
int  ScriptRaiseErrorText(ScriptContext* ctx, int code, const char* text);
void ScriptInternalError(const char* text, int line);
const char* ScriptProcNameAtCode(uint32_t codeOffset);             // null when no routine starts there

// Host side of the virtual machine's debugging and waits.
// Serves a waiting context (timed waits end, woken waits resume); a context that still waits stays so.
void ScriptServeWait(ScriptContext* ctx);
// Logs the breakpoint, ends a display call's slice with 126 and asks the debugger views to refresh.
void ScriptHost_OnBreakpoint(ScriptContext* ctx, int line);
// The script stopped at a runtime error (code, the line it was raised in): the debugger shows it.
void ScriptHost_OnRuntimeError(ScriptContext* ctx, int code, int line);
// Requests to the script editor frame, served by its periodic update: nobody draws into the frame
// from outside. InvalidateEditorSidebar asks for a sidebar redraw and returns whether one was asked
// for already; EditorReloadRequest reloads the editor from the script buffer; FollowExecPointRequest
// scrolls the editor to the execution point; Script_RequestViewRefresh raises
// ScriptViewRefreshRequests for the debugger views.
int InvalidateEditorSidebar();
extern int SidebarRedrawPending, EditorReloadRequest, FollowExecPointRequest, ScriptViewRefreshRequests;
// Set by every compilation: the line map (code, visit and execution marks) belongs to the script
// text now in storage. The editor takes it when it shows that text unchanged.
extern int ScriptLineMapFresh;
// Runs a handler's completion callback (a handle of the run time's handler tables; 0 is none).
void Script_RunCompletion(uint32_t callback, ScriptContext* ctx, int32_t handlerMarker, int32_t result, uint32_t arg);
