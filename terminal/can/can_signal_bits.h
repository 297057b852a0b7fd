// can_signal_bits.h — reading and writing the bits of one signal in a CAN frame's data, in Intel
// (little-endian) or Motorola (big-endian) byte order, and the plain conversion of 32-bit raw values.
// Both take the length of the buffer they work on and never touch a byte beyond it; callers without
// one (the script's classic messages) pass 8. The start bit is the signal's lowest bit: bit n of the
// data is bit n % 8 of byte n / 8, and a Motorola signal continues into the byte before it.
#pragma once
#include <cstdint>

// Extracts up to 64 bits into *out; type 's'/'S' sign-extends from the highest bit read. Returns 1,
// or 0 with *out untouched when the start bit lies outside the buffer or the bit count outside 1..64.
int CanSigExtractRaw(const uint8_t* data, int length, int typeLetter, int orderLetter, uint64_t* out, int nbits,
                     int startBit);
// Writes the low nbits of value, leaving all other bits as they were. Returns the highest byte index
// written, or -1 (nothing written) for a start bit outside the buffer, a bit count of 0 or one larger
// than the buffer's bits.
int CanSigInsertRaw(uint8_t* buffer, int length, int typeLetter, int nbits, int startBit, int orderLetter,
                    uint64_t value);
// 'F'/'f': the bits as a single-precision float; 'S', 'U', 's', 'u': the value as a signed 32-bit
// integer; other letters 0.0.
double CanSig_RawToFloat(int typeLetter, uint32_t raw);
