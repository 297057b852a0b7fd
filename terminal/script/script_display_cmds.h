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

// Elements, the display array and inline display expressions (script_display_elem.cpp).
extern const ScriptKeywordRow ScriptDisplayArrTable[];
int DisplayElem_Compile(ParseContext* c, int mode);
int DisplayArr_Compile(ParseContext* c, int mode);
int DisplayInline_Compile(ParseContext* c, int mode);
bool DisplayElem_RunNamed(ScriptContext* ctx, int byte, const uint8_t* text);
void DisplayArr_Run(ScriptContext* ctx, int byte);
// Clears the element-name message count, the virtual keyboard's edit text and connected variable;
// called when the script is compiled anew.
void DisplayCmd_Reset();

// The last value the script passed to display.UpdateDiagram.
extern int32_t DiagramUpdateRequest;
// display.pause: the display-paused flag (0/1) as the script last set it.
extern int32_t DisplayPaused;
