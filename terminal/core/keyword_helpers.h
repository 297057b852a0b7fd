// keyword_helpers.h — plain text routines used program-wide: numbers at a text cursor, hexadecimal
// output, comparisons with and without case, character classes, keyword tables and a bounded string
// builder. No global state: cursors are passed by address. The builder's end pointer is one past the
// buffer's last byte; every append keeps the text terminated and never writes at or beyond it.
#pragma once
#include <cstdint>

// A keyword table ends with an entry whose text is null.
struct KeywordTableEntry {
  const char* text;
  int32_t value;
};

// Numbers at a text cursor
int     STR_ScanInt(const char* text, int32_t* out);   // characters used, blanks and sign included
int32_t STR_ToInt(const char* text);
int32_t STR_ReadInt(const char** p);
uint32_t STR_ReadHexDigits(const char** p, int n);
double  STR_ReadDouble(const char** p, char separator);
int     STR_SkipDigits(const char** p);

// Hexadecimal output, upper case, terminated
char STR_HexDigitChar(int n);
void STR_HexByte(char* buf, uint8_t b);
void STR_Hex12(char* buf, uint32_t v);
void STR_Hex16(char* buf, uint32_t v);
void STR_Hex32(char* buf, uint32_t v);

// Cursor movers and matchers
int  STR_SkipChar(const char** p, char c);
int  STR_SkipSpaces(const char** p);
int  STR_SkipToEnd(const char** p);
int  STR_SkipQuoted(const char** p);
int  STR_SkipPastDelimiter(const char** p, const char* delimiters, int flags);
int  STR_AcceptText(const char** p, const char* text);
int  STR_AcceptTextNoCase(const char** p, const char* text);
int  STR_AcceptWord(const char** p, const char* word);
char STR_LastChar(const char* text, int len);

// Comparisons: difference of the first differing characters; n <= 0 compares the whole texts.
int STR_CompareNoCaseN(const char* a, const char* b, int n);
int STR_CompareNoCase(const char* a, const char* b);
int STR_CompareN(const char* a, const char* b, int n);

// Character classes (ASCII)
int  STR_IsLetter(int c);
int  STR_IsLower(int c);
int  STR_IsUpper(int c);
int  STR_IsDigit(int c);
int  STR_IsIdentStart(int c);
int  STR_IsIdentChar(int c);
int  STR_ToLower(int c);

// Keyword tables: the value found or -1; the cursor moves only on a match.
int32_t STR_LookupKeywordNoCase(const char** p, const KeywordTableEntry* table);
int32_t STR_LookupKeyword(const char** p, const KeywordTableEntry* table);
int32_t STR_LookupKeywordPrefixNoCase(const char** p, const KeywordTableEntry* table);
const char* STR_KeywordForValue(const KeywordTableEntry* table, int32_t value);

// Bounded string builder
int  STR_AppendChar(char** cur, const char* end, char c);
void STR_AppendString(char** cur, const char* end, const char* text);
int  STR_AppendN(char** cur, const char* end, const char* text, int n);
void STR_SeekEnd(char** cur, const char* end);
void STR_AppendPrintf(char** cur, const char* end, const char* format, ...) __attribute__((format(printf, 3, 4)));
void STR_PadToWidth(char** cur, const char* end, int width);
void STR_AppendInt(char** cur, const char* end, int32_t v);
void STR_AppendHex(char** cur, const char* end, uint32_t v, int count);
