/*
 * Carries the web server's TCP traffic over Linux IPv4 sockets and turns errno values into the
 * server's own error codes. Listen gives a non-blocking listener, Accept takes connections from
 * it, and the other calls work on the bare descriptor the caller holds. The layer keeps no state
 * between calls, so whoever was given a descriptor must hand it to Close. Calls with an error
 * argument fail through one shared helper that stores the mapped code and returns -1, while plain
 * queries fall back to a neutral result.
 */
#include "terminal/net/http_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The first matching row wins. EAGAIN and EWOULDBLOCK are one number on Linux, so both rows must
// carry 10035. Some errors share a code: EPIPE and ECONNABORTED both give 10053.
int HttpSocket_MapErrno(int e) {
  struct Pair {
    int error, code;
  };
  static const Pair pairs[] = {
      {EINTR, 10004},        {EBADF, 10009},          {EACCES, 10013},        {EPERM, 10013},
      {EFAULT, 10014},       {EINVAL, 10022},         {EMFILE, 10024},        {ENFILE, 10024},
      {EAGAIN, 10035},       {EWOULDBLOCK, 10035},    {EINPROGRESS, 10036},   {EALREADY, 10037},
      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},   {EMSGSIZE, 10040},      {EPROTOTYPE, 10041},
      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
      {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},     {ENETUNREACH, 10051},    {ENETRESET, 10052},     {ECONNABORTED, 10053},
      {EPIPE, 10053},        {ECONNRESET, 10054},     {ENOBUFS, 10055},       {ENOMEM, 10055},
      {EISCONN, 10056},      {ENOTCONN, 10057},       {ESHUTDOWN, 10058},     {ETOOMANYREFS, 10059},
      {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},   {ELOOP, 10062},         {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},   {ENOTEMPTY, 10066},     {EUSERS, 10068},
      {EDQUOT, 10069},       {ESTALE, 10070},         {EREMOTE, 10071},
  };
  for (const Pair& p : pairs)
    if (p.error == e) return p.code;
  // EIO, number 5 on Linux, has no row and comes back as 20005, clear of the codes in the table.
  return 20000 + e;   // no counterpart: reported as an unknown code with its number
}

namespace {

class PosixLayer : public HttpSocketLayer {
 public:
  int Listen(uint32_t address, uint16_t port, int backlog, int* error, const char** step) override {
    *step = "socket";
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Fail(error);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);   // a restart finds its port in TIME_WAIT
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    *step = "bind";
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fail(error, s);
    *step = "ioctl,FIONBIO";
    // Without this, Accept on an idle listener would wait for a client instead of failing with
    // 10035.
    if (SetNonBlocking(s, true, error) != 0) return Fail(error, s);
    *step = "listen";
    if (listen(s, backlog) != 0) return Fail(error, s);
    return s;
  }

  int Accept(int listener, uint8_t peer[4], int* error) override {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Linux does not pass the listener's O_NONBLOCK on to the accepted socket, so it blocks until
    // SetNonBlocking is called on it.
    int s = accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (s < 0) return Fail(error);
    uint32_t host = ntohl(a.sin_addr.s_addr);
    peer[0] = uint8_t(host >> 24), peer[1] = uint8_t(host >> 16), peer[2] = uint8_t(host >> 8), peer[3] = uint8_t(host);
    return s;
  }

  int Receive(int s, void* buffer, int n, int* error) override {
    ssize_t r = recv(s, buffer, size_t(n), 0);
    return r < 0 ? Fail(error) : int(r);
  }

  int Send(int s, const void* data, int n, int* error) override {
    // On a non-blocking socket the count can be less than n when the buffer is nearly full; the
    // caller must send the rest.
    ssize_t r = send(s, data, size_t(n), MSG_NOSIGNAL);
    return r < 0 ? Fail(error) : int(r);
  }

  int SetNoDelay(int s, int* error) override {
    int on = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : Fail(error);
  }

  int SetNonBlocking(int s, bool on, int* error) override {
    int flags = fcntl(s, F_GETFL, 0);
    // The present flags are read first so that only O_NONBLOCK changes.
    if (flags < 0) return Fail(error);
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(error);
  }

  int SendBufferSize(int s) override {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0) return 0;
    return size > 0 ? size : 0;
  }

  int Unsent(int s) override {
    int n = 0;
    return ioctl(s, SIOCOUTQ, &n) == 0 && n > 0 ? n : 0;
  }

  void ShutdownSend(int s) override { shutdown(s, SHUT_WR); }
  void Close(int s) override { close(s); }

  uint32_t OwnAddress() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    uint32_t found = 0;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      found = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    }
    freeifaddrs(list);
    return found;
  }

  int Pending(int s) override {
    char c;
    // MSG_PEEK leaves the byte for the next Receive, and MSG_DONTWAIT keeps the probe from waiting
    // even on a blocking socket.
    ssize_t r = recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0) return 1;
    if (r == 0) return -1;
    // An interrupted probe says nothing about the peer, so it counts as nothing yet.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  }

  int LocalEnd(int s, uint8_t address[4], uint16_t* port) override {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return -1;
    // The address is already in network order, so a plain copy puts the first octet in address[0].
    memcpy(address, &a.sin_addr.s_addr, 4);
    *port = ntohs(a.sin_port);
    return 0;
  }

  int OwnAddresses(uint32_t* out, int max) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int n = 0;
    for (ifaddrs* i = list; i && n < max; i = i->ifa_next)
      if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP))
        out[n++] = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    freeifaddrs(list);
    return n;
  }

  void HostName(char* out, int size) override {
    if (size <= 0) return;
    if (gethostname(out, size_t(size)) != 0) out[0] = 0;
    // gethostname may leave a cut name without its terminator.
    out[size - 1] = 0;
  }

 private:
  // The code is stored before close, which may overwrite errno. Passing the socket lets a Listen
  // that fails halfway leave no descriptor open.
  static int Fail(int* error, int socketToClose = -1) {
    *error = HttpSocket_MapErrno(errno);
    if (socketToClose >= 0) close(socketToClose);
    return -1;
  }
};

}  // namespace

HttpSocketLayer* HttpSocket_PosixLayer() {
  // Built on the first call and shared by all callers, who must not delete it.
  static PosixLayer layer;
  return &layer;
}
