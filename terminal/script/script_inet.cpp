/*
 * Compiles and runs the script's inet functions over a fixed table of non-blocking IPv4 sockets.
 * Inet_Compile emits an opcode and a function code after the arguments, and Inet_Run reads that
 * code, pops the arguments and pushes the result. A connect that cannot finish at once arms a wait
 * in the script context; Inet_WaitHandler then polls it until it finishes, fails or times out, and
 * only then is the result pushed. Platform errors pass through two tables, from errno to a
 * Windows-Sockets-style code and from there to the script's negative result.
 */
#include "terminal/script/script_inet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "terminal/host/sim_host.h"
#include "terminal/net/udp_channels.h"
#include "terminal/net/json_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_vm.h"
#include "terminal/script/script_waits.h"

// The number after each name is the function code that Inet_Compile writes into the bytecode and
// Inet_Run switches on, so a change here needs the same change there. The 0x4000 bit makes a
// missing argument an error, and 0x10000 marks the function that takes an optional index instead
// of an argument list.
const ScriptKeywordRow ScriptInetSubTable[] = {
    {"my_addr", 2, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x11000, 0, 0, "retrieves the local IP address as a DWORD or 4-byte array"},
    {"gethostname", 14, nullptr, nullptr, 1, 0, 0, nullptr, nullptr, 0x5000, 0, 0, "retrieves the local HOST NAME as a string"},
    {"getpeername", 15, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x5000, 0, 0, "(socket) : retrieves the remote partner's name as a string (addr:port)"},
    {"getsockstate", 16, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x5000, 0, 0, "(socket) : retrieves a sockets current state as integer value (SCKS_...)"},
    {"getlasterror", 17, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x5000, 0, 0, "(socket) : retrieves the last error code on a particular socket (SOCK_E...)"},
    {"socket", 6, nullptr, nullptr, 1, 3, 1, nullptr, nullptr, 0x5000, 0, 0, "(address_family,type,protocol) : creates an endpoint for communication"},
    {"close", 7, nullptr, nullptr, 1, 1, 0, nullptr, nullptr, 0x5000, 0, 0, "closes a socket and frees its resources"},
    {"bind", 8, nullptr, nullptr, 1, 2, 1, nullptr, nullptr, 0x5000, 0, 0, "(socket,port) : binds a socket to a port number (server side)"},
    {"listen", 9, nullptr, nullptr, 1, 2, 1, nullptr, nullptr, 0x5000, 0, 0, "(socket,nConnections) : starts to listen on a socket for connections from remote clients"},
    {"accept", 10, nullptr, nullptr, 1, 1, 1, nullptr, nullptr, 0x5000, 0, 0, "(socket): Accepts an incoming call from a remote client. Used on the server side."},
    {"connect", 11, nullptr, nullptr, 1, 3, 0, nullptr, nullptr, 0x5000, 0, 0, "(socket,timeout_ms,address) : tries to connect a remote server"},
    {"SetRemoteAddress", 18, nullptr, nullptr, 1, 2, 0, nullptr, nullptr, 0x5000, 0, 0, "(socket,address) : sets remote address for UDP sockets / send"},
    {"send", 12, nullptr, nullptr, 1, 16, 1, nullptr, nullptr, 0x1000, 0, 0, "(socket,timeout_ms,data) : sends data over a TCP/IP connection"},
    {"recv", 13, nullptr, nullptr, 1, 16, 1, nullptr, nullptr, 0x1000, 0, 0, "(socket,timeout_ms,references) : receive data from a TCP/IP connection"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

namespace {

// Tells whether the slots were prepared. Until then they are zero-filled, and a zero fd would look
// like an open descriptor.
constexpr uint32_t kInitMarker = 0x62951413;
// The function codes of the three calls that can wait; they serve as wait kinds too and must match
// the table above.
constexpr int kConnect = 11, kSend = 12, kRecv = 13;
uint32_t initMarker;
// A script handle is the slot index plus 1, so 0 is never a valid handle.
InetSocketSlot slots[INET_SLOTS];

// One step of the error translation. EINPROGRESS shares 10035 with EWOULDBLOCK, which lets a
// connect that is still under way be treated as a wait and not as a failure.
struct ErrnoRow {
  int err, wsa;
};
// Platform errno values as the Windows-Sockets-style codes the library reports.
const ErrnoRow kErrnoRows[] = {
    {EINTR, 10004},         {EBADF, 10009},         {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},        {EINVAL, 10022},        {EMFILE, 10024},       {ENFILE, 10024},
    {EWOULDBLOCK, 10035},   {EAGAIN, 10035},        {EINPROGRESS, 10035},  {EALREADY, 10037},
    {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},  {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},      {ENETUNREACH, 10051},   {ENETRESET, 10052},    {ECONNABORTED, 10053},
    {EPIPE, 10053},         {ECONNRESET, 10054},    {ENOBUFS, 10055},      {ENOMEM, 10055},
    {EISCONN, 10056},       {ENOTCONN, 10057},      {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061},  {ELOOP, 10062},        {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},  {ENOTEMPTY, 10066},    {EUSERS, 10068},
    {EDQUOT, 10069},        {ESTALE, 10070},        {EREMOTE, 10071},
};

// The second step: the result is what the script sees, the text is for the log. A refused
// connection goes from ECONNREFUSED to 10061 to -11. Many codes share the general result -1, so
// the log tells more than the script's value.
struct WsaRow {
  int wsa, result;
  const char* text;
};
const WsaRow kWsaRows[] = {
    {10004, -1, "A blocking operation was interrupted"},
    {10009, -1, "The file handle supplied is not valid"},
    {10013, -1, "Access to the socket was denied by its access permissions"},
    {10014, -1, "An invalid pointer address was given"},
    {10022, -1, "An invalid argument was supplied"},
    {10024, -1, "Too many open sockets"},
    {10035, -4, "A non-blocking socket operation could not be completed immediately"},
    {10036, -9, "A blocking operation is currently executing"},
    {10037, -1, "An operation is already in progress on this non-blocking socket"},
    {10038, -2, "The operation was attempted on something that is not a socket"},
    {10039, -1, "A required destination address was omitted"},
    {10040, -1, "The message was larger than the buffer or the transport limit"},
    {10041, -1, "The protocol does not support the requested socket type"},
    {10042, -1, "An unknown or unsupported option was given"},
    {10043, -1, "The requested protocol is not available"},
    {10044, -1, "The socket type is not supported in this address family"},
    {10045, -1, "The operation is not supported for this type of socket"},
    {10046, -1, "The protocol family is not supported"},
    {10047, -1, "The address family is not supported by the protocol family"},
    {10048, -1, "The address and port are already in use"},
    {10049, -1, "The requested address is not valid in its context"},
    {10050, -1, "The network is down"},
    {10051, -1, "The network cannot be reached"},
    {10052, -1, "The connection was broken by a keep-alive failure"},
    {10053, -6, "The connection was aborted on this host"},
    {10054, -54, "An existing connection was forcibly closed by the remote host"},
    {10055, -55, "No buffer space is available for the socket operation"},
    {10056, -56, "The socket is already connected"},
    {10057, -57, "The socket is not connected and no address was supplied"},
    {10058, -1, "The socket has already been shut down"},
    {10059, -1, "Too many references to a kernel object"},
    {10060, -8, "The connection attempt timed out without an answer"},
    {10061, -11, "The target host actively refused the connection"},
    {10062, -1, "A name could not be translated"},
    {10063, -1, "A name or name component was too long"},
    {10064, -1, "The destination host is down"},
    {10065, -11, "There is no route to the host"},
    {10066, -1, "A directory that is not empty cannot be removed"},
    {10067, -1, "Too many processes use sockets"},
    {10068, -1, "The user quota was exceeded"},
    {10069, -1, "The disk quota was exceeded"},
    {10070, -1, "The file handle no longer refers to an available file"},
    {10071, -1, "The item is not available locally"},
    {10091, -1, "The network subsystem is unavailable"},
    {10092, -1, "The requested sockets version is not supported"},
    {10093, -1, "Sockets have not been started"},
    {10101, -1, "The remote party has begun a graceful shutdown"},
    {10102, -1, "No more results can be returned"},
    {10103, -1, "A call was cancelled"},
    {10104, -1, "The procedure call table is invalid"},
    {10105, -1, "The service provider is invalid"},
    {10106, -1, "The service provider failed to initialise"},
    {10107, -1, "A system call failed"},
    {10108, -1, "No such service is known"},
    {10109, -1, "The class type was not found"},
    {10110, -1, "No more results can be returned"},
    {10111, -1, "A call was cancelled"},
    {10112, -1, "The database query was refused"},
    {11001, -10, "No such host is known"},
    {11002, -1, "A temporary failure in name resolution; try again later"},
    {11003, -1, "A non-recoverable error occurred during a database lookup"},
    {11004, -1, "The name is valid but no data record of the requested type was found"},
};

// Checks the range only; callers that need a live socket test inUse as well.
bool Valid(int h) { return h >= 1 && h <= INET_SLOTS; }
bool TraceOn() { return (TraceHist_GetFilter() & TRACE_TCP) != 0; }

// Must be called straight after the failing call, since a later library call may overwrite errno.
int LastWsa() { return Inet_ErrnoToWsa(errno); }

// Logs a platform failure and gives its mapped code.
int Fail(const char* what, int wsa) {
  const char* text = nullptr;
  int result = Inet_WsaErrorToSockError(wsa, &text);
  LogMessage(63, "%s failed : \"%s\" (%d)", what, text, wsa);
  return result;
}

void ClearSlot(InetSocketSlot* s) {
  std::memset(s, 0, sizeof *s);
  // 0 is a valid descriptor, so an empty slot needs -1 to keep it from being used or closed by
  // mistake.
  s->fd = -1;
}

// The script's waits are polled, so a blocking call here would hold up the thread that runs the
// script.
void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  // The existing flags are read first and kept; setting O_NONBLOCK alone would drop them.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // Keeps the socket from being inherited by a program started with exec.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

sockaddr_in Address(const uint8_t bytes[4], int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  // The four bytes are already in network order, first number first, so they are copied as they
  // are; only the port needs converting.
  std::memcpy(&a.sin_addr.s_addr, bytes, 4);
  return a;
}

// Binds a server socket (stream listener or datagram receiver) to its local port.
int BindServer(InetSocketSlot* s) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(s->localPort));
  // The script cannot choose the interface: it is the loopback address unless the host setting
  // opens all of them.
  a.sin_addr.s_addr = Inet_ServerBindAddress();
  if (::bind(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return LastWsa();
  char text[20];
  uint8_t bytes[4];
  std::memcpy(bytes, &a.sin_addr.s_addr, 4);
  IP_FormatAddress(bytes, text, sizeof text);
  LogMessage(3, "inet: socket bound to %s:%d", text, s->localPort);
  // Stops Listen and Inet_AutoBind from binding the same socket a second time.
  s->bound = 1;
  return 0;
}

// Returns a handle from 1 up, or a negative result. The slot is marked in use only after the
// socket exists, so a failed attempt leaves it free for the next call.
int CreateSocket(ScriptContext*, int family, int type, int protocol) {
  int h = 0;
  // The loop ends at the first free slot because h becomes non-zero.
  for (int i = 0; i < INET_SLOTS && !h; ++i)
    if (!slots[i].inUse) h = i + 1;
  if (!h) return SOCK_EMEMNOTAVAIL;
  InetSocketSlot* s = &slots[h - 1];
  // Wipes what the previous user left, including the last error that getlasterror could still read
  // after a close.
  ClearSlot(s);
  uint32_t own = WSock_GetOwnIP(-1);
  // The lowest byte holds the first number of the address: 0x0100007F becomes 127, 0, 0, 1.
  for (int i = 0; i < 4; ++i) s->ownAddr[i] = uint8_t(own >> (8 * i));
  s->family = family;
  s->type = type;
  s->protocol = protocol;
  // 13 is the carriage return.
  s->lineTerminator = 13;
  s->stringOwner = OWNER_UNKNOWN;
  // Only internet sockets of the stream and datagram kinds exist here: other families and types
  // would reach raw or local sockets of the PC.
  int wsa = 0;
  // Family 1 is the script's number for internet sockets and is not passed on; the call below uses
  // AF_INET.
  if (family != 1) wsa = 10047;
  else if (type != SOCK_STREAM && type != SOCK_DGRAM) wsa = 10044;
  else if (protocol != 0 && protocol != IPPROTO_TCP && protocol != IPPROTO_UDP) wsa = 10043;
  int fd = -1;
  if (!wsa) {
    fd = ::socket(AF_INET, type, protocol);
    if (fd < 0) wsa = LastWsa();
  }
  if (wsa) {
    const char* text = nullptr;
    int result = Inet_WsaErrorToSockError(wsa, &text);
    LogMessage(63, "inet.socket failed : \"%s\" (%d)", text, wsa);
    if (TraceOn()) TraceHist_Printf(2, "Inet: FAILED to create socket");
    s->fd = -1;
    return result;
  }
  SetNonBlocking(fd);
  s->fd = fd;
  s->inUse = 1;
  s->state = SCKS_CREATED;
  if (TraceOn()) TraceHist_Printf(1, "Inet: created new socket");
  return h;
}

// Frees the slot even when the platform close fails, which is only logged. The last error stays
// readable until the slot is taken again.
void CloseSocket(InetSocketSlot* s) {
  s->state = SCKS_CLOSING;
  if (s->fd >= 0 && ::close(s->fd) != 0) Fail("inet.close", LastWsa());
  s->fd = -1;
  s->inUse = 0;
  s->bound = 0;
  if (TraceOn()) TraceHist_Printf(1, "Inet: closed a socket");
}

int Listen(InetSocketSlot* s, int backlog) {
  if (s->fd < 0) return SOCK_EINVALID;
  int wsa = 0;
  // A stream socket gets its local port here, because inet.bind only records the number for it.
  if (!s->bound) {
    int one = 1;
    // Has to be set before the bind to have an effect; it lets a restarted server take its port
    // again while old connections are still winding down.
    setsockopt(s->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    wsa = BindServer(s);
  }
  // A backlog of zero or less is raised to 1.
  if (!wsa && ::listen(s->fd, backlog > 0 ? backlog : 1) != 0) wsa = LastWsa();
  if (wsa) {
    if (TraceOn()) TraceHist_Printf(2, "Inet: FAILED to 'listen'");
    return Fail("inet.listen", wsa);
  }
  if (TraceOn()) TraceHist_Printf(1, "Inet : listening on port %d ", s->localPort);
  return SOCK_SUCCESS;
}

// Takes one pending connection and returns a new handle for it; the listening socket stays as it
// is. Without a pending connection the script gets the would-block result at once, so it has to
// call again.
int Accept(InetSocketSlot* s) {
  if (s->fd < 0) return SOCK_EINVALID;
  int fd = ::accept(s->fd, nullptr, nullptr);
  if (fd < 0) {
    int wsa = LastWsa();
    const char* text = nullptr;
    int result = Inet_WsaErrorToSockError(wsa, &text);
    if (wsa == 10022) LogMessage(63, "inet.accept failed : \"accept\" without prior \"listen\" ?");
    else if (wsa != 10035) LogMessage(63, "inet.accept failed : \"%s\" (%d)", text, wsa);
    if (result != SOCK_EWOULDBLOCK && TraceOn()) TraceHist_Printf(2, "Inet: FAILED to 'accept'");
    return result;
  }
  int h = 0;
  for (int i = 0; i < INET_SLOTS && !h; ++i)
    if (!slots[i].inUse) h = i + 1;
  if (!h) {
    ::close(fd);   // nobody could ever serve or close the connection
    return SOCK_EMEMNOTAVAIL;
  }
  InetSocketSlot* n = &slots[h - 1];
  // Clearing the slot would lose a descriptor still stored in it, so that one is closed first.
  if (n->fd >= 0) ::close(n->fd);
  ClearSlot(n);
  // On Linux an accepted socket does not take over the listener's non-blocking mode.
  SetNonBlocking(fd);
  n->fd = fd;
  // Only the address and kind are taken over from the listener. The remote address is not stored
  // here; PeerName asks the platform for it.
  std::memcpy(n->ownAddr, s->ownAddr, 4);
  n->family = s->family;
  n->type = s->type;
  n->protocol = s->protocol;
  n->lineTerminator = 13;
  n->stringOwner = OWNER_UNKNOWN;
  n->state = SCKS_ACCEPTED;
  n->inUse = 1;
  if (TraceOn()) TraceHist_Printf(1, "Inet : accepted connection on port %d ", s->localPort);
  return h;
}

// The address text: "localhost" or up to four numbers 0..255 separated by '.', then optionally ':'
// and a port 0..65535, and nothing else. false (the slot unchanged) for any other text, so that
// "300.1.2.3" or "abc:99999" never become another address or port.
bool ParseAddress(InetSocketSlot* s, const char* text) {
  // The address and port are gathered in locals and copied to the slot only after the whole text
  // has passed.
  uint8_t bytes[4] = {0, 0, 0, 0};
  const char* p = text;
  if (IP_ParseAddress(&p, bytes) < 1) return false;
  int port = 0;
  if (*p == ':') {
    int digits = 0;
    // Stops as soon as the value exceeds 65535, so a long row of digits cannot overflow the int.
    // For "70000" the loop ends at 70000 and the next line rejects it.
    for (++p; *p >= '0' && *p <= '9' && port <= 65535; ++p, ++digits) port = port * 10 + (*p - '0');
    if (digits == 0 || port > 65535) return false;
  }
  if (*p) return false;
  std::memcpy(s->remoteAddr, bytes, 4);
  // Without a ":port" part this stores 0.
  s->remotePort = port;
  return true;
}

// 0 connected, a negative result, or 1 when the connect waits.
int Connect(ScriptContext* ctx, int h, const char* address) {
  InetSocketSlot* s = &slots[h - 1];
  if (!ParseAddress(s, address)) {
    LogMessage(LOG_WARNING, "Inet : \"%.80s\" is no address (a.b.c.d or localhost, with an optional :port up to 65535)", address);
    // Kept in the slot as well as returned, so that inet.getlasterror can report it later.
    s->lastError = SOCK_EINVALIDPARA;
    return SOCK_EINVALIDPARA;
  }
  s->ownerContext = ctx ? ctx->execState : 0;
  if (s->fd < 0) return SOCK_EINVALID;
  sockaddr_in a = Address(s->remoteAddr, s->remotePort);
  // On a datagram socket connect only sets the default partner and sends nothing, which is why
  // SetRemoteAddress can share this function.
  if (::connect(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    s->state = SCKS_CONNECTED;
    if (TraceOn()) TraceHist_Printf(1, "Inet : connecting port %d ", s->remotePort);
    return 0;
  }
  int wsa = LastWsa();
  int result = Fail("inet.connect", wsa);
  // The connect is under way, so lastError stays untouched and the caller arms the wait.
  if (result == SOCK_EWOULDBLOCK) return 1;
  s->lastError = result;
  if (TraceOn()) TraceHist_Printf(2, "Inet : can't connect %s", address);
  return result;
}

void PeerName(int h, char* out, int size) {
  out[0] = 0;
  if (!Valid(h) || !slots[h - 1].inUse || slots[h - 1].fd < 0) return;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getpeername(slots[h - 1].fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
  uint8_t bytes[4];
  std::memcpy(bytes, &a.sin_addr.s_addr, 4);
  char text[20];
  IP_FormatAddress(bytes, text, sizeof text);
  std::snprintf(out, size_t(size), "%s:%d", text, ntohs(a.sin_port));
}

// Reading SO_ERROR also clears it, so each result must be kept and not asked for twice. A failed
// query counts as no error.
int SocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return 0;
  return err;
}

// On false the callers return without pushing a result.
bool Pop(ScriptContext* ctx, int32_t* out) { return ScriptStack_PopInt(ctx, out) != 0; }

// One polling step of a waiting connect. While the connect is pending and the time is not up, it
// changes nothing and is simply called again.
void WaitConnect(ScriptContext* ctx, int h, int timedOut) {
  InetSocketSlot* s = &slots[h - 1];
  int32_t result = timedOut ? SOCK_ETIMEOUT : 0;
  if (s->fd < 0) {
    ScriptWakeUp(ctx, "InetError");
    result = SOCK_EINVALID;
  } else {
    // A non-blocking connect shows its end by the socket becoming writable, whether it succeeded
    // or failed. The timeout of 0 makes poll return at once.
    pollfd p{s->fd, POLLOUT, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0) {
      int err = SocketError(s->fd);
      // Prefers the socket's own pending error, then errno, and falls back to 10065, which gives
      // the script -11.
      int wsa = err ? Inet_ErrnoToWsa(err) : (errno ? LastWsa() : 10065);
      result = Inet_WsaErrorToSockError(wsa, nullptr);
      ScriptWakeUp(ctx, "InetError");
    } else if (n > 0) {
      int err = SocketError(s->fd);
      // Writable alone does not prove success, so the pending error and the hang-up flags are
      // checked too.
      if (err == 0 && !(p.revents & (POLLERR | POLLHUP))) {
        s->state = SCKS_CONNECTED;
        result = 0;
        ScriptWakeUp(ctx, "ConnectFinished");
      } else {
        s->state = SCKS_ERROR;
        // If the flags report a failure but no error is stored, it counts as refused: 10061,
        // result -11.
        result = Inet_WsaErrorToSockError(Inet_ErrnoToWsa(err ? err : ECONNREFUSED), nullptr);
        s->lastError = result;
        ScriptWakeUp(ctx, "ConnectFailed");
      }
    }
    // The waiting flag is tested again after the poll: if the outcome above has already ended the
    // wait, that result stands even past the deadline.
    if (timedOut && ctx->call.waiting) {
      ScriptWakeUp(ctx, "InetTimeout");
      result = SOCK_ETIMEOUT;
    }
  }
  // The connect instruction left its result open, so the one value it owes the stack is pushed
  // here, and only when the wait is over.
  if (!ctx->call.waiting) {
    ctx->call.waitHandler = 0;
    ScriptStack_PushInt(ctx, result);
  }
}

}  // namespace

// Gives the slot for any handle in range, in use or not; null otherwise.
InetSocketSlot* Inet_Slot(int handle) { return Valid(handle) ? &slots[handle - 1] : nullptr; }

int Inet_ErrnoToWsa(int err) {
  for (const ErrnoRow& r : kErrnoRows)
    if (r.err == err) return r.wsa;
  // Errors not in the table are reported as 10022, an invalid argument.
  return 10022;
}

// The text may be null when only the result is wanted. A code that is not in the table gives
// SOCK_ERROR.
int Inet_WsaErrorToSockError(int wsa, const char** text) {
  for (const WsaRow& r : kWsaRows)
    if (r.wsa == wsa) {
      if (text) *text = r.text;
      return r.result;
    }
  if (text) *text = "unknown WSA-error-code";
  return SOCK_ERROR;
}

uint32_t Inet_ServerBindAddress() {
  // A host that supplies no such setting counts as not allowing it.
  bool all = SimHostService.inetAllowAllInterfaces && SimHostService.inetAllowAllInterfaces();
  return htonl(all ? INADDR_ANY : INADDR_LOOPBACK);
}

// Binds a datagram socket to its recorded port, once. It tests the protocol and not the type, so a
// stream socket is passed over. After a failed bind the bound flag stays 0 and a later call tries
// again.
void Inet_AutoBind(InetSocketSlot* s) {
  if (s->fd < 0 || s->protocol != IPPROTO_UDP || s->bound) return;
  if (s->localPort == 0) {
    LogMessage(63, "auto-bind failed : Don't know the UDP port number !");
    return;
  }
  if (int wsa = BindServer(s)) {
    const char* text = nullptr;
    Inet_WsaErrorToSockError(wsa, &text);
    LogMessage(63, "auto-bind(port=%d) failed : \"%s\" (%d)", s->localPort, text, wsa);
  }
}

// Runs its loop only once; repeating it would overwrite the descriptors of open sockets.
void Inet_InitSlots() {
  if (initMarker == kInitMarker) return;
  initMarker = kInitMarker;
  for (InetSocketSlot& s : slots) ClearSlot(&s);
}

void Inet_CloseAllSockets() {
  // Before the first inet call the slots are still zero-filled, and the loop would close
  // descriptor 0.
  if (initMarker != kInitMarker) return;
  for (InetSocketSlot& s : slots) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.inUse = 0;
    s.bound = 0;
  }
}

// Puts the script to sleep until Inet_WaitHandler ends the wait. The slot is the zero-based index,
// one less than the script's handle.
void Inet_ArmWait(ScriptContext* ctx, int slot, int kind, int32_t timeoutMs) {
  ctx->call.waiting = 1;
  // Ends the running slice, so that no further instruction runs before the result is on the stack.
  ctx->call.continueFlag = 0;
  ctx->call.waitKind = kind;
  const char* name = kind == kConnect ? "inet.connect" : kind == kSend ? "inet.send" : kind == kRecv ? "inet.recv" : "inet.xyz";
  std::snprintf(ctx->call.waitingFunction, sizeof ctx->call.waitingFunction, "%s", name);
  ctx->call.waitObject = uint32_t(slot);
  ctx->call.waitHandler = SCRIPT_WAIT_INET;
  ctx->call.waitDeadline = ScriptNow() + ScriptMsToTicks(timeoutMs);
}

void Inet_WaitHandler(ScriptContext* ctx) {
  int slot = int(ctx->call.waitObject);
  if (slot < 0 || slot >= INET_SLOTS) {
    ctx->call.waitHandler = 0;
    ScriptWakeUp(ctx, "InetEvent");
    return;
  }
  // The signed difference stays right when the tick counter wraps: with a deadline of 0xFFFFFFF0
  // and a time of 0x10 it is 32, so the time is up.
  int timedOut = int32_t(ScriptNow() - ctx->call.waitDeadline) >= 0 ? 1 : 0;
  switch (ctx->call.waitKind) {
    case kConnect: WaitConnect(ctx, slot + 1, timedOut); break;
    case kSend: Inet_SendStep(ctx, slot, timedOut); break;
    case kRecv: Inet_RecvStep(ctx, slot, timedOut); break;
    default:
      ctx->call.waitHandler = 0;
      ScriptWakeUp(ctx, "InetNoWait");
      break;
  }
  // Once the wait is over the context must no longer point to this handler, whichever step ended
  // it.
  if (!ctx->call.waiting) ctx->call.waitHandler = 0;
}

// Translates one inet call. The arguments go first, then the opcode with the function code,
// because Inet_Run expects its values on the stack. Returns 0 or an error code.
int Inet_Compile(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordPathRecord& rec = ScriptKwPath[1];
  const ScriptKeywordRow* row = rec.row;
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  // Functions that return a value cannot be assigned to.
  if (mode == 1 && row->resultCount) return 104;
  ScriptContext* ctx = c->script;
  // Keeps seven bits, the same mask Inet_Run applies, so the write flag can share the byte.
  int code = int(row->token & 0x7F);
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  if (row->usage & 0x10000) {
    // Without an index -1 is pushed, which Inet_Run takes as a request for the whole address.
    if (rec.indexCount == 0) {
      ScriptEmitPushInt(ctx, -1);
    } else {
      if (rec.indexCount < row->argCount) return 21;
      // The index text was passed earlier, so the cursor jumps back to compile it and then returns
      // to where parsing had stopped.
      const char* after = c->cursor;
      c->cursor = rec.indexText[0];
      if (CompileExpr(c, 0)) return c->error;
      c->cursor = after;
    }
  } else if (row->argCount >= 1 && row->argCount <= 16) {
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    int count = 0;
    if (int err = CollectCallArguments(c, 0, row->argCount, &count, starts, lines)) return err;
    // send and recv take a varying number of arguments, so fewer than the table's 16 are no error
    // for them.
    bool counted = code == kSend || code == kRecv;
    if (count < row->argCount && !counted) {
      if (row->usage & 0x4000) return 3;
      for (int a = count; a < row->argCount; ++a) starts[a] = nullptr;
      count = row->argCount;
    }
    const char* after = c->cursor;
    if (count && CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
    // Compiling the arguments moves the cursor through their texts; parsing has to go on behind
    // the whole list.
    c->cursor = after;
    // Pushed last and therefore popped first, so the run-time side can learn how many arguments
    // lie below.
    if (counted) ScriptEmitPushInt(ctx, count);
  } else {
    ScriptSkipBlanks(c);
    if (c->cursor[0] == '(') {   // an empty argument list
      const char* p = c->cursor + 1;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == ')') c->cursor = p + 1;
    }
  }
  ScriptEmitOpcode(ctx, 0xE4);
  ScriptEmitByte(ctx, code | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  // Every function but close leaves one value; a statement drops it so that the stack stays even.
  if (mode == 2 && code != 7) ScriptEmitDrop(ctx, 1);
  // close leaves nothing on the stack, so it cannot be used inside an expression.
  if (mode == 0 && code == 7) return 2;
  return c->error;
}

// Executes one inet instruction. Apart from close, a finished function leaves one value; a waiting
// one leaves it when its wait ends.
void Inet_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int byte = *ScriptVm_Operand(ctx);
  // Stepped over before anything can wait, so a resumed script goes on with the next instruction
  // and does not repeat the call.
  ++ctx->codePtr;
  int code = byte & 0x7F;
  // Lets only the codes of the keyword table through: 2 and 6 to 18.
  if (code <= 1 || code == 3 || code == 4 || code == 5 || code > 18) {
    ScriptRaiseError(ctx, 103);
    return;
  }
  if (byte & SCRIPT_SUBTOKEN_WRITE) {
    ScriptRaiseError(ctx, 91);
    return;
  }
  Inet_InitSlots();
  int32_t h = 0, a = 0, b = 0;
  switch (code) {
    case 2: {
      if (!Pop(ctx, &a)) return;
      uint32_t own = WSock_GetOwnIP(-1);
      // Index 0 picks the first number of the address: for 0x0100007F index 0 gives 127 and index
      // 3 gives 1. An index above 3 gives 0.
      ScriptStack_PushInt(ctx, a < 0 ? int32_t(own) : (a <= 3 ? int32_t((own >> (8 * a)) & 0xFF) : 0));
      return;
    }
    case 14: ScriptStack_PushString(ctx, WSock_GetHostName(), 0); return;
    case 15: {
      if (!Pop(ctx, &h)) return;
      char text[80];
      PeerName(h, text, sizeof text);
      ScriptStack_PushString(ctx, text, 0);
      return;
    }
    case 16:
      if (!Pop(ctx, &h)) return;
      // A closed or invalid handle reads as the error state, so a script can ask without checking
      // first.
      ScriptStack_PushInt(ctx, Valid(h) && slots[h - 1].inUse ? slots[h - 1].state : SCKS_ERROR);
      return;
    case 17:
      if (!Pop(ctx, &h)) return;
      // Does not ask for inUse, so the error of a socket closed a moment ago can still be read.
      ScriptStack_PushInt(ctx, Valid(h) ? slots[h - 1].lastError : SOCK_EINVALID);
      return;
    case 6: {
      int32_t family = 0, type = 0, protocol = 0;
      // The first argument lies on top of the stack, so values are popped in the order the script
      // wrote them.
      if (!Pop(ctx, &family) || !Pop(ctx, &type) || !Pop(ctx, &protocol)) return;
      ScriptStack_PushInt(ctx, CreateSocket(ctx, family, type, protocol));
      return;
    }
    case 7:
      if (!Pop(ctx, &h)) return;
      // Closing a handle twice is harmless for the slot: the second call finds it not in use and
      // does nothing.
      if (Valid(h) && slots[h - 1].inUse) CloseSocket(&slots[h - 1]);
      return;
    case 8: {
      if (!Pop(ctx, &h) || !Pop(ctx, &a)) return;
      if (!Valid(h) || !slots[h - 1].inUse) {
        ScriptStack_PushInt(ctx, SOCK_EINVALID);
        return;
      }
      // For a stream socket this only records the port; the real bind follows in Listen.
      slots[h - 1].localPort = a;
      Inet_AutoBind(&slots[h - 1]);
      ScriptStack_PushInt(ctx, SOCK_SUCCESS);
      return;
    }
    case 9:
      if (!Pop(ctx, &h) || !Pop(ctx, &a)) return;
      ScriptStack_PushInt(ctx, Valid(h) && slots[h - 1].inUse ? Listen(&slots[h - 1], a) : SOCK_EINVALID);
      return;
    case 10:
      if (!Pop(ctx, &h)) return;
      ScriptStack_PushInt(ctx, Valid(h) && slots[h - 1].inUse ? Accept(&slots[h - 1]) : SOCK_EINVALID);
      return;
    case 11: case 18: {
      char address[256];
      if (!Pop(ctx, &h)) return;
      // SetRemoteAddress has no timeout argument, so nothing is popped for it and b stays 0.
      if (code == 11 && !Pop(ctx, &b)) return;
      if (!ScriptStack_PopString(ctx, address, sizeof address, nullptr)) return;
      if (!Valid(h) || !slots[h - 1].inUse) {
        ScriptStack_PushInt(ctx, SOCK_EINVALID);
        return;
      }
      int r = Connect(ctx, h, address);
      // 1 means that the connect is pending. Any other result is final and is pushed now; pushing
      // in both cases would leave two values for one call.
      if (r != 1) {
        ScriptStack_PushInt(ctx, r);
        return;
      }
      // A stream connect that cannot finish at once waits; SetRemoteAddress gets no time for it.
      Inet_ArmWait(ctx, h - 1, kConnect, code == 11 ? b : 0);
      return;
    }
    case 12: Inet_StartSend(ctx); return;
    case 13: Inet_StartRecv(ctx); return;
    default: ScriptRaiseError(ctx, 103); return;
  }
}
