// The hex-record reader's line parser fed any text: Intel HEX and dump lines, with a window and an
// offset taken from the first bytes. Each line sits in a buffer of its exact size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/system/hex_record_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  HEX_Reader r{};
  r.lowest = data[0] & 1 ? 0x1000 : 0;
  r.highest = data[0] & 1 ? 0x10FF : 0;
  r.offset = data[1];
  size_t start = 2;
  for (size_t i = 2; i <= size; ++i) {
    if (i < size && data[i] > 13) continue;
    std::vector<char> line(data + start, data + i);
    line.push_back(0);
    r.line++;
    HEX_Record record;
    int kind = HEX_ParseLine(r, line.data(), record);
    if (kind < 0 || kind > 4) abort();
    if (std::strlen(r.error) >= sizeof r.error) abort();
    start = i + 1;
  }
  return 0;
}
