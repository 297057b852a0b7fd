/*
 * Keeps a script's waits, timers and stopwatches, runs its date functions, answers the message
 * calls, and compiles some of these calls. The run handlers go into the opcode table by number,
 * and the compile handlers are looked up by keyword name. A wait only records its state in
 * ctx->call and clears continueFlag; ScriptServeWait later ends it through ScriptWakeUp. Timers
 * are objects in the script heap, linked by address from ctx->timerList; a due one is marked
 * pending, and ScriptDispatchTimers then calls its handler. The handler's result comes back
 * through Script_RunCompletion, which keeps or stops the timer.
 */
#include "terminal/script/script_waits.h"
#include "terminal/script/script_inet.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "terminal/core/log_call.h"
#include "terminal/core/script_events.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_vm.h"
#include "terminal/system/bios.h"

namespace {

// Bounds each walk of the timer list, so that a list linked into a circle still ends.
constexpr int kMaxTimerLinks = 102;
// A handler declares its parameter as a reference to a timer, while ScriptDispatchTimers hands it
// the timer's address as a raw pointer.
constexpr uint32_t kTimerRef = STF_REF | ST_TIMER, kTimerRawPtr = STF_RAWPTR | ST_TIMER;
constexpr int ERR_INCOMPATIBLE = 27, ERR_POINTER = 22, ERR_STACK_EMPTY = 49, ERR_READ_ONLY = 91,
              ERR_TOO_FEW = 101, ERR_SUBTOKEN = 103, ERR_LIST = 41;

// Written by ScriptWakeUp and handed out by ScriptWakeReason as a pointer to this buffer, so the
// text changes at a later wake-up.
char wakeReason[40];

// Script addresses can go stale between two uses, so each access to a timer goes through this
// check; null means the address is 0 or outside the heap.
tTimer* TimerAt(uint32_t address) {
  if (!address || !ScriptHeap_Contains(address)) return nullptr;
  return static_cast<tTimer*>(ScriptSpace_Span(address, sizeof(tTimer)));
}

// The wait stopwatch in units of 10 us, from the firmware clock.
uint64_t StopwatchNow() {
  // A tick is 25 us, so ticks * 5 / 2 gives units of 10 us: 4 ticks are 100 us, or 10 units. The
  // 64-bit count keeps long waits measurable where the 32-bit tick would have wrapped.
  uint64_t ticks = 0;
  TIM_GetTicks64(&ticks);
  return ticks * 5 / 2;
}
// The 64-bit time is stored as two 32-bit halves, low half first; MsSinceLastWait joins them in
// the same order.
void RestartWaitStopwatch(ScriptContext* ctx) {
  uint64_t now = StopwatchNow();
  ctx->call.waitStopwatch[0] = uint32_t(now);
  ctx->call.waitStopwatch[1] = uint32_t(now >> 32);
}
// 100 units of 10 us make a millisecond, and a part of one is dropped. The stopwatch restarts when
// a wait begins, not when it ends, so the time spent waiting counts too.
int64_t MsSinceLastWait(ScriptContext* ctx) {
  uint64_t then = uint64_t(ctx->call.waitStopwatch[0]) | (uint64_t(ctx->call.waitStopwatch[1]) << 32);
  return int64_t(StopwatchNow() - then) / 100;
}

bool Runnable(ScriptContext* ctx) { return ctx && ctx->compiled && ctx->running && ctx->call.initDone; }

// Advances a running timer that has come due; true when it did.
bool AdvanceTimer(tTimer* t, uint32_t now) {
  // The signed difference compares times correctly across a wrap of the 32-bit clock, as long as
  // they lie less than 2^31 ticks apart.
  if (!t->running || int32_t(now - t->ts_next) < 0) return false;
  t->ts_next += t->period_ticks;
  // Adding the period to the old due time keeps the rhythm without drift, and missed periods are
  // not made up. With period 400 and due time 1000, a call at 1100 gives 1400; a call at 1500
  // finds 1400 already past and gives 1900.
  if (int32_t(t->ts_next - now) <= 0) t->ts_next = now + t->period_ticks;
  t->pending = 1;
  t->expired = 1;
  return true;
}

// The timer stores the routine's code offset plus one, so that 0 can mean no handler while offset
// 0 stays usable.
const ScriptSymbol* TimerHandler(ScriptContext* ctx, const tTimer* t) {
  if (!t->handler) return nullptr;
  return ScriptFindProcByAddr(ctx, int32_t(t->handler - 1));
}

// The routine must be a function because its result decides whether the timer goes on
// (Script_RunCompletion). Bits 19 to 21 of the parameter type are masked out before the
// comparison.
bool IsHandlerWithOneRef(const ScriptSymbol* s, uint32_t refType) {
  return s && (s->type & SSF_FUNC) == SSF_FUNC && s->paramCount == 1 && (s->paramTypes[0] & 0xFFC7FFFFu) == refType;
}

// The firmware clock counts 25 us ticks in 32 bits and compares times by their signed difference:
// a time of more than 2^31 ticks (53,687,091 ms, 14.9 hours) cannot be told from one in the past.
// A timer that asks for a longer period gets an error, not a timer that fires early; a longer wait
// keeps its whole time (see ScriptServeWait).
constexpr int32_t kLongestMs = INT32_MAX / 40;

bool TimeTooLong(ScriptContext* ctx, int32_t ms) {
  if (ms <= kLongestMs) return false;
  ScriptRaiseErrorText(ctx, 13, "time longer than 53687091 ms");
  return true;
}

// Starts a wait of n ms. Zero or a negative n is a yield: it lets the program run on until more
// than 10 ms, or -n ms, have passed since the last wait began, or a timer with a handler is due.
// With -50, a call 30 ms after the last wait returns at once, and one at 51 ms waits.
void RunWaitMs(ScriptContext* ctx) {
  uint32_t now = ScriptNow();
  if (!ScriptStack_Top(ctx)) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  int32_t n = 0;
  ScriptStack_PopInt(ctx, &n);
  int kind = 0;
  if (n <= 0) {
    // Widened before the sign is turned, since the smallest 32-bit value has no positive
    // counterpart.
    int64_t limit = n == 0 ? 10 : -int64_t(n);
    if (MsSinceLastWait(ctx) <= limit && ScriptTimersDue(ctx) != 1) return;
    kind = 1;
    // With n at 0 the deadline is the present tick, so the wait ends the next time ScriptServeWait
    // looks at it.
    n = 0;
  }
  ctx->call.waiting = 1;
  ctx->call.waitKind = kind;
  ctx->call.waitingFunction[0] = 0;
  ctx->call.waitHandler = 0;
  // Ends the slice after this instruction; the loops stop when the flag is clear.
  ctx->call.continueFlag = 0;
  ctx->call.waitDeadline = now + ScriptMsToTicks(n);
  // Beyond what one deadline reaches, the wait's whole time is kept beside it: the deadline is set
  // again from the wait's stopwatch until that time has passed.
  ctx->call.word1 = n > kLongestMs ? n : 0;
  RestartWaitStopwatch(ctx);
}

void RunWaitResume(ScriptContext* ctx) { ScriptWakeUp(ctx, "WaitResume"); }

// Takes the timer, the period in ms and the handler, the handler on top. The cells stay on the
// stack while they are checked and are dropped together at the end, and the timer's fields are
// written only after these checks have passed.
void RunSetTimer(ScriptContext* ctx) {
  if (ctx->depth < 3) {
    ScriptRaiseError(ctx, ERR_TOO_FEW);
    return;
  }
  uint32_t address = ScriptTimerOfCell(ScriptStack_Top(ctx, 2));
  tTimer* t = TimerAt(address);
  if (!t) {
    ScriptRaiseError(ctx, ERR_POINTER);
    return;
  }
  int32_t ms = ScriptVal_AsInt(&ScriptStack_Top(ctx, 1)->value);
  int bad = 0;
  const ScriptSymbol* handler = ScriptHandlerOfCell(ctx, ScriptStack_Top(ctx, 0), &bad);
  if (handler && !IsHandlerWithOneRef(handler, kTimerRef)) {
    ScriptRaiseError(ctx, ERR_INCOMPATIBLE);
    return;
  }
  if (TimeTooLong(ctx, ms)) return;
  uint32_t now = ScriptNow();
  t->period_ticks = ScriptMsToTicks(ms);
  t->ts_next = now + t->period_ticks;
  // Setting a timer again also discards an event that was pending but not yet dispatched.
  t->expired = 0;
  // A period of 0 or less becomes 0 ticks and so stops the timer, though it stays in the list.
  t->running = t->period_ticks > 0 ? 1 : 0;
  t->pending = 0;
  t->handler = handler ? uint32_t(handler->location) + 1 : 0;
  // An empty list, or a head that no longer names a timer, is replaced by this timer alone.
  if (!TimerAt(ctx->timerList)) {
    ctx->timerList = address;
    t->next = 0;
  } else {
    uint32_t link = ctx->timerList;
    int links = 0;
    // Looks for the timer while walking to the end, so that it is not linked twice, which would
    // close the list into a circle. link names a valid timer at each turn: the head was checked
    // above, and each next is checked before it is followed.
    for (;;) {
      if (link == address) break;   // already listed: stays where it is
      tTimer* node = TimerAt(link);
      if (++links > kMaxTimerLinks) {
        ScriptRaiseError(ctx, ERR_LIST);
        return;
      }
      if (!TimerAt(node->next)) {
        node->next = address;
        t->next = 0;
        break;
      }
      link = node->next;
    }
  }
  ScriptStack_DropN(ctx, 3);
}

// The script's int variable itself holds the start tick; no other state is kept, so a script can
// run as many stopwatches as it has ints.
void RunStartStopwatch(ScriptContext* ctx) {
  uint32_t address = 0;
  if (!ScriptStack_PopIntPointer(ctx, &address)) {
    ScriptRaiseError(ctx, ERR_INCOMPATIBLE);
    return;
  }
  ScriptSpace_Write32(address, ScriptNow());
}

void RunReadStopwatch(ScriptContext* ctx) {
  uint32_t address = 0;
  if (!ScriptStack_PopIntPointer(ctx, &address)) {
    ScriptRaiseError(ctx, ERR_INCOMPATIBLE);
    return;
  }
  // Unsigned subtraction gives the right span across a wrap of the clock. There are 40 ticks to a
  // millisecond, so 1000 ticks read as 25 ms.
  uint32_t elapsed = ScriptNow() - ScriptSpace_Read32(address);
  ScriptStack_PushInt(ctx, int32_t(elapsed / 40));
}

void RunTime(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  uint8_t code = *ScriptVm_Operand(ctx);
  // The operand byte is stepped over before anything else can fail or return, so the code pointer
  // stands at the next instruction on each path below.
  ++ctx->codePtr;
  if (code & SCRIPT_SUBTOKEN_WRITE) {
    ScriptRaiseError(ctx, ERR_READ_ONLY);
    return;
  }
  switch (code) {
    case 0: {
      if (ctx->depth < 3) {
        ScriptRaiseError(ctx, ERR_STACK_EMPTY);
        return;
      }
      int32_t year = 0, month = 0, day = 0;
      // The year lies on top, then the month, then the day. Case 1 pushes its results in that same
      // order, so its output can be fed straight back into this case.
      ScriptStack_PopInt(ctx, &year);
      ScriptStack_PopInt(ctx, &month);
      ScriptStack_PopInt(ctx, &day);
      ScriptStack_PushInt(ctx, BIOS_DateToMJD(year, month, day));
      return;
    }
    case 1: {
      int32_t mjd = 0;
      if (!ScriptStack_PopInt(ctx, &mjd)) return;
      int year = 0, month = 0, day = 0;
      BIOS_MJDToDate(mjd, &year, &month, &day);
      ScriptStack_PushInt(ctx, day);
      ScriptStack_PushInt(ctx, month);
      ScriptStack_PushInt(ctx, year);
      return;
    }
    case 2: {
      if (ctx->depth < 2) {
        ScriptRaiseError(ctx, ERR_STACK_EMPTY);
        return;
      }
      int32_t seconds = 0;
      ScriptStack_PopInt(ctx, &seconds);
      // The format cell stays on the stack until the result has been built, and is dropped just
      // before the result is pushed. Format and result are each cut to 255 characters.
      const ScriptStackCell* format = ScriptStack_Top(ctx);
      if ((format->value.type & 0xFF) != ST_STRING || (format->value.type & STF_PTR)) {
        ScriptRaiseError(ctx, 39);
        return;
      }
      const char* text = ScriptVal_Text(&format->value);
      char tmpl[256];
      std::snprintf(tmpl, sizeof tmpl, "%s", text ? text : "");
      char out[256];
      BIOS_FormatDateTime(tmpl, uint32_t(seconds), out, int(sizeof out));
      ScriptStack_Drop(ctx);
      ScriptStack_PushString(ctx, out, 0);
      return;
    }
    default:
      return;
  }
}

// The system message queue does not exist in this terminal: every form takes exactly the cells its
// compiled call pushed and leaves the values its compiled call stores or uses.
void RunMessage(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  uint8_t code = *ScriptVm_Operand(ctx);
  ++ctx->codePtr;
  if (code & SCRIPT_SUBTOKEN_WRITE) {
    ScriptRaiseError(ctx, ERR_READ_ONLY);
    return;
  }
  if (code >= 6) {
    ScriptRaiseError(ctx, ERR_SUBTOKEN);
    return;
  }
  // These counts must agree with CompileMessage. Codes 0 and 1 take three arguments and leave one
  // value; 2 and 3 take one and leave three, which the compiled code pops into variables; 4 and 5
  // take none and leave one. Otherwise the stack would drift with each call.
  int take = code <= 1 ? 3 : code <= 3 ? 1 : 0;
  if (int(ctx->depth) < take) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  ScriptStack_DropN(ctx, take);
  int leave = code == 2 || code == 3 ? 3 : 1;
  for (int i = 0; i < leave; ++i) ScriptStack_PushInt(ctx, 0);
}

// Compile side.

bool Take(ParseContext* c, char ch) {
  ScriptSkip(c);
  if (*c->cursor != ch) return false;
  ++c->cursor;
  return true;
}

int ArgExpression(ParseContext* c) { return CompileExpr(c, ScriptCompileFlags | SCF_MULTILINE); }

// The handler argument may be left out; a 0 is then pushed in its place, because RunSetTimer
// expects three cells. ScriptHandlerOfCell reads an integer as no handler.
int CompileSetTimer(ParseContext* c, const ScriptKeywordRow* row) {
  if (!Take(c, '(')) return 4;
  if (ScriptCompilePointerArg(c, ST_TIMER)) return c->error;
  if (!Take(c, ',')) return 31;
  if (ArgExpression(c)) return c->error;
  if (Take(c, ',')) {
    if (ScriptCompileHandlerArg(c)) return c->error;
  } else {
    ScriptEmitPushInt(c->script, 0);
  }
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(c->script, int(row->token));
  return c->error;
}

// Starting leaves nothing on the stack and so is accepted only as a statement (mode 2); reading
// leaves a value and is accepted only in an expression (mode 0).
int CompileStopwatch(ParseContext* c, const ScriptKeywordRow* row) {
  bool start = row->token == 0x9E;
  int mode = ScriptComp.callMode;
  if (start && mode != 2) return 107;
  if (!start && mode != 0) return 108;
  if (!Take(c, '(')) return 4;
  if (ScriptCompilePointerArg(c, ST_INT)) return c->error;
  if (!Take(c, ')')) return 5;
  ScriptEmitOpcode(c->script, int(row->token));
  return c->error;
}

// Skips a parenthesised list that is not compiled (message.post and .send).
int SkipParenthesised(ParseContext* c) {
  ScriptSkipBlanks(c);
  if (*c->cursor != '(') return 0;
  int depth = 0;
  bool quoted = false;
  for (const char* p = c->cursor; *p && *p != '\n' && *p != '\r'; ++p) {
    if (*p == '"') quoted = !quoted;
    if (quoted) continue;
    if (*p == '(') ++depth;
    if (*p == ')' && --depth == 0) {
      c->cursor = p + 1;
      return 0;
    }
  }
  return 5;
}

int CompileMessage(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* sub = ScriptKwPath[1].row;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  // In mode 1 the write bit goes into the operand, and RunMessage answers it with the read-only
  // error at run time.
  int code = int(sub->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0);
  ScriptContext* ctx = c->script;
  switch (sub->token & 0x7F) {
    case 0: case 1: {
      const char* starts[SCRIPT_MAX_CALL_ARGS];
      int lines[SCRIPT_MAX_CALL_ARGS];
      int count = 0;
      if (int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines)) return err;
      if (count != 3) return 3;
      if (int err = CompileCallArguments(c, count, 0, nullptr, starts, lines)) return err;
      ScriptEmitOpcode(ctx, 0xE3);
      ScriptEmitByte(ctx, code);
      // A call used as a statement has no taker for its value, so the value is dropped to keep the
      // stack level.
      if (mode == 2) ScriptEmitDrop(ctx, 1);
      return c->error;
    }
    case 2: case 3: {
      if (!Take(c, '(')) return 4;
      if (ArgExpression(c)) return c->error;
      if (!Take(c, ',')) return 31;
      ScriptEmitOpcode(ctx, 0xE3);
      ScriptEmitByte(ctx, code);
      uint32_t saved = ScriptCompileFlags;
      // Lets the list of variables run over several lines, as the argument expression before it
      // may. The old flags are put back before the error is looked at, so a failed compile does
      // not leave them changed.
      ScriptCompileFlags |= SCF_MULTILINE;
      int err = ScriptCompilePopVars(c, 3);
      ScriptCompileFlags = saved;
      if (err) return err;
      if (!Take(c, ')')) return 5;
      if (mode == 0) ScriptEmitPushInt(ctx, 0);   // the call's own value in an expression
      return c->error;
    }
    default: {
      if (int err = SkipParenthesised(c)) return err;
      ScriptEmitOpcode(ctx, 0xE3);
      ScriptEmitByte(ctx, code);
      if (mode == 2) ScriptEmitDrop(ctx, 1);
      return c->error;
    }
  }
}

struct NamedCompiler {
  const char* name;
  ScriptCompilerHandler handler;
};
const NamedCompiler kCompilers[] = {
    {"setTimer", CompileSetTimer},
    {"StartStopwatch", CompileStopwatch},
    {"ReadStopwatch_ms", CompileStopwatch},
    {"message", CompileMessage},
};

// Names are compared without regard to case. ScriptCompileHandlerArg uses this to keep a constant
// from being taken for a routine's name.
bool IsNamedConstant(const char* name) {
  for (int i = 0; i < ScriptIntConstantCount(); ++i)
    if (strcasecmp(ScriptIntConstants[i].name, name) == 0) return true;
  return false;
}

bool IsMainTableRow(const ScriptKeywordRow* row) {
  return row >= ScriptKeywordTable && row < ScriptKeywordTable + ScriptKeywordCount();
}

}  // namespace

const char* ScriptWakeReason() { return wakeReason; }

// Returns the current tick but gives 1 for 0, so a caller gets a nonzero time even as the clock
// wraps.
uint32_t ScriptNow() {
  TIM_UpdateTicks();
  uint32_t now = TIM_GetTicksLow();
  return now ? now : 1;
}

// 250 ms give 10000 ticks. Zero and negative times give 0, and longer times stop at INT32_MAX, the
// farthest a deadline can lie ahead and still compare as future by signed difference.
uint32_t ScriptMsToTicks(int64_t ms) {
  if (ms <= 0) return 0;
  int64_t ticks = ms * 40;
  if (ms > INT32_MAX / 40 || ticks > INT32_MAX) ticks = INT32_MAX;
  return uint32_t(ticks);
}

// Does nothing unless a wait is under way, so the last reason stays as it was. A null reason ends
// the wait but also keeps the old text.
void ScriptWakeUp(ScriptContext* ctx, const char* reason) {
  if (!ctx || !ctx->call.waiting) return;
  ctx->call.waiting = 0;
  ctx->call.word1 = 0;
  if (reason) std::snprintf(wakeReason, sizeof wakeReason, "%s", reason);
}

void ScriptServeWait(ScriptContext* ctx) {
  if (!ctx || !ctx->call.waiting) return;
  if (ctx->call.waitHandler == SCRIPT_WAIT_INET) {
    Inet_WaitHandler(ctx);   // it ends the wait itself, by its operation or its deadline
    return;
  }
  ctx->call.waitHandler = 0;   // an unknown handler: the wait can only end by its deadline
  uint32_t now = ScriptNow();
  if (int32_t(now - ctx->call.waitDeadline) < 0) return;
  // A wait of 60,000,000 ms first gets a deadline about 53.7 million ms ahead; when that comes,
  // some 6.3 million ms are left and the deadline is set again. ScriptMsToTicks limits each
  // stretch, so this works for any remaining time.
  if (ctx->call.word1 > 0) {
    const int64_t left = int64_t(ctx->call.word1) - MsSinceLastWait(ctx);
    if (left > 0) {
      ctx->call.waitDeadline = now + ScriptMsToTicks(left);
      return;
    }
  }
  ScriptWakeUp(ctx, "WaitTimeout");
}

// Marks due timers as pending but calls nothing and clears nothing; that is left to
// ScriptDispatchTimers. A timer without a handler is advanced too, yet does not count as due.
int ScriptTimersDue(ScriptContext* ctx) {
  if (!Runnable(ctx)) return 0;
  uint32_t now = ScriptNow();
  int due = 0;
  uint32_t link = ctx->timerList;
  for (int links = 0; links < kMaxTimerLinks; ++links) {
    tTimer* t = TimerAt(link);
    if (!t) break;
    AdvanceTimer(t, now);
    if (t->pending && t->handler) due = 1;
    link = t->next;
  }
  return due;
}

// Returns the tick at which to look again: the earliest due time of a running timer, but at most
// 2000 ticks (50 ms) ahead.
uint32_t ScriptDispatchTimers() {
  uint32_t now = ScriptNow();
  uint32_t nextDue = now + 2000;
  ScriptContext* ctx = Script_Context();
  if (!ctx || !ctx->compiled || !ctx->running) return nextDue;
  uint32_t link = ctx->timerList;
  int links = 0;
  while (link) {
    tTimer* t = TimerAt(link);
    if (!t || ++links > kMaxTimerLinks) {
      LogMessage(63, "HandleScriptTimerEvents: linked list of timers corrupted ?");
      break;
    }
    AdvanceTimer(t, now);
    // While another event is being handled or a completion is still open, the timer stays pending
    // and a later pass takes it up. There is room for only one completion argument in ctx->call.
    if (t->pending && t->handler && CurrentEventKind() == 0 && ctx->call.completionCallback == 0) {
      const ScriptSymbol* handler = TimerHandler(ctx, t);
      if (handler) {
        ScriptStackCell arg{};
        arg.value.type = kTimerRawPtr;
        arg.value.payload = link;
        arg.owner = OWNER_UNKNOWN;
        HandleEvent(nullptr, handler, &arg, 1, SEK_TIMER, 1);
      }
      // The handler may have freed the timer or moved things in the heap, so the address is
      // resolved again before the timer is touched. If it is gone, its next link is gone with it
      // and the walk ends.
      if ((t = TimerAt(link)) == nullptr) break;
      t->pending = 0;
    }
    if (t->running && int32_t(t->ts_next - nextDue) < 0) nextDue = t->ts_next;
    link = t->next;
  }
  return nextDue;
}

// Takes an object out of the open completion and out of the call states saved on the stack, so
// that a completion run later does not act on it. With the argument at 0, TimerAt gives null and
// Script_RunCompletion changes no timer. Returns 1 when something was cleared.
int ScriptForgetCompletionArg(ScriptContext* ctx, uint32_t object) {
  if (!ctx || !object) return 0;
  int cleared = 0;
  if (ctx->call.completionArg == object) {
    ctx->call.completionArg = 0;
    cleared = 1;
  }
  for (uint32_t i = 0; i < ctx->depth && i < SCRIPT_STACK_CELLS; ++i) {
    const ScriptStackCell& c = ctx->stack[i];
    if (c.value.type != ST_EXCONTEXT) continue;
    auto* ex = static_cast<ExContext*>(ScriptSpace_Span(c.value.payload, sizeof(ExContext)));
    if (ex && ex->call.completionArg == object) {
      ex->call.completionArg = 0;
      cleared = 1;
    }
  }
  return cleared;
}

void Script_RunCompletion(uint32_t callback, ScriptContext*, int32_t handlerMarker, int32_t result, uint32_t arg) {
  if (callback != SCRIPT_COMPLETION_EVENT) return;
  // A timer handler's result decides its timer: nonzero keeps it (expired cleared), 0 stops it.
  if (handlerMarker == SEK_TIMER)
    if (tTimer* t = TimerAt(arg)) {
      if (result) t->expired = 0;
      else t->running = 0;
    }
}

void Script_CallPendingCompletion() {
  ScriptContext* ctx = Script_Context();
  if (!ctx || !ctx->call.completionCallback) return;
  uint32_t callback = ctx->call.completionCallback;
  // Cleared before the completion runs, so it is taken once only. The result passed is 0, which
  // stops the timer when the completion belongs to a timer handler.
  ctx->call.completionCallback = 0;
  Script_RunCompletion(callback, ctx, ctx->call.handlerMarker, 0, ctx->call.completionArg);
  ctx->call.completionArg = 0;
}

// Accepts a reference to a timer variable, whose value holds the address, or a raw timer pointer,
// which is the address. Gives 0 for anything else and for an address that no longer holds a timer.
uint32_t ScriptTimerOfCell(const ScriptStackCell* cell) {
  if (!cell) return 0;
  uint32_t type = cell->value.type & ~STF_ENCODING;
  uint32_t address = 0;
  if (type == kTimerRef || type == STF_REF) {   // a reference names its target's type, or only the value does
    const ScriptValue* v = Script_ValueAt(cell->value.payload);
    if (v && (v->type & ~STF_ENCODING) == ST_TIMER) address = v->payload;
  } else if (type == kTimerRawPtr) {
    address = cell->value.payload;
  }
  if (!address || !IsValidScriptPointer(address)) return 0;
  return TimerAt(address) ? address : 0;
}

// Accepts a code address, or a string naming a routine, looked up at each call. An integer gives
// null with *bad at 0, meaning no handler; an unknown name or another type gives null with *bad at
// 1.
const ScriptSymbol* ScriptHandlerOfCell(ScriptContext* ctx, const ScriptStackCell* cell, int* bad) {
  if (bad) *bad = 0;
  if (!cell) return nullptr;
  uint32_t type = cell->value.type & ~STF_ENCODING;
  if (type == SCRIPT_CODEADDR) return ScriptFindProcByAddr(ctx, int32_t(cell->value.payload));
  if (type == ST_STRING) {
    const char* name = ScriptVal_Text(&cell->value);
    const ScriptSymbol* s = name ? FindSymbol(ctx, 0, name) : nullptr;
    if (s && SymbolIsProcOrFunc(s)) return s;
    if (bad) *bad = 1;
    return nullptr;
  }
  if (ScriptIsIntegerKind(ScriptBaseType(type))) return nullptr;
  if (bad) *bad = 1;
  return nullptr;
}

int ScriptCompileHandlerArg(ParseContext* c) {
  ScriptSkip(c);
  const char* start = c->cursor;
  char name[SCRIPT_IDENT_MAX + 1];
  if (INTP_IsIdentStart(static_cast<unsigned char>(*start)) && ReadScriptIdentifier(c, name, nullptr)) {
    ScriptSkipBlanks(c);
    uint32_t type = 0;
    int32_t ref = -1;
    // A bare name counts as a routine only when a comma or closing bracket follows and it is no
    // variable, keyword or constant. In setTimer(t, 100, tick) the name tick is pushed as a
    // string; tick + 1 goes back to the start and compiles as an expression.
    bool variable = ScriptVariableType(c, name, &type, &ref) != 0;
    if ((*c->cursor == ',' || *c->cursor == ')') && !variable && !ScriptFindKeyword(name) &&
        !IsNamedConstant(name)) {
      // Routines may be declared after the call; the run time looks the name up.
      ScriptEmitPushString(c->script, name, 0x60);
      return c->error;
    }
    c->cursor = start;
  }
  return ArgExpression(c);
}

// The numbers must match what the compile side emits: CompileMessage writes 0xE3 itself, and
// CompileStopwatch tells start from read by 0x9E.
void ScriptWaits_Register(ScriptRunHandler t[256]) {
  t[0x9C] = RunWaitMs;
  t[0x9D] = RunWaitResume;
  t[0x99] = RunSetTimer;
  t[0x9E] = RunStartStopwatch;
  t[0x9F] = RunReadStopwatch;
  t[0xDC] = RunTime;
  t[0xE3] = RunMessage;
}

// Only rows of the main keyword table qualify, so a row of another table with the same name does
// not get one of these compilers. Null means that none is provided here for the keyword.
ScriptCompilerHandler ScriptWaits_CompilerFor(const ScriptKeywordRow* row) {
  if (!row || !row->name || !IsMainTableRow(row)) return nullptr;
  for (const NamedCompiler& n : kCompilers)
    if (strcasecmp(n.name, row->name) == 0) return n.handler;
  return nullptr;
}
