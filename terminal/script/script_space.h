// script_space.h — the script address space: every datum a script can point at lives in one static
// arena, and a script "pointer" (the payload of a value, a field of a fixed record) is a 32-bit
// offset into it; 0 is null and never names memory.
//
// Offset to memory: ScriptSpace_At(offset) is ScriptSpaceArena + offset, or nullptr for 0 and for
// offsets past the arena. Memory to offset: ScriptSpace_OffsetOf(pointer) is pointer - ScriptSpaceArena,
// or 0 for a pointer outside the arena. Host code converts only through these two.
//
// The arena is laid out once, at fixed offsets (regions below). Words inside it are read and written
// with ScriptSpace_Read32/Write32 wherever an offset may be unaligned.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint32_t SCRIPT_GLOBAL_SLOTS = 512;
constexpr uint32_t SCRIPT_GLOBAL_SLOT_SIZE = 68;
constexpr uint32_t SCRIPT_STACK_CELLS = 256;
constexpr uint32_t SCRIPT_HEAP_BLOCKS = 16384;
constexpr uint32_t SCRIPT_HEAP_BLOCK_SIZE = 64;
constexpr uint32_t SCRIPT_CODE_SIZE = 0x20000;
constexpr uint32_t SCRIPT_RUNTIME_AREA_SIZE = 904;

// Region offsets. Offsets 1..63 are a guard so that small integers are never taken for pointers.
constexpr uint32_t SCRIPT_SPACE_GLOBALS = 64;
constexpr uint32_t SCRIPT_SPACE_DUMMY = SCRIPT_SPACE_GLOBALS + SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE;
constexpr uint32_t SCRIPT_SPACE_DUMMY_SIZE = 168;
constexpr uint32_t SCRIPT_SPACE_CONTEXT = SCRIPT_SPACE_DUMMY + SCRIPT_SPACE_DUMMY_SIZE;
constexpr uint32_t SCRIPT_SPACE_CONTEXT_SIZE = 4096;
constexpr uint32_t SCRIPT_SPACE_EXECSTATE = SCRIPT_SPACE_CONTEXT + SCRIPT_SPACE_CONTEXT_SIZE;
constexpr uint32_t SCRIPT_SPACE_EXECSTATE_SIZE = 64;
constexpr uint32_t SCRIPT_SPACE_CODE = (SCRIPT_SPACE_EXECSTATE + SCRIPT_SPACE_EXECSTATE_SIZE + 63) & ~63u;
constexpr uint32_t SCRIPT_SPACE_RUNTIME = SCRIPT_SPACE_CODE + SCRIPT_CODE_SIZE;
constexpr uint32_t SCRIPT_SPACE_HEAP = (SCRIPT_SPACE_RUNTIME + SCRIPT_RUNTIME_AREA_SIZE + 63) & ~63u;
constexpr uint32_t SCRIPT_SPACE_HEAP_SIZE = SCRIPT_HEAP_BLOCKS * SCRIPT_HEAP_BLOCK_SIZE;
// The display variables' definitions (tDisplayVarDef, 404 bytes each) and their run-time values
// (72 bytes each) live here, so that the script can point at them.
constexpr uint32_t SCRIPT_DISPLAY_VARS = 255, SCRIPT_DISPLAY_DEF_SIZE = 404, SCRIPT_DISPLAY_VALUE_SIZE = 72;
constexpr uint32_t SCRIPT_SPACE_DISPLAY_DEFS = (SCRIPT_SPACE_HEAP + SCRIPT_SPACE_HEAP_SIZE + 63) & ~63u;
constexpr uint32_t SCRIPT_SPACE_DISPLAY_DEFS_SIZE = SCRIPT_DISPLAY_VARS * SCRIPT_DISPLAY_DEF_SIZE;
constexpr uint32_t SCRIPT_SPACE_DISPLAY_VALUES = (SCRIPT_SPACE_DISPLAY_DEFS + SCRIPT_SPACE_DISPLAY_DEFS_SIZE + 63) & ~63u;
constexpr uint32_t SCRIPT_SPACE_DISPLAY_VALUES_SIZE = SCRIPT_DISPLAY_VARS * SCRIPT_DISPLAY_VALUE_SIZE;
constexpr uint32_t SCRIPT_SPACE_SIZE = SCRIPT_SPACE_DISPLAY_VALUES + SCRIPT_SPACE_DISPLAY_VALUES_SIZE;

// Run-time area: three 12-byte cells for handler arguments, the three CAN message buffers, further
// words, and the error-flag word at its end.
constexpr uint32_t SCRIPT_RT_CELLS = SCRIPT_SPACE_RUNTIME;
constexpr uint32_t SCRIPT_RT_CANMSG = SCRIPT_SPACE_RUNTIME + 36;   // 3 x 20 bytes
// The display canvas record (the screen as a tCanvas handed to the page-update handler).
constexpr uint32_t SCRIPT_RT_DISPLAY_CANVAS = SCRIPT_SPACE_RUNTIME + 128;   // 108 bytes
// The instruction a library function called from the display runs as (opcode and sub-token bytes).
constexpr uint32_t SCRIPT_RT_DISPLAY_CALL = SCRIPT_SPACE_RUNTIME + 240;
constexpr uint32_t SCRIPT_RT_DISPLAY_CALL_SIZE = 64;
constexpr uint32_t SCRIPT_RT_ERROR_FLAGS = SCRIPT_SPACE_RUNTIME + SCRIPT_RUNTIME_AREA_SIZE - 4;

extern uint8_t ScriptSpaceArena[SCRIPT_SPACE_SIZE];

inline void* ScriptSpace_At(uint32_t offset) {
  return (offset == 0 || offset >= SCRIPT_SPACE_SIZE) ? nullptr : ScriptSpaceArena + offset;
}
// Memory of `length` bytes at the offset, or nullptr when any of it lies outside the arena.
inline void* ScriptSpace_Span(uint32_t offset, uint32_t length) {
  if (offset == 0 || offset >= SCRIPT_SPACE_SIZE || length > SCRIPT_SPACE_SIZE - offset) return nullptr;
  return ScriptSpaceArena + offset;
}
inline uint32_t ScriptSpace_OffsetOf(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (!b || b < ScriptSpaceArena || b >= ScriptSpaceArena + SCRIPT_SPACE_SIZE) return 0;
  return uint32_t(b - ScriptSpaceArena);
}
inline uint32_t ScriptSpace_Read32(uint32_t offset) {
  uint32_t v = 0;
  if (void* p = ScriptSpace_Span(offset, 4)) memcpy(&v, p, 4);
  return v;
}
inline void ScriptSpace_Write32(uint32_t offset, uint32_t v) {
  if (void* p = ScriptSpace_Span(offset, 4)) memcpy(p, &v, 4);
}
inline const char* ScriptSpace_Text(uint32_t offset) { return static_cast<const char*>(ScriptSpace_At(offset)); }
// Length of the text at an offset, never looking past the arena or past `max` bytes.
inline uint32_t ScriptSpace_TextLen(uint32_t offset, uint32_t max) {
  const char* p = ScriptSpace_Text(offset);
  if (!p) return 0;
  uint32_t room = SCRIPT_SPACE_SIZE - offset;
  return uint32_t(strnlen(p, max < room ? max : room));
}

inline bool ScriptSpace_InRange(uint32_t offset, uint32_t start, uint32_t size) {
  return offset >= start && offset - start < size;
}
