#include "terminal/script/script_host.h"

ScriptContext* Script_Context() { return nullptr; }
void Script_ClearAllContexts() {}
int CompileScript(const char*, int, ScriptProgressFn, int) { return 0; }
ScriptCompileError Script_LastCompileError() { return ScriptCompileError{}; }
int ScriptGetSourceLine(const char* source, int length, int lineNr, char* out, int size) {
  if (!out || size <= 0) return -1;
  out[0] = 0;
  int line = 0, i = 0;
  while (i < length && line < lineNr) {
    if (source[i++] == '\n') ++line;
  }
  if (line != lineNr || i >= length) return -1;
  int n = 0;
  while (i < length && source[i] != '\n' && source[i] != '\r' && n < size - 1) out[n++] = source[i++];
  out[n] = 0;
  return n;
}
void ScriptResetRuntime() {}
void ScriptWakeUp(ScriptContext*, const char*) {}
const ScriptSymbol* FindSymbol(ScriptContext*, int, const char*) { return nullptr; }
const ScriptSymbol* Script_FindParameterlessProc(const char*) { return nullptr; }
int Script_IsProcWithOneIntParam(const ScriptSymbol*) { return 0; }
void Script_ClearEventState(ScriptContext*) {}
ScriptStackCell Script_MakeIntCell(int32_t value) {
  ScriptStackCell c{};
  c.value.type = 1;
  c.value.payload = uint32_t(value);
  return c;
}
void Script_CallPendingCompletion() {}
int Script_IsLoaded() { return 0; }
void Script_SetStartRequest() {}
void Script_ClearStartRequest() {}
void Script_ClearSingleStepRequest() {}
int Script_SingleStepRequested() { return 0; }
void Script_RequestViewRefresh(int) {}
int Script_HoldFlag() { return 0; }
void Script_ClearHoldFlag() {}
int Script_DebuggerHoldsDisplay() { return 0; }
int Script_DebuggerForcesUpdates() { return 0; }
void CloseAllScriptFiles() {}
void Inet_CloseAllSockets() {}
void DAQ_ResetChannels() {}
void DAQ_ClearBuffers() {}
void DAQ_CheckTiming() {}
