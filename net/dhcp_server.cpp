/*
 * Finds a device on the local network whose IP address is unknown, and gives it one if no DHCP
 * server does. The OK button opens the sockets; after that the timer drives the work, sending one
 * discovery datagram and listening for replies to it and for DHCP traffic. Received data passes
 * through one shared buffer that the packet reader decodes, and what is learned about the device
 * is kept in a global record from which the replies are built. Socket calls go through a
 * replaceable layer, and the window is reached through optional host callbacks.
 */
#include "net/dhcp_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "link/cvudp.h"
#include "terminal/net/json_text.h"
#include "terminal/net/rozivoz.h"
#include "terminal/core/charset.h"
#include "terminal/core/text_format.h"

DhcpKnownDevice DHCP_Known{};

namespace {

// Stands at offset 236 of a datagram, just before the options. DHCP_ReadPacket reads no options
// without it, and DHCP_BuildReply writes it.
constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
// Goes into each reply as option 51, high byte first: 3600 is sent as 00 00 0E 10.
constexpr uint32_t kLeaseSeconds = 3600;

std::string Ip(const uint8_t a[4]) { return FormatText("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }

// Zero bytes stand for "not given" throughout: an unknown device address, a missing mask, an
// absent server id or requested address.
bool IsZero(const uint8_t* a, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i]) return false;
  return true;
}

// The casts come before the shifts, because a byte of 128 or more shifted by 24 as a plain int
// would run into the sign bit.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Appends to a terminated text of `size` bytes without passing its end.
void Add(char* text, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Add(char* text, int size, const char* format, ...) {
  int used = int(std::strlen(text));
  // A full text is left as it is. Below that, vsnprintf gets the room that remains including the
  // terminator, so a long piece is cut and still ends in 0.
  if (used >= size - 1) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, size_t(size - used), format, args);
  va_end(args);
}

class PosixDhcpLayer : public DhcpSocketLayer {
 public:
  // Returns the socket or -1. On failure, step names the call that went wrong, and the dialog
  // picks its message by comparing that word, so the strings must stay as they are. The port is in
  // host byte order; port 0 skips the bind and lets the system choose one at the first send.
  int Open(bool broadcast, uint16_t port, const uint8_t* interfaceAddress, int* error, const char** step) override {
    *step = "socket";
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The comma expression stores errno first and then yields -1 as the return value.
    if (s < 0) return *error = errno, -1;
    int on = 1;
    if (broadcast && setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return Fail(s, "setsockopt", error, step);
    // Each datagram says on which interface it came in (a device's request when the dialog serves
    // any interface).
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // The socket is tied to the interface that owns the address, not to the address itself: on
    // Linux a UDP socket bound to a unicast address does not receive broadcasts, and a device
    // without an address broadcasts its requests.
    if (interfaceAddress) {
      char name[IF_NAMESIZE] = {};
      if (!InterfaceName(interfaceAddress, name)) {
        // No system call has failed here, so errno would say nothing useful; ENODEV is set by
        // hand.
        close(s);
        *step = "bind";
        *error = ENODEV;
        return -1;
      }
      if (setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, name, socklen_t(std::strlen(name))) != 0)
        return Fail(s, "bind", error, step);
    }
    if (port) {
      // Lets the port be bound beside another socket that also set this option. The result is not
      // checked, as the bind below reports a port that cannot be had.
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fail(s, "bind", error, step);
    }
    return s;
  }
  // Gives 1 for readable, 0 for a timeout and -1 for an error. poll also returns a positive count
  // for an error condition on the socket, which the following ReceiveFrom then reports.
  int WaitReadable(int s, int waitMs, int* error) override {
    pollfd p{s, POLLIN, 0};
    int r = poll(&p, 1, waitMs);
    if (r < 0) return *error = errno, -1;
    return r > 0 ? 1 : 0;
  }
  // Returns the byte count, with a datagram longer than size cut to it. The sender's address stays
  // in network order, so from[0] is its first printed number, while the port is converted to host
  // order.
  int ReceiveFrom(int s, uint8_t* buffer, int size, uint8_t from[4], uint16_t* port, int* error) override {
    sockaddr_in a{};
    iovec iov{buffer, size_t(size)};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &a;
    msg.msg_namelen = sizeof a;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // On Linux a socket can be reported readable and still have nothing to deliver, for example
    // after a bad checksum. MSG_DONTWAIT turns that into an error return instead of a blocked
    // window.
    ssize_t n = recvmsg(s, &msg, MSG_DONTWAIT);
    if (n < 0) return *error = errno, -1;
    // Cleared before the search, so that a datagram without interface information does not inherit
    // the index of the one before it.
    arrivedOn[s] = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        // Copied out, since the control data need not be aligned for the structure.
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrivedOn[s] = info.ipi_ifindex;
      }
    std::memcpy(from, &a.sin_addr.s_addr, 4);
    *port = ntohs(a.sin_port);
    return int(n);
  }
  int SendToVia(int s, const uint8_t* data, int length, const uint8_t to[4], uint16_t port, const uint8_t via[4],
                int* error) override {
    char name[IF_NAMESIZE] = {};
    unsigned index = InterfaceName(via, name) ? if_nametoindex(name) : 0;
    if (!index) return *error = ENODEV, -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr.s_addr, to, 4);
    iovec iov{const_cast<uint8_t*>(data), size_t(length)};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &a;
    msg.msg_namelen = sizeof a;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR looks at msg_control and msg_controllen, so both must be set before this line.
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // The index selects the interface, and ipi_spec_dst below sets the source address that the
    // receiver sees.
    info.ipi_ifindex = int(index);
    std::memcpy(&info.ipi_spec_dst.s_addr, via, 4);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    if (sendmsg(s, &msg, 0) < 0) return *error = errno, -1;
    return length;
  }
  // Answers for the latest datagram read from this socket, so it must be asked before the next
  // ReceiveFrom on it. Of several addresses on the interface the first listed is given; 0 means
  // the interface or its address is not known.
  int ArrivedOn(int s, uint8_t address[4]) override {
    auto i = arrivedOn.find(s);
    char name[IF_NAMESIZE] = {};
    if (i == arrivedOn.end() || i->second <= 0 || !if_indextoname(unsigned(i->second), name)) return 0;
    for (const DhcpOwnAddress& own : Addresses(name)) {
      std::memcpy(address, own.address, 4);
      return 1;
    }
    return 0;
  }
  std::vector<DhcpOwnAddress> OwnAddresses() override { return Addresses(nullptr); }
  int SendTo(int s, const uint8_t* data, int length, const uint8_t to[4], uint16_t port, int* error) override {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr.s_addr, to, 4);
    if (sendto(s, data, size_t(length), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) return *error = errno, -1;
    return length;
  }
  void Close(int s) override {
    // The system reuses socket numbers, so an entry left behind would be taken for that of a later
    // socket.
    arrivedOn.erase(s);
    close(s);
  }
  int InterfaceMask(const uint8_t address[4], uint8_t mask[4]) override {
    char name[IF_NAMESIZE];
    return InterfaceName(address, name, mask);
  }

 private:
  // ReceiveFrom writes it, ArrivedOn reads it and Close removes the entry. An index of 0 means the
  // datagram did not say where it came in.
  std::map<int, int> arrivedOn;   // socket -> interface index of its last datagram

  // Up, not the loopback, IPv4; of one interface when a name is given.
  static std::vector<DhcpOwnAddress> Addresses(const char* onlyName) {
    std::vector<DhcpOwnAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // getifaddrs gives one entry per address and family, and ifa_addr may be null for an
      // interface without an address. An interface with two IPv4 addresses therefore appears twice
      // in the result.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
      if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      if (onlyName && std::strcmp(onlyName, i->ifa_name) != 0) continue;
      DhcpOwnAddress a{};
      std::memcpy(a.address, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 4);
      // Without a netmask the mask keeps its zeros, which IsZero treats as not given.
      if (i->ifa_netmask) std::memcpy(a.mask, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr, 4);
      out.push_back(a);
    }
    freeifaddrs(list);
    return out;
  }
  // Saves errno before close, which may change it, and releases the half-prepared socket so that a
  // failed Open leaves nothing behind.
  static int Fail(int s, const char* what, int* error, const char** step) {
    *error = errno;
    *step = what;
    close(s);
    return -1;
  }
  // Finds the interface that carries exactly this address; the first match wins. Unlike Addresses
  // it also accepts the loopback and interfaces that are down. On 0 neither name nor mask has been
  // written.
  static int InterfaceName(const uint8_t address[4], char name[IF_NAMESIZE], uint8_t* mask = nullptr) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int found = 0;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
      if (std::memcmp(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, address, 4) != 0) continue;
      std::snprintf(name, IF_NAMESIZE, "%s", i->ifa_name);
      if (mask) {
        if (i->ifa_netmask) std::memcpy(mask, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr, 4);
        else std::memset(mask, 0, 4);
      }
      found = 1;
    }
    freeifaddrs(list);
    return found;
  }
};

}  // namespace

DhcpSocketLayer* DHCP_PosixLayer() {
  // One layer is shared by the dialogs that were given none of their own. It is static, so the
  // dialogs do not free it.
  static PosixDhcpLayer layer;
  return &layer;
}

// ---- datagrams -----------------------------------------------------------------------------------

int DHCP_ReadPacket(const uint8_t* d, int length, DhcpPacket* out) {
  // Cleared before the checks, so a rejected or short datagram leaves zeros and not the values of
  // an earlier packet.
  std::memset(out, 0, sizeof *out);
  // 44 bytes reach just to the end of the 16-byte hardware address at offset 28, the last fixed
  // field that is read.
  if (!d || length < 44 || (d[0] != 1 && d[0] != 2)) return 0;
  out->op = d[0];
  out->htype = d[1];
  out->hlen = d[2];
  out->hops = d[3];
  out->xid = Be32(d + 4);
  out->secs = Be16(d + 8);
  out->flags = Be16(d + 10);
  std::memcpy(out->ciaddr, d + 12, 4);
  std::memcpy(out->yiaddr, d + 16, 4);
  std::memcpy(out->siaddr, d + 20, 4);
  std::memcpy(out->giaddr, d + 24, 4);
  std::memcpy(out->chaddr, d + 28, 16);
  // A datagram without the cookie still counts as a packet: the header fields are valid, hasCookie
  // stays 0, and so do messageType and the other option fields.
  if (length < 240 || std::memcmp(d + 236, kCookie, 4) != 0) return 1;
  out->hasCookie = 1;
  int i = 240;
  // Options are a code, a length and that many bytes, except for the single bytes 0 (padding) and
  // 255 (end). For example 53, 1, 3 sets messageType to 3 and moves on by three bytes.
  while (i < length) {
    uint8_t code = d[i];
    if (code == 255) break;
    if (code == 0) {
      ++i;
      continue;
    }
    if (i + 1 >= length) break;
    int len = d[i + 1];
    const uint8_t* v = d + i + 2;
    // An option that claims more bytes than have arrived ends the loop before its value is
    // touched; options read before it are kept.
    if (i + 2 + len > length) break;
    if (code == 53 && len >= 1) out->messageType = v[0];
    else if (code == 50 && len >= 4) std::memcpy(out->requested, v, 4);
    else if (code == 54 && len >= 4) std::memcpy(out->serverId, v, 4);
    i += 2 + len;
  }
  return 1;
}

const char* DHCP_IpText(const uint8_t a[4], char* text, int size) {
  std::snprintf(text, size_t(size), "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

// Builds the one-line log text for the DHCP ports. Fields that are zero are left out, so a
// device's first request usually shows little more than its MAC address.
void DHCP_FormatPacket(const uint8_t* d, int length, char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = 0;
  if (!d || length < 44 || (d[0] != 1 && d[0] != 2)) {
    Add(text, size, " Non-DHCP: ");
    // Stops once the text has 250 characters, so a large foreign datagram does not flood the memo.
    for (int i = 0; d && i < length && int(std::strlen(text)) < 250; ++i) Add(text, size, "%02X ", d[i]);
    return;
  }
  Add(text, size, d[0] == 1 ? "DHCP-Request: " : "DHCP-Reply: ");
  if (d[2] != 6) Add(text, size, "hlen=%d ", d[2]);
  if (d[3] != 0) Add(text, size, "hops=%d ", d[3]);
  if (Be16(d + 8)) Add(text, size, "secs=%d ", Be16(d + 8));
  if (Be16(d + 10)) Add(text, size, "flags=%d ", Be16(d + 10));
  const char* names[4] = {"cip", "yip", "srv", "gw"};
  for (int k = 0; k < 4; ++k) {
    // The four addresses follow one another from offset 12, four bytes apart, in the order of the
    // names above: k = 1 reads offset 16, the address given to the device.
    const uint8_t* a = d + 12 + 4 * k;
    char ip[20];
    if (!IsZero(a, 4)) Add(text, size, "%s=%s ", names[k], DHCP_IpText(a, ip, sizeof ip));
  }
  if (!IsZero(d + 28, 6))
    Add(text, size, "mac=%02X:%02X:%02X:%02X:%02X:%02X ", d[28], d[29], d[30], d[31], d[32], d[33]);
}

// Shows printable runs in quotes and control bytes in hex: the bytes of OK followed by CR and LF
// become "OK" 0D 0A. Bytes above 127 pass as characters too, since c is unsigned.
void DHCP_FormatDatagram(const uint8_t a[4], int port, const uint8_t* d, int length, char* text, int size) {
  if (!text || size <= 0) return;
  text[0] = 0;
  Add(text, size, "from %d.%d.%d.%d:%d : ", a[0], a[1], a[2], a[3], port);
  bool quoted = false;
  for (int i = 0; d && i < length; ++i) {
    int used = int(std::strlen(text));
    // One byte adds at most four characters, a closing quote and " XX" with its blank. Stopping
    // six before the end leaves room for these, the last quote and the terminator.
    if (used >= 250 || used >= size - 6) break;
    uint8_t c = d[i];
    if (c >= 32) {
      if (!quoted) {
        // A quote that opens after the first byte gets a blank before it to part it from the hex.
        Add(text, size, i ? " \"" : "\"");
        quoted = true;
      }
      Add(text, size, "%c", char(c));
    } else {
      if (quoted) Add(text, size, "\"");
      quoted = false;
      Add(text, size, " %02X", c);
    }
  }
  if (quoted) {
    int used = int(std::strlen(text));
    if (used < size - 1) Add(text, size, "\"");
  }
}

// Writes a fixed 300-byte reply and returns its length, or 0 without touching out when size is
// smaller. The options end at byte 262 (240 + 3 + 6 + 6 + 6 + 1), and the rest stays zero, which
// reads as padding.
int DHCP_BuildReply(const DhcpPacket& request, int messageType, const uint8_t your[4], const uint8_t server[4],
                    const uint8_t mask[4], uint32_t lease, uint8_t* out, int size) {
  constexpr int kLength = 300;
  if (size < kLength) return 0;
  std::memset(out, 0, kLength);
  out[0] = 2;
  out[1] = 1;
  out[2] = 6;
  // The transaction number and flags go back as they came; a client matches a reply to its request
  // by the transaction number.
  out[4] = uint8_t(request.xid >> 24);
  out[5] = uint8_t(request.xid >> 16);
  out[6] = uint8_t(request.xid >> 8);
  out[7] = uint8_t(request.xid);
  out[10] = uint8_t(request.flags >> 8);
  out[11] = uint8_t(request.flags);
  std::memcpy(out + 16, your, 4);
  std::memcpy(out + 20, server, 4);
  std::memcpy(out + 28, request.chaddr, 6);
  // Only the 11 letters are copied; the terminator comes from the memset above.
  std::memcpy(out + 44, "KLV Vistrel", 11);
  std::memcpy(out + 236, kCookie, 4);
  // Four options follow: message type, server id, lease time and subnet mask, then the end mark.
  // Another option needs its length added to the 262 bytes and must still fit into kLength.
  uint8_t* o = out + 240;
  *o++ = 53, *o++ = 1, *o++ = uint8_t(messageType);
  *o++ = 54, *o++ = 4;
  std::memcpy(o, server, 4), o += 4;
  *o++ = 51, *o++ = 4;
  *o++ = uint8_t(lease >> 24), *o++ = uint8_t(lease >> 16), *o++ = uint8_t(lease >> 8), *o++ = uint8_t(lease);
  *o++ = 1, *o++ = 4;
  std::memcpy(o, mask, 4), o += 4;
  *o++ = 255;
  return kLength;
}

int DHCP_OfferAddress(const uint8_t own[4], const uint8_t mask[4], uint8_t out[4]) {
  uint32_t o = Be32(own), m = Be32(mask), host = ~m;
  // A mask must be ones then zeros; a subnet of fewer than four addresses has no host but the own.
  if (m == 0 || (host & (host + 1)) != 0 || host < 3) return 0;
  uint32_t net = o & m, first = (o ^ 0xAAu) & host;
  for (uint32_t k = 0; k <= host; ++k) {
    uint32_t h = (first + k) & host;
    if (h == 0 || h == host || (net | h) == o) continue;   // network, broadcast, own
    uint32_t a = net | h;
    out[0] = uint8_t(a >> 24), out[1] = uint8_t(a >> 16), out[2] = uint8_t(a >> 8), out[3] = uint8_t(a);
    return 1;
  }
  return 0;
}

// Reads the first five bytes of a MAC address, as in 02:00:00:00:50. The block is reset first, so
// after a failure it no longer holds what was entered before.
int DHCP_ParseMacBlock(const char* text, DhcpMacBlock* block) {
  *block = DhcpMacBlock();
  if (!text) return 0;
  unsigned b[5];
  char tail = 0;
  // The extra %c is there to catch text behind the fifth byte: the count is then 6 and the entry
  // is refused.
  if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &tail) != 5) return 0;
  // %2x also takes a single digit and skips blanks, so 1:2:3:4:5 would pass the count above. Five
  // pairs and four colons are exactly 14 characters.
  if (std::strlen(text) != 14) return 0;
  for (int i = 0; i < 5; ++i) block->bytes[i] = uint8_t(b[i]);
  block->valid = true;
  return 1;
}

// Compares the first 36 bits: four bytes and the high half of the fifth. Block 02:00:00:00:50
// takes 02:00:00:00:5F:01 but not 02:00:00:00:60:01, so the last digit entered makes no
// difference. An invalid block matches nothing.
bool DHCP_MacInBlock(const DhcpMacBlock& block, const uint8_t mac[6]) {
  return block.valid && std::memcmp(block.bytes, mac, 4) == 0 && (block.bytes[4] & 0xF0) == (mac[4] & 0xF0);
}

// ---- the dialog ------------------------------------------------------------------------------------

DhcpDiscoveryDialog::DhcpDiscoveryDialog(DhcpSocketLayer* l) : layer(l ? l : DHCP_PosixLayer()) {
  std::memset(rxBuffer, 0, sizeof rxBuffer);
}

DhcpDiscoveryDialog::~DhcpDiscoveryDialog() { CloseSockets(); }

const char* DhcpDiscoveryDialog::Tr(const char* text) const { return host.translate ? host.translate(text) : text; }

// memo holds the whole text, while the callback gets just the new piece.
void DhcpDiscoveryDialog::Append(const std::string& text) {
  memo += text;
  if (host.memoAppended) host.memoAppended(text);
}

// The format must hold exactly one %s, for the system's error text. Callers that fill in something
// else first write %%s there, which their own FormatText turns into the %s needed here.
void DhcpDiscoveryDialog::ErrorLine(const char* format, int error) {
  lastError = error;
  Append(FormatText(format, std::strerror(error)) + "\r\n");
}

// Setting -1 marks a socket as closed, so calling this again does nothing, and PollSocket and
// AnswerDevice return at once.
void DhcpDiscoveryDialog::CloseSockets() {
  for (int* s : {&discoverySocket, &serverSocket, &clientSocket, &offerSocket}) {
    if (*s >= 0) layer->Close(*s);
    *s = -1;
  }
}

void DhcpDiscoveryDialog::FormShow() {
  state = DHCPDLG_WAITING;
  discoverySent = 0;
  discoveryCountdown = sendCountdown = offerCountdown = 0;
  reportErrors = 1;
  acknowledged = 0;
  ClearDeviceList();
  // Comes after ClearDeviceList, which would drop the entry again. An address learned or assigned
  // earlier can so be selected once more.
  if (!IsZero(DHCP_Known.address, 4)) AddDevice(DHCP_Known.address, 0, nullptr);
  ShowIntro();
}

void DhcpDiscoveryDialog::ShowIntro() {
  caption = "RoziVOZ 'Discovery'";
  labInfo = Tr("Waiting for your 'OK' to start...");
  memo.clear();
  Append(Tr(
      "This function may be used to 'discover' an ORV-Device in the local network,\r\n without knowing the IP "
      "address of the remote device.\r\n\r\nIn the next step, this program will try to find an ORV-Device, using "
      "the\r\n RoziVOZ-'Discovery'- and DHCP protocol.\r\n On Linux, the DHCP ports 67 and 68 can only be used by root "
      "or with the capability CAP_NET_BIND_SERVICE.\r\n\r\nClick 'OK' to allow this program to act as a DHCP-SERVER "
      "temporarily.\r\n"));
}

void DhcpDiscoveryDialog::ClearDeviceList() {
  devices.clear();
  selected = -1;
  devicesVisible = connectVisible = false;
}

// Appends an entry and selects it, without looking for duplicates. The text is also data:
// Btn_OkClick and DeviceUrl read the address back up to the first blank, so nothing may stand
// before it.
void DhcpDiscoveryDialog::AddDevice(const uint8_t a[4], int port, const char* name) {
  std::string entry = Ip(a);
  if (port > 0) entry += FormatText(":%d", port);
  if (name && name[0]) {
    while (entry.size() < 21) entry += ' ';
    entry += ' ';
    entry += name;
  }
  devices.push_back(entry);
  devicesVisible = true;
  selected = int(devices.size()) - 1;
  connectVisible = true;
}

// Sets DHCP_Known.own, anyInterface and ownAddresses, on which StartDiscovery and SendDiscovery
// depend. The loopback address goes in first, so that own holds a defined value even if no
// interface is up.
void DhcpDiscoveryDialog::TakeLocalAddress() {
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(DHCP_Known.own, loopback, 4);
  std::string local = host.localIp ? host.localIp() : "";
  uint8_t a[4];
  uint16_t port = 0;
  anyInterface = false;
  ownAddresses.clear();
  if (ParseHostAddress(local.c_str(), a, &port) && !IsZero(a, 4)) {
    std::memcpy(DHCP_Known.own, a, 4);
    return;
  }
  // "Any": the PC's addresses on every interface that is up; the first stands as the own address
  // until a device's request says on which interface it is.
  anyInterface = true;
  ownAddresses = layer->OwnAddresses();
  if (!ownAddresses.empty()) std::memcpy(DHCP_Known.own, ownAddresses[0].address, 4);
}

std::string DhcpDiscoveryDialog::OwnAddressText() const {
  if (!anyInterface) return Ip(DHCP_Known.own);
  if (ownAddresses.empty()) return Tr("none (no network interface is up besides the loopback)");
  std::string text;
  for (const DhcpOwnAddress& a : ownAddresses) text += (text.empty() ? "" : ", ") + Ip(a.address);
  return text;
}

void DhcpDiscoveryDialog::MacBlockChanged() {
  // The temporary string from the callback lives until the whole call has ended, so its c_str()
  // stays valid while it is parsed.
  DHCP_ParseMacBlock(host.macBlock ? host.macBlock().c_str() : "", &block);
  // With another block the reason for serving or refusing a device may change, so each may be
  // reported afresh.
  devicesToldNoOffer.clear();
}

// A device without an address repeats its request, so it is reported once per MAC address until
// the list is cleared.
void DhcpDiscoveryDialog::TellNoOffer(const uint8_t mac[6]) {
  std::string m = FormatText("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  for (const std::string& told : devicesToldNoOffer)
    if (told == m) return;
  if (devicesToldNoOffer.size() >= 64) return;   // a busy network: the first 64 devices are enough
  devicesToldNoOffer.push_back(m);
  // Two reasons are told apart: no block entered, or a MAC address outside it. The last field
  // prints one hex digit and an x, so a fifth byte of 50 appears as 5x.
  if (!block.valid)
    Append(FormatText(Tr("The device %s asks for an IP address; none is offered: no block of devices to serve is set "
                         "(field 'Serve devices of the MAC block' below).\r\n"),
                      m.c_str()));
  else
    Append(FormatText(Tr("The device %s asks for an IP address; none is offered: its MAC address is outside the block "
                         "of devices to serve (%02X:%02X:%02X:%02X:%Xx).\r\n"),
                      m.c_str(), block.bytes[0], block.bytes[1], block.bytes[2], block.bytes[3], block.bytes[4] >> 4));
}

// What OK does depends on the state: it starts the search, accepts a device, or closes the panel
// after a failed start.
void DhcpDiscoveryDialog::Btn_OkClick() {
  switch (state) {
    case DHCPDLG_FAILED:
      if (host.close) host.close();
      return;
    case DHCPDLG_WAITING:
      datagramCount = 0;
      ClearDeviceList();
      // Must run before the text and StartDiscovery below, since both use the addresses it stores.
      TakeLocalAddress();
      labInfo = Tr("Step 2: Waiting for reception ...");
      memo.clear();
      Append(FormatText(Tr("Waiting for reception of RoziVOZ-'Discovery'... My IP = %s . \r\n\r\n"),
                        OwnAddressText().c_str()));
      if (StartDiscovery()) {
        Append(Tr(
            "The built-in RoziVOZ Client has been started, and is now waiting for reception of a 'Discovery' datagram "
            "from a device made by ORV .\r\n\r\nClick on 'CANCEL', if you want to skip this step and try something "
            "else.\r\n\r\n"));
      } else {
        state = DHCPDLG_FAILED;
        labInfo = Tr("DHCP-Server could not be started !");
        Append(Tr(
            "The 'Discovery' protocols could not be started.\r\nOn Linux, the DHCP ports 67 and 68 can only be bound "
            "by root or by a program with the capability CAP_NET_BIND_SERVICE,\r\nor there is a problem with the "
            "network configuration of this PC.\r\n\r\nA device that already has an address can still be reached "
            "through its own HTTP server: enter its address in a web browser.\r\n\r\nClick on 'OK' or 'CANCEL' to "
            "close this panel, and return to the KLV Vistrel.\r\n"));
      }
      return;
    case DHCPDLG_DISCOVERING:
    case DHCPDLG_DONE:
    case DHCPDLG_SERVED_ELSEWHERE:
    case DHCPDLG_OFFERED: {
      std::string entry;
      // The selected entry goes first. Without one, the address just offered is used, as it enters
      // the list only when the device has accepted it.
      if (devicesVisible && selected >= 0 && selected < int(devices.size())) entry = devices[size_t(selected)];
      else if (state == DHCPDLG_OFFERED && !IsZero(DHCP_Known.address, 4)) entry = Ip(DHCP_Known.address);
      if (!entry.empty()) {
        entry = entry.substr(0, 30);
        size_t blank = entry.find(' ');
        if (blank != std::string::npos) entry.resize(blank);
        if (entry.find(':') == std::string::npos) entry += ":55556";
        if (host.takeRemote) host.takeRemote(entry, 7);
      }
      if (host.close) host.close();
      return;
    }
    default:
      return;
  }
}

// Opens three sockets and succeeds if at least one of the two on the DHCP ports could be had. A
// failed discovery socket alone does not stop the start, because a device can still be noticed by
// its DHCP traffic.
int DhcpDiscoveryDialog::StartDiscovery() {
  discoveryCountdown = 10000;
  offerCountdown = 0;
  MacBlockChanged();
  int error = 0;
  const char* step = "";
  // The discovery leaves only through the interface of the own address; with "Any" through each.
  discoverySocket = layer->Open(true, 0, anyInterface ? nullptr : DHCP_Known.own, &error, &step);
  if (discoverySocket < 0) {
    // For this socket, opened with port 0, "bind" can come only from tying it to an interface,
    // hence the message about the local IP.
    if (std::strcmp(step, "bind") == 0) {
      ErrorLine("ERROR: no network interface for the local IP (\"%s\") !", error);
    } else if (std::strcmp(step, "socket") == 0) {
      ErrorLine("ERROR: Creation of RoziVOZ-UDP-socket failed (\"%s\") !", error);
      // Silences the later messages of PollSocket, not those of ErrorLine itself.
      reportErrors = 0;
    } else {
      ErrorLine("ERROR: setsockopt failed (\"%s\") !", error);
      Append(Tr("Looks like this system doesn't allow us to send BROADCASTS,\r\n"));
      Append(Tr("which we need to implement a simple DHCP *server* here.\r\n"));
    }
  } else {
    discoverySent = 0;
    sendCountdown = 500;
  }
  // Tied to no interface, so requests come in from whichever network the device is on; ArrivedOn
  // tells later which it was.
  serverSocket = layer->Open(false, serverPort, nullptr, &error, &step);
  if (serverSocket < 0) {
    ErrorLine(std::strcmp(step, "socket") == 0 ? "ERROR: socket(C2S) failed (\"%s\") !" : "ERROR: bind failed (\"%s\") !",
              error);
    reportErrors = 0;
  }
  // Hears what other DHCP servers send to devices, as far as it is broadcast. Their answer is what
  // makes an offer of our own unnecessary.
  clientSocket = layer->Open(false, clientPort, nullptr, &error, &step);
  if (clientSocket < 0) {
    ErrorLine(std::strcmp(step, "socket") == 0 ? "ERROR: socket(S2C) failed (\"%s\") !" : "ERROR: bind failed (\"%s\") !",
              error);
    reportErrors = 0;
  }
  if (serverSocket < 0 && clientSocket < 0) {
    CloseSockets();
    return 0;
  }
  state = DHCPDLG_DISCOVERING;
  return 1;
}

// Returns 1 if the datagram left through at least one interface; the ones that failed get an error
// line of their own. A target other than the broadcast address goes out once, by normal routing.
int DhcpDiscoveryDialog::SendDiscovery() {
  char text[160];
  int n = RVZcli_DiscoveryDatagram(text, sizeof text, 12345);
  int error = 0;
  const uint8_t everyone[4] = {255, 255, 255, 255};
  if (anyInterface && !ownAddresses.empty() && std::memcmp(discoveryTarget, everyone, 4) == 0) {
    int sent = 0;
    for (const DhcpOwnAddress& o : ownAddresses) {
      if (layer->SendToVia(discoverySocket, reinterpret_cast<const uint8_t*>(text), n, everyone, discoveryPort,
                           o.address, &error) >= 0)
        ++sent;
      else
        ErrorLine(FormatText("ERROR: sendto failed (via %s, \"%%s\") !", Ip(o.address).c_str()).c_str(), error);
    }
    return sent > 0;
  }
  if (layer->SendTo(discoverySocket, reinterpret_cast<const uint8_t*>(text), n, discoveryTarget, discoveryPort,
                    &error) < 0) {
    ErrorLine("ERROR: sendto failed (\"%s\") !", error);
    return 0;
  }
  return 1;
}

// Lists the sender of a discovery reply. Key and Address are required, and a reply without them or
// with another Key is dropped silently; Port and Name are optional.
void DhcpDiscoveryDialog::HandleDiscoveryReply(const uint8_t sender[4], int senderPort, const char* text) {
  (void)senderPort;
  if (!text) return;
  char key[81] = {}, name[81] = {}, addressText[81] = {};
  const char* v = JSON_FindKey(text, "Key", 0, nullptr);
  if (!v) return;
  JSON_ReadString(&v, key, sizeof key, ceANSI);
  if (std::strcmp(key, "RvzServer") != 0 && std::strcmp(key, "KLV") != 0) return;
  v = JSON_FindKey(text, "Address", 0, nullptr);
  if (!v) return;
  // The address may stand in quotes or bare.
  JSON_SkipBlanks(&v);
  if (*v == '"') {
    JSON_ReadString(&v, addressText, sizeof addressText, ceANSI);
  } else {
    int n = 0;
    while (n < 80 && ((v[n] >= '0' && v[n] <= '9') || v[n] == '.')) ++n;
    std::memcpy(addressText, v, size_t(n));
  }
  uint8_t reported[4] = {0, 0, 0, 0};
  const char* ac = addressText;
  // A device that calls itself localhost, or gives something other than four numbers, has no
  // address that could be reached from here.
  if (std::strncmp(addressText, "localhost", 9) == 0 || IP_ParseAddress(&ac, reported) != 4) return;
  int port = -1;
  if ((v = JSON_FindKey(text, "Port", 0, nullptr))) {
    JSON_SkipBlanks(&v);
    // Steps over an opening quote, so that "80" and 80 both read as 80. A port above 65535 becomes
    // -1, which AddDevice leaves out of the entry.
    if (*v == '"') ++v;
    port = JSON_ReadInt(v, -1);
    if (port > 65535) port = -1;
  }
  // The window shows UTF-8: the name is kept so (raw or as \u escapes), whatever its characters.
  if ((v = JSON_FindKey(text, "Name", 0, nullptr))) JSON_ReadString(&v, name, sizeof name, ceUnicode);
  else std::memcpy(name, key, sizeof name);
  if (std::memcmp(reported, sender, 4) != 0) {
    Append(Tr("Warning: An RoziVOZ-Server reported a wrong address.\r\n"));
    Append(FormatText(Tr("       Guess %s is wrong, and %s is correct.\r\n"), Ip(reported).c_str(), Ip(sender).c_str()));
    AddDevice(sender, port, name);
  }
  AddDevice(reported, port, name);
}

// Waits up to 10 ms and reads one datagram into rxBuffer, rxLength, rxAddress and rxPort. These
// are shared by the sockets, so a caller must use them before the next call. It returns 1 for an
// empty datagram too, which is why callers check rxLength.
int DhcpDiscoveryDialog::PollSocket(int s, bool dhcp) {
  if (s < 0) return 0;
  int error = 0;
  int r = layer->WaitReadable(s, 10, &error);
  if (r < 0) {
    // After the first failure reportErrors is 0, so an error that returns at each timer tick does
    // not fill the memo.
    if (reportErrors) ErrorLine("ERROR: select failed (\"%s\") !", error);
    reportErrors = 0;
    return 0;
  }
  if (r == 0) return 0;
  rxLength = layer->ReceiveFrom(s, rxBuffer, DHCP_RX_BUFFER, rxAddress, &rxPort, &error);
  if (rxLength < 0) {
    rxLength = 0;
    if (reportErrors) ErrorLine("ERROR: recvfrom failed (\"%s\") !", error);
    reportErrors = 0;
    return 0;
  }
  if (rxLength > DHCP_RX_BUFFER) rxLength = DHCP_RX_BUFFER;
  ++datagramCount;
  // Counted before the test, so the first nine datagrams are logged.
  if (datagramCount < 10) {
    char text[400];
    if (dhcp) DHCP_FormatPacket(rxBuffer, rxLength, text, sizeof text);
    else DHCP_FormatDatagram(rxAddress, rxPort, rxBuffer, rxLength, text, sizeof text);
    Append(std::string("Rx ") + text + "\r\n");
  }
  return 1;
}

bool DhcpDiscoveryDialog::TakeDiscoveryReply() {
  // PollSocket comes first, so a datagram that arrives before the discovery was sent is still
  // taken from the socket and then ignored.
  if (!PollSocket(discoverySocket, false) || !discoverySent || rxLength <= 0) return false;
  // The JSON functions need a terminated text. With a full datagram this index is DHCP_RX_BUFFER,
  // so rxBuffer must be at least one byte longer than that.
  rxBuffer[rxLength] = 0;
  HandleDiscoveryReply(rxAddress, rxPort, reinterpret_cast<const char*>(rxBuffer));
  return true;
}

// Once the state has changed, the timer does no more discovery work, and the window waits for one
// of the buttons.
void DhcpDiscoveryDialog::ShowDeviceDetected() {
  state = DHCPDLG_SERVED_ELSEWHERE;
  labInfo = Tr("ORV device detected - connect it via browser ?");
  memo.clear();
  Append(FormatText(Tr(
      "A DHCP server has received a 'DHCP-Discover'-Paket from an ORV device,\r\nand assigned IP-address\r\n\r\n     "
      "%s\r\n\r\n to that device.\r\n\r\nClick 'Connect' to establish a connection to that device via web browser,\r\n"
      "   or 'OK' to select this device as the current target system,\r\n   or 'CANCEL', if you want to abort the "
      "connection set-up.\r\n"),
      Ip(DHCP_Known.address).c_str()));
}

// Runs one step of the search per tick. In the offered state it answers the device instead, and in
// the other states it does nothing.
void DhcpDiscoveryDialog::Timer1Timer() {
  if (state == DHCPDLG_OFFERED) {
    AnswerDevice();
    return;
  }
  if (state != DHCPDLG_DISCOVERING) return;
  // 1. countdown
  if (discoveryCountdown > 0) {
    // Rounds to the nearest second: 1500 ms shows 2, 1499 ms shows 1.
    int n = (discoveryCountdown + 500) / 1000;
    labInfo = FormatText(n == 1 ? Tr("Step 2: Waiting for reception ... %d second left")
                                : Tr("Step 2: Waiting for reception ... %d seconds left"),
                         n);
    discoveryCountdown -= kTimerMs;
  } else {
    state = DHCPDLG_DONE;
    labInfo = devices.empty() ? Tr("'Discovery' finished, but no device was found.")
                              : Tr("'Discovery' finished - please select an address");
    return;
  }
  // 2. discovery replies
  TakeDiscoveryReply();
  // 3. the one discovery datagram, 500 ms after the start
  if (discoverySocket >= 0 && sendCountdown > 0) {
    sendCountdown -= kTimerMs;
    if (sendCountdown <= 0 && !discoverySent) {
      if (SendDiscovery()) {
        discoverySent = 1;
        sendCountdown = 1000;
      } else {
        // A socket that could not send will get no replies, so it is closed and PollSocket skips
        // it from then on.
        layer->Close(discoverySocket);
        discoverySocket = -1;
      }
    }
  }
  // 4. a device asking for an address
  DhcpPacket p;
  // The order of the tests matters: rxLength and the buffer belong to this socket only after
  // PollSocket returned 1, and p is filled by DHCP_ReadPacket. The last three tests keep to
  // requests with a 6-byte Ethernet address.
  if (PollSocket(serverSocket, true) && rxLength > 44 && DHCP_ReadPacket(rxBuffer, rxLength, &p) && p.op == 1 &&
      p.htype == 1 && p.hlen == 6) {
    if (DHCP_MacInBlock(block, p.chaddr)) {
      std::memcpy(DHCP_Known.mac, p.chaddr, 6);
      DHCP_Known.xid = p.xid;
      DHCP_Known.flags = p.flags;
      // Gives a real DHCP server one second to answer; a repeated request starts the second again.
      offerCountdown = 1000;
      // Served on any interface: the offer goes out where the request came in, from its address.
      uint8_t on[4];
      if (anyInterface && layer->ArrivedOn(serverSocket, on)) std::memcpy(DHCP_Known.own, on, 4);
    } else {
      TellNoOffer(p.chaddr);
    }
  }
  // 5. a server's answer to such a device
  if (PollSocket(clientSocket, true) && rxLength > 44 && DHCP_ReadPacket(rxBuffer, rxLength, &p) && p.op == 2 &&
      p.htype == 1 && p.hlen == 6 && DHCP_MacInBlock(block, p.chaddr)) {
    std::memcpy(DHCP_Known.mac, p.chaddr, 6);
    std::memcpy(DHCP_Known.address, p.yiaddr, 4);
    if (DHCP_Known.address[0] != 0) AddDevice(DHCP_Known.address, 0, nullptr);
    // Another server has served the device, so the pending offer is dropped.
    offerCountdown = 0;
    // Servers that answered the discovery before the device was detected are listed too: their
    // answers may wait in the socket behind this one, and the detection ends the discovery (as many
    // as a socket holds; a peer that keeps sending does not keep the window waiting).
    for (int waiting = 0; waiting < 64 && TakeDiscoveryReply(); ++waiting) {
    }
    // Follows the loop because it clears the memo, and with it the log lines those last replies
    // have added.
    ShowDeviceDetected();
    return;
  }
  // 6. nobody answered the device
  if (offerCountdown > 0) {
    offerCountdown -= kTimerMs;
    // The block is checked again, as it may have been changed during the wait.
    if (offerCountdown <= 0 && DHCP_MacInBlock(block, DHCP_Known.mac)) ActAsDhcpServer();
  }
}

// Last resort when no server answered: chooses an address, opens the offer socket and sends the
// offer. If a step fails, the stored address is erased, so that OK and Connect do not lead to an
// address the device was not given.
void DhcpDiscoveryDialog::ActAsDhcpServer() {
  uint8_t offered[4], mask[4] = {255, 255, 255, 0};
  uint8_t found[4];
  if (layer->InterfaceMask(DHCP_Known.own, found) && !IsZero(found, 4)) std::memcpy(mask, found, 4);
  const uint8_t* m = DHCP_Known.mac;
  if (!DHCP_OfferAddress(DHCP_Known.own, mask, offered)) {
    // No address to give: the device is told nothing rather than an address it cannot use.
    state = DHCPDLG_DONE;
    ForgetDeviceAddress();
    int bits = 0;
    for (int i = 0; i < 4; ++i)
      for (int b = 7; b >= 0; --b) bits += (mask[i] >> b) & 1;
    labInfo = Tr("ORV device got no IP address from a DHCP-server");
    Append(FormatText(Tr("The device %02X:%02X:%02X:%02X:%02X:%02X got no IP address from a DHCP server, and this program "
                         "has none to offer it:\r\nthe subnet of this PC's address %s (/%d) holds no free host "
                         "address.\r\n"),
                      m[0], m[1], m[2], m[3], m[4], m[5], Ip(DHCP_Known.own).c_str(), bits));
    return;
  }
  state = DHCPDLG_OFFERED;
  labInfo = Tr("ORV device got no IP address from a DHCP-server");
  memo.clear();
  Append(FormatText(Tr(
      "This program has received a 'DHCP-Discover'-Paket from an ORV device,\r\nbut there was obviously no answer "
      "(response) from a remote DHCP server\r\nto assign an IP address to the ORV-device.\r\nThis program now tries to "
      "send a DHCP-'offer' in response (as an EXCEPTION), and try\r\nto assign IP address\r\n\r\n     %s\r\n\r\n to "
      "the ORV-device with MAC-address\r\n\r\n    %02X:%02X:%02X:%02X:%02X:%02X  .\r\n\r\n"),
      Ip(offered).c_str(), m[0], m[1], m[2], m[3], m[4], m[5]));
  // Must be stored before SendOffer, since Reply takes the offered address from here.
  std::memcpy(DHCP_Known.address, offered, 4);
  if (!OpenOfferSocket()) {
    ForgetDeviceAddress();
    Append(Tr(
        "\r\nThe attempt to act as a temporary DHCP-server (on this PC) has failed.\r\nThus it's IMPOSSIBLE to "
        "establish a TCP/IP connection with the device."));
    return;
  }
  if (SendOffer()) {
    Append(Tr(
        "The 'DHCP-Offer'-packet has successfully(?) been sent.\r\n\r\nClick 'Connect' to establish a connection to "
        "that device via web browser,\r\n   or 'OK' to select this device as the current target system,\r\n   or "
        "'CANCEL', if you want to abort the connection set-up.\r\n"));
  } else {
    ForgetDeviceAddress();
    Append(Tr(
        "\r\nThe attempt to send a DHCP-'offer'-packet from this end has failed.\r\nThus it's IMPOSSIBLE to establish "
        "a TCP/IP connection with the device."));
  }
}

int DhcpDiscoveryDialog::OpenOfferSocket() {
  // The search's server socket uses the same port. It is closed first so that the device's next
  // request reaches the new socket; discovery ends with it.
  CloseSockets();
  int error = 0;
  const char* step = "";
  offerSocket = layer->Open(true, serverPort, DHCP_Known.own, &error, &step);
  if (offerSocket >= 0) return 1;
  if (std::strcmp(step, "socket") == 0) {
    ErrorLine("ERROR: socket(C2S) failed (\"%s\") !", error);
    reportErrors = 0;
  } else if (std::strcmp(step, "setsockopt") == 0) {
    ErrorLine("ERROR: setsockopt failed (\"%s\") !", error);
  } else {
    ErrorLine(FormatText("ERROR: bind failed (port %d, \"%%s\") !", int(serverPort)).c_str(), error);
    reportErrors = 0;
  }
  return 0;
}

namespace {
// Sends an offer (type 2) or acknowledgement (type 5) built from DHCP_Known alone, so callers must
// first store the xid and flags of the request being answered. The mask is found as in
// ActAsDhcpServer, so it fits the address chosen there.
int Reply(DhcpSocketLayer* layer, int socket, int type, uint16_t clientPort, int* error) {
  DhcpPacket request{};
  request.xid = DHCP_Known.xid;
  request.flags = DHCP_Known.flags;
  std::memcpy(request.chaddr, DHCP_Known.mac, 6);
  uint8_t mask[4] = {255, 255, 255, 0};
  uint8_t found[4];
  if (layer->InterfaceMask(DHCP_Known.own, found) && !IsZero(found, 4)) std::memcpy(mask, found, 4);
  uint8_t datagram[300];
  int n = DHCP_BuildReply(request, type, DHCP_Known.address, DHCP_Known.own, mask, kLeaseSeconds, datagram,
                          sizeof datagram);
  // The device has no address yet that a datagram could be sent to, so the reply is broadcast.
  const uint8_t everyone[4] = {255, 255, 255, 255};
  return layer->SendTo(socket, datagram, n, everyone, clientPort, error) >= 0;
}
}  // namespace

int DhcpDiscoveryDialog::SendOffer() {
  int error = 0;
  if (!Reply(layer, offerSocket, 2, clientPort, &error)) {
    ErrorLine("ERROR: sendto failed (\"%s\") !", error);
    return 0;
  }
  return 1;
}

// Completes the exchange after the offer: a repeated discover gets the same offer, a matching
// request gets the acknowledgement, and other message types get no answer.
void DhcpDiscoveryDialog::AnswerDevice() {
  if (offerSocket < 0) return;
  DhcpPacket p;
  // At most four datagrams per tick, so a busy network cannot hold up the window.
  for (int k = 0; k < 4 && PollSocket(offerSocket, true); ++k) {
    if (rxLength <= 44 || !DHCP_ReadPacket(rxBuffer, rxLength, &p) || p.op != 1 || p.htype != 1 || p.hlen != 6)
      continue;
    if (std::memcmp(p.chaddr, DHCP_Known.mac, 6) != 0) {
      TellServingAnother(p.chaddr);
      continue;
    }
    // The device may begin a new transaction, and a reply with the old number would be ignored.
    DHCP_Known.xid = p.xid;
    DHCP_Known.flags = p.flags;
    int error = 0;
    if (p.messageType == 1) {   // the device asks again: the same offer
      if (!Reply(layer, offerSocket, 2, clientPort, &error)) ErrorLine("ERROR: sendto failed (\"%s\") !", error);
      continue;
    }
    if (p.messageType != 3) continue;
    // A request that chose another server, or another address, is none of ours.
    if (!IsZero(p.serverId, 4) && std::memcmp(p.serverId, DHCP_Known.own, 4) != 0) continue;
    const uint8_t* wanted = !IsZero(p.requested, 4) ? p.requested : p.ciaddr;
    if (std::memcmp(wanted, DHCP_Known.address, 4) != 0) continue;
    if (!Reply(layer, offerSocket, 5, clientPort, &error)) {
      ErrorLine("ERROR: sendto failed (\"%s\") !", error);
      continue;
    }
    // A repeated request is acknowledged again, but the device is reported and listed once.
    if (!acknowledged) {
      acknowledged = 1;
      Append(FormatText(Tr("The device has taken the address %s ('DHCP-Ack' sent).\r\n"), Ip(DHCP_Known.address).c_str()));
      AddDevice(DHCP_Known.address, 0, nullptr);
    }
  }
}

// Shares its list with TellNoOffer, so a device reported during the search is not mentioned again
// here.
void DhcpDiscoveryDialog::TellServingAnother(const uint8_t mac[6]) {
  std::string m = FormatText("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  for (const std::string& told : devicesToldNoOffer)
    if (told == m) return;
  if (devicesToldNoOffer.size() >= 64) return;
  // Stored before the block test, so devices outside the block also use up places in the list but
  // skip the search for a reason next time.
  devicesToldNoOffer.push_back(m);
  if (!DHCP_MacInBlock(block, mac)) return;   // another device of the network: none of ours
  const uint8_t* k = DHCP_Known.mac;
  Append(FormatText(Tr("The device %s asks for an IP address too; this program serves one device at a time "
                       "(%02X:%02X:%02X:%02X:%02X:%02X). Open this dialog again to serve it.\r\n"),
                    m.c_str(), k[0], k[1], k[2], k[3], k[4], k[5]));
}

// Zeros are what FormShow, Btn_OkClick and Btn_ConnectClick test for before they use the address.
void DhcpDiscoveryDialog::ForgetDeviceAddress() { std::memset(DHCP_Known.address, 0, 4); }

std::string DhcpDiscoveryDialog::DeviceUrl(const std::string& entry) {
  std::string text = entry.substr(0, 255);
  size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  if (text.size() < 3 || text.size() > 199) return "";
  if (text.compare(0, 7, "http://") == 0) text.erase(0, 7);
  uint8_t a[4] = {0, 0, 0, 0};
  const char* c = text.c_str();
  // IP_ParseAddress moves c past the address, so the code below looks at what follows it.
  if (!(*c >= '0' && *c <= '9') || IP_ParseAddress(&c, a) != 4) return "";
  std::string url = "http://" + Ip(a);
  if (*c == ':') {
    ++c;
    long port = 0;
    int digits = 0;
    while (*c >= '0' && *c <= '9' && digits < 6) port = port * 10 + (*c++ - '0'), ++digits;
    if (!digits || port < 1 || port > 65535) return "";
    url += FormatText(":%ld", port);
  }
  if (*c && *c != '/') return "";
  return url + "/";
}

void DhcpDiscoveryDialog::Btn_ConnectClick() {
  std::string url;
  if (selected >= 0 && selected < int(devices.size())) url = DeviceUrl(devices[size_t(selected)]);
  // Without a usable entry the known device address serves, for instance one that was offered but
  // not yet accepted. With neither, the panel stays open.
  if (url.empty() && !IsZero(DHCP_Known.address, 4)) url = "http://" + Ip(DHCP_Known.address) + "/index.htm";
  if (url.empty()) return;
  if (host.openUrl) host.openUrl(url);
  if (host.close) host.close();
}

void DhcpDiscoveryDialog::Btn_CancelClick() {
  if (host.close) host.close();
}

void DhcpDiscoveryDialog::Btn_HelpClick() {
  if (host.openHelp) host.openHelp(94);
}

// The destructor closes again, which does nothing by then as the sockets are marked -1.
void DhcpDiscoveryDialog::FormClose() { CloseSockets(); }
