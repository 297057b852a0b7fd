// Posted form fields come from any browser: the field names are looked up and every setter reads
// its value from the posted text, which must never be read past its end.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/web_fuzz_support.h"
#include "terminal/net/http_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tHttpReq* conn = WebFuzzConnection();
  conn->posted = 1;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const char* p = text.data();
  const char* end = p + size;
  while (p < end && *p) {
    int32_t code = HttpSrv_LookupFormField(&p);
    if (!code) break;
    if (*p != '=') continue;
    ++p;
    HttpSrv_SetConfigValueFromString(conn, code, &p);
    const char* next = strstr(p, "\r\n");
    if (!next) break;
    p = next + 2;
  }
  // The same text as a template: includes, $XYZ$ values and $CFG$ fields.
  static char page[65536];
  HttpSrv_ExpandTemplate(conn, text.data(), page, int(sizeof page));
  return 0;
}
