// script_context.h — the script's one context with its 256-cell value stack, the 512 global variable
// slots, the run-time area, the pointer checks and the saving and restoring of the execution state.
// Everything lives in the script address space (script_space.h); addresses are script-space offsets.
// Pushes fail when the stack holds 256 cells; a failing operation raises its script error on the
// context (or returns the code where so documented) and never follows an unchecked address.
#pragma once
#include <cstdint>

#include "terminal/script/script_space.h"
#include "terminal/script/script_value.h"

// The part of the context saved by PushContext and restored by ScriptRestoreContext as one block.
// Callbacks are kept as handles (0 none) of the run time's handler tables, never as host pointers.
struct ScriptCallState {
  int32_t waiting;
  int32_t waitKind;               // 0 timed wait_ms, 1 yielding wait_ms, 11/12/13 internet waits
  uint32_t waitDeadline;          // firmware clock
  int32_t word1;
  uint32_t waitStopwatch[2];      // 64 bits, units of 10 us
  int32_t word2;
  char waitingFunction[16];
  uint32_t waitObject;
  uint32_t waitHandler;
  int32_t initDone;
  int32_t mainEnded;
  int32_t continueFlag;
  int32_t callerCode;             // 1 main loop and handlers, 13 calls from the display
  int32_t word3;
  int32_t handlerMarker;          // > 0 while an event handler runs
  uint32_t handlerDeadline;
  int32_t handlerResult;
  int32_t word4;
  uint32_t completionCallback;
  uint32_t completionArg;
  int32_t frameBase;              // first cell of the current procedure's locals
  int32_t words[4];
};
static_assert(sizeof(ScriptCallState) == 116, "call state is 116 bytes");

// Script type 32: a saved execution state, held in a heap block owned by the stack.
struct ExContext {
  uint32_t codePtr;
  uint32_t position;
  uint32_t execState;
  uint32_t zero;
  ScriptCallState call;
  uint32_t depth;
};
static_assert(sizeof(ExContext) == 136, "ExContext is 136 bytes");

struct ScriptExecState {
  uint32_t sourceCursor;   // owned by the compiler
  int32_t resultCode;      // FwErrorCode: 0 ok, 1 late return from handler, 126 breakpoint, else an error
  int32_t errorLine;
  uint32_t context;        // offset of the ScriptContext
};

struct ScriptContext {
  uint32_t codePtr;        // program counter (offset); the write pointer while compiling
  uint32_t codeStart;
  uint32_t depth;          // used stack cells
  uint32_t position;
  uint32_t codeSize;
  int32_t compilePass;
  int32_t currentLine;
  int32_t word1;
  char errorText[44];
  int32_t statementFlags;
  int32_t returnKind;
  int32_t accessMode;      // 0 read as a function, 1 write, 2 call as a procedure
  int32_t firstOpcode;
  int32_t lastOpcode;
  ScriptCallState call;
  ScriptStackCell stack[SCRIPT_STACK_CELLS];
  uint32_t keywordRow;
  uint32_t subKeywordCall[8];
  int32_t compiled;
  int32_t secondPass;
  uint32_t keywordRows[2];
  int32_t debug;
  int32_t running;
  int32_t stopped;
  int32_t breakFlag;
  uint32_t stackPeak;
  uint32_t lineCodeStart;
  uint32_t nextLineCodeStart;
  int32_t pendingRunMode;
  int32_t stepDepthMark;
  int32_t callList[40];
  int32_t callCount;
  int32_t reserved;
  uint32_t execState;      // offset of the ScriptExecState
  uint32_t timerList;
  int32_t canStringFormat;
  int32_t canTimeOffset;
  uint8_t lastByte;
};
static_assert(sizeof(ScriptContext) <= SCRIPT_SPACE_CONTEXT_SIZE, "the context fits its region");

struct ScriptGlobalSlot {
  ScriptValue value;
  uint32_t declaredType;   // 0: takes the type of each value stored
  int32_t kind;            // 0 free, 1 variable, 3 array
  uint32_t flags;          // bit 3 noinit: survives an application reset
  char name[44];           // at most 40 characters, empty for a free slot
  int32_t watchIndex;      // row of the debugger's variable view, -1 not shown
};
static_assert(sizeof(ScriptGlobalSlot) == SCRIPT_GLOBAL_SLOT_SIZE, "global slot size");

enum ScriptMemRegion { SMR_UNKNOWN = 0, SMR_HEAP = 1, SMR_CODE = 2, SMR_STACK = 3, SMR_GLOBAL = 4,
                       SMR_DISPLAY_DEFS = 5, SMR_DISPLAY_VALUES = 6, SMR_POINTABLE = 7 };

ScriptContext* GetScriptContext();
ScriptExecState* Script_ExecState();
ScriptGlobalSlot* Script_GlobalSlot(int index);     // null outside 0..511
ScriptGlobalSlot* Script_DummySlot();
inline uint32_t Script_SlotOffset(int index) { return SCRIPT_SPACE_GLOBALS + uint32_t(index) * SCRIPT_GLOBAL_SLOT_SIZE; }
uint32_t Script_CellOffset(const ScriptContext* ctx, int index);
// The value at an offset when the offset is a valid place for a ScriptValue; else null.
ScriptValue* Script_ValueAt(uint32_t offset);

// Module flags read and cleared by the debugger views.
extern int ScriptStackChanged, ScriptGlobalsChanged, ScriptWatchedGlobalChanged;
extern uint32_t ScriptGlobalExecOffset;
void Script_MarkGlobalChanged(int slot);
uint32_t Script_ErrorFlags();

// Value stack.
int ScriptStack_PushInt(ScriptContext* ctx, int32_t value);
int ScriptStack_PushFloat(ScriptContext* ctx, uint32_t floatBits);
int ScriptStack_PushFloatValue(ScriptContext* ctx, double value);   // rounded to a float
int ScriptStack_PushDouble(ScriptContext* ctx, double value);
int ScriptStack_PushString(ScriptContext* ctx, const char* text, uint32_t typeBits);
int ScriptStack_PushRef(ScriptContext* ctx, uint32_t valueAddress, int32_t owner);
int ScriptStack_PushRawPointer(ScriptContext* ctx, uint32_t type, uint32_t address, int32_t owner);
int ScriptStack_PushTyped(ScriptContext* ctx, uint32_t typeWord, uint32_t payload);
int ScriptStack_PushCodeAddr(ScriptContext* ctx, uint32_t codeOffset);
int ScriptStack_PushStruct(ScriptContext* ctx, uint32_t typeWord, uint32_t source);
int ScriptStack_PushDefault(ScriptContext* ctx, uint32_t typeWord);
int ScriptStack_PushFromMemory(ScriptContext* ctx, uint32_t typeWord, uint32_t address);
ScriptStackCell* ScriptStack_PushEmpty(ScriptContext* ctx);
void ScriptStack_Drop(ScriptContext* ctx);
void ScriptStack_DropN(ScriptContext* ctx, int n);
void ScriptStack_Clear(ScriptContext* ctx);
int ScriptStack_PopInt(ScriptContext* ctx, int32_t* out);
int ScriptStack_PopFloat(ScriptContext* ctx, float* out);
int ScriptStack_PopDouble(ScriptContext* ctx, double* out);
int32_t ScriptStack_PopCodeAddr(ScriptContext* ctx);
int ScriptStack_PopIntPointer(ScriptContext* ctx, uint32_t* address);
int ScriptStack_PopIntOrPointer(ScriptContext* ctx, int32_t* out, uint32_t* address);
int ScriptStack_PopString(ScriptContext* ctx, char* buffer, int size, uint32_t* encodingBits);
int ScriptStack_PopStringAs(ScriptContext* ctx, char* buffer, int size, uint32_t wantedEncodingBits);
int ScriptStack_PeekInt(ScriptContext* ctx, int n, int32_t* out);
int ScriptStack_PeekFloat(ScriptContext* ctx, int n, float* out);
ScriptStackCell* ScriptStack_Top(ScriptContext* ctx, int n = 0);   // n cells below the top, null beyond
ScriptValue* ScriptVarAddress(ScriptContext* ctx, uint32_t varRef);

int PushContext(ScriptContext* ctx);
int ScriptRestoreContext(ScriptContext* ctx);

// Pointer checks.
int IsValidScriptPointer(uint32_t address);
int ScriptRt(ScriptContext* ctx, uint32_t address);
uint32_t ScriptChk(uint32_t address, uint32_t typeWord);
const char* ScriptMemRegionName(int region);

int ScriptReportNonFatal(int kindBit, const char* text);
int ScriptHasRoomForCanPoll(ScriptContext* ctx);
void CountUsedGlobalVars(int* used, int* total);

// Run-time reset of the stores: the first clears everything; later ones free what the stack owned,
// keep the noinit variables (moved down in order) and release all other slots.
void ScriptResetStores();
