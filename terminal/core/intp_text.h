// intp_text.h — the display interpreter's text primitives, its global state and the runtime's error codes.
// Readers without a cursor argument work on the global read cursor IntpCursor; code that interprets a
// text of its own saves IntpCursor, points it at its text and restores it afterwards (nested
// evaluations use a ParseContext instead). The first error of an evaluation wins: a failing routine
// stores its code in IntpErrorCode only while that is 0. Texts are 8-bit and end at their first zero.
#pragma once
#include <cstdint>

struct ScriptContext;

// FwErrorCode: 0 is success; the texts come from INTP_ErrorText.
using FwErrorCode = uint8_t;

// CanOpenDataType: the CANopen data type index of variables and values.
constexpr int CDT_UNKNOWN = 0, CDT_BOOLEAN = 1, CDT_INTEGER8 = 2, CDT_INTEGER16 = 3, CDT_INTEGER32 = 4,
              CDT_UNSIGNED8 = 5, CDT_UNSIGNED16 = 6, CDT_UNSIGNED32 = 7, CDT_REAL32 = 8,
              CDT_VISIBLE_STRING = 9, CDT_OCTET_STRING = 10, CDT_DOMAIN = 15, CDT_REAL64 = 17;

// A private cursor for one evaluation, made on the caller's stack so that evaluations can nest.
struct ParseContext {
  const char* cursor;
  uint8_t options;          // handed to the evaluator as its mode
  uint8_t guard1;           // 0xAB
  uint8_t spare1[2];
  int32_t error;            // FwErrorCode of this evaluation
  int32_t user1;
  int32_t live;             // set when the expression read a value that changes by itself
  int32_t user2;
  ScriptContext* script;    // owning script context or null
  uint8_t guard2;           // 0xCD
  uint8_t spare2[3];
};

struct IntpLocationRec {
  int32_t globalEvent;      // -1 when not applicable
  int32_t page;
  int32_t line;
};

// The value an input element hands to a command line run with option bit 0x40.
struct IntpInputValueRec {
  int32_t i;
  double d;                 // -3e37: no floating-point value given, i stands for the value
  const char* text;
  uint8_t type;             // 1 int, 2 float, 3 string
};

struct DisplayBreakResumeRec {
  int32_t halted;
  int32_t reserved;
  int32_t nextIndex;
  int32_t where;            // 1 global events, 2 the page's local events
};

constexpr double INTP_NO_DOUBLE = -3e37;

extern const char* IntpCursor;             // the global read cursor
extern char IntpResultText[256];           // CalcArg's string result; the idle cursor points here
extern char* IntpOutCursor;                // the global output cursor ...
extern char* IntpOutLimit;                 // ... and the last byte of its buffer
extern uint8_t IntpErrorCode;              // first FwErrorCode of the current evaluation
extern IntpLocationRec IntpLocation;
extern char IntpFirstErrorText[256];
extern int32_t IntpReportsOff;
extern int32_t IntpDigitCount;             // digits read by the last INTP_ReadFloat
extern IntpInputValueRec IntpInputValue;
extern DisplayBreakResumeRec DisplayBreakResume;

// Error codes and state
const char* INTP_ErrorText(int code);      // unknown codes share one static buffer
void INTP_Init();
char* INTP_PendingErrorMessage();          // the interpreter's error message waiting for the error history
void INTP_SetError(int code);              // stores code only while IntpErrorCode is 0
int  INTP_ByteSum(const void* data, int len);
void INTP_InitParseContext(ParseContext* ctx, const char* text);
void INTP_DoneParseContext(ParseContext* ctx);

// Character classes (ASCII only)
int INTP_IsLetter(int c);
int INTP_IsIdentStart(int c);
int INTP_IsDigit(int c);
int INTP_IsAlnum(int c);

// Blank skipping and acceptors; the ...At forms move a cursor passed by address.
char INTP_SkipSpaces();
char INTP_CtxSkipSpaces(ParseContext* ctx);
char INTP_SkipSpacesAt(const char** p);
int  INTP_AcceptChar(char c);
int  INTP_TakeCharAt(const char** p, char c);
int  INTP_AcceptCharAt(const char** p, char c);
int  INTP_SkipComma();
int  INTP_SkipLeftParen();
int  INTP_SkipRightParen();
int  INTP_SkipAssign();
int  INTP_CtxTakeAssign(ParseContext* ctx);
int  INTP_CtxAcceptAssign(ParseContext* ctx);
int  INTP_AcceptIncrementAt(const char** p);
int  INTP_AcceptDecrementAt(const char** p);
int  INTP_AcceptKeywordAt(const char* word, const char** p);
int  INTP_CtxAcceptKeywordNoCase(const char* word, ParseContext* ctx);
int  INTP_AcceptTextAt(const char** p, const char* text);
int  INTP_AcceptText(const char* text);
int  INTP_IsOperatorStart(const char* text);
int  INTP_SkipPastClosingParen(const char** p);
int  INTP_CopyArgText(char* buf, int len);   // buf holds len bytes

// Number readers
uint32_t INTP_ReadDigitsAt(const char** p);
int32_t  INTP_ReadSignedIntAt(const char** p);
int32_t  INTP_ReadDecimal(int32_t* count);
// An integer: prefix "$" or "0x" hex, "#" decimal, "%" binary, else flags bit 0 hex, bit 1 binary,
// otherwise decimal; a sign may stand in front. Numbers are read whole and never wrap: a decimal
// number beyond the signed 32-bit range gives its nearer bound, a hex or binary one of at most 32
// bits gives those bits (0xFFFFFFFF is -1), a longer one all 32 bits set.
int32_t  INTP_ReadInt(int flags);
// INTP_ReadInt's result, and the same number as a double (exact up to 2^53; magnitudes beyond 64
// bits saturate); *fits is 1 when the result is the whole number, 0 when the number lies beyond what
// 32 bits hold (the caller then takes the double).
int32_t  INTP_ReadIntWide(int flags, double* wide, int* fits);
int64_t  INTP_ReadInt64(int flags);         // the same number in 64 bits, saturated at their range
uint32_t INTP_ReadUnsigned(int radix);
uint32_t INTP_ReadHexAt(const char** p);
uint32_t INTP_ReadHexDigitsAt(const char** p);
uint32_t INTP_ReadHexCounted(int32_t* count);
int  INTP_HexDigitValue(int c, int* v);
int  INTP_NextHexDigit();
int  INTP_NextHexDigitAt(const char** p);
int  INTP_ReadHexByteAt(const char** p, uint8_t* b);
int  INTP_ParseHexBytes(const char* text, uint8_t* out, int n, const char** end);
void INTP_HexDump(const uint8_t* data, int count, char* buf, int buflen);
double INTP_ReadFloat();
int32_t INTP_ReadIndex();

// Names and strings
int INTP_ReadNameOrString(char* buf, int len);   // buf holds len + 1 bytes
int INTP_ReadIdentAt(const char** p, char* buf, int len);
void INTP_EscapeText(const char* text, char* buf, int len);
void INTP_UnescapeCrLf(char* text);
void INTP_DeleteChar(char* text);
int  INTP_TextLength(const char* text, int max);
void INTP_TrimTrailingBlanks(char* text);

// Data-type names
int INTP_ParseDataTypeName(const char** p);      // CanOpenDataType, -1 when none matches
const char* INTP_DataTypeName(int code);
