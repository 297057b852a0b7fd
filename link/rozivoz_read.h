// rozivoz_read.h — reading the variable and mailbox definitions that a roziVOZ server offers: one
// short connection of the roziVOZ client with four requests, its progress in the please-wait window
// (with Stop) and in the message ring (source 11).
#pragma once
#include <cstdint>

// One reply as the client received it.
struct RvzReply {
  int complete;            // the whole reply arrived
  const char* body;        // zero-terminated, null when none
  int contentLength;
  int contentTypeJson;     // Content-Type was "application/json"
};

// The operations of the roziVOZ client that this exchange uses. RvzClientLink starts out with the
// operations of the client in net/ (RvzClientNetOps); tests put a scripted client in its place.
// A null create means there is no client.
struct RvzClientOps {
  void* (*create)() = nullptr;
  void  (*destroy)(void* client) = nullptr;
  int   (*connect)(void* client, const char* server, int timeoutMs) = nullptr;   // "a.b.c.d:port"
  int   (*sendRequest)(void* client, const char* method, const char* path, const char* body, int timeoutMs) = nullptr;
  int   (*waitReply)(void* client, int timeoutMs, RvzReply* reply) = nullptr;     // 1 with a reply
  const char* (*lastError)(void* client) = nullptr;                                // null or "" none
  void  (*disconnect)(void* client, int timeoutMs) = nullptr;
  void  (*clearDefinitions)() = nullptr;                                           // the definition table
  // The body of a meta request listing the table's entries of a kind (1 variables, 2 mailboxes).
  int   (*metaRequestBody)(int kind, char* body, int size) = nullptr;
  // Takes a reply into the table (request 1..4); the count the server reported.
  int   (*takeReply)(void* client, int request, const char* body) = nullptr;
};
extern RvzClientOps RvzClientLink;
// The operations over the roziVOZ client connection of net/ (one connection of its pool per exchange).
// They fill a table of the exchange's own, so that the exchange may run on another thread than the
// one that owns the main window's table (RvzVarDef_MainTable).
RvzClientOps RvzClientNetOps();
// What the last exchange over those operations read (nothing after one that could not connect)
// becomes the main window's table. On the thread that owns that table, once the exchange ended.
void TakeRoziVozServerDefinitions();

// The exchange itself, on the calling thread (a worker: it waits for the server up to 3 s to connect
// and 1 s per request). 1 when at least one request got a valid reply. The result text (null allowed) gets the last server
// reply (only into buffers longer than 40) or the error, always terminated within resultSize.
int ReadRoziVozServerDefinitions(const uint8_t ip[4], int port, char* result, int resultSize);
