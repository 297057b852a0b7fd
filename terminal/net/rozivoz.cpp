/*
 * Finds a roziVOZ server by UDP broadcast and then fetches its variable and mailbox lists and asks
 * for their metadata over one connection. RVZcli_Start sets the client up when a variable needs
 * it, and repeated calls of RVZcli_Step move its state machine on: discovery, choice of a server,
 * connecting, then the requests one after another. The list parser and writer turn JSON into table
 * entries and back; the names stored from the lists become the body of the metadata requests. The
 * two tables, the one client and the discovery target are shared static state without a lock.
 */
#include "terminal/net/rozivoz.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/host/cvudp_link.h"
#include "terminal/net/http_socket.h"
#include "terminal/net/json_text.h"
#include "terminal/net/rvz_server.h"
#include "terminal/net/web_server.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/trace_history.h"

namespace {

// The main table is read by FindRvzVarDefByName and emptied by ClearRvzVarDefs. The live table
// takes the names a server lists and is emptied together with the client's data.
RvzVarDef mainTable[RVZ_MAIN_DEFS];
RvzVarDef liveTable[RVZ_LIVE_DEFS];
RvzClient client{};
// False until the client has been set up once. Static zeroes would make the discovery socket
// descriptor 0, which is a valid one, so first use has to replace it with -1.
bool clientCleared;
uint8_t discoveryAddress[4] = {255, 255, 255, 255};
// Held in host byte order and converted when a request is sent; the address bytes are already in
// network order.
uint16_t discoveryPort = RVZ_DISCOVERY_PORT;

// The format must hold exactly one %s, which takes the socket layer's text for the errno value.
// The message is cut at 99 characters.
void ClientError(RvzClient* c, const char* format, int error) {
  char text[100];
  std::snprintf(text, sizeof text, format, HttpSrv_SocketErrorText(HttpSocket_MapErrno(error)));
  RvzConn_SetError(c->conn, text);
}

void ClearClient() {
  // The descriptor is saved before the memset, which would otherwise lose an open socket. Before
  // the first set-up the field holds nothing usable, so -1 is put in.
  int socket = clientCleared ? client.discoverySocket : -1;
  std::memset(&client, 0, sizeof client);
  client.discoverySocket = socket;   // kept across restarts once made
  clientCleared = true;
}

// A string member at v (any JSON value is skipped when it is no string) into buffer.
void ReadText(const char* v, char* buffer, int size, int32_t encoding) {
  // Null, for a member that was not found, leaves the buffer as it was. Callers zero the buffer
  // first where an absent member must read as empty.
  if (!v) return;
  const char* c = v;
  JSON_ReadString(&c, buffer, size, encoding);
}

// Accepts bare numbers only, judged by their first character: a quoted "5", true or null gives the
// fallback. It reads through its own copy of the pointer, so the caller's position does not move;
// v must not be null.
float ReadNumber(const char* v, double fallback) {
  const char* c = v;
  char first = JSON_SkipBlanks(&c);
  if (first != '-' && first != '+' && first != '.' && (first < '0' || first > '9')) return float(fallback);
  return float(JSON_ReadFloat(c, fallback));
}

}  // namespace

RvzVarDef* RvzVarDef_MainTable() { return mainTable; }
RvzVarDef* RvzVarDef_LiveTable() { return liveTable; }

void ClearRvzVarDefs() { std::memset(mainTable, 0, sizeof mainTable); }

namespace {
// The cursor past the JSON string (or bare name) at c.
const char* PastString(const char* c) {
  // An escape is stepped over as a pair, so an escaped quote does not end the string. A lone
  // backslash before the terminator counts as one character, which keeps the loop inside the text;
  // a string without closing quote ends at the terminator.
  const char* p = c;
  if (JSON_SkipBlanks(&p) != '"') {
    JSON_ReadName(&p);
    return p;
  }
  ++p;
  while (*p && *p != '"') p += (*p == '\\' && p[1]) ? 2 : 1;
  return *p == '"' ? p + 1 : p;
}
}  // namespace

// Reads the names of "VarList" into table entries of one kind and returns how many names got an
// entry. Flag bit 0 empties the table first; bit 1 reuses an entry with the same kind and name, so
// a list read twice adds no duplicates. A repeated name still counts each time. Once the table is
// full, further new names are read past but not stored or counted.
int RvzVarDef_ParseList(const char* content, int length, int kind, int capacity, RvzVarDef* table, int flags) {
  if (!content || !table || capacity <= 0) return 0;
  if (flags & 1) std::memset(table, 0, sizeof(RvzVarDef) * size_t(capacity));
  (void)length;   // the content is terminated by the caller
  const char* c = JSON_FindKey(content, "VarList", 0, nullptr);
  if (!c) return 0;
  // The bracket is optional, so a single name without an array is accepted too.
  int bracket = JSON_AcceptChar(&c, '[');
  int count = 0;
  for (;;) {
    // Read whole, past its closing quote: a name longer than the table holds is left out with a
    // word, not cut into another name, and the names after it are read on.
    char whole[256] = {};
    const char* start = c;
    if (JSON_ReadString(&c, whole, sizeof whole, ceANSI) <= 0 || !whole[0]) break;
    // The position is worked out again from the start of the string, so it does not depend on
    // where JSON_ReadString stopped when its buffer was full.
    c = PastString(start);
    char name[40] = {};
    // The raw length is tested as well as the decoded one, because many escapes can make a long
    // source text short. A name of 39 characters still fits with its terminator.
    if (std::strlen(whole) >= sizeof name || c - start > 255) {
      LogMessage(LOG_WARNING, "RVZ: the name \"%.39s...\" is longer than %d characters; left out.", whole,
                 int(sizeof name) - 1);
      if (JSON_SkipBlanks(&c) == ',') {
        ++c;
        continue;
      }
      break;
    }
    std::memcpy(name, whole, std::strlen(whole) + 1);
    RvzVarDef* entry = nullptr;
    // A reused entry keeps its unit, range and other metadata; just its kind and name are written
    // again.
    if (flags & 2)
      for (int i = 0; i < capacity && !entry; ++i)
        if (table[i].name[0] && table[i].kind == kind && std::strcmp(table[i].name, name) == 0) entry = &table[i];
    if (!entry)
      for (int i = 0; i < capacity && !entry; ++i)
        if (!table[i].name[0]) {
          // An empty name marks a free place. The place is zeroed so that nothing of an earlier
          // entry shows through, and the factor starts at 1, the same value RvzVarDef_ParseMeta
          // falls back to.
          entry = &table[i];
          std::memset(entry, 0, sizeof *entry);
          entry->factor = 1;
        }
    if (entry) {
      entry->kind = kind;
      std::memcpy(entry->name, name, sizeof name);
      if (flags & 1) entry->valueType = 0;
      ++count;
    }
    char next = JSON_SkipBlanks(&c);
    if (next == ',') {
      ++c;
      continue;
    }
    break;
  }
  if (bracket) JSON_AcceptChar(&c, ']');
  return count;
}

// Writes the names of one kind as the JSON object that RvzVarDef_ParseList reads. The result is 1
// when the whole list fitted and 0 when the text in the buffer may be cut.
int RvzVarDef_WriteList(char* buffer, int size, int kind, int n, const RvzVarDef* table) {
  if (!buffer || size < 2) return 0;
  char* cur = buffer;
  const char* end = buffer + size;
  buffer[0] = 0;
  STR_AppendString(&cur, end, "{\"VarList\":[");
  bool first = true;
  for (int i = 0; i < n; ++i) {
    if (table[i].kind != kind || !table[i].name[0]) continue;
    // The comma depends on a name having been written, not on the index, since entries of the
    // other kind are skipped.
    if (!first) STR_AppendChar(&cur, end, ',');
    first = false;
    JSON_WriteString(&cur, end, table[i].name);
  }
  STR_AppendString(&cur, end, "]}");
  // The cursor and length tests catch a buffer filled to its end, where a cut name could happen to
  // end in a brace; the last character shows whether the closing part got in.
  return cur < end - 1 && int(std::strlen(buffer)) < size - 1 && buffer[std::strlen(buffer) - 1] == '}' ? 1 : 0;
}

RvzVarDef* RvzVarDef_Find(RvzVarDef* table, int n, const char* name, int kind) {
  for (int i = 0; i < n; ++i) {
    // Kind 0 marks the end of the used entries, so these must lie without gaps from the start of
    // the table. With a null name the function returns this first free entry instead, or null when
    // the table is full.
    if (table[i].kind == 0) return name ? nullptr : &table[i];
    if (name && table[i].kind == kind && std::strcmp(table[i].name, name) == 0) return &table[i];
  }
  return nullptr;
}

// Fills in entries that already exist, matched by "Name" and kind, and returns how many objects
// matched. Objects with an unknown name are passed over, and a member an object lacks leaves its
// field unchanged. Without a bracket, "MetaData" is taken as one single object.
int RvzVarDef_ParseMeta(const char* content, int length, int kind, int n, RvzVarDef* table) {
  (void)length;
  if (!content || !table) return 0;
  const char* c = JSON_FindKey(content, "MetaData", 0, nullptr);
  if (!c) return 0;
  int bracket = JSON_AcceptChar(&c, '[');
  int matched = 0;
  for (;;) {
    if (JSON_SkipBlanks(&c) != '{') break;
    const char* object = c;
    if (!JSON_SkipObject(&c, 0)) break;
    // The element on its own, so that member lookups stay inside it.
    char element[4096];
    int len = int(c - object);
    // An object longer than 4095 bytes is cut, and members behind the cut are not found.
    if (len >= int(sizeof element)) len = int(sizeof element) - 1;
    std::memcpy(element, object, size_t(len));
    element[len] = 0;
    char name[40] = {};
    ReadText(JSON_FindKey(element, "Name", 0, nullptr), name, sizeof name, ceANSI);
    RvzVarDef* e = name[0] ? RvzVarDef_Find(table, n, name, kind) : nullptr;
    if (e) {
      ++matched;
      const char* v;
      if ((v = JSON_FindKey(element, "Unit", 0, nullptr))) ReadText(v, e->unit, sizeof e->unit, ceANSI);
      if ((v = JSON_FindKey(element, "Comment", 0, nullptr))) ReadText(v, e->comment, sizeof e->comment, ceANSI);
      if ((v = JSON_FindKey(element, "Symbol", 0, nullptr))) ReadText(v, e->symbol, sizeof e->symbol, ceANSI);
      if ((v = JSON_FindKey(element, "Tags", 0, nullptr))) ReadText(v, e->tags, sizeof e->tags, ceANSI);
      if ((v = JSON_FindKey(element, "RangeMin", 0, nullptr))) e->rangeMin = ReadNumber(v, 0);
      if ((v = JSON_FindKey(element, "RangeMax", 0, nullptr))) e->rangeMax = ReadNumber(v, 0);
      if ((v = JSON_FindKey(element, "Offset", 0, nullptr))) e->offset = ReadNumber(v, 0);
      if ((v = JSON_FindKey(element, "Factor", 0, nullptr))) e->factor = ReadNumber(v, 1);
      if ((v = JSON_FindKey(element, "Thresholds", 0, nullptr)) && JSON_AcceptChar(&v, '[')) {
        // ReadNumber leaves v in place, so JSON_SkipValue has to move it to the comma. At most
        // five values are taken; a shorter list such as [10,20] sets the first two and leaves the
        // other three as they were.
        for (int t = 0; t < 5; ++t) {
          e->thresholds[t] = ReadNumber(v, 0);
          int type = 0;
          JSON_SkipValue(&v, 0, &type);
          if (!JSON_AcceptChar(&v, ',')) break;
        }
      }
      JSON_FindKey(element, "Text", 0, nullptr);
    }
    if (!bracket || !JSON_AcceptChar(&c, ',')) break;
  }
  if (bracket) JSON_AcceptChar(&c, ']');
  return matched;
}

// An explicit type wins, reduced to its low byte. Otherwise the type is derived from the scaling:
// a factor of 0.1 has a fractional part and gives 2, while factor 1, offset 0 and a range of 0 to
// 100 give 0. Infinite values and NaN are passed over.
int RvzVarDef_ValueType(const RvzVarDef* def) {
  if (!def) return 0;
  if (def->valueType) return def->valueType & 0xFF;
  for (float f : {def->factor, def->offset, def->rangeMin, def->rangeMax})
    if (std::isfinite(f) && std::fmod(double(f), 1.0) != 0.0) return 2;
  return 0;
}

RvzVarDef* FindRvzVarDefByName(const char* name) {
  if (!name || !name[0]) return nullptr;
  for (RvzVarDef& e : mainTable) {
    // The first empty name ends the search, so entries behind a gap are not found. The live
    // table's search below goes through all its places instead.
    if (!e.name[0]) break;
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

RvzVarDef* FindLiveRvzVarDefByName(const char* name) {
  if (!name || !name[0]) return nullptr;
  for (RvzVarDef& e : liveTable)
    if (e.name[0] && std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// ---- client ----

RvzClient* RVZcli_Client() {
  if (!clientCleared) {
    std::memset(&client, 0, sizeof client);
    client.discoverySocket = -1;
    clientCleared = true;
  }
  return &client;
}

void RVZcli_SetDiscoveryTarget(const uint8_t address[4], uint16_t port) {
  std::memcpy(discoveryAddress, address, 4);
  discoveryPort = port;
}

const char* RVZcli_StateName(int state) {
  // The position in the list is the state number, 0 to 16, so a new state needs its name at the
  // same place and a new upper bound below.
  static const char* const names[] = {"passive",        "start_iscovery", "discovering",   "discovery_end",
                                      "connecting",     "list_vars",      "list_mboxes",   "read_var_meta",
                                      "read_mbox_meta", "create_session", "create_var_daq", "create_mam_daq",
                                      "polling_events", "sending_event",  "reading_form",  "sending_form",
                                      "error"};
  return state >= 0 && state <= 16 ? names[state] : "??";
}

int RVZcli_DiscoveryDatagram(char* buffer, int size, int serial) {
  int n = std::snprintf(buffer, size_t(size),
                        "{ \"Key\":\"RvzSearchForServer\", \"Class\":\"Display\", \"Type\":\"Lumora\", \"Serial\":\"%d\" }",
                        serial);
  // snprintf returns the length the full text would have had, so a cut datagram is reported with
  // the bytes really stored.
  return n < size ? n : size - 1;
}

int RVZcli_OpenDiscoverySocket(RvzClient* c) {
  if (c->discoverySocket >= 0) return 1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  int on = 1;
  // Sending to the broadcast address is refused without this option. The descriptor is stored only
  // after the option is set, so a stored socket can send the request.
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    close(s);
    return 0;
  }
  c->discoverySocket = s;
  return 1;
}

int RVZcli_SendDiscovery(RvzClient* c) {
  if (!c->conn || c->discoverySocket < 0) return 0;
  // The connection's transmit buffer serves as scratch space here; during discovery no request
  // over the connection needs it.
  int n = RVZcli_DiscoveryDatagram(c->conn->txBuffer, RVZCONN_BUFFER, 12345);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(discoveryPort);
  std::memcpy(&a.sin_addr.s_addr, discoveryAddress, 4);
  if (sendto(c->discoverySocket, c->conn->txBuffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ClientError(c, "%s", errno);
    return 0;
  }
  // Counts the rounds sent. RVZcli_ParseServerReply stamps each server with this number to see
  // which ones stopped answering.
  ++c->requestsSent;
  return 1;
}

// Waits up to waitMs for the first datagram and then reads on without waiting. The result counts
// newly recorded servers, not datagrams.
int RVZcli_ReceiveReplies(RvzClient* c, int waitMs) {
  if (c->discoverySocket < 0) return 0;
  pollfd p{c->discoverySocket, POLLIN, 0};
  int r = poll(&p, 1, waitMs);
  if (r < 0) {
    ClientError(c, "select failed (\"%s\")", errno);
    return 0;
  }
  if (r == 0) return 0;
  // Everything waiting is read, so that a flood of junk ahead of a server's reply is only a delay.
  int recorded = 0;
  // The bound keeps a steady flood from holding the caller here; what is left waits for the next
  // call.
  for (int i = 0; i < 256; ++i) {
    char datagram[257];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // One byte more than kept tells a datagram that is too long.
    ssize_t n = recvfrom(c->discoverySocket, datagram, sizeof datagram, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) ClientError(c, "recvfrom failed (\"%s\")", errno);
      break;
    }
    // A datagram of 256 bytes is still kept, and its terminator then takes the last of the 257
    // places.
    if (n > 256) {
      ClientError(c, "recvfrom failed (\"%s\")", EMSGSIZE);
      continue;
    }
    datagram[n] = 0;
    uint8_t source[4];
    std::memcpy(source, &from.sin_addr.s_addr, 4);
    recorded += RVZcli_ParseServerReply(c, datagram, int(n), source);
  }
  return recorded;
}

namespace {

// The TCP port a discovery reply names: "Port" as a number or a string ("true" and "false" give 1
// and 0); 8080 when absent or not a number.
uint16_t ReplyPort(const char* text) {
  int32_t port = 8080;
  if (const char* v = JSON_FindKey(text, "Port", 0, nullptr)) {
    const char* p = v;
    char first = JSON_SkipBlanks(&p);
    if (first == '"') {
      char portText[16] = {};
      ReadText(p, portText, sizeof portText, ceANSI);
      if (std::strcmp(portText, "true") == 0) port = 1;
      else if (std::strcmp(portText, "false") == 0) port = 0;
      else if (portText[0] >= '0' && portText[0] <= '9') port = JSON_ReadInt(portText, 8080);
    } else if (std::strncmp(p, "true", 4) == 0) {
      port = 1;
    } else if (std::strncmp(p, "false", 5) == 0) {
      port = 0;
    } else if (first >= '0' && first <= '9') {
      port = JSON_ReadInt(p, 8080);
    }
  }
  // The range is checked before narrowing: 70000 would otherwise wrap to 4464, and gives 8080
  // instead.
  return uint16_t(port < 0 || port > 65535 ? 8080 : port);
}

}  // namespace

// Picks a server only when the choice is clear: the single one whose reply named its own address,
// or, when none did, the only one found. Two that name themselves give -1, and so does a chosen
// one that has named different ports.
int RVZcli_ChosenServer(const RvzClient* c) {
  int chosen = -1, selfNamed = 0;
  for (int i = 0; i < c->serverCount; ++i)
    if (c->namesItself[i]) {
      ++selfNamed;
      chosen = i;
    }
  if (selfNamed == 0 && c->serverCount == 1) chosen = 0;
  else if (selfNamed != 1) return -1;
  return c->portsDiffer[chosen] ? -1 : chosen;
}

// Checks a discovery reply and records its server by address. Returns 1 for a newly recorded
// server and 0 for a rejected reply or an address already in the table, whose recorded details
// stay as first read.
int RVZcli_ParseServerReply(RvzClient* c, const char* datagram, int length, const uint8_t source[4]) {
  if (!c || !datagram || length <= 2 || length > 256) return 0;
  char text[257];
  std::memcpy(text, datagram, size_t(length));
  text[length] = 0;
  // A zero byte inside the datagram makes strlen shorter than the length and rejects it. The
  // braces must be the very first and last bytes, so even a trailing line break is refused.
  if (std::strlen(text) != size_t(length) || text[0] != '{' || text[length - 1] != '}') return 0;
  const char* v = JSON_FindKey(text, "Key", 0, nullptr);
  if (!v) return 0;
  JSON_SkipBlanks(&v);
  // The 11 characters compared include both quotes, so a longer key that merely begins with the
  // same word does not pass.
  if (std::strncmp(v, "\"RvzServer\"", 11) != 0) return 0;
  const char* addressValue = JSON_FindKey(text, "Address", 0, nullptr);
  if (!addressValue) return 0;
  char addressText[40] = {};
  ReadText(addressValue, addressText, sizeof addressText, ceANSI);
  uint8_t named[4] = {0, 0, 0, 0};
  const char* ac = addressText;
  if (IP_ParseAddress(&ac, named) != 4 && std::strcmp(addressText, "localhost") != 0) return 0;
  // The server is reached where its reply came from; a reply can not send the client elsewhere.
  const uint8_t* address = source ? source : named;
  // Without a source the named address is compared with itself, so such a reply counts as naming
  // itself.
  bool namesItself = std::memcmp(named, address, 4) == 0;
  uint16_t port = ReplyPort(text);
  for (int i = 0; i < c->serverCount; ++i)
    if (std::memcmp(c->servers[i].address, address, 4) == 0) {
      c->answered[i] = c->requestsSent;
      // A source that names two ports is not chosen by itself: one of them is someone else's.
      if (port != c->servers[i].port) c->portsDiffer[i] = 1;
      return 0;
    }
  // A full table: a server that has missed a whole round of requests gives its place up, or one whose
  // reply named another address than its own gives it to one whose reply named its own (of them the
  // one whose last answer is the oldest). Replies that came ahead of the real ones and no more, or
  // that name another address, keep no place from a real server that answers every round.
  int place = c->serverCount;
  if (place >= 4) {
    place = -1;
    for (int i = 0; i < 4; ++i) {
      // With 4 requests sent, a server last heard in round 3 or 4 is still current, while one last
      // heard in round 2 has missed round 3 and can be replaced.
      bool missedRound = c->answered[i] < c->requestsSent - 1;
      if ((missedRound || (namesItself && !c->namesItself[i])) && (place < 0 || c->answered[i] < c->answered[place]))
        place = i;
    }
    if (place < 0) return 0;
  }
  if (source && !namesItself)
    LogMessage(LOG_WARNING, "RVZcli: server at %d.%d.%d.%d names the address \"%s\"; not used.", source[0], source[1],
               source[2], source[3], addressText);
  RvzServerInfo& s = c->servers[place];
  c->answered[place] = c->requestsSent;
  c->namesItself[place] = namesItself;
  c->portsDiffer[place] = 0;
  // A replaced server's texts are wiped first, because members absent from the new reply leave
  // their fields untouched.
  std::memset(&s, 0, sizeof s);
  std::memcpy(s.address, address, 4);
  s.port = port;
  if ((v = JSON_FindKey(text, "Class", 0, nullptr))) {
    char cls[16] = {};
    ReadText(v, cls, sizeof cls, ceANSI);
    s.serverClass = std::strcmp(cls, "Logger") == 0 ? 1 : std::strcmp(cls, "Display") == 0 ? 2
                    : std::strcmp(cls, "Keypad") == 0 ? 3 : 0;
  }
  ReadText(JSON_FindKey(text, "Type", 0, nullptr), s.type, sizeof s.type, ceANSI);
  ReadText(JSON_FindKey(text, "Serial", 0, nullptr), s.serial, sizeof s.serial, ceANSI);
  ReadText(JSON_FindKey(text, "Name", 0, nullptr), s.name, sizeof s.name, ceANSI);
  if ((v = JSON_FindKey(text, "Preferred", 0, nullptr))) s.preferred = JSON_ReadInt(v, 0);
  // The count grows only when the server was put behind the others; one that took over a place
  // leaves it at four.
  if (place == c->serverCount) ++c->serverCount;
  char trace[96];
  std::snprintf(trace, sizeof trace, "Discovered RVZ server at %d.%d.%d.%d:%d, pref=%d", s.address[0], s.address[1],
                s.address[2], s.address[3], int(s.port), int(s.preferred));
  RVZsrv_Trace(TRACE_KIND_TEXT, trace);
  return 1;
}

namespace {

// Kind 1 asks for the variables, any other kind for the mailboxes. The path is kept in the client
// because later warnings name the request it belongs to.
void RequestList(RvzClient* c, int kind) {
  c->state = kind == 1 ? RVZCLI_LIST_VARS : RVZCLI_LIST_MBOXES;
  Rvz_PathText(kind == 1 ? RVZ_PATH_VAR_LIST : RVZ_PATH_MAILBOX_LIST, c->path, sizeof c->path);
  RvzConn_SendRequest(c->conn, 0, c->path, 0, nullptr);
}

void StoreList(RvzClient* c, int kind) {
  RvzConnection* k = c->conn;
  // An answer of another status or content type leaves the table as it was.
  if (!RvzConn_ResponseOk(k) || k->contentType != 0x2000) return;
  // Flag 2 merges into the live table without emptying it, so the mailbox list does not remove the
  // variables, and reading the lists again after a reconnect finds the old entries.
  RvzVarDef_ParseList(k->rxBuffer + k->contentStart, k->contentLength, kind, RVZ_LIVE_DEFS, liveTable, 2);
}

void RequestMeta(RvzClient* c, int kind) {
  // The request body names what the live table holds of this kind, so StoreList has to run first
  // for the names of a fresh list to be included.
  RvzVarDef_WriteList(c->conn->txBuffer, RVZCONN_BUFFER - 1, kind, RVZ_LIVE_DEFS, liveTable);
  c->state = kind == 1 ? RVZCLI_READ_VAR_META : RVZCLI_READ_MBOX_META;
  Rvz_PathText(kind == 1 ? RVZ_PATH_VAR_META : RVZ_PATH_MAILBOX_META, c->path, sizeof c->path);
  RvzConn_SendRequest(c->conn, 1, c->path, 0, c->conn->txBuffer);
}

}  // namespace

void RVZcli_ConnectServer(RvzClient* c, const uint8_t address[4], uint16_t port) {
  // Started before the attempt because RVZcli_Step measures the retry delay with it. If the
  // connection is there at once the first request goes out now; otherwise the CONNECTING state
  // waits for it.
  TIM_StopwatchStart(&c->stopwatch);
  if (RvzConn_Connect(c->conn, address, port, 0) == 1) RequestList(c, 1);
  else c->state = RVZCLI_CONNECTING;
}

namespace {

constexpr int RETRY_MS = 5000;

// The connection failed (refused, reset, or the server gone): told once, then tried again every 5 s
// from the variable list on.
void ServerUnreachable(RvzClient* c) {
  RvzConnection* k = c->conn;
  // The flag stays set until an answer completes, so an outage is logged once and not at every
  // retry.
  if (!c->unreachable) {
    const uint8_t* a = k->remoteIp;
    LogMessage(LOG_WARNING, "RVZcli: cannot reach the roziVOZ server at %d.%d.%d.%d:%d (%s).", a[0], a[1], a[2], a[3],
               int(k->remotePort), k->errorText[0] ? k->errorText : "no reason given");
    c->unreachable = 1;
  }
  c->state = RVZCLI_CONNECTING;
  // Restarted so that the retry delay runs from the failure and not from the start of the attempt.
  TIM_StopwatchStart(&c->stopwatch);
}

}  // namespace

// Sets the client up afresh. The old DAQ list and connection are released first, so a restart does
// not leak them. If none of the definitions 0 to 254 is on channel 32 there is nothing to fetch:
// the connection stays null, and RVZcli_Step then returns at once.
void RVZcli_Start() {
  RvzClient* c = RVZcli_Client();
  int count = 0;
  for (int i = 0; i < 255; ++i) {
    const EEP_VarDef* d = VAR_GetDef(i);
    if (d && d->channel == 32) ++count;
  }
  RVZsrv_FreeDaqList(c->daq);
  c->daq = nullptr;
  RvzConn_Free(&c->conn);
  if (!count) return;
  c->daq = RVZsrv_AllocDaqList(1);
  c->conn = RvzConn_Alloc();
  if (c->conn) {
    c->state = RVZCLI_START_DISCOVERY;
  } else {
    // Without a connection the DAQ list has no use, so it is given back and the client stays idle.
    RVZsrv_FreeDaqList(c->daq);
    c->daq = nullptr;
  }
}

// One step of the state machine, meant to be called again and again. The connection is polled from
// CONNECTING on, which relies on the discovery states having smaller numbers.
void RVZcli_Step(RvzClient* c) {
  if (!c || !c->conn) return;
  int result = 0;
  if (c->state >= RVZCLI_CONNECTING) result = RvzConn_Poll(c->conn, 0);
  // A response can already complete inside the poll that sent its request.
  bool complete = result == 1 || (c->state >= RVZCLI_CONNECTING && c->conn->state == RVZCONN_COMPLETE &&
                                  c->conn->parseState == 2 && RvzConn_StatusCode(c->conn) / 100 == 2);
  switch (c->state) {
    case RVZCLI_START_DISCOVERY:
      // The state is kept until the network is up, so discovery begins by itself in a later call.
      if (!CvUDP_NetworkReady()) break;
      if (!RVZcli_OpenDiscoverySocket(c)) {
        c->state = RVZCLI_ERROR;
        break;
      }
      // Three repeats after the first request make four rounds, about a second apart. Replies are
      // collected for a second after the last one too, and the choice follows another second
      // later.
      c->repeat = 3;
      RVZcli_SendDiscovery(c);
      TIM_StopwatchStart(&c->stopwatch);
      c->state = RVZCLI_DISCOVERING;
      break;
    case RVZCLI_DISCOVERING:
      // Waits at most 10 ms for a first reply, which bounds the delay a call adds for its caller.
      RVZcli_ReceiveReplies(c, 10);
      if (TIM_StopwatchMs(&c->stopwatch) > 1000) {
        if (c->repeat > 0) {
          --c->repeat;
          RVZcli_SendDiscovery(c);
          TIM_StopwatchStart(&c->stopwatch);
        } else {
          c->state = RVZCLI_DISCOVERY_END;
          TIM_StopwatchStart(&c->stopwatch);
          LogMessage(LOG_INFO, "RVZcli: discovered %d server(s).", int(c->serverCount));
        }
      }
      break;
    case RVZCLI_DISCOVERY_END:
      if (TIM_StopwatchMs(&c->stopwatch) > 1000) {
        // Without a clear choice the state stays here and no connection is made.
        int chosen = RVZcli_ChosenServer(c);
        if (chosen >= 0) RVZcli_ConnectServer(c, c->servers[chosen].address, c->servers[chosen].port);
      }
      break;
    case RVZCLI_CONNECTING:
      if (complete) {
        char trace[64];
        const uint8_t* a = c->conn->remoteIp;
        std::snprintf(trace, sizeof trace, "Connected RVZ server at %d.%d.%d.%d:%d", a[0], a[1], a[2], a[3],
                      int(c->conn->remotePort));
        RVZsrv_Trace(TRACE_KIND_TEXT, trace);
        RequestList(c, 1);
      } else if (c->conn->socket < 0) {
        // No socket and a connection state other than idle means the attempt has just failed; idle
        // means the client is waiting out the delay. The connection still holds the address and
        // port to try again.
        if (c->conn->state != RVZCONN_IDLE) ServerUnreachable(c);   // the attempt failed just now
        else if (TIM_StopwatchMs(&c->stopwatch) > RETRY_MS) RVZcli_ConnectServer(c, c->conn->remoteIp, c->conn->remotePort);
        c->conn->state = RVZCONN_IDLE;
      }
      break;
    case RVZCLI_LIST_VARS:
    case RVZCLI_LIST_MBOXES:
    case RVZCLI_READ_VAR_META:
    case RVZCLI_READ_MBOX_META:
      if (complete) {
        // A completed answer ends the outage, so the next failure is logged again.
        c->unreachable = 0;
        // The order matters: both lists are stored before metadata is requested, since those
        // requests name the entries found in the lists.
        if (c->state == RVZCLI_LIST_VARS) {
          StoreList(c, 1);
          RequestList(c, 2);
        } else if (c->state == RVZCLI_LIST_MBOXES) {
          StoreList(c, 2);
          RequestMeta(c, 1);
        } else if (c->state == RVZCLI_READ_VAR_META) {
          RequestMeta(c, 2);
        }
      } else if (c->conn->parseState == 2 && RvzConn_StatusCode(c->conn) / 100 != 2) {
        // A whole answer that is no success (404: the server has no such list): said, and the
        // client goes on with its next request (nothing is taken from this one).
        const uint8_t* a = c->conn->remoteIp;
        LogMessage(LOG_WARNING, "RVZcli: the roziVOZ server at %d.%d.%d.%d:%d answered %s with the status %d; nothing taken.",
                   a[0], a[1], a[2], a[3], int(c->conn->remotePort), c->path, RvzConn_StatusCode(c->conn));
        // Marks the answer as dealt with, so that the next step does not report it a second time.
        c->conn->parseState = 0;
        if (c->state == RVZCLI_LIST_VARS) RequestList(c, 2);
        else if (c->state == RVZCLI_LIST_MBOXES) RequestMeta(c, 1);
        else if (c->state == RVZCLI_READ_VAR_META) RequestMeta(c, 2);
        else c->state = RVZCLI_PASSIVE;   // the last request: the client has done what it could
      } else if (c->conn->failed) {
        // An answer larger than the client's buffer will be as large the next time: said what it
        // is, and the client stops instead of asking again every 5 s.
        const uint8_t* a = c->conn->remoteIp;
        LogMessage(LOG_WARNING, "RVZcli: the answer of the roziVOZ server at %d.%d.%d.%d:%d to %s is too large (%s); "
                   "the client stops.", a[0], a[1], a[2], a[3], int(c->conn->remotePort), c->path, c->conn->errorText);
        // Closing and leaving the request states stops the retries; a new RVZcli_Start is needed
        // to begin again.
        RvzConn_Close(c->conn, 0);
        c->state = RVZCLI_ERROR;
      } else if (c->conn->socket < 0 && c->conn->state != RVZCONN_COMPLETE) {
        ServerUnreachable(c);   // not even a new connection could carry the request
        c->conn->state = RVZCONN_IDLE;
      }
      break;
    default:
      break;
  }
}

void RVZcli() { RVZcli_Step(RVZcli_Client()); }

void RVZ_ClientRestart() { RVZcli_Start(); }

void RVZ_Init() {
  RVZsrv_Init();
}

void RVZ_ServeDaq() { RVZsrv_Cycle(); }

int RVZ_GetVariableValue(int n, int32_t* type, uint32_t* payload, const char** text) {
  int32_t v[2] = {0, 0};
  // A failed read returns before the outputs are written, so the caller's variables keep their
  // values.
  if (!RVZsrv_ReadDaqValue(n, 0, 1, v)) return 0;
  *type = v[0];
  *payload = uint32_t(v[1]);
  *text = "";
  // For type 3 the second word is not the value itself but what RVZsrv_DaqText needs to find the
  // text in the client's DAQ list. Other types get an empty text, not a null pointer.
  if (v[0] == 3) {
    RvzClient* c = RVZcli_Client();
    *text = RVZsrv_DaqText(c->daq, uint32_t(v[1]));
  }
  return 1;
}

void RVZsrv_Trace(uint32_t kind, const char* text) {
  // Texts are added only while the trace filter has the roziVOZ bit set, so callers need not test
  // it themselves.
  if (TraceHist_GetFilter() & TRACE_ROZIVOZ) TraceHist_AddText(kind, text);
}

void RVZsrv_ClearClientData() {
  std::memset(liveTable, 0, sizeof liveTable);
  RvzClient* c = RVZcli_Client();
  // The connection must be freed before ClearClient, whose memset would erase the pointer to it.
  // Afterwards RVZcli_Step does nothing until RVZcli_Start has made a new connection.
  RvzConn_Free(&c->conn);
  ClearClient();
}
