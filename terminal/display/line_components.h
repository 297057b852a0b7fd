// line_components.h — the display object's services for the script: a page's name, and the
// components of a display variable read into and written from a script value.
// Each returns 0 or the interpreter's error code.
#pragma once
#include <cstdint>

struct ScriptValue;

// The name of page `page` ("name" is the only key): 17 page outside the page count, 19 another key,
// 41 when the string cannot be made.
int GetPageComponent(int page, const char* key, ScriptValue* result);
// Writes a component (two letters as VarComp, 0 for the value) of the variable of that name:
// 33 no such variable, 11 a value of another type or a refused assignment.
int SetDisplayVarComponent(const char* name, uint16_t component, const ScriptValue* value);
// Reads a component: 33 no such variable, 11 a value of a data type that has no script form.
int GetDisplayVarComponent(const char* name, uint16_t component, ScriptValue* result);
