// script_debug_text.h — the debugger's words for addresses: which variable, stack cell, array element
// or struct member a pointer designates, and where a saved return address returns to.
// Every writer checks its buffer's size first (40 bytes at least for the pointer and return texts, 20
// for element texts) and writes nothing into a smaller one.
#pragma once
#include <cstdint>

#include "terminal/script/script_value.h"

struct ScriptContext;

// 1 when the pointer was described as valid; 0 for "NULL" without a value, "<not a pointer>",
// "<invalid ptr>", unnamed globals and too small a buffer.
int DescribeScriptPointer(ScriptContext* ctx, const ScriptValue* value, int size, char* buffer);
// style 0 "return_to_%d", 1 "return to line %d", 2 the editor's rich-text form. 1 when written.
int ReturnAddrToText(ScriptContext* ctx, int32_t codeOffset, int style, int size, char* buffer);
// Appends nothing but writes "[i][j]..." and ".member" for a byte offset into the data of a global slot
// of the given type. Returns 0.
int ScriptArrayIndexText(ScriptContext* ctx, uint32_t typeWord, int slot, int size, char* buffer, int32_t offset);
