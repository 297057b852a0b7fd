// rozivoz.h — the terminal's part in roziVOZ, where displays, loggers and keypads exchange variables
// with a server over HTTP/1.1 and JSON: the definition tables of remote variables and mailboxes with
// their list and meta-data bodies, the discovery datagrams, the periodic client RVZcli (stepped from
// the variable update), and the data side of a server (sessions, data-acquisition lists sampled from
// display variables). The request handling of the server is in rvz_server.h, the client's connection
// in rvz_connection.h.
#pragma once
#include <cstdint>

#include "terminal/net/rvz_connection.h"

constexpr int RVZ_LIVE_DEFS = 256, RVZ_MAIN_DEFS = 1024;
constexpr uint16_t RVZ_DISCOVERY_PORT = 51234;

// RvzPathCode of the four client requests.
constexpr uint32_t RVZ_PATH_VAR_LIST = 0x300301, RVZ_PATH_MAILBOX_LIST = 0x310301, RVZ_PATH_VAR_META = 0x320301,
                   RVZ_PATH_MAILBOX_META = 0x330301;

// A variable or mailbox offered by a server.
struct RvzVarDef {
  char name[40];
  int32_t valueType;   // expression value type, 0 not given
  int32_t kind;        // 0 free, 1 variable, 2 mailbox
  int32_t marks;       // assignment window: bit 0 connect, bit 1 disconnect, bit 4 name taken elsewhere
  char comment[80];
  char unit[20];
  char symbol[20];
  char tags[20];
  float rangeMin, rangeMax, factor, offset;
  float thresholds[5];
};
constexpr int RVZ_MARK_CONNECT = 1, RVZ_MARK_DISCONNECT = 2, RVZ_MARK_TAKEN = 16;

// RvzServerClass: 1 Logger, 2 Display, 3 Keypad, 0 other.
struct RvzServerInfo {
  uint8_t address[4];
  uint16_t port;
  int32_t serverClass;
  char type[40];
  char serial[20];
  char name[40];
  int32_t preferred;
};

struct RvzDaqList;

// RvzClientState
constexpr int RVZCLI_PASSIVE = 0, RVZCLI_START_DISCOVERY = 1, RVZCLI_DISCOVERING = 2, RVZCLI_DISCOVERY_END = 3,
              RVZCLI_CONNECTING = 4, RVZCLI_LIST_VARS = 5, RVZCLI_LIST_MBOXES = 6, RVZCLI_READ_VAR_META = 7,
              RVZCLI_READ_MBOX_META = 8, RVZCLI_ERROR = 16;

struct RvzClient {
  int32_t state;
  int64_t stopwatch;
  int32_t repeat;
  RvzConnection* conn;
  RvzDaqList* daq;
  RvzServerInfo servers[4];
  int32_t serverCount;
  int discoverySocket;   // -1 none
  char path[80];
  int32_t sessionId;
  int32_t requestsSent;    // discovery datagrams sent so far
  int32_t answered[4];     // the latest of them that each discovered server answered
  int32_t namesItself[4];  // its reply named the address it came from
  int32_t portsDiffer[4];  // its replies named different ports
  int32_t unreachable;     // the server could not be reached; reported once until it answers again
};

// Definition tables
RvzVarDef* RvzVarDef_MainTable();   // the main window's 1024
RvzVarDef* RvzVarDef_LiveTable();   // the live client's 256
int RvzVarDef_ParseList(const char* content, int length, int kind, int capacity, RvzVarDef* table, int flags);
int RvzVarDef_ParseMeta(const char* content, int length, int kind, int n, RvzVarDef* table);
int RvzVarDef_WriteList(char* buffer, int size, int kind, int n, const RvzVarDef* table);
RvzVarDef* RvzVarDef_Find(RvzVarDef* table, int n, const char* name, int kind);
int RvzVarDef_ValueType(const RvzVarDef* def);
RvzVarDef* FindRvzVarDefByName(const char* name);
RvzVarDef* FindLiveRvzVarDefByName(const char* name);
void ClearRvzVarDefs();
const char* Rvz_PathText(uint32_t code, char* buffer, int size);

// Client
RvzClient* RVZcli_Client();
void RVZcli_Start();
void RVZcli();                      // one step of the client record
void RVZcli_Step(RvzClient* client);
const char* RVZcli_StateName(int state);
int RVZcli_OpenDiscoverySocket(RvzClient* client);
int RVZcli_SendDiscovery(RvzClient* client);
// Waits up to waitMs for replies, then takes every datagram waiting (at most 256); the number recorded.
int RVZcli_ReceiveReplies(RvzClient* client, int waitMs);
// Evaluates one reply datagram that came from `source` (the sender's address); 1 when recorded. A
// server is recorded once per source address and reached there; the replies of one source never take
// the places of others. A server already known is noted as having answered the latest request. With
// all 4 places taken, a new server takes the place of one that has missed a whole round of requests,
// or, when its reply names the address it came from, of one whose reply did not.
int RVZcli_ParseServerReply(RvzClient* client, const char* datagram, int length, const uint8_t source[4]);
// The server the client connects to at the end of the discovery: the only one whose reply named its
// own address (and one port only), or the only one found at all; -1 when that leaves a choice.
int RVZcli_ChosenServer(const RvzClient* client);
void RVZcli_ConnectServer(RvzClient* client, const uint8_t address[4], uint16_t port);
// Where the discovery goes (tests aim it at a loopback port; default 255.255.255.255:51234).
void RVZcli_SetDiscoveryTarget(const uint8_t address[4], uint16_t port);
int  RVZcli_DiscoveryDatagram(char* buffer, int size, int serial);

// Server data side
void RVZsrv_Init();
void RVZsrv_Cycle();
int  RVZsrv_ReadDaqValue(int var, int unused, int clientMark, int32_t out[2]);
void RVZsrv_Trace(uint32_t kind, const char* text);
void RVZsrv_ClearClientData();   // the live table and the client record

// The services the terminal core calls under their earlier names.
void RVZ_Init();
void RVZ_ClientRestart();
void RVZ_ServeDaq();
// The value the client holds for display variable n: 1 with type (script type word) and the 32-bit
// payload or text filled, 0 when it has none.
int  RVZ_GetVariableValue(int n, int32_t* type, uint32_t* payload, const char** text);
