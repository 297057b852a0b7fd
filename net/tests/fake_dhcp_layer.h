// fake_dhcp_layer.h — a scripted network for the device discovery dialog: datagrams waiting per
// bound port (0: the discovery socket), ports that fail to bind, and everything sent.
#pragma once
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/dhcp_server.h"

// Puts in-memory queues under the discovery dialog, so a test decides what arrives and inspects
// what was sent. Open gives out a handle and notes its port in portOf; WaitReadable and
// ReceiveFrom use that port to find the queue, and SendTo records it with the datagram. Queues
// belong to ports, not sockets, so datagrams can be queued before a socket opens and outlast its
// Close.
struct Datagram {
  uint8_t from[4];
  uint16_t port;
  std::vector<uint8_t> bytes;
};
struct Sent {
  uint16_t localPort;
  uint8_t to[4];
  uint16_t port;
  std::vector<uint8_t> bytes;
};

class FakeDhcpLayer : public DhcpSocketLayer {
 public:
  std::map<uint16_t, int> bindError;   // port -> errno
  std::map<int, uint16_t> portOf;      // open sockets
  std::map<uint16_t, std::deque<Datagram>> incoming;   // by bound port (0: the discovery socket)
  std::vector<Sent> sent;
  std::vector<std::string> interfaceOfOpen;   // "" or the address an offer socket was tied to
  int next = 10;

  int Open(bool, uint16_t port, const uint8_t* iface, int* error, const char** step) override {
    if (bindError.count(port)) {
      *error = bindError[port];
      *step = "bind";
      return -1;
    }
    portOf[next] = port;
    interfaceOfOpen.push_back(iface ? std::to_string(iface[0]) + "." + std::to_string(iface[3]) : "");
    return next++;
  }
  // Ignores the timeout and answers at once. The handle is looked up first, because portOf[s]
  // would add a closed one to the map again.
  int WaitReadable(int s, int, int*) override { return portOf.count(s) && !incoming[portOf[s]].empty() ? 1 : 0; }
  // Call only after WaitReadable gave 1, as front() needs a non-empty queue. A datagram longer
  // than the buffer is cut and its rest lost, as with UDP.
  int ReceiveFrom(int s, uint8_t* buffer, int size, uint8_t from[4], uint16_t* port, int*) override {
    Datagram d = incoming[portOf[s]].front();
    incoming[portOf[s]].pop_front();
    int n = std::min(size, int(d.bytes.size()));
    std::memcpy(buffer, d.bytes.data(), size_t(n));
    std::memcpy(from, d.from, 4);
    *port = d.port;
    return n;
  }
  int SendTo(int s, const uint8_t* data, int length, const uint8_t to[4], uint16_t port, int*) override {
    Sent x{portOf[s], {to[0], to[1], to[2], to[3]}, port, std::vector<uint8_t>(data, data + length)};
    sent.push_back(x);
    return length;
  }
  void Close(int s) override { portOf.erase(s); }
  int InterfaceMask(const uint8_t[4], uint8_t mask[4]) override {
    const uint8_t m[4] = {255, 255, 0, 0};
    std::memcpy(mask, m, 4);
    return 1;
  }
  void Queue(uint16_t port, const uint8_t from[4], uint16_t fromPort, const std::vector<uint8_t>& bytes) {
    incoming[port].push_back(Datagram{{from[0], from[1], from[2], from[3]}, fromPort, bytes});
  }
  void QueueText(const uint8_t from[4], const std::string& text) {
    Queue(0, from, 51234, std::vector<uint8_t>(text.begin(), text.end()));
  }
};

