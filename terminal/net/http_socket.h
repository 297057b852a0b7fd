// http_socket.h — the few socket operations the web server needs, behind a small interface so that
// unit tests can script a peer. The real layer uses POSIX non-blocking TCP sockets; errors come back as
// the server's socket error codes (errno mapped onto the codes its texts are keyed by).
#pragma once
#include <cstdint>

constexpr int HTTP_SOCK_WOULD_BLOCK = 10035;

class HttpSocketLayer {
 public:
  virtual ~HttpSocketLayer() = default;
  // A listening IPv4 stream socket on the address (network byte order; 0 = every local address) and
  // port; -1 with *error set (the step that failed in *step: "bind", "ioctl,FIONBIO" or "listen").
  virtual int Listen(uint32_t address, uint16_t port, int backlog, int* error, const char** step) = 0;
  // One pending connection without waiting: its handle and the peer's address bytes, or -1 with
  // *error (HTTP_SOCK_WOULD_BLOCK when none is pending).
  virtual int Accept(int listener, uint8_t peer[4], int* error) = 0;
  // Bytes received (0: the peer ended its sending) or -1 with *error.
  virtual int Receive(int socket, void* buffer, int n, int* error) = 0;
  // Bytes sent (never raising SIGPIPE) or -1 with *error.
  virtual int Send(int socket, const void* data, int n, int* error) = 0;
  virtual int SetNoDelay(int socket, int* error) = 0;              // 0 or -1
  virtual int SetNonBlocking(int socket, bool on, int* error) = 0;   // 0 or -1
  virtual int SendBufferSize(int socket) = 0;                       // 0 when unknown
  // Bytes the socket has taken that its peer has not acknowledged yet (0 when unknown): what was sent
  // minus this is what the client has received, however large the socket's own buffer has grown.
  virtual int Unsent(int) { return 0; }
  virtual void ShutdownSend(int socket) = 0;
  virtual void Close(int socket) = 0;
  // The PC's own IPv4 address (network byte order) from its network interfaces: the first interface
  // that is up and not the loopback; 0 when there is none.
  virtual uint32_t OwnAddress() = 0;
  // Whether a connection has sent anything yet, without taking it: 1 bytes are there (or the layer
  // cannot tell), 0 nothing yet, -1 the peer has closed without a byte, or the connection failed.
  virtual int Pending(int) { return 1; }
  // The local address (bytes in order) and port a connection came in on; -1 when unknown.
  virtual int LocalEnd(int, uint8_t[4], uint16_t*) { return -1; }
  // Every IPv4 address of the PC's interfaces that are up, loopback ones too (network byte order), at
  // most `max`; the count.
  virtual int OwnAddresses(uint32_t*, int) { return 0; }
  // The PC's host name, "" when unknown.
  virtual void HostName(char* out, int size) {
    if (size > 0) out[0] = 0;
  }
};

HttpSocketLayer* HttpSocket_PosixLayer();
int HttpSocket_MapErrno(int error);   // errno as a server socket error code
