// script_run_arith.h — run handlers of the operators: + - * / % **, the comparisons, the logical
// and bitwise operators and shifts, NOT, BIT_NOT, unary minus, INC and DEC, with the language's
// numeric promotion. Binary operators leave the result in the left operand's cell.
// Ints wrap; INT_MIN / -1 gives INT_MIN and INT_MIN % -1 gives 0; shifts use the low 5 bits of the
// count; float-to-int conversions saturate (NaN gives 0).
#pragma once
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_value.h"

void ScriptRunArith_Register(ScriptRunHandler* table);

// Makes a value an int in place (following a plain reference up to 3 levels); a value of a type
// without an int reading stays as it is.
void ScriptVal_ToIntInPlace(ScriptValue* v);
