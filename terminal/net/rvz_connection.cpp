/*
 * Drives pooled connection records through connecting, sending, receiving and parsing in steps
 * that the caller repeats. RvzConn_SendRequest builds the whole request in the send buffer and
 * makes the first RvzConn_Poll; later polls carry it on until one returns 1 or 0. The state field
 * decides which step a poll takes, while parseState tracks the response separately. The request
 * stays in the send buffer after it has gone out, so that Reconnect can send it again on a new
 * socket. Only the pool's bookkeeping is locked, so a record must be used by one thread at a time.
 */
#include "terminal/net/rvz_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "terminal/net/udp_channels.h"
#include "terminal/net/http_request.h"
#include "terminal/net/http_socket.h"
#include "terminal/net/json_text.h"
#include "terminal/net/web_server.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/stopwatch.h"

namespace {

// The periodic client takes its record on the terminal's thread, the one-shot reader of a server's
// definitions on a worker: the pool's bookkeeping is taken and given back under the lock.
std::mutex poolLock;
RvzConnection pool[2];
bool poolCleared;
// Atomic because both records may be sending from different threads, and poolLock does not cover
// it.
std::atomic<int> largestRequest;

// Goes through RvzConn_SetError, so a text already stored wins over this one.
void StoreSocketError(RvzConnection* c, int error) {
  char text[84];
  std::snprintf(text, sizeof text, "%.80s", HttpSrv_SocketErrorText(HttpSocket_MapErrno(error)));
  RvzConn_SetError(c, text);
}

// Reading SO_ERROR also clears it, so the caller must use the value at once; a second read would
// give 0. A nonzero return means the query itself failed.
int PendingError(int socket, int* error) {
  socklen_t len = sizeof *error;
  *error = 0;
  return getsockopt(socket, SOL_SOCKET, SO_ERROR, error, &len);
}

// Leaves state, buffers and the remote address alone. The kept address is what lets the next
// RvzConn_SendRequest connect again.
void CloseSocket(RvzConnection* c) {
  if (c->socket >= 0) close(c->socket);
  c->socket = -1;
  c->selectedEvents = 0;
}

// Decimal number at p (blanks skipped); negative or unreadable gives 0, large values are capped.
int32_t ReadLength(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  int64_t v = 0;
  bool any = false;
  while (*p >= '0' && *p <= '9') {
    any = true;
    // Digits are taken only while v is below the cap, so v cannot overflow. "12345678901" stops
    // growing at 1234567890 and is returned as 1000000000.
    if (v < 1000000000) v = v * 10 + (*p - '0');
    ++p;
  }
  return any ? int32_t(v > 1000000000 ? 1000000000 : v) : 0;
}

// Opens a non-blocking socket and starts connecting to the stored address: 1 connected, 2 under way,
// 0 failed (error text stored, no socket).
int StartConnect(RvzConnection* c) {
  CloseSocket(c);
  c->socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c->socket < 0) {
    StoreSocketError(c, errno);
    return 0;
  }
  // Both fields describe the old socket. Left over, they would make the new one look reused, or
  // ended by the server.
  c->requestsOnSocket = 0;
  c->connectionOption = 0;
  RvzConn_SelectEvents(c, RVZCONN_EV_CONNECT);
  TIM_StopwatchStart(&c->stopwatch);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(c->remotePort);
  // The address bytes are already in network order and are copied as they are; only the port needs
  // htons.
  std::memcpy(&a.sin_addr.s_addr, c->remoteIp, 4);
  if (connect(c->socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 1;
  if (errno == EINPROGRESS || errno == EAGAIN) return 2;
  StoreSocketError(c, errno);
  CloseSocket(c);
  return 0;
}

// A connection started by StartConnect: 1 made, 2 not yet (within ms), 0 failed (socket closed).
int ConnectDone(RvzConnection* c, int ms) {
  if (c->socket < 0) return 0;
  // A socket becomes writable when the attempt ends, whether it succeeded or failed, so the
  // pending error below has to tell the two apart.
  pollfd p{c->socket, POLLOUT, 0};
  int n = poll(&p, 1, ms < 0 ? 0 : ms);
  // A failed poll, for example one interrupted by a signal, counts as "not yet", and the caller
  // tries again.
  if (n < 0) return 2;
  if (n == 0) return 2;
  int error = 0;
  if (PendingError(c->socket, &error) != 0 || error != 0 || (p.revents & (POLLERR | POLLHUP))) {
    StoreSocketError(c, error ? error : ECONNREFUSED);
    CloseSocket(c);
    return 0;
  }
  return 1;
}

// Whether the connection can carry one more request: a socket the server has not ended.
bool CanCarryRequest(RvzConnection* c) {
  if (c->socket < 0 || c->connectionOption == 2) return false;
  char b;
  // Peeking leaves a waiting byte in place. A result of 0 is an orderly end by the server, "would
  // block" means open and quiet, and other errors mean the socket is broken.
  ssize_t n = recv(c->socket, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return false;
  return n > 0 || errno == EAGAIN || errno == EWOULDBLOCK;
}

// The request built in the send buffer goes out on a new connection (made by the polls).
int Reconnect(RvzConnection* c) {
  // Only the progress is reset; txBuffer and txToSend keep the request, so it goes out again from
  // its first byte.
  c->txSent = 0;
  c->rxLength = 0;
  c->parseState = 0;
  c->contentStart = c->contentLength = 0;
  int r = StartConnect(c);
  if (r == 0) {
    c->requestPending = 0;
    c->state = RVZCONN_IDLE;
    return 0;
  }
  c->requestPending = 1;
  // StartConnect set this to 0. With 1, the request counts as the first on its socket, which rules
  // out another retry in RetryOnNewConnection.
  c->requestsOnSocket = 1;
  c->state = RVZCONN_CONNECTING;
  return 1;
}

// A reused connection that the server ended before any byte of the answer: once more on a new one.
bool RetryOnNewConnection(RvzConnection* c) {
  // A failure on a socket's first request is not retried, since no earlier request shows that the
  // connection ever worked. Once a byte of the answer has arrived, the server has handled the
  // request, and sending it twice could repeat its effect.
  if (c->retried || c->rxLength > 0 || c->requestsOnSocket < 2 || !c->remotePort) return false;
  c->retried = 1;
  return Reconnect(c) == 1;
}

// Only marks the record; RvzConn_Poll sees the failed flag after parsing and closes the
// connection.
void FailTooLarge(RvzConnection* c, int head, int content) {
  char text[100];
  std::snprintf(text, sizeof text, "Header (%d byte) + Content (%d byte) won't fit in buffer (%d byte) !", head,
                content, RVZCONN_BUFFER);
  RvzConn_SetError(c, text);
  c->failed = 1;
}

}  // namespace

// Returns nullptr when both records are taken. The socket must be set to -1 after the memset,
// because 0 is a valid descriptor.
RvzConnection* RvzConn_Alloc() {
  std::lock_guard<std::mutex> hold(poolLock);
  if (!poolCleared) {
    for (RvzConnection& c : pool) {
      std::memset(&c, 0, sizeof c);
      c.socket = -1;
    }
    poolCleared = true;
  }
  for (RvzConnection& c : pool) {
    if (c.inUse) continue;
    std::memset(&c, 0, sizeof c);
    c.inUse = 1;
    c.valid = RVZCONN_VALID;
    c.contentType = 0x2000;
    c.socket = -1;
    return &c;
  }
  return nullptr;
}

// Clears the caller's pointer even when the record's valid mark is already gone. The socket is
// closed while the record still counts as in use, so RvzConn_Alloc cannot hand it out halfway.
void RvzConn_Free(RvzConnection** conn) {
  if (!conn) return;
  RvzConnection* c = *conn;
  if (c && c->valid == RVZCONN_VALID) {
    RvzConn_Close(c, 0);
    std::lock_guard<std::mutex> hold(poolLock);
    c->valid = 0;
    c->inUse = 0;
  }
  *conn = nullptr;
}

void RvzConn_SetCallback(RvzConnection* conn, RvzConnCallback callback) {
  if (conn) conn->callback = callback;
}

// The text stays until RvzConn_Connect empties it or the record is allocated anew;
// RvzConn_SendRequest does not clear it.
void RvzConn_SetError(RvzConnection* conn, const char* text) {
  if (!conn || conn->errorText[0] || !text) return;
  std::snprintf(conn->errorText, sizeof conn->errorText, "%s", text);
}

// The readiness wait runs through poll, so selecting a mask only remembers it.
int RvzConn_SelectEvents(RvzConnection* conn, int mask) {
  if (conn->socket < 0) {
    conn->selectedEvents = 0;
    return 0;
  }
  conn->selectedEvents = mask;
  return mask != 0;
}

int RvzConn_WaitEvent(RvzConnection* conn, int ms, int mask) {
  if (conn->selectedEvents != mask) {
    int r = RvzConn_SelectEvents(conn, mask);
    if (r != 1) return r;
  }
  if (!conn->selectedEvents || conn->socket < 0) return 0;
  // Connecting and writing both wait for POLLOUT; only the read mask waits for POLLIN.
  pollfd p{conn->socket, short(mask & RVZCONN_EV_READ ? POLLIN : POLLOUT), 0};
  int n = poll(&p, 1, ms < 0 ? 0 : ms);
  if (n < 0) return 2;
  if (n == 0) {
    // A connection still under way when the caller does not wait (0 ms) is no failure: it is
    // polled on. Only a wait that was given time and ran out is one.
    if (mask == RVZCONN_EV_CONNECT && ms > 0) {
      char text[64];
      // The time shown runs from StartConnect, so it can exceed the ms of this one wait.
      std::snprintf(text, sizeof text, "Connect() timed out after %d ms.", TIM_StopwatchMs(&conn->stopwatch));
      RvzConn_SetError(conn, text);
      return 0;
    }
    return 2;
  }
  // Readable or writable includes a reset or an end by the server: the next recv or send reports it,
  // where a reused connection the server already ended can still be retried on a new one. Reading the
  // pending error here would swallow it.
  if (mask != RVZCONN_EV_CONNECT) return 1;
  int error = 0;
  if (PendingError(conn->socket, &error) != 0) return 0;
  if (error != 0) {
    StoreSocketError(conn, error);
    CloseSocket(conn);   // a failed attempt never turns into a connection
    return 0;
  }
  if (p.revents & (POLLERR | POLLHUP)) {
    StoreSocketError(conn, ECONNREFUSED);
    CloseSocket(conn);
    return 0;
  }
  return 1;
}

int RvzConn_Connect(RvzConnection* conn, const uint8_t address[4], uint16_t port, int timeoutMs) {
  if (!conn) return 0;
  // The state stays CONNECTING even when this returns 1. The next RvzConn_SendRequest then marks
  // its request as pending, and the poll confirms the connection through ConnectDone before
  // sending.
  conn->state = RVZCONN_CONNECTING;
  conn->parseState = 0;
  conn->errorText[0] = 0;
  conn->rxLength = conn->txSent = conn->txToSend = 0;
  conn->contentStart = conn->contentLength = 0;
  conn->failed = 0;
  conn->requestPending = 0;
  std::memcpy(conn->remoteIp, address, 4);
  conn->remotePort = port;
  uint32_t own = WSock_GetOwnIP(-1);   // the whole address (an index 0..3 gives one of its bytes)
  // Lowest byte first: 0x0100007F is stored as 127, 0, 0, 1.
  for (int i = 0; i < 4; ++i) conn->ownIp[i] = uint8_t(own >> (8 * i));
  int r = StartConnect(conn);
  if (r == 2) return RvzConn_WaitEvent(conn, timeoutMs, RVZCONN_EV_CONNECT);
  return r;
}

// With a linger time, the sending side is shut down first and the caller then sleeps for that
// long, so a cycle that must not block has to pass 0.
int RvzConn_Close(RvzConnection* conn, int lingerMs) {
  if (!conn) return 0;
  if (conn->state != RVZCONN_IDLE) conn->state = RVZCONN_CLOSING;
  int closed = 0;
  if (conn->socket >= 0) {
    if (lingerMs > 0) {
      shutdown(conn->socket, SHUT_WR);
      if (conn->state == RVZCONN_CLOSING) usleep(useconds_t(lingerMs) * 1000);
    }
    CloseSocket(conn);
    closed = 1;
  }
  conn->state = RVZCONN_IDLE;
  return closed;
}

int RvzConn_FreeSendSpace(const RvzConnection* conn) { return RVZCONN_BUFFER - conn->txToSend; }

int RvzConn_SendRequest(RvzConnection* conn, int method, const char* path, int timeoutMs, const char* body) {
  if (!conn) return 0;
  bool connecting = conn->socket >= 0 && conn->state == RVZCONN_CONNECTING;
  // A connection still under way is left to finish. Otherwise a missing or ended socket is
  // replaced, provided an address was stored before.
  bool renew = !connecting && conn->remotePort && !CanCarryRequest(conn);
  conn->txSent = conn->txToSend = conn->rxLength = 0;
  conn->method = method;
  int bodyLength = body ? int(std::strlen(body)) : 0;
  if (RvzConn_FreeSendSpace(conn) < bodyLength + 500) return -1;
  char head[513];
  char* cur = head;
  const char* end = head + sizeof head - 2;
  char host[24];
  STR_AppendPrintf(&cur, end, "%s%s HTTP/1.1\r\n", HttpSrv_KeywordName(method, HttpMethods), path ? path : "/");
  STR_AppendPrintf(&cur, end, "Host: %s:%d\r\n", IP_FormatAddress(conn->remoteIp, host, sizeof host),
                   int(conn->remotePort));
  if (body) {
    // RvzConn_ParseResponse writes the answer's type into this same field, so it can be 0 here
    // after a type the table does not know.
    if (conn->contentType == 0 && body[0] == '{') conn->contentType = 0x2000;
    HttpSrv_AppendContentType(&cur, end, conn->contentType);
    HttpSrv_AppendContentLength(&cur, end, bodyLength);
  }
  STR_AppendString(&cur, end, "\r\n");
  int headLength = int(cur - head);
  // The body may already lie in the send buffer (the meta requests write it there).
  std::memmove(conn->txBuffer + headLength, body ? body : "", size_t(bodyLength));
  // Has to follow the move: a body lying at the front of this buffer would be overwritten by the
  // head.
  std::memcpy(conn->txBuffer, head, size_t(headLength));
  conn->txToSend = headLength + bodyLength;
  // An atomic maximum: a failed exchange reloads seen, and the loop ends once the stored value is
  // at least as large as this request.
  int seen = largestRequest.load();
  while (conn->txToSend > seen && !largestRequest.compare_exchange_weak(seen, conn->txToSend)) continue;
  conn->state = RVZCONN_SENDING;
  conn->parseState = 0;
  conn->contentStart = conn->contentLength = 0;
  conn->failed = 0;
  // Gives each request its own single retry.
  conn->retried = 0;
  if (renew) {
    if (!Reconnect(conn)) return 0;
  } else {
    ++conn->requestsOnSocket;
    if (connecting) {
      conn->requestPending = 1;   // the connection under way takes it once made
      conn->state = RVZCONN_CONNECTING;
    }
  }
  return RvzConn_Poll(conn, timeoutMs);
}

// Reaching SENT is what lets RvzConn_Poll turn from writing to reading.
void RvzConn_AfterSend(RvzConnection* conn) {
  if (conn->state == 3) conn->state = RVZCONN_SENT;
  else if (conn->state == 2 || conn->state > 8) conn->state = RVZCONN_IDLE;
}

int RvzConn_SendStep(RvzConnection* conn) {
  if (conn->state != 3 && conn->state != 4) return 0;
  int budget = 0;
  socklen_t len = sizeof budget;
  // One step sends at most the size of the socket's send buffer, capped at 16384 bytes. With that
  // budget, a 300-byte request goes out in the first pass, and the second finds nothing left and
  // calls RvzConn_AfterSend. If the budget runs out exactly with the last byte, the next step does
  // that.
  if (getsockopt(conn->socket, SOL_SOCKET, SO_SNDBUF, &budget, &len) != 0) budget = 0;
  if (budget > RVZCONN_BUFFER) budget = RVZCONN_BUFFER;
  int result = 1;
  while (budget > 0) {
    int rest = conn->txToSend - conn->txSent;
    if (rest <= 0) {
      RvzConn_AfterSend(conn);
      break;
    }
    RvzConn_SelectEvents(conn, RVZCONN_EV_WRITE);
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a signal
    // that would end the process.
    ssize_t n = send(conn->socket, conn->txBuffer + conn->txSent, size_t(rest), MSG_NOSIGNAL);
    if (n > 0) {
      conn->txSent += int(n);
      budget -= int(n);
      result = 1;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return 2;
    } else {
      // Saved before the retry, whose own socket calls may change errno.
      int error = n < 0 ? errno : EPIPE;
      if (RetryOnNewConnection(conn)) return 2;
      StoreSocketError(conn, error);
      CloseSocket(conn);   // a broken connection carries nothing more
      return 0;
    }
  }
  return result;
}

// Returns 1 only in the pass that finds the end of the head, so the loop in RvzConn_Poll ends
// after one more call. Until then, each call searches again from the start of the buffer.
int RvzConn_ParseResponse(RvzConnection* conn) {
  int found = 0;
  if (conn->parseState == 0) {
    const char* b = conn->rxBuffer;
    int headEnd = -1;
    for (int i = 0; i + 3 < conn->rxLength; ++i)
      if (b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n') {
        headEnd = i + 4;
        break;
      }
    if (headEnd < 0) {
      if (conn->rxLength >= RVZCONN_BUFFER) FailTooLarge(conn, conn->rxLength, 0);
      return 0;
    }
    conn->contentStart = headEnd;
    // Stays 0 when no Content-Length line follows, and the response then counts as complete with
    // its head.
    conn->contentLength = 0;
    conn->parseState = 1;
    found = 1;
    // Header lines: each entry of the table begins with CR LF, so only line starts match.
    const char* limit = b + headEnd - 2;
    for (const char* p = b; p < limit;) {
      if (p[0] != '\r' || p[1] != '\n') {
        ++p;
        continue;
      }
      const char* q = p;
      int32_t code = HttpSrv_LookupKeywordNoCase(&q, HttpHeaderLines);
      if (code <= 0 || q > limit) {
        p += 2;
        continue;
      }
      while (q < limit && (*q == ' ' || *q == '\t')) ++q;
      const char* v = q;
      if (code == 3) {
        conn->acceptFlags = HttpSrv_ParseAcceptList(v);
      } else if (code == 7) {
        int32_t o = HttpSrv_LookupKeywordNoCase(&v, HttpConnectionOptions);
        conn->connectionOption = uint8_t(o > 0 ? o : 0);
      } else if (code == 9) {
        int32_t t = HttpSrv_LookupKeyword(&v, HttpContentTypes);
        conn->contentType = uint32_t(t > 0 ? t : 0);
      } else if (code == 10) {
        conn->contentLength = ReadLength(v);
      }
      // Goes on from the start of the value, not its end, so the CR LF closing this line is found
      // as the start of the next, even after an empty value.
      p = q;
    }
  }
  if (conn->parseState == 1) {
    // The sum must stay below 16384: a head of 200 bytes with 16183 of content passes, with 16184
    // it fails.
    if (int64_t(conn->contentStart) + conn->contentLength >= RVZCONN_BUFFER) {
      FailTooLarge(conn, conn->contentStart, conn->contentLength);
      return found;
    }
    if (conn->contentLength <= 0) {
      conn->parseState = 2;
      conn->state = RVZCONN_COMPLETE;
    } else {
      conn->state = RVZCONN_HEAD_RECEIVED;
      if (conn->rxLength >= conn->contentStart + conn->contentLength) {
        conn->parseState = 2;
        conn->state = RVZCONN_COMPLETE;
        // The zero follows the received bytes, which may reach past the content, so contentLength
        // remains the measure of the content.
        if (conn->rxLength < RVZCONN_BUFFER) conn->rxBuffer[conn->rxLength] = 0;
      }
    }
  }
  return found;
}

// Returns 1 for a response only in the call that took its last bytes, because newData is cleared
// afterwards; later calls give 2, and RvzConn_ResponseOk still tells the outcome. With a timeout
// of 0 it does not wait.
int RvzConn_Poll(RvzConnection* conn, int timeoutMs) {
  if (!conn) return 0;
  int64_t sw;
  TIM_StopwatchStart(&sw);
  for (;;) {
    if (conn->socket < 0) return 0;
    if (conn->state == 3 || conn->state == 4) {
      // A result of 2 may also mean that a retry has put the record back to CONNECTING, which the
      // next test picks up in the same pass.
      if (RvzConn_SendStep(conn) == 0) return 0;
    }
    if (conn->state == RVZCONN_CONNECTING && conn->requestPending) {
      int remaining = timeoutMs - TIM_StopwatchMs(&sw);
      int r = ConnectDone(conn, remaining > 0 ? remaining : 0);
      if (r == 0) {
        conn->requestPending = 0;
        return 0;
      }
      if (r == 1) {
        conn->requestPending = 0;
        conn->state = RVZCONN_SENDING;
        continue;
      }
    } else if (conn->state == RVZCONN_CONNECTING) {
      int remaining = timeoutMs - TIM_StopwatchMs(&sw);
      int r = RvzConn_WaitEvent(conn, remaining > 0 ? remaining : 0, RVZCONN_EV_CONNECT);
      if (r != 2) return r;
    } else if (conn->state != 3 && conn->state != 4) {
      RvzConn_SelectEvents(conn, RVZCONN_EV_READ);
      int room = RVZCONN_BUFFER - conn->rxLength;
      if (room > 0) {
        ssize_t n = recv(conn->socket, conn->rxBuffer + conn->rxLength, size_t(room), 0);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          int error = errno;
          if (RetryOnNewConnection(conn)) continue;
          StoreSocketError(conn, error);
          CloseSocket(conn);   // a broken connection carries nothing more
          return 0;
        }
        // An end of the stream is an error only while the response is incomplete.
        if (n == 0 && conn->parseState != 2) {
          if (RetryOnNewConnection(conn)) continue;
          // The server ended the connection before the response was whole.
          RvzConn_SetError(conn, "Connection closed by the server before the response was complete.");
          CloseSocket(conn);
          return 0;
        }
        if (n < 0) {
          conn->wouldBlock = 1;
          int remaining = timeoutMs - TIM_StopwatchMs(&sw);
          if (timeoutMs > 0 && remaining > 0) {
            int r = RvzConn_WaitEvent(conn, remaining, RVZCONN_EV_READ);
            if (r == 0) return 0;
          }
        } else if (n > 0) {
          conn->wouldBlock = 0;
          conn->rxLength += int(n > room ? room : n);
          conn->rxBuffer[conn->rxLength] = 0;
          conn->newData = 1;
        }
      }
    }
    if (conn->newData) {
      while (RvzConn_ParseResponse(conn)) {
      }
      conn->newData = 0;
      if (conn->failed) {
        RvzConn_Close(conn, 0);
        return 0;
      }
      if (conn->parseState == 2) {
        int status = RvzConn_StatusCode(conn);
        // The socket stays open here, since the exchange itself was whole; a later request can
        // reuse it.
        if (status < 200 || status > 299) {
          char text[100];
          std::snprintf(text, sizeof text, "The server answered with the status %d.", status);
          RvzConn_SetError(conn, text);
          return 0;
        }
        return 1;
      }
    }
    if (timeoutMs <= 0 || TIM_StopwatchMs(&sw) >= timeoutMs) return 2;
  }
}

int RvzConn_StatusCode(const RvzConnection* conn) {
  const char* p = conn->rxBuffer;
  // Twelve bytes are the shortest usable start, as in "HTTP/1.1 200". From there the version is
  // skipped up to the blank, and the digits build 2, 20, 200.
  if (conn->rxLength < 12 || std::strncmp(p, "HTTP/", 5) != 0) return 0;
  p += 5;
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  int code = 0;
  for (int i = 0; i < 3; ++i, ++p) {
    if (*p < '0' || *p > '9') return 0;
    code = code * 10 + (*p - '0');
  }
  return code;
}

// Stricter than a 1 from RvzConn_Poll: a 204 without content completes there but gives 0 here, so
// callers may rely on having a body to parse.
int RvzConn_ResponseOk(const RvzConnection* conn) {
  if (!conn || conn->parseState != 2 || conn->contentLength <= 0) return 0;
  int s = RvzConn_StatusCode(conn);
  return s >= 200 && s <= 299;
}

int RvzConn_LargestRequest() { return largestRequest; }
