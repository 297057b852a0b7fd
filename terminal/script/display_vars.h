// display_vars.h — display variables in expressions: a name that begins with an upper-case letter,
// optionally with a two-letter component (.ma, .un, .ut ...), read through ReadVarComponent and
// written through AssignVarComponent; var(text) names a variable by a computed text.
// An index above 254 means "no such variable"; the variable tables belong to the application data.
#pragma once
#include <cstdint>

// The pending assignment: filled by the right-hand side of an assignment, then stored.
extern int32_t IntpPendingInt;
extern uint8_t IntpPendingType;
extern const char* IntpPendingText;
extern double IntpPendingDouble;

constexpr uint16_t VarComp(char a, char b) {
  return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

uint16_t ReadVarComponentCode(const char** p);
int32_t  ReadVarComponent(int n, uint16_t code, const char* name);
int      AssignVarComponent(int n, uint16_t code, int valueType, const char* text, double d, int32_t i);
int      AssignPendingToVar(int n, uint16_t code);
int32_t  CalcVarByName(int mode);
int      GetVarIndexFromText(const char* text);   // 0..254, 32765 expression, 32766 string, 32767 none
int32_t  CalcVarOperand(int mode);                // an upper-case name at IntpCursor
