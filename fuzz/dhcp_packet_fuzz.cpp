// DHCP datagrams come from any host on the local network: the reader keeps to the datagram's
// length, and the log texts keep to their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/dhcp_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > DHCP_RX_BUFFER) size = DHCP_RX_BUFFER;
  DhcpPacket p;
  DHCP_ReadPacket(data, int(size), &p);
  char text[400];
  DHCP_FormatPacket(data, int(size), text, sizeof text);
  if (strnlen(text, sizeof text) >= sizeof text) abort();
  const uint8_t from[4] = {10, 0, 0, 1};
  DHCP_FormatDatagram(from, 67, data, int(size), text, sizeof text);
  if (strnlen(text, sizeof text) >= sizeof text) abort();
  if (p.messageType) {
    uint8_t reply[300];
    const uint8_t a[4] = {10, 0, 0, 171}, s[4] = {10, 0, 0, 1}, m[4] = {255, 255, 255, 0};
    if (DHCP_BuildReply(p, 2, a, s, m, 3600, reply, sizeof reply) != 300) abort();
  }
  return 0;
}
