// script_inspector.h — fingerprints of the script's run-time state for the debugger views: each
// hash changes when what it covers changes, so that a view redraws only what moved.
#pragma once
#include <cstdint>

struct ScriptContext;

struct ScriptInspectorHashRec {
  uint32_t globals;     // the 512 global variable slots
  uint32_t stack;       // the used stack cells and their count
  uint32_t resources;   // stack peak, code size and the run flags
};
ScriptInspectorHashRec ScriptInspectorHashes(const ScriptContext* ctx);
