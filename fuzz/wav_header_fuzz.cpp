// WAV files come from the drives and from whoever copied them there: any bytes must give a header
// whose data lies inside the file, or a refusal.
#include <cstdint>
#include <cstring>

#include "terminal/system/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  WavInfo info;
  if (WAV_ReadHeaderFromMemory(data, int32_t(size), &info) == 0) {
    if (info.dataOffset < 0 || info.dataSize <= 0 || int64_t(info.dataOffset) + info.dataSize > int64_t(size))
      __builtin_trap();
    volatile uint8_t last = data[info.dataOffset + info.dataSize - 1];
    (void)last;
  }
  return 0;
}
