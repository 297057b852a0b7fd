// The web server under client faults, over the scripted socket layer and the server's own clock:
// uploads that end half-way (closed, reset or silent), many connections of one address that never
// complete a request, slow requests from several addresses, and password guesses from many
// addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_socket_layer.h"
#include "ramdisk_names.h"
#include "terminal/net/http_login.h"
#include "terminal/net/http_pages.h"
#include "terminal/net/web_server.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/flash_manager.h"
#include "terminal/core/log_call.h"

namespace {

uint32_t ticks;
uint32_t Clock() { return ticks; }
constexpr uint32_t SECOND = 40000;

class WebFaults : public ::testing::Test {
 protected:
  FakeSocketLayer net;
  std::vector<uint8_t> pool = std::vector<uint8_t>(3145728);
  std::string cookie, token;

  void SetUp() override {
    Log_Open();
    ticks = 1000;
    FlashMan_Init(0);
    PFS_FormatRamdisk();
    HttpSrv_SetSocketLayer(&net);
    HttpSrv_SetClock(Clock);
    HttpSrv_SetEnabled(1);
    HttpSrv_SetPort(8080);
    HttpSrv_SetIdleTimeout(20);
    HttpSrv_Init(HttpSrv_ResetServer(), pool.data(), uint32_t(pool.size()));
    HttpSrv_SetPassword(0, "pw");
  }
  void TearDown() override {
    HttpSrv_SetPassword(0, "");
    HttpSrv_ResetServer();
    HttpSrv_SetSocketLayer(nullptr);
    HttpSrv_SetClock(nullptr);
    HttpSrv_SetIdleTimeout(20);
    HttpSrv_SetEnabled(0);
  }
  void Poll(int n = 1, uint32_t step = SECOND / 20) {
    for (int i = 0; i < n; ++i) {
      HttpSrv_Poll();
      ticks += step;
    }
  }
  static FakeClient From(uint8_t last) {
    FakeClient c;
    c.ip[3] = last;
    return c;
  }
  // A whole exchange: connects, sends, polls until the server closed the socket.
  std::string Exchange(const std::string& request, FakeClient c = FakeClient()) {
    c.incoming.push_back(request);
    int h = net.Connect(c);
    for (int i = 0; i < 400 && !net.Client(h).closed; ++i) Poll();
    return net.Client(h).sent;
  }
  std::string Get(const std::string& path) {
    return Exchange("GET " + path + " HTTP/1.1\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n");
  }
  // A client that posts the password (the login form's own request).
  static FakeClient LoginPost(FakeClient c, const std::string& password) {
    std::string body = "password1=" + password + "\r\n";
    c.incoming.push_back("POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
    return c;
  }
  std::string Login(const std::string& password, FakeClient c = FakeClient()) {
    c = LoginPost(c, password);
    std::string request = c.incoming.front();
    c.incoming.clear();
    return Exchange(request, c);
  }
  void LogIn() {
    std::string answer = Login("pw");
    size_t at = answer.find("Set-Cookie: ");
    ASSERT_NE(at, std::string::npos);
    cookie = answer.substr(at + 12, answer.find(';', at) - at - 12);
    // The page that answers the login carries the page token of the session in its forms.
    size_t t = answer.find("?token=");
    ASSERT_NE(t, std::string::npos);
    token = answer.substr(t + 7, 32);
  }
  // A path with the page token of the login, as the server's own pages send it.
  std::string Tok(const std::string& path) const {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token;
  }
  std::string UploadHead(const std::string& name, size_t announced) {
    return "POST " + Tok("/filetrn.htm") + " HTTP/1.1\r\nCookie: " + cookie +
           "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " + std::to_string(announced) +
           "\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"File[]\"; filename=\"" + name + "\"\r\n\r\n";
  }
  // A file on the ramdisk far larger than what a client's socket takes at once.
  void WriteBigFile() {
    PFS_FileCtrlBlock f;
    PFS_InitFileCtrlBlock(&f);
    std::string data(600000, 'b');
    ASSERT_GE(PFS_Create(&f, "ramdisk/big.bin", int32_t(data.size())), 0);
    ASSERT_GE(PFS_Write(&f, data.data(), int(data.size())), 0);
    PFS_Close(&f);
  }
  int FreeRecords() {
    int n = 0;
    for (const tHttpReq& c : HttpSrv_Server()->conns) n += c.socket < 0;
    return n;
  }
};

TEST_F(WebFaults, UploadsThatEndHalfWayGiveTheirRecordAndFileBack) {
  LogIn();
  enum Ending { CLOSED, RESET, SILENT };
  struct Case {
    Ending ending;
    size_t cut;   // data bytes sent before the ending
  } cases[] = {{CLOSED, 0}, {CLOSED, 700}, {CLOSED, 5000}, {RESET, 1}, {RESET, 3000}, {SILENT, 0}, {SILENT, 4096}};
  int n = 0;
  for (int round = 0; round < 6; ++round) {
    for (const Case& c : cases) {
      std::string name = "part" + std::to_string(n++) + ".bin";
      SCOPED_TRACE(name);
      FakeClient client;
      client.incoming.push_back(UploadHead(name, 100000) + std::string(c.cut, 'A'));
      int h = net.Connect(client);
      Poll(2);
      FakeClient& k = net.Client(h);
      ASSERT_FALSE(k.closed);
      if (c.ending == CLOSED) k.peerClosed = true;
      if (c.ending == RESET) k.receiveError = 10054;
      // a closed or reset connection goes at the next pass; a silent one after the idle time-out
      for (uint32_t waited = 0; !k.closed && waited < 30 * SECOND; waited += SECOND / 2) Poll(1, SECOND / 2);
      EXPECT_TRUE(k.closed);
      EXPECT_EQ(FreeRecords(), HTTP_MAX_CONNECTIONS);
      EXPECT_TRUE(RamdiskNames().empty()) << RamdiskNames()[0];
    }
  }
  std::string answer = Get("/index.htm");
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer.substr(0, 80);

  // A whole upload stays, and so does its file.
  Exchange(UploadHead("whole.txt", 60) + "data\r\n--XyZ--\r\n");
  EXPECT_EQ(RamdiskNames(), std::vector<std::string>{"whole.txt"});
}

TEST_F(WebFaults, ASilentClientThatStopsReadingGivesItsRecordBack) {
  HttpSrv_SetIdleTimeout(5);
  FakeClient c;
  c.incoming.push_back("GET /index.htm HTTP/1.1\r\n\r\n");
  c.sendBudget = 100;   // takes the first bytes, then nothing more
  int h = net.Connect(c);
  Poll(1);
  EXPECT_FALSE(net.Client(h).closed);
  Poll(4 * 20);   // 4 s
  EXPECT_FALSE(net.Client(h).closed);
  Poll(2 * 20);   // 6 s without a byte taken
  EXPECT_TRUE(net.Client(h).closed);
  EXPECT_EQ(FreeRecords(), HTTP_MAX_CONNECTIONS);
}

TEST_F(WebFaults, ManyHalfOpenConnectionsOfOneAddressCannotKeepOthersOut) {
  // Eight connections of 127.0.0.2 that never complete their head, opened again as soon as the
  // server drops one; beside them another client's requests.
  std::vector<int> loris;
  auto reopen = [&] {
    for (int& h : loris)
      if (net.Client(h).closed) {
        FakeClient c = From(2);
        c.incoming.push_back("GET / HTTP/1.1\r\nHost: x\r\n");
        h = net.Connect(c);
      }
  };
  for (int i = 0; i < 8; ++i) {
    FakeClient c = From(2);
    c.incoming.push_back("GET / HTTP/1.1\r\nHost: x\r\n");
    loris.push_back(net.Connect(c));
  }
  // Four take the records; the other four wait in the server's queue: a record given out in the
  // same pass is never taken over (its client's bytes may not have been read yet).
  Poll(1);
  int refused = 0;
  for (int h : loris) refused += net.Client(h).closed;
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(HttpSrv_WaitingConnections(), 4);
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    reopen();
    FakeClient c = From(1);
    c.incoming.push_back("GET /nothing HTTP/1.0\r\n\r\n");
    int h = net.Connect(c);
    for (int pass = 0; pass < 20 && !net.Client(h).closed; ++pass) {
      Poll(1);
      reopen();
    }
    answered += net.Client(h).sent.rfind("HTTP/1.0 404 Not Found", 0) == 0;
  }
  EXPECT_EQ(answered, 10);
  // The address may hold every record while nobody else asks; its newcomers take its own.
  reopen();
  Poll(1);
  int held = 0;
  for (const tHttpReq& c : HttpSrv_Server()->conns) held += c.socket >= 0 && c.client_ip[3] == 2;
  EXPECT_EQ(held, HTTP_MAX_CONNECTIONS);
}

TEST_F(WebFaults, SlowRequestsOfACrowdCannotKeepANormalClientOut) {
  // Attackers each opening their connection again as soon as the server drops it; beside them a
  // normal client asks once a second for 30 s of the server's clock.
  enum Kind { TRICKLED_HEAD, SLOW_BODY, NO_BODY, SILENT, SLOW_UPLOAD };
  struct Case {
    const char* name;
    Kind kind;
    int connections, addresses;
  } cases[] = {{"four addresses, a header line a second, never the empty line", TRICKLED_HEAD, 4, 4},
               {"four addresses, a body announced long, one byte a second", SLOW_BODY, 4, 4},
               {"four addresses, connections that send nothing", SILENT, 4, 4},
               {"five connections of one address, a body one byte a second", SLOW_BODY, 5, 1},
               {"five connections of one address, a body that never comes", NO_BODY, 5, 1},
               {"sixteen addresses, a body one byte a second", SLOW_BODY, 16, 16},
               {"sixteen uploads, a byte a second", SLOW_UPLOAD, 16, 16}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    if (k.kind == SLOW_UPLOAD) LogIn();
    auto open = [&](int i) {
      int a = i % k.addresses;
      FakeClient c = From(uint8_t(2 + a));
      c.ip[2] = uint8_t(3 + a);   // 127.0.3.2, 127.0.4.3, ...
      if (k.kind == TRICKLED_HEAD) c.incoming.push_back("GET / HTTP/1.1\r\n");
      if (k.kind == SLOW_BODY || k.kind == NO_BODY)
        c.incoming.push_back("POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n" +
                             std::string(k.kind == SLOW_BODY ? "x" : ""));
      if (k.kind == SLOW_UPLOAD) c.incoming.push_back(UploadHead("slow" + std::to_string(i) + ".bin", 100000) + "x");
      return net.Connect(c);
    };
    std::vector<int> attackers;
    for (int i = 0; i < k.connections; ++i) attackers.push_back(open(i));
    int asked = 0, answered = 0;
    for (int second = 0; second < 32; ++second) {
      int h = -1;
      if (second >= 2) {   // the attack has begun
        FakeClient normal;
        normal.incoming.push_back("GET /nothing HTTP/1.0\r\n\r\n");
        h = net.Connect(normal);
        ++asked;
      }
      for (int pass = 0; pass < 20; ++pass) {
        Poll(1);
        for (int i = 0; i < k.connections; ++i) {
          if (net.Client(attackers[size_t(i)]).closed) attackers[size_t(i)] = open(i);
          else if (pass == 0 && k.kind != SILENT && k.kind != NO_BODY)
            net.Client(attackers[size_t(i)]).incoming.push_back(k.kind == TRICKLED_HEAD ? "X-A: b\r\n" : "y");
        }
      }
      if (h >= 0) answered += net.Client(h).sent.rfind("HTTP/1.0 404 Not Found", 0) == 0;
    }
    EXPECT_EQ(answered, asked);
    for (int h : attackers) net.Client(h).peerClosed = true;
    Poll(2);
    EXPECT_TRUE(RamdiskNames().empty());   // no upload came whole
  }
}

// A body that stops coming loses its record at the body deadline after its head, one that trickles
// below the minimum rate soon after it, and any request at the total deadline however it comes.
TEST_F(WebFaults, RequestDeadlines) {
  HttpSrv_SetRequestDeadlines(1000, 2000, 6000);
  struct Case {
    const char* name;
    const char* first;       // sent with the connection
    const char* each;        // sent every 0.1 s after it
    uint32_t droppedAfter;   // ms after the accept, 0: answered
  } cases[] = {
      {"a head that never ends", "GET / HTTP/1.1\r\n", "X-A: b\r\n", 1000},
      {"a body that never comes", "POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 9000\r\n\r\n", "", 2000},
      {"a body one byte a tenth of a second", "POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 9000\r\n\r\n", "y", 2000},
      {"a body above the minimum rate, too long for the total",
       "POST /setup.htm HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 1900\r\n\r\n",
       "yyyyyyyyyyyyyyyyyyyyyyyyyy", 6000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeClient c;
    c.incoming.push_back(k.first);
    int h = net.Connect(c);
    uint32_t start = ticks;
    while (!net.Client(h).closed && ticks - start < 10 * SECOND) {
      Poll(2);   // 0.1 s
      if (*k.each) net.Client(h).incoming.push_back(k.each);
    }
    uint32_t ms = (ticks - start) / 40;
    EXPECT_GE(ms, k.droppedAfter);
    EXPECT_LE(ms, k.droppedAfter + 200);
    EXPECT_EQ(net.Client(h).sent, "");
  }
  HttpSrv_SetRequestDeadlines(5000, 5000, 60000);
}

// Readers of a large file that take 64 bytes every half second (after what a socket's buffer takes
// at once), opened again as soon as the server drops them; beside them a page load every second and
// a login of a new address every other second. What counts is what the fair clients get: each is answered within a
// second when the crowd is of one address, within a few seconds when it is of many addresses the
// server has not seen before (each of them holds a record for about a second first).
TEST_F(WebFaults, SlowReadersOfALargeAnswerCannotKeepOthersOut) {
  struct Case {
    int readers, addresses;
    uint32_t slowest;   // the longest a fair client may wait
  } cases[] = {{4, 1, SECOND}, {16, 1, SECOND}, {64, 1, SECOND}, {4, 4, 2 * SECOND}, {16, 16, 5 * SECOND}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.readers) + " readers of " + std::to_string(k.addresses) + " address(es)");
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(WriteBigFile());
    auto open = [&](int i) {
      FakeClient c = From(uint8_t(2 + i % k.addresses));
      c.ip[2] = 50;
      c.incoming.push_back("GET /files/ramdisk/big.bin HTTP/1.1\r\n\r\n");
      c.sendBudget = 100000;   // what the socket's buffer takes at once
      return net.Connect(c);
    };
    std::vector<int> readers;
    for (int i = 0; i < k.readers; ++i) readers.push_back(open(i));
    struct Fair {
      int handle;
      uint32_t since;
      bool login;
    };
    std::vector<Fair> fair;
    int served = 0;
    uint32_t slowest = 0, start = ticks;
    for (int pass = 0; ticks - start < 30 * SECOND; ++pass) {
      if (pass % 20 == 0 && ticks - start >= SECOND) {
        FakeClient page;
        page.incoming.push_back("GET /index.htm HTTP/1.0\r\n\r\n");
        fair.push_back({net.Connect(page), ticks, false});
      }
      if (pass % 40 == 0 && ticks - start >= SECOND) {
        FakeClient user = From(uint8_t(pass / 40));
        user.ip[2] = 9;   // 127.0.9.x: an address that never failed
        fair.push_back({net.Connect(LoginPost(user, "pw")), ticks, true});
      }
      Poll();
      for (size_t i = 0; i < readers.size(); ++i) {
        FakeClient& r = net.Client(readers[i]);
        if (r.closed) readers[i] = open(int(i));
        else if (pass % 10 == 0) r.sendBudget += 64;
      }
      for (Fair& f : fair) {
        const FakeClient& c = net.Client(f.handle);
        if (f.handle < 0 || !c.closed) continue;
        bool ok = f.login ? c.sent.find("Set-Cookie: vistrel_session=") != std::string::npos
                          : c.sent.rfind("HTTP/1.0 200 OK", 0) == 0 && c.sent.find("</html>") != std::string::npos;
        served += ok;
        if (ticks - f.since > slowest) slowest = ticks - f.since;
        f.handle = -1;
      }
    }
    EXPECT_EQ(served, int(fair.size()));
    EXPECT_LE(slowest, k.slowest) << slowest / 40 << " ms";
  }
}

// An answer whose client keeps taking less than the minimum rate loses its record after the pace
// time even when nobody waits; one at the minimum rate keeps it; a file cut off that way does not
// go on with the next client of the record.
// Connections that send nothing hold no record: they wait in the server's queue, the one silent
// longest gives its place up to a newcomer when the queue is full, and they go at the head deadline.
// A client that has sent its request keeps its place and is answered at once, however many are
// silent.
TEST_F(WebFaults, SilentConnectionsFromManyAddressesHoldNoRecord) {
  std::vector<int> silent;
  for (int i = 0; i < HTTP_WAITING_MAX + 44; ++i) {
    FakeClient c;
    c.ip[1] = 3, c.ip[2] = uint8_t(i / 250), c.ip[3] = uint8_t(1 + i % 250);
    silent.push_back(net.Connect(c));
  }
  FakeClient fair = From(1);
  fair.incoming.push_back("GET /nothing HTTP/1.0\r\n\r\n");
  int asked = net.Connect(fair);
  for (int i = 0; i < 40; ++i) net.Connect(From(2));   // more silent ones behind the fair client
  Poll(2);   // a pass takes up to 256 of those the system holds
  EXPECT_EQ(net.Client(asked).sent.rfind("HTTP/1.0 404 Not Found", 0), 0u);
  int dropped = 0;
  for (int h : silent) dropped += net.Client(h).closed;
  EXPECT_EQ(dropped, 44 + 40 + 1);   // the oldest silent ones made room, also for the fair client
  EXPECT_TRUE(net.Client(silent[0]).closed);
  EXPECT_FALSE(net.Client(silent.back()).closed);
  EXPECT_EQ(FreeRecords(), HTTP_MAX_CONNECTIONS);
  EXPECT_EQ(HttpSrv_WaitingConnections(), 0);   // none of them waits for a record
  // One that speaks up gets a record; the others go once the head deadline (5 s) has passed.
  net.Client(silent.back()).incoming.push_back("GET /nothing HTTP/1.0\r\n\r\n");
  Poll(1);
  EXPECT_EQ(net.Client(silent.back()).sent.rfind("HTTP/1.0 404 Not Found", 0), 0u);
  Poll(5 * 20 + 2);
  int open = 0;
  for (auto& [h, c] : net.clients) open += !c.closed;
  EXPECT_EQ(open, 0);
}

// The pace only matters while someone waits for a record: a download that pauses, or a client that
// reads slowly, keeps its record while nobody else asks (the idle time-out still ends a silent one),
// and another client is served beside it. (Readers below the pace beside clients that wait for a
// record: SlowReadersOfALargeAnswerCannotKeepOthersOut.)
TEST_F(WebFaults, AnAnswerBelowTheMinimumRateKeepsItsRecordWhileNobodyWaits) {
  ASSERT_NO_FATAL_FAILURE(WriteBigFile());
  struct Case {
    const char* name;
    long each;         // bytes taken every 0.05 s after the first 100,000
  } cases[] = {{"paused", 0}, {"64 bytes a half second", 6}, {"just below the rate", 50},
               {"at the rate", 52}, {"a fast client", 100000}};
  uint8_t address = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeClient c = From(address++);
    c.incoming.push_back("GET /files/ramdisk/big.bin HTTP/1.1\r\n\r\n");
    c.sendBudget = 100000;
    int h = net.Connect(c);
    uint32_t start = ticks;
    while (!net.Client(h).closed && ticks - start < 10 * SECOND) {
      Poll();
      net.Client(h).sendBudget += k.each;
    }
    if (k.each < 100000) {
      EXPECT_FALSE(net.Client(h).closed);
      // Another client is served beside it, and the download goes on.
      std::string answer = Get("/index.htm");
      EXPECT_EQ(answer.substr(answer.size() - 9), "</html>\r\n");
      EXPECT_FALSE(net.Client(h).closed);
      net.Client(h).sendError = 10054;   // the reader goes away
    } else {
      EXPECT_EQ(net.Client(h).sent.size() - net.Client(h).sent.find("\r\n\r\n") - 4, 600000u);
    }
    Poll(2);
    EXPECT_EQ(FreeRecords(), HTTP_MAX_CONNECTIONS);
    // The next client of the record gets its own page and nothing of the file.
    std::string answer = Get("/index.htm");
    EXPECT_EQ(answer.substr(answer.size() - 9), "</html>\r\n");
  }
}

TEST_F(WebFaults, GuessesFromRotatingAddressesKeepAPaceAndNeverHoldARecord) {
  // Sixteen guessers at a time, each connection from a new address, each opening the next as soon
  // as its answer is out, for 120 s of the server's clock. The user logged in before they began
  // and logs in again every 10 s; another client reads a page every 10 s; a user of a new address
  // is told when to try again.
  uint32_t nextAddress = 0;
  auto guess = [&] {
    ++nextAddress;
    FakeClient c;
    c.ip[1] = uint8_t(1 + nextAddress / 65536 % 250);
    c.ip[2] = uint8_t(nextAddress / 256);
    c.ip[3] = uint8_t(nextAddress);
    return net.Connect(LoginPost(c, "guess" + std::to_string(nextAddress)));
  };
  LogIn();
  struct Guess {
    int handle;
    uint32_t since;
  };
  std::vector<Guess> guesses;
  int guessers[16];
  for (int& g : guessers) guesses.push_back({g = guess(), ticks});
  int before = HttpSrv_PasswordComparisons();
  uint32_t start = ticks;
  struct Visit {
    int handle;
    uint32_t since;
    const char* who;
  };
  std::vector<Visit> visits;
  while (ticks - start < 120 * SECOND) {
    if ((ticks - start) % (10 * SECOND) == 0) {
      visits.push_back({net.Connect(LoginPost(FakeClient(), "pw")), ticks, "the user"});
      FakeClient reader = From(9);
      reader.incoming.push_back("GET /index.htm HTTP/1.0\r\n\r\n");
      visits.push_back({net.Connect(reader), ticks, "a reader"});
      visits.push_back({net.Connect(LoginPost(From(8), "pw")), ticks, "a new address"});
    }
    Poll(1);
    for (int& g : guessers)
      if (net.Client(g).closed) guesses.push_back({g = guess(), ticks});
  }
  Poll(4);
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.who);
    const FakeClient& c = net.Client(v.handle);
    ASSERT_TRUE(c.closed);
    std::string head = c.sent.substr(0, c.sent.find("\r\n\r\n"));
    if (v.who[2] == 'u') EXPECT_NE(head.find("Set-Cookie: vistrel_session="), std::string::npos);
    if (v.who[2] == 'r') EXPECT_EQ(head.rfind("HTTP/1.0 200 OK", 0), 0u);
    if (v.who[2] == 'n') EXPECT_TRUE(head.find("Set-Cookie") != std::string::npos || head.find("Retry-After: ") != std::string::npos);
  }
  // Every guess comes from a new address, so each may be a first try: they are compared at two a
  // second at most, the budget of first tries; the user's and the new address's passwords come on
  // top. Every other guess is refused at once with the time to try again: no guess holds a record
  // for longer than a few passes.
  int compared = HttpSrv_PasswordComparisons() - before;
  EXPECT_LE(compared, 2 * 121 + 12 + 12);
  EXPECT_GE(compared, 200);
  int refused = 0;
  for (const Guess& g : guesses) {
    const FakeClient& c = net.Client(g.handle);
    if (!c.closed) continue;
    EXPECT_EQ(c.sent.find("Set-Cookie: vistrel_session="), std::string::npos);
    bool wrong = c.sent.find("Wrong password. Read The Friendly Manual.") != std::string::npos;
    bool later = c.sent.rfind("HTTP/1.0 503 Service Unavailable\r\nRetry-After: ", 0) == 0 &&
                 c.sent.find("Many logins are being tried: try again in ") != std::string::npos;
    EXPECT_TRUE(wrong || later);
    refused += later;
  }
  EXPECT_GT(refused, 1000);
}

TEST_F(WebFaults, AFailingAddressIsNotForgottenWhenOthersFail) {
  const FakeClient persistent = From(7);
  for (int i = 0; i < 5; ++i) {
    Login("bad", persistent);
    ticks += 70 * SECOND;   // past every delay, and long enough that no common delay stands
  }
  for (int i = 0; i < 100; ++i) {
    Login("bad", From(uint8_t(100 + i)));
    ticks += 70 * SECOND;
  }
  // the persistent address still has its grown delay: after its sixth failure it is told to wait 8 s
  Login("bad", persistent);
  std::string answer = Login("bad", persistent);
  EXPECT_NE(answer.find("\r\nRetry-After: 8\r\n"), std::string::npos) << answer.substr(0, 120);
  EXPECT_NE(answer.find("Wrong passwords from this address: try again in 8 s."), std::string::npos);
  // The time told holds: refusals within it count as no failure, and at its end the password is
  // compared again.
  ticks += 7 * SECOND;
  EXPECT_NE(Login("bad", persistent).find("Retry-After: 1\r\n"), std::string::npos);
  ticks += SECOND;
  EXPECT_NE(Login("bad", persistent).find("Wrong password. Read The Friendly Manual."), std::string::npos);
}

// Guessers from a pool of addresses (a thousand, or 250 for the slowest crowd), each opening its
// next guess as soon as its answer is out. Once each address of the pool has come, it is remembered;
// a user of an address that never failed, trying as told for up to 10 s, then logs in at once (its
// first try comes from a budget the guessers do not draw on), and a refusal it may read says that
// others are trying.
TEST_F(WebFaults, ANewAddressLogsInBesideACrowdOfGuessers) {
  struct Case {
    int guessers, pool, warmUp;
  } cases[] = {{4, 250, 30}, {16, 1000, 30}, {64, 1000, 20}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.guessers) + " guessers");
    TearDown();
    SetUp();
    uint32_t seed = 118;
    auto pool = [&](int i) {
      FakeClient c;
      c.ip[1] = uint8_t(20 + i / 250);
      c.ip[3] = uint8_t(1 + i % 250);
      return c;
    };
    auto guess = [&] {
      seed = seed * 1103515245 + 12345;
      return net.Connect(LoginPost(pool(int(seed >> 16) % k.pool), "guess" + std::to_string(seed % 100000)));
    };
    std::vector<int> crowd;
    for (int i = 0; i < k.guessers; ++i) crowd.push_back(guess());
    int before = HttpSrv_PasswordComparisons();
    uint32_t start = ticks;
    int users = 0, loggedIn = 0, wrongMessage = 0;
    uint32_t slowest = 0;
    struct User {
      int handle = -1;
      uint32_t since = 0, next = 0;
      uint8_t address = 0;
    } user;
    // The crowd alone for a while, then nine users, one after the other, a second apart at least.
    uint32_t warmUp = uint32_t(k.warmUp) * SECOND;
    while (users < 9 || user.handle >= 0) {
      if (user.handle == -1 && users < 9 && ticks - start >= warmUp && ticks - user.since >= SECOND) {
        user.address = uint8_t(10 + users++);
        user.since = ticks;
        FakeClient c = From(user.address);
        c.ip[2] = 7;
        user.handle = net.Connect(LoginPost(c, "pw"));
      }
      Poll();
      for (int& g : crowd)
        if (net.Client(g).closed) g = guess();
      if (user.handle >= 0 && net.Client(user.handle).closed) {
        const std::string& sent = net.Client(user.handle).sent;
        if (sent.find("Set-Cookie: vistrel_session=") != std::string::npos) {
          ++loggedIn;
          slowest = std::max(slowest, ticks - user.since);
          user.handle = -1;
        } else if (ticks - user.since >= 10 * SECOND) {
          user.handle = -1;
        } else {
          wrongMessage += sent.find("Many logins are being tried: try again in ") == std::string::npos;
          size_t at = sent.find("Retry-After: ");
          user.next = ticks + (at == std::string::npos ? 1 : std::stoi(sent.substr(at + 13))) * SECOND;
          user.handle = -2;
        }
      }
      if (user.handle == -2 && ticks >= user.next) {
        FakeClient c = From(user.address);
        c.ip[2] = 7;
        user.handle = net.Connect(LoginPost(c, "pw"));
      }
    }
    EXPECT_EQ(loggedIn, 9);
    EXPECT_LE(slowest, 2 * SECOND) << slowest / 40 << " ms";
    EXPECT_EQ(wrongMessage, 0);
    // The crowd is compared at the repeaters' pace of one a second and the budget of first tries of
    // two a second.
    uint32_t seconds = (ticks - start) / SECOND + 1;
    EXPECT_LE(HttpSrv_PasswordComparisons() - before, int(3 * seconds));
    int remembered = 0;
    for (int i = 0; i < k.pool; ++i) remembered += HttpSrv_GetLoginState(pool(i).ip) == -1;
    EXPECT_EQ(remembered, k.pool);
  }
}

}  // namespace
