// script_events.h — the one door through which the runtime calls the script's event handlers
// (OnKeyDown, OnPenDown, OnControlEvent, OnPageEnter ...) and the runner of the script's main
// procedure. A handler runs in slices with a 500 ms deadline; while one runs, deferrable events wait
// in a queue of three and are run one per event pass. Every refusal returns 0.
#pragma once
#include <cstdint>

struct InputMessage;
struct ScriptSymbol;
struct ScriptStackCell;

// ScriptEventKind: handler kinds (0 and 1 "other"; 1 also means: derive the kind from the message).
enum ScriptEventKind : int {
  SEK_OTHER = 0, SEK_FROM_MESSAGE = 1, SEK_CALL_FROM_DISPLAY = 2, SEK_KEY_DOWN = 3, SEK_KEY_UP = 4,
  SEK_KEY_MATRIX = 5, SEK_ENCODER_BUTTON = 6, SEK_ENCODER_DELTA = 7, SEK_PEN_DOWN = 8, SEK_PEN_UP = 9,
  SEK_PEN_MOVE = 10, SEK_GESTURE = 11, SEK_ERASE_BACKGROUND = 12, SEK_PAGE_LOADED = 13, SEK_PAGE_ENTER = 14,
  SEK_PAGE_QUIT = 15, SEK_PAGE_UPDATE = 16, SEK_SYSTEM_SHUTDOWN = 17, SEK_CONTROL_EVENT = 18,
  SEK_VKEY_EVENT = 19, SEK_HTTP_GET = 20, SEK_HTTP_POST = 21, SEK_CAN_RECEIVE = 22, SEK_TIMER = 23,
  SEK_SET_FOCUS = 24, SEK_KILL_FOCUS = 25, SEK_TABLE_CLICK = 26, SEK_TABLE_SCROLL = 27, SEK_SELECT_CELL = 28,
  SEK_GET_CELL_TEXT = 29, SEK_GET_EDIT_TEXT = 30, SEK_SET_EDIT_TEXT = 31, SEK_KIND_COUNT = 33
};

// Control event codes.
constexpr int EV_KEY = 514, EV_CLICK = 515, EV_PEN_DOWN = 528, EV_PEN_UP = 529, EV_PEN_MOVE = 8210,
              EV_BEGIN_EDIT = 8211, EV_END_EDIT = 8212, EV_CHAR = 258;

int  HandleEvent(const InputMessage* msg, const ScriptSymbol* handler, ScriptStackCell* args, int deferrable,
                 int kind, int count);
int  HandleControlEvent(int code, int controlId, int param1, int param2);
int  EventBlockReason();   // 0 events can run, else the first reason (1..11)
void RunDeferredEvent();
int  RunScriptMain(int tickLimit);
// 1 while script code runs (the main procedure, an event or other handler, a display call): what
// it calls acts for the script.
int  Script_Executing();
void DeferredEvents_Clear();
int  DeferredEvents_Count();

// How HandleEvent read a message: the handler kind and arguments it derived (for the tool and tests).
struct EventCall {
  int kind;
  int count;
  int32_t args[4];
  const char* name;   // handler name by kind or special name, null when none
  const ScriptStackCell* cells;   // explicit argument cells, or null: then args hold the values
};
EventCall DeriveEventCall(const InputMessage* msg, int kind);

// The one way an outside caller runs a script handler (events, timers, CAN frames): the handler is
// nested into the running script with its own saved state and runs in slices of 500 instructions for
// at most 500 ms. Returns the handler's result with *returned set, or 0 while it has not returned (an
// error stops the script; a handler past its deadline stays suspended and completes later).
struct ScriptContext;
struct HandlerCallSpec {
  int kind;                    // handler marker (ScriptEventKind; 22 for CAN handlers)
  int callerCode;              // 1 events and timers, 14 CAN handlers
  const char* wakeReason;
  const char* name;            // for the error and time-out texts; null: the handler's name
  const char* timeoutFormat;   // "Event-Handler timed out : %s" ...
  uint32_t completion;         // completion callback handle, 0 none
  uint32_t completionArg;
};
// Whether the script stands at a run-time error that no pass has cleared: it belongs to the place
// where the script stopped, so no handler starts on it (its first slice would end at once with that
// error and tell it as the handler's); the main pass tells it again.
int Script_ErrorStands(ScriptContext* ctx);
// Pushes the handler's arguments, last first; 0 when one does not fit its parameter.
using HandlerArgPusher = int (*)(ScriptContext* ctx, const ScriptSymbol* handler, void* user);
int ScriptCallHandler(ScriptContext* ctx, const ScriptSymbol* handler, const HandlerCallSpec& spec, int argCount,
                      HandlerArgPusher push, void* user, int* returned);
// As HandleEvent; *returned tells whether the handler ran to its end.
int HandleEventWithStatus(const InputMessage* msg, const ScriptSymbol* handler, ScriptStackCell* args, int deferrable,
                          int kind, int count, int* returned);

// The handler currently running (0 none); cleared when the run time reports its return.
int  CurrentEventKind();
void EventHandlerReturned();
