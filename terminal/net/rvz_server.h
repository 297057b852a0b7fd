// rvz_server.h — the data side and the request handling of the terminal's roziVOZ server: sessions that
// remote clients open, data-acquisition lists of display variables sampled on a cycle, and the HTTP/1.1
// answers to the REST resources under "/rvz" (JSON), the status page and CORS pre-flight requests.
// The program opens no listener: bytes are handed to RVZsrv_OnReceive by a transport, and the answer
// blocks are queued on the connection's transmit queue.
#pragma once
#include <cstdint>

#include "terminal/net/web_server.h"

constexpr int RVZ_SESSIONS = 4, RVZ_DAQ_LISTS = 4, RVZ_DAQ_ITEMS = 32, RVZ_MAM_ITEMS = 19, RVZ_TREND_SAMPLES = 96,
              RVZ_SRV_CONNECTIONS = 4, RVZ_REQUEST_SIZE = 2048, RVZ_ANSWER_SIZE = 16384;
constexpr int RVZ_SESSION_IDLE_MS = 600000;   // a session without requests for 10 minutes is released

struct RvzSession {
  int32_t id;           // place + 1 while in use, 0 free
  int32_t serverClass;
  char type[40];
  char serial[40];
  int64_t stopwatch;    // opened or started waiting for events
  int64_t lastRequest;  // the last request that named the session
};

struct RvzDaqItem {
  int32_t var;          // -1 unknown name
  int32_t valueType;    // 0 none, 1 integer, 2 float, 3 text
  uint32_t value;       // integer, float bits, or offset+1 into the text area (0 = empty text)
};
struct RvzMamItem {
  int32_t var;
  int32_t valueType;
  uint32_t minimum, sum, maximum;
};

struct RvzDaqList {
  int32_t sessionId;    // owner while in use; -1 released; 0 never used
  char name[40];
  int32_t type;         // 0 variables, 1 MAM, 2 mailboxes, 3 trend
  int32_t cycle;        // ms; 0 or less counts as 500
  int64_t stopwatch;
  int32_t due;
  int32_t count;
  int32_t sampled;
  int32_t clientMark;
  int32_t busy;
  RvzDaqItem items[RVZ_DAQ_ITEMS];
  int32_t mamSamples;
  RvzMamItem mam[RVZ_MAM_ITEMS];
  int32_t trendVar, trendType, trendPos;
  uint32_t trend[RVZ_TREND_SAMPLES];
  char text[4095];
  int32_t textUsed;
};

struct RvzSrvConnection {
  uint8_t state;        // 0 free, 1 receiving, 2 head complete, 4 waiting for events, 5 answer queued, 6 sent
  uint8_t keepAlive;
  uint8_t clientIp[4];
  RvzSession* session;
  char path[512];
  uint32_t pathCode;
  const char* pathRest;
  char queries[256];
  int32_t queryCount;
  int32_t method;
  uint32_t acceptFlags;
  uint8_t connectionOption;
  int32_t answerLength;
  int64_t stopwatch;
  int32_t eventCode;    // -1 none, 0 due, else a status index
  char errorText[256];  // the first error of a request, whole
  char request[RVZ_REQUEST_SIZE + 1];
  int32_t requestLength;
  int32_t parsed;
  const char* body;
  uint32_t contentType;
  int32_t contentLength;
  char answer[RVZ_ANSWER_SIZE];
  HttpTxFifo fifo;
  int socket;
  int32_t requestsLogged;
};

// Data side
void RVZsrv_Init();
void RVZsrv_Cycle();
RvzDaqList* RVZsrv_AllocDaqList(int clientMark);
void RVZsrv_FreeDaqList(RvzDaqList* list);
RvzDaqList* RVZsrv_FindDaqList(int sessionId, int unused, const char* name);
int  RVZsrv_DaqCapacity(int type);
int  RVZsrv_DaqItemVar(const RvzDaqList* list, int n);
void RVZsrv_SampleDaqList(RvzDaqList* list);
void RVZsrv_CheckEventWait(RvzSrvConnection* conn);
int  RVZsrv_ReadDaqValue(int var, int unused, int clientMark, int32_t out[2]);
const char* RVZsrv_DaqText(const RvzDaqList* list, uint32_t value);   // a text sample's characters
RvzDaqList* RVZsrv_DaqList(int n);     // 0..3
RvzSession* RVZsrv_Session(int n);     // 0..3
RvzSrvConnection* RVZsrv_Connection(int n);   // 0..3

// Request handling
void RVZsrv_ResetConnection(RvzSrvConnection* conn, const uint8_t clientIp[4]);
void RVZsrv_OnReceive(RvzSrvConnection* conn, const char* bytes, int n);
int  RVZsrv_ParseRequestHead(RvzSrvConnection* conn, const char* head, int n);
uint32_t Rvz_ParsePath(const char** cursor);
int  RVZsrv_DaqTypeOfPath(uint32_t code);
int  RVZsrv_FindVariable(const char* name);
void RVZsrv_SendServerEvent(RvzSrvConnection* conn);
const char* RVZsrv_ErrorBuffer(int n);   // 0 the first error, 1 the latest
