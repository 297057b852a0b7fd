/*
 * Turns numbers and IPv4 addresses into bounded text, parses addresses back, and computes hashes
 * and a fill check over raw bytes. The functions share no state, and apart from the text hash,
 * which wraps the byte hash, they work independently.
 */
#include "net/net_helpers.h"

// A single differing byte clears a flag: 00 00 01 clears both and gives 1, while FF FF leaves
// allFF set and gives 0. Null data or a length below 1 counts as no content.
int BufferHasContent(const void* data, int length) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (!p || length <= 0) return 0;
  bool all0 = true, allFF = true;
  for (int i = 0; i < length; ++i) {
    if (p[i] != 0) all0 = false;
    if (p[i] != 0xFF) allFF = false;
  }
  return all0 || allFF ? 0 : 1;
}

#include <cmath>
#include <cstdio>
#include <cstring>

int FloatToFixedText(char* buffer, int size, int before, int after, double value) {
  if (!buffer || size <= 0) return -1;
  buffer[0] = 0;
  if (!std::isfinite(value)) return -1;
  after = after < 0 ? 0 : after > 7 ? 7 : after;
  before = before < 0 ? 0 : before > 15 ? 15 : before;
  bool negative = value < 0;
  // Half a unit of the last decimal is added before the split so that a carry reaches the integer
  // part: 1.996 with two decimals becomes 2.001, hence "2.00".
  double magnitude = std::fabs(value) + 0.5 * std::pow(10.0, -after);
  double whole = std::floor(magnitude);
  double scale = std::pow(10.0, after);
  double fraction = std::floor((magnitude - whole) * scale);
  if (fraction >= scale) fraction = scale - 1;   // guards the last digit against binary rounding
  // The largest double has 309 integer digits, so sign, point, seven decimals and terminator fit
  // as well.
  char digits[400];
  int n = snprintf(digits, sizeof digits, "%s%0*.0f", negative ? "-" : "", before, whole);
  if (n < 0 || n >= int(sizeof digits)) return -1;
  // The old n covers the remaining characters plus the terminator, so the shortened text stays
  // terminated.
  if (negative && whole == 0 && fraction == 0) memmove(digits, digits + 1, size_t(n--));   // no "-0"
  if (after > 0) {
    int m = snprintf(digits + n, sizeof digits - size_t(n), ".%0*.0f", after, fraction);
    if (m < 0 || n + m >= int(sizeof digits)) return -1;
    n += m;
  }
  // A length equal to size is refused too, since the terminator needs a byte.
  if (n >= size) return -1;
  memcpy(buffer, digits, size_t(n) + 1);
  return n;
}

uint32_t MurmurHash2(const void* data, int length, uint32_t seed) {
  const uint32_t m = 0x5BD1E995u;
  const int r = 24;
  if (length < 0) length = 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = seed ^ uint32_t(length);
  int n = length;
  while (p && n >= 4) {
    // Assembling the word low byte first gives the same hash on any byte order and needs no
    // aligned data.
    uint32_t k = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    n -= 4;
  }
  if (p) {
    // The 1 to 3 bytes left over fall through the cases: 7 bytes make one full word, then cases 3,
    // 2 and 1.
    switch (n) {
      case 3: h ^= uint32_t(p[2]) << 16; [[fallthrough]];
      case 2: h ^= uint32_t(p[1]) << 8; [[fallthrough]];
      case 1:
        h ^= uint32_t(p[0]);
        h *= m;
        break;
      default: break;
    }
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

uint32_t MurmurHashString(const char* text, int n) {
  if (!text || n < 0) n = 0;
  return MurmurHash2(text, n, uint32_t(n));
}

char* NET_IPv4ToText(const uint8_t a[4], char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  if (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1) snprintf(buffer, size_t(size), "localhost");
  else snprintf(buffer, size_t(size), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return buffer;
}

int NET_ParseIPv4(const char** cursor, uint8_t a[4]) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  if (strncmp(p, "localhost", 9) == 0) {
    a[0] = 127;
    a[1] = 0;
    a[2] = 0;
    a[3] = 1;
    *cursor = p + 9;
    return 4;
  }
  int count = 0;
  while (count < 4 && *p >= '0' && *p <= '9') {
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + uint32_t(*p - '0');
      // The mask keeps the low 24 bits, so the low byte stays right and the next v * 10 + 9 fits
      // 32 bits.
      if (v > 0xFFFFFF) v &= 0xFFFFFF;   // only the low byte is kept; stay away from overflow
      ++p;
    }
    a[count++] = uint8_t(v);
    // A dot is consumed only before another digit: "10.0." returns 2 with the cursor on the last
    // dot.
    if (count < 4 && *p == '.' && p[1] >= '0' && p[1] <= '9') ++p;
    else break;
  }
  *cursor = p;
  return count;
}
