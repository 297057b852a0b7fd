// script_display_cmds.h — the script's `display` keyword group: properties of the display and the
// current page, page switching, and reading or writing display variables by name
// (`display.Name`, `display.Name = value`).
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"

struct ParseContext;
struct ScriptContext;

extern const ScriptKeywordRow ScriptDisplaySubTable[];
extern const ScriptKeywordRow ScriptDiaSubTable[];

int Display_Compile(ParseContext* c, const ScriptKeywordRow* row);
void Display_Run(ScriptContext* ctx);          // opcode 0xD8: properties and calls
void Display_RunNamed(ScriptContext* ctx);     // opcode 0xD9: display variables by name

// The last value the script passed to display.UpdateDiagram.
extern int32_t DiagramUpdateRequest;
