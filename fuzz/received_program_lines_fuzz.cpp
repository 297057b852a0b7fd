// The lines of a program that the terminal receives over its command protocol, as the look at what
// was received takes them (whatever bytes a peer put into them, up to the receive line's size):
// every line and the verdict at the end come without reading past a line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terminal/core/app_file_check.h"
#include "terminal/protocol/terminal_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramTextCheck check;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') continue;
    size_t length = i - start < size_t(KLV_LINE_SIZE - 1) ? i - start : size_t(KLV_LINE_SIZE - 1);
    std::vector<char> line(data + start, data + start + length);   // exactly the line and its end
    line.push_back(0);
    check.TakeLine(line.data());
    start = i + 1;
  }
  check.Verdict(size & 1);
  return 0;
}
