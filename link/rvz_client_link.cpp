// rvz_client_link.cpp — the operations of the definition reader (rozivoz_read.h) over the roziVOZ
// client connection of net/: one pooled connection per exchange, the replies taken into a table of
// the exchange's own (1024 definitions, as the main window's) that the owner of the main window's
// table takes over once the exchange ended.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "link/rozivoz_read.h"
#include "terminal/net/rozivoz.h"
#include "terminal/net/rvz_connection.h"

namespace {
// Only the exchange touches it while it runs (on whichever thread); its owner reads it afterwards.
RvzVarDef readTable[RVZ_MAIN_DEFS];

void ClearReadTable() { std::memset(readTable, 0, sizeof readTable); }

struct NetClient {
  RvzConnection* conn = nullptr;
  int lastSend = 0;      // result of the last send: 1 response complete, 2 still waiting
  std::string content;   // the last reply's content, terminated
};

RvzConnection* Conn(void* client) { return client ? static_cast<NetClient*>(client)->conn : nullptr; }

void* NetCreate() {
  NetClient* c = new (std::nothrow) NetClient;
  if (!c) return nullptr;
  ClearReadTable();   // a failed exchange leaves nothing of an earlier one
  // Without a free connection the exchange still runs and fails at connect without a reason.
  c->conn = RvzConn_Alloc();
  if (c->conn) RvzConn_SetCallback(c->conn, nullptr);
  return c;
}

void NetDestroy(void* client) {
  NetClient* c = static_cast<NetClient*>(client);
  if (!c) return;
  if (c->conn) {
    RvzConn_Close(c->conn, 0);
    RvzConn_Free(&c->conn);
  }
  delete c;
}

int NetConnect(void* client, const char* server, int timeoutMs) {
  RvzConnection* conn = Conn(client);
  unsigned a, b, c, d, port;
  char extra;
  if (!conn || !server || std::sscanf(server, "%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &extra) != 5 || a > 255 ||
      b > 255 || c > 255 || d > 255 || port == 0 || port > 65535)
    return 0;
  const uint8_t address[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
  return RvzConn_Connect(conn, address, uint16_t(port), timeoutMs) == 1 ? 1 : 0;
}

int NetSendRequest(void* client, const char* method, const char* path, const char* body, int timeoutMs) {
  NetClient* c = static_cast<NetClient*>(client);
  if (!c || !c->conn) return 0;
  int r = RvzConn_SendRequest(c->conn, std::strcmp(method, "POST") == 0 ? 1 : 0, path, timeoutMs, body);
  if (r == -1) RvzConn_SetError(c->conn, "The request does not fit the send buffer.");
  c->lastSend = r;
  return r == 1 || r == 2 ? 1 : 0;
}

int NetWaitReply(void* client, int timeoutMs, RvzReply* reply) {
  NetClient* c = static_cast<NetClient*>(client);
  if (!c || !c->conn || !reply) return 0;
  RvzConnection* conn = c->conn;
  if ((c->lastSend != 1 && RvzConn_Poll(conn, timeoutMs) != 1) || conn->parseState != 2) {
    // An answer that comes late must not be taken for the next request's: that one goes out on a
    // new connection.
    RvzConn_Close(conn, 0);
    return 0;
  }
  int length = conn->contentLength;
  if (length < 0 || conn->contentStart < 0 || conn->contentStart + length > conn->rxLength) length = 0;
  c->content.assign(conn->rxBuffer + conn->contentStart, size_t(length));
  *reply = RvzReply{RvzConn_ResponseOk(conn), c->content.c_str(), length, conn->contentType == 0x2000 ? 1 : 0};
  return 1;
}

const char* NetLastError(void* client) {
  RvzConnection* conn = Conn(client);
  return conn ? conn->errorText : nullptr;
}

void NetDisconnect(void* client, int timeoutMs) {
  if (RvzConnection* conn = Conn(client)) RvzConn_Close(conn, timeoutMs);
}

int NetMetaRequestBody(int kind, char* body, int size) {
  return RvzVarDef_WriteList(body, size, kind, RVZ_MAIN_DEFS, readTable);
}

// Requests 1 and 2 are the variable and mailbox lists (the first replaces the table, the second adds
// to it), 3 and 4 their meta data.
int NetTakeReply(void* client, int request, const char* body) {
  NetClient* c = static_cast<NetClient*>(client);
  const char* content = c ? c->content.c_str() : body;
  int length = int(std::strlen(content));
  int kind = request % 2 == 1 ? 1 : 2;
  if (request <= 2) return RvzVarDef_ParseList(content, length, kind, RVZ_MAIN_DEFS, readTable, kind == 1 ? 1 : 2);
  return RvzVarDef_ParseMeta(content, length, kind, RVZ_MAIN_DEFS, readTable);
}
}  // namespace

RvzClientOps RvzClientNetOps() {
  RvzClientOps ops;
  ops.create = NetCreate;
  ops.destroy = NetDestroy;
  ops.connect = NetConnect;
  ops.sendRequest = NetSendRequest;
  ops.waitReply = NetWaitReply;
  ops.lastError = NetLastError;
  ops.disconnect = NetDisconnect;
  ops.clearDefinitions = ClearReadTable;
  ops.metaRequestBody = NetMetaRequestBody;
  ops.takeReply = NetTakeReply;
  return ops;
}

RvzClientOps RvzClientLink = RvzClientNetOps();

void TakeRoziVozServerDefinitions() { std::memcpy(RvzVarDef_MainTable(), readTable, sizeof readTable); }
