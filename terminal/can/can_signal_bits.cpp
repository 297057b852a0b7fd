/*
 * Moves a signal's bits between a byte buffer and a 64-bit value, one piece per byte, and turns
 * 32-bit raw values into doubles. Extraction and insertion walk alike: the lowest bits come first,
 * and each further piece starts at bit 0 of the next byte, upwards for Intel, downwards for
 * Motorola.
 */
#include "terminal/can/can_signal_bits.h"

#include <cstring>

namespace {
bool Motorola(int order) { return order == 'M' || order == 'm'; }
}  // namespace

int CanSigExtractRaw(const uint8_t* data, int length, int typeLetter, int orderLetter, uint64_t* out, int nbits,
                     int startBit) {
  if (length > 64) length = 64;
  if (!data || !out || length <= 0 || startBit < 0 || startBit >= length * 8 || nbits < 1 || nbits > 64) return 0;
  int byte = startBit / 8, bit = startBit % 8, collected = 0, remaining = nbits;
  uint64_t result = 0;
  while (remaining > 0 && byte >= 0 && byte < length) {
    int take = 8 - bit < remaining ? 8 - bit : remaining;
    uint64_t part = (data[byte] >> bit) & ((1u << take) - 1u);
    // Start bit 12 with 8 Intel bits takes the upper half of byte 1 as bits 0 to 3, then the lower
    // half of byte 2 as bits 4 to 7.
    result |= part << collected;
    collected += take;
    remaining -= take;
    bit = 0;
    byte += Motorola(orderLetter) ? -1 : 1;
  }
  if ((typeLetter == 's' || typeLetter == 'S') && collected < 64 && ((result >> (collected - 1)) & 1))
    result |= ~uint64_t(0) << collected;
  *out = result;
  return 1;
}

int CanSigInsertRaw(uint8_t* buffer, int length, int, int nbits, int startBit, int orderLetter, uint64_t value) {
  if (!buffer || length <= 0 || startBit < 0 || startBit >= length * 8 || nbits <= 0 || nbits > length * 8)
    return -1;
  int byte = startBit / 8, bit = startBit % 8, written = 0, remaining = nbits, highest = -1;
  while (remaining > 0 && byte >= 0 && byte < length) {
    int take = 8 - bit < remaining ? 8 - bit : remaining;
    // Signals longer than 64 bits are filled up with zeros, as shifting by 64 or more is
    // undefined.
    uint8_t chunk = written < 64 ? uint8_t(value >> written) : 0;
    if (take == 8) {
      buffer[byte] = chunk;
    } else {
      uint8_t mask = uint8_t(((1u << take) - 1u) << bit);
      buffer[byte] = uint8_t((buffer[byte] & ~mask) | ((chunk << bit) & mask));
    }
    // Motorola walks downwards, so its first byte is the highest; CanSig_EncodeVariable derives
    // the message length from this.
    if (byte > highest) highest = byte;
    written += take;
    remaining -= take;
    bit = 0;
    byte += Motorola(orderLetter) ? -1 : 1;
  }
  return highest;
}

double CanSig_RawToFloat(int typeLetter, uint32_t raw) {
  switch (typeLetter) {
    case 'F':
    case 'f': {
      float f;
      std::memcpy(&f, &raw, sizeof f);
      return f;
    }
    case 'S':
    case 'U':
    case 's':
    case 'u': return static_cast<int32_t>(raw);
    default: return 0.0;
  }
}
