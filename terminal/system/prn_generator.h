// prn_generator.h — the pseudo-random generator shared by the serial port's wake-up preamble and the
// command port: both ends must produce the same letters from the same seed.
// The generator is a 32-bit linear congruential step (multiplier 1664525, increment 1013904223);
// a letter is 'a' plus the top 16 bits of the new state modulo 26. The sender warms the generator up
// with 4 steps after seeding and sends the state it then holds as the preamble's eight hex digits; the
// receiver's first letter comes from the first step after that state.
#pragma once
#include <cstdint>

constexpr int PRN_WARMUP_STEPS = 4;
constexpr int PRN_PREAMBLE_LETTERS = 240;

uint32_t PRN_Next(uint32_t* state);          // one step; returns the new state
char     PRN_Letter(uint32_t state);         // the letter of a state, 'a'..'z'
