#include "terminal/script/script_vm.h"

#include <algorithm>

#include "platform/clock.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_console.h"
#include "terminal/script/script_trace_component.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_run_access.h"
#include "terminal/script/script_libraries.h"
#include "terminal/script/script_run_arith.h"
#include "terminal/script/script_run_conv.h"
#include "terminal/script/script_run_flow.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_waits.h"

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
  FOP_MOD, FOP_GE, FOP_LE, FOP_EQ, FOP_NE, FOP_GT, FOP_LT, FOP_JUMP, FOP_POP_JUMP_IF_ZERO, FOP_FOR_TEST, FOP_DROP_N, FOP_PROC_ENTRY
};
uint8_t FastTable[256];
// Counts the builds of the dispatch tables, so that the full-speed loop knows when to take them again.
uint32_t RunTableGeneration = 0;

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
  {0x78, FOP_DROP_N}, {0x70, FOP_PROC_ENTRY}, {0x74, FOP_PROC_ENTRY},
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

// The full-speed loop: no line tracking; the program counter, the stack top and the stack peak live in
// locals while the plain cases run in place, and go back to the context before any handler runs. Each
// case jumps straight to the case of the next opcode.
int RunFullSpeed(ScriptContext* ctx, ScriptExecState* st, int n) {
  static const void* const kCases[] = {
    &&handler, &&pushZero, &&pushOne, &&pushS8, &&pushS16, &&push32, &&pushGlobal8, &&pushGlobal16,
    &&storeGlobal8, &&storeGlobal16, &&pushFrame0, &&pushFrame1, &&pushFrame2, &&pushFrame3, &&pushFramePlus,
    &&pushFrameMinus, &&storeFrame0, &&storeFrame1, &&storeFrame2, &&storeFrame3, &&storeFramePlus,
    &&storeFrameMinus, &&opAdd, &&opSub, &&opMul, &&opMod, &&opGe, &&opLe, &&opEq, &&opNe, &&opGt, &&opLt,
    &&opJump, &&popJumpIfZero, &&forTest, &&dropN, &&procEntry,
  };
  static_assert(sizeof kCases / sizeof kCases[0] == FOP_PROC_ENTRY + 1, "one case per fast opcode");
  static const void* caseOf[256];
  static uint32_t caseOfBuiltFor = 0;
  if (caseOfBuiltFor != RunTableGeneration) {
    for (int op = 0; op < 256; ++op) caseOf[op] = kCases[FastTable[op]];
    caseOfBuiltFor = RunTableGeneration;
  }

  // The caller checked the program counter; the cases keep it at or above the code start (jumps are
  // checked against the size, everything else moves forward), so the loop only watches the end.
  const uint8_t* const code = ScriptSpaceArena;
  const uint8_t* const codeBase = code + ctx->codeStart;
  const uint32_t size = ctx->codeSize;
  const uint8_t* const codeEnd = codeBase + size;
  ScriptStackCell* const stack = ctx->stack;
  ScriptStackCell* const stackEnd = stack + SCRIPT_STACK_CELLS;
  const uint8_t* ip = code + ctx->codePtr;
  ScriptStackCell* sp = stack + ctx->depth;
  ScriptStackCell* peak = stack + ctx->stackPeak;
  uint32_t number;
  int32_t frameIndex;
  uint32_t length;

#define SCRIPT_VM_DISPATCH()                \
  do {                                      \
    if (ip >= codeEnd || --n < 0) goto out; \
    goto* caseOf[*ip];                      \
  } while (0)
#define SCRIPT_VM_NEXT(len) \
  ip += (len);              \
  SCRIPT_VM_DISPATCH()
#define SCRIPT_VM_PUSH_INT(label, pushed, len) \
  label : {                                   \
    if (sp >= stackEnd) goto handler;         \
    sp->value.type = ST_INT;                  \
    sp->value.payload = (pushed);             \
    sp->owner = OWNER_STACK;                  \
    if (++sp > peak) peak = sp;               \
    ScriptStackChanged = 1;                   \
    SCRIPT_VM_NEXT(len);                      \
  }
#define SCRIPT_VM_INT_OP(label, expr)                      \
  label : {                                                \
    if (sp < stack + 2) goto handler;                      \
    ScriptValue& l = sp[-2].value;                         \
    const ScriptValue& r = sp[-1].value;                   \
    if (l.type != ST_INT || r.type != ST_INT) goto handler; \
    const uint32_t a = l.payload, b = r.payload;           \
    l.payload = (expr);                                    \
    --sp;                                                  \
    SCRIPT_VM_NEXT(1);                                     \
  }

dispatch:
  SCRIPT_VM_DISPATCH();

  SCRIPT_VM_PUSH_INT(pushZero, 0u, 1)
  SCRIPT_VM_PUSH_INT(pushOne, 1u, 1)
  SCRIPT_VM_PUSH_INT(pushS8, uint32_t(int32_t(int8_t(ip[1]))), 2)
  SCRIPT_VM_PUSH_INT(pushS16, uint32_t(ScriptVm_S16(ip + 1)), 3)
  SCRIPT_VM_PUSH_INT(push32, ScriptVm_U32(ip + 1), 5)

pushGlobal8:
  number = uint32_t(int32_t(int8_t(ip[1])));
  length = 2;
  goto pushGlobal;
pushGlobal16:
  number = uint32_t(ScriptVm_S16(ip + 1));
  length = 3;
pushGlobal : {
  if (number >= SCRIPT_GLOBAL_SLOTS || sp >= stackEnd) goto handler;
  const ScriptValue& v = ScriptVm_Slot(number)->value;
  if (v.type > ST_FLOAT) goto handler;
  sp->value = v;
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT(length);
}

storeGlobal8:
  number = uint32_t(int32_t(int8_t(ip[1])));
  length = 2;
  goto storeGlobal;
storeGlobal16:
  number = uint32_t(ScriptVm_S16(ip + 1));
  length = 3;
storeGlobal : {
  if (sp == stack || number >= SCRIPT_GLOBAL_SLOTS) goto handler;
  ScriptGlobalSlot* s = ScriptVm_Slot(number);
  const ScriptValue& top = sp[-1].value;
  if (top.type != ST_INT || s->value.type != ST_INT || (s->declaredType != 0 && s->declaredType != ST_INT))
    goto handler;
  if (s->value.payload != top.payload) {
    s->value.payload = top.payload;
    ScriptVm_MarkSlotChanged(s);
  }
  --sp;
  SCRIPT_VM_NEXT(length);
}

pushFrame0:
  frameIndex = 0;
  length = 1;
  goto pushFrame;
pushFrame1:
  frameIndex = 1;
  length = 1;
  goto pushFrame;
pushFrame2:
  frameIndex = 2;
  length = 1;
  goto pushFrame;
pushFrame3:
  frameIndex = 3;
  length = 1;
  goto pushFrame;
pushFramePlus:
  frameIndex = ip[1];
  length = 2;
  goto pushFrame;
pushFrameMinus:
  frameIndex = -int32_t(ip[1]);
  length = 2;
pushFrame : {
  int32_t index = ctx->call.frameBase + frameIndex;
  if (index < 0 || uint32_t(index) >= uint32_t(sp - stack) || sp >= stackEnd) goto handler;
  const ScriptStackCell& src = stack[index];
  if (src.value.type > ST_FLOAT) goto handler;
  *sp = src;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  SCRIPT_VM_NEXT(length);
}

storeFrame0:
  frameIndex = 0;
  length = 1;
  goto storeFrame;
storeFrame1:
  frameIndex = 1;
  length = 1;
  goto storeFrame;
storeFrame2:
  frameIndex = 2;
  length = 1;
  goto storeFrame;
storeFrame3:
  frameIndex = 3;
  length = 1;
  goto storeFrame;
storeFramePlus:
  frameIndex = ip[1];
  length = 2;
  goto storeFrame;
storeFrameMinus:
  frameIndex = -int32_t(ip[1]);
  length = 2;
storeFrame : {
  int32_t index = ctx->call.frameBase + frameIndex;
  // The top cell itself goes to the handler, which only drops it.
  if (index < 0 || sp == stack || uint32_t(index) >= uint32_t(sp - stack) - 1) goto handler;
  ScriptValue& dst = stack[index].value;
  const ScriptValue& top = sp[-1].value;
  if (top.type != dst.type || top.type > ST_FLOAT || top.type == 0) goto handler;
  dst.payload = top.payload;
  --sp;
  SCRIPT_VM_NEXT(length);
}

  SCRIPT_VM_INT_OP(opAdd, a + b)
  SCRIPT_VM_INT_OP(opSub, a - b)
  SCRIPT_VM_INT_OP(opMul, a * b)
  SCRIPT_VM_INT_OP(opGe, int32_t(a) >= int32_t(b))
  SCRIPT_VM_INT_OP(opLe, int32_t(a) <= int32_t(b))
  SCRIPT_VM_INT_OP(opEq, a == b)
  SCRIPT_VM_INT_OP(opNe, a != b)
  SCRIPT_VM_INT_OP(opGt, int32_t(a) > int32_t(b))
  SCRIPT_VM_INT_OP(opLt, int32_t(a) < int32_t(b))
opMod : {
  if (sp < stack + 2) goto handler;
  ScriptValue& l = sp[-2].value;
  const ScriptValue& r = sp[-1].value;
  // A zero divisor raises its error in the handler; -1 would trap on INT_MIN.
  if (l.type != ST_INT || r.type != ST_INT || r.payload == 0 || r.payload == 0xFFFFFFFFu) goto handler;
  l.payload = uint32_t(int32_t(l.payload) % int32_t(r.payload));
  --sp;
  SCRIPT_VM_NEXT(1);
}

opJump : {
  uint32_t target = ScriptVm_U24(ip + 1);
  if (target >= size) goto handler;
  ip = codeBase + target;
  SCRIPT_VM_DISPATCH();
}

popJumpIfZero : {
  if (sp == stack || sp[-1].value.type != ST_INT) goto handler;
  if (sp[-1].value.payload != 0) {
    --sp;
    SCRIPT_VM_NEXT(4);
  }
  uint32_t target = ScriptVm_U24(ip + 1);
  if (target >= size) goto handler;
  --sp;
  ip = codeBase + target;
  SCRIPT_VM_DISPATCH();
}

forTest : {
  uint32_t ref = ScriptVm_U16(ip + 1);
  if (ref >= SCRIPT_GLOBAL_SLOTS || sp < stack + 2) goto handler;
  const ScriptValue& v = ScriptVm_Slot(ref)->value;
  const ScriptValue& step = sp[-1].value;
  const ScriptValue& end = sp[-2].value;
  if (v.type != ST_INT || step.type != ST_INT || end.type != ST_INT) goto handler;
  int32_t x = int32_t(v.payload), e = int32_t(end.payload);
  if (int32_t(step.payload) < 0 ? x >= e : x <= e) {
    sp -= 2;
    SCRIPT_VM_NEXT(6);
  }
  uint32_t exit = ScriptVm_U24(ip + 3);
  if (exit >= size) goto handler;
  sp -= 2;
  ip = codeBase + exit;
  SCRIPT_VM_DISPATCH();
}

dropN : {
  // Plain cells only; a cell owning heap data is released by the handler.
  uint32_t count = ip[1];
  if (count > uint32_t(sp - stack)) count = uint32_t(sp - stack);
  for (uint32_t i = 1; i <= count; ++i)
    if (sp[-int32_t(i)].value.type > ST_FLOAT) goto handler;
  sp -= count;
  SCRIPT_VM_NEXT(2);
}

procEntry : {
  // Entered by a call (a return address on top): the caller's frame base goes on the stack and the
  // frame starts above it. Running into a routine is the handler's work.
  if (sp < stack + 2 || sp[-1].value.type != SCRIPT_CODEADDR || sp >= stackEnd) goto handler;
  sp->value.type = ST_INT;
  sp->value.payload = uint32_t(ctx->call.frameBase);
  sp->owner = OWNER_STACK;
  if (++sp > peak) peak = sp;
  ScriptStackChanged = 1;
  ctx->call.frameBase = int32_t(sp - stack);
  SCRIPT_VM_NEXT(3);
}

handler:
  ctx->codePtr = uint32_t(ip - code) + 1;
  ctx->depth = uint32_t(sp - stack);
  ctx->stackPeak = uint32_t(peak - stack);
  RunTable[*ip](ctx);
  ip = code + ctx->codePtr;
  sp = stack + ctx->depth;
  peak = stack + ctx->stackPeak;
  if (!st->resultCode && ctx->call.continueFlag && ctx->codePtr - ctx->codeStart < size) goto dispatch;

out:
  ctx->codePtr = uint32_t(ip - code);
  ctx->depth = uint32_t(sp - stack);
  ctx->stackPeak = uint32_t(peak - stack);
  return st->resultCode;
#undef SCRIPT_VM_INT_OP
#undef SCRIPT_VM_PUSH_INT
#undef SCRIPT_VM_NEXT
#undef SCRIPT_VM_DISPATCH
}

}  // namespace

void ScriptBuildRunTable() {
  const ScriptKeywordRow* none = &ScriptKeywordTable[0];
  ScriptRunHandler own[256] = {};
  ScriptRunStack_Register(own);
  ScriptRunArith_Register(own);
  ScriptRunFlow_Register(own);
  ScriptConsole_Register(own);
  ScriptTrace_Register(own);
  ScriptRunAccess_Register(own);
  ScriptRunConv_Register(own);
  ScriptWaits_Register(own);
  ScriptCan_Register(own);
  ScriptLibs_Register(own);
  for (int op = 0; op < 256; ++op) {
    const ScriptKeywordRow* row = ScriptOpcodeRow(uint8_t(op));
    if (row == none || !row) RunTable[op] = ScriptRunNotImplemented;
    else if (own[op]) RunTable[op] = own[op];
    else RunTable[op] = row->run ? row->run : ScriptRunNotImplemented;
    FastTable[op] = FOP_HANDLER;
  }
  // The loop runs an opcode in place only while its slot holds the very handler the case copies; any
  // other handler (a row's own, a later module's) is always called.
  ScriptRunHandler copied[256] = {};
  ScriptRunStack_Register(copied);
  ScriptRunArith_Register(copied);
  ScriptRunFlow_Register(copied);
  for (const auto& f : FastOpcodes)
    if (copied[f.opcode] && RunTable[f.opcode] == copied[f.opcode]) FastTable[f.opcode] = f.op;
  ++RunTableGeneration;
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
      int line = ScriptCurrentLine(ctx) + 1;   // as the script editor numbers its lines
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
