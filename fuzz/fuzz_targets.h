// The table of fuzz targets linked into the replay program.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};
extern const FuzzTarget kFuzzTargets[];
extern const int kFuzzTargetCount;
