// charset.h — the terminal's three character sets (its DOS set, Windows-1252 "ANSI", UTF-8) and the
// script's strings of 32-bit code units, converted through Unicode code points; UTF-8 stepping; the
// bounded copy and length used throughout the program; a URL recogniser.
// No state: any thread may call these. Decoding never fails (broken UTF-8 gives U+FFFD); encoding is
// cut at the output size and the output is always terminated within it.
#pragma once
#include <cstdint>

// CharEncoding
constexpr int32_t ceUnknown = 0, ceDOS = 1, ceANSI = 2, ceUnicode = 3, ceCodeUnits32 = 4;

// One character at `text` (encodings other than ceANSI and ceUnicode read as DOS): the bytes used, 0 at
// the terminating zero. A byte that does not start a UTF-8 character, or a sequence broken by a
// byte that does not continue it, gives U+FFFD, 1 byte used and *valid 0.
int STR_DecodeChar(const char* text, int32_t encoding, uint32_t* codePoint, int* valid);
// One code point into at most `room` bytes (no terminator); 0 when it does not fit. A character
// missing from a single-byte set becomes the code point's low byte.
int STR_EncodeChar(uint32_t codePoint, int32_t encoding, char* out, int room);
int STR_DecodeToUnicode(const char* text, int32_t encoding, uint32_t* out, int* used, int count);
int STR_EncodeFromUnicode(const uint32_t* codePoints, int count, int32_t encoding, int size, char* out);
uint8_t STR_AnsiToDosChar(uint8_t ansi);          // 168 when the character has no DOS position
int STR_Utf8CharCount(const char* text, int maxBytes);
int STR_Utf8CharOffset(const char* text, int n);
int STR_Utf8SkipChars(const char** p, int n);     // characters not skipped because the text ended
uint32_t STR_CharAt(const char* text, int32_t encoding, int index);
int STR_LengthN(const char* text, int n);         // never reads past the first n bytes
void STR_CopyN(char* buffer, const char* text, int n);   // buffer of n bytes, always terminated for n >= 1
int STR_DetectUrl(const char* text, int* length); // 2 scheme URL, 1 www. address, 0 none
