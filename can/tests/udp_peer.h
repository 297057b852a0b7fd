// udp_peer.h — a CAN-via-UDP gateway played by hand on loopback for the CAN layer's tests: it
// answers the layer's CONNECT with a Timestamp of a chosen clock rate and sends CAN records.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <cstring>

#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "tests/support/loopback_udp.h"

struct UdpPeer {
  int sock = -1;
  uint16_t port = 0;
  sockaddr_in client{};
  bool haveClient = false;

  UdpPeer() {
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    timeval tv{0, 200 * 1000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~UdpPeer() { close(sock); }

  // One datagram, or an empty vector after 200 ms; remembers who sent it.
  std::vector<uint8_t> Receive() {
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return {};
    client = from;
    haveClient = true;
    return std::vector<uint8_t>(buf, buf + n);
  }
  // Waits for a datagram whose first block is a command with this code; returns its payload.
  std::vector<uint8_t> ReceiveCommand(int code, int tries = 15) {
    for (int i = 0; i < tries; ++i) {
      std::vector<uint8_t> d = Receive();
      if (d.size() >= 24 && d[0] == 3 && d[4] == code) return std::vector<uint8_t>(d.begin() + 4, d.end());
    }
    return {};
  }
  // Waits for a datagram with CAN records; returns the records.
  std::vector<uint8_t> ReceiveRecords(int tries = 15) {
    for (int i = 0; i < tries; ++i) {
      std::vector<uint8_t> d = Receive();
      if (d.size() >= 80 && d[0] == 4) return std::vector<uint8_t>(d.begin() + 4, d.end());
    }
    return {};
  }
  void Send(const std::vector<uint8_t>& bytes) const {
    sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
  }
  void SendBlock(int type, const std::vector<uint8_t>& payload) const {
    std::vector<uint8_t> b = {uint8_t(type), 0, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    b.insert(b.end(), payload.begin(), payload.end());
    Send(b);
  }
  void SendTimestamp(uint32_t rate, uint32_t now) const {
    std::vector<uint8_t> c = {3, 16, 0, 4};
    PutLe32(c, rate);
    PutLe32(c, now);
    PutLe32(c, 0);
    PutLe32(c, 0);
    SendBlock(3, c);
  }
  // Answers the first CONNECT with a Timestamp; true when one came.
  bool Accept(uint32_t rate) {
    if (ReceiveCommand(1).empty()) return false;
    SendTimestamp(rate, 0);
    return true;
  }
  static void AddRecord(std::vector<uint8_t>& block, uint32_t id, uint32_t lengthAndFlags, uint32_t stamp,
                        uint8_t first = 0) {
    PutLe32(block, id);
    PutLe32(block, lengthAndFlags);
    PutLe32(block, stamp);
    for (int i = 0; i < 64; ++i) block.push_back(uint8_t(first + i));
  }
};

// The CAN layer opened on CAN-via-UDP as the client of `peer`: true once the peer took its CONNECT
// (answered with a clock of `rate`) and the layer counts bus 1's channel open.
inline bool OpenLayerAsClientOf(UdpPeer& peer, uint32_t rate) {
  CanInterfaceSettings s;
  s.interfaceType = CANINTF_CVUDP;
  s.cvudpFlags = CANINTF_CVUDP_CLIENT;
  std::strcpy(s.localIp, "127.0.0.1");
  s.localServerPort = FreeUdpPort();
  s.remoteServerPort = peer.port;
  UCAN_ApplySettings(&s);
  if (UCAN_Init(&s) != 1 || !peer.Accept(rate)) return false;
  for (int i = 0; i < 300 && UCAN_IsChannelOpen(0) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return UCAN_IsChannelOpen(0) == 1;
}
