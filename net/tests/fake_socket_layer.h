// fake_socket_layer.h — a scripted peer for the web server's unit tests: connections waiting to be
// accepted, the pieces each client sends, how much each socket takes before it would block, and the
// errors to report. Everything the server sends is collected per connection.
#pragma once
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "terminal/net/http_socket.h"
#include "terminal/net/web_server.h"

struct FakeClient {
  uint8_t ip[4] = {127, 0, 0, 1};
  std::deque<std::string> incoming;   // pieces, each handed out by one receive
  bool peerClosed = false;            // after the pieces: receive gives 0
  int receiveError = 0;               // when set, the next receive fails with it
  int sendError = 0;
  long sendBudget = LONG_MAX;         // bytes taken before sends would block
  std::string sent;
  bool closed = false, shutdown = false;
};

class FakeSocketLayer : public HttpSocketLayer {
 public:
  int listenError = 0;
  const char* listenStep = "bind";
  int listenCalls = 0;
  int sendBufferSize = 65536;
  std::deque<int> pending;            // client ids waiting for accept
  std::map<int, FakeClient> clients;  // by socket handle
  int nextHandle = 100;

  int Connect(const FakeClient& c = FakeClient()) {
    int h = nextHandle++;
    clients[h] = c;
    pending.push_back(h);
    return h;
  }
  FakeClient& Client(int h) { return clients[h]; }

  int Listen(uint32_t, uint16_t, int, int* error, const char** step) override {
    ++listenCalls;
    if (listenError) {
      *error = listenError;
      *step = listenStep;
      return -1;
    }
    return 3;
  }
  int Accept(int, uint8_t peer[4], int* error) override {
    if (pending.empty()) return *error = HTTP_SOCK_WOULD_BLOCK, -1;
    int h = pending.front();
    pending.pop_front();
    memcpy(peer, clients[h].ip, 4);
    return h;
  }
  int Receive(int s, void* buffer, int n, int* error) override {
    FakeClient& c = clients[s];
    if (c.receiveError) return *error = c.receiveError, -1;
    if (c.incoming.empty()) return c.peerClosed ? 0 : (*error = HTTP_SOCK_WOULD_BLOCK, -1);
    std::string& piece = c.incoming.front();
    int take = int(piece.size()) < n ? int(piece.size()) : n;
    memcpy(buffer, piece.data(), size_t(take));
    piece.erase(0, size_t(take));
    if (piece.empty()) c.incoming.pop_front();
    return take;
  }
  int Send(int s, const void* data, int n, int* error) override {
    FakeClient& c = clients[s];
    if (c.sendError) return *error = c.sendError, -1;
    if (c.sendBudget <= 0) return *error = HTTP_SOCK_WOULD_BLOCK, -1;
    int take = long(n) < c.sendBudget ? n : int(c.sendBudget);
    c.sendBudget -= take;
    c.sent.append(static_cast<const char*>(data), size_t(take));
    return take;
  }
  int Pending(int s) override {
    const FakeClient& c = clients[s];
    if (!c.incoming.empty() || c.receiveError) return 1;
    return c.peerClosed ? -1 : 0;
  }
  int SetNoDelay(int, int*) override { return 0; }
  int SetNonBlocking(int, bool, int*) override { return 0; }
  int SendBufferSize(int) override { return sendBufferSize; }
  void ShutdownSend(int s) override { clients[s].shutdown = true; }
  void Close(int s) override {
    if (clients.count(s)) clients[s].closed = true;
  }
  uint32_t OwnAddress() override { return 0x0100000A; }
};
