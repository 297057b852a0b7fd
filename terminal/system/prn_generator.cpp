#include "terminal/system/prn_generator.h"

uint32_t PRN_Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}

char PRN_Letter(uint32_t state) { return char('a' + (state >> 16) % 26); }
