/*
 * Steps the caller's register and maps bytes to letters.
 */
#include "terminal/system/prn_generator.h"

uint8_t PRN_Next(uint32_t* state) {
  uint32_t out = *state & 1u;
  *state >>= 1;
  // Mask bit 31 keeps the state nonzero.
  if (out) *state ^= PRN_FEEDBACK_MASK;
  return uint8_t(*state >> 24);
}

char PRN_Letter(uint8_t value) { return char('a' + value % 26); }
