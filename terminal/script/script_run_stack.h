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
// The text a record (a value's or a member's type word and element count) addresses at `address`:
// a string gives its text, its encoding bits and the greatest length to look at (the heap block's
// capacity, else the text's length); a byte or char array member of at least 2 elements gives the
// address, encoding 0 and count - 1. Returns 0 (text null, length 0) for anything else.
int ScriptVal_GetText(uint32_t typeWord, int32_t count, uint32_t address, const char** text, uint32_t* encoding,
                      int32_t* length);
// Truth value of a cell for the conditional jumps: 1 true, 0 false, -1 a type without one.
int ScriptVal_Truth(const ScriptValue* v);
