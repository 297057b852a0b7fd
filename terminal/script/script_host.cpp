#include "terminal/script/script_host.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/script/script_vm.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/script_events.h"
#include "terminal/core/storage.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_keywords.h"

ScriptContext* Script_Context() { return GetScriptContext(); }
// The simulated terminal has its one context for the whole run, cleared by every compilation.
void Script_ClearAllContexts() {}

namespace {
// A global procedure or function of the compiled script by its name; null when there is none.
const ScriptSymbol* GlobalRoutine(const char* name) {
  ScriptContext* ctx = GetScriptContext();
  if (!ctx->compiled || !name) return nullptr;
  const ScriptSymbol* s = FindSymbol(ctx, 0, name);
  return SymbolIsProcOrFunc(s) ? s : nullptr;
}
}  // namespace

const ScriptSymbol* Script_FindParameterlessProc(const char* name) {
  const ScriptSymbol* s = GlobalRoutine(name);
  return s && s->paramCount == 0 ? s : nullptr;
}

int Script_IsProcWithOneIntParam(const ScriptSymbol* symbol) {
  if (!SymbolIsProcOrFunc(symbol) || symbol->paramCount != 1) return 0;
  uint32_t t = symbol->paramTypes[0];
  // A plain int taken by value: no output, pointer or array parameter.
  return (t & (SPF_OUT | SPF_POINTER | SPF_ARRAY)) == 0 && (t & 0xFF) == ST_INT ? 1 : 0;
}

void Script_ClearEventState(ScriptContext* ctx) {
  if (!ctx) return;
  EventHandlerReturned();
  ctx->call.completionCallback = 0;
  ctx->call.completionArg = 0;
  ctx->call.handlerMarker = 0;
  ctx->call.handlerResult = 0;
}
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
// stands, in the debugging mode when it has it or when a line is marked (a compile, which every reset
// does, leaves the marks but clears the mode: they would be passed over at full speed).
void Script_SetStartRequest() {
  startRequest = 1;
  ScriptContext* ctx = GetScriptContext();
  if (!ctx->compiled) return;
  if (ctx->debug || ScriptAnyBreakpoint()) {
    ScriptSetRunMode(ctx, SRM_RUN_DEBUG);
    ctx->running = 1;   // the main procedure's caller runs slices only while the flag is set
  } else {
    ScriptSetRunMode(ctx, SRM_RUN_FULL_SPEED);
  }
}
void Script_ClearStartRequest() { startRequest = 0; }
int Script_StartRequested() { return startRequest; }
void Script_ClearSingleStepRequest() {
  // A step request is a pending step mode of the context; it goes, a pending run or halt stays.
  if (Script_PendingStep() >= 0) ScriptSetRunMode(GetScriptContext(), SRM_NONE);
}
int Script_SingleStepRequested() { return Script_PendingStep() >= 0 ? 1 : 0; }
void Script_RequestViewRefresh(int count) {
  if (count > 0) ScriptViewRefreshRequests += count;
}
// No script function of this run time holds the display, so there is no hold flag to read or clear.
int Script_HoldFlag() { return 0; }
// Nothing is ever held, so there is nothing to clear.
void Script_ClearHoldFlag() {}
// The tool's debugger shows the frame buffer as it is and refreshes its views on its own timer: it
// never holds the simulated display nor forces the terminal's updates.
int Script_DebuggerHoldsDisplay() { return 0; }
// Nor does it force the terminal's display updates.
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

const char* ScriptProcNameAtCode(uint32_t codeOffset) {
  if (!GetScriptContext()->compiled) return nullptr;
  int it = 0;
  while (const ScriptSymbol* s = NextSymbol(&it))
    if (SymbolIsProcOrFunc(s) && s->location == int32_t(codeOffset)) return s->name;
  return nullptr;
}


void ScriptHost_OnBreakpoint(ScriptContext* ctx, int line) {
  ScriptBreakpointHit(ctx, line);
  Script_RequestViewRefresh(1);
}

void ScriptHost_OnRuntimeError(ScriptContext* ctx, int code, int line) { ScriptRuntimeErrorHit(ctx, code, line); }

int SidebarRedrawPending, EditorReloadRequest, FollowExecPointRequest, ScriptViewRefreshRequests;
int ScriptLineMapFresh;

int InvalidateEditorSidebar() {
  int was = SidebarRedrawPending;
  SidebarRedrawPending = 1;
  return was;
}

