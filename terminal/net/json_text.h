// json_text.h — a cursor-based JSON reader and writer without tree or allocation, and IPv4 addresses
// as dotted text. A caller looks a member up by name, gets a cursor at its value and reads the value
// into its own buffer or number. Cursors are the address of a text pointer that an operation moves past
// what it read; texts are zero-terminated and never read past their terminator.
#pragma once
#include <cstdint>

// JsonValueType
constexpr int JSON_NONE = 0, JSON_STRING = 1, JSON_NUMBER = 2, JSON_OBJECT = 3, JSON_ARRAY = 4,
              JSON_TRUE = 5, JSON_FALSE = 6, JSON_NULL = 7, JSON_BARE_NAME = 8;
// Reading mode bits: bare names where a string is expected; an index "[n]" behind a member name.
constexpr int JSON_MODE_BARE_NAMES = 1, JSON_MODE_INDEX = 2;

char JSON_SkipBlanks(const char** cursor);
char JSON_SkipBlanksSafe(const char** cursor);   // 0 for a null cursor or text
int  JSON_AcceptChar(const char** cursor, char c);
int32_t JSON_ReadIntAt(const char** cursor, int32_t defaultValue);
int  JSON_IsNameStart(int c);
int  JSON_IsNameChar(int c);
int  JSON_IsDelimiter(int c);
int  JSON_ReadName(const char** cursor);
int  JSON_SkipString(const char** cursor);
int  JSON_SkipArray(const char** cursor, int mode);
int  JSON_SkipObject(const char** cursor, int mode);
int  JSON_SkipValue(const char** cursor, int mode, int* type);
int  JSON_SkipValueThenChar(const char** cursor, char c);

// The value of the outermost object's member `name` (compared exactly), or null. With JSON_MODE_INDEX
// and an index variable, a member "name[n]" qualifies when n equals *index or *index is negative, and
// the n read is stored.
const char* JSON_FindKey(const char* object, const char* name, int mode, int32_t* index);
// A string (or bare name) into buffer (at most size - 1 bytes, always terminated), escapes decoded and
// non-ASCII characters converted into the target CharEncoding; the bytes stored.
int JSON_ReadString(const char** cursor, char* buffer, int size, int32_t encoding);
int32_t JSON_ReadInt(const char* text, int32_t defaultValue);
double  JSON_ReadFloat(const char* text, double defaultValue);
// A text as a JSON string, escaped so that any bytes stay one string; cut (still closed) at the end.
void JSON_WriteString(char** cursor, const char* end, const char* text);

char* IP_FormatAddress(const uint8_t address[4], char* buffer, int size);   // 127.0.0.1 as "localhost"
// Up to four numbers 0..255 separated by '.', or the word "localhost"; the count of bytes stored (the
// others keep their values). A number outside 0..255 ends the parse before it.
int IP_ParseAddress(const char** cursor, uint8_t address[4]);
