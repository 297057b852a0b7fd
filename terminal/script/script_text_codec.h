// script_text_codec.h — one-character decoding and encoding of script strings between the terminal's
// DOS character set (code page 850 with its arrow glyphs), ANSI (Windows-1252) and UTF-8.
// The script keeps this small codec until the shared character-set module is in place; callers use
// only these two functions, so switching them over is local to this file.
#pragma once
#include <cstdint>

enum CharEncoding : int32_t { CE_UNKNOWN = 0, CE_DOS = 1, CE_ANSI = 2, CE_UTF8 = 3 };

// Decodes the character at `text` (encodings 0 and 1 are DOS). Returns the bytes used, 0 at the
// terminating zero. A byte that does not start a character gives U+FFFD, 1 byte used and *valid 0.
int ScriptCodec_Decode(const char* text, int encoding, uint32_t* codePoint, int* valid);
// Encodes one code point into at most `room` bytes; returns the bytes written, 0 when it does not fit.
// Characters missing from a single-byte set become the code point's low byte.
int ScriptCodec_Encode(uint32_t codePoint, int encoding, char* out, int room);
