// web_fuzz_support.h — a web server without network for the fuzz targets of its pages: every send is
// taken whole, nothing listens, and one connection record stands ready.
#pragma once
#include <cstring>
#include <vector>

#include "terminal/net/http_socket.h"
#include "terminal/net/web_server.h"

class WebFuzzNoNetwork : public HttpSocketLayer {
 public:
  int Listen(uint32_t, uint16_t, int, int* error, const char** step) override {
    *error = 10013;
    *step = "socket";
    return -1;
  }
  int Accept(int, uint8_t*, int* error) override { return *error = HTTP_SOCK_WOULD_BLOCK, -1; }
  int Receive(int, void*, int, int* error) override { return *error = HTTP_SOCK_WOULD_BLOCK, -1; }
  int Send(int, const void*, int n, int*) override { return n; }
  int SetNoDelay(int, int*) override { return 0; }
  int SetNonBlocking(int, bool, int*) override { return 0; }
  int SendBufferSize(int) override { return 16384; }
  void ShutdownSend(int) override {}
  void Close(int) override {}
  uint32_t OwnAddress() override { return 0; }
};

inline tHttpReq* WebFuzzConnection() {
  static WebFuzzNoNetwork net;
  static std::vector<uint8_t> pool(1 << 21);
  static HttpServer* server = [] {
    HttpSrv_SetSocketLayer(&net);
    HttpServer* s = HttpSrv_ResetServer();
    HttpSrv_Init(s, pool.data(), uint32_t(pool.size()));
    return s;
  }();
  tHttpReq* conn = &server->conns[0];
  conn->socket = 7;
  conn->state = HTTP_HEAD_COMPLETE;
  conn->closeAfterAnswer = 0;
  conn->responseHead = nullptr;
  conn->headSent = 0;
  conn->error_msg[0] = 0;
  conn->loggedIn = 1;   // every setter and action is reached
  conn->pageTokenValid = 1;
  conn->foreignPage = 0;
  conn->loginGranted = 1;   // a posted password is compared
  return conn;
}
