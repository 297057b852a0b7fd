// script_types.h — type descriptors: the size and members of every script type, by type number.
// Until its own work lands this module offers the least working form of its services: the built-in
// types with their sizes, user types entered by ScriptSetTypeDescriptor, and the long type names.
#pragma once
#include <cstdint>

// Create/destroy handler of a type: mode 1 create, 2 destroy; the instance is a script-space offset.
using ScriptTypeHandler = int (*)(int mode, int32_t owner, uint32_t instance);

struct ScriptTypeMember {
  uint32_t type;        // member type word with array flags and encoding bits
  uint32_t offset;      // byte offset in the instance
  int32_t dim[3];       // array sizes (bit count and position for a bit field)
  const char* name;
  const void* accessor;
};

struct ScriptTypeDesc {
  uint32_t typeId;      // bit 19 set when instances hold dynamic data
  int32_t size;
  int32_t memberCount;
  const char* name;
  ScriptTypeHandler handler;
  const ScriptTypeMember* members;
};

// The descriptor of a type word (array, dynamic-data and encoding bits ignored), or null when the word
// names no table entry (references, raw pointers, unknown types).
const ScriptTypeDesc* ScriptTypeDescriptor(uint32_t typeWord);
// Enters (or with null removes) the descriptor of a user type 64..255; 1 when entered.
int ScriptSetTypeDescriptor(int code, const ScriptTypeDesc* desc);
// Long type name ("int", "ANSI-string", "RAW ptr to array of int" ...) in one of four rotating buffers.
const char* ScriptTypeName(uint32_t typeWord);
