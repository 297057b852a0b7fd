#include "terminal/script/script_host.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/script/script_vm.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_types.h"

ScriptContext* Script_Context() { return GetScriptContext(); }
void Script_ClearAllContexts() {}
const ScriptSymbol* Script_FindParameterlessProc(const char*) { return nullptr; }
int Script_IsProcWithOneIntParam(const ScriptSymbol*) { return 0; }
void Script_ClearEventState(ScriptContext*) {}
ScriptStackCell Script_MakeIntCell(int32_t value) {
  ScriptStackCell c{};
  c.value.type = 1;
  c.value.payload = uint32_t(value);
  return c;
}
namespace {
int startRequest;
}
int Script_IsLoaded() { return GetScriptContext()->compiled ? 1 : 0; }
// A start request is a run request to the script machine: a compiled script runs on from where it
// stands, in the debugging mode it has (with breakpoints when the editor asked for them).
void Script_SetStartRequest() {
  startRequest = 1;
  ScriptContext* ctx = GetScriptContext();
  if (!ctx->compiled) return;
  if (ctx->debug) {
    ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
    ctx->running = 1;   // the main procedure's caller runs slices only while the flag is set
  } else {
    ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
  }
}
void Script_ClearStartRequest() { startRequest = 0; }
int Script_StartRequested() { return startRequest; }
void Script_ClearSingleStepRequest() {}
int Script_SingleStepRequested() { return Script_PendingStep() >= 0 ? 1 : 0; }
void Script_RequestViewRefresh(int count) {
  if (count > 0) ScriptViewRefreshRequests += count;
}
int Script_HoldFlag() { return 0; }
void Script_ClearHoldFlag() {}
int Script_DebuggerHoldsDisplay() { return 0; }
int Script_DebuggerForcesUpdates() { return 0; }

namespace {
int sourcePosition;
}  // namespace

namespace {
constexpr int kStepModes[] = {SRM_STEP_INSTRUCTION, SRM_STEP_OVER, SRM_STEP_OUT, SRM_STEP_LINE};
}
void Script_RequestStep(int kind) {
  if (kind >= 0 && kind <= 3) ScriptSetRunMode(GetScriptContext(), kStepModes[kind]);
}
int Script_PendingStep() {
  int mode = GetScriptContext()->pendingRunMode;
  for (int kind = 0; kind < 4; ++kind)
    if (kStepModes[kind] == mode) return kind;
  return -1;
}

void Script_ResetContext() {
  ScriptContext* ctx = GetScriptContext();
  Script_CallPendingCompletion();
  ctx->codePtr = ctx->codeStart;
  ctx->depth = 0;
  ctx->call.mainEnded = 0;   // back at the start, the main part runs again
  ScriptExecState* st = Script_ExecState();
  if (ctx->compiled && st) {
    st->resultCode = 0;
    st->errorLine = 0;
    ctx->errorText[0] = 0;
  }
}

int Script_SetSourcePosition(int line) {
  const char* source = STOR_GetScriptSource("default.rxb");
  const char* start = source && line >= 0 ? ScriptFindLine(source, line) : nullptr;
  if (!start) return 0;
  sourcePosition = int(start - source);
  return 1;
}
int Script_SourcePosition() { return sourcePosition; }

int ScriptCompileQuiet;

int ScriptRaiseErrorText(ScriptContext* ctx, int code, const char* text) {
  if (!ctx || code == 0) return code;
  ScriptExecState* st = static_cast<ScriptExecState*>(ScriptSpace_Span(ctx->execState, sizeof(ScriptExecState)));
  if (st && st->resultCode != 0 && st->resultCode != 1) return code;
  int line = ScriptCurrentLine(ctx);
  if (st) {
    st->resultCode = code;
    st->errorLine = line;
  }
  ctx->errorText[0] = 0;
  if (text) {
    int n = 0;
    while (n < 40 && text[n] && text[n] != '\r' && text[n] != '\n') {
      ctx->errorText[n] = text[n];
      ++n;
    }
    ctx->errorText[n] = 0;
  }
  if (ScriptCompileQuiet) return code;
  if (ctx->errorText[0]) LogMessage(LOG_ERROR, "Script: %s near line %d / %s", INTP_ErrorText(code), line, ctx->errorText);
  else LogMessage(LOG_ERROR, "Script: %s near line %d", INTP_ErrorText(code), line);
  return code;
}

int ScriptRaiseError(ScriptContext* ctx, int code) { return ScriptRaiseErrorText(ctx, code, nullptr); }

void ScriptInternalError(const char* text, int line) {
  LogMessage(LOG_WARNING, "%s in CLI_SCRIPT, line %d", text ? text : "", line);
}

const char* ScriptProcNameAtCode(uint32_t) { return nullptr; }


void ScriptHost_OnBreakpoint(ScriptContext* ctx, int line) {
  ScriptBreakpointHit(ctx, line);
  Script_RequestViewRefresh(1);
}

int SidebarRedrawPending, EditorReloadRequest, FollowExecPointRequest, ScriptViewRefreshRequests;
int ScriptLineMapFresh;

int InvalidateEditorSidebar() {
  int was = SidebarRedrawPending;
  SidebarRedrawPending = 1;
  return was;
}

