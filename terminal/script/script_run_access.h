// script_run_access.h — the component instructions: a variable reference followed by a compact path
// of member numbers and index-from-the-stack marks is resolved to an address, a type and an element
// size, and read (0x17), written (0x18), taken the address of (0x19), called through (0x1A) or read
// from a compiled constant (0x1B).
// Indices lie on the value stack (the path's first index mark takes the value pushed last); a store's
// value lies below them. Every address is a script-space offset checked for range and alignment; a
// failed path points at a zeroed scratch area so that whoever goes on reads zeros.
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"

struct ScriptContext;

// Resolves a path (at most 12 bytes) against a variable's value. mode 0 reads, 1 writes (used lengths
// of the array grow). desc64, when given, receives the component descriptor (a copy of the array
// header shifted by the indices applied). Returns 0 or the first error; 17, 19 and 129 are also
// raised on the context.
int ScriptResolveComponent(ScriptContext* ctx, const ScriptValue* value, const uint8_t* path, int pathLength,
                           uint8_t* desc64, const ScriptTypeMember** member, int32_t* size, uint32_t* address,
                           uint32_t* type, int mode);

// The variable references of the last component read and the last component write (-1 none).
extern int32_t ScriptLastReadVar, ScriptLastWriteVar;

void ScriptRunAccess_Register(ScriptRunHandler table[256]);
