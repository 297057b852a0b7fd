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
// The sub-token of display.arr[r][c][k] itself (the table's rows are its members).
constexpr int DISPLAY_ARR_ELEMENT = 0x50;
int DisplayElem_Compile(ParseContext* c, int mode);
int DisplayArr_Compile(ParseContext* c, int mode);
int DisplayInline_Compile(ParseContext* c, int mode);
bool DisplayElem_RunNamed(ScriptContext* ctx, int byte, const uint8_t* text);
void DisplayArr_Run(ScriptContext* ctx, int byte);
// Clears the element-name message count, the virtual keyboard's edit text and connected variable;
// called when the script is compiled anew.
void DisplayCmd_Reset();

// A path below the display group reached from a display line (script.display.dia.ch[0].max,
// script.display.elem[3].fc, script.display.arr[1][2][0], script.display.Speed.xy): rows[0] is the
// group's row, rows[1..depth-1] the sub-keywords, indexCount and freeName per level.
struct DisplayCallPath {
  const ScriptKeywordRow* rows[4];
  int depth;
  int indexCount[4];
  const char* freeName[4];
};
// The instruction such a path compiles to, as the compiler would emit it, into code (capacity
// bytes). *cursor stands behind the path (a display variable's ".xy" component is read there).
// *valueBelow: a value to write is pushed before the index values, else after them; *hasValue:
// the access reads a value. Returns 0, -1 when the path is a plain member (one sub-token byte, the
// caller's form), or an error: 18 missing component, 19 unknown name, 21 wrong index count,
// 28 not callable from the display, 91 read only.
int Display_EncodeCallPath(const DisplayCallPath& path, const char** cursor, bool write, uint8_t* code, int capacity,
                           int* length, bool* valueBelow, bool* hasValue);

// The last value the script passed to display.UpdateDiagram.
extern int32_t DiagramUpdateRequest;
// display.pause: the display-paused flag (0/1) as the script last set it.
extern int32_t DisplayPaused;
