// JSON bodies come from roziVOZ peers and discovery replies: the cursor reader must stop at the text's
// end in every mode, keep what it reads inside the caller's buffer, and the writer must stay inside its.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/net/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* start = text.c_str();
  const char* end = start + strlen(start);
  for (int mode = 0; mode < 4; ++mode) {
    int32_t index = -1;
    for (const char* name : {"a", "name", "Port", "v"}) {
      const char* v = JSON_FindKey(start, name, mode, mode & 2 ? &index : nullptr);
      if (v && (v < start || v > end)) abort();
      if (!v) continue;
      char small[7];
      const char* c = v;
      int n = JSON_ReadString(&c, small, int(sizeof small), mode & 1 ? 3 : 2);
      if (n < 0 || n >= int(sizeof small) || c < start || c > end) abort();
      JSON_ReadInt(v, 0);
      JSON_ReadFloat(v, 0);
    }
    const char* c = start;
    int type = 0;
    int n = JSON_SkipValue(&c, mode, &type);
    if (n < 0 || c < start || c > end || type < 0 || type > 8) abort();
  }
  char out[24];
  char* cur = out;
  JSON_WriteString(&cur, out + sizeof out, start);
  if (cur < out || cur >= out + sizeof out || strnlen(out, sizeof out) >= sizeof out) abort();
  return 0;
}
