// script_value_copy.h — copying and assigning script values, arrays and their elements, and the
// global variable slots. A copy never shares heap data with its source: arrays of strings or structs
// get their own element data, so every block has exactly one owner value.
// ScriptVal_Assign keeps the destination's type and converts into it; it logs but raises no error.
#pragma once
#include <cstdint>

#include "terminal/script/script_context.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

extern int ScriptLastAssignChanged;

struct ScriptArrayDecl {
  uint32_t elementType;
  int32_t size[3];
};

uint32_t ScriptVal_MakeByteArray(ScriptValue* v, int32_t n, int32_t owner);
int ScriptVal_CreateArray(ScriptContext* ctx, ScriptValue* v, uint32_t elementType, int32_t owner, int place,
                          const int32_t sizes[3]);
int ScriptVal_CopyArray(const ScriptValue* source, ScriptValue* dest, int32_t owner);
int ScriptVal_Copy(const ScriptValue* source, ScriptValue* dest, int32_t owner);
int ScriptVal_Assign(const ScriptValue* source, ScriptValue* dest, int32_t owner);
uint32_t ScriptVal_ArrayElementAddress(const ScriptValue* array, const int32_t* indices, int count,
                                       uint32_t* elementType);
int ScriptStruct_CopyMembers(uint32_t source, uint32_t dest, const ScriptTypeDesc* desc);

ScriptGlobalSlot* ScriptGlobal_FindFree(ScriptContext* ctx, int* index);
ScriptGlobalSlot* ScriptGlobal_FindOrCreate(ScriptContext* ctx, int scope, const char* name, int* index);
ScriptGlobalSlot* ScriptGlobal_SetValue(ScriptContext* ctx, ScriptGlobalSlot* slot, const ScriptValue* source,
                                        int32_t owner);
int ScriptGlobal_ConvertType(ScriptContext* ctx, ScriptGlobalSlot* slot, uint32_t typeWord, int32_t owner);
int ScriptGlobal_MakeArray(ScriptContext* ctx, ScriptGlobalSlot* slot, const ScriptArrayDecl* decl, int32_t owner);
