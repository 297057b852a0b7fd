// number_format.h — numbers laid out by display formats ('#', '*', '0' placeholders with a '.' or ','
// separator), the interpreter's output cursor, ISO dates, durations with units and small text
// functions (substring search, wildcard compare, Windows-to-DOS characters, eval()).
// Writers never pass the end limit of their output; numbers always use '.' whatever the C locale says.
#pragma once
#include <cstdint>

struct NumberFormat {
  int32_t sign;           // '+' or '-' present
  int32_t scanned;        // characters scanned
  int32_t leadingZeros;   // '0' placeholders before the separator
  int32_t digits;         // digit placeholders
  int32_t width;          // placeholders plus the separator
  int32_t decimals;       // placeholders after the separator, -1 without one
  int32_t separator;      // '.' or ','
  int32_t plainNumber;    // 0 for formats that drive display elements (\b, \d, \p, \meter)
};

struct IntpIsoDate { int32_t year; uint8_t month, day; };
struct IntpIsoTime { uint8_t hour, minute, second; };

// Output cursor: IntpOutCursor / IntpOutLimit of the text base.
void INTP_SetOutputBuffer(char* buf, int n);
void INTP_AdvanceOutput(int n);
int  INTP_PutChar(int c);
void INTP_PutString(const char* text);

// Number writers
void INTP_FormatInt(char* out, int32_t value, int count, int flags);   // out holds 36 bytes
void INTP_FormatFloat(int width, int decimals, int flags, double value);
void INTP_ParseNumberFormat(const char* format, int stopAtBlank, NumberFormat* nf);
void INTP_FormatNumber(int type, double value, const char* format, char* buf);   // buf holds 512 bytes

// Dates and durations
int    INTP_ReadIsoDateTime(IntpIsoDate* date, IntpIsoTime* time);
double INTP_ReadDurationAt(const char** p);
void   INTP_FormatDuration(char* buf, int size, double seconds);

// Text functions
int  INTP_LineLength(const char* text, int max);
int  INTP_FindSubstring(const char* text, const char* pattern, int len, int flags);
int  INTP_WildcardCompare(const char* text, const char* pattern, int flags);
int  INTP_AnsiToDosChar(int c);
void INTP_AnsiToDosString(const char* text, char* buf, int len);   // buf holds len + 1 bytes
int32_t INTP_EvalFunction(int mode, int* encoding);
