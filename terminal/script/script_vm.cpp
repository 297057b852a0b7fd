// script_vm.cpp — the execution slice: the dispatch table of the opcodes and ScriptRunSlice, which
// hands the slice to the debug loop (script_vm_run.cpp) or the full-speed loop (script_vm_fast.cpp).
#include "terminal/script/script_vm.h"
#include "terminal/script/script_vm_fast.h"
#include "terminal/script/script_vm_run.h"

#include "terminal/script/script_can.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_console.h"
#include "terminal/script/script_libraries.h"
#include "terminal/script/script_run_access.h"
#include "terminal/script/script_run_arith.h"
#include "terminal/script/script_run_conv.h"
#include "terminal/script/script_run_flow.h"
#include "terminal/script/script_run_stack.h"
#include "terminal/script/script_trace_component.h"
#include "terminal/script/script_value_funcs.h"
#include "terminal/script/script_waits.h"
#include "terminal/host/sim_host.h"

namespace script_vm_detail {
ScriptRunHandler RunTable[256];
uint8_t FastTable[256];
uint32_t RunTableGeneration = 0;
}  // namespace script_vm_detail

namespace {
using script_vm_detail::FastTable;
using script_vm_detail::RunTable;

bool RunTableBuilt = false;

// Opcodes the full-speed loop runs in place for plain int (and float) cells. Each case does exactly what
// the opcode's handler does on that path; any other cell type, a full or short stack, an out-of-range
// slot or jump target hands the instruction, untouched, to the handler, which also raises the errors.
constexpr uint8_t FastOpcodes[] = {
  0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0x14, 0x13, 0x16, 0x15, 0x40, 0x41, 0x42, 0x43, 0x4A, 0x4B, 0x44, 0x45, 0x46,
  0x47, 0x4C, 0x4D, 0x24, 0x25, 0x26, 0x28, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x04, 0x96, 0x06, 0x83, 0x94,
  0x91, 0x78, 0x70, 0x74, 0x73, 0x77, 0x71, 0x72, 0x75, 0x76, 0x87, 0x97, 0x8F, 0xAB, 0x17, 0x18,
  0x60, 0x61, 0x62, 0x63,
};

void EnsureRunTable() {
  if (!RunTableBuilt) ScriptBuildRunTable();
}

ScriptContext* ContextOf(ScriptExecState* st) {
  if (!st || st->context != SCRIPT_SPACE_CONTEXT) return nullptr;
  return GetScriptContext();
}

}  // namespace

using script_vm_detail::ApplyPendingMode;
using script_vm_detail::RunDebug;
using script_vm_detail::RunFullSpeed;
using script_vm_detail::RunTableGeneration;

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
  ScriptValueFuncs_Register(own);
  ScriptWaits_Register(own);
  ScriptCan_Register(own);
  ScriptLibs_Register(own);
  for (int op = 0; op < 256; ++op) {
    const ScriptKeywordRow* row = ScriptOpcodeRow(uint8_t(op));
    if (row == none || !row) RunTable[op] = ScriptRunNotImplemented;
    else if (own[op]) RunTable[op] = own[op];
    else RunTable[op] = row->run ? row->run : ScriptRunNotImplemented;
    FastTable[op] = 0;
  }
  // The loop runs an opcode in place only while its slot holds the very handler the case copies; any
  // other handler (a row's own, a later module's) is always called.
  ScriptRunHandler copied[256] = {};
  ScriptRunStack_Register(copied);
  ScriptRunArith_Register(copied);
  ScriptRunFlow_Register(copied);
  ScriptRunAccess_Register(copied);
  for (uint8_t op : FastOpcodes)
    if (copied[op] && RunTable[op] == copied[op]) FastTable[op] = 1;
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
  // What the script writes into display variables, also through the interpreter, is the script's.
  DataWriterScope writer(DATA_WRITER_SCRIPT);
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
