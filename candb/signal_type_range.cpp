/*
 * Computes the raw range of a signal in doubles: first from the bit count or the type's own width,
 * then replaced for booleans and floats, whose range does not follow the bit count.
 */
#include "candb/signal_type_range.h"

#include <cmath>

int ComSignalTypeRange(int typeCode, int bits, double* minimum, double* maximum) {
  if (typeCode < COM_SINT8 || typeCode > COM_FLOAT64) return 0;
  double lo = 0.0, hi = 0.0;
  if (bits > 0) {
    double c = std::ldexp(1.0, bits);
    if (typeCode <= COM_SINT64) {
      // Two's complement halves: 12 bits give c = 4096, hence -2048 to 2047, against 0 to 4095
      // unsigned.
      lo = -c / 2;
      hi = c / 2 - 1;
    } else {
      hi = c - 1;
    }
  } else {
    switch (typeCode) {
      case COM_SINT8: lo = -128; hi = 127; break;
      case COM_SINT16: lo = -32768; hi = 32767; break;
      case COM_SINT32: lo = -2147483648.0; hi = 2147483647.0; break;
      // A double cannot hold 2^63 - 1 exactly, so the upper bound is 2^63 itself.
      case COM_SINT64: lo = -std::ldexp(1.0, 63); hi = std::ldexp(1.0, 63); break;
      case COM_UINT16: hi = 65535; break;
      case COM_UINT32: hi = 4294967295.0; break;
      case COM_UINT64: hi = std::ldexp(1.0, 64); break;
      default: hi = 255; break;   // UINT8, UINT8_DYN, UINT8_N
    }
  }
  if (typeCode == COM_BOOLEAN) {
    if (bits <= 0) lo = 0;
    hi = 1;
  } else if (typeCode == COM_FLOAT32) {
    lo = -3.4028235e38;
    hi = 3.4028235e38;
  } else if (typeCode == COM_FLOAT64) {
    lo = -1e308;
    hi = 1e308;
  }
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  return 1;
}
