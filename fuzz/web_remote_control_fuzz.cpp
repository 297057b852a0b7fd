// Remote-control queries come from any logged-in browser: pointer, key, display-command and
// expression pairs in any order and of any length, and the page token among them.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/web_fuzz_support.h"
#include "terminal/net/http_login.h"
#include "terminal/net/http_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tHttpReq* conn = WebFuzzConnection();
  // The page token is read from the request line as it came, before any decoding.
  snprintf(conn->pageToken, sizeof conn->pageToken, "%s", "0123456789abcdef0123456789abcdef");
  HttpSrv_CheckPageToken(conn, reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  conn->pageTokenValid = 1;   // the actions are reached either way
  // The decoded pairs as the request parser leaves them: zero-ended, an empty one ends the list.
  size_t n = size < sizeof conn->queries - 2 ? size : sizeof conn->queries - 2;
  if (n) memcpy(conn->queries, data, n);
  conn->queries[n] = 0;
  conn->queries[n + 1] = 0;
  HttpSrv_HandleRemoteControl(conn);
  return 0;
}
