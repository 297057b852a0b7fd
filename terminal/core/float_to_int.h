// float_to_int.h — floating-point values as whole numbers: truncated toward zero, saturated at the
// target's range, NaN as 0. Numbers from scripts, display texts, files and peers can be anything, and
// the plain C conversion of a value beyond the range is undefined: every such conversion goes through
// these.
#pragma once
#include <cmath>
#include <cstdint>

inline int32_t FloatToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int64_t FloatToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;   // 2^63, the first double beyond the range
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}
