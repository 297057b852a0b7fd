// The look the tool takes at a file before it gives up the loaded application: any bytes, with or
// without line ends, give an answer without reading past the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/app_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past its end is caught.
  std::vector<char> copy(data, data + size);
  AppLoad_CheckText(copy.data(), copy.size(), true);
  AppLoad_CheckText(copy.data(), copy.size(), false);
  return 0;
}
