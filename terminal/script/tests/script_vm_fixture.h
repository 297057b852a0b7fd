// Hand-assembled bytecode for the virtual machine tests: an assembler over the code emitter, and a
// fixture with an empty store, code space and text screen.
#pragma once
#include "terminal/script/tests/script_fixture.h"
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/display/text_screen.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_vm.h"

// Reference word of the frame cell at a signed offset from the frame base.
inline uint32_t FrameRef(int32_t offset) { return 0x8000u | (uint32_t(offset) & 0x7FFFu); }

struct Asm {
  ScriptContext* ctx;
  uint32_t Here() const { return ctx->codePtr - ctx->codeStart; }
  void Line(int l) { ctx->currentLine = l; }
  void Op(int o) { ScriptEmitOpcode(ctx, o); }
  void Int(int32_t v) { ScriptEmitPushInt(ctx, v); }
  void Float(float v) {
    int32_t bits;
    memcpy(&bits, &v, 4);
    Op(0xC5);
    ScriptEmitInt32(ctx, bits);
  }
  void Double(double v) {
    Op(0xC6);
    ScriptEmitBytes(ctx, &v, 8);
  }
  void Str(const char* text, int opcode = 0x60) { ScriptEmitPushString(ctx, text, opcode); }
  void Typed(uint32_t type, uint32_t value) {
    Op(0x66);
    ScriptEmitInt32(ctx, int32_t(type));
    ScriptEmitInt32(ctx, int32_t(value));
  }
  void Push(uint32_t ref) { ScriptEmitPushVar(ctx, ref, 0); }
  void Pop(uint32_t ref) { ScriptEmitPopVar(ctx, ref); }
  // An instruction with a 24-bit operand; returns the operand's offset for patching.
  uint32_t Op24(int o, uint32_t target = 0) {
    Op(o);
    uint32_t at = Here();
    ScriptEmitInt24(ctx, int32_t(target));
    return at;
  }
  void Patch(uint32_t at, uint32_t target) { ScriptPatch24(ctx, int32_t(at), int32_t(target)); }
  void Print(int n) {
    Int(n);
    Op(0xAA);
  }
  // for v = start to end step s ... next: returns {exit operand, increment start} for Next.
  struct Loop {
    uint32_t exitAt, increment, ref;
  };
  Loop For(uint32_t ref, int32_t start, int32_t end, int32_t step) {
    Int(start);
    Pop(ref);
    uint32_t jumpAt = Op24(0x04);
    uint32_t increment = Here();
    Int(step);
    Push(ref);
    Op(0x24);
    Pop(ref);
    Patch(jumpAt, Here());
    Int(end);
    Int(step);
    Op(0x91);
    ScriptEmitInt16(ctx, int32_t(ref));
    uint32_t exitAt = Here();
    ScriptEmitInt24(ctx, 0);
    return {exitAt, increment, ref};
  }
  void Next(const Loop& l) {
    Op24(0x04, l.increment);
    Patch(l.exitAt, Here());
  }
  // proc/func header with its 16-bit length patched by End.
  uint32_t Proc(bool func) {
    uint32_t at = Here();
    Op(func ? 0x74 : 0x70);
    ScriptEmitInt16(ctx, 0);
    return at;
  }
  void End(uint32_t header, bool func) {
    ScriptPatch16(ctx, int32_t(header + 1), int32_t(Here() - header));
    Op(func ? 0x75 : 0x71);
  }
  // Call with a result cell, the arguments (pushed by `args`), the count; drops count and arguments.
  template <class F>
  void Call(uint32_t target, int argc, F args) {
    Int(0);
    args();
    Int(argc);
    Op24(0x77, target);
    ScriptEmitDrop(ctx, argc + 1);
  }
};

class ScriptVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptResetRuntime();
    ctx = GetScriptContext();
    ScriptResetStoresAtPowerOn();   // a noinit global an earlier test compiled keeps no type here
    ScriptHeap_Reset();
    ScriptCodeReset(ctx);
    for (int l = 0; l < SCRIPT_LINE_MAP_SIZE; ++l) ScriptLineMapEntryAt(l)->runFlags = 0;
    st = Script_ExecState();
    st->resultCode = 0;
    ctx->call = ScriptCallState{};
    ctx->debug = ctx->running = ctx->stopped = ctx->breakFlag = 0;
    ctx->pendingRunMode = 0;
    ctx->callCount = 0;
    ctx->currentLine = 0;
    ctx->lineCodeStart = ctx->nextLineCodeStart = 0;
    ctx->compiled = 1;
    TextScreen_Reset();
    a.ctx = ctx;
  }
  // Ends the assembly: an end_script, program counter to the start.
  void Finish() {
    a.Op(0x09);
    ctx->codePtr = ctx->codeStart;
    ctx->currentLine = -1;
    ctx->running = 1;
  }
  // Runs slices of 500 until the main program ends or fails; the result code.
  int Run(int maxSlices = 100000) {
    for (int i = 0; i < maxSlices; ++i) {
      int r = ScriptRunSlice(st, 500, 1);
      if (r) return r;
      if (ctx->call.mainEnded || !ctx->running) return 0;
    }
    return -1;
  }
  std::string Screen(int lines = 5) {
    std::string out;
    char row[128];
    for (int l = 0; l < lines; ++l) {
      TextScreen_LineText(l, row, sizeof row);
      out += row;
      out += '\n';
    }
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
  }
  ScriptValue* Global(int slot, uint32_t declared = 0) {
    ScriptGlobalSlot* s = Script_GlobalSlot(slot);
    s->kind = 1;
    s->declaredType = declared;
    s->value.type = declared;
    return &s->value;
  }
  // The slot of a global by its name (null when no slot has it).
  static ScriptGlobalSlot* Named(const char* name) {
    for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i)
      if (strcmp(Script_GlobalSlot(i)->name, name) == 0) return Script_GlobalSlot(i);
    return nullptr;
  }
  ScriptContext* ctx = nullptr;
  ScriptExecState* st = nullptr;
  Asm a{};
};
