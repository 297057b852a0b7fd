#include "terminal/script/script_vm.h"

#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_console.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_run_arith.h"
#include "terminal/script/script_run_flow.h"
#include "terminal/script/script_run_stack.h"

namespace {

ScriptRunHandler RunTable[256];
bool RunTableBuilt = false;

// Opcodes the full-speed loop runs in place for plain int (and float) cells. Each case does exactly what
// the opcode's handler does on that path; any other cell type, a full or short stack, an out-of-range
// slot or jump target hands the instruction, untouched, to the handler, which also raises the errors.
enum FastOp : uint8_t {
  FOP_HANDLER = 0, FOP_PUSH_ZERO, FOP_PUSH_ONE, FOP_PUSH_S8, FOP_PUSH_S16, FOP_PUSH_32, FOP_PUSH_GLOBAL8,
  FOP_PUSH_GLOBAL16, FOP_STORE_GLOBAL8, FOP_STORE_GLOBAL16, FOP_PUSH_FRAME0, FOP_PUSH_FRAME1, FOP_PUSH_FRAME2,
  FOP_PUSH_FRAME3, FOP_PUSH_FRAME_PLUS, FOP_PUSH_FRAME_MINUS, FOP_STORE_FRAME0, FOP_STORE_FRAME1,
  FOP_STORE_FRAME2, FOP_STORE_FRAME3, FOP_STORE_FRAME_PLUS, FOP_STORE_FRAME_MINUS, FOP_ADD, FOP_SUB, FOP_MUL,
  FOP_MOD, FOP_GE, FOP_LE, FOP_EQ, FOP_NE, FOP_GT, FOP_LT, FOP_JUMP, FOP_POP_JUMP_IF_ZERO, FOP_FOR_TEST
};
uint8_t FastTable[256];

constexpr struct {
  uint8_t opcode;
  FastOp op;
} FastOpcodes[] = {
  {0xC0, FOP_PUSH_ZERO}, {0xC1, FOP_PUSH_ONE}, {0xC2, FOP_PUSH_S8}, {0xC3, FOP_PUSH_S16}, {0xC4, FOP_PUSH_32},
  {0x14, FOP_PUSH_GLOBAL8}, {0x13, FOP_PUSH_GLOBAL16}, {0x16, FOP_STORE_GLOBAL8}, {0x15, FOP_STORE_GLOBAL16},
  {0x40, FOP_PUSH_FRAME0}, {0x41, FOP_PUSH_FRAME1}, {0x42, FOP_PUSH_FRAME2}, {0x43, FOP_PUSH_FRAME3},
  {0x4A, FOP_PUSH_FRAME_PLUS}, {0x4B, FOP_PUSH_FRAME_MINUS}, {0x44, FOP_STORE_FRAME0}, {0x45, FOP_STORE_FRAME1},
  {0x46, FOP_STORE_FRAME2}, {0x47, FOP_STORE_FRAME3}, {0x4C, FOP_STORE_FRAME_PLUS}, {0x4D, FOP_STORE_FRAME_MINUS},
  {0x24, FOP_ADD}, {0x25, FOP_SUB}, {0x26, FOP_MUL}, {0x28, FOP_MOD}, {0x2A, FOP_GE}, {0x2B, FOP_LE},
  {0x2C, FOP_EQ}, {0x2D, FOP_NE}, {0x2E, FOP_GT}, {0x2F, FOP_LT}, {0x04, FOP_JUMP}, {0x96, FOP_JUMP},
  {0x06, FOP_POP_JUMP_IF_ZERO}, {0x83, FOP_POP_JUMP_IF_ZERO}, {0x94, FOP_POP_JUMP_IF_ZERO}, {0x91, FOP_FOR_TEST},
};
// The step mode whose depth mark has been taken; a mode stored directly (without ScriptSetRunMode)
// takes its mark at the first slice, and later slices of the same step keep it.
int StepMarkTakenFor = 0;

void EnsureRunTable() {
  if (!RunTableBuilt) ScriptBuildRunTable();
}

ScriptContext* ContextOf(ScriptExecState* st) {
  if (!st || st->context != SCRIPT_SPACE_CONTEXT) return nullptr;
  return GetScriptContext();
}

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
    ctx->running = 0;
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

// The full-speed loop: no line tracking, the program counter, the depth and the stack peak kept in
// locals while the plain cases run in place; they go back to the context before any handler runs.
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n) {
  const uint32_t start = ctx->codeStart, size = ctx->codeSize;
  const uint8_t* const code = ScriptSpaceArena;
  ScriptStackCell* const stack = ctx->stack;
  uint32_t pc = ctx->codePtr, d = ctx->depth, peak = ctx->stackPeak;
  auto pushInt = [&](uint32_t type, uint32_t payload) {
    ScriptStackCell& c = stack[d];
    c.value.type = type;
    c.value.payload = payload;
    c.owner = OWNER_STACK;
    if (++d > peak) peak = d;
    ScriptStackChanged = 1;
  };
  while (n > 0) {
    if (pc - start >= size) break;
    const uint8_t* p = code + pc + 1;
    int32_t frameIndex;
    --n;
    const uint8_t fop = FastTable[code[pc]];
    switch (fop) {
      case FOP_PUSH_ZERO:
        if (d >= SCRIPT_STACK_CELLS) break;
        pushInt(ST_INT, 0);
        pc += 1;
        continue;
      case FOP_PUSH_ONE:
        if (d >= SCRIPT_STACK_CELLS) break;
        pushInt(ST_INT, 1);
        pc += 1;
        continue;
      case FOP_PUSH_S8:
        if (d >= SCRIPT_STACK_CELLS) break;
        pushInt(ST_INT, uint32_t(int32_t(int8_t(p[0]))));
        pc += 2;
        continue;
      case FOP_PUSH_S16:
        if (d >= SCRIPT_STACK_CELLS) break;
        pushInt(ST_INT, uint32_t(ScriptVm_S16(p)));
        pc += 3;
        continue;
      case FOP_PUSH_32:
        if (d >= SCRIPT_STACK_CELLS) break;
        pushInt(ST_INT, ScriptVm_U32(p));
        pc += 5;
        continue;
      case FOP_PUSH_GLOBAL8:
      case FOP_PUSH_GLOBAL16: {
        const bool wide = fop == FOP_PUSH_GLOBAL16;
        uint32_t number = uint32_t(wide ? ScriptVm_S16(p) : int32_t(int8_t(p[0])));
        if (number >= SCRIPT_GLOBAL_SLOTS || d >= SCRIPT_STACK_CELLS) break;
        const ScriptValue& v = ScriptVm_Slot(number)->value;
        if (v.type > ST_FLOAT) break;
        pushInt(v.type, v.payload);
        pc += wide ? 3 : 2;
        continue;
      }
      case FOP_STORE_GLOBAL8:
      case FOP_STORE_GLOBAL16: {
        const bool wide = fop == FOP_STORE_GLOBAL16;
        uint32_t number = uint32_t(wide ? ScriptVm_S16(p) : int32_t(int8_t(p[0])));
        if (d == 0 || number >= SCRIPT_GLOBAL_SLOTS) break;
        ScriptGlobalSlot* s = ScriptVm_Slot(number);
        const ScriptValue& top = stack[d - 1].value;
        if (top.type != ST_INT || s->value.type != ST_INT || (s->declaredType != 0 && s->declaredType != ST_INT))
          break;
        if (s->value.payload != top.payload) {
          s->value.payload = top.payload;
          ScriptVm_MarkSlotChanged(s);
        }
        --d;
        pc += wide ? 3 : 2;
        continue;
      }
      case FOP_PUSH_FRAME0: frameIndex = 0; goto pushFrame;
      case FOP_PUSH_FRAME1: frameIndex = 1; goto pushFrame;
      case FOP_PUSH_FRAME2: frameIndex = 2; goto pushFrame;
      case FOP_PUSH_FRAME3: frameIndex = 3; goto pushFrame;
      case FOP_PUSH_FRAME_PLUS: frameIndex = p[0]; goto pushFrame;
      case FOP_PUSH_FRAME_MINUS: frameIndex = -int32_t(p[0]); goto pushFrame;
      pushFrame: {
        int32_t index = ctx->call.frameBase + frameIndex;
        if (index < 0 || uint32_t(index) >= d || d >= SCRIPT_STACK_CELLS) break;
        const ScriptStackCell& src = stack[index];
        if (src.value.type > ST_FLOAT) break;
        ScriptStackCell& c = stack[d];
        c.value = src.value;
        c.owner = src.owner;
        if (++d > peak) peak = d;
        ScriptStackChanged = 1;
        pc += fop >= FOP_PUSH_FRAME_PLUS ? 2 : 1;
        continue;
      }
      case FOP_STORE_FRAME0: frameIndex = 0; goto storeFrame;
      case FOP_STORE_FRAME1: frameIndex = 1; goto storeFrame;
      case FOP_STORE_FRAME2: frameIndex = 2; goto storeFrame;
      case FOP_STORE_FRAME3: frameIndex = 3; goto storeFrame;
      case FOP_STORE_FRAME_PLUS: frameIndex = p[0]; goto storeFrame;
      case FOP_STORE_FRAME_MINUS: frameIndex = -int32_t(p[0]); goto storeFrame;
      storeFrame: {
        int32_t index = ctx->call.frameBase + frameIndex;
        if (index < 0 || d == 0 || uint32_t(index) >= d - 1) break;
        ScriptValue& dst = stack[index].value;
        const ScriptValue& top = stack[d - 1].value;
        if (top.type != dst.type || top.type > ST_FLOAT || top.type == 0) break;
        dst.payload = top.payload;
        --d;
        pc += fop >= FOP_STORE_FRAME_PLUS ? 2 : 1;
        continue;
      }
      case FOP_ADD: case FOP_SUB: case FOP_MUL: case FOP_MOD:
      case FOP_GE: case FOP_LE: case FOP_EQ: case FOP_NE: case FOP_GT: case FOP_LT: {
        if (d < 2) break;
        ScriptValue& l = stack[d - 2].value;
        const ScriptValue& r = stack[d - 1].value;
        if (l.type != ST_INT || r.type != ST_INT) break;
        const uint32_t a = l.payload, b = r.payload;
        const int32_t sa = int32_t(a), sb = int32_t(b);
        uint32_t v;
        switch (fop) {
          case FOP_ADD: v = a + b; break;
          case FOP_SUB: v = a - b; break;
          case FOP_MUL: v = a * b; break;
          case FOP_MOD:
            if (sb == 0 || sb == -1) goto handler;
            v = uint32_t(sa % sb);
            break;
          case FOP_GE: v = sa >= sb; break;
          case FOP_LE: v = sa <= sb; break;
          case FOP_EQ: v = a == b; break;
          case FOP_NE: v = a != b; break;
          case FOP_GT: v = sa > sb; break;
          default: v = sa < sb; break;
        }
        l.payload = v;
        --d;
        pc += 1;
        continue;
      }
      case FOP_JUMP: {
        uint32_t target = ScriptVm_U24(p);
        if (target >= size) break;
        pc = start + target;
        continue;
      }
      case FOP_POP_JUMP_IF_ZERO: {
        if (d == 0 || stack[d - 1].value.type != ST_INT) break;
        if (stack[d - 1].value.payload != 0) {
          --d;
          pc += 4;
          continue;
        }
        uint32_t target = ScriptVm_U24(p);
        if (target >= size) break;
        --d;
        pc = start + target;
        continue;
      }
      case FOP_FOR_TEST: {
        uint32_t ref = ScriptVm_U16(p);
        if (ref >= SCRIPT_GLOBAL_SLOTS || d < 2) break;
        const ScriptValue& v = ScriptVm_Slot(ref)->value;
        const ScriptValue& step = stack[d - 1].value;
        const ScriptValue& end = stack[d - 2].value;
        if (v.type != ST_INT || step.type != ST_INT || end.type != ST_INT) break;
        int32_t x = int32_t(v.payload), e = int32_t(end.payload);
        if (int32_t(step.payload) < 0 ? x >= e : x <= e) {
          d -= 2;
          pc += 6;
          continue;
        }
        uint32_t exit = ScriptVm_U24(p + 2);
        if (exit >= size) break;
        d -= 2;
        pc = start + exit;
        continue;
      }
      default:
        break;
    }
  handler:
    ctx->codePtr = pc + 1;
    ctx->depth = d;
    ctx->stackPeak = peak;
    RunTable[code[pc]](ctx);
    pc = ctx->codePtr;
    d = ctx->depth;
    peak = ctx->stackPeak;
    if (st->resultCode || !ctx->call.continueFlag) break;
  }
  ctx->codePtr = pc;
  ctx->depth = d;
  ctx->stackPeak = peak;
  return st->resultCode;
}

}  // namespace

void ScriptBuildRunTable() {
  const ScriptKeywordRow* none = &ScriptKeywordTable[0];
  ScriptRunHandler own[256] = {};
  ScriptRunStack_Register(own);
  ScriptRunArith_Register(own);
  ScriptRunFlow_Register(own);
  ScriptConsole_Register(own);
  for (int op = 0; op < 256; ++op) {
    const ScriptKeywordRow* row = ScriptOpcodeRow(uint8_t(op));
    if (row == none || !row) RunTable[op] = ScriptRunNotImplemented;
    else if (own[op]) RunTable[op] = own[op];
    else RunTable[op] = row->run ? row->run : ScriptRunNotImplemented;
    FastTable[op] = FOP_HANDLER;
  }
  // Only where the slot holds our own handler: a row's handler of its own is always called.
  for (const auto& f : FastOpcodes)
    if (own[f.opcode] && RunTable[f.opcode] == own[f.opcode]) FastTable[f.opcode] = f.op;
  RunTableBuilt = true;
}

ScriptRunHandler ScriptRunHandlerOf(uint8_t opcode) {
  EnsureRunTable();
  return RunTable[opcode];
}

int32_t ScriptSetCodePointer(ScriptContext* ctx, int32_t offset) {
  if (offset >= 0 && uint32_t(offset) < ctx->codeSize) ctx->codePtr = ctx->codeStart + uint32_t(offset);
  else ScriptRaiseError(ctx, 102);
  return offset;
}

int ScriptRunSlice(ScriptExecState* st, int n, int callerCode) {
  ScriptContext* ctx = ContextOf(st);
  if (!ctx) return 83;
  EnsureRunTable();
  if (ctx->pendingRunMode != SRM_NONE && ctx->pendingRunMode != SRM_IDLE) ApplyPendingMode(ctx);
  if (ctx->call.waiting) {
    ScriptServeWait(ctx);
    if (st->resultCode) return st->resultCode;
    if (ctx->call.waiting) return 0;
  }
  const uint32_t start = ctx->codeStart, size = ctx->codeSize;
  if (ctx->codePtr - start >= size) {
    if (size == 0) {
      ctx->running = 0;
      return 0;
    }
    ScriptRaiseError(ctx, 102);
  }
  if (st->resultCode) return st->resultCode;
  ctx->call.continueFlag = 1;
  ctx->call.callerCode = callerCode;
  if (ctx->debug) return RunDebug(ctx, st, n);
  return RunFullSpeed(ctx, st, n);
}

int ScriptRunMain(int tickLimit) {
  ScriptContext* ctx = GetScriptContext();
  ScriptExecState* st = ScriptVm_State(ctx);
  if (!ctx->compiled || !st || ctx->codeSize == 0) return 0;
  ScriptHandleLateReturn(ctx);
  TIM_UpdateTicks();
  const uint32_t start = TIM_GetTicksLow();
  int result = 0;
  for (int32_t slices = 0;; ++slices) {
    if (!ctx->running || ctx->stopped || ctx->breakFlag || ctx->call.mainEnded || ctx->call.waiting) return 0;
    result = ScriptRunSlice(st, 500, 1);
    if (result != 0 && result != 1) {
      int line = ScriptCurrentLine(ctx);
      if (ctx->errorText[0])
        LogMessage(LOG_ERROR, "Script stopped: %s near line %d / \"%s\"", INTP_ErrorText(result), line, ctx->errorText);
      else
        LogMessage(LOG_ERROR, "Script stopped: %s near line %d", INTP_ErrorText(result), line);
      ctx->running = 0;
      return 0;
    }
    if (result == 1) break;
    TIM_UpdateTicks();
    int32_t elapsed = int32_t(TIM_GetTicksLow() - start);
    if (elapsed < 0 || elapsed >= tickLimit || slices + 1 >= tickLimit) break;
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
