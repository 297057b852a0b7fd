// loopback_udp.h — small helpers for tests and benchmarks that talk UDP on 127.0.0.1: a free port,
// waiting for a condition with a bound, little-endian words, and a socket that plays a stranger.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// A socket of the type bound to 127.0.0.1 at a port the system chose (*port, when asked for).
inline int LoopbackSocket(int type, uint16_t* port = nullptr) {
  int s = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  if (port) *port = ntohs(a.sin_port);
  return s;
}

// A UDP socket bound to 127.0.0.1 at a port the system chose (*port, when asked for).
inline int LoopbackUdpSocket(uint16_t* port = nullptr) { return LoopbackSocket(SOCK_DGRAM, port); }

// A port of 127.0.0.1 that was free a moment ago (nothing listens on it).
inline uint16_t FreePort(int type) {
  uint16_t port = 0;
  close(LoopbackSocket(type, &port));
  return port;
}
inline uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

// Polls every millisecond; true as soon as the condition holds, false after ms milliseconds.
inline bool WaitUntil(const std::function<bool()>& condition, int ms = 3000) {
  for (int i = 0; i < ms; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

inline void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A plain UDP socket on loopback that plays a stranger; from another host of the loopback net
// (127.0.0.2 ...) when a source is given.
struct RawSender {
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  RawSender() = default;
  explicit RawSender(const char* source) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  RawSender(const RawSender&) = delete;
  RawSender& operator=(const RawSender&) = delete;
  ~RawSender() { close(sock); }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
};
