/*
 * Parses the script's "udp" expressions at IntpCursor and carries them out on four datagram
 * sockets. CalcUdpComponent picks the channel and hands over to Connect, Send, Counter or
 * DataAccess; the first two go through the UdpChan_ functions, which keep the channel's state, to
 * the UDP_ functions, which make the socket calls. UdpChannels holds what the script sees and
 * sockets the descriptors, both under the same index. A channel must be opened before it can send
 * or receive; incoming data enters through UdpChan_Poll and UdpChan_Received.
 */
#include "terminal/net/udp_channels.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/calc_arg.h"

UdpChannel UdpChannels[UDP_CHANNELS];

namespace {
// -1 means no socket, because 0 is a valid descriptor. Raising UDP_CHANNELS needs further -1
// entries here, as missing ones would become 0.
int sockets[UDP_CHANNELS] = {-1, -1, -1, -1};
int lastError[UDP_CHANNELS];
char errorText[64];

bool ValidChannel(int ch) { return ch >= 0 && ch < UDP_CHANNELS; }

// The four address bytes already stand in network order and are copied as they are; only the port
// needs swapping.
sockaddr_in Address(const uint8_t ip[4], uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr.s_addr, ip, 4);
  return a;
}

// Returns 0 so that a parser can report an error and leave in one statement, "return Fail(code)".
int32_t Fail(int code) {
  INTP_SetError(code);
  IntpResultType = 15;
  return 0;
}

int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

// An address: a quoted text or dotted digits "a.b.c.d".
bool ParseAddress(uint8_t ip[4]) {
  INTP_SkipSpaces();
  char text[64];
  if (*IntpCursor == '"') {
    int encoding = 0;
    if (!INTP_ReadStringExpr(text, sizeof text - 1, 0, &encoding)) return false;
  } else {
    int n = 0;
    while ((INTP_IsDigit(uint8_t(*IntpCursor)) || *IntpCursor == '.') && n < 63) text[n++] = *IntpCursor++;
    text[n] = 0;
  }
  unsigned a, b, c, d;
  char extra;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
    return false;
  ip[0] = uint8_t(a), ip[1] = uint8_t(b), ip[2] = uint8_t(c), ip[3] = uint8_t(d);
  return true;
}

bool ParsePort(uint16_t* port) {
  int32_t v = CalcSum(0);
  if ((CalcSumType & INTP_TYPE_MASK) != 1 && (CalcSumType & INTP_TYPE_MASK) != 0) return false;
  *port = uint16_t(v);
  return true;
}

void OwnAddress(uint8_t ip[4]) {
  uint32_t v = WSock_GetOwnIP(-1);
  for (int i = 0; i < 4; ++i) ip[i] = uint8_t(v >> (8 * i));
}

int32_t DataAccess(UdpChannel& ch, bool transmit, int mode) {
  uint8_t* data = transmit ? ch.txData : ch.rxData;
  int32_t& length = transmit ? ch.txLength : ch.rxLength;
  // Bytes beyond the current length count as absent even though the buffer is larger, so td.len
  // must be set before elements can be stored; a store never extends it.
  int used = length < 0 ? 0 : length > UDP_CHAN_BUFFER ? UDP_CHAN_BUFFER : length;
  // Bit 0x40 of mode allows assignments; without it an assignment sign is not looked for and the
  // element is only read.
  bool command = (mode & 0x40) != 0;
  if (INTP_AcceptText("len")) {
    if (command && INTP_SkipAssign()) {
      int32_t v = CalcSum(0);
      if (v < 0 || v > UDP_CHAN_BUFFER) return Fail(13);
      length = v;
      return Int(v);
    }
    return Int(used);
  }
  int size = 0;
  bool msbFirst = false;
  if (INTP_AcceptText("mdw")) size = 4, msbFirst = true;
  else if (INTP_AcceptText("mw")) size = 2, msbFirst = true;
  else if (INTP_AcceptText("dw")) size = 4;
  else if (INTP_AcceptText("w")) size = 2;
  else if (INTP_AcceptText("b")) size = 1;
  else return Fail(19);
  // The index counts elements, not bytes, and is 0 without brackets: dw[2] covers bytes 8 to 11.
  int32_t index = 0;
  if (INTP_AcceptChar('[')) {
    index = CalcSum(0);
    if (!INTP_AcceptChar(']')) return Fail(7);
  }
  // A negative index reads 0 and stores nothing, as one past the length does.
  int64_t at = int64_t(index) * size;
  // The whole element must fit: with 10 bytes used, w[4] ends at 10 and passes, while dw[2] would
  // end at 12 and fails. The 64-bit offset keeps a huge index from wrapping into range.
  bool inside = index >= 0 && at + size <= used;
  if (command && INTP_SkipAssign()) {
    // For 0x1234, mw stores 12 34 (hex) and w stores 34 12. The assigned value is the result even
    // if the index lies outside and nothing is stored.
    uint32_t v = uint32_t(CalcSum(0));
    if (inside)
      for (int i = 0; i < size; ++i) data[at + i] = uint8_t(v >> (8 * (msbFirst ? size - 1 - i : i)));
    return Int(int32_t(v));
  }
  if (!inside) return Int(0);
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= uint32_t(data[at + i]) << (8 * (msbFirst ? size - 1 - i : i));
  // Bytes and words come out unsigned, 0 to 255 or 65535; a double word with its top bit set
  // becomes negative.
  return Int(size == 2 ? int32_t(v & 0xFFFF) : int32_t(v));
}

int32_t Counter(int32_t& value, int mode) {
  if ((mode & 0x40) && INTP_SkipAssign()) value = CalcSum(0);
  return Int(value);
}

int32_t Connect(int n) {
  UdpChannel& ch = UdpChannels[n];
  if (!INTP_AcceptChar('(')) return Fail(4);
  // Defaults are restored before parsing, so a parameter left out never keeps its value from an
  // earlier conn. Channel 2, for example, gets local port 4098.
  ch.remotePort = 0;
  ch.localPort = uint16_t(4096 + n);
  OwnAddress(ch.localIp);
  std::memset(ch.remoteIp, 255, 4);
  bool any = false;
  for (;;) {
    INTP_SkipSpaces();
    bool ok = true;
    if (INTP_AcceptText("ma=")) ok = ParseAddress(ch.localIp);
    else if (INTP_AcceptText("mp=")) ok = ParsePort(&ch.localPort);
    else if (INTP_AcceptText("ra=")) ok = ParseAddress(ch.remoteIp);
    else if (INTP_AcceptText("rp=")) ok = ParsePort(&ch.remotePort);
    else {
      char near[24];
      // Each pass must find a parameter, so empty parentheses or a trailing comma also end up
      // here.
      std::snprintf(near, sizeof near, "%s", IntpCursor);
      LogMessage(LOG_WARNING, "Unknown token in udp.conn command, near %s.", near);
      return Fail(2);
    }
    if (!ok) return Fail(2);
    any = true;
    if (!INTP_SkipComma()) break;
  }
  (void)any;
  if (!INTP_AcceptChar(')')) {
    LogMessage(LOG_WARNING, "Missing right parenthesis in udp.conn command.");
    return Fail(5);
  }
  // A failed open is logged and gives the value 0, not an interpreter error, so the script can
  // test the result.
  int result = UdpChan_Open(n);
  if (!result) LogMessage(LOG_WARNING, "UDP_Connect failed (%s) .", UdpChan_ErrorText());
  return Int(result);
}

int32_t Send(int n) {
  UdpChannel& ch = UdpChannels[n];
  if (!INTP_AcceptChar('(')) return Fail(4);
  // Working on copies makes ra= and rp= apply to this datagram only; the channel keeps its own
  // remote address and port.
  uint8_t ip[4];
  std::memcpy(ip, ch.remoteIp, 4);
  uint16_t port = ch.remotePort, localPort = 0;
  for (;;) {
    INTP_SkipSpaces();
    bool ok = true;
    if (INTP_AcceptText("mp=")) ok = ParsePort(&localPort);
    else if (INTP_AcceptText("ra=")) ok = ParseAddress(ip);
    else if (INTP_AcceptText("rp=")) ok = ParsePort(&port);
    else break;
    if (!ok) return Fail(2);
    if (!INTP_SkipComma()) break;
  }
  // Data is collected here first, so a missing parenthesis leaves the channel's transmit buffer
  // and length untouched.
  uint8_t data[UDP_CHAN_BUFFER];
  INTP_SkipSpaces();
  int length = *IntpCursor == ')' ? 0 : INTP_ParseDataBytes(data, UDP_CHAN_BUFFER);
  if (length < 0) length = 0;
  if (!INTP_AcceptChar(')')) return Fail(5);
  std::memcpy(ch.txData, data, size_t(length));
  ch.txLength = length;
  return Int(UdpChan_Send(n, port, ip));
}
}  // namespace

int32_t CalcUdpComponent(int mode) {
  int32_t n = 0;
  if (INTP_AcceptChar('[')) {
    n = CalcSum(0);
    if (!INTP_AcceptChar(']')) return Fail(7);
    // This check guards the access to UdpChannels below; its limit must follow UDP_CHANNELS.
    // Without brackets channel 0 is meant.
    if (n < 0 || n > 3) return Fail(17);
  }
  IntpResultType = 1;
  if (!INTP_AcceptChar('.')) return Fail(2);
  UdpChannel& ch = UdpChannels[n];
  bool command = (mode & 0x40) != 0;
  if (INTP_AcceptText("conn")) return command ? Connect(n) : Fail(2);
  if (INTP_AcceptText("send")) return command ? Send(n) : Fail(2);
  if (INTP_AcceptText("rcvd")) return Counter(ch.received, mode);
  if (INTP_AcceptText("rcnt")) return Counter(ch.rxCount, mode);
  if (INTP_AcceptText("tcnt")) return Counter(ch.txCount, mode);
  if (INTP_AcceptText("rd.")) return DataAccess(ch, false, mode);
  if (INTP_AcceptText("td.")) return DataAccess(ch, true, mode);
  return Fail(2);
}

void UdpChan_Init() {
  for (int i = 0; i < UDP_CHANNELS; ++i) {
    // Must precede the reset of the channel; UDP_Close does nothing where no socket is open, so
    // the first call works too.
    UDP_Close(i);
    UdpChannels[i] = UdpChannel{};
    OwnAddress(UdpChannels[i].localIp);
  }
  errorText[0] = 0;
}

int UdpChan_Open(int n) {
  if (!ValidChannel(n)) return 0;
  UdpChannel& ch = UdpChannels[n];
  if (ch.open) UdpChan_Close(n);
  // An all-zero local address is replaced by the PC's own, so the socket is bound to one interface
  // address rather than to all.
  if ((ch.localIp[0] | ch.localIp[1] | ch.localIp[2] | ch.localIp[3]) == 0) OwnAddress(ch.localIp);
  if (!UDP_Connect(n, ch.localIp, ch.localPort)) {
    std::snprintf(errorText, sizeof errorText, "UDP_Connect: error #%d", lastError[n]);
    return 0;
  }
  ch.open = 1;
  return 1;
}

void UdpChan_Close(int n) {
  if (!ValidChannel(n)) return;
  UDP_Close(n);
  UdpChannels[n].open = 0;
}

int UdpChan_Send(int n, uint16_t remotePort, const uint8_t* remoteIp) {
  if (!ValidChannel(n)) return 0;
  UdpChannel& ch = UdpChannels[n];
  int length = ch.txLength < 0 ? 0 : ch.txLength > UDP_CHAN_BUFFER ? UDP_CHAN_BUFFER : ch.txLength;
  if (!UDP_Send(n, ch.txData, remotePort, remoteIp ? remoteIp : ch.remoteIp, length)) return 0;
  // Only sends that succeeded are counted.
  ++ch.txCount;
  return 1;
}

void UdpChan_Received(int n, const uint8_t* datagram, int length) {
  if (!ValidChannel(n) || !UdpChannels[n].open) return;
  UdpChannel& ch = UdpChannels[n];
  // Counted before the checks below, so dropped datagrams show too: if three arrive while "rcvd"
  // is 0 and is not cleared between them, rxCount rises by 3 but rxData keeps the first.
  ++ch.rxCount;
  if (ch.received || length <= 0 || !datagram) return;
  if (length > UDP_CHAN_BUFFER) length = UDP_CHAN_BUFFER;
  std::memcpy(ch.rxData, datagram, size_t(length));
  ch.rxLength = length;
  ch.received = 1;
}

void UdpChan_Poll() {
  for (int n = 0; n < UDP_CHANNELS; ++n) {
    if (!UdpChannels[n].open || sockets[n] < 0) continue;
    // At most 16 datagrams per channel and pass, so heavy traffic cannot hold up the caller; the
    // rest wait in the socket's queue.
    for (int i = 0; i < 16; ++i) {
      uint8_t buf[65536];
      ssize_t got = recv(sockets[n], buf, sizeof buf, MSG_DONTWAIT);
      // Negative also covers an empty queue. Zero is an empty datagram, not an end of connection,
      // so reading goes on.
      if (got < 0) break;
      UdpChan_Received(n, buf, int(got));
    }
  }
}

const char* UdpChan_ErrorText() { return errorText; }

int UDP_Connect(int n, const uint8_t* localIp, uint16_t localPort) {
  if (!ValidChannel(n)) return 0;
  // The old socket must go first, or binding the same address and port again would fail.
  UDP_Close(n);
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    lastError[n] = errno;
    LogMessage(LOG_WARNING, "UDP_Connect: socket() failed !");
    return 0;
  }
  int on = 1;
  // Without this option the system refuses to send to a broadcast address, which is the default of
  // Connect.
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  uint8_t own[4];
  if (!localIp) OwnAddress(own);
  sockaddr_in a = Address(localIp ? localIp : own, localPort);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // errno is saved at once, since close and the logging may change it.
    lastError[n] = errno;
    close(s);
    LogMessage(LOG_WARNING, "UDP_Connect: bind() failed !");
    return 0;
  }
  // Stored only after a successful bind, so after a failure the channel still counts as closed.
  sockets[n] = s;
  return 1;
}

int UDP_Send(int n, const uint8_t* data, uint16_t remotePort, const uint8_t* remoteIp, int length) {
  if (!ValidChannel(n)) {
    LogMessage(LOG_WARNING, "UDP_Send: illegal channel number (%d) !", n);
    return 0;
  }
  if (sockets[n] < 0) {
    LogMessage(LOG_WARNING, "UDP_Send: socket #%d not 'connected' !", n);
    return 0;
  }
  sockaddr_in a = Address(remoteIp, remotePort);
  ssize_t sent = sendto(sockets[n], data, size_t(length), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (sent < 0) {
    lastError[n] = errno;
    LogMessage(LOG_WARNING, "UDP_Send: sendto failed, error code %d !", errno);
    return 0;
  }
  if (sent != length) LogMessage(LOG_WARNING, "UDP_Send: sendto only sent %d instead of %d bytes !", int(sent), length);
  return 1;
}

void UDP_Close(int n) {
  if (!ValidChannel(n) || sockets[n] < 0) return;
  close(sockets[n]);
  // Marks the place as free; a second close could otherwise hit a descriptor the system has since
  // given to something else.
  sockets[n] = -1;
}

int UDP_GetError(int n) { return ValidChannel(n) ? lastError[n] : 0; }

int WSock_Init() { return 1; }

const char* WSock_GetHostName() {
  static char name[81];
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  // gethostname need not terminate a name it had to cut, so the last byte is set here. The static
  // buffer is overwritten by the next call.
  name[80] = 0;
  return name;
}

uint32_t WSock_GetOwnIP(int index) {
  uint32_t address = 0x0100007Fu;   // 127.0.0.1, byte 0 lowest
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // An interface without an address has a null ifa_addr.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      uint32_t a;
      std::memcpy(&a, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 4);
      if ((a & 0xFF) == 127) continue;
      address = a;
      break;
    }
    freeifaddrs(list);
  }
  if (index < 0) return address;
  if (index <= 3) return (address >> (8 * index)) & 0xFF;
  return 0;
}

uint32_t GetOwnIPAddress(int index) { return WSock_GetOwnIP(index); }

// A place for a debugger's breakpoint in array stores and odd cases of the network functions: it does nothing.
void EmptyDebugHook() {}
int32_t IdentityHelper(int32_t value) { return value; }
