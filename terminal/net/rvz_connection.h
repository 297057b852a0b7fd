// rvz_connection.h — the roziVOZ client's HTTP/1.1 connection: a non-blocking TCP socket that sends one
// request at a time and collects the response by polling from the caller's cycle, so that it never
// blocks the simulated terminal. A pool of two static records: the periodic client holds one, the
// one-shot reader of a server's definitions the other.
#pragma once
#include <cstdint>

constexpr int RVZCONN_BUFFER = 16384;
constexpr uint32_t RVZCONN_VALID = 0x11557273;

// RvzConnState
constexpr uint8_t RVZCONN_IDLE = 0, RVZCONN_CONNECTING = 1, RVZCONN_SENDING = 3, RVZCONN_SENT = 5,
                  RVZCONN_HEAD_RECEIVED = 6, RVZCONN_COMPLETE = 7, RVZCONN_CLOSING = 8;
// Event masks of the readiness wait.
constexpr int RVZCONN_EV_READ = 1, RVZCONN_EV_WRITE = 2, RVZCONN_EV_CONNECT = 16;

struct RvzConnection;
typedef void (*RvzConnCallback)(RvzConnection* conn);

struct RvzConnection {
  uint8_t state;
  uint8_t remoteIp[4];
  uint16_t remotePort;
  uint8_t ownIp[4];
  int32_t inUse;
  RvzConnCallback callback;
  int32_t method;
  uint32_t contentType;
  uint32_t acceptFlags;
  uint8_t connectionOption;
  char errorText[100];
  char rxBuffer[RVZCONN_BUFFER + 1];   // one byte more for the terminator of a full buffer
  int32_t rxLength;
  int32_t newData;
  int32_t parseState;                  // 0 reading head, 1 reading content, 2 complete
  int32_t contentStart;
  int32_t contentLength;
  char txBuffer[RVZCONN_BUFFER];
  int32_t txSent;
  int32_t txToSend;
  int socket;                          // -1 none
  int32_t wouldBlock;
  int32_t selectedEvents;
  int64_t stopwatch;
  int32_t failed;                      // the response cannot be taken (too large, closed early)
  uint8_t requestPending;              // the request waits for its new connection to be made
  uint8_t retried;                     // the request went out again on a new connection
  int32_t requestsOnSocket;            // requests sent on the current socket
  uint32_t valid;
};

RvzConnection* RvzConn_Alloc();
void RvzConn_Free(RvzConnection** conn);
void RvzConn_SetCallback(RvzConnection* conn, RvzConnCallback callback);
// 1 connected, 0 failed (error text set), 2 still connecting.
int RvzConn_Connect(RvzConnection* conn, const uint8_t address[4], uint16_t port, int timeoutMs);
// -1 when the request does not fit the send buffer, else the result of one RvzConn_Poll. A connection
// that the server has ended (closed, or announced "Connection: close"), or that has none, is made
// anew to the last address first; a request that finds its reused connection closed without an
// answer goes out once more on a new one.
int RvzConn_SendRequest(RvzConnection* conn, int method, const char* path, int timeoutMs, const char* body);
// 0 error or no socket, 1 the awaited event happened or the response is complete, 2 nothing yet.
int RvzConn_Poll(RvzConnection* conn, int timeoutMs);
int RvzConn_Close(RvzConnection* conn, int lingerMs);   // 1 when a socket was closed

void RvzConn_SetError(RvzConnection* conn, const char* text);   // keeps the first error
int  RvzConn_SelectEvents(RvzConnection* conn, int mask);
int  RvzConn_WaitEvent(RvzConnection* conn, int ms, int mask);
int  RvzConn_ParseResponse(RvzConnection* conn);
int  RvzConn_SendStep(RvzConnection* conn);
void RvzConn_AfterSend(RvzConnection* conn);
int  RvzConn_FreeSendSpace(const RvzConnection* conn);
// The HTTP status code of the received response's status line, 0 when there is none.
int  RvzConn_StatusCode(const RvzConnection* conn);
// A response that is complete, has content and a 2xx status.
int  RvzConn_ResponseOk(const RvzConnection* conn);
int  RvzConn_LargestRequest();   // the largest number of bytes to send seen so far
