// net_helpers.h — byte and text helpers of the network services, shared with the display, the script
// runtime and the CAN logger: the MurmurHash2 change hashes, numbers as text without printf, substring
// searches, and the text-building cursor that every page of the web server writes with.
// A text-building cursor is the address of a text pointer plus the end of its buffer (one past its last
// byte): every append keeps the text terminated, leaves the last 2 bytes before the end unused and moves
// the pointer behind what it wrote. Readers never read past a terminating zero.
#pragma once
#include <cstdint>

int MemIsSet(const void* data, int length);   // 0 when all bytes are 0 or all 0xFF, else 1

uint32_t MurmurHash2(const void* data, int length, uint32_t seed);
uint32_t MurmurHashString(const char* text, int n);   // seeded with n (XOR a fixed constant)

// Decimal digits right-aligned with blanks to `width` (width <= 0: the digits alone); 0 and nothing
// written when the field and its terminator do not fit.
int UIntToDecText(uint32_t value, char* buffer, int size, int width);
// The value rounded to `decimals` (0..7) places, its integer part right-aligned with blanks to
// `integerDigits` (at least 1); a '-' before the digits unless every shown digit is 0. -1 (buffer
// emptied) when it does not fit or |value| reaches 2^31.
int FloatToFixedText(char* buffer, int size, int integerDigits, int decimals, double value);

// Substring searches. Flag bit 0 ignores the case of ASCII letters; for FindSubstringEx flag bit 1
// limits n to the string's length (n <= 0 meaning 255); otherwise the match must lie in the first n
// characters.
const char* FindSubstringEx(const char* string, const char* text, int n, int flags);
const char* FindSubstringEnd(const char* string, const char* text, int n, int flags);
// Index of the first occurrence of text (only its first n characters when 0 < n < its length); a
// character below 32 in string ends the search; -1 when absent.
int FindSubstringPos(const char* string, const char* text, int n, int flags);

// Text-building cursor
int  HttpSrv_AppendChar(char** cursor, const char* end, char c);          // 1 when appended
int  HttpSrv_AppendText(char** cursor, const char* end, const char* text);
int  HttpSrv_AppendTextN(char** cursor, const char* end, const char* text, int n);
int  HttpSrv_AppendCrLf(char** cursor, const char* end);
// Signed decimal right-aligned with blanks to width (width <= 0: no padding); nothing (0) when the
// number is wider than the width or the field does not fit.
int  HttpSrv_AppendInt(char** cursor, const char* end, int32_t value, int width);
int  HttpSrv_AppendPrintf(char** cursor, const char* end, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
char* HttpSrv_PadWithBlanks(char* buffer, int width);   // buffer + width
int  HttpSrv_EscapeHtml(const char* text, char* output, int capacity);
int  HttpSrv_IsThreeCapitals(const char* text);
char* HttpSrv_IpToText(char* output, const uint8_t address[4]);   // output of at least 17 bytes
int  HttpSrv_TextToIp(const char** cursor, uint8_t address[4]);

// Exactly n hexadecimal digits (either case) at *cursor: their value with the cursor moved behind
// them, or -1 with the cursor unchanged when one of the n characters is no hexadecimal digit.
int64_t ReadHexDigitsExact(int n, const char** cursor);
