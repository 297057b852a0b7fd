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
void System_Run(ScriptContext* ctx);   // opcode 0xD7
void Gps_Run(ScriptContext* ctx);      // opcode 0xDB
