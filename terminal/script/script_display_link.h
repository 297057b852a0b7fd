// script_display_link.h — the display's way into the script: reading a script global, array element
// or constant as a display operand, assigning a script global from a command line, and calling a
// script function or procedure from a display line, which runs nested into the script and must
// return within 500 ms of firmware time.
#pragma once
#include <cstdint>

struct ScriptContext;
struct ScriptValue;
struct ScriptTypeDesc;

// Reads the script name at IntpCursor (behind "script.", or a bare name) into the interpreter's result
// registers and returns the int value. *found is 0 (cursor unchanged) when the name is no global,
// constant or routine of the compiled script. reference: the operand was written with a leading '&'.
// libraries: the name was written behind "script.", so library functions and keyword groups of the
// script language (script.strlen(t), script.system.timestamp) are called as well.
int32_t CalcScriptOperand(int reference, int* found, int libraries = 0);

// A user function or procedure called at *cursor (name and argument list); the cursor advances.
// Returns 0 with the result in *typeOut (1 int, 2 float, 3 string in text, 10 double) and *value,
// 16 with a placeholder text in the buffer (only when size > 20) and type 3, else an error code:
// 14 unknown name, 26 wrong number of arguments, 27 incompatible argument, 123 time-out,
// 125 script not compiled, or the script machine's error.
int CallScriptFromDisplay(const char** cursor, char* text, int size, int* typeOut, double* value);

// "name = expression" at IntpCursor from a command line: stores the value in the script global.
// Returns 1 when stored, 0 with an interpreter error otherwise.
int ScriptDisplayAssign(const char* name);

// The ".member" chain at IntpCursor of a structured script value (the result of a library function
// called from the display, e.g. a tDisplayVarDef pointer) into the interpreter's result registers,
// walked like the members of a script global. Returns the int value; errors as IntpError.
int32_t ScriptMembersToResult(const ScriptValue* value);

// The position of the named member in a structured type, -1 when it has none of that name.
int ScriptMemberIndex(const ScriptTypeDesc* type, const char* name);

// The return instruction hands the called function's result cell over (completion callback 3).
void ScriptDisplayCall_Deliver(const ScriptValue* value);

// The script's OnVirtualKeyboardEvent(event, p1, p2) handler, when the script has one and runs: its
// result (nonzero: the script handled the event), else 0.
int ScriptSendVkeyEvent(int event, int p1, int p2);
