// Firmware image files of any content, in both forms: the first byte picks ".bi2" or Intel HEX; the
// image that was read is then cut into blocks, which must stay inside the block buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "link/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::string base = "/tmp/vistrel_fw_fuzz_" + std::to_string(getpid());
  std::string path = base + ((data[0] & 1) ? ".bi2" : ".hex");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  char error[128];
  int n = ReadFirmwareImage(path.c_str(), error, sizeof error);
  std::remove(path.c_str());
  if (n > 0) {
    uint8_t block[252 + 16];
    for (int blocks = 0; blocks < 20000; ++blocks) {
      block[252] = 0xA5;
      int length = NextFirmwareBlock(block, 252);
      if (length > 252 || block[252] != 0xA5) abort();
      if (length == 0) break;
    }
  }
  return 0;
}
