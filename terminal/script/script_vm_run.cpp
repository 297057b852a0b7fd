// script_vm_run.cpp — run modes and stepping, the debug-mode loop (line tracking, breakpoints), the
// main pass of the script and the call list; the full-speed loop is in script_vm.cpp.
#include "terminal/script/script_vm.h"
#include "terminal/script/script_vm_run.h"

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_space.h"

namespace {
// The step mode whose depth mark has been taken; a mode stored directly (without ScriptSetRunMode)
// takes its mark at the first slice, and later slices of the same step keep it.
int StepMarkTakenFor = 0;
}  // namespace

namespace script_vm_detail {
void ApplyPendingMode(ScriptContext* ctx) {
  switch (ctx->pendingRunMode) {
    case SRM_RUN_DEBUG:
      ctx->debug = 1;
      ctx->running = ctx->compiled;
      ctx->breakFlag = 0;
      ctx->pendingRunMode = SRM_IDLE;
      StepMarkTakenFor = 0;
      break;
    case SRM_HALT:
      ctx->debug = 1;
      ctx->running = 0;
      ctx->pendingRunMode = SRM_IDLE;
      StepMarkTakenFor = 0;
      break;
    case SRM_STEP_LINE:
    case SRM_STEP_INSTRUCTION:
      ctx->debug = 1;
      ctx->breakFlag = 1;
      ctx->running = 1;
      StepMarkTakenFor = 0;
      break;
    case SRM_STEP_OVER:
    case SRM_STEP_OUT:
      if (StepMarkTakenFor != ctx->pendingRunMode) {
        ctx->stepDepthMark = int32_t(ctx->depth);
        StepMarkTakenFor = ctx->pendingRunMode;
      }
      ctx->debug = 1;
      ctx->breakFlag = 0;
      ctx->running = 1;
      break;
    case SRM_RUN_FULL_SPEED:
      ctx->debug = 0;
      ctx->running = ctx->compiled;
      ctx->breakFlag = 0;
      ctx->pendingRunMode = SRM_IDLE;
      StepMarkTakenFor = 0;
      break;
    default:
      ctx->pendingRunMode = SRM_NONE;
      StepMarkTakenFor = 0;
      break;
  }
}

void EndStep(ScriptContext* ctx) {
  ctx->running = 0;
  ctx->pendingRunMode = SRM_IDLE;
  StepMarkTakenFor = 0;
}

// First code offset of the line after `line` that has code above `from`; the code size when none.
uint32_t NextLineStart(ScriptContext* ctx, int line, uint32_t from) {
  for (int l = line + 1; l < SCRIPT_LINE_MAP_SIZE; ++l) {
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(l);
    if (e && e->firstCode != SCRIPT_NO_CODE && e->firstCode > from) return e->firstCode;
  }
  return ctx->codeSize;
}

// The line of a code offset, from the cached range when it holds the offset.
int LineOfOffset(ScriptContext* ctx, uint32_t offset) {
  if (offset >= ctx->lineCodeStart && offset < ctx->nextLineCodeStart) return ctx->currentLine;
  int line = CodeAddrToLine(offset);
  if (line >= 0 && line < SCRIPT_LINE_MAP_SIZE) {
    const ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
    uint32_t start = e && e->firstCode != SCRIPT_NO_CODE ? e->firstCode : offset;
    ctx->lineCodeStart = start;
    ctx->nextLineCodeStart = NextLineStart(ctx, line, start);
  }
  return line;
}

// Notes the line of the current code offset: been-here mark, line change, breakpoint. Returns
// whether the line changed; a breakpoint stops the run and zeroes *n.
bool EnterLine(ScriptContext* ctx, int* n, int lastLine) {
  int line = LineOfOffset(ctx, ctx->codePtr - ctx->codeStart);
  if (line < 0 || line > lastLine) return false;
  ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
  if (!(e->runFlags & SLR_BEEN_HERE)) {
    e->runFlags |= SLR_BEEN_HERE;
    InvalidateEditorSidebar();
  }
  if (line == ctx->currentLine) return false;
  if (e->runFlags & SLR_BREAKPOINT) {
    // A step under way (over a call, out of a routine) ends here too: the next slice must not take
    // the step up again and run past the mark.
    EndStep(ctx);
    ctx->breakFlag = 1;
    ScriptHost_OnBreakpoint(ctx, line);
    *n = 0;
  }
  ctx->currentLine = line;
  return true;
}

int RunDebug(ScriptContext* ctx, ScriptExecState* st, int n) {
  const uint32_t start = ctx->codeStart, size = ctx->codeSize;
  EnterLine(ctx, &n, SCRIPT_LINE_MAP_SIZE - 1);
  while (ctx->running && n > 0) {
    uint32_t pc = ctx->codePtr;
    if (pc - start >= size || !ctx->call.continueFlag) break;
    ScriptGlobalExecOffset = pc - start;
    ctx->codePtr = pc + 1;
    RunTable[ScriptSpaceArena[pc]](ctx);
    if (st->resultCode) break;
    bool lineChanged = false;
    if (ctx->codePtr == pc) {
      n = 0;
    } else {
      --n;
      lineChanged = EnterLine(ctx, &n, SCRIPT_LINE_MAP_SIZE - 2);
    }
    switch (ctx->pendingRunMode) {
      case SRM_STEP_LINE:
        if (lineChanged && ctx->breakFlag) EndStep(ctx);
        break;
      case SRM_STEP_INSTRUCTION:
        if (ctx->breakFlag) EndStep(ctx);
        break;
      case SRM_STEP_OVER:
        if (lineChanged && int32_t(ctx->depth) <= ctx->stepDepthMark) {
          ctx->breakFlag = 1;
          EndStep(ctx);
        }
        break;
      default:
        break;
    }
  }
  return st->resultCode;
}
}  // namespace script_vm_detail

using script_vm_detail::EndStep;

namespace {
// Bytes a terminal moves in one 25 us tick, as the measure of heap work in terminal time.
constexpr uint64_t kWorkPerTick = 1024;
}  // namespace

int ScriptRunMain(int tickLimit) {
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = ScriptVm_State(ctx);
  if (!ctx->compiled || !st || ctx->codeSize == 0) return 0;
  ScriptHandleLateReturn(ctx);
  TIM_UpdateTicks();
  const uint32_t start = TIM_GetTicksLow();
  // The budget is terminal time. While the clock stands still for a pass (virtual time) the work
  // done stands in for it: every slice counts one tick, and the heap's meter one tick per
  // kWorkPerTick bytes moved or searched, so that a loop doubling a string cannot hold the pass.
  // The real clock bounds the pass as well, whatever the work was.
  const uint64_t workStart = ScriptHeapWork;
  const int64_t realStart = Plat_RealNowNs();
  const int64_t realLimitNs = int64_t(tickLimit) * 25'000;
  ScriptHeap_SetWorkLimit(workStart + uint64_t(tickLimit > 0 ? tickLimit : 0) * kWorkPerTick);
  struct WorkLimitEnd {
    ~WorkLimitEnd() { ScriptHeap_SetWorkLimit(UINT64_MAX); }
  } workLimitEnd;
  int result = 0;
  for (int32_t slices = 0;; ++slices) {
    // A step the host asked for runs a stopped script for exactly that step.
    int pending = ctx->pendingRunMode;
    bool stepPending = pending == SRM_STEP_LINE || pending == SRM_STEP_INSTRUCTION || pending == SRM_STEP_OVER ||
                       pending == SRM_STEP_OUT;
    if (!stepPending && (!ctx->running || ctx->breakFlag)) return 0;
    if (ctx->call.waiting) ScriptServeWait(ctx);   // a wait that has ended lets the program go on
    if (ctx->stopped || ctx->call.mainEnded || ctx->call.waiting) return 0;
    result = ScriptRunSlice(st, 500, 1);
    if (result != 0 && result != 1) {
      // The line the error was raised in, as its own message named it (counted from 0, as the script
      // editor's sidebar counts).
      int line = st->resultCode == result ? st->errorLine : ScriptCurrentLine(ctx);
      if (ctx->errorText[0])
        LogMessage(LOG_ERROR, "Script stopped: %s near line %d / \"%s\"", INTP_ErrorText(result), line, ctx->errorText);
      else
        LogMessage(LOG_ERROR, "Script stopped: %s near line %d", INTP_ErrorText(result), line);
      // A step under way ends here too: taken up again at the next pass it would meet the same error
      // and tell it again, pass after pass.
      EndStep(ctx);
      ScriptHost_OnRuntimeError(ctx, result, line);
      return 0;
    }
    if (result == 1) break;
    TIM_UpdateTicks();
    int32_t elapsed = int32_t(TIM_GetTicksLow() - start);
    int64_t worked = int64_t(slices + 1) + int64_t((ScriptHeapWork - workStart) / kWorkPerTick);
    if (elapsed < 0 || std::max<int64_t>(elapsed, worked) >= tickLimit) break;
    if (Plat_RealNowNs() - realStart >= realLimitNs) break;
  }
  if (result == 1) {
    ScriptHandleLateReturn(ctx);
    if (ctx->call.waiting) ScriptServeWait(ctx);
    if (ctx->call.waiting) return 0;
  }
  return ctx->running && !ctx->call.mainEnded ? 1 : 0;
}

void ScriptSetRunMode(ScriptContext* ctx, int mode) {
  if (!ctx) return;
  ctx->pendingRunMode = mode;
  switch (mode) {
    case SRM_RUN_DEBUG: case SRM_HALT: case SRM_STEP_LINE: case SRM_STEP_INSTRUCTION:
      ctx->debug = 1;
      break;
    case SRM_STEP_OVER: case SRM_STEP_OUT:
      ctx->stepDepthMark = int32_t(ctx->depth);
      StepMarkTakenFor = mode;
      ctx->debug = 1;
      ctx->breakFlag = 0;
      ctx->running = 1;
      break;
    case SRM_RUN_FULL_SPEED:
      ctx->debug = 0;
      ctx->running = ctx->compiled;
      ctx->breakFlag = 0;
      break;
    default:
      break;
  }
}

ScriptContext* ScriptHandleLateReturn(ScriptContext* ctx) {
  if (!ctx) return ctx;
  SetFaultLocation("CLIS", ctx->currentLine);
  ScriptExecState* st = ScriptVm_State(ctx);
  if (st && st->resultCode == 1) {
    if (ctx->call.completionCallback)
      Script_RunCompletion(ctx->call.completionCallback, ctx, ctx->call.handlerMarker, ctx->call.handlerResult,
                           ctx->call.completionArg);
    ctx->call.completionCallback = 0;
    ctx->call.completionArg = 0;
    ctx->call.handlerMarker = 0;
    st->resultCode = 0;
  }
  return ctx;
}

int ScriptToggleBreakpoint(int line) {
  ScriptLineMapEntry* e = ScriptLineMapEntryAt(line);
  if (!e) return 0;
  e->runFlags ^= SLR_BREAKPOINT;
  const int set = (e->runFlags & SLR_BREAKPOINT) ? 1 : 0;
  // At full speed the slice looks at no marks; the script goes on in the debugging mode instead.
  ScriptContext* ctx = GetScriptContext();
  // A run at full speed that has not begun yet (a start just asked for) would clear the mode again.
  if (set && ctx && ctx->compiled) {
    ctx->debug = 1;
    if (ctx->pendingRunMode == SRM_RUN_FULL_SPEED) ctx->pendingRunMode = SRM_RUN_DEBUG;
  }
  InvalidateEditorSidebar();
  return set;
}

int ScriptAnyBreakpoint() {
  for (int line = 0; line < SCRIPT_LINE_MAP_SIZE; ++line)
    if (ScriptLineMapEntryAt(line)->runFlags & SLR_BREAKPOINT) return 1;
  return 0;
}

int ScriptCurrentScope(ScriptContext* ctx) {
  if (!ctx || ctx->callCount <= 0) return 0;
  int n = ctx->callCount < 40 ? ctx->callCount : 40;
  return ctx->callList[n - 1];
}

void ScriptCheckStepOut(ScriptContext* ctx) {
  if (!ctx || !ctx->debug || ctx->pendingRunMode != SRM_STEP_OUT) return;
  if (int32_t(ctx->depth) <= ctx->stepDepthMark) {
    ctx->breakFlag = 1;
    EndStep(ctx);
  }
}

void ScriptCallList_Push(ScriptContext* ctx, int procId) {
  if (ctx->callCount >= 0 && ctx->callCount < 40) ctx->callList[ctx->callCount++] = procId;
}

void ScriptCallList_Pop(ScriptContext* ctx) {
  if (ctx->callCount > 0) --ctx->callCount;
}
