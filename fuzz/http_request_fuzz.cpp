// Request heads come from any client that reaches the web server: collecting the head in pieces,
// parsing the request line, the query (URL-decoded into 256 bytes) and the header lines, and the
// dispatch must stay inside the connection record whatever arrives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/net/http_request.h"
#include "terminal/net/http_socket.h"
#include "terminal/net/web_server.h"
#include "fuzz/web_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WebFuzzNoNetwork net;   // no real socket: nothing listens, every send is taken whole
  static std::vector<uint8_t> pool(1 << 20);
  static HttpServer* server = [] {
    HttpSrv_SetSocketLayer(&net);
    HttpServer* s = HttpSrv_ResetServer();
    HttpSrv_Init(s, pool.data(), uint32_t(pool.size()));
    return s;
  }();
  tHttpReq* conn = &server->conns[0];
  conn->socket = 7;
  conn->state = HTTP_RECEIVING_HEAD;
  conn->headLength = 0;
  conn->closeAfterAnswer = 0;
  conn->responseHead = nullptr;
  conn->headSent = 0;
  // The first byte cuts the rest into pieces, as the network may.
  size_t piece = size ? data[0] % 64 + 1 : 1;
  for (size_t at = size ? 1 : 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    HttpSrv_OnReceive(conn, reinterpret_cast<const char*>(data + at), int(n));
  }
  if (conn->head[HTTP_HEAD_SIZE] != 0 || conn->headLength > HTTP_HEAD_SIZE) abort();
  if (strnlen(conn->path, sizeof conn->path) >= sizeof conn->path) abort();
  if (conn->bodyLength < 0) abort();
  HttpSrv_SendPump(conn);
  HttpSrv_CloseConnection(conn);

  // The helpers on the raw bytes as a text.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  char out[64];
  HttpSrv_UrlDecode(text.data(), out, int(sizeof out), '&', '#');
  HttpSrv_FindHeaderValue("Content-Type", text.data(), int(size));
  HttpSrv_ParseAcceptList(text.data());
  const char* p = text.data();
  HttpSrv_LookupKeywordNoCase(&p, HttpContentTypes);
  HttpSrv_PathLeavesFolder(text.data());
  return 0;
}
