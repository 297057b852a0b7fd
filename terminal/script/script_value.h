// script_value.h — script values: an 8-byte type word and payload, and the 12-byte cells of a value stack.
#pragma once
#include <cstdint>
struct ScriptValue {
  uint32_t type;      // ScriptTypeCode
  uint32_t payload;   // the value, or an offset into the script address space
};
struct ScriptStackCell {
  ScriptValue value;
  int32_t owner;      // owner tag of the heap data (-99999 unknown ... 0..511 a global slot)
};
static_assert(sizeof(ScriptValue) == 8, "ScriptValue is 8 bytes");
static_assert(sizeof(ScriptStackCell) == 12, "ScriptStackCell is 12 bytes");
