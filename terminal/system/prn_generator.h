// prn_generator.h — the pseudo-random generator shared by the serial port's wake-up preamble and the
// command port: both ends must produce the same letters from the same seed.
// One step shifts the 32-bit state right by one bit; when the bit shifted out was 1, the state is
// combined with the feedback mask 0xD0000001 by exclusive or. The step returns the top byte of the
// new state; a letter is 'a' plus that byte modulo 26. The sender warms the generator up with 4
// steps after seeding (a zero seed becomes 1, which the register would never leave) and sends the
// state it then holds as the preamble's eight hex digits; the receiver's first letter comes from the
// first step after that state.
#pragma once
#include <cstdint>

constexpr uint32_t PRN_FEEDBACK_MASK = 0xD0000001u;
constexpr int PRN_WARMUP_STEPS = 4;
constexpr int PRN_PREAMBLE_LETTERS = 240;

uint8_t PRN_Next(uint32_t* state);          // one step; returns the top byte of the new state
char    PRN_Letter(uint8_t value);          // the letter of a step's byte, 'a'..'z'
