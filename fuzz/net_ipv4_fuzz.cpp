// Address texts reach the network helpers from requests, replies and settings: the parser must stop at
// the text's end and never store a number outside 0..255, and the writers must stay inside their buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/net/json_text.h"
#include "terminal/net/net_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* start = text.c_str();
  const char* p = start;
  uint8_t address[4] = {};
  int n = IP_ParseAddress(&p, address);
  if (n < 0 || n > 4 || p < start || p > start + strlen(start)) abort();
  char out[16];
  IP_FormatAddress(address, out, int(size % sizeof out) + 1);
  if (!memchr(out, 0, sizeof out)) abort();
  double value = 0;
  if (size >= 8) memcpy(&value, data, 8);
  char fixed[40];
  int room = int(size % sizeof fixed) + 1;
  int length = FloatToFixedText(fixed, room, int(size % 17), int(size % 9), value);
  if (length >= room || (length >= 0 && int(strlen(fixed)) != length)) abort();
  return 0;
}
