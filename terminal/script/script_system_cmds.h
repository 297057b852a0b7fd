// script_system_cmds.h — the script's `system` keyword group (clocks, outputs, LEDs, the key matrix,
// the non-volatile values and the handler watchdog) and its `gps` group (the receiver's position).
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

extern const ScriptKeywordRow ScriptSystemSubTable[];
extern const ScriptKeywordRow ScriptGpsSubTable[];

int System_Compile(ParseContext* c, const ScriptKeywordRow* row);   // system and gps
// How many arguments a row of `system` (isSystem) or `gps` needs at least, and what stands for
// argument i (given <= i < argCount) when it is left out.
int System_RequiredArgs(const ScriptKeywordRow* row, bool isSystem);
int32_t System_ArgStandIn(const ScriptKeywordRow* row, bool isSystem, int given, int i);
void System_Run(ScriptContext* ctx);   // opcode 0xD7
void Gps_Run(ScriptContext* ctx);      // opcode 0xDB

// `system.exec(file)` leaves the file for the main task, which loads it at its next pass: the full
// path, or null when none is pending (taking it clears it).
const char* ScriptSysExec_TakePending();
// The path that `system.exec` would load for a file name: inside the folder of the current
// application; null for an absolute name, "..", a drive name or an empty name.
const char* ScriptSysExec_Resolve(const char* name);
