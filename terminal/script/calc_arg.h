// calc_arg.h — the operand level of display-language expressions (CalcArg) and the interpreter's
// result registers. CalcArg reads one operand at IntpCursor and leaves the cursor behind it: literals,
// '!' and '~', parenthesised sums, display variables (upper-case names), the array arr, the built-in
// lower-case names, loop variables a..z, strings and the editors' placeholders.
// The integer value is returned; type, double and text are left in IntpResultType, IntpResultDouble
// and IntpResultText. In inspect mode (IntpEvalMode 2) nothing is logged or consumed.
#pragma once
#include <cstdint>

extern int32_t IntpResultType;     // ScriptTypeCode of the last operand; 15 = error
extern double  IntpResultDouble;
extern uint8_t IntpEvalMode;       // 2 inspect, 3 tool commands, 6 page check, 17 dry run
extern int32_t IntpNotConstant;    // set when an operand read a name
extern uint32_t IntpScreenSizeUse; // bit 0 xmax, bit 1 ymax
extern int32_t IntpPlaceholderCount[2];   // "<SelectVar>", "<SelectMe>"/"<Sel>"
extern int32_t IntpLoopVars[26];   // the one-letter variables a..z
extern int32_t IntpVarRead;        // the display variable an evaluation reported as read (-1 none)

constexpr uint8_t INTP_MODE_INSPECT = 2;

int32_t CalcArg(int mode);

// For component handlers whose module has not landed yet: steps over the component after a prefix
// (".name", indices and an argument list) and gives 0 as an int.
int32_t CalcSkipComponent(int mode);
