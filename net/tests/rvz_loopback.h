// rvz_loopback.h — a scripted HTTP peer and a UDP peer on 127.0.0.1 for the roziVOZ client tests.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

// Listens on a free loopback port; Serve runs `handler` for each accepted connection on a thread.
struct LoopbackHttpPeer {
  int listener = -1;
  uint16_t port = 0;
  std::thread thread;
  LoopbackHttpPeer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 4);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~LoopbackHttpPeer() {
    if (thread.joinable()) thread.join();
    close(listener);
  }
  // Handles up to `count` connections, each with handler(socket); gives up after 20 s without one
  // (only a guard: a loaded machine may take seconds to connect).
  void Serve(int count, std::function<void(int)> handler) {
    thread = std::thread([this, count, handler] {
      for (int i = 0; i < count; ++i) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return;
        int s = accept(listener, nullptr, nullptr);
        if (s < 0) return;
        handler(s);
        close(s);
      }
    });
  }
};

// Reads one request (head and the body its Content-Length announces); "" on close, or after a
// time-out that only guards against a client that never sends.
inline std::string ReadRequest(int s, int ms = 20000) {
  std::string r;
  for (;;) {
    size_t end = r.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t cl = r.find("Content-Length: ");
      size_t want = cl != std::string::npos && cl < end ? std::stoul(r.substr(cl + 16)) : 0;
      if (r.size() >= end + 4 + want) return r;
    }
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    char b[4096];
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n <= 0) return "";
    r.append(b, size_t(n));
  }
}

inline void SendAll(int s, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(s, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

inline std::string JsonResponse(const std::string& body, const char* status = "200 OK") {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}
