// expr_sum.h — sum and product levels of display-language expressions and colour values as text.
// Until its own work lands this module offers the least working form of its services: CalcSum
// evaluates constant expressions only (numbers with the radix prefixes "$", "0x", "#" and "%",
// character constants, + - * / and parentheses); anything else counts as 0 with a syntax error.
#pragma once
#include <cstdint>

// While set, an evaluation must not change anything outside itself (no script calls, nothing sent,
// written or played): values from outside files are read this way. CalcSumPure sets it around CalcSum.
extern int IntpNoSideEffects;

// Set by an expression that uses the screen's own extent: its coordinate is absolute, not scaled.
extern uint8_t CalcAbsoluteX, CalcAbsoluteY;

int CalcSum(int mode);
int CalcSumPure(int mode);

uint32_t INTP_ReadColor(int mode);
const char* INTP_FormatColor(uint32_t colour);   // one static buffer, overwritten by the next call
