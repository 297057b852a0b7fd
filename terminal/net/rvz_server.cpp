#include "terminal/net/rvz_server.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/terminal_constants.h"
#include "terminal/net/udp_channels.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/http_request.h"
#include "terminal/net/json_text.h"
#include "terminal/net/net_helpers.h"
#include "terminal/net/rozivoz.h"
#include "terminal/net/web_server.h"
#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/bios.h"

namespace {

constexpr int ST_OK = 0, ST_BAD_REQUEST = 7, ST_NOT_FOUND = 10, ST_INTERNAL = 11, ST_NOT_IMPLEMENTED = 12,
              ST_NO_STORAGE = 16, ST_WAIT = 17;
constexpr uint32_t CT_TEXT_PLAIN = 0x2, CT_HTML_LATIN1 = 0x4, CT_FORM = 0x1000, CT_JSON = 0x2000,
                   CT_MULTIPART = 0x10000;

RvzSession sessions[RVZ_SESSIONS];
RvzDaqList lists[RVZ_DAQ_LISTS];
RvzSrvConnection conns[RVZ_SRV_CONNECTIONS];
char errorBuffers[2][256];

struct Peaks {
  int connections, sessions, sessionLists, clientLists, daqItems, mamItems, trendSamples, answer;
} peaks;

struct PathToken {
  const char* text;
  uint8_t value;
};
const PathToken pathTokens[] = {
    {"/rvz", 1},           {"/KLV", 2},           {"/system_information", 2}, {"/variables", 3},
    {"/events", 4},        {"/forms", 5},         {"/client_config", 6},      {"/client_states", 7},
    {"/files", 8},         {"/info", 81},         {"/server_info", 32},       {"/client_address", 33},
    {"/client_event", 34}, {"/current_time", 35}, {"/storage_info", 36},      {"/session_id", 37},
    {"/interface_statistic", 38}, {"/client_firmware", 39}, {"/server_event", 64}, {"/var_list", 48},
    {"/mailbox_list", 49}, {"/var_meta", 50},     {"/mailbox_meta", 51},      {"/var_value", 52},
    {"/mailbox_value", 53}, {"/mam_values", 54},  {"/daq_list", 55},          {"/mam_daq_list", 56},
    {"/mailbox_daq_list", 57}, {"/daq_trend", 58},
};

constexpr uint32_t P_SERVER_INFO = 0x200201, P_CLIENT_ADDRESS = 0x210201, P_CLIENT_EVENT = 0x220201,
                   P_EVENTS_CLIENT_EVENT = 0x220401, P_CURRENT_TIME = 0x230201, P_STORAGE_INFO = 0x240201,
                   P_SESSION_ID = 0x250201, P_INTERFACE_STAT = 0x260201, P_CLIENT_FIRMWARE = 0x270201,
                   P_CONFIG_FILES = 0x080601, P_CONFIG_INFO = 0x510601, P_SERVER_EVENT = 0x400401;

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

const char* StringSlotText(int var) {
  for (int i = 0; i < MAX_VAR_STRING_SLOTS; ++i) {
    const VarStringSlot* s = VAR_GetStringSlot(i);
    if (s && s->varNr == var) return s->text;
  }
  return nullptr;
}

void RecordError(RvzSrvConnection* conn, const char* text) {
  char* target = errorBuffers[0][0] ? errorBuffers[1] : errorBuffers[0];
  std::snprintf(target, sizeof errorBuffers[0], "%s", text);
  if (conn && !conn->errorText[0]) std::snprintf(conn->errorText, sizeof conn->errorText, "%s", text);
}

int ErrMissingKey(RvzSrvConnection* conn, const char* key) {
  char t[256];
  std::snprintf(t, sizeof t, "JSON-Parser: missing key '%s'", key);
  RecordError(conn, t);
  return ST_BAD_REQUEST;
}
int ErrNeedSession(RvzSrvConnection* conn, const char* what) {
  char t[256];
  std::snprintf(t, sizeof t, "Need a session-ID for '%s'", what);
  RecordError(conn, t);
  return ST_BAD_REQUEST;
}
int ErrNoResources(RvzSrvConnection* conn, const char* what) {
  char t[256];
  std::snprintf(t, sizeof t, "Running out of resources (%s)", what);
  RecordError(conn, t);
  return ST_NO_STORAGE;
}

}  // namespace

// ---- data side ----

RvzDaqList* RVZsrv_DaqList(int n) { return n >= 0 && n < RVZ_DAQ_LISTS ? &lists[n] : nullptr; }
RvzSession* RVZsrv_Session(int n) { return n >= 0 && n < RVZ_SESSIONS ? &sessions[n] : nullptr; }
RvzSrvConnection* RVZsrv_Connection(int n) { return n >= 0 && n < RVZ_SRV_CONNECTIONS ? &conns[n] : nullptr; }
const char* RVZsrv_ErrorBuffer(int n) { return n == 0 ? errorBuffers[0] : errorBuffers[1]; }

void RVZsrv_Init() {
  std::memset(lists, 0, sizeof lists);
  std::memset(sessions, 0, sizeof sessions);
  std::memset(&peaks, 0, sizeof peaks);
  std::memset(errorBuffers, 0, sizeof errorBuffers);
  for (RvzSrvConnection& c : conns) {
    std::memset(&c, 0, sizeof c);
    c.socket = -1;
    c.eventCode = -1;
  }
  RVZsrv_ClearClientData();
}

RvzDaqList* RVZsrv_AllocDaqList(int mark) {
  for (int i = 0; i < RVZ_DAQ_LISTS; ++i) {
    RvzDaqList& l = lists[i];
    if (l.sessionId > 0) continue;
    std::memset(&l, 0, sizeof l);
    l.clientMark = mark;
    int& peak = mark == 1 ? peaks.clientLists : peaks.sessionLists;
    if (peak < i + 1) peak = i + 1;
    TIM_StopwatchStart(&l.stopwatch);
    return &l;
  }
  return nullptr;
}

void RVZsrv_FreeDaqList(RvzDaqList* list) {
  for (RvzDaqList& l : lists)
    if (&l == list) l.sessionId = -1;
}

RvzDaqList* RVZsrv_FindDaqList(int sessionId, int, const char* name) {
  for (RvzDaqList& l : lists)
    if (l.sessionId == sessionId && (!name || std::strcmp(l.name, name) == 0)) return &l;
  return nullptr;
}

int RVZsrv_DaqCapacity(int type) {
  return type == 0 || type == 2 ? RVZ_DAQ_ITEMS : type == 1 ? RVZ_MAM_ITEMS : type == 3 ? RVZ_TREND_SAMPLES : 0;
}

int RVZsrv_DaqItemVar(const RvzDaqList* l, int n) {
  if (!l || n < 0) return -1;
  if ((l->type == 0 || l->type == 2) && n < RVZ_DAQ_ITEMS) return l->items[n].var;
  if (l->type == 1 && n < RVZ_MAM_ITEMS) return l->mam[n].var;
  if (l->type == 3 && n == 0) return l->trendVar;
  return -1;
}

const char* RVZsrv_DaqText(const RvzDaqList* l, uint32_t value) {
  if (!l || value == 0 || value > sizeof l->text) return "";
  return l->text + (value - 1);
}

void RVZsrv_SampleDaqList(RvzDaqList* l) {
  if (!l) return;
  l->sampled = 0;
  int cap = RVZsrv_DaqCapacity(l->type);
  int n = l->count < cap ? l->count : cap;
  if (l->type == 3) n = l->count < 1 ? l->count : 1;
  if (l->type == 1 && l->mamSamples < 0) l->mamSamples = 0;
  l->textUsed = 0;
  for (int i = 0; i < n; ++i) {
    int e = RVZsrv_DaqItemVar(l, i);
    int32_t type = 0;
    uint32_t value = 0;
    const EEP_VarDef* d = e >= 0 && e < 255 ? VAR_GetDef(e) : nullptr;
    const VarVals* v = d ? VAR_GetVals(e) : nullptr;
    if (d && v) {
      int dt = d->dataType;
      if (dt >= 1 && dt <= 7) {
        type = 1;
        value = uint32_t(v->intValue);
      } else if (dt == 8) {
        type = 2;
        value = FloatBits(float(v->value));
      } else if (dt == 9) {
        type = 3;
        const char* s = StringSlotText(e);
        int room = int(sizeof l->text) - l->textUsed - 1;
        int len = s ? int(strnlen(s, 128)) : 0;
        if (len > room) len = room < 0 ? 0 : room;
        if (room >= 0) {
          std::memcpy(l->text + l->textUsed, s ? s : "", size_t(len));
          l->text[l->textUsed + len] = 0;
          value = uint32_t(l->textUsed + 1);
          l->textUsed += len + 1;
        }
      }
    }
    if (l->type == 0 || l->type == 2) {
      l->items[i].valueType = type;
      l->items[i].value = value;
    } else if (l->type == 1) {
      RvzMamItem& m = l->mam[i];
      m.valueType = type;
      if (type == 1 || type == 2) {
        if (l->mamSamples <= 0) {
          m.minimum = m.sum = m.maximum = value;
        } else if (type == 1) {
          int32_t x = int32_t(value);
          if (x < int32_t(m.minimum)) m.minimum = value;
          if (x > int32_t(m.maximum)) m.maximum = value;
          m.sum = uint32_t(int32_t(m.sum) + x);
        } else {
          float x = BitsFloat(value);
          if (x < BitsFloat(m.minimum)) m.minimum = value;
          if (x > BitsFloat(m.maximum)) m.maximum = value;
          m.sum = FloatBits(BitsFloat(m.sum) + x);
        }
      } else {
        m.minimum = m.sum = m.maximum = type == 3 ? value : 0;
      }
    } else if (l->type == 3) {
      if (l->trendPos < 0 || l->trendPos >= RVZ_TREND_SAMPLES) l->trendPos = 0;
      if (type == l->trendType && type >= 1 && type <= 3) {
        l->trend[l->trendPos] = value;
        l->trendPos = (l->trendPos + 1) % RVZ_TREND_SAMPLES;
      }
    }
  }
  if (l->type == 1) ++l->mamSamples;
  l->sampled = 1;
}

void RVZsrv_CheckEventWait(RvzSrvConnection* conn) {
  if (!conn->session) {
    conn->eventCode = 15;
    return;
  }
  if (TIM_StopwatchMs(&conn->stopwatch) >= 2000) {
    conn->eventCode = 0;
    return;
  }
  for (const RvzDaqList& l : lists)
    if (l.sessionId == conn->session->id && !l.clientMark && l.due) conn->eventCode = 0;
}

void RVZsrv_Cycle() {
  for (RvzDaqList& l : lists) {
    if (l.sessionId <= 0 || l.clientMark) continue;
    int period = l.cycle > 0 ? l.cycle : 500;
    if (TIM_StopwatchMs(&l.stopwatch) >= period) {
      l.due = 1;
      TIM_StopwatchStart(&l.stopwatch);
      if (!l.busy) RVZsrv_SampleDaqList(&l);
    }
  }
  // Only connections in use wait for events.
  for (RvzSrvConnection& c : conns)
    if (c.state == 4) RVZsrv_CheckEventWait(&c);
}

int RVZsrv_ReadDaqValue(int e, int, int mark, int32_t out[2]) {
  for (const RvzDaqList& l : lists) {
    if (!l.sampled || l.busy || l.clientMark != mark || l.sessionId < 0) continue;
    if (l.type == 0 || l.type == 2) {
      int n = l.count < RVZ_DAQ_ITEMS ? l.count : RVZ_DAQ_ITEMS;
      for (int i = 0; i < n; ++i)
        if (l.items[i].var == e) {
          out[0] = l.items[i].valueType;
          out[1] = int32_t(l.items[i].value);
          return 1;
        }
    } else if (l.type == 1) {
      int n = l.count < RVZ_MAM_ITEMS ? l.count : RVZ_MAM_ITEMS;
      for (int i = 0; i < n; ++i)
        if (l.mam[i].var == e) {
          out[0] = l.mam[i].valueType;
          out[1] = int32_t(l.mam[i].minimum);
          return 1;
        }
    }
  }
  return 0;
}

// ---- request handling ----

uint32_t Rvz_ParsePath(const char** cursor) {
  uint32_t code = 0;
  const char* p = *cursor;
  for (int shift = 0; shift < 32 && static_cast<unsigned char>(*p) > ' ';) {
    const PathToken* found = nullptr;
    for (const PathToken& t : pathTokens)
      if (std::strncmp(p, t.text, std::strlen(t.text)) == 0) {
        found = &t;
        break;
      }
    if (!found) break;
    code |= uint32_t(found->value) << shift;
    shift += 8;
    p += std::strlen(found->text);
  }
  *cursor = p;
  return code;
}

const char* Rvz_PathText(uint32_t code, char* buffer, int size) {
  char* cur = buffer;
  const char* end = buffer + size;
  if (size > 0) buffer[0] = 0;
  for (; code; code >>= 8) {
    uint8_t v = uint8_t(code & 0xFF);
    for (const PathToken& t : pathTokens)
      if (t.value == v) {
        STR_AppendString(&cur, end, t.text);
        break;
      }
  }
  return buffer;
}

int RVZsrv_DaqTypeOfPath(uint32_t code) {
  switch (code) {
    case 0x370301: return 0;
    case 0x380301: return 1;
    case 0x390301: return 2;
    case 0x3A0301: return 3;
    default: return -1;
  }
}

int RVZsrv_FindVariable(const char* name) {
  if (!name || !name[0]) return -1;
  for (int i = 0; i < 255; ++i) {
    const EEP_VarDef* d = VAR_GetDef(i);
    if (d && d->name[0] && std::strncmp(d->name, name, sizeof d->name) == 0) return i;
  }
  return -1;
}

void RVZsrv_ResetConnection(RvzSrvConnection* conn, const uint8_t ip[4]) {
  std::memset(conn, 0, sizeof *conn);
  conn->socket = -1;
  conn->eventCode = -1;
  if (ip) std::memcpy(conn->clientIp, ip, 4);
  for (int i = 0; i < RVZ_SRV_CONNECTIONS; ++i)
    if (&conns[i] == conn && peaks.connections < i + 1) peaks.connections = i + 1;
}

namespace {

void Queue(RvzSrvConnection* conn, const char* head, const char* body, int bodyLength) {
  std::memset(&conn->fifo, 0, sizeof conn->fifo);
  HttpSrv_TxFifoPush(&conn->fifo, head, -1);
  if (body && bodyLength > 0) HttpSrv_TxFifoPush(&conn->fifo, body, bodyLength);
  conn->state = 5;
}

// A refused request gets its short error page with a head of its own, so that the client is answered.
void ErrorPage(RvzSrvConnection* conn, int index) {
  if (index > 18) index = ST_INTERNAL;
  int n = std::snprintf(conn->answer, sizeof conn->answer, "<body><h1>%s</h1></body>", HttpSrv_StatusText(index));
  Queue(conn, HttpSrv_BuildErrorHead(index, n), conn->answer, n);
}

// One member name as a JSON string with its value as text into the parameters object.
void QueryToJson(const RvzSrvConnection* conn, char* buffer, int size) {
  char* cur = buffer;
  const char* end = buffer + size;
  STR_AppendChar(&cur, end, '{');
  const char* q = conn->queries;
  bool first = true;
  for (int i = 0; i < conn->queryCount && *q; ++i) {
    int len = int(std::strlen(q));
    if (cur + len + 4 < end - 2) {
      char name[256];
      const char* eq = std::strchr(q, '=');
      int nl = eq ? int(eq - q) : len;
      std::snprintf(name, sizeof name, "%.*s", nl, q);
      const char* value = eq ? eq + 1 : "";
      if (!first) STR_AppendChar(&cur, end, ',');
      first = false;
      JSON_WriteString(&cur, end - 1, name);
      STR_AppendChar(&cur, end, ':');
      if (value[0] == '[' || value[0] == '{') STR_AppendString(&cur, end - 1, value);
      else JSON_WriteString(&cur, end - 1, value);
    }
    q += len + 1;
  }
  STR_AppendChar(&cur, end, '}');
}

void ReleaseIdleSessions() {
  for (RvzSession& s : sessions) {
    if (!s.id || TIM_StopwatchMs(&s.lastRequest) < RVZ_SESSION_IDLE_MS) continue;
    for (RvzDaqList& l : lists)
      if (l.sessionId == s.id && !l.clientMark) RVZsrv_FreeDaqList(&l);
    for (RvzSrvConnection& c : conns)
      if (c.session == &s) c.session = nullptr;
    std::memset(&s, 0, sizeof s);
  }
}

int OpenSession(RvzSrvConnection* conn, const char* params, char** cur, const char* end) {
  int32_t cls = 0;
  char type[40] = {}, serial[40] = {};
  const char* v = JSON_FindKey(params, "Class", 0, nullptr);
  if (v) {
    char text[16] = {};
    const char* c = v;
    JSON_ReadString(&c, text, sizeof text, ceUnicode);
    cls = !std::strcmp(text, "Logger") ? 1 : !std::strcmp(text, "Display") ? 2 : !std::strcmp(text, "Keypad") ? 3 : 0;
  }
  if ((v = JSON_FindKey(params, "Type", 0, nullptr))) JSON_ReadString(&v, type, sizeof type, ceUnicode);
  if ((v = JSON_FindKey(params, "Serial", 0, nullptr))) JSON_ReadString(&v, serial, sizeof serial, ceUnicode);
  RvzSession* s = nullptr;
  for (RvzSession& x : sessions)
    if (x.id && x.serverClass == cls && !std::strcmp(x.type, type) && !std::strcmp(x.serial, serial)) s = &x;
  if (!s) ReleaseIdleSessions();
  for (int i = 0; i < RVZ_SESSIONS && !s; ++i)
    if (!sessions[i].id) {
      s = &sessions[i];
      if (peaks.sessions < i + 1) peaks.sessions = i + 1;
    }
  if (!s) return ErrNoResources(conn, "Sessions");
  s->serverClass = cls;
  std::memcpy(s->type, type, sizeof type);
  std::memcpy(s->serial, serial, sizeof serial);
  s->id = int32_t(s - sessions) + 1;
  TIM_StopwatchStart(&s->stopwatch);
  TIM_StopwatchStart(&s->lastRequest);
  conn->session = s;
  STR_AppendPrintf(cur, end, "{\"SessionId\":%d}", int(s->id));
  return ST_OK;
}

bool ListsVariable(const EEP_VarDef* d, int kind) {
  int ch = d->channel;
  bool varChannel = ch == 30 || ch == 32 || ch == 33 || (ch >= 10 && ch <= 19) || (ch >= 150 && ch <= 199);
  return kind == 1 ? varChannel : ch == 255;
}

int WriteVarList(int kind, char** cur, const char* end) {
  STR_AppendString(cur, end, "{\"VarList\":[");
  bool first = true;
  for (int i = 0; i < 255 && end - *cur > 45; ++i) {
    const EEP_VarDef* d = VAR_GetDef(i);
    if (!d) break;
    unsigned char c0 = static_cast<unsigned char>(d->name[0]);
    if (c0 == 0 || c0 >= 0x80) break;
    if (!ListsVariable(d, kind)) continue;
    if (!first) STR_AppendChar(cur, end, ',');
    first = false;
    char name[sizeof d->name + 1];
    std::snprintf(name, sizeof name, "%.*s", int(sizeof d->name), d->name);
    JSON_WriteString(cur, end - 4, name);
  }
  STR_AppendString(cur, end, "]}");
  return ST_OK;
}

// Reads the next name of an array or indexed member list; false at its end.
struct NameWalker {
  const char* params;
  const char* key;
  const char* c;
  bool array;
  int32_t index;
  bool indexed;
  bool first = true;
  bool Next(char* name, int size) {
    name[0] = 0;
    if (first) {
      first = false;
      JSON_ReadString(&c, name, size, ceUnicode);
      return true;
    }
    if (indexed) {
      int32_t next = index + 1;
      const char* v = JSON_FindKey(params, key, 3, &next);
      if (!v || next != index + 1) return false;
      index = next;
      JSON_ReadString(&v, name, size, ceUnicode);
      return true;
    }
    if (!array) return false;
    char ch = JSON_SkipBlanks(&c);
    if (ch != ',') return false;
    ++c;
    JSON_ReadString(&c, name, size, ceUnicode);
    return true;
  }
};

bool StartWalk(NameWalker* w, const char* params, const char* key) {
  w->params = params;
  w->key = key;
  w->index = -1;
  w->c = JSON_FindKey(params, key, 3, &w->index);
  if (!w->c) return false;
  w->indexed = w->index >= 0;
  w->array = JSON_AcceptChar(&w->c, '[') != 0;
  return true;
}

int WriteMetaData(RvzSrvConnection*, const char* params, char** cur, const char* end) {
  NameWalker w;
  if (!StartWalk(&w, params, "VarList")) return ST_OK;
  STR_AppendString(cur, end, "{\"MetaData\":[");
  char name[40];
  bool first = true;
  while (end - *cur > 240 && w.Next(name, sizeof name)) {
    if (!first) STR_AppendChar(cur, end, ',');
    first = false;
    int e = RVZsrv_FindVariable(name);
    const EEP_VarDef* d = e >= 0 ? VAR_GetDef(e) : nullptr;
    if (!d) {
      STR_AppendString(cur, end, "{}");
      continue;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*s", int(sizeof d->name), d->name);
    STR_AppendString(cur, end, "{\"Name\":");
    JSON_WriteString(cur, end - 4, text);
    if (d->unit[0]) {
      std::snprintf(text, sizeof text, "%.*s", int(sizeof d->unit), d->unit);
      STR_AppendString(cur, end, ",\"Unit\":");
      JSON_WriteString(cur, end - 4, text);
    }
    STR_AppendChar(cur, end, '}');
  }
  STR_AppendString(cur, end, "]}");
  return ST_OK;
}

void WriteValue(int e, char** cur, const char* end) {
  const EEP_VarDef* d = e >= 0 && e < 255 ? VAR_GetDef(e) : nullptr;
  const VarVals* v = d ? VAR_GetVals(e) : nullptr;
  if (!d || !v) {
    STR_AppendString(cur, end, "null");
    return;
  }
  int dt = d->dataType;
  if (dt == 1) STR_AppendString(cur, end, v->intValue ? "true" : "false");
  else if (dt >= 2 && dt <= 6) STR_AppendPrintf(cur, end, "%ld", long(v->intValue));
  else if (dt == 7) STR_AppendPrintf(cur, end, "%lu", static_cast<unsigned long>(uint32_t(v->intValue)));
  else if (dt == 8) STR_AppendPrintf(cur, end, "%g", v->value);
  else if (dt == 9) {
    const char* s = StringSlotText(e);
    JSON_WriteString(cur, end - 4, s ? s : "");
  } else STR_AppendString(cur, end, "null");
}

int WriteValues(RvzSrvConnection* conn, const char* params, char** cur, const char* end) {
  NameWalker w;
  if (!StartWalk(&w, params, "GetList")) return ErrMissingKey(conn, "GetList");
  bool mam = conn->pathCode == 0x360301;
  STR_AppendString(cur, end, "{\"Data\":[");
  char name[40];
  bool first = true;
  while (end - *cur > 240 && w.Next(name, sizeof name)) {
    if (!first) STR_AppendChar(cur, end, ',');
    first = false;
    int e = RVZsrv_FindVariable(name);
    if (e < 0) {
      STR_AppendString(cur, end, "null");
    } else if (mam) {
      STR_AppendChar(cur, end, '[');
      for (int k = 0; k < 3; ++k) {
        if (k) STR_AppendChar(cur, end, ',');
        WriteValue(e, cur, end);
      }
      STR_AppendChar(cur, end, ']');
    } else {
      WriteValue(e, cur, end);
    }
  }
  STR_AppendString(cur, end, "]}");
  return ST_OK;
}

void PathOf(const RvzSrvConnection* conn, char* buffer, int size) { Rvz_PathText(conn->pathCode, buffer, size); }

int ReadName(const char* params, char* name, int size, bool arrayAllowed) {
  const char* v = JSON_FindKey(params, "Name", 0, nullptr);
  if (!v) return -1;
  if (arrayAllowed) JSON_AcceptChar(&v, '[');
  JSON_ReadString(&v, name, size, ceUnicode);
  return int(std::strlen(name));
}

int PutDaqList(RvzSrvConnection* conn, const char* params, char** cur, const char* end) {
  int type = RVZsrv_DaqTypeOfPath(conn->pathCode);
  if (type < 0) return ST_BAD_REQUEST;
  if (!conn->session) return ErrNeedSession(conn, "DAQs");
  char name[40] = {};
  int n = ReadName(params, name, sizeof name, false);
  if (n < 0) return ErrMissingKey(conn, "Name");
  if (n == 0) return ST_OK;
  RvzDaqList* l = RVZsrv_FindDaqList(conn->session->id, 0, name);
  if (l && l->type != type) {
    char path[96], t[256];
    PathOf(conn, path, sizeof path);
    std::snprintf(t, sizeof t, "PUT %s: '%s' already exists with a different type (%d) !", path, name, int(l->type));
    RecordError(conn, t);
    return ST_BAD_REQUEST;
  }
  if (!l) {
    l = RVZsrv_AllocDaqList(0);
    if (!l) return ErrNoResources(conn, "DAQs");
    l->sessionId = conn->session->id;
    std::memcpy(l->name, name, sizeof name);
    l->cycle = 500;
    l->type = type;
  }
  const char* v = JSON_FindKey(params, "Cycle", 0, nullptr);
  if (v) l->cycle = JSON_ReadInt(v, l->cycle);
  if (type <= 2) {
    v = JSON_FindKey(params, "DaqList", 0, nullptr);
    if (!v) return ErrMissingKey(conn, "DaqList");
    l->count = 0;
    int cap = RVZsrv_DaqCapacity(type);
    bool array = JSON_AcceptChar(&v, '[') != 0;
    for (;;) {
      if (JSON_SkipBlanks(&v) == ']') break;
      char item[40] = {};
      if (JSON_ReadString(&v, item, sizeof item, ceUnicode) <= 0) break;
      if (l->count < cap) {
        int e = RVZsrv_FindVariable(item);
        if (type == 1) l->mam[l->count].var = e;
        else l->items[l->count].var = e;
        ++l->count;
      }
      if (!array || !JSON_AcceptChar(&v, ',')) break;
    }
    int& peak = type == 1 ? peaks.mamItems : peaks.daqItems;
    if (peak < l->count) peak = l->count;
    l->mamSamples = 0;
    TIM_StopwatchStart(&l->stopwatch);
  } else {
    char item[40] = {};
    v = JSON_FindKey(params, "VarName", 0, nullptr);
    if (v) JSON_ReadString(&v, item, sizeof item, ceUnicode);
    l->trendVar = v ? RVZsrv_FindVariable(item) : -1;
    l->count = 1;
  }
  STR_AppendPrintf(cur, end, "{\"Cycle\":%d}\r\n", int(l->cycle));
  return ST_OK;
}

void SelectSessionById(RvzSrvConnection* conn, int32_t id) {
  if (id >= 1 && id <= RVZ_SESSIONS && sessions[id - 1].id == id) conn->session = &sessions[id - 1];
}

int GetDaqList(RvzSrvConnection* conn, const char* params, char** cur, const char* end) {
  const char* v = JSON_FindKey(params, "SessionId", 0, nullptr);
  if (v) SelectSessionById(conn, JSON_ReadInt(v, 0));
  if (!conn->session) return ErrNeedSession(conn, "DAQs");
  char name[40] = {};
  if (ReadName(params, name, sizeof name, true) < 0) return ErrMissingKey(conn, "Name");
  RvzDaqList* l = RVZsrv_FindDaqList(conn->session->id, 0, name);
  if (!l) {
    STR_AppendString(cur, end, "{ }");
    return ST_OK;
  }
  STR_AppendString(cur, end, "{\"Name\":");
  JSON_WriteString(cur, end - 4, l->name);
  if (l->cycle > 0) STR_AppendPrintf(cur, end, ",\"Cycle\":%d", int(l->cycle));
  STR_AppendString(cur, end, ",\"DaqList\":[");
  int cap = RVZsrv_DaqCapacity(l->type);
  int n = l->count < cap ? l->count : cap;
  bool first = true;
  for (int i = 0; i < n; ++i) {
    int e = RVZsrv_DaqItemVar(l, i);
    const EEP_VarDef* d = e >= 0 && e < 255 ? VAR_GetDef(e) : nullptr;
    if (!d) continue;
    if (!first) STR_AppendChar(cur, end, ',');
    first = false;
    char text[48];
    std::snprintf(text, sizeof text, "%.*s", int(sizeof d->name), d->name);
    JSON_WriteString(cur, end - 4, text);
  }
  STR_AppendString(cur, end, "]}");
  return ST_OK;
}

int DeleteDaqList(RvzSrvConnection* conn, const char* params, char**, const char*) {
  if (!conn->session) return ErrNeedSession(conn, "DAQs");
  char name[40] = {};
  int n = ReadName(params, name, sizeof name, false);
  if (n < 0) return ErrMissingKey(conn, "Name");
  if (n == 0) return ST_OK;
  char path[96], t[256];
  PathOf(conn, path, sizeof path);
  RvzDaqList* l = RVZsrv_FindDaqList(conn->session->id, 0, name);
  if (!l) {
    std::snprintf(t, sizeof t, "%s%s : Object '%s' not found.", HttpSrv_KeywordName(conn->method, HttpMethods), path,
                  name);
    RecordError(conn, t);
    return ST_NOT_FOUND;
  }
  if (l->type == RVZsrv_DaqTypeOfPath(conn->pathCode)) {
    RVZsrv_FreeDaqList(l);
    return ST_OK;
  }
  std::snprintf(t, sizeof t, "DELETE %s: '%s' exists, but has a different type (%d) !", path, name, int(l->type));
  RecordError(conn, t);
  return ST_BAD_REQUEST;
}

int StartServerEvents(RvzSrvConnection* conn) {
  if (!conn->session) return ErrNeedSession(conn, "ServerEvents");
  conn->state = 4;
  conn->eventCode = -1;
  TIM_StopwatchStart(&conn->stopwatch);
  TIM_StopwatchStart(&conn->session->stopwatch);
  return ST_WAIT;
}

void AppendValue(char** cur, const char* end, const RvzDaqList* l, int32_t type, uint32_t value) {
  if (type == 1) STR_AppendPrintf(cur, end, "%d", int(int32_t(value)));
  else if (type == 2) STR_AppendPrintf(cur, end, "%g", double(BitsFloat(value)));
  else if (type == 3) JSON_WriteString(cur, end - 4, RVZsrv_DaqText(l, value));
  else STR_AppendString(cur, end, "null");
}

void WriteDataLists(RvzSrvConnection* conn, char** cur, const char* end) {
  STR_AppendString(cur, end, "{\r\n");
  bool any = false;
  for (RvzDaqList& l : lists) {
    if (!conn->session || l.sessionId != conn->session->id || l.clientMark) continue;
    l.busy = 1;
    if (l.sampled && l.due) {
      STR_AppendString(cur, end, any ? "," : "\r\n\"DataLists\": {");
      any = true;
      STR_AppendString(cur, end, "\r\n   ");
      JSON_WriteString(cur, end - 4, l.name);
      STR_AppendString(cur, end, ":[");
      if (l.type == 0 || l.type == 2) {
        for (int i = 0; i < l.count && i < RVZ_DAQ_ITEMS; ++i) {
          if (i) STR_AppendChar(cur, end, ',');
          AppendValue(cur, end, &l, l.items[i].valueType, l.items[i].value);
        }
      } else if (l.type == 1) {
        for (int i = 0; i < l.count && i < RVZ_MAM_ITEMS; ++i) {
          const RvzMamItem& m = l.mam[i];
          uint32_t mean = m.sum;
          if (l.mamSamples > 1) {
            if (m.valueType == 1) mean = uint32_t(int32_t(m.sum) / l.mamSamples);
            else if (m.valueType == 2) mean = FloatBits(BitsFloat(m.sum) / float(l.mamSamples));
          }
          if (i) STR_AppendChar(cur, end, ',');
          STR_AppendChar(cur, end, '[');
          AppendValue(cur, end, &l, m.valueType, m.minimum);
          STR_AppendChar(cur, end, ',');
          AppendValue(cur, end, &l, m.valueType, mean);
          STR_AppendChar(cur, end, ',');
          AppendValue(cur, end, &l, m.valueType, m.maximum);
          STR_AppendChar(cur, end, ']');
        }
        l.mamSamples = 0;
      }
      STR_AppendChar(cur, end, ']');
      l.due = 0;
    }
    l.busy = 0;
  }
  if (any) STR_AppendString(cur, end, "\r\n  }");
  STR_AppendString(cur, end, "\r\n}");
}

bool HasHeader(const RvzSrvConnection* conn, const char* name) {
  int headLength = conn->body ? int(conn->body - conn->request) : conn->requestLength;
  return HttpSrv_FindHeaderValue(name, conn->request, headLength) != nullptr;
}

void Answer(RvzSrvConnection* conn, int result, uint32_t contentType) {
  if (result == ST_WAIT) {
    conn->state = 4;
    return;
  }
  const char* body = conn->answer;
  int length;
  if (result != ST_OK) {
    std::snprintf(conn->answer, sizeof conn->answer, "%s", conn->errorText);
    contentType = CT_TEXT_PLAIN;
  }
  length = int(strnlen(conn->answer, sizeof conn->answer));
  if (result == ST_OK && length > peaks.answer) peaks.answer = length;
  // Only the read-only JSON answers may be read by pages of other origins, and only when asked.
  const char* extra = nullptr;
  if (result == ST_OK && conn->method == 0 && contentType == CT_JSON && HasHeader(conn, "Origin"))
    extra = "Access-Control-Allow-Origin: *\r\n";
  conn->answerLength = length;
  Queue(conn, HttpSrv_BuildResponseHead(result, extra, contentType, length), body, length);
}

// The terminal's clock, as its web pages show it; read first when nothing has read it yet (a
// terminal whose main task has not run, or the request handling alone).
const BIOS_RtcTime& TerminalClock() {
  if (BIOS_Clock.year == 0) BIOS_ReadRtc(1);
  return BIOS_Clock;
}

// The address and port of the terminal's web server, as a browser reaches it: the address it is
// bound to, or the PC's own address when it serves on every address (127.0.0.1 without one).
void AppendWebServerLink(char** cur, const char* end) {
  uint8_t a[4] = {127, 0, 0, 1};
  const char* bound = HttpSrv_GetBindAddress();
  const char* p = bound;
  uint8_t parsed[4];
  if (bound && *bound && strcmp(bound, "*") != 0 && IP_ParseAddress(&p, parsed) == 4 && !*p) {
    memcpy(a, parsed, 4);
  } else if (HttpServer* s = HttpSrv_Server(); s && s->ownAddress) {
    memcpy(a, &s->ownAddress, 4);
  }
  char url[40];
  unsigned port = HttpSrv_ServedPort();
  if (port == 80) snprintf(url, sizeof url, "http://%d.%d.%d.%d/", a[0], a[1], a[2], a[3]);
  else snprintf(url, sizeof url, "http://%d.%d.%d.%d:%u/", a[0], a[1], a[2], a[3], port);
  STR_AppendPrintf(cur, end, "To configure the device, use the <b>web</b> server at <a href=\"%s\">%s</a>.", url, url);
}

int StatusPage(RvzSrvConnection*, char** cur, const char* end) {
  const BIOS_RtcTime& t = TerminalClock();
  RvzClient* c = RVZcli_Client();
  STR_AppendString(cur, end,
                   "<html><head><title>ORV roziVOZ Server</title><style>.menu{font-family:sans-serif}</style></head>"
                   "<body><h1>ORV roziVOZ Server</h1><form><input type=\"submit\" value=\"Refresh\"></form><pre>\n");
  STR_AppendPrintf(cur, end, " Firmware Nr,Name: #%ld, %s\n", long(HttpFirmware.number), HttpFirmware.name);
  STR_AppendPrintf(cur, end, " Compilation date: %s\n", HttpFirmware.compileDate);
  STR_AppendPrintf(cur, end, " Serial number   : %d\n", 0);
  STR_AppendPrintf(cur, end, " Date and time   : %04d-%02d-%02d %02d:%02d:%02d\n", t.year, t.month, t.day, t.hour,
                   t.minute, t.second);
  STR_AppendPrintf(cur, end, " roziVOZ features: max %d connections, %d sessions, %d data lists or trends,\n", 4, 4, 4);
  STR_AppendPrintf(cur, end, "%d DAQ-items, %d MAM-items, %d samples per trend.\n", 32, 19, 96);
  STR_AppendPrintf(cur, end, " server peak load: %d connections, %d sessions, %d data lists or trends,\n",
                   peaks.connections, peaks.sessions, peaks.sessionLists);
  STR_AppendPrintf(cur, end, "%d %% transmit buffer usage\n", peaks.answer * 100 / RVZ_ANSWER_SIZE);
  STR_AppendPrintf(cur, end, " built-in client : %d connections, %d discovered server(s), session_ID %d,\n",
                   c->conn ? 1 : 0, int(c->serverCount), int(c->sessionId));
  STR_AppendPrintf(cur, end, "%d %% transmit buffer usage, state=%s.\n", RvzConn_LargestRequest() * 100 / RVZCONN_BUFFER,
                   RVZcli_StateName(c->state));
  char escaped[520];
  if (errorBuffers[0][0]) {
    HttpSrv_EscapeHtml(errorBuffers[0], escaped, sizeof escaped);
    STR_AppendPrintf(cur, end, " First error (): %s\n", escaped);
  }
  if (errorBuffers[1][0]) {
    HttpSrv_EscapeHtml(errorBuffers[1], escaped, sizeof escaped);
    STR_AppendPrintf(cur, end, " Last  error (): %s\n", escaped);
  }
  STR_AppendString(cur, end, "</pre>");
  AppendWebServerLink(cur, end);
  STR_AppendString(cur, end, "</body></html>\n");
  return ST_OK;
}

bool IsStatusPath(const char* path) {
  return !strcasecmp(path, "/") || !strcasecmp(path, "/index.htm") || !strcasecmp(path, "/index.html");
}

void HandleGet(RvzSrvConnection* conn) {
  if (conn->requestsLogged < 20) {
    ++conn->requestsLogged;
    const uint8_t* a = conn->clientIp;
    LogMessage(LOG_INFO, "RVZ-Server: %d.%d.%d.%d requested \"%s\" .", a[0], a[1], a[2], a[3], conn->path);
    if (conn->requestsLogged == 20) LogMessage(LOG_INFO, "HTTP-Server: Won't show more info-messages now.");
  }
  char params[80];
  QueryToJson(conn, params, sizeof params);
  char* cur = conn->answer;
  const char* end = conn->answer + sizeof conn->answer;
  conn->answer[0] = 0;
  int r = ST_OK;
  uint32_t ct = CT_JSON;
  uint8_t ownIp[4];
  uint32_t own = GetOwnIPAddress(-1);   // the whole address (an index 0..3 gives one of its bytes)
  for (int i = 0; i < 4; ++i) ownIp[i] = uint8_t(own >> (8 * i));
  switch (conn->pathCode) {
    case P_SERVER_INFO:
      STR_AppendPrintf(&cur, end,
                       "{\"RvzProtocolVersion\":\"1.0\",\"InterfaceVersion\":\"1.0\",\"FwVersion\":\"%d.%d.%d.%04d\","
                       "\"HwVersion\":\"1.0\",\"Name\":\"%s\",\"Type\":",
                       1, 2, 4, 3, "OrvRVZServer");
      JSON_WriteString(&cur, end - 4, DefaultHardwareName[0] ? DefaultHardwareName : "TM-D");
      STR_AppendPrintf(&cur, end, ",\"DescriptionUrl\":\"%d.%d.%d.%d:%d/index.htm\"}", ownIp[0], ownIp[1], ownIp[2],
                       ownIp[3], 8080);
      break;
    case P_CLIENT_ADDRESS:
      STR_AppendPrintf(&cur, end, "{\"Address\":\"%d.%d.%d.%d\"}", conn->clientIp[0], conn->clientIp[1],
                       conn->clientIp[2], conn->clientIp[3]);
      break;
    case P_CURRENT_TIME: {
      const BIOS_RtcTime& t = TerminalClock();
      STR_AppendPrintf(&cur, end, "{\"Time\":\"\\\"%04d-%02d-%02dT%02d:%02d:%02d.000Z\\\"\"}", t.year, t.month, t.day,
                       t.hour, t.minute, t.second);
      break;
    }
    case P_CLIENT_EVENT: case P_EVENTS_CLIENT_EVENT: case P_STORAGE_INFO: case P_INTERFACE_STAT:
    case P_CLIENT_FIRMWARE: case P_CONFIG_FILES: case P_CONFIG_INFO:
      r = ST_NOT_IMPLEMENTED;
      break;
    case P_SESSION_ID: r = OpenSession(conn, params, &cur, end); break;
    case 0x300301: r = WriteVarList(1, &cur, end); break;
    case 0x310301: r = WriteVarList(2, &cur, end); break;
    case 0x320301: case 0x330301: r = WriteMetaData(conn, params, &cur, end); break;
    case 0x340301: case 0x350301: case 0x360301: r = WriteValues(conn, params, &cur, end); break;
    case 0x370301: case 0x380301: case 0x390301: case 0x3A0301: r = GetDaqList(conn, params, &cur, end); break;
    case P_SERVER_EVENT: r = StartServerEvents(conn); break;
    default:
      if (IsStatusPath(conn->path)) {
        r = StatusPage(conn, &cur, end);
        ct = CT_HTML_LATIN1;
      } else {
        r = ST_NOT_FOUND;
      }
  }
  Answer(conn, r, ct);
}

void HandlePost(RvzSrvConnection* conn) {
  char formParams[84] = {};
  const char* params;
  char* cur = conn->answer;
  const char* end = conn->answer + sizeof conn->answer;
  conn->answer[0] = 0;
  char none[1] = {0};
  char* body = conn->body ? const_cast<char*>(conn->body) : none;
  int bodyLength = conn->body ? int(conn->request + conn->requestLength - conn->body) : 0;
  if (conn->contentLength >= 0 && conn->contentLength < bodyLength) bodyLength = conn->contentLength;
  if (conn->contentType == CT_FORM) {
    char raw[RVZ_REQUEST_SIZE + 1];
    std::memcpy(raw, body, size_t(bodyLength));
    raw[bodyLength] = 0;
    for (int i = 0; i < bodyLength; ++i) {
      if (raw[i] == '&') raw[i] = ',';
      else if (raw[i] == '=') raw[i] = ':';
    }
    formParams[0] = '{';
    int n = HttpSrv_UrlDecode(raw, formParams + 1, 78, '\n', '\r');
    (void)n;
    formParams[79] = 0;
    size_t len = strnlen(formParams, 79);
    formParams[len] = '}';
    formParams[len + 1] = 0;
    params = formParams;
  } else if (conn->contentType == CT_JSON) {
    // The body is terminated where its announced length ends.
    body[bodyLength] = 0;
    params = body;
  } else {
    Answer(conn, ST_NOT_IMPLEMENTED, CT_JSON);
    return;
  }
  int r;
  switch (conn->pathCode) {
    case P_SESSION_ID: r = OpenSession(conn, params, &cur, end); break;
    case P_CLIENT_FIRMWARE: r = ST_OK; break;
    case 0x320301: case 0x330301: r = WriteMetaData(conn, params, &cur, end); break;
    case 0x340301: case 0x350301: case 0x360301: r = WriteValues(conn, params, &cur, end); break;
    case 0x370301: case 0x380301: case 0x390301: case 0x3A0301: r = GetDaqList(conn, params, &cur, end); break;
    default: r = ST_NOT_FOUND;
  }
  Answer(conn, r, CT_JSON);
}

void HandlePutOrDelete(RvzSrvConnection* conn, bool put) {
  char* cur = conn->answer;
  const char* end = conn->answer + sizeof conn->answer;
  conn->answer[0] = 0;
  int r = ST_OK;
  if (RVZsrv_DaqTypeOfPath(conn->pathCode) >= 0 && conn->contentLength > 0 && conn->body) {
    int bodyLength = int(conn->request + conn->requestLength - conn->body);
    if (conn->contentLength < bodyLength) bodyLength = conn->contentLength;
    const_cast<char*>(conn->body)[bodyLength] = 0;
    r = put ? PutDaqList(conn, conn->body, &cur, end) : DeleteDaqList(conn, conn->body, &cur, end);
  }
  Answer(conn, r, CT_JSON);
}

// Resources whose every method only reads: the system information, the lists, meta data and values.
// Sessions, data-acquisition lists and the firmware upload change the server's data.
bool ReadOnlyResource(uint32_t code) {
  switch (code) {
    case P_SESSION_ID: case P_CLIENT_FIRMWARE: case P_SERVER_EVENT: return false;
    default: return RVZsrv_DaqTypeOfPath(code) < 0;
  }
}

// The pre-flight of a request from a page of another origin: only a reading request (GET or HEAD) of
// a read-only resource is allowed; a request that changes data gets no allowance at all.
void HandleOptions(RvzSrvConnection* conn) {
  char* buffer = const_cast<char*>(HttpSrv_NextHeaderBuffer());
  char* cur = buffer;
  const char* end = buffer + 513;
  STR_AppendPrintf(&cur, end, "HTTP/1.1 %s\r\n", HttpSrv_StatusText(0));
  STR_AppendString(&cur, end, "Allow: OPTIONS, GET, HEAD, POST, PUT, DELETE\r\n");
  int headLength = conn->body ? int(conn->body - conn->request) : conn->requestLength;
  const char* asked = HttpSrv_FindHeaderValue("Access-Control-Request-Method", conn->request, headLength);
  bool headers = HasHeader(conn, "Access-Control-Request-Headers");
  bool reading = !asked || std::strncmp(asked, "GET", 3) == 0 || std::strncmp(asked, "HEAD", 4) == 0;
  bool allowed = (asked || headers) && reading && ReadOnlyResource(conn->pathCode);
  if (allowed) {
    STR_AppendString(&cur, end, "Access-Control-Allow-Origin: *\r\n");
    STR_AppendString(&cur, end, "Access-Control-Allow-Methods: OPTIONS, GET, HEAD\r\n");
  }
  if (allowed && headers) {
    STR_AppendString(&cur, end, "Access-Control-Allow-Headers: ");
    HttpSrv_AppendHeaderNames(&cur, end - 40);
    STR_AppendString(&cur, end, "\r\n");
  }
  STR_AppendString(&cur, end, "Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n");
  Queue(conn, buffer, nullptr, 0);
}

}  // namespace

int RVZsrv_ParseRequestHead(RvzSrvConnection* conn, const char* head, int n) {
  const char* p = head;
  const char* limit = head + n;
  while (p < limit && (*p == '\r' || *p == '\n')) ++p;
  const char* lineEnd = p;
  while (lineEnd < limit && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
  const char* headEnd = nullptr;
  for (const char* q = p; q + 3 < limit; ++q)
    if (q[0] == '\r' && q[1] == '\n' && q[2] == '\r' && q[3] == '\n') {
      headEnd = q + 4;
      break;
    }
  conn->body = nullptr;
  conn->contentType = 0;
  conn->contentLength = 0;
  const char* c = p;
  int32_t m = HttpSrv_LookupKeyword(&c, HttpMethods);
  conn->method = m > 0 ? m : 0;
  if (conn->method == 0) {
    for (const char* q = p; q + 1 < lineEnd; ++q)
      if (q[0] == '.' && q[1] == '.') {
        ErrorPage(conn, ST_BAD_REQUEST);
        return 0;
      }
  }
  // The path word ends at the line's end.
  char line[600];
  int ll = int(lineEnd - c);
  if (ll > int(sizeof line) - 1) ll = int(sizeof line) - 1;
  if (ll < 0) ll = 0;
  std::memcpy(line, c, size_t(ll));
  line[ll] = 0;
  const char* lc = line;
  HttpSrv_ReadWordOrQuoted(&lc, conn->path, sizeof conn->path);
  const char* pc = conn->path;
  conn->pathCode = Rvz_ParsePath(&pc);
  conn->pathRest = pc;
  std::memset(conn->queries, 0, sizeof conn->queries);
  conn->queryCount = 0;
  if (char* q = std::strchr(conn->path, '?')) {
    *q++ = 0;
    char* hash = std::strchr(q, '#');
    if (hash) *hash = 0;
    // Pairs separated by '&', decoded into zero-ended texts, at most 252 bytes.
    int used = 0;
    while (*q && used < 250) {
      int consumed = HttpSrv_UrlDecode(q, conn->queries + used, 251 - used, '&', 0);
      int len = int(strnlen(conn->queries + used, size_t(252 - used)));
      if (len > 0) {
        used += len + 1;
        ++conn->queryCount;
      }
      q += consumed;
      if (*q == '&') ++q;
      else if (consumed == 0) break;
    }
    if (used < 252) conn->queries[used] = 0;
    const char* sid = HttpSrv_FindQueryValue("SessionId", conn->queries);
    conn->session = nullptr;
    if (sid) SelectSessionById(conn, JSON_ReadInt(sid, 0));
  }
  if (conn->session) TIM_StopwatchStart(&conn->session->lastRequest);
  if (!headEnd) return 1;
  conn->body = headEnd;
  conn->acceptFlags = 0xFFFFFF;
  for (const char* h = lineEnd; h + 1 < headEnd - 2;) {
    if (h[0] != '\r' || h[1] != '\n') {
      ++h;
      continue;
    }
    const char* q = h;
    int32_t code = HttpSrv_LookupKeywordNoCase(&q, HttpHeaderLines);
    if (code <= 0) {
      h += 2;
      continue;
    }
    while (*q == ' ' || *q == '\t') ++q;
    if (code == 3) conn->acceptFlags = HttpSrv_ParseAcceptList(q);
    else if (code == 7) {
      int32_t o = HttpSrv_LookupKeywordNoCase(&q, HttpConnectionOptions);
      conn->connectionOption = uint8_t(o > 0 ? o : 0);
    } else if (code == 9) {
      int32_t t = HttpSrv_LookupKeyword(&q, HttpContentTypes);
      conn->contentType = uint32_t(t > 0 ? t : 0);
    } else if (code == 10) {
      int32_t len = 0;
      while (*q >= '0' && *q <= '9' && len < 100000000) len = len * 10 + (*q++ - '0');
      conn->contentLength = len;
    }
    h = q;
  }
  if (conn->contentType == CT_MULTIPART) {
    ErrorPage(conn, ST_BAD_REQUEST);
    return 0;
  }
  return 1;
}

void RVZsrv_OnReceive(RvzSrvConnection* conn, const char* bytes, int n) {
  if (!conn || !bytes || n < 0) return;
  if (conn->requestLength < 0) conn->requestLength = 0;
  if (conn->state == 2 || conn->state == 3 || conn->state == 4 || conn->state >= 7) {
    ErrorPage(conn, ST_BAD_REQUEST);
    return;
  }
  if (conn->state == 0 || conn->state == 5 || conn->state == 6) {
    conn->requestLength = 0;
    conn->state = 1;
    conn->parsed = 0;
  }
  if (n > RVZ_REQUEST_SIZE - conn->requestLength) {
    ErrorPage(conn, ST_INTERNAL);
    return;
  }
  std::memcpy(conn->request + conn->requestLength, bytes, size_t(n));
  conn->requestLength += n;
  conn->request[conn->requestLength] = 0;
  // The head is whole at its empty line; a body announced by Content-Length is waited for as well.
  const char* headEnd = nullptr;
  for (int i = 0; i + 3 < conn->requestLength; ++i)
    if (!std::memcmp(conn->request + i, "\r\n\r\n", 4)) {
      headEnd = conn->request + i + 4;
      break;
    }
  if (!headEnd) return;
  const char* cl = HttpSrv_FindHeaderValue("Content-Length", conn->request, int(headEnd - conn->request));
  if (cl) {
    int32_t len = 0;
    while (*cl == ' ') ++cl;
    while (*cl >= '0' && *cl <= '9' && len < 100000000) len = len * 10 + (*cl++ - '0');
    if (len > RVZ_REQUEST_SIZE - int(headEnd - conn->request)) {
      ErrorPage(conn, ST_INTERNAL);
      return;
    }
    if (conn->request + conn->requestLength - headEnd < len) return;
  }
  conn->state = 2;
  conn->errorText[0] = 0;
  if (!RVZsrv_ParseRequestHead(conn, conn->request, conn->requestLength)) return;
  conn->parsed = 1;
  switch (conn->method) {
    case 0: HandleGet(conn); break;
    case 1:
      if (conn->contentType != CT_MULTIPART) HandlePost(conn);
      break;
    case 2: HandlePutOrDelete(conn, true); break;
    case 4: HandlePutOrDelete(conn, false); break;
    case 5: HandleOptions(conn); break;
    default: ErrorPage(conn, ST_NOT_IMPLEMENTED);
  }
}

void RVZsrv_SendServerEvent(RvzSrvConnection* conn) {
  if (!conn || conn->state != 4 || conn->eventCode < 0) return;
  int code = conn->eventCode;
  conn->answer[0] = 0;
  if (code == 0 && conn->pathCode == P_SERVER_EVENT) {
    char* cur = conn->answer;
    WriteDataLists(conn, &cur, conn->answer + sizeof conn->answer);
    Answer(conn, ST_OK, CT_JSON);
  } else {
    int status = code == 0 ? ST_NOT_IMPLEMENTED : code;
    Queue(conn, HttpSrv_BuildResponseHead(status, nullptr, 0, 0), nullptr, 0);
  }
  conn->eventCode = -1;
}
