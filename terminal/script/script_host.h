// script_host.h — what the rest of the runtime asks of the script: compile, run state, symbols, files and sockets it owns.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
#include "terminal/script/script_value.h"
struct ScriptContext;
struct ScriptSymbol;
using ScriptProgressFn = void (*)(int pass, int line);
struct ScriptCompileError {
  int code;
  int line;
  int pass;
  char nearText[81];
};
ScriptContext* Script_Context();           // nullptr while there is no script context
void Script_ClearAllContexts();
int  CompileScript(const char* source, int length, ScriptProgressFn progress, int passes);   // 0 ok
ScriptCompileError Script_LastCompileError();
int  ScriptGetSourceLine(const char* source, int length, int lineNr, char* out, int size);   // -1 none
void ScriptResetRuntime();
void ScriptWakeUp(ScriptContext* ctx, const char* reason);
const ScriptSymbol* FindSymbol(ScriptContext* ctx, int scope, const char* name);
const ScriptSymbol* Script_FindParameterlessProc(const char* name);
int  Script_IsProcWithOneIntParam(const ScriptSymbol* symbol);
void Script_ClearEventState(ScriptContext* ctx);
ScriptStackCell Script_MakeIntCell(int32_t value);
void Script_CallPendingCompletion();
int  Script_IsLoaded();
void Script_SetStartRequest();
void Script_ClearStartRequest();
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
