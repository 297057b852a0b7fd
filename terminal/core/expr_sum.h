// expr_sum.h — the sum and product levels of display-language expressions, the evaluation entry points
// on a ParseContext or a caller's cursor, and colour values in their text form.
// CalcSum evaluates at IntpCursor while it reads (no syntax tree) and leaves the cursor on the first
// character that is no part of the expression. Result words are static and overwritten by the next
// evaluation: a string result (CalcSumText) stays valid for four further string results. The first
// error of an evaluation is kept in IntpErrorCode; the level's type then becomes 15.
#pragma once
#include <cstdint>

#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_text.h"

extern int32_t CalcSumType;        // ScriptTypeCode; test it masked with 0xFFC7FFFF
extern double  CalcSumDouble;
extern int64_t CalcSumInt64;       // 64-bit integer result word (the double's value as integer)
extern const char* CalcSumText;
extern int32_t CalcProdType;
extern double  CalcProdDouble;
extern int32_t IntpLiveFlag;       // set by operands whose value can change by itself

// While set, an evaluation must not change anything outside itself (no script calls, nothing sent,
// written, consumed or played): values from outside files are read this way. CalcSumPure sets it.
extern int IntpNoSideEffects;

// Set by an expression that uses the screen's own extent: its coordinate is absolute, not scaled.
extern uint8_t CalcAbsoluteX, CalcAbsoluteY;

constexpr uint32_t INTP_TYPE_MASK = 0xFFC7FFFF;

int32_t CalcSum(int mode);
// A colour component outside a byte is told once while it repeats (a page drawn again and again);
// after a reset of the application the next one is told again.
void ExprSum_ForgetToldColour();
int32_t CalcSumPure(int mode);
int32_t CalcProd(int mode);
int     INTP_SetCalcError(int code);
double  CalcSumAsDouble(int mode);
int32_t CalcSumAsInt(int mode);      // a floating result truncated and saturated (FloatToInt)

// Entry points; value words: type 2/10 a float's bits, type 3 a text pointer, else the int.
int INTP_CtxEvalExpr(ParseContext* ctx, int32_t* type, uintptr_t* value);
int INTP_EvalExprAt(const char** p, int32_t* type, uintptr_t* value);
int32_t INTP_CtxEvalInt(ParseContext* ctx);
int32_t INTP_EvalIntAt(const char** p);
int32_t INTP_EvalIntAtLive(const char** p, int32_t* live);
double  INTP_EvalNumberAt(const char** p);      // -3e37 when no number could be evaluated
// The door for the web server and the test commands: caller must be 1; callerKind (IntpCallerKind)
// tells whether the text comes from a remote caller.
int INTP_EvalText(int caller, const char* text, uintptr_t* value, const char** end, int32_t* type,
                  int callerKind = 0);

// Colours
uint32_t INTP_ReadColor(int mode);
uint32_t INTP_ReadColorAt(const char** p);
const char* INTP_FormatColor(uint32_t colour);   // one static buffer, overwritten by the next call

// Bits 0x100000..0x300000 of a string's type word: 0 unknown, 1 DOS, 2 ANSI, 3 UTF-8.
inline int INTP_StringEncoding(uint32_t type) { return static_cast<int>((type >> 20) & 3); }

