// web_server.h — the simulated terminal's web server: the server record with its four connection
// records, the socket poll that accepts, receives and answers on non-blocking TCP sockets, the pool of
// response buffers, the socket error texts and the small transmit queue of the roziVOZ server.
// Everything runs on the thread of the terminal's main loop (ProtTask polls once per pass); nothing
// waits for the network: bytes the socket does not take now stay queued for the next pass, and a
// connection is closed once its answer is out.
#pragma once
#include <cstdint>

#include "terminal/core/drive_files.h"

class HttpSocketLayer;
struct HttpServer;

// HttpConnState
constexpr uint8_t HTTP_FREE = 0, HTTP_RECEIVING_HEAD = 1, HTTP_HEAD_COMPLETE = 2, HTTP_RECEIVING_MULTIPART = 3,
                  HTTP_RESPONSE_READY = 5, HTTP_SENDING_BODY = 6, HTTP_FINISHED = 9;
constexpr int HTTP_MAX_CONNECTIONS = 4;
constexpr int HTTP_HEAD_SIZE = 2048;

// One connection. The script type of the same name reads path, queries, n_query_pairs, method,
// client_ip and error_msg.
struct tHttpReq {
  char path[512];             // as received, cut at '?'
  char queries[256];          // decoded "name=value" pairs, each zero-ended; an empty entry ends them
  int32_t n_query_pairs;
  int32_t method;             // 0 GET, 1 POST, 2 PUT, 4 DELETE, 5 OPTIONS
  const char* responseHead;   // status line and header lines ending with the empty line
  int32_t headSent;           // bytes of the response head already sent
  int32_t bodyLength;         // body bytes still to send
  const uint8_t* bodyCursor;
  HttpServer* server;
  uint8_t state;              // HttpConnState
  uint8_t closeAfterAnswer;   // an error answer is on its way: further bytes are ignored
  uint32_t fileOpen;
  uint32_t fileSize;
  char postedPassword[16];
  uint8_t client_ip[4];
  int32_t loggedIn;           // 1 while the request carries a live session cookie
  int32_t loginState;         // 1 logged in, -1 the login of this request failed, 0 else
  char sessionToken[33];      // the session cookie to set (cookieAction 1)
  char pageToken[33];         // the session's page token, which its pages put into links and forms
  uint8_t pageTokenValid;     // the request carries its session's page token
  uint8_t cookieAction;       // 0 none, 1 set sessionToken, 2 clear the cookie
  uint8_t loginGranted;       // the posted password may be compared now
  int32_t loginRetryAfter;    // seconds: the password was refused uncompared, to be tried again then
  uint8_t loginRefusal;       // why: 1 the address's own failures, 2 the pace of other addresses' tries
  char error_msg[84];
  uint32_t requestComplete;
  int32_t posted;
  char uploadedNames[20][512];
  int32_t uploadedSizes[20];
  int32_t uploadedCount;
  int32_t partHasFile;
  uint32_t uploadOpen;
  uint32_t uploadBytes;
  uint8_t uploadRefused;           // a file name of the upload was refused: the answer is a 400
  uint8_t uploadFailed;            // a file could not be stored: the answer is a 507
  uint8_t foreignPage;             // sent by a page of another origin (Origin, Sec-Fetch-Site)
  char head[HTTP_HEAD_SIZE + 1];   // received head (and body bytes that came with it), terminated
  int32_t headLength;
  const char* body;                // first byte behind the head's empty line, or null
  uint32_t contentType;
  int32_t contentLength;
  int32_t clientVariant;           // 1 for a mobile browser
  char smallBuffer[512];           // error and not-found pages
  uint8_t* responseBuffer;
  uint32_t responseBufferSize;
  PFS_FileCtrlBlock file;
  uint32_t acceptTime;             // firmware clock at accept (25 us ticks)
  uint32_t acceptPass;             // the poll pass that accepted it
  uint32_t lastActivity;           // firmware clock of the last byte received or sent
  uint32_t bytesReceived;          // of this request, head and body
  uint32_t headCompleteTime;       // firmware clock when the head was whole
  uint32_t headBytes;              // bytes of the head (what came behind it is body)
  uint8_t headComplete;
  uint8_t answering;               // its socket has once not taken the answer whole: the pace is measured
  uint32_t answerStart;            // firmware clock of that
  uint32_t answerBytes;            // bytes of the answer (head and body) the socket has taken
  uint32_t paceWindowTick;         // the pace (bytes the client received) is measured over the last
  uint32_t paceWindowBytes;        // one to two seconds: from this tick (and what it had received then)
  uint32_t paceSlotTick;           // the window moves on by whole seconds: the current second's start
  uint32_t paceSlotBytes;          // (and what it had received then)
  uint32_t belowPaceSince;         // firmware clock since the answer keeps below the pace, 0 = not
  int32_t waitingAtStart;          // connections waiting for a record when this one was given it
  uint8_t local_ip[4];             // the address and port the connection came in on (0: unknown)
  uint16_t localPort;
  int socket;                      // -1 = none
};

struct HttpServer {
  tHttpReq conns[HTTP_MAX_CONNECTIONS];
  uint32_t ownAddress;        // network byte order, 0 = unknown
  int listenSocket;           // -1 = none
  int32_t infoMessageCount;   // "requested" lines and accept warnings together, up to 20
  int32_t lastSocketError;
  int32_t bindFailed;         // the listen socket is not tried again until the settings change
};

// Settings: the enable flag only gates the poll; the port and the address are read when the port is
// opened (the terminal's start, or the first poll of a server switched on). The address is dotted
// text, "" or "*" for every local address; the default is 127.0.0.1.
void HttpSrv_SetEnabled(int on);
int  HttpSrv_IsEnabled();
void HttpSrv_SetPort(uint16_t port);
uint16_t HttpSrv_GetPort();
// The port served on: the open one, or the one set while none is open.
uint16_t HttpSrv_ServedPort();
// A port posted on the server's own network setup page is opened at once, and the old one closed
// once the new one listens (connections under way keep going). When it cannot be opened the server
// stays on its port: 0, and why in `why` (short, for the page). 1 when it serves on the port.
int HttpSrv_MovePort(uint16_t port, char* why, int size);
// How often a page has moved the port (the tool's port field follows).
uint32_t HttpSrv_PortMoves();
// 1 when the host name of a Host or Origin line (`length` bytes, without the port) names this server
// for the connection: "localhost", "127.0.0.1", the address the connection came in on, the PC's host
// name and own address, the address served on, and when serving on "*" every address of the PC. Any
// other name (a name an outside DNS points at this PC) is refused.
int HttpSrv_NamesThisServer(const tHttpReq* conn, const char* host, int length);
// The port the connection came in on (the served port when unknown).
uint16_t HttpSrv_ConnectionPort(const tHttpReq* conn);
// "ADDRESS:PORT" the connection came in on, to be typed into a browser (at least 24 bytes).
void HttpSrv_ConnectionAddressText(const tHttpReq* conn, char* out, int size);
// The tool's settings changed (port, address, the switch turned on): unless the port is open on them
// already, it is closed and opened again with the current settings on the next poll, also after a
// bind that failed.
void HttpSrv_Relisten();
// Why the port could not be opened ("port P: bind: TEXT"), "" while it is open or not yet tried.
const char* HttpSrv_ListenFailure();
void HttpSrv_SetBindAddress(const char* address);
const char* HttpSrv_GetBindAddress();
// 1 when the text is an address the server can bind ("" or "*", or dotted IPv4); any other setting
// serves on 127.0.0.1.
int HttpSrv_BindAddressReadable(const char* address);
// Test seams: the socket layer (null: the real one) and the firmware clock (null: the terminal's).
void HttpSrv_SetSocketLayer(HttpSocketLayer* layer);
void HttpSrv_SetClock(uint32_t (*clock)());
// A connection that neither sends nor takes a byte for this long gives its record back (a client
// that stops reading its answer); default 20 s, 1 .. 3600.
void HttpSrv_SetIdleTimeout(uint32_t seconds);
uint32_t HttpSrv_GetIdleTimeout();
// Deadlines of a request that is still coming, in milliseconds (each 1 .. 3,600,000): its head must
// be whole within `head` of the accept (default 5 s); its body must have come whole within `body` of
// the head, or keep coming at HTTP_MIN_BODY_RATE after that (default 5 s); and the whole request
// must have come within `total` of the accept (default 60 s). A request past a deadline loses its
// record.
void HttpSrv_SetRequestDeadlines(uint32_t headMs, uint32_t bodyMs, uint32_t totalMs);
// An answer whose client keeps taking fewer than HTTP_MIN_SEND_RATE bytes a second (measured over
// its last one to two seconds) for this long (default 5 s) loses its record while another connection
// waits for one: a client that reads a large answer slowly cannot hold the server. A newcomer that
// finds no record takes such an answer's record after one second. While nobody waits, a slow or
// paused download keeps its record (the idle time-out ends a silent one). 1 .. 3,600,000 ms.
void HttpSrv_SetAnswerPace(uint32_t periodMs);

HttpServer* HttpSrv_ResetServer();   // clears the record (closing its sockets) and hands it out
void HttpSrv_Init(HttpServer* server, uint8_t* poolMemory, uint32_t poolSize);
void HttpSrv_Poll();
constexpr uint32_t HTTP_MIN_BODY_RATE = 256;    // bytes a second
constexpr uint32_t HTTP_MIN_SEND_RATE = 1024;   // bytes a second
// Records one client address may hold while others wait for one: an address above it gives a
// record up to a client of another address that holds fewer. Within it too, an answer held for 1.6 s
// (less while more wait) gives its record up while a client not known for slow answers waits.
constexpr int HTTP_RECORDS_PER_ADDRESS = 2;
// Accepted connections waiting for a record, in the server's own queue. A connection gets a record
// only once its client has sent something: connections that stay silent cost a place in the queue,
// never a record, and with the queue full the one silent longest gives its place up (one that has
// sent its request keeps it). Records go to the address holding fewest first, so that many
// connections of one address cannot keep another out.
constexpr int HTTP_WAITING_MAX = 256;
// A record for a new socket of the peer (address bytes; null: unknown), or none (see the take-over
// rules in web_server.cpp).
tHttpReq* HttpSrv_AllocConnection(HttpServer* server, const uint8_t* peer = nullptr);
int HttpSrv_WaitingConnections();   // accepted connections that have sent something, without a record
void HttpSrv_CloseConnection(tHttpReq* conn);
void HttpSrv_CloseServedFile(tHttpReq* conn);   // a file being served (fileOpen) is closed
int  HttpSrv_Send(tHttpReq* conn, const void* data, int length);   // bytes sent, 0 without socket, -1 hard error
int  HttpSrv_SendErrorAndClose(tHttpReq* conn, int statusIndex);
int  HttpSrv_SendErrorPageAndClose(tHttpReq* conn, int statusIndex, const char* page);   // a page of its own
void HttpSrv_SendPump(tHttpReq* conn);
void HttpSrv_ReportSocketError(HttpServer* server, const char* operation, int code);
const char* HttpSrv_SocketErrorText(int code);
int  HttpSrv_CountInfoMessage(HttpServer* server);   // 1 while still below the limit (and counts it)

uint8_t* HttpSrv_PoolAlloc(uint32_t n);
uint32_t HttpSrv_PoolBlockSize(const uint8_t* p);
void HttpSrv_PoolFree(uint8_t* p);
int  HttpSrv_EnsureResponseBuffer(tHttpReq* conn, uint32_t n);

// The transmit queue of the roziVOZ server: pointers to the caller's blocks, at most 7 queued.
struct HttpTxFifoEntry {
  const uint8_t* data;
  int32_t length, sent, acknowledged;
};
struct HttpTxFifo {
  HttpTxFifoEntry entries[8];
  int32_t write, read, acknowledge;
};
int  HttpSrv_TxFifoPush(HttpTxFifo* fifo, const void* data, int length);   // length -1: text length
int  HttpSrv_TxFifoCount(const HttpTxFifo* fifo);
int  HttpSrv_TxFifoPeek(const HttpTxFifo* fifo, const uint8_t** out);
void HttpSrv_TxFifoConsume(HttpTxFifo* fifo, int n);
void HttpSrv_TxFifoAcknowledge(HttpTxFifo* fifo, int n);

HttpServer* HttpSrv_Server();     // the module's record (also when not yet initialised)
uint32_t HttpSrv_ServerClock();   // the firmware clock or the test seam's
