#include "terminal/net/web_server.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "terminal/net/http_pages.h"
#include "terminal/net/http_request.h"
#include "terminal/net/http_socket.h"
#include "terminal/net/json_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"

namespace {

HttpServer server;
bool serverValid;   // the record has been reset once (its handles are meaningful)
HttpSocketLayer* layer;
uint32_t (*clockFunction)();

int enabled;
// The tool's window sets the port and reads what is served while the terminal's thread polls.
std::atomic<uint16_t> httpPort{80};
std::atomic<uint16_t> listenPort{0};   // the port the open listen socket was opened on
std::atomic<uint32_t> portMoves{0};
char bindAddress[41] = "127.0.0.1";

struct HttpPoolBlock {
  uint8_t* start;
  uint32_t size;
};
HttpPoolBlock poolBlocks[4];
uint8_t* poolStart;
uint8_t* poolEnd;
uint32_t granule;

constexpr uint32_t TICKS_PER_SECOND = 40000;
constexpr int RECEIVES_PER_PASS = 32;         // a flooding client cannot hold the main loop
// What waits is taken each pass, within a bound: the system's queue is emptied faster than a crowd
// that reconnects at once can fill it, so that a legitimate client's connection is not dropped there.
constexpr int ACCEPTS_PER_PASS = 256;
constexpr int LISTEN_BACKLOG = 256;
uint32_t idleTimeoutSeconds = 20;
uint32_t headDeadline = 5 * TICKS_PER_SECOND;
uint32_t bodyDeadline = 5 * TICKS_PER_SECOND;
uint32_t totalDeadline = 60 * TICKS_PER_SECOND;
uint32_t pollPass;   // counts the passes of the poll
constexpr uint32_t HEAD_GRACE_TICKS = TICKS_PER_SECOND / 4;
uint32_t answerPace = 5 * TICKS_PER_SECOND;
// An answer under way is given up to a newcomer of another address only once it has had this long
// (an ordinary page is out long before).
constexpr uint32_t ANSWER_GRACE_TICKS = TICKS_PER_SECOND / 4;
// While a newcomer waits, an answer that has held its record for its share of this round gives it
// up, whatever its pace (see HttpSrv_AllocConnection).
constexpr uint32_t FAIR_ROUND_TICKS = 2 * TICKS_PER_SECOND;
constexpr uint32_t FAIR_HOLD_LEAST_TICKS = TICKS_PER_SECOND / 4;
// The answer's pace is measured over the last one to two seconds (a window moving by this much).
constexpr uint32_t PACE_SLOT_TICKS = TICKS_PER_SECOND;

// Addresses whose answer was cut for its pace: their waiting connections get records after those of
// other addresses (a crowd that reconnects at once stands behind everybody else). The most recent
// ones, each for a few minutes.
struct SlowAddress {
  uint8_t peer[4];
  uint32_t since;   // 0 = free
};
SlowAddress slowAddresses[64];
constexpr uint32_t SLOW_MEMORY_TICKS = 300 * TICKS_PER_SECOND;

// Connections accepted but not yet given a record. The server takes what waits in the listen queue
// at once, so that it sees who is waiting: the queue of the system serves in arrival order, and a
// crowd of one address would stand before everybody else.
struct WaitingConnection {
  int socket;   // -1 = free
  uint8_t peer[4];
  uint8_t local[4];   // the address and port it came in on
  uint16_t localPort;
  uint32_t order;   // arrival order
  uint32_t since;   // firmware clock at accept
  uint8_t ready;    // its client has sent something: it may have a record
};
WaitingConnection waiting[HTTP_WAITING_MAX];
uint32_t arrivals;

HttpSocketLayer* Layer() { return layer ? layer : HttpSocket_PosixLayer(); }
uint32_t Clock() { return clockFunction ? clockFunction() : TIM_GetTicksLow(); }

void Mark(int line) { SetFaultLocation("KLVh", line); }

// Closes a connection's socket after a failed receive or send: the record keeps everything else,
// except an upload under way, whose partial file goes, and a file being served.
void DropSocket(tHttpReq* conn) {
  HttpSrv_CloseUploadFile(conn);
  HttpSrv_CloseServedFile(conn);
  if (conn->socket >= 0) Layer()->Close(conn->socket);
  conn->socket = -1;
}

// Ticks from `since` to `now` (a clock that went back counts as none).
uint32_t TicksSince(uint32_t since, uint32_t now) {
  int32_t d = int32_t(now - since);
  return d < 0 ? 0 : uint32_t(d);
}

uint32_t AgeTicks(const tHttpReq& c, uint32_t now) { return TicksSince(c.acceptTime, now); }

// The record waits for its client: the request head, a POST body or a multipart body (a request
// whose head is complete and that is not being handled waits for its body).
bool WaitsForClient(const tHttpReq& c) {
  if (c.socket < 0 || c.closeAfterAnswer) return false;
  return c.state == HTTP_RECEIVING_HEAD || c.state == HTTP_HEAD_COMPLETE || c.state == HTTP_RECEIVING_MULTIPART;
}

bool Answering(const tHttpReq& c) {
  return c.socket >= 0 && (c.state == HTTP_RESPONSE_READY || c.state == HTTP_SENDING_BODY);
}

uint32_t BodyBytes(const tHttpReq& c) { return c.bytesReceived > c.headBytes ? c.bytesReceived - c.headBytes : 0; }

// The request has missed one of its deadlines: the head is not whole in time, the body has neither
// come whole in its time nor kept coming at the minimum rate since, or the whole request is late.
bool PastDeadline(const tHttpReq& c, uint32_t now) {
  if (!WaitsForClient(c)) return false;
  uint32_t age = AgeTicks(c, now);
  if (age > totalDeadline) return true;
  if (!c.headComplete) return age > headDeadline;
  uint32_t since = TicksSince(c.headCompleteTime, now);
  if (since <= bodyDeadline) return false;
  return BodyBytes(c) < uint64_t(since - bodyDeadline) * HTTP_MIN_BODY_RATE / TICKS_PER_SECOND;
}

void NoteSlowAddress(const uint8_t peer[4], uint32_t now) {
  SlowAddress* slot = &slowAddresses[0];
  for (SlowAddress& e : slowAddresses) {
    if (e.since && memcmp(e.peer, peer, 4) == 0) {
      slot = &e;
      break;
    }
    if (!e.since || TicksSince(e.since, now) > TicksSince(slot->since, now)) slot = &e;
  }
  memcpy(slot->peer, peer, 4);
  slot->since = now ? now : 1;
}

bool SlowAddressNow(const uint8_t peer[4], uint32_t now) {
  for (const SlowAddress& e : slowAddresses)
    if (e.since && memcmp(e.peer, peer, 4) == 0) return TicksSince(e.since, now) <= SLOW_MEMORY_TICKS;
  return false;
}

// The answer's pace. Every send resets the idle time-out, so a client that takes a few bytes now and
// then would otherwise hold its record for as long as its answer lasts. The pace is what the client
// has received (the socket's own buffer may take megabytes at first and grow while it fills),
// measured from the first send the socket could not take whole (until then the client takes what
// comes), over a window of the last one to two seconds.
// What the client has received of its answer (what the socket took, less what it still holds).
uint32_t Delivered(const tHttpReq& c) {
  int unsent = c.socket >= 0 ? Layer()->Unsent(c.socket) : 0;
  return uint32_t(unsent) < c.answerBytes ? c.answerBytes - uint32_t(unsent) : 0;
}

void StartPace(tHttpReq& c, uint32_t now) {
  if (c.answering || !Answering(c)) return;
  c.answering = 1;
  c.answerStart = c.paceWindowTick = c.paceSlotTick = now;
  c.paceWindowBytes = c.paceSlotBytes = Delivered(c);
  c.belowPaceSince = 0;
}

void MovePaceWindow(tHttpReq& c, uint32_t now) {
  if (TicksSince(c.paceSlotTick, now) < PACE_SLOT_TICKS) return;
  c.paceWindowTick = c.paceSlotTick;
  c.paceWindowBytes = c.paceSlotBytes;
  c.paceSlotTick = now;
  c.paceSlotBytes = Delivered(c);
}

// The client has received fewer than HTTP_MIN_SEND_RATE bytes a second over the window (at least a
// second long).
bool BelowPace(const tHttpReq& c, uint32_t now) {
  if (!Answering(c) || !c.answering) return false;
  uint32_t window = TicksSince(c.paceWindowTick, now);
  if (window < PACE_SLOT_TICKS) return false;
  uint32_t delivered = Delivered(c);
  uint32_t got = delivered > c.paceWindowBytes ? delivered - c.paceWindowBytes : 0;
  return got < uint64_t(window) * HTTP_MIN_SEND_RATE / TICKS_PER_SECOND;
}

// True once the client has kept below the pace for answerPace.
bool AnswerTooSlow(tHttpReq& c, uint32_t now) {
  if (!c.answering || !Answering(c)) return false;
  MovePaceWindow(c, now);
  if (!BelowPace(c, now)) {
    c.belowPaceSince = 0;
    return false;
  }
  if (!c.belowPaceSince) c.belowPaceSince = now ? now : 1;
  return TicksSince(c.belowPaceSince, now) >= answerPace;
}

// A record whose request is still coming may be taken over by a newcomer, unless it is too young to
// tell: given out in this pass (its client's bytes may not have been read yet), or its head has not
// come whole and it was given out less than HEAD_GRACE_TICKS ago (a client on a slow link sends its
// first bytes a little after its connection).
bool Takeable(const tHttpReq& c, uint32_t now) {
  if (!WaitsForClient(c) || c.acceptPass == pollPass) return false;
  return c.headComplete || AgeTicks(c, now) >= HEAD_GRACE_TICKS;
}

bool SameAddress(const tHttpReq& c, const uint8_t* peer) { return peer && memcmp(c.client_ip, peer, 4) == 0; }

int RecordsOf(const HttpServer* s, const uint8_t* peer) {
  int n = 0;
  for (const tHttpReq& c : s->conns) n += c.socket >= 0 && SameAddress(c, peer);
  return n;
}

int WaitingOf(const uint8_t* peer) {
  int n = 0;
  for (const WaitingConnection& w : waiting) n += w.socket >= 0 && memcmp(w.peer, peer, 4) == 0;
  return n;
}

void StartConnection(tHttpReq* conn, const WaitingConnection& w) {
  HttpSrv_CloseServedFile(conn);
  conn->socket = w.socket;
  memcpy(conn->client_ip, w.peer, 4);
  memcpy(conn->local_ip, w.local, 4);
  conn->localPort = w.localPort;
  conn->state = HTTP_RECEIVING_HEAD;
  conn->headLength = 0;
  conn->head[0] = 0;
  conn->closeAfterAnswer = 0;
  conn->requestComplete = 0;
  conn->responseHead = nullptr;
  conn->headSent = 0;
  conn->bodyLength = 0;
  conn->bodyCursor = nullptr;
  conn->path[0] = 0;
  conn->error_msg[0] = 0;
  conn->acceptTime = Clock();
  conn->acceptPass = pollPass;
  conn->lastActivity = conn->acceptTime;
  conn->loggedIn = 0;   // a session cookie in the request logs it in
  conn->loginState = 0;
  conn->sessionToken[0] = 0;
  conn->pageToken[0] = 0;
  conn->pageTokenValid = 0;
  conn->cookieAction = 0;
  conn->loginGranted = 0;
  conn->loginRetryAfter = 0;
  conn->loginRefusal = 0;
  conn->foreignPage = 0;
  conn->bytesReceived = 0;
  conn->headComplete = 0;
  conn->headCompleteTime = 0;
  conn->headBytes = 0;
  conn->answering = 0;
  conn->answerBytes = 0;
  conn->waitingAtStart = HttpSrv_WaitingConnections();
}

// Notes when the request's head came whole, and how long it was: what follows is its body, which
// has a deadline of its own.
void NoteHeadComplete(tHttpReq& c) {
  if (c.headComplete || c.socket < 0 || c.state == HTTP_RECEIVING_HEAD || c.state == HTTP_FREE) return;
  c.headComplete = 1;
  c.headCompleteTime = Clock();
  uint32_t head = c.body ? uint32_t(c.body - c.head) : uint32_t(c.headLength);
  c.headBytes = head < c.bytesReceived ? head : c.bytesReceived;
}

// Receives what the client sent (in pieces of 2048 bytes, a bounded number per pass) and sends what
// is due.
void ServeRecord(HttpServer* s, tHttpReq& c) {
  for (int piece = 0; c.socket >= 0 && piece < RECEIVES_PER_PASS; ++piece) {
    char buffer[2048];
    int error = 0;
    Mark(__LINE__);
    int n = Layer()->Receive(c.socket, buffer, sizeof buffer, &error);
    if (n < 0) {
      if (error != HTTP_SOCK_WOULD_BLOCK) {
        HttpSrv_ReportSocketError(s, "recv", error);
        DropSocket(&c);
      }
      break;
    }
    if (n == 0) {
      // The peer ended its sending. An answer may still go out; a request (or an upload) that has
      // not come whole never will, and its record (and partial file) goes.
      if (c.state < HTTP_RESPONSE_READY) HttpSrv_CloseConnection(&c);
      break;
    }
    c.lastActivity = Clock();
    c.bytesReceived += uint32_t(n);
    HttpSrv_OnReceive(&c, buffer, n);
    NoteHeadComplete(c);
    if (c.socket >= 0) HttpSrv_SendPump(&c);
  }
  if (c.socket >= 0) HttpSrv_SendPump(&c);
}

void WarnCannotAccept(HttpServer* s) {
  int count = HttpSrv_CountInfoMessage(s);
  if (count) LogMessage(LOG_WARNING, "HTTP-Server: Cannot accept new connection");
  if (count == 2) LogMessage(LOG_INFO, "HTTP-Server: Won't show more info-messages now.");
}

// Whether a waiting connection's client has sent anything; one that has closed without a byte, or
// has stayed silent past the head deadline, leaves the queue (its socket closed).
void CheckWaiting(WaitingConnection& w, uint32_t now) {
  if (w.socket < 0 || w.ready) return;
  int pending = Layer()->Pending(w.socket);
  if (pending > 0) {
    w.ready = 1;
  } else if (pending < 0 || TicksSince(w.since, now) > headDeadline) {
    Layer()->Close(w.socket);
    w.socket = -1;
  }
}

// One pending connection into the server's own queue; false when none was waiting (or accept
// failed). With the queue full, the connection that has stayed silent longest gives its place up; with
// none silent, the address with the most connections (records and waiting) gives its newest waiting
// one up, or the newcomer goes when its own address has as many.
bool AcceptOne(HttpServer* s) {
  uint8_t peer[4] = {};
  int error = 0;
  Mark(__LINE__);
  int socket = Layer()->Accept(s->listenSocket, peer, &error);
  if (socket < 0) {
    if (error != HTTP_SOCK_WOULD_BLOCK) HttpSrv_ReportSocketError(s, "accept", error);
    return false;
  }
  if (Layer()->SetNoDelay(socket, &error) != 0) HttpSrv_ReportSocketError(s, "so_NoDelay", error);
  if (Layer()->SetNonBlocking(socket, true, &error) != 0) HttpSrv_ReportSocketError(s, "ioctl,FIONBIO", error);
  WaitingConnection* slot = nullptr;
  WaitingConnection* silent = nullptr;
  for (WaitingConnection& w : waiting) {
    if (w.socket < 0) {
      slot = &w;
      break;
    }
    if (!w.ready && (!silent || w.order < silent->order)) silent = &w;
  }
  if (!slot && silent) {
    // Silent connections hold no record and answer nothing: the oldest makes room. A crowd that
    // connects and sends nothing only pushes its own connections out (a client's request is there
    // before its connection is taken, or a moment after).
    Layer()->Close(silent->socket);
    silent->socket = -1;
    slot = silent;
  }
  if (!slot) {
    int newcomerLoad = RecordsOf(s, peer) + WaitingOf(peer) + 1;
    WaitingConnection* victim = nullptr;
    int victimLoad = 0;
    for (WaitingConnection& w : waiting) {
      int load = RecordsOf(s, w.peer) + WaitingOf(w.peer);
      if (!victim || load > victimLoad || (load == victimLoad && w.order > victim->order)) victim = &w, victimLoad = load;
    }
    WarnCannotAccept(s);
    if (!victim || newcomerLoad >= victimLoad) {
      Layer()->Close(socket);
      return true;
    }
    Layer()->Close(victim->socket);
    slot = victim;
  }
  slot->socket = socket;
  memcpy(slot->peer, peer, 4);
  if (Layer()->LocalEnd(socket, slot->local, &slot->localPort) != 0) {
    memset(slot->local, 0, 4);
    slot->localPort = 0;
  }
  slot->order = ++arrivals;
  slot->since = Clock();
  slot->ready = 0;
  CheckWaiting(*slot, slot->since);
  return true;
}

// Gives records to waiting connections: addresses not known for a slow answer before the others,
// then the address that holds the fewest records, of equals the one waiting longest. A connection
// that finds no record (HttpSrv_AllocConnection) waits on.
void AssignWaiting(HttpServer* s) {
  uint32_t now = Clock();
  for (WaitingConnection& w : waiting) CheckWaiting(w, now);
  for (bool given = true; given;) {
    given = false;
    WaitingConnection* order[HTTP_WAITING_MAX];
    int held[HTTP_WAITING_MAX];
    int n = 0;
    for (WaitingConnection& w : waiting)
      if (w.socket >= 0 && w.ready) {
        int h = RecordsOf(s, w.peer) + (SlowAddressNow(w.peer, now) ? HTTP_MAX_CONNECTIONS + 1 : 0), i = n++;
        for (; i > 0 && (held[i - 1] > h || (held[i - 1] == h && order[i - 1]->order > w.order)); --i)
          order[i] = order[i - 1], held[i] = held[i - 1];
        order[i] = &w, held[i] = h;
      }
    for (int i = 0; i < n && !given; ++i) {
      WaitingConnection& w = *order[i];
      tHttpReq* conn = HttpSrv_AllocConnection(s, w.peer);
      if (!conn) continue;
      StartConnection(conn, w);
      w.socket = -1;
      // What the newcomer has sent already is read now, so that a request that came whole is
      // being answered before the next newcomer looks for a record to take over.
      ServeRecord(s, *conn);
      given = true;
    }
  }
}

// The address bytes of a bind-address setting ("" or "*": 0.0.0.0); false when it is no dotted
// IPv4 address.
bool ReadBindAddress(const char* text, uint8_t a[4]) {
  memset(a, 0, 4);
  if (!text[0] || strcmp(text, "*") == 0) return true;
  const char* p = text;
  return IP_ParseAddress(&p, a) == 4 && !*p;
}

uint32_t BindAddressValue() {
  uint8_t a[4];
  if (!ReadBindAddress(bindAddress, a)) {
    a[0] = 127, a[1] = 0, a[2] = 0, a[3] = 1;   // an unreadable setting never opens the server wider
  }
  uint32_t value;
  memcpy(&value, a, 4);   // the bytes in order are network byte order
  return value;
}

}  // namespace

void HttpSrv_SetEnabled(int on) { enabled = on ? 1 : 0; }
int HttpSrv_IsEnabled() { return enabled; }
void HttpSrv_SetPort(uint16_t port) { httpPort = port; }
uint16_t HttpSrv_GetPort() { return httpPort; }
void HttpSrv_SetBindAddress(const char* address) {
  snprintf(bindAddress, sizeof bindAddress, "%s", address ? address : "127.0.0.1");
}
const char* HttpSrv_GetBindAddress() { return bindAddress; }
int HttpSrv_BindAddressReadable(const char* address) {
  uint8_t a[4];
  return address && ReadBindAddress(address, a) ? 1 : 0;
}
void HttpSrv_SetSocketLayer(HttpSocketLayer* l) { layer = l; }
void HttpSrv_SetClock(uint32_t (*clock)()) { clockFunction = clock; }
void HttpSrv_SetIdleTimeout(uint32_t seconds) { idleTimeoutSeconds = seconds < 1 ? 1 : seconds > 3600 ? 3600 : seconds; }
void HttpSrv_SetRequestDeadlines(uint32_t headMs, uint32_t bodyMs, uint32_t totalMs) {
  auto ticks = [](uint32_t ms) { return (ms < 1 ? 1 : ms > 3600000 ? 3600000 : ms) * (TICKS_PER_SECOND / 1000); };
  headDeadline = ticks(headMs);
  bodyDeadline = ticks(bodyMs);
  totalDeadline = ticks(totalMs);
}
void HttpSrv_SetAnswerPace(uint32_t ms) { answerPace = (ms < 1 ? 1 : ms > 3600000 ? 3600000 : ms) * (TICKS_PER_SECOND / 1000); }
uint32_t HttpSrv_GetIdleTimeout() { return idleTimeoutSeconds; }
HttpServer* HttpSrv_Server() { return &server; }

static void OpenListener(HttpServer* s);
// Why the last try to open the port failed ("" while it is open or has not been tried).
static char listenFailure[200];
// What the open port was opened on.
static uint32_t listenAddress;

HttpServer* HttpSrv_ResetServer() {
  if (serverValid) {
    // A second start in the same process: nothing of the old run may keep its sockets.
    for (tHttpReq& c : server.conns)
      if (c.socket >= 0) Layer()->Close(c.socket);
    for (WaitingConnection& w : waiting)
      if (w.socket >= 0) Layer()->Close(w.socket);
    if (server.listenSocket >= 0) Layer()->Close(server.listenSocket);
  }
  for (WaitingConnection& w : waiting) w.socket = -1;
  memset(slowAddresses, 0, sizeof slowAddresses);
  memset(&server, 0, sizeof server);
  listenFailure[0] = 0;
  server.listenSocket = -1;
  for (tHttpReq& c : server.conns) {
    c.socket = -1;
    c.server = &server;
  }
  serverValid = true;
  return &server;
}

void HttpSrv_Init(HttpServer* s, uint8_t* memory, uint32_t size) {
  memset(poolBlocks, 0, sizeof poolBlocks);
  poolStart = memory;
  poolEnd = memory ? memory + size : nullptr;
  granule = memory ? 524288 : 0;
  while (granule > 1024 && size / granule < 16) granule /= 2;
  for (tHttpReq& c : s->conns) {
    c.state = HTTP_FREE;
    c.server = s;
    c.requestComplete = 0;
    c.responseBuffer = nullptr;
    c.responseBufferSize = 0;
    PFS_InitFileCtrlBlock(&c.file);
  }
  HttpSrv_ClearPageState();
  s->ownAddress = Layer()->OwnAddress();
  if (enabled) OpenListener(s);
}

// The port is opened only for a server that is switched on: a tool whose server is off holds no port.
static void OpenListener(HttpServer* s) {
  if (s->listenSocket >= 0 || s->bindFailed) return;
  int error = 0;
  const char* step = "";
  Mark(__LINE__);
  const uint16_t port = httpPort;
  int socket = Layer()->Listen(BindAddressValue(), port, LISTEN_BACKLOG, &error, &step);
  if (socket < 0) {
    if (strcmp(step, "socket") != 0) HttpSrv_ReportSocketError(s, step, error);
    // Ports below 1024 are for the administrator on most systems: say so, the usual cause.
    const bool privileged = error == 10013 && port < 1024;
    snprintf(listenFailure, sizeof listenFailure, "port %u: %s: %s%s", unsigned(port), step,
             HttpSrv_SocketErrorText(error), privileged ? " (a port below 1024 needs administrator rights)" : "");
    s->bindFailed = 1;
    return;
  }
  listenFailure[0] = 0;
  s->listenSocket = socket;
  listenPort = port;
  listenAddress = BindAddressValue();
}

void HttpSrv_Relisten() {
  if (!serverValid) return;
  // A port open on the settings as they are stays open.
  if (server.listenSocket >= 0 && listenPort == httpPort && listenAddress == BindAddressValue()) return;
  if (server.listenSocket >= 0) Layer()->Close(server.listenSocket);
  server.listenSocket = -1;
  server.bindFailed = 0;
  // The next failure is reported again, even with the code of the last one.
  server.lastSocketError = 0;
  listenFailure[0] = 0;
}

const char* HttpSrv_ListenFailure() { return listenFailure; }

uint16_t HttpSrv_ServedPort() { return serverValid && server.listenSocket >= 0 ? listenPort.load() : httpPort.load(); }

uint32_t HttpSrv_PortMoves() { return portMoves; }

int HttpSrv_MovePort(uint16_t port, char* why, int size) {
  if (why && size > 0) why[0] = 0;
  if (!serverValid || server.listenSocket < 0) {   // nothing open to move: the next poll opens it
    httpPort = port;
    HttpSrv_Relisten();
    ++portMoves;
    return 1;
  }
  if (port == listenPort) {
    httpPort = port;
    return 1;
  }
  // The new port is opened before the old one is closed: when it cannot be opened, the server stays
  // reachable where the user has just been (a port posted from outside never locks everyone out).
  int error = 0;
  const char* step = "";
  Mark(__LINE__);
  int socket = Layer()->Listen(listenAddress, port, LISTEN_BACKLOG, &error, &step);
  if (socket < 0) {
    const char* reason = error == 10048   ? "it is in use"
                         : error == 10013 ? (port < 1024 ? "below 1024 it needs administrator rights" : "not permitted")
                                          : HttpSrv_SocketErrorText(error);
    if (why && size > 0) snprintf(why, size_t(size), "Port %u not opened (%s): still on %u.", unsigned(port), reason,
                                  unsigned(listenPort.load()));
    LogMessage(LOG_WARNING, "HTTP-Server: port %u set on the network setup page cannot be opened: %s: %s", unsigned(port),
               step, HttpSrv_SocketErrorText(error));
    return 0;
  }
  Layer()->Close(server.listenSocket);
  server.listenSocket = socket;
  listenPort = port;
  httpPort = port;
  ++portMoves;
  LogMessage(LOG_INFO, "HTTP-Server: serving on port %u now (set on the network setup page).", unsigned(port));
  return 1;
}

uint16_t HttpSrv_ConnectionPort(const tHttpReq* conn) {
  return conn && conn->localPort ? conn->localPort : HttpSrv_ServedPort();
}

void HttpSrv_ConnectionAddressText(const tHttpReq* conn, char* out, int size) {
  uint8_t a[4] = {127, 0, 0, 1};
  if (conn && (conn->local_ip[0] | conn->local_ip[1] | conn->local_ip[2] | conn->local_ip[3])) memcpy(a, conn->local_ip, 4);
  else if (listenAddress) memcpy(a, &listenAddress, 4);
  snprintf(out, size_t(size), "%d.%d.%d.%d:%u", a[0], a[1], a[2], a[3], unsigned(HttpSrv_ConnectionPort(conn)));
}

namespace {

// Host names are compared ignoring the case of ASCII letters.
bool SameName(const char* a, int n, const char* b) {
  if (int(strlen(b)) != n) return false;
  for (int i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The address bytes of a dotted IPv4 text that is the whole host, or false.
bool HostAddress(const char* host, int length, uint32_t* value) {
  char text[20];
  if (length <= 0 || length >= int(sizeof text)) return false;
  memcpy(text, host, size_t(length));
  text[length] = 0;
  const char* p = text;
  uint8_t a[4];
  if (IP_ParseAddress(&p, a) != 4 || *p) return false;
  memcpy(value, a, 4);
  return true;
}

}  // namespace

int HttpSrv_NamesThisServer(const tHttpReq* conn, const char* host, int length) {
  if (!host || length <= 0) return 0;
  if (SameName(host, length, "localhost")) return 1;
  uint32_t named = 0;
  if (HostAddress(host, length, &named)) {
    uint32_t loopback;
    const uint8_t one[4] = {127, 0, 0, 1};
    memcpy(&loopback, one, 4);
    if (named == loopback) return 1;
    uint32_t local = 0;
    if (conn) memcpy(&local, conn->local_ip, 4);
    if (local && named == local) return 1;   // the address the browser reached the server on
    if (server.ownAddress && named == server.ownAddress) return 1;
    if (listenAddress && named == listenAddress) return 1;
    if (!listenAddress && server.listenSocket >= 0) {   // serving on every address of the PC
      uint8_t first;
      memcpy(&first, &named, 1);
      if (first == 127) return 1;   // the loopback network, all of it the PC's own
      uint32_t own[64];
      int n = Layer()->OwnAddresses(own, 64);
      for (int i = 0; i < n; ++i)
        if (own[i] == named) return 1;
    }
    return 0;
  }
  // The PC's own name: a page of another site cannot make a browser send it (only a name whose
  // addresses that site's DNS gives out, which rebinding then points at this PC).
  char name[256];
  Layer()->HostName(name, int(sizeof name));
  return name[0] && SameName(host, length, name);
}

void HttpSrv_Poll() {
  if (!enabled || !serverValid) return;
  HttpServer* s = &server;
  ++pollPass;
  // A server switched on after the start opens its port now (once: a failed bind is not retried).
  if (s->listenSocket < 0 && poolStart) OpenListener(s);
  if (s->listenSocket >= 0) {
    // What the records' clients have sent since the last pass is read before newcomers look for a
    // record to take over: a request that has come whole since is being answered then.
    for (tHttpReq& c : s->conns)
      if (WaitsForClient(c)) ServeRecord(s, c);
    for (int i = 0; i < ACCEPTS_PER_PASS && AcceptOne(s); ++i) {
    }
    AssignWaiting(s);
  }
  uint32_t idleLimit = idleTimeoutSeconds * TICKS_PER_SECOND;
  for (tHttpReq& c : s->conns) {
    ServeRecord(s, c);
    if (c.socket >= 0 && c.state == HTTP_FINISHED) HttpSrv_CloseConnection(&c);
    uint32_t now = Clock();
    if (c.socket >= 0 && TicksSince(c.lastActivity, now) > idleLimit) HttpSrv_CloseConnection(&c);
    if (c.socket >= 0 && PastDeadline(c, now)) HttpSrv_CloseConnection(&c);
    // The pace is kept track of always, but only costs the record while others wait for one: a
    // download that pauses beside nobody goes on (a silent one ends at the idle time-out).
    if (c.socket >= 0 && AnswerTooSlow(c, now) && HttpSrv_WaitingConnections() > 0) {
      NoteSlowAddress(c.client_ip, now);
      HttpSrv_CloseConnection(&c);
    }
  }
  // Records that have come free in this pass go to those waiting at once.
  if (s->listenSocket >= 0) AssignWaiting(s);
}

int HttpSrv_WaitingConnections() {
  int n = 0;
  for (const WaitingConnection& w : waiting) n += serverValid && w.socket >= 0 && w.ready;
  return n;
}

// A record that is free or whose answer is out goes to the newcomer. With every other record taken,
// a record whose request is still coming can go to the newcomer; one that is being answered keeps it
// while its answer goes out at the minimum pace, so a request that came whole is answered (a
// newcomer's first bytes are read when it gets its record, every record's before the pass's
// newcomers and after them), and so does a record too young to tell (Takeable). Of the records still
// coming:
// 1. an address that holds HTTP_RECORDS_PER_ADDRESS records or more takes only one of its own: many
//    connections of one address cannot push out the requests of others;
// 2. an incomplete head, the one accepted first;
// 3. else the body that comes slowest (bytes since the accept over at least a second), the one
//    accepted first of equals; an upload that keeps coming fast is taken last.
// With none of those, the newcomer takes an answer whose client has kept below the minimum rate over
// its last second or two (BelowPace); a newcomer of an address holding fewer than
// HTTP_RECORDS_PER_ADDRESS takes a record of an address holding more (begun at least
// ANSWER_GRACE_TICKS ago), so that one address never keeps another out; and a newcomer of an address
// not known for a slow answer takes the record of one that is. Of several answers, the one that has
// gone slowest since its socket first filled. Last, a newcomer not known for a slow answer takes the
// record held longest, once it has been held for its fair share of time (1.6 s with one waiting, less
// with more): an answer that keeps the pace still gives way to those waiting.
tHttpReq* HttpSrv_AllocConnection(HttpServer* s, const uint8_t* peer) {
  for (tHttpReq& c : s->conns) {
    if (c.socket < 0 || c.state == HTTP_FREE || c.state == HTTP_FINISHED) {
      if (c.state == HTTP_FINISHED) HttpSrv_CloseConnection(&c);
      if (c.socket >= 0) Layer()->Close(c.socket);
      c.socket = -1;
      return &c;
    }
  }
  int held = RecordsOf(s, peer);
  bool ownOnly = held >= HTTP_RECORDS_PER_ADDRESS;
  uint32_t now = Clock();
  tHttpReq* victim = nullptr;
  uint64_t victimRate = 0;
  for (tHttpReq& c : s->conns) {
    if (!Takeable(c, now) || (ownOnly && !SameAddress(c, peer))) continue;
    uint32_t age = AgeTicks(c, now);
    // Bytes a second, heads below every body.
    uint64_t rate = c.headComplete ? uint64_t(c.bytesReceived) * TICKS_PER_SECOND /
                                         (age > TICKS_PER_SECOND ? age : TICKS_PER_SECOND) + 1
                                   : 0;
    if (!victim || rate < victimRate || (rate == victimRate && age > AgeTicks(*victim, now))) {
      victim = &c;
      victimRate = rate;
    }
  }
  bool slowVictim = false;
  bool clean = !peer || !SlowAddressNow(peer, now);
  if (!victim) {
    for (tHttpReq& c : s->conns) {
      if (!Answering(c) || !c.answering || c.acceptPass == pollPass) continue;
      uint32_t age = TicksSince(c.answerStart, now);
      bool slow = BelowPace(c, now);
      bool overShare = !ownOnly && RecordsOf(s, c.client_ip) > HTTP_RECORDS_PER_ADDRESS && age >= ANSWER_GRACE_TICKS;
      bool penalised = clean && SlowAddressNow(c.client_ip, now);
      if (!slow && !overShare && !penalised) continue;
      uint64_t rate = uint64_t(c.answerBytes) * TICKS_PER_SECOND / (age ? age : 1);
      if (!victim || rate < victimRate || (rate == victimRate && age > TicksSince(victim->answerStart, now))) {
        victim = &c;
        victimRate = rate;
        slowVictim = slow;
      }
    }
  }
  // Answers that keep the pace still give way: while a newcomer not known for holding records waits,
  // the answer that has held its record longest yields once it has had its fair time, so that a few
  // readers that just keep the pace (of one address or several, each within its share) cannot keep
  // everybody else out. Its address then stands behind the others (NoteSlowAddress).
  if (!victim && clean) {
    // The time is a record's share of a round of FAIR_ROUND_TICKS among the records and those
    // waiting, now or when it was given (1.6 s with one waiting, never below FAIR_HOLD_LEAST_TICKS):
    // the longer the queue, the sooner each record gives way, so that the last of a queue is reached
    // within a few seconds.
    const int waitingNow = HttpSrv_WaitingConnections();
    for (tHttpReq& c : s->conns) {
      if (!Answering(c) || c.acceptPass == pollPass || (ownOnly && !SameAddress(c, peer))) continue;
      uint32_t queue = uint32_t(c.waitingAtStart > waitingNow ? c.waitingAtStart : waitingNow);
      uint32_t fair = FAIR_ROUND_TICKS * HTTP_MAX_CONNECTIONS / (queue + HTTP_MAX_CONNECTIONS);
      if (AgeTicks(c, now) < (fair > FAIR_HOLD_LEAST_TICKS ? fair : FAIR_HOLD_LEAST_TICKS)) continue;
      if (!victim || AgeTicks(c, now) > AgeTicks(*victim, now)) victim = &c;
    }
    slowVictim = victim != nullptr;
  }
  if (victim && slowVictim) NoteSlowAddress(victim->client_ip, now);
  if (victim) HttpSrv_CloseConnection(victim);
  return victim;
}

void HttpSrv_CloseConnection(tHttpReq* conn) {
  if (conn->socket < 0) return;
  Mark(__LINE__);
  HttpSrv_CloseUploadFile(conn);
  // A file whose answer was cut off must not go on with the next client of the record.
  HttpSrv_CloseServedFile(conn);
  conn->bodyLength = 0;
  // Bytes the client sent that were never read would turn the close into a reset, and a reset can
  // destroy the answer still on its way: they are read and dropped first.
  for (int i = 0; i < 16; ++i) {
    char scrap[2048];
    int error = 0;
    if (Layer()->Receive(conn->socket, scrap, sizeof scrap, &error) <= 0) break;
  }
  // The kernel still delivers what is queued; closing right away keeps the main loop free.
  Layer()->ShutdownSend(conn->socket);
  Layer()->Close(conn->socket);
  conn->socket = -1;
  if (conn->responseBuffer) HttpSrv_PoolFree(conn->responseBuffer);
  conn->responseBuffer = nullptr;
  conn->responseBufferSize = 0;
}

void HttpSrv_CloseServedFile(tHttpReq* conn) {
  if (!conn->fileOpen) return;
  EnterCriticalRegion(10);
  PFS_Close(&conn->file);
  LeaveCriticalRegion(10);
  conn->fileOpen = 0;
}

int HttpSrv_Send(tHttpReq* conn, const void* data, int length) {
  if (conn->socket < 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  int total = 0;
  while (total < length) {
    int error = 0;
    int n = Layer()->Send(conn->socket, p + total, length - total, &error);
    if (n < 0) {
      if (error == HTTP_SOCK_WOULD_BLOCK) {   // the rest goes out on a later pass
        StartPace(*conn, Clock());
        break;
      }
      if (conn->server) HttpSrv_ReportSocketError(conn->server, "send", error);
      DropSocket(conn);
      return -1;
    }
    if (n == 0) {
      StartPace(*conn, Clock());
      break;
    }
    total += n;
    conn->answerBytes += uint32_t(n);
  }
  if (total > 0) conn->lastActivity = Clock();
  return total;
}

int HttpSrv_SendErrorAndClose(tHttpReq* conn, int index) {
  if (index < 0 || index > 18) index = 11;
  char page[80];
  snprintf(page, sizeof page, "<body><h1>%s</h1></body>", HttpSrv_StatusText(index));
  return HttpSrv_SendErrorPageAndClose(conn, index, page);
}

int HttpSrv_SendErrorPageAndClose(tHttpReq* conn, int index, const char* page) {
  snprintf(conn->smallBuffer, sizeof conn->smallBuffer, "%s", page);
  int length = int(strlen(conn->smallBuffer));
  // Clients refuse a bare body: the error goes out with its status line, then the connection ends.
  conn->responseHead = HttpSrv_BuildErrorHead(index, length);
  conn->headSent = 0;
  conn->bodyCursor = reinterpret_cast<const uint8_t*>(conn->smallBuffer);
  conn->bodyLength = length;
  conn->closeAfterAnswer = 1;
  conn->state = HTTP_RESPONSE_READY;
  return 1;
}

void HttpSrv_SendPump(tHttpReq* conn) {
  for (int step = 0; step < 20; ++step) {
    if (conn->socket < 0 || conn->state == HTTP_FREE || conn->state == HTTP_FINISHED) return;
    int room = Layer()->SendBufferSize(conn->socket);
    if (room > 16384) room = 16384;
    if (room <= 0) return;
    if (conn->state == HTTP_SENDING_BODY && conn->bodyLength <= 0 && conn->fileOpen) HttpSrv_RefillFromFile(conn);
    if (conn->state == HTTP_RESPONSE_READY) {
      const char* head = conn->responseHead ? conn->responseHead : "";
      int headLength = int(strlen(head));
      int left = headLength - conn->headSent;
      if (left > 0) {
        int n = HttpSrv_Send(conn, head + conn->headSent, left < room ? left : room);
        if (n <= 0) return;
        conn->headSent += n;
        if (conn->headSent < headLength) continue;
      }
      conn->state = HTTP_SENDING_BODY;
      continue;
    }
    if (conn->state != HTTP_SENDING_BODY) return;
    int n = conn->bodyLength < room ? conn->bodyLength : room;
    if (n <= 0 || !conn->bodyCursor) {
      conn->state = HTTP_FINISHED;
      return;
    }
    int sent = HttpSrv_Send(conn, conn->bodyCursor, n);
    if (sent <= 0) return;
    conn->bodyCursor += sent;
    conn->bodyLength -= sent;
    if (conn->bodyLength <= 0) {
      conn->bodyLength = 0;
      if (!conn->fileOpen) {
        conn->state = HTTP_FINISHED;
        return;
      }
      HttpSrv_RefillFromFile(conn);
      if (conn->bodyLength <= 0) {
        conn->state = HTTP_FINISHED;
        return;
      }
    }
  }
}

int HttpSrv_CountInfoMessage(HttpServer* s) {
  if (s->infoMessageCount >= 20) return 0;
  ++s->infoMessageCount;
  return s->infoMessageCount == 20 ? 2 : 1;
}

void HttpSrv_ReportSocketError(HttpServer* s, const char* operation, int code) {
  if (code == s->lastSocketError) return;
  s->lastSocketError = code;
  LogMessage(LOG_WARNING, "HTTP-Server, %s: '%s'", operation, HttpSrv_SocketErrorText(code));
}

const char* HttpSrv_SocketErrorText(int code) {
  struct Row {
    int code;
    const char* text;
  };
  // In the tool's own words; the codes are those the socket layer maps the system's errors onto.
  static const Row rows[] = {
      {10004, "A blocking call was interrupted"},
      {10009, "The socket handle is not valid"},
      {10013, "Access to the socket was denied by its permissions"},
      {10014, "An address given to the socket call is not valid"},
      {10022, "An argument of the socket call is not valid"},
      {10024, "The program has too many sockets open"},
      {10035, "The socket cannot take or give anything now (the call would have to wait)"},
      {10036, "A blocking call is under way on this socket"},
      {10037, "This non-blocking socket is busy with another call"},
      {10038, "The handle is not a socket"},
      {10039, "The socket call needs a destination address"},
      {10040, "The message was larger than the buffer given for it"},
      {10041, "The protocol does not fit the socket type"},
      {10042, "An unknown or unsupported socket option was given"},
      {10043, "The protocol is not supported"},
      {10044, "The socket type is not supported in this address family"},
      {10045, "The operation is not supported for this kind of socket"},
      {10046, "The protocol family is not supported"},
      {10047, "The address family is not supported by the protocol"},
      {10048, "The address and port are in use already (another program, or another copy of this one, serves there)"},
      {10049, "The address is none of this PC's"},
      {10050, "The network is down"},
      {10051, "The network cannot be reached"},
      {10052, "The connection broke while the network was reset"},
      {10053, "The connection was ended on this PC"},
      {10054, "The peer reset the connection"},
      {10055, "No buffer space was available for the socket operation"},
      {10056, "The socket is already connected"},
      {10057, "The socket is not connected"},
      {10058, "The socket's sending side has been shut down"},
      {10059, "Too many references to a kernel object"},
      {10060, "The connection attempt timed out"},
      {10061, "Nothing accepts connections at that address and port"},
      {10062, "A name could not be resolved"},
      {10063, "A name is too long"},
      {10064, "The destination host is down"},
      {10065, "No route to the host"},
      {10066, "The directory cannot be removed until it is empty"},
      {10067, "Too many processes use the socket library"},
      {10068, "The user quota has been exhausted"},
      {10069, "The disk quota has been exhausted"},
      {10070, "The file handle reference is no longer available"},
      {10071, "The item is not available locally"},
      {10091, "The network subsystem is not ready"},
      {10092, "The socket library version is not supported"},
      {10093, "The socket library has not been started"},
      {10101, "The peer is closing the connection gracefully"},
      {10102, "No more results can be returned"},
      {10103, "The call was cancelled"},
      {10104, "The procedure call table is invalid"},
      {10105, "The requested service provider is invalid"},
      {10106, "The service provider could not be loaded or initialised"},
      {10107, "A system call that should never fail has failed"},
      {10108, "No such service is known"},
      {10109, "The class type was not found"},
      {10110, "No more results can be returned"},
      {10111, "The call was cancelled"},
      {10112, "The database query was refused"},
      {11001, "The host name is not known"},
      {11002, "The host name is not known, or the server failed to answer; try again later"},
      {11003, "The name lookup failed for good"},
      {11004, "The name is known, but has no address of the kind asked for"},
      {11998, "Winsock-select() screwed up ? Please report to the developer !"},
  };
  for (const Row& r : rows)
    if (r.code == code) return r.text;
  static char unknown[48];
  snprintf(unknown, sizeof unknown, "unknown WSA-error-code (%d)", code);
  return unknown;
}

uint8_t* HttpSrv_PoolAlloc(uint32_t n) {
  if (!granule) return nullptr;
  uint32_t granules = uint32_t((poolEnd - poolStart) / granule);
  if (granules > 32) granules = 32;
  uint32_t used = 0;
  HttpPoolBlock* freeRecord = nullptr;
  for (HttpPoolBlock& b : poolBlocks) {
    if (!b.start || b.start < poolStart || b.start + b.size > poolEnd) {
      b.start = nullptr;
      b.size = 0;
      if (!freeRecord) freeRecord = &b;
      continue;
    }
    uint32_t first = uint32_t((b.start - poolStart) / granule);
    uint32_t last = uint32_t((b.start + b.size - 1 - poolStart) / granule);
    for (uint32_t g = first; g <= last && g < 32; ++g) used |= 1u << g;
  }
  if (!freeRecord) return nullptr;
  uint32_t need = n == 0 ? 1 : uint32_t((uint64_t(n) + granule - 1) / granule);
  if (need >= 32) return nullptr;
  for (uint32_t j = 0; j + need <= granules; ++j) {
    uint32_t mask = (need == 32 ? 0xFFFFFFFFu : ((1u << need) - 1)) << j;
    if (used & mask) continue;
    freeRecord->start = poolStart + j * granule;
    freeRecord->size = need * granule;
    return freeRecord->start;
  }
  return nullptr;
}

uint32_t HttpSrv_PoolBlockSize(const uint8_t* p) {
  if (!p || p < poolStart || p >= poolEnd) return 0;
  for (const HttpPoolBlock& b : poolBlocks)
    if (b.start == p) return b.size;
  return 0;
}

void HttpSrv_PoolFree(uint8_t* p) {
  if (!p || p < poolStart || p >= poolEnd) return;
  for (HttpPoolBlock& b : poolBlocks)
    if (b.start == p) b.start = nullptr, b.size = 0;
}

int HttpSrv_EnsureResponseBuffer(tHttpReq* conn, uint32_t n) {
  if (conn->responseBuffer && conn->responseBufferSize >= n) return 1;
  uint8_t* block = HttpSrv_PoolAlloc(n);
  if (!block) return 0;
  if (conn->responseBuffer) {
    memcpy(block, conn->responseBuffer, conn->responseBufferSize);
    HttpSrv_PoolFree(conn->responseBuffer);
  }
  conn->responseBuffer = block;
  conn->responseBufferSize = HttpSrv_PoolBlockSize(block);
  return conn->responseBufferSize >= n;
}

int HttpSrv_TxFifoPush(HttpTxFifo* f, const void* data, int length) {
  int next = (f->write + 1) & 7;
  if (next == f->read) return 0;
  if (length == -1) length = data ? int(strlen(static_cast<const char*>(data))) : 0;
  if (length <= 0 || !data) return 0;
  f->entries[f->write] = {static_cast<const uint8_t*>(data), length, 0, 0};
  f->write = next;
  return 1;
}

int HttpSrv_TxFifoCount(const HttpTxFifo* f) { return (f->write - f->read) & 7; }

int HttpSrv_TxFifoPeek(const HttpTxFifo* f, const uint8_t** out) {
  for (int i = f->read; i != f->write; i = (i + 1) & 7) {
    const HttpTxFifoEntry& e = f->entries[i];
    if (e.sent < e.length) {
      if (out) *out = e.data + e.sent;
      return e.length - e.sent;
    }
  }
  return 0;
}

void HttpSrv_TxFifoConsume(HttpTxFifo* f, int n) {
  int i = f->read;
  while (n > 0 && i != f->write) {
    HttpTxFifoEntry& e = f->entries[i];
    int take = e.length - e.sent < n ? e.length - e.sent : n;
    e.sent += take;
    n -= take;
    if (e.sent < e.length) break;
    i = (i + 1) & 7;
  }
  while (i != f->write && f->entries[i].sent >= f->entries[i].length) i = (i + 1) & 7;
  f->read = i;
}

void HttpSrv_TxFifoAcknowledge(HttpTxFifo* f, int n) {
  int i = f->acknowledge;
  while (n > 0 && i != f->write) {
    HttpTxFifoEntry& e = f->entries[i];
    int rest = e.length - e.acknowledged;
    if (n >= rest) {
      n -= rest;
      e.acknowledged = e.length;
      i = (i + 1) & 7;
    } else {
      e.acknowledged += n;
      break;
    }
  }
  f->acknowledge = i;
}

uint32_t HttpSrv_ServerClock() { return Clock(); }
