/*
 * Turns input messages, timer calls and control events into nested calls of script handlers, and
 * drives the script's main pass. HandleEventWithStatus checks that the script may take an event,
 * reads kind and arguments with DeriveEventCall, finds the handler and runs it through RunHandler
 * and ScriptCallHandler. currentKind marks the handler in progress: while it is set, a deferrable
 * event of another kind goes into the ring queue, from which RunDeferredEvent later sends it
 * through the same checks. A handler can outlast its call; RunScriptMain then notices its end and
 * clears currentKind.
 */
#include "terminal/core/script_events.h"

#include <cstring>

#include "terminal/core/log_call.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_vm.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/tick_timer.h"
#include "terminal/host/sim_host.h"
#include "terminal/script/script_can.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_waits.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_logger.h"

namespace {
// One slot stays empty to tell a full ring from an empty one, so four slots hold three events.
constexpr int kQueueSlots = 4, kStackLimit = 192;

// Indexed by ScriptEventKind, so the order must follow the enum. Kinds 0, 1 and 32 have no name
// here.
const char* const kHandlerNames[SEK_KIND_COUNT] = {
    nullptr, nullptr, "CallFromDisplay", "OnKeyDown", "OnKeyUp", "OnKeyMatrixChange", "OnEncoderButton",
    "OnEncoderDelta", "OnPenDown", "OnPenUp", "OnPenMove", "OnGesture", "OnEraseBackgnd", "OnPageLoaded",
    "OnPageEnter", "OnPageQuit", "OnPageUpdate", "OnSystemShutdown", "OnControlEvent", "OnVirtualKeyboardEvent",
    "OnHttpGet", "OnHttpPost", "OnCanReceive", "OnTimer", "OnSetFocus", "OnKillFocus", "OnTableClick",
    "OnTableScroll", "OnSelectCell", "OnGetCellText", "OnGetEditText", "OnSetEditText", nullptr};

// Explicit arguments wait as their int values: the caller's cells may be gone when the slot runs.
struct QueueSlot {
  // All zero when the event came without a message; RunDeferredEvent reads code 0 as that case.
  InputMessage msg;
  const ScriptSymbol* handler;
  int count;
  int kind;
  int32_t args[4];
  uint32_t types[4];   // ST_INT, or the type of a raw pointer or reference argument
};
QueueSlot queue[kQueueSlots];
int writeIndex, readIndex;
// Kind of the handler in progress, also while it is suspended past its deadline.
int currentKind;

int32_t SignExtend16(int32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

bool IsControlCode(int code) {
  return (code >= 513 && code <= 515) || code == 528 || code == 529 || (code >= 8210 && code <= 8212);
}

// Returns false without storing when the ring is full, so the newest event is the one lost.
bool Enqueue(const InputMessage* msg, const ScriptSymbol* handler, const EventCall& call) {
  int next = (writeIndex + 1) % kQueueSlots;
  if (next == readIndex) return false;
  QueueSlot& s = queue[writeIndex];
  if (msg) s.msg = *msg;
  else std::memset(&s.msg, 0, sizeof s.msg);
  s.handler = handler;
  s.kind = call.kind;
  // Derived arguments are not copied, as the stored message yields them again at replay; explicit
  // ones beyond the fourth are dropped.
  s.count = call.cells ? (call.count > 4 ? 4 : call.count) : 0;
  for (int i = 0; i < 4; ++i) {
    const ScriptValue* v = call.cells && i < s.count ? &call.cells[i].value : nullptr;
    // Only pointers and references keep their type and raw payload. Any other value becomes an
    // int, so a fraction does not survive the wait.
    bool pointer = v && (v->type & STF_PTR);
    s.types[i] = pointer ? v->type : ST_INT;
    s.args[i] = pointer ? int32_t(v->payload) : v ? ScriptVal_AsInt(v) : 0;
  }
  writeIndex = next;
  return true;
}

// A frozen clock (virtual time in tests) must not hold a looping handler forever: after this many
// slices it counts as not yet returned, like one that ran out of time, and continues later.
constexpr int kMaxSlicesPerCall = 4000;
// With 4000 slices of 500, one call is bounded at two million instructions even if the clock
// stands still.
constexpr int kSliceInstructions = 500, kHandlerTicks = 20000, kErrIncompatibleArgument = 27, kErrInternal = 129;
// Clears bits 19 to 21, so parameter types that differ only in those bits are treated alike.
constexpr uint32_t kTypeMask = 0xFFC7FFFF;

ScriptContext* Context() { return Script_Context(); }

// Single-stepped: halted at a mark or by the debugger, or on the way through a step it asked for.
// A script that only runs in the debugging mode (to see its marks) takes its events as at full speed,
// so that a mark in a handler is met when the handler runs.
bool SingleStepped(const ScriptContext* ctx) { return ctx->breakFlag || Script_PendingStep() >= 0; }

bool ScriptCanRun() {
  ScriptContext* ctx = Context();
  return ctx && ctx->compiled && ctx->call.initDone && !SingleStepped(ctx) && !Script_ErrorStands(ctx);
}

const ScriptSymbol* FindHandler(ScriptContext* ctx, const char* name) {
  const ScriptSymbol* s = name ? FindSymbol(ctx, 0, name) : nullptr;
  return s && SymbolIsProcOrFunc(s) ? s : nullptr;
}

// Pushes one argument of the message's values by the parameter's type; 0 when the type cannot take it.
int PushArgument(ScriptContext* ctx, uint32_t type, int32_t value) {
  switch (type & kTypeMask) {
    case 1: return ScriptStack_PushInt(ctx, value) == 0;
    case 2: {
      float f = static_cast<float>(value);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return ScriptStack_PushFloat(ctx, bits) == 0;
    }
    case 3: return ScriptStack_PushString(ctx, "", 0) == 0;
    case 10: return ScriptStack_PushDouble(ctx, value) == 0;
    default: return 0;
  }
}

// Pushes an explicit argument cell by the parameter's type; 0 when the type cannot take it.
int PushCell(ScriptContext* ctx, uint32_t type, const ScriptValue* v) {
  switch (type & kTypeMask) {
    case 1: return ScriptStack_PushInt(ctx, ScriptVal_AsInt(v)) == 0;
    case 2: {
      float f = static_cast<float>(ScriptVal_AsDouble(v));
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return ScriptStack_PushFloat(ctx, bits) == 0;
    }
    case 3: {
      const char* text = (v->type & kTypeMask) == ST_STRING ? ScriptVal_Text(v) : nullptr;
      return ScriptStack_PushString(ctx, text ? text : "", 0) == 0;
    }
    case 10: return ScriptStack_PushDouble(ctx, ScriptVal_AsDouble(v)) == 0;
    default:
      // A by-reference parameter takes a reference or raw pointer to its type as it is.
      if ((type & STF_REF) && (v->type & STF_PTR) && (v->type & 0xFF) == (type & 0xFF))
        return ScriptStack_PushTyped(ctx, v->type, v->payload) == 0;
      return 0;
  }
}

struct EventArgs {
  const EventCall* call;
};

// call.count must not exceed handler->paramCount, since it indexes paramTypes;
// HandleEventWithStatus clips it first.
int PushEventArgs(ScriptContext* ctx, const ScriptSymbol* handler, void* user) {
  const EventCall& call = *static_cast<EventArgs*>(user)->call;
  for (int i = call.count - 1; i >= 0; --i) {
    int ok = call.cells ? PushCell(ctx, handler->paramTypes[i], &call.cells[i].value)
                        : PushArgument(ctx, handler->paramTypes[i], call.args[i]);
    if (!ok) return 0;
  }
  return 1;
}

// Runs the handler nested into the script: its result, or 0 while it has not returned.
int RunHandler(ScriptContext* ctx, const ScriptSymbol* handler, const EventCall& call, int* returned) {
  HandlerCallSpec spec{};
  spec.kind = call.kind;
  spec.callerCode = 1;
  spec.wakeReason = "HandleEvent";
  spec.name = call.name;
  spec.timeoutFormat = "Event-Handler timed out : %s";
  spec.completion = SCRIPT_COMPLETION_EVENT;
  // A timer handler's completion settles its timer, also when the handler returns late.
  spec.completionArg = call.kind == SEK_TIMER && call.cells ? call.cells[0].value.payload : 0;
  EventArgs args{&call};
  return ScriptCallHandler(ctx, handler, spec, call.count, PushEventArgs, &args, returned);
}
}  // namespace

namespace {
// A depth instead of a flag: a handler called from within the main pass ends its own scope and
// leaves the outer one counted.
int scriptRunDepth;
struct ScriptRunning {
  ScriptRunning() { ++scriptRunDepth; }
  ~ScriptRunning() { --scriptRunDepth; }
};
}  // namespace

int Script_Executing() { return scriptRunDepth > 0 ? 1 : 0; }

// Codes 0 and 1 are no errors: 1 is what a slice gives when the handler has returned.
int Script_ErrorStands(ScriptContext* ctx) {
  const ScriptExecState* st = ctx ? ScriptVm_State(ctx) : nullptr;
  return st && st->resultCode != 0 && st->resultCode != 1 ? 1 : 0;
}

// Builds a call frame on the script stack by hand, points the code pointer at the handler and runs
// slices until it returns, fails, waits, is halted or runs out of time. ctx and handler must not
// be null.
int ScriptCallHandler(ScriptContext* ctx, const ScriptSymbol* handler, const HandlerCallSpec& spec, int argCount,
                      HandlerArgPusher push, void* user, int* returned) {
  *returned = 0;
  uint32_t entry = static_cast<uint32_t>(handler->location);
  // An address past the code reads as opcode 0 and is refused like any other wrong entry, before
  // anything has been pushed.
  uint8_t opcode = entry < ctx->codeSize ? ScriptSpaceArena[ctx->codeStart + entry] : 0;
  if (opcode != 't' && opcode != 'p') {
    ScriptRaiseErrorText(ctx, kErrInternal, "bad opcode in event handler");
    return 0;
  }
  ScriptExecState* st = Script_ExecState();
  ScriptHandleLateReturn(ctx);
  // A leftover 1 belongs to an earlier return and must not stand for this call; a real error stays
  // and ends the call on the next line.
  if (st && st->resultCode == 1) st->resultCode = 0;
  if (Script_ErrorStands(ctx)) return 0;
  // Kept so that an outer handler interrupted by this one finds its own result again once this one
  // has returned.
  int32_t savedResult = ctx->call.handlerResult;
  if (!PushContext(ctx)) return 0;
  if (ctx->callCount < 40) ScriptCallList_Push(ctx, handler->scope);
  // From here the frame grows in a fixed order. For a handler with two arguments it is 0, second
  // argument, first argument, 2, then the code address 0xFFFFFFFF.
  ScriptStack_PushInt(ctx, 0);
  if (push && !push(ctx, handler, user)) {
    ScriptRaiseError(ctx, kErrIncompatibleArgument);
    return 0;
  }
  ScriptStack_PushInt(ctx, argCount);
  ScriptStack_PushCodeAddr(ctx, 0xFFFFFFFFu);
  ctx->codePtr = ctx->codeStart + entry;
  ctx->call.callerCode = spec.callerCode;
  ScriptWakeUp(ctx, spec.wakeReason);
  ctx->call.waiting = 0;
  ctx->call.mainEnded = 0;
  // The slice loop compares this marker with spec.kind and stops when it has changed.
  ctx->call.handlerMarker = spec.kind;
  ctx->call.completionCallback = spec.completion;
  ctx->call.completionArg = spec.completionArg;
  ctx->call.handlerResult = 0;
  TIM_UpdateTicks();
  // May wrap past 32 bits, which the signed differences below allow for: a start at 0xFFFFF000
  // gives the deadline 0x3E20, and at 0xFFFFF100 the difference is -19744, still in time.
  uint32_t deadline = TIM_GetTicksLow() + kHandlerTicks;
  ctx->call.handlerDeadline = deadline;
  int result = 0;
  int slices = 0;
  ScriptRunning running;
  for (; ctx->running && slices < kMaxSlicesPerCall; ++slices) {
    result = ScriptRunSlice(st, kSliceInstructions, spec.callerCode);
    uint32_t pc = ctx->codePtr - ctx->codeStart;
    // After an error the code pointer may already be past the failing instruction, so the line is
    // looked up one address earlier.
    MarkScriptLine(CodeAddrToLine(result > 1 && pc > 0 ? pc - 1 : pc), result);
    if (result == 1) break;
    if (result != 0) {
      // Stops the script as a whole, not just this handler; HandleEventWithStatus relies on it to
      // release currentKind.
      ctx->running = 0;
      break;
    }
    TIM_UpdateTicks();
    // Leaving with result 0 pops nothing: the handler stays suspended where it is.
    if (ctx->call.waiting || SingleStepped(ctx) || ctx->call.handlerMarker != spec.kind ||
        static_cast<int32_t>(TIM_GetTicksLow() - deadline) >= 0)
      break;
  }
  if (result == 1) {
    *returned = 1;
    int32_t value = ctx->call.handlerResult;
    ctx->call.handlerResult = savedResult;
    if (st) st->resultCode = 0;
    return value;
  }
  const char* name = spec.name ? spec.name : handler->name;
  if (result != 0) {
    LogMessage(127, "Error in %s : %s", name, INTP_ErrorText(result));
    ScriptHost_OnRuntimeError(ctx, result, st && st->resultCode == result ? st->errorLine : ScriptCurrentLine(ctx));
  } else {
    TIM_UpdateTicks();
    // A handler that merely waits or is halted in the debugger gives no time-out text while it
    // still has time left.
    bool late = static_cast<int32_t>(TIM_GetTicksLow() - deadline) >= 0 || slices >= kMaxSlicesPerCall;
    if (late && spec.timeoutFormat) LogMessage(127, spec.timeoutFormat, name);
  }
  return 0;
}

// Starts from one argument, param1, and lets the message code change kind, count and values. An
// unknown code passed with SEK_FROM_MESSAGE ends without a name, and HandleEventWithStatus then
// refuses it.
EventCall DeriveEventCall(const InputMessage* msg, int kind) {
  EventCall c{kind, 0, {0, 0, 0, 0}, nullptr, nullptr};
  if (!msg) {
    if (kind > 1 && kind < SEK_KIND_COUNT) c.name = kHandlerNames[kind];
    return c;
  }
  c.count = 1;
  c.args[0] = msg->param1;
  c.args[1] = msg->param2;
  // A kind given by the caller stands, which also keeps the kind of a queued event when it is
  // replayed.
  auto fromMsg = [&](int k) {
    if (kind == SEK_FROM_MESSAGE) c.kind = k;
  };
  switch (msg->code) {
    case 7: fromMsg(SEK_SET_FOCUS); break;
    case 8: fromMsg(SEK_KILL_FOCUS); break;
    case 16: fromMsg(SEK_ERASE_BACKGROUND); break;
    case 261: fromMsg(SEK_KEY_DOWN); break;
    case 262: fromMsg(SEK_KEY_UP); break;
    case 263:
      fromMsg(SEK_KEY_MATRIX);
      c.count = 2;
      break;
    case 264:
      c.kind = SEK_ENCODER_DELTA;
      c.count = 2;
      // param1 packs two signed words: 0x0001FFFF gives -1 from the low one and 1 from the high
      // one.
      c.args[0] = SignExtend16(msg->param1);
      c.args[1] = SignExtend16(msg->param1 >> 16);
      break;
    case 265:
    case 266:
      fromMsg(SEK_ENCODER_BUTTON);
      c.args[0] = msg->param2;
      break;
    case 272: fromMsg(SEK_PEN_DOWN); c.count = 2; break;
    case 288: fromMsg(SEK_PEN_UP); c.count = 2; break;
    case 304: fromMsg(SEK_PEN_MOVE); c.count = 2; break;
    // Sets no kind, only the name, and the handler is looked up by that name.
    case 320: c.name = "OnPenMorse"; break;
    case 336:
      c.kind = SEK_GESTURE;
      c.count = 2;
      break;
    case 8225:
      c.kind = SEK_HTTP_GET;
      // Set here, so the name from the table is not used at the end.
      c.name = "OnHttpGetFile";
      c.count = 2;
      c.args[1] = 0;
      break;
    case 8226:
      c.kind = SEK_HTTP_POST;
      c.name = "OnHttpPostFile";
      break;
    default:
      if (IsControlCode(msg->code)) {
        fromMsg(SEK_CONTROL_EVENT);
        c.count = 4;
        c.args[0] = msg->code;
        c.args[1] = msg->sender;
        c.args[2] = msg->param1;
        c.args[3] = msg->param2;
      }
      break;
  }
  if (!c.name && c.kind > 1 && c.kind < SEK_KIND_COUNT) c.name = kHandlerNames[c.kind];
  return c;
}

// The order decides which reason is told when several hold, and the null test must stay ahead of
// the reads of ctx.
int EventBlockReason() {
  ScriptContext* ctx = Context();
  if (RunMode != 1) return 1;
  if (ResetRequests.appReset) return 2;
  if (SysMenuState() != 0) return 3;
  if (!ctx) return 4;
  if (!ctx->compiled) return 5;
  if (!ctx->call.initDone) return 6;
  if (!ctx->running) return 7;
  if (currentKind != 0) return 8;
  if (ctx->call.completionCallback != 0) return 9;
  if (SingleStepped(ctx)) return 10;
  if (Snooper_ScreenActive()) return 11;
  return 0;
}

// Drops the returned flag, so 0 may be the handler's own result, a refusal or a handler still
// unfinished.
int HandleEvent(const InputMessage* msg, const ScriptSymbol* handler, ScriptStackCell* args, int deferrable,
                int kind, int count) {
  int returned = 0;
  return HandleEventWithStatus(msg, handler, args, deferrable, kind, count, &returned);
}

int HandleEventWithStatus(const InputMessage* msg, const ScriptSymbol* handler, ScriptStackCell* args, int deferrable,
                          int kind, int count, int* returnedOut) {
  *returnedOut = 0;
  bool explicitArgs = count > 0 && args;
  // The system menu holds the application's events, except the shut-down it asks for itself
  // ("Shutdown" of its Shutdown/Reboot menu): the application is told before it stops.
  bool menuHolds = SysMenuState() != 0 && kind != SEK_SYSTEM_SHUTDOWN;
  // Tested with the kind passed in, before the handler's name can change it below: to get past an
  // open menu the caller must pass SEK_SYSTEM_SHUTDOWN itself.
  if (RunMode != 1 || ResetRequests.appReset || Snooper_ScreenActive() || menuHolds) return 0;
  if (!ScriptCanRun()) return 0;
  ScriptContext* ctx = Context();
  ScriptHandleLateReturn(ctx);
  if (ctx->depth >= kStackLimit) {
    LogMessage(127, "HandleEventInScript: Insufficient stack space (SP=%d)", static_cast<int>(ctx->depth));
    return 0;
  }
  if (!msg && !handler) return 0;
  EventCall call = DeriveEventCall(msg, kind);
  if (!msg) {
    call.name = handler->name;
    call.count = explicitArgs ? count : 0;
    if (!explicitArgs && handler->paramCount > 0 && (handler->paramTypes[0] & 0xFFC7FFFF) == 0x821) {
      if (call.kind == SEK_FROM_MESSAGE) call.kind = SEK_TIMER;
      call.count = 1;
    }
    if (std::strcmp(handler->name, "OnSystemShutdown") == 0) call.kind = SEK_SYSTEM_SHUTDOWN;
  } else if (explicitArgs) {
    call.count = count;
  }
  if (explicitArgs) call.cells = args;
  if (!call.name) return 0;
  if (!handler && call.kind >= 0 && call.kind < SEK_KIND_COUNT) handler = FindHandler(ctx, call.name);
  if (!handler || !(handler->type & SSF_PROC)) return 0;
  // A second event of the running kind is dropped, not queued: a key-down that arrives while
  // OnKeyDown is unfinished is lost.
  if (call.kind == currentKind) return 0;
  // Only here can an event be deferred; the refusals above discard it whatever deferrable says.
  if (ctx->call.completionCallback != 0 || currentKind != 0) {
    if (deferrable) Enqueue(msg, handler, call);
    return 0;
  }
  // A handler may take fewer arguments than the event has: with one parameter it gets just the
  // first value of a pen event. With more parameters than values it is refused.
  if (call.count > handler->paramCount) call.count = handler->paramCount;
  if (handler->paramCount > call.count) {
    LogMessage(127, "HandleEvent: Incompatible Handler (%s)", call.name);
    return 0;
  }
  uint32_t wantFirst = msg && msg->code == 8225 ? 0x827u : (msg && msg->code == 8226 ? 0x427u : 0u);
  if (wantFirst && (handler->paramCount < 1 || (handler->paramTypes[0] & 0xFFC7FFFF) != wantFirst)) {
    LogMessage(127, "HandleEvent: Incompatible 1st argument (%s)", call.name);
    return 0;
  }
  int previousKind = currentKind;
  // Set before the run, so that events raised from within the handler find it busy.
  currentKind = call.kind;
  int returned = 0;
  int32_t result = RunHandler(ctx, handler, call, &returned);
  // a handler that has not returned stays current: later events wait in the queue until it ends
  if (returned || !ctx->running) currentKind = previousKind;
  *returnedOut = returned;
  return returned ? result : 0;
}

// Leaves the kind open, so codes that IsControlCode accepts go to OnControlEvent, and lets the
// event wait while another handler is busy.
int HandleControlEvent(int code, int controlId, int param1, int param2) {
  InputMessage msg{};
  msg.code = code;
  msg.sender = controlId;
  msg.param1 = param1;
  msg.param2 = param2;
  return HandleEvent(&msg, nullptr, nullptr, 1, SEK_FROM_MESSAGE, 0);
}

void RunDeferredEvent() {
  if (EventBlockReason() != 0 || readIndex == writeIndex) return;
  // The slot is copied and released before the run, as the handler may raise events that fill it
  // again.
  QueueSlot s = queue[readIndex];
  queue[readIndex].handler = nullptr;
  readIndex = (readIndex + 1) % kQueueSlots;
  ScriptStackCell cells[4] = {};
  for (int i = 0; i < s.count; ++i) {
    cells[i].value.type = s.types[i] ? s.types[i] : ST_INT;
    cells[i].value.payload = static_cast<uint32_t>(s.args[i]);
  }
  // Not deferrable this time, so it cannot circle through the queue; EventBlockReason has already
  // shown that no handler is in progress.
  HandleEvent(s.msg.code ? &s.msg : nullptr, s.handler, s.count ? cells : nullptr, 0, s.kind, s.count);
}

int RunScriptMain(int tickLimit) {
  ScriptContext* ctx = Context();
  if (!ctx || !ctx->compiled) return 0;
  ScriptRunning running;
  ScriptCanServeHeldFrames();
  int result = ScriptRunMain(tickLimit);
  if (currentKind && ctx->call.handlerMarker == 0) currentKind = 0;   // a late handler has returned
  return result;
}

// Leaves currentKind alone: a handler in progress still blocks new events.
void DeferredEvents_Clear() {
  writeIndex = readIndex = 0;
  std::memset(queue, 0, sizeof queue);
}

// Adding the slot count keeps the difference from going negative: write 1 and read 3 give 2.
int DeferredEvents_Count() { return (writeIndex - readIndex + kQueueSlots) % kQueueSlots; }
int CurrentEventKind() { return currentKind; }
void EventHandlerReturned() { currentKind = 0; }
