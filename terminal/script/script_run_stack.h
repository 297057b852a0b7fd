// script_run_stack.h — run handlers of the instructions that push constants, literals, globals and
// frame cells, store into globals and frame cells, jump, skip declaration blocks and do nothing.
// Full-stack pushes raise 100 ("RPN stack overflow"), reference pushes 48; an empty stack raises 101.
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"
#include "terminal/script/script_value.h"

// Puts this module's handlers into a 256-entry table indexed by opcode.
void ScriptRunStack_Register(ScriptRunHandler* table);

int ScriptStack_PushConstInt(ScriptContext* ctx, int32_t value);
int ScriptStack_PushConstTyped(ScriptContext* ctx, int32_t value, uint32_t typeWord);
void ScriptMarkGlobalChanged(int slot);
void ScriptMarkGlobalChangedAt(uint32_t address);
// Truth value of a cell for the conditional jumps: 1 true, 0 false, -1 a type without one.
int ScriptVal_Truth(const ScriptValue* v);
