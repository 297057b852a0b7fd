// The web server's connection layer over a scripted socket layer: accept, take-over, receive and send
// errors, the send pump, the response pool and the transmit queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_socket_layer.h"
#include "terminal/net/http_request.h"
#include "terminal/net/web_server.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

namespace {

uint32_t fakeTicks;
uint32_t FakeClock() { return fakeTicks; }

std::vector<std::string> ServerLogLines() {
  std::vector<std::string> lines;
  for (int i = TraceHist_GetFirstIndex(); i != TraceHist_GetEndIndex(); i = (i + 1) & 255) {
    char b[400];
    TraceHist_FormatEntry(i, b, sizeof b);
    std::string line = b;
    if (line.find("HTTP-Server") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

int CountLines(const std::string& part) {
  int n = 0;
  for (const std::string& l : ServerLogLines()) n += l.find(part) != std::string::npos;
  return n;
}

class WebServer : public ::testing::Test {
 protected:
  FakeSocketLayer net;
  std::vector<uint8_t> pool = std::vector<uint8_t>(3145728);
  HttpServer* server = nullptr;

  void SetUp() override {
    Log_Open();
    TraceHist_Init();
    TraceHist_Clear();
    fakeTicks = 1000;
    HttpSrv_SetSocketLayer(&net);
    HttpSrv_SetClock(FakeClock);
    HttpSrv_SetEnabled(1);
    server = HttpSrv_ResetServer();
    HttpSrv_Init(server, pool.data(), uint32_t(pool.size()));
  }
  void TearDown() override {
    HttpSrv_ResetServer();
    HttpSrv_SetSocketLayer(nullptr);
    HttpSrv_SetClock(nullptr);
    HttpSrv_SetEnabled(0);
  }
  void Poll(int n = 1) {
    for (int i = 0; i < n; ++i) HttpSrv_Poll();
  }
};

TEST_F(WebServer, NewcomerTakesTheRecordOfTheOldestIncompleteHead) {
  FakeClient begun;
  begun.incoming.push_back("GET / HT");
  int h[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = net.Connect(begun);
    Poll();
    fakeTicks += 1000;
  }
  // Heads that have not come whole within a quarter of a second are not told from a slow link yet:
  // the newcomer waits in the server's queue, unrefused.
  int fifth = net.Connect(begun);
  Poll();
  EXPECT_FALSE(net.Client(fifth).closed);
  EXPECT_EQ(HttpSrv_WaitingConnections(), 1);
  fakeTicks += 10000;
  Poll();
  EXPECT_TRUE(net.Client(h[0]).closed);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(net.Client(h[i]).closed);
  EXPECT_EQ(server->conns[0].socket, fifth);
}

// Of the records whose requests are still coming, a newcomer takes the one least likely to end: an
// incomplete head, else the slowest body; a newcomer of an address that holds two records or more
// takes only one of its own, and waits when none of its own is still coming.
TEST_F(WebServer, NewcomerTakesTheRecordLeastLikelyToEnd) {
  enum Kind { HEAD, BODY, ANSWERING };
  struct Record {
    uint8_t address;
    Kind kind;
    int bodyBytes;   // body bytes sent with the head
  };
  struct Case {
    const char* name;
    Record records[4];
    uint8_t newcomer;
    int taken;   // index of the record taken over, -1: the newcomer waits
  } cases[] = {
      {"the slowest body", {{2, BODY, 900}, {3, BODY, 20}, {4, BODY, 500}, {5, BODY, 300}}, 9, 1},
      {"an incomplete head before any body", {{2, BODY, 1}, {3, BODY, 20}, {4, HEAD, 0}, {5, BODY, 300}}, 9, 2},
      {"an address at its limit takes its own", {{2, BODY, 900}, {2, BODY, 800}, {3, BODY, 1}, {2, BODY, 950}}, 2, 1},
      {"a request being answered is never taken", {{2, ANSWERING, 0}, {3, BODY, 700}, {4, ANSWERING, 0}, {5, BODY, 90}}, 9, 3},
      {"an address at its limit with nothing of its own coming", {{2, ANSWERING, 0}, {2, ANSWERING, 0}, {3, BODY, 1}, {4, HEAD, 0}}, 2, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    int h[4];
    for (int i = 0; i < 4; ++i) {
      FakeClient c;
      c.ip[3] = k.records[i].address;
      const Record& r = k.records[i];
      if (r.kind == HEAD) c.incoming.push_back("POST /setup.htm HTTP/1.1\r\nContent-");
      if (r.kind == BODY)
        c.incoming.push_back("POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n" +
                             std::string(size_t(r.bodyBytes), 'x'));
      if (r.kind == ANSWERING) {
        c.incoming.push_back("GET /nothing HTTP/1.1\r\n\r\n");
        c.sendBudget = 10;   // reads its answer slowly
      }
      h[i] = net.Connect(c);
    }
    Poll();
    fakeTicks += 20000;   // every record is old enough to be told; no deadline or pace is due
    FakeClient n;
    n.ip[3] = k.newcomer;
    n.incoming.push_back("GET /nothing HTTP/1.1\r\n\r\n");
    int newcomer = net.Connect(n);
    Poll();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(net.Client(h[i]).closed, i == k.taken) << i;
    if (k.taken < 0) {
      EXPECT_FALSE(net.Client(newcomer).closed);
      EXPECT_EQ(HttpSrv_WaitingConnections(), 1);
      EXPECT_EQ(CountLines("Cannot accept new connection"), 0);
    } else {
      EXPECT_EQ(net.Client(newcomer).sent.rfind("HTTP/1.0 404 Not Found", 0), 0u);
    }
  }
}

// Four clients being answered (each reading slowly): a newcomer of the same address waits in the
// server's queue, unrefused, until a record is free, and is answered then.
TEST_F(WebServer, NewcomerWaitsInTheQueueWhileEveryRecordIsBeingAnswered) {
  std::vector<int> readers;
  for (int i = 0; i < 4; ++i) {
    FakeClient c;
    c.incoming.push_back("GET /nothing HTTP/1.1\r\n\r\n");
    c.sendBudget = 10;
    readers.push_back(net.Connect(c));
  }
  Poll();
  FakeClient n;
  n.incoming.push_back("GET /nothing HTTP/1.1\r\n\r\n");
  int waiting = net.Connect(n);
  Poll(3);
  EXPECT_FALSE(net.Client(waiting).closed);
  EXPECT_EQ(HttpSrv_WaitingConnections(), 1);
  net.Client(readers[2]).sendBudget = 100000;
  Poll(3);
  EXPECT_TRUE(net.Client(readers[2]).closed);
  EXPECT_EQ(net.Client(waiting).sent.rfind("HTTP/1.0 404 Not Found", 0), 0u);
  EXPECT_EQ(CountLines("Cannot accept new connection"), 0);
}

// Four answers that keep the pace, two of each of two addresses (each address within its share):
// a client of a third address that waits gets a record once the oldest answer has had its fair
// time (1.6 s with one waiting), and only that one gives way.
TEST_F(WebServer, PacedAnswersGiveWayToAWaitingClientAfterTheirFairTime) {
  std::vector<int> readers;
  for (int i = 0; i < 4; ++i) {
    FakeClient c;
    c.ip[3] = uint8_t(2 + i / 2);
    c.incoming.push_back("GET /remctrl.htm HTTP/1.1\r\n\r\n");
    c.sendBudget = 10;
    readers.push_back(net.Connect(c));
    Poll();
    fakeTicks += 400;   // 10 ms apart: the first is the oldest
  }
  const uint32_t start = fakeTicks;
  FakeClient n;
  n.ip[3] = 9;
  n.incoming.push_back("GET /nothing HTTP/1.1\r\n\r\n");
  int newcomer = net.Connect(n);
  uint32_t answeredAt = 0;
  for (int step = 0; step < 40 && !answeredAt; ++step) {
    fakeTicks += 4000;   // 0.1 s, in which each reader takes 120 bytes (1.2 kB/s)
    for (int h : readers) net.Client(h).sendBudget += 120;
    Poll();
    if (!net.Client(newcomer).sent.empty()) answeredAt = fakeTicks;
  }
  ASSERT_NE(answeredAt, 0u);
  EXPECT_GE(answeredAt - start, 60000u);   // about 1.6 s after the oldest answer began
  EXPECT_LE(answeredAt - start, 68000u);
  EXPECT_EQ(net.Client(newcomer).sent.rfind("HTTP/1.0 404 Not Found", 0), 0u);
  EXPECT_TRUE(net.Client(readers[0]).closed);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(net.Client(readers[i]).closed) << i;
}

TEST_F(WebServer, ClientBeingAnsweredIsNotTakenOver) {
  FakeClient slow;
  slow.incoming.push_back("GET /nothing HTTP/1.1\r\n\r\n");
  slow.sendBudget = 10;   // takes only part of the answer
  int answering = net.Connect(slow);
  Poll();
  for (int i = 0; i < 3; ++i) net.Connect(), Poll();
  fakeTicks += 120000;   // the silent heads are past their grace; the answer has not run a period yet
  int newcomer = net.Connect();
  Poll();
  EXPECT_FALSE(net.Client(answering).closed);
  EXPECT_FALSE(net.Client(newcomer).closed);   // one of the silent clients gave its record up
  EXPECT_EQ(server->conns[0].socket, answering);
}

TEST_F(WebServer, InfoMessagesStopAtTwenty) {
  for (int i = 0; i < 25; ++i) {
    FakeClient c;
    c.incoming.push_back("GET /x" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
    net.Connect(c);
    Poll(2);
  }
  EXPECT_EQ(CountLines("requested"), 20);
  EXPECT_EQ(CountLines("Won't show more info-messages now."), 1);
  EXPECT_EQ(CountLines("\"/x19\""), 1);
  EXPECT_EQ(CountLines("\"/x20\""), 0);
}

TEST_F(WebServer, PortTakenReportsOnceAndNeverRetries) {
  HttpSrv_ResetServer();
  net.listenError = 10048;
  net.listenCalls = 0;
  server = HttpSrv_ResetServer();
  HttpSrv_Init(server, pool.data(), uint32_t(pool.size()));
  HttpSrv_Init(server, pool.data(), uint32_t(pool.size()));
  Poll(3);
  EXPECT_EQ(net.listenCalls, 1);
  EXPECT_EQ(server->listenSocket, -1);
  EXPECT_EQ(CountLines("HTTP-Server, bind: 'The address and port are in use already (another program, or another "
                       "copy of this one, serves there)'"),
            1);
}

// A port the user may not open (below 1024 without administrator rights): the failure says why,
// and a changed setting is tried at once, also when it fails the same way again.
TEST_F(WebServer, FailedBindIsToldAndTriedAgainWhenTheSettingsChange) {
  HttpSrv_ResetServer();
  HttpSrv_SetPort(80);
  net.listenError = 10013;
  net.listenCalls = 0;
  server = HttpSrv_ResetServer();
  HttpSrv_Init(server, pool.data(), uint32_t(pool.size()));
  Poll(3);
  EXPECT_EQ(net.listenCalls, 1);
  EXPECT_STREQ(HttpSrv_ListenFailure(), "port 80: bind: Access to the socket was denied by its permissions (a port below "
                                        "1024 needs administrator rights)");
  HttpSrv_SetPort(81);
  HttpSrv_Relisten();
  Poll(2);
  EXPECT_EQ(net.listenCalls, 2);
  EXPECT_EQ(CountLines("HTTP-Server, bind: 'Access to the socket was denied by its permissions'"), 2);
  net.listenError = 0;
  HttpSrv_SetPort(8080);
  HttpSrv_Relisten();
  Poll();
  EXPECT_EQ(net.listenCalls, 3);
  EXPECT_EQ(server->listenSocket, 3);
  EXPECT_STREQ(HttpSrv_ListenFailure(), "");
  HttpSrv_SetPort(80);
}

TEST_F(WebServer, SwitchedOffServerHoldsNoPortUntilSwitchedOn) {
  HttpSrv_ResetServer();
  HttpSrv_SetEnabled(0);
  net.listenCalls = 0;
  server = HttpSrv_ResetServer();
  HttpSrv_Init(server, pool.data(), uint32_t(pool.size()));
  Poll(2);
  EXPECT_EQ(net.listenCalls, 0);
  HttpSrv_SetEnabled(1);
  Poll(2);
  EXPECT_EQ(net.listenCalls, 1);
  EXPECT_EQ(server->listenSocket, 3);
  EXPECT_EQ(server->ownAddress, 0x0100000Au);
}

TEST_F(WebServer, SameReceiveErrorIsLoggedOnce) {
  FakeClient bad;
  bad.receiveError = 10054;
  int a = net.Connect(bad);
  Poll();
  int b = net.Connect(bad);
  Poll();
  EXPECT_TRUE(net.Client(a).closed);
  EXPECT_TRUE(net.Client(b).closed);
  EXPECT_EQ(CountLines("HTTP-Server, recv: 'The peer reset the connection'"), 1);
}

TEST_F(WebServer, SlowReaderGetsEveryByteAndDisablingPausesSending) {
  FakeClient c;
  c.incoming.push_back("GET /missing HTTP/1.1\r\n\r\n");
  c.sendBudget = 7;
  int h = net.Connect(c);
  Poll();
  tHttpReq& conn = server->conns[0];
  EXPECT_EQ(conn.state, HTTP_RESPONSE_READY);
  HttpSrv_SetEnabled(0);
  net.Client(h).sendBudget = 1000;
  Poll(3);
  EXPECT_EQ(net.Client(h).sent.size(), 7u);   // nothing more while disabled, the state kept
  EXPECT_EQ(conn.state, HTTP_RESPONSE_READY);
  HttpSrv_SetEnabled(1);
  for (int i = 0; i < 200 && !net.Client(h).closed; ++i) {
    net.Client(h).sendBudget = 5;
    Poll();
  }
  const std::string& sent = net.Client(h).sent;
  EXPECT_EQ(sent.rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u) << sent;
  EXPECT_NE(sent.find("<body><h1>404 Page \"/missing\" not found (GET)</h1></body>"), std::string::npos);
  EXPECT_TRUE(net.Client(h).closed);
  EXPECT_TRUE(net.Client(h).shutdown);
}

TEST_F(WebServer, SendErrorClosesTheSocket) {
  FakeClient c;
  c.incoming.push_back("GET / HTTP/1.1\r\n\r\n");
  c.sendError = 10053;
  int h = net.Connect(c);
  Poll();
  EXPECT_TRUE(net.Client(h).closed);
  EXPECT_EQ(server->conns[0].socket, -1);
  EXPECT_EQ(CountLines("HTTP-Server, send: 'The connection was ended on this PC"), 1);
}

TEST_F(WebServer, PoolGranulesAndBlocks) {
  // 3 MB: 24 granules of 128 KB; three 1 MB trace pages fit, a fourth does not.
  uint8_t* a = HttpSrv_PoolAlloc(1048576);
  uint8_t* b = HttpSrv_PoolAlloc(1048576);
  uint8_t* c = HttpSrv_PoolAlloc(1048576);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(HttpSrv_PoolBlockSize(a), 1048576u);
  EXPECT_EQ(HttpSrv_PoolAlloc(1048576), nullptr);
  HttpSrv_PoolFree(b);
  EXPECT_EQ(HttpSrv_PoolBlockSize(b), 0u);
  uint8_t* small = HttpSrv_PoolAlloc(1);
  EXPECT_EQ(small, b);   // first fit
  EXPECT_EQ(HttpSrv_PoolBlockSize(small), 131072u);
  uint8_t* d = HttpSrv_PoolAlloc(65536);
  EXPECT_EQ(HttpSrv_PoolAlloc(1), nullptr);   // four records in use
  HttpSrv_PoolFree(a), HttpSrv_PoolFree(c), HttpSrv_PoolFree(small), HttpSrv_PoolFree(d);
  EXPECT_EQ(HttpSrv_PoolAlloc(uint32_t(31) * 131072), nullptr);   // 31 granules: more than the pool
  EXPECT_EQ(HttpSrv_PoolBlockSize(pool.data() + 5), 0u);
  uint8_t outside[4];
  HttpSrv_PoolFree(outside);   // ignored

  tHttpReq& conn = server->conns[1];
  ASSERT_TRUE(HttpSrv_EnsureResponseBuffer(&conn, 1000));
  memcpy(conn.responseBuffer, "keep", 4);
  uint8_t* first = conn.responseBuffer;
  ASSERT_TRUE(HttpSrv_EnsureResponseBuffer(&conn, 300000));
  EXPECT_NE(conn.responseBuffer, first);
  EXPECT_EQ(memcmp(conn.responseBuffer, "keep", 4), 0);
  EXPECT_EQ(conn.responseBufferSize, 393216u);
  EXPECT_EQ(HttpSrv_PoolBlockSize(first), 0u);
}

TEST_F(WebServer, TransmitQueue) {
  HttpTxFifo f{};
  const char* blocks[8] = {"a", "bb", "ccc", "dddd", "e", "f", "g", "h"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(HttpSrv_TxFifoPush(&f, blocks[i], -1), 1) << i;
  EXPECT_EQ(HttpSrv_TxFifoPush(&f, blocks[7], -1), 0);
  EXPECT_EQ(HttpSrv_TxFifoCount(&f), 7);
  const uint8_t* p = nullptr;
  EXPECT_EQ(HttpSrv_TxFifoPeek(&f, &p), 1);
  EXPECT_EQ(*p, 'a');
  HttpSrv_TxFifoConsume(&f, 2);   // all of "a", one byte of "bb"
  EXPECT_EQ(HttpSrv_TxFifoCount(&f), 6);
  EXPECT_EQ(HttpSrv_TxFifoPeek(&f, &p), 1);
  EXPECT_EQ(*p, 'b');
  HttpSrv_TxFifoAcknowledge(&f, 2);
  EXPECT_EQ(f.acknowledge, 1);
  EXPECT_EQ(f.entries[1].acknowledged, 1);
  EXPECT_EQ(HttpSrv_TxFifoPush(&f, "x", 1), 1);   // one entry left the queue: room again
  HttpTxFifo empty{};
  EXPECT_EQ(HttpSrv_TxFifoPush(&empty, "", -1), 0);
  EXPECT_EQ(HttpSrv_TxFifoCount(&empty), 0);
  EXPECT_EQ(HttpSrv_TxFifoPeek(&empty, &p), 0);
}

TEST(WebServerTexts, SocketErrorTexts) {
  EXPECT_STREQ(HttpSrv_SocketErrorText(10035), "The socket cannot take or give anything now (the call would have to wait)");
  EXPECT_STREQ(HttpSrv_SocketErrorText(10061), "Nothing accepts connections at that address and port");
  EXPECT_STREQ(HttpSrv_SocketErrorText(11001), "The host name is not known");
  EXPECT_STREQ(HttpSrv_SocketErrorText(11998), "Winsock-select() screwed up ? Please report to the developer !");
  EXPECT_STREQ(HttpSrv_SocketErrorText(4711), "unknown WSA-error-code (4711)");
  EXPECT_EQ(HttpSocket_MapErrno(EADDRINUSE), 10048);
  EXPECT_EQ(HttpSocket_MapErrno(ECONNRESET), 10054);
  EXPECT_EQ(HttpSocket_MapErrno(EAGAIN), 10035);
}

}  // namespace
