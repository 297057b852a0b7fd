// Address texts reach the network helpers from scripts and settings: the parser must stop at the
// text's end and keep only the low byte of any number, and the writer must stay inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* start = text.c_str();
  const char* p = start;
  uint8_t address[4] = {};
  int n = NET_ParseIPv4(&p, address);
  if (n < 0 || n > 4 || p < start || p > start + strlen(start)) abort();
  char out[16];
  NET_IPv4ToText(address, out, int(size % sizeof out) + 1);
  if (!memchr(out, 0, sizeof out)) abort();
  double value = 0;
  if (size >= 8) memcpy(&value, data, 8);
  char fixed[40];
  int length = FloatToFixedText(fixed, int(size % sizeof fixed) + 1, int(size % 17), int(size % 9), value);
  if (length >= int(size % sizeof fixed) + 1) abort();
  return 0;
}
