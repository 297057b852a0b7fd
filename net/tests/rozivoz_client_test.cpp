// The roziVOZ definition tables, the discovery replies and the periodic client against stand-in
// servers on 127.0.0.1 (discovery is aimed at a loopback port instead of the broadcast address).
#include <gtest/gtest.h>

#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "link/rozivoz_read.h"
#include "terminal/net/rozivoz.h"
#include "rvz_loopback.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {

std::string Names(const RvzVarDef* t, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    if (t[i].name[0]) s += std::string(t[i].name) + ":" + std::to_string(t[i].kind) + " ";
  return s;
}

TEST(RvzVarDefs, ListsAreStoredMergedAndCapped) {
  static RvzVarDef table[RVZ_LIVE_DEFS];
  std::memset(table, 0, sizeof table);
  const char* abc = "{\"VarList\":[\"a\",\"b\",\"c\"]}";
  EXPECT_EQ(RvzVarDef_ParseList(abc, int(strlen(abc)), 1, RVZ_LIVE_DEFS, table, 2), 3);
  EXPECT_EQ(Names(table, 5), "a:1 b:1 c:1 ");
  EXPECT_EQ(RvzVarDef_ParseList(abc, int(strlen(abc)), 1, RVZ_LIVE_DEFS, table, 2), 3);
  EXPECT_EQ(Names(table, 5), "a:1 b:1 c:1 ");
  // The same names as mailboxes are entries of their own.
  EXPECT_EQ(RvzVarDef_ParseList(abc, int(strlen(abc)), 2, RVZ_LIVE_DEFS, table, 2), 3);
  EXPECT_EQ(Names(table, 7), "a:1 b:1 c:1 a:2 b:2 c:2 ");
  // Clearing first; 300 names fill the 256 places and the rest is dropped.
  std::string many = "{\"VarList\":[";
  for (int i = 0; i < 300; ++i) many += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
  many += "]}";
  EXPECT_EQ(RvzVarDef_ParseList(many.c_str(), int(many.size()), 1, RVZ_LIVE_DEFS, table, 1), 256);
  EXPECT_STREQ(table[255].name, "v255");
  EXPECT_EQ(RvzVarDef_ParseList("{\"Other\":[\"a\"]}", 14, 1, RVZ_LIVE_DEFS, table, 1), 0);

  // A name longer than a place holds (39 characters) is left out whole, and the names after it are
  // read on.
  const std::string longName(40, 'n');
  const std::string withLong = "{\"VarList\":[\"p\",\"" + longName + "\",\"q\\\"r\",\"" + std::string(300, 'm') + "\",\"s\"]}";
  EXPECT_EQ(RvzVarDef_ParseList(withLong.c_str(), int(withLong.size()), 1, RVZ_LIVE_DEFS, table, 1), 3);
  EXPECT_EQ(Names(table, 5), "p:1 q\"r:1 s:1 ");
  const std::string fits = "{\"VarList\":[\"" + std::string(39, 'f') + "\"]}";
  EXPECT_EQ(RvzVarDef_ParseList(fits.c_str(), int(fits.size()), 1, RVZ_LIVE_DEFS, table, 1), 1);
  EXPECT_EQ(std::string(table[0].name), std::string(39, 'f'));

  char body[64];
  std::memset(table, 0, sizeof table);
  RvzVarDef_ParseList("{\"VarList\":[\"x\",\"a\\\"b\"]}", 24, 1, 8, table, 1);
  EXPECT_EQ(RvzVarDef_WriteList(body, sizeof body, 1, 8, table), 1);
  EXPECT_STREQ(body, "{\"VarList\":[\"x\",\"a\\\"b\"]}");
  EXPECT_EQ(RvzVarDef_WriteList(body, 12, 1, 8, table), 0);
}

TEST(RvzVarDefs, MetaDataFillsKnownNamesOnly) {
  static RvzVarDef table[8];
  std::memset(table, 0, sizeof table);
  RvzVarDef_ParseList("{\"VarList\":[\"speed\",\"temp\"]}", 30, 1, 8, table, 1);
  table[1].factor = 2.5f;
  const char* meta =
      "{\"MetaData\":[{\"Name\":\"ghost\",\"Unit\":\"x\"},"
      "{\"Name\":\"speed\",\"Unit\":\"km/h\",\"Comment\":\"vehicle\",\"RangeMin\":0,\"RangeMax\":250.5,"
      "\"Factor\":0.1,\"Thresholds\":[1,2,3]},"
      "{\"Name\":\"temp\",\"Symbol\":\"T\",\"Offset\":-40}]}";
  EXPECT_EQ(RvzVarDef_ParseMeta(meta, int(strlen(meta)), 1, 8, table), 2);
  EXPECT_STREQ(table[0].unit, "km/h");
  EXPECT_STREQ(table[0].comment, "vehicle");
  EXPECT_FLOAT_EQ(table[0].rangeMax, 250.5f);
  EXPECT_FLOAT_EQ(table[0].factor, 0.1f);
  EXPECT_FLOAT_EQ(table[0].thresholds[2], 3.0f);
  EXPECT_STREQ(table[1].symbol, "T");
  EXPECT_FLOAT_EQ(table[1].offset, -40.0f);
  EXPECT_FLOAT_EQ(table[1].factor, 2.5f);   // absent: kept
  EXPECT_EQ(RvzVarDef_ValueType(&table[0]), 2);
  table[1].factor = 2;
  EXPECT_EQ(RvzVarDef_ValueType(&table[1]), 0);
}

RvzClient FreshClient() {
  RvzClient c{};
  c.discoverySocket = -1;
  return c;
}

TEST(RvzDiscovery, RepliesAreCheckedAndRecordedOnce) {
  EXPECT_EQ([] {
    char b[128];
    RVZcli_DiscoveryDatagram(b, sizeof b, 12345);
    return std::string(b);
  }(), "{ \"Key\":\"RvzSearchForServer\", \"Class\":\"Display\", \"Type\":\"Lumora\", \"Serial\":\"12345\" }");

  const uint8_t src1[4] = {127, 0, 0, 1}, src2[4] = {127, 0, 0, 2};
  struct Row {
    const char* reply;
    const uint8_t* source;
    int recorded;
    uint16_t port;
  } rows[] = {
      {"{\"Key\":\"RvzServer\",\"Port\":80}", src1, 0, 0},                         // no Address
      {"{\"Key\":\"KLV\",\"Address\":\"127.0.0.1\"}", src1, 0, 0},                 // another key
      {"{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\"", src1, 0, 0},             // not closed
      {" { \"Key\": \"RvzServer\" , \"Address\":\"localhost\"}", src1, 0, 0},      // begins with a blank
      {"{\"Key\": \"RvzServer\",\"Address\":\"localhost\",\"Class\":\"Logger\",\"Name\":\"n1\"}", src1, 1, 8080},
      {"{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\",\"Port\":9000}", src1, 0, 0},   // already known
      {"{\"Key\":\"RvzServer\",\"Address\":\"10.9.8.7\",\"Port\":\"9001\",\"Preferred\":1}", src2, 1, 9001},
  };
  RvzClient c = FreshClient();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reply);
    int before = c.serverCount;
    EXPECT_EQ(RVZcli_ParseServerReply(&c, r.reply, int(strlen(r.reply)), r.source), r.recorded);
    if (r.recorded) {
      EXPECT_EQ(c.servers[before].port, r.port);
    }
  }
  ASSERT_EQ(c.serverCount, 2);
  // With the trace filter's roziVOZ flag a recorded server goes into the trace history.
  auto traced = [] {
    std::string all;
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      char b[300];
      TraceHist_FormatEntry(i, b, sizeof b);
      all += b;
    }
    return all;
  };
  EXPECT_EQ(traced().find("Discovered RVZ server"), std::string::npos);
  uint32_t filter = TraceHist_GetFilter();
  TraceHist_SetFilter(filter | TRACE_ROZIVOZ);
  RvzClient traceClient = FreshClient();
  const char* reply = "{\"Key\":\"RvzServer\",\"Address\":\"localhost\",\"Port\":81}";
  RVZcli_ParseServerReply(&traceClient, reply, int(strlen(reply)), src1);
  EXPECT_NE(traced().find("Discovered RVZ server at 127.0.0.1:81, pref=0"), std::string::npos);
  TraceHist_SetFilter(filter);
  EXPECT_EQ(c.servers[0].serverClass, 1);
  EXPECT_STREQ(c.servers[0].name, "n1");
  // A reply naming another address is reached at its source.
  EXPECT_EQ(std::memcmp(c.servers[1].address, src2, 4), 0);
  EXPECT_EQ(c.servers[1].preferred, 1);
  // Up to four servers; a fifth is ignored.
  for (uint8_t last = 3; last <= 5; ++last) {
    const uint8_t src[4] = {127, 0, 0, last};
    const char* reply = "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\"}";
    EXPECT_EQ(RVZcli_ParseServerReply(&c, reply, int(strlen(reply)), src), last <= 4 ? 1 : 0);
  }
  EXPECT_EQ(c.serverCount, 4);
  // The four answered before the latest request; a new server that answers it takes the place of the
  // one whose last answer is the oldest, and the others keep theirs when they answer it too.
  c.answered[0] = 1, c.answered[1] = 2, c.answered[2] = 0, c.answered[3] = 2;
  c.requestsSent = 3;
  const uint8_t known[4] = {127, 0, 0, 4}, real[4] = {127, 0, 0, 9}, late[4] = {127, 0, 0, 10};
  const char* any = "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\"}";
  EXPECT_EQ(RVZcli_ParseServerReply(&c, any, int(strlen(any)), known), 0);   // servers[3] answers again
  EXPECT_EQ(RVZcli_ParseServerReply(&c, any, int(strlen(any)), real), 1);
  EXPECT_EQ(c.serverCount, 4);
  EXPECT_EQ(std::memcmp(c.servers[2].address, real, 4), 0);
  EXPECT_EQ(RVZcli_ParseServerReply(&c, any, int(strlen(any)), late), 1);   // in place of servers[0]
  EXPECT_EQ(std::memcmp(c.servers[0].address, late, 4), 0);
  EXPECT_EQ(RVZcli_ParseServerReply(&c, any, int(strlen(any)), src1), 1);   // in place of servers[1]
  const uint8_t another[4] = {127, 0, 0, 11};
  EXPECT_EQ(RVZcli_ParseServerReply(&c, any, int(strlen(any)), another), 0);   // all answered the latest
}

// A stand-in server on loopback: answers the discovery from `source` and serves the four requests.
struct StandIn {
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t udpPort = 0;
  StandIn() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
    udpPort = ntohs(a.sin_port);
  }
  ~StandIn() { close(udp); }
  // Answers every datagram waiting with each of the replies, in order, each from a socket bound to
  // its source address; the number of datagrams answered.
  int AnswerEach(const std::vector<std::pair<std::string, std::string>>& replies) {
    int answered = 0;
    char b[512];
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    while (recvfrom(udp, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &len) > 0) {
      for (const auto& [from, reply] : replies) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &a.sin_addr);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sendto(s, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
        close(s);
      }
      ++answered;
    }
    return answered;
  }
  // Answers with the reply from `from` (and with a second reply from `from2` when given).
  int Answer(const char* fromAddress, const std::string& reply, const char* from2 = nullptr,
             const std::string& reply2 = "") {
    std::vector<std::pair<std::string, std::string>> replies = {{fromAddress, reply}};
    if (from2) replies.emplace_back(from2, reply2);
    return AnswerEach(replies);
  }
};

// The request lines the stand-in web server took, written on its thread and read by the test's.
class RequestLog {
public:
  void Add(const std::string& request) {
    std::lock_guard<std::mutex> g(mutex);
    lines.push_back(request.substr(0, request.find(" HTTP")));
  }
  size_t Size() {
    std::lock_guard<std::mutex> g(mutex);
    return lines.size();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mutex);
    return lines;
  }

private:
  std::mutex mutex;
  std::vector<std::string> lines;
};

void PrepareClient(uint16_t discoveryPort) {
  VAR_ClearAll();
  EEP_VarDef* d = VAR_GetDef(0);
  std::strcpy(d->name, "speed");
  d->channel = 32;
  RVZsrv_Init();
  const uint8_t lo[4] = {127, 0, 0, 1};
  RVZcli_SetDiscoveryTarget(lo, discoveryPort);
  RVZcli_Start();
}

TEST(RvzClientRun, DiscoversOneServerAndReadsItsLists) {
  StandIn server;
  LoopbackHttpPeer http;
  RequestLog requests;
  http.Serve(1, [&requests](int s) {
    const char* answers[] = {
        "{\"VarList\":[\"speed\",\"temp\"]}", "{\"VarList\":[\"mb1\"]}",
        "{\"MetaData\":[{\"Name\":\"speed\",\"Unit\":\"km/h\"}]}", "{\"MetaData\":[{}]}"};
    for (const char* a : answers) {
      std::string r = ReadRequest(s);
      if (r.empty()) return;
      requests.Add(r);
      SendAll(s, JsonResponse(a));
    }
  });
  PrepareClient(server.udpPort);
  RvzClient* c = RVZcli_Client();
  ASSERT_EQ(c->state, RVZCLI_START_DISCOVERY);
  int datagrams = 0;
  std::string reply = "{\"Key\":\"RvzServer\",\"Address\":\"localhost\",\"Port\":" + std::to_string(http.port) + "}";
  for (int i = 0; i < 1500 && c->state != RVZCLI_READ_MBOX_META; ++i) {
    RVZcli();
    datagrams += server.Answer("127.0.0.1", reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  http.thread.join();
  EXPECT_EQ(datagrams, 4);
  EXPECT_EQ(c->serverCount, 1);
  EXPECT_EQ(c->state, RVZCLI_READ_MBOX_META) << c->conn->errorText << " rx=" << c->conn->rxLength << " conn state " << int(c->conn->state);
  std::vector<std::string> taken = requests.Lines();
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0], "GET /rvz/variables/var_list");
  EXPECT_EQ(taken[3], "POST /rvz/variables/mailbox_meta");
  EXPECT_EQ(Names(RvzVarDef_LiveTable(), 4), "speed:1 temp:1 mb1:2 ");
  EXPECT_NE(FindLiveRvzVarDefByName("mb1"), nullptr);
  RVZsrv_Init();
}

// A server that closes its connection after every answer: each request goes out on a new one.
TEST(RvzClientRun, AServerThatClosesAfterEveryAnswerIsReadWhole) {
  StandIn server;
  LoopbackHttpPeer http;
  RequestLog requests;
  http.Serve(4, [&requests](int s) {
    const char* answers[] = {"{\"VarList\":[\"speed\"]}", "{\"VarList\":[\"mb1\",\"mb2\"]}",
                             "{\"MetaData\":[{}]}", "{\"MetaData\":[{}]}"};
    std::string r = ReadRequest(s);
    size_t served = requests.Size();
    if (r.empty() || served >= 4) return;
    SendAll(s, JsonResponse(answers[served]));
    requests.Add(r);
  });
  PrepareClient(server.udpPort);
  RvzClient* c = RVZcli_Client();
  std::string reply = "{\"Key\":\"RvzServer\",\"Address\":\"localhost\",\"Port\":" + std::to_string(http.port) + "}";
  for (int i = 0; i < 3000 && !(c->state == RVZCLI_READ_MBOX_META && requests.Size() == 4); ++i) {
    RVZcli();
    server.Answer("127.0.0.1", reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  http.thread.join();
  EXPECT_EQ(requests.Lines(), (std::vector<std::string>{"GET /rvz/variables/var_list", "GET /rvz/variables/mailbox_list",
                                                "POST /rvz/variables/var_meta", "POST /rvz/variables/mailbox_meta"}));
  EXPECT_EQ(Names(RvzVarDef_LiveTable(), 4), "speed:1 mb1:2 mb2:2 ");
  RVZsrv_Init();
}

// A server that cannot be reached is reported once, in the log.
TEST(RvzClientRun, AServerThatCannotBeReachedIsReported) {
  Log_Open();
  TraceHist_Clear();
  uint16_t closedPort;
  {
    LoopbackHttpPeer closed;
    closedPort = closed.port;
  }
  StandIn server;
  PrepareClient(server.udpPort);
  RvzClient* c = RVZcli_Client();
  std::string reply = "{\"Key\":\"RvzServer\",\"Address\":\"localhost\",\"Port\":" + std::to_string(closedPort) + "}";
  auto reports = [] {
    int n = 0;
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      char b[300];
      TraceHist_FormatEntry(i, b, sizeof b);
      n += std::string(b).find("RVZcli: cannot reach the roziVOZ server at 127.0.0.1:") != std::string::npos;
    }
    return n;
  };
  for (int i = 0; i < 3000 && reports() == 0; ++i) {
    RVZcli();
    server.Answer("127.0.0.1", reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(reports(), 1);
  EXPECT_STREQ(RVZcli_StateName(c->state), "connecting");
  for (int i = 0; i < 100; ++i) RVZcli();
  EXPECT_EQ(reports(), 1);   // once, not on every step
  RVZsrv_Init();
}

// A server's answers that the client cannot take: a 404 is said and the next request goes out; an
// answer larger than the client's buffer is said as such and the client stops (it would be as large
// every time), instead of "cannot reach" and a new try every 5 s for ever.
TEST(RvzClientRun, AnswersTheClientCannotTakeAreSaidAsWhatTheyAre) {
  auto logged = [](const char* part) {
    for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) % TRACEHIST_SIZE) {
      char b[400];
      TraceHist_FormatEntry(i, b, sizeof b);
      if (std::string(b).find(part) != std::string::npos) return true;
    }
    return false;
  };
  struct Case {
    const char* secondAnswer;   // to the mailbox list
    int endState;
    const char* log;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", RVZCLI_READ_MBOX_META,
       "answered /rvz/variables/mailbox_list with the status 404; nothing taken."},
      {nullptr, RVZCLI_ERROR, "to /rvz/variables/mailbox_list is too large (Header ("},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.log);
    Log_Open();
    TraceHist_Clear();
    StandIn server;
    LoopbackHttpPeer http;
    RequestLog requests;
    const std::string big = "{\"VarList\":[\"" + std::string(20000, 'x') + "\"]}";
    http.Serve(1, [&](int s) {
      for (int n = 0; n < 4; ++n) {
        std::string r = ReadRequest(s);
        if (r.empty()) return;
        requests.Add(r);
        if (n == 1) SendAll(s, k.secondAnswer ? std::string(k.secondAnswer) : JsonResponse(big.c_str()));
        else SendAll(s, JsonResponse(n == 0 ? "{\"VarList\":[\"speed\"]}" : "{\"MetaData\":[{}]}"));
        if (!k.secondAnswer && n == 1) return;
      }
    });
    PrepareClient(server.udpPort);
    RvzClient* c = RVZcli_Client();
    std::string reply = "{\"Key\":\"RvzServer\",\"Address\":\"localhost\",\"Port\":" + std::to_string(http.port) + "}";
    for (int i = 0; i < 3000 && !logged(k.log); ++i) {
      RVZcli();
      server.Answer("127.0.0.1", reply);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 400 && c->state != k.endState; ++i) {
      RVZcli();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    http.thread.join();
    EXPECT_TRUE(logged(k.log));
    EXPECT_FALSE(logged("cannot reach"));
    EXPECT_EQ(c->state, k.endState);
    EXPECT_EQ(Names(RvzVarDef_LiveTable(), 4), "speed:1 ");
    RVZsrv_Init();
  }
}

TEST(RvzClientRun, TwoServersKeepTheClientInDiscoveryEnd) {
  StandIn server;
  PrepareClient(server.udpPort);
  RvzClient* c = RVZcli_Client();
  for (int i = 0; i < 1200 && !(c->state == RVZCLI_DISCOVERY_END && c->serverCount == 2); ++i) {
    RVZcli();
    server.Answer("127.0.0.1", "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\"}", "127.0.0.2",
                  "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.2\"}");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 300; ++i) {   // 1.5 s more: it never connects
    RVZcli();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(c->serverCount, 2);
  EXPECT_STREQ(RVZcli_StateName(c->state), "discovery_end");
  EXPECT_EQ(c->conn->socket, -1);
  RVZsrv_Init();
}

// A forger answers every discovery datagram ahead of the real server, from eight addresses of its own
// with replies that name the real server's address and mark themselves preferred: the real server is
// listed and chosen all the same. Junk from the real server's own address naming another port makes
// the choice ambiguous: the client connects to no port of the junk's choosing, and the address typed
// for reading the server's definitions keeps working.
TEST(RvzClientRun, ForgersAnsweringEveryRoundCannotKeepTheRealServerOut) {
  LoopbackHttpPeer http;
  RequestLog requests;
  http.Serve(2, [&requests](int s) {
    const char* answers[] = {"{\"VarList\":[\"speed\"]}", "{\"VarList\":[\"mb1\"]}", "{\"MetaData\":[{}]}",
                             "{\"MetaData\":[{}]}"};
    for (const char* a : answers) {
      std::string r = ReadRequest(s);
      if (r.empty()) return;
      requests.Add(r);
      SendAll(s, JsonResponse(a));
    }
  });
  std::vector<std::pair<std::string, std::string>> forged;
  for (int i = 2; i <= 9; ++i)
    forged.emplace_back("127.0.0." + std::to_string(i),
                        "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\",\"Port\":1,\"Preferred\":1}");
  const std::pair<std::string, std::string> real = {
      "127.0.0.1", "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\",\"Port\":" + std::to_string(http.port) + "}"};
  const std::pair<std::string, std::string> junk = {"127.0.0.1",
                                                    "{\"Key\":\"RvzServer\",\"Address\":\"127.0.0.1\",\"Port\":9}"};
  struct Case {
    const char* name;
    bool withJunk;
  } cases[] = {{"forgers from eight addresses", false}, {"and junk from the real server's address", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StandIn server;
    PrepareClient(server.udpPort);
    RvzClient* c = RVZcli_Client();
    std::vector<std::pair<std::string, std::string>> replies = forged;
    if (k.withJunk) replies.push_back(junk);
    replies.push_back(real);
    for (int i = 0; i < 1500 && c->state != RVZCLI_READ_MBOX_META && c->state != RVZCLI_DISCOVERY_END; ++i) {
      RVZcli();
      server.AnswerEach(replies);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 3 s after the discovery; without the junk, until the fourth request has reached the server too
    // (the client is in its last state once it has sent it, before the server has read it).
    for (int i = 0; i < 600 && !(c->state == RVZCLI_READ_MBOX_META && (k.withJunk || requests.Size() == 4)); ++i) {
      RVZcli();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int listed = -1;
    for (int i = 0; i < c->serverCount; ++i)
      if (c->servers[i].address[3] == 1) listed = i;
    ASSERT_GE(listed, 0);
    if (!k.withJunk) {
      EXPECT_EQ(c->servers[listed].port, http.port);
      EXPECT_EQ(c->state, RVZCLI_READ_MBOX_META);
      EXPECT_EQ(Names(RvzVarDef_LiveTable(), 4), "speed:1 mb1:2 ");
      EXPECT_EQ(requests.Size(), 4u);
    } else {
      EXPECT_EQ(c->state, RVZCLI_DISCOVERY_END);
      EXPECT_EQ(c->conn->socket, -1);
      // The address the user typed reads the server's definitions all the same.
      ClearRvzVarDefs();
      const uint8_t lo[4] = {127, 0, 0, 1};
      char message[80] = "";
      EXPECT_EQ(ReadRoziVozServerDefinitions(lo, http.port, message, sizeof message), 1) << message;
      TakeRoziVozServerDefinitions();
      EXPECT_EQ(Names(RvzVarDef_MainTable(), 4), "speed:1 mb1:2 ");
    }
    RVZsrv_Init();
  }
  http.thread.join();
  EXPECT_EQ(requests.Size(), 8u);
}

TEST(RvzClientRun, NoRoziVozVariablesNoClient) {
  VAR_ClearAll();
  RVZsrv_Init();
  RVZcli_Start();
  EXPECT_EQ(RVZcli_Client()->conn, nullptr);
  RVZcli();
  EXPECT_EQ(RVZcli_Client()->state, RVZCLI_PASSIVE);
  EXPECT_STREQ(RVZcli_StateName(17), "??");
}

}  // namespace

namespace {

TEST(RvzReadDefinitions, FourRequestsFillTheMainTable) {
  LoopbackHttpPeer http;
  std::vector<std::string> bodies;
  http.Serve(1, [&bodies](int s) {
    const char* answers[] = {"{\"VarList\":[\"v1\",\"v2\"]}", "{\"VarList\":[\"m1\"]}",
                             "{\"MetaData\":[{\"Name\":\"v2\",\"Unit\":\"bar\",\"RangeMax\":2.5}]}",
                             "{\"MetaData\":[{\"Name\":\"m1\",\"Comment\":\"box\"}]}"};
    for (const char* a : answers) {
      std::string r = ReadRequest(s);
      if (r.empty()) return;
      bodies.push_back(r.substr(r.find("\r\n\r\n") + 4));
      SendAll(s, JsonResponse(a));
    }
  });
  ClearRvzVarDefs();
  const uint8_t lo[4] = {127, 0, 0, 1};
  char message[80] = "x";
  ASSERT_EQ(ReadRoziVozServerDefinitions(lo, http.port, message, sizeof message), 1) << message;
  http.thread.join();
  TakeRoziVozServerDefinitions();
  EXPECT_EQ(Names(RvzVarDef_MainTable(), 4), "v1:1 v2:1 m1:2 ");
  ASSERT_EQ(bodies.size(), 4u);
  EXPECT_EQ(bodies[2], "{\"VarList\":[\"v1\",\"v2\"]}");
  EXPECT_STREQ(FindRvzVarDefByName("v2")->unit, "bar");
  EXPECT_STREQ(FindRvzVarDefByName("m1")->comment, "box");

  // A server that answers with something else than JSON is reported with its answer; one that refuses
  // the requests with its status.
  struct Odd { const char* response; const char* message; };
  const Odd odds[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello", "Unexpected: hello"},
      {"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nno",
       "The server answered with the status 404."}};
  for (const Odd& o : odds) {
    LoopbackHttpPeer odd;
    odd.Serve(1, [&o](int s) {
      for (int i = 0; i < 4 && !ReadRequest(s).empty(); ++i) SendAll(s, o.response);
    });
    EXPECT_EQ(ReadRoziVozServerDefinitions(lo, odd.port, message, sizeof message), 0);
    odd.thread.join();
    EXPECT_STREQ(message, o.message);
  }
  // A server that closes after every answer gets each request on a new connection.
  LoopbackHttpPeer closing;
  int served = 0;
  closing.Serve(4, [&served](int s) {
    const char* answers[] = {"{\"VarList\":[\"c1\"]}", "{\"VarList\":[\"cm\"]}", "{\"MetaData\":[{}]}",
                             "{\"MetaData\":[{\"Name\":\"cm\",\"Unit\":\"l\"}]}"};
    if (!ReadRequest(s).empty() && served < 4) SendAll(s, JsonResponse(answers[served++]));
  });
  ClearRvzVarDefs();
  EXPECT_EQ(ReadRoziVozServerDefinitions(lo, closing.port, message, sizeof message), 1) << message;
  closing.thread.join();
  TakeRoziVozServerDefinitions();
  EXPECT_EQ(served, 4);
  EXPECT_EQ(Names(RvzVarDef_MainTable(), 4), "c1:1 cm:2 ");
  ASSERT_NE(FindRvzVarDefByName("cm"), nullptr);
  EXPECT_STREQ(FindRvzVarDefByName("cm")->unit, "l");
  // An answer that comes after the client gave up is not taken for the next request's: that one goes
  // out on a new connection.
  LoopbackHttpPeer late;
  late.Serve(2, [first = true](int s) mutable {
    if (first) {
      first = false;
      if (ReadRequest(s).empty()) return;
      // The answer comes once the client has given up on it: the client closes the connection. A
      // client that sent its next request here instead would get this answer for it. 5 s at most.
      pollfd gaveUp{s, POLLIN, 0};
      poll(&gaveUp, 1, 5000);
      SendAll(s, JsonResponse("{\"VarList\":[\"late\"]}"));
      if (!ReadRequest(s, 2000).empty()) SendAll(s, JsonResponse("{\"VarList\":[\"wrong\"]}"));
      return;
    }
    const char* answers[] = {"{\"VarList\":[\"mb\"]}", "{\"MetaData\":[{}]}", "{\"MetaData\":[{}]}"};
    for (const char* a : answers) {
      if (ReadRequest(s).empty()) return;
      SendAll(s, JsonResponse(a));
    }
  });
  ClearRvzVarDefs();
  EXPECT_EQ(ReadRoziVozServerDefinitions(lo, late.port, message, sizeof message), 1) << message;
  late.thread.join();
  TakeRoziVozServerDefinitions();
  EXPECT_EQ(Names(RvzVarDef_MainTable(), 4), "mb:2 ");
  // Nobody listening: the connection's error text.
  uint16_t closedPort;
  {
    LoopbackHttpPeer closed;
    closedPort = closed.port;
  }
  EXPECT_EQ(ReadRoziVozServerDefinitions(lo, closedPort, message, sizeof message), 0);
  EXPECT_NE(std::string(message), "");
  TakeRoziVozServerDefinitions();
  EXPECT_EQ(Names(RvzVarDef_MainTable(), 4), "") << "nothing of the exchange before stays";
}

}  // namespace
