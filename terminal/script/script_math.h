// script_math.h — the script library `Math`: scalar functions (abs, atan2, cos, sin, fmod, log10,
// log, pow, sqrt) in float or, when an argument is a double, in double precision; the FFTs on float
// arrays and the conversion of a complex spectrum into decibels. Plus the float-array argument
// helper that the DAQ library shares.
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"
#include "terminal/script/script_value.h"

struct ParseContext;
struct ScriptContext;

extern const ScriptKeywordRow ScriptMathSubTable[];
int Math_Compile(ParseContext* c, const ScriptKeywordRow* row);
void Math_Run(ScriptContext* ctx);

// An array argument reached through a plain reference: its header (null when the referenced value
// is not an array with a valid header), element type, allocated size of the first dimension and
// the host address of its elements.
struct ScriptArrayArg {
  int referenced;      // 0: the cell is not a plain reference to a valid address
  int isArray;
  uint32_t headerAt;   // script offset of the header, 0 when invalid
  tArrayHeader* header;
  uint32_t elementType;
  int32_t size;
  void* elements;
};
ScriptArrayArg ScriptArrayOfCell(ScriptContext* ctx, const ScriptStackCell* cell);

// The no-data value of float results (-3.0e37).
constexpr float SCRIPT_FLOAT_NODATA = -3.0e37f;
