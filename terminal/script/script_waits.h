// script_waits.h — the script's waits (wait_ms, wait_resume and the wait service of the slice), its
// periodic timers (setTimer and the context's timer list), the stopwatches, the time and message
// functions, and the completion callbacks of handlers that outside callers ran.
// Rules a caller must know: times are firmware-clock ticks (25 us) compared as signed differences, a
// clock reading of 0 counts as 1; milliseconds become ticks in 64 bits, clamped, so a large value
// never wraps. A timer list walk stops after 102 links.
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"
#include "terminal/script/script_value.h"

struct ScriptContext;
struct ScriptSymbol;
struct ParseContext;

// The timer record (script type 33, 28 bytes) in script memory.
struct tTimer {
  uint32_t period_ticks;
  uint32_t handler;     // code offset + 1 of the handler function, 0 none
  uint8_t expired;
  uint8_t running;
  uint8_t pending;
  uint8_t spare;
  uint32_t user[2];     // anytype: type word, payload
  uint32_t next;        // next timer of the context's list, 0 end
  uint32_t ts_next;
};
static_assert(sizeof(tTimer) == 28, "tTimer is 28 bytes");

// Completion callback handles (ScriptCallState::completionCallback).
constexpr uint32_t SCRIPT_COMPLETION_EVENT = 1;   // an event handler: timer flags by the result
constexpr uint32_t SCRIPT_COMPLETION_CAN = 2;     // a CAN handler: only forgets its argument
constexpr uint32_t SCRIPT_COMPLETION_DISPLAY = 3; // a call from the display: the result cell is handed over

// The reason the last wait ended ("WaitTimeout", "WaitResume", "HandleEvent", ...), for the debugger.
const char* ScriptWakeReason();
// The firmware clock, refreshed, with 0 read as 1.
uint32_t ScriptNow();
// Milliseconds as firmware ticks: 64-bit product clamped to 0..INT32_MAX.
uint32_t ScriptMsToTicks(int64_t ms);

int ScriptTimersDue(ScriptContext* ctx);
// The timer dispatch of the event pass: advances due timers and runs the pending ones' handlers
// through the event dispatcher. Returns the next due time (at most 50 ms ahead of now).
uint32_t ScriptDispatchTimers();
int ScriptForgetCompletionArg(ScriptContext* ctx, uint32_t object);
// The timer record a cell designates (a reference to a tTimer value or a raw pointer to one), else 0.
uint32_t ScriptTimerOfCell(const ScriptStackCell* cell);

void ScriptWaits_Register(ScriptRunHandler table[256]);
// Compile handlers of setTimer, StartStopwatch, ReadStopwatch_ms and message; null for other rows.
using ScriptCompilerHandler = int (*)(ParseContext* c, const ScriptKeywordRow* row);
ScriptCompilerHandler ScriptWaits_CompilerFor(const ScriptKeywordRow* row);
// A handler argument as the run time resolves it: a plain name becomes its text (the symbol is
// looked up when the call runs), anything else is compiled as an expression.
int ScriptCompileHandlerArg(ParseContext* c);
// The procedure a handler cell names: a code address or a name; null for an int (none). *bad is set
// for any other cell.
const ScriptSymbol* ScriptHandlerOfCell(ScriptContext* ctx, const ScriptStackCell* cell, int* bad);
