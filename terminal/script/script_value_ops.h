// script_value_ops.h — the only code that gives a script value its heap data or takes it away:
// release, setters, strings and their encodings, concatenation, change detection, conversion in place.
// Every operation that changes a value's type first releases the data the value owned (except
// ScriptVal_Init). New blocks carry the owner tag passed in.
#pragma once
#include <cstdint>

#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

int ScriptVal_NeedsDataBlock(uint32_t typeWord);
void ScriptVal_Init(ScriptValue* v, uint32_t typeWord);
void ScriptVal_Clear(ScriptValue* v);
void ScriptVal_Release(ScriptValue* v, int32_t* owner = nullptr);
void ScriptVal_SetInt(ScriptValue* v, int32_t value);
void ScriptVal_SetColor(ScriptValue* v, uint32_t value);
void ScriptVal_SetFloat(ScriptValue* v, uint32_t floatBits);
int ScriptVal_MakeDouble(ScriptValue* v, int32_t owner);
int ScriptVal_SetDouble(ScriptValue* v, double value);
int ScriptVal_SetString(ScriptValue* v, const char* text, uint32_t typeWord, int32_t owner);
int ScriptVal_SetStringN(ScriptValue* v, const char* text, uint32_t typeWord, int32_t owner, int32_t length);
int ScriptVal_MakeString(ScriptValue* v, int32_t capacity, int32_t owner);
int ScriptVal_ConvertEncoding(const ScriptValue* source, ScriptValue* dest, uint32_t typeWord);
// A string holds at most this many bytes; every reader of a string's text counts up to it.
constexpr int32_t SCRIPT_STRING_MAX = 32767;
// Appends right to left. 0 when the result would be longer than a string holds (or the memory for
// it is missing): left then stays as it was, and the caller tells the loss.
int ScriptVal_Concat(ScriptValue* left, const ScriptValue* right);
int ScriptVal_Differs(const ScriptValue* a, const ScriptValue* b);
int ScriptVal_ConvertInPlace(ScriptValue* v, uint32_t typeWord, int32_t owner);
void ScriptStruct_ReleaseMembers(uint32_t instance, const ScriptTypeDesc* desc);

// Element size of an array's element type word: 4 for references, else the descriptor size.
int32_t ScriptArray_ElementSize(uint32_t elementType);
// Number of elements of an array header: the product of the declared sizes above 0.
int32_t ScriptArray_Count(const tArrayHeader* h);
