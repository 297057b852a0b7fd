// script_value_text.h — text cursors that never write past a given end, and the texts of values that
// lie at an address (members, elements, pointed-to variables) and of struct member lists.
// A cursor is the current end of a zero-terminated text; `end` is one past the last usable byte.
// Every operation keeps the text terminated and moves the cursor past what it wrote.
#pragma once
#include <cstdint>

#include "terminal/script/script_types.h"

struct ScriptContext;

int CursorAppendText(char** cursor, const char* end, const char* text);
int CursorAppendChar(char** cursor, const char* end, char c);
int CursorAppendInt(char** cursor, const char* end, int32_t value, int width);
int CursorAppendUInt(char** cursor, const char* end, uint32_t value, int width);
int CursorSkipToEnd(char** cursor, const char* end);
int CursorPrintf(char** cursor, const char* end, const char* format, ...) __attribute__((format(printf, 3, 4)));
char* PadWithBlanks(char* buffer, int n);
void CodeAddrToText(int32_t codeAddress, char* buffer, int size);
void ScriptFmt_PointedValue(char** cursor, const char* end, ScriptContext* ctx, uint32_t address, uint32_t pointerType,
                            int flags);
int ScriptFmt_StructMembers(char** cursor, const char* end, ScriptContext* ctx, uint32_t instance,
                            const ScriptTypeDesc* desc, int flags);
