// The access table is a file of the installation: any bytes must give at most ten well-formed
// entries and never read past the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/access_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  int skipped = 0;
  std::vector<AccessEntry> table = AccessTable_Parse(text, &skipped);
  if (table.size() > ACCESS_MAX_ENTRIES || skipped < 0) std::abort();
  for (const AccessEntry& e : table)
    if (e.hash.size() != 32 || e.salt.size() < 8 || e.iterations < ACCESS_MIN_ITERATIONS) std::abort();
  return 0;
}
