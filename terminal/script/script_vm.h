// script_vm.h — the virtual machine's execution slice: runs at most n instructions of the compiled
// script on the one context, applies the debugger's run modes, tracks lines and stops at breakpoints
// only while the debug flag is set, and keeps the call list from which the debugger takes the scope.
// Rules for callers: every caller (main program, event handlers, display calls) runs the script only
// through ScriptRunSlice and reads its result (0 go on, 1 a handler returned, 126 breakpoint during a
// display call, else an error code). Run handlers read their operands at ctx->codePtr and move it past
// them; they never move it outside the written code (ScriptSetCodePointer checks every jump). At full
// speed the plain int/float cases of the hottest opcodes run inside the loop exactly as their handlers
// would; a handler that is not the virtual machine's own is always called.
#pragma once
#include <cstdint>

#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_keywords.h"

// Pending run modes.
enum ScriptRunMode : int32_t {
  SRM_NONE = 0, SRM_IDLE = 1, SRM_RUN_DEBUG = 2, SRM_HALT = 3, SRM_STEP_LINE = 4, SRM_STEP_INSTRUCTION = 5,
  SRM_STEP_OVER = 6, SRM_STEP_OUT = 7, SRM_RUN_FULL_SPEED = 9
};

int ScriptRunSlice(ScriptExecState* state, int n, int callerCode);
void ScriptSetRunMode(ScriptContext* ctx, int mode);
// The main program's pass for the main task: slices of 500 instructions for at most tickLimit
// firmware ticks (each slice counts at least one tick, so a virtual clock that stands still still
// ends the pass), ending early when the program waits, ends, stops, halts or breaks. An error stops
// the script (running flag off), is logged as "Script stopped: %s near line %d" and gives 0.
// 1 while the main program goes on normally, else 0.
int ScriptRunMain(int tickLimit);
ScriptContext* ScriptHandleLateReturn(ScriptContext* ctx);
// Toggles the breakpoint of a source line (0..9999) and returns whether it is now set. A mark takes
// effect at once: a set mark switches the script into the debugging mode, in which every slice (the
// main program's and each handler's) stops at the marks.
int ScriptToggleBreakpoint(int line);
// Whether any source line has a breakpoint.
int ScriptAnyBreakpoint();
int ScriptCurrentScope(ScriptContext* ctx);
void ScriptCheckStepOut(ScriptContext* ctx);

// Moves the program counter to code offset `offset` when it lies inside the written code, else raises
// 102 ("illegal code pointer") and leaves it. Returns the offset.
int32_t ScriptSetCodePointer(ScriptContext* ctx, int32_t offset);

// The handler the slice calls for an opcode: the virtual machine's own for every opcode whose keyword
// row exists, the row's handler otherwise (error 94 for opcodes without a row).
ScriptRunHandler ScriptRunHandlerOf(uint8_t opcode);
// Rebuilds the dispatch table from the opcode table (after BuildOpcodeTable).
void ScriptBuildRunTable();

// Call list.
void ScriptCallList_Push(ScriptContext* ctx, int procId);
void ScriptCallList_Pop(ScriptContext* ctx);

// Helpers of the run handlers. Operand readers take little-endian bytes.
inline uint32_t ScriptVm_U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline int32_t ScriptVm_S16(const uint8_t* p) { return int16_t(uint16_t(ScriptVm_U16(p))); }
inline uint32_t ScriptVm_U24(const uint8_t* p) { return ScriptVm_U16(p) | (uint32_t(p[2]) << 16); }
inline uint32_t ScriptVm_U32(const uint8_t* p) { return ScriptVm_U24(p) | (uint32_t(p[3]) << 24); }
inline ScriptGlobalSlot* ScriptVm_Slot(uint32_t slot) {
  return reinterpret_cast<ScriptGlobalSlot*>(ScriptSpaceArena + Script_SlotOffset(int(slot)));
}
inline void ScriptVm_MarkSlotChanged(const ScriptGlobalSlot* s) {
  ScriptGlobalsChanged = 1;
  if (s->watchIndex >= 0) ScriptWatchedGlobalChanged = 1;
}
inline ScriptExecState* ScriptVm_State(ScriptContext* ctx) {
  return static_cast<ScriptExecState*>(ScriptSpace_Span(ctx->execState, sizeof(ScriptExecState)));
}
inline uint32_t ScriptVm_CodeOffset(const ScriptContext* ctx) { return ctx->codePtr - ctx->codeStart; }
inline const uint8_t* ScriptVm_Operand(const ScriptContext* ctx) { return ScriptSpaceArena + ctx->codePtr; }
// True when n operand bytes at the program counter lie inside the written code.
inline bool ScriptVm_HasOperand(const ScriptContext* ctx, uint32_t n) {
  uint32_t at = ctx->codePtr - ctx->codeStart;
  return at <= ctx->codeSize && ctx->codeSize - at >= n;
}
// A new top cell (owner: the stack) or null after raising `fullError` when the stack is full.
inline ScriptStackCell* ScriptVm_Push(ScriptContext* ctx, int fullError) {
  uint32_t d = ctx->depth;
  if (d >= SCRIPT_STACK_CELLS) {
    ScriptRaiseError(ctx, fullError);
    return nullptr;
  }
  ScriptStackCell* c = &ctx->stack[d];
  ctx->depth = d + 1;
  c->value.type = 0;
  c->value.payload = 0;
  c->owner = OWNER_STACK;
  if (d + 1 > ctx->stackPeak) ctx->stackPeak = d + 1;
  ScriptStackChanged = 1;
  return c;
}
// Pushes a cell of that type and payload; false after raising `fullError` when the stack is full.
inline bool ScriptVm_PushValue(ScriptContext* ctx, int fullError, uint32_t type, uint32_t payload) {
  uint32_t d = ctx->depth;
  if (d >= SCRIPT_STACK_CELLS) {
    ScriptRaiseError(ctx, fullError);
    return false;
  }
  ScriptStackCell* c = &ctx->stack[d];
  c->value.type = type;
  c->value.payload = payload;
  c->owner = OWNER_STACK;
  ctx->depth = ++d;
  if (d > ctx->stackPeak) ctx->stackPeak = d;
  ScriptStackChanged = 1;
  return true;
}
// Removes the top cell, releasing what it owns.
inline void ScriptVm_DropTop(ScriptContext* ctx) {
  ScriptStackCell* c = &ctx->stack[ctx->depth - 1];
  if (c->value.type <= ST_FLOAT) --ctx->depth;
  else ScriptStack_Drop(ctx);
}
