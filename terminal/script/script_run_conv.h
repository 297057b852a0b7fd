// script_run_conv.h — run handlers of the explicit conversions (casts with and without extra
// arguments, the byte-level number conversions) and of the built-in string and character functions
// (chr, hex, BinaryString, strlen, CharAt, char_encoding, random, isin, and the atoi family with the
// searches and substr behind opcode 0xAD and its sub-token byte).
// Arguments lie on the value stack in source order (the last on top); each function replaces them by
// its one result. A missing cell raises 49 (101 for the casts), a non-string where a text is needed
// 39, a failed conversion 11; the arguments then stay on the stack.
#pragma once
#include <cstdint>

#include "terminal/script/script_keywords.h"

// Integer sine table: entry i is 32767 x sin(2 pi i / 1024) for i = 0..255.
int32_t ScriptIntSineOf(int32_t index);
// The 15-bit generator behind random: the next value 0..32767; Seed restarts the sequence.
int32_t ScriptRandom15();
void ScriptRandomSeed(uint32_t seed);
// random(N): N = 0 gives r, N > 0 r mod N, N < 0 N + r mod (-2N - 1) (computed in 64 bits).
int32_t ScriptRandomRange(int32_t n, int32_t r);

// Texts of hex, BinaryString and itoa: exactly `digits` digits, higher ones cut off (see the .cpp).
void ScriptHexText(int32_t value, int32_t digits, char* out, int size);
void ScriptBinaryText(int32_t value, int32_t digits, char* out, int size);
void ScriptItoaText(int32_t value, int32_t digits, char* out, int size);

void ScriptRunConv_Register(ScriptRunHandler table[256]);
// The atoi family behind 0xAD (script_run_strings.cpp); called by ScriptRunConv_Register.
void ScriptRunConvStrings_Register(ScriptRunHandler table[256]);
