// script_mem.h — typed access to script memory: scalar reads with post-increment/decrement, copying
// pointed-to data out, typed store and load, array elements by three indices, single struct members,
// bit fields, and the member handlers of the built-in types tArrayHeader and anytype together with the
// array functions size, cap and len.
// Every address is a script-space offset (script_space.h). The helpers return 0 or a script error code
// (22 misaligned or invalid address, 11 type conflict, 41 no memory, 90 unsupported type, 94
// unsupported conversion, 110 anytype pointer) and leave raising it to the calling instruction; the
// member handlers raise 17, 49 and 129 themselves.
#pragma once
#include <cstdint>

#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

struct ScriptContext;

// A member's accessor: mode 0 pushes the member's value, 1 pops the value to store, 2 is a call.
using ScriptMemberHandler = int (*)(ScriptContext* ctx, const ScriptTypeMember* member, int mode, uint32_t address,
                                    uint32_t type);
inline ScriptMemberHandler ScriptMemberAccessor(const ScriptTypeMember* m) {
  return m ? reinterpret_cast<ScriptMemberHandler>(const_cast<void*>(m->accessor)) : nullptr;
}
// Argument count of the method call being handled (set before a mode-2 accessor runs).
extern int ScriptMethodArgCount;
int ScriptArrayHeader_Member(ScriptContext* ctx, const ScriptTypeMember* member, int mode, uint32_t address,
                             uint32_t type);
int ScriptAnytype_Member(ScriptContext* ctx, const ScriptTypeMember* member, int mode, uint32_t address,
                         uint32_t type);
int ScriptCanMsg_BitfieldMember(ScriptContext* ctx, const ScriptTypeMember* member, int mode, uint32_t address,
                                uint32_t type);

// Array functions (token 0 size, 1 cap, 2 len) on the array held by `array`; `write` after a write access.
int ScriptArray_Function(ScriptContext* ctx, int token, const ScriptValue* array, int write);

int32_t ScriptMem_ReadInt32(uint32_t address);
int ScriptMem_ReadScalar(uint32_t typeWord, int step, int32_t owner, ScriptValue* out, uint32_t address,
                         const ScriptTypeMember* member);
int ScriptMem_CopyOut(ScriptContext* ctx, uint32_t typeWord, uint32_t source, int mode, uint32_t dest);
int ScriptMem_Store(const ScriptValue* source, uint32_t destType, int32_t destSize, uint32_t dest);
int ScriptMem_Load(uint32_t typeWord, int32_t size, uint32_t address, ScriptValue* out, int32_t owner);

// Byte size of one element of an element type (4 for references, 0 for type 0).
int32_t ScriptMem_ElementSize(uint32_t typeWord);
uint32_t ScriptArray_ElementAddress(uint32_t header, int32_t i, int32_t j, int32_t k);
int32_t ScriptArray_ElementAsInt(uint32_t header, int32_t i, int32_t j, int32_t k);
double ScriptArray_ElementAsDouble(uint32_t header, int32_t i, int32_t j, int32_t k);

int ScriptStruct_StoreMember(const ScriptTypeMember* member, const ScriptValue* source, uint32_t instance);
int ScriptStruct_LoadMember(const ScriptTypeMember* member, uint32_t instance, ScriptValue* out);

int32_t ScriptBits_Get(const uint8_t* data, int32_t count, int32_t firstBit, uint32_t flags);
void ScriptBits_Set(int32_t value, uint8_t* data, int32_t count, uint32_t flags, int32_t firstBit);
constexpr uint32_t SCRIPT_BITS_SIGNED = 1, SCRIPT_BITS_BIG_ENDIAN = 2;
