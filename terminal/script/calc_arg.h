// calc_arg.h — the factor level of display-language expressions and the interpreter's result registers.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
extern int32_t IntpResultType;     // ScriptTypeCode of the last operand; 15 = error
extern double  IntpResultDouble;
