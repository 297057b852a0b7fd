// The script's sockets on loopback, with a python3 socket peer on the other side. The script runs
// in real time: connect, send and recv suspend it until their operation or their time-out ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "terminal/host/sim_host.h"
#include "terminal/script/script_inet.h"
#include "terminal/script/tests/script_lib_fixture.h"
#include "tests/support/loopback_udp.h"

namespace {

// A python3 peer started in the background; its first output line is the port it uses.
class Peer {
 public:
  explicit Peer(const std::string& code) {
    // The peer ends itself after a while (long enough for a loaded machine), so that a failing test
    // cannot hang on it.
    std::string command = "cd / && /usr/bin/python3 -u -c 'import signal; signal.alarm(60)\n" + code + "' 2>&1";
    pipe_ = popen(command.c_str(), "r");
    port_ = std::stoi(Line());
  }
  ~Peer() {
    if (pipe_) pclose(pipe_);
  }
  std::string Line() {
    char buf[4096];
    if (!pipe_ || !fgets(buf, sizeof buf, pipe_)) return "";
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  int port() const { return port_; }

 private:
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

class ScriptInetTest : public ScriptLibTest {
 protected:
  void TearDown() override {
    Inet_CloseAllSockets();
    SimHostService.inetAllowAllInterfaces = nullptr;
  }
  void CompileWith(std::string source, int port) {
    for (size_t at; (at = source.find("PORT")) != std::string::npos;) source.replace(at, 4, std::to_string(port));
    Compile(source);
  }
  // Runs the script in real time until it ends or fails, at most `seconds`; the slice result.
  int RunFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int r = ScriptRunSlice(st, 500, 1);
      if (r) return r;
      if (ctx->call.mainEnded || !ctx->running) return 0;
      if (ctx->call.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }
  // Runs the script in real time until a condition holds (60 s at most, a guard against a hang);
  // 0 when it holds, else the slice result or -1.
  template <typename Condition>
  int RunUntil(Condition condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end || ctx->call.mainEnded || !ctx->running) return -1;
      if (int r = ScriptRunSlice(st, 500, 1)) return r;
      if (ctx->call.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
  }
  // The local address of a script's socket; port 0 when it has none.
  sockaddr_in Bound(const char* handle) {
    sockaddr_in a{};
    InetSocketSlot* s = Inet_Slot(Int(handle));
    socklen_t len = sizeof a;
    if (s && s->fd >= 0) getsockname(s->fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  std::string BoundAddress(const char* handle) {
    InetSocketSlot* s = Inet_Slot(Int(handle));
    if (!s || s->fd < 0) return "";
    sockaddr_in a = Bound(handle);
    char text[32];
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
  }
};

const char* kVars =
    "var\n int h;\n int h2;\n int c;\n int r;\n int r2;\n int x;\n word w;\n byte b;\n string s;\n string t;\n"
    " string peer;\n int i;\nendvar\n";

TEST_F(ScriptInetTest, StreamConnectSendsAndReceivesIntsWordsAndStringsBothWays) {
  Peer peer(
      "import socket\n"
      "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen(1); print(s.getsockname()[1])\n"
      "c,_=s.accept(); d=b\"\"\n"
      "while len(d)<10: d+=c.recv(64)\n"
      "print(d.hex())\n"
      "c.sendall(bytes([0x11,0x22])); import time; time.sleep(0.3)\n"
      "c.sendall(bytes([0x33,0x44,0xAA,0xBB])+b\"line one\\r\\nrest\")\n"
      // Connected until the script closes its end (bounded, should the script never get there).
      "c.settimeout(20); c.recv(1)\n");
  CompileWith(std::string(kVars) +
                  "h = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\n"
                  "c = inet.connect(h, 2000, \"localhost:PORT\");\n"
                  "w = 0x0605;\n"
                  "r = inet.send(h, 1000, 0x04030201, w, \"ab\\r\\n\", \"\");\n"
                  "peer = inet.getpeername(h);\n"
                  "r2 = inet.recv(h, 2000, &x, &w, &s);\n"
                  "i = inet.getsockstate(h);\n"
                  "inet.close(h);\n",
              peer.port());
  ASSERT_EQ(RunFor(5), 0);
  EXPECT_GE(Int("h"), 1);
  EXPECT_EQ(Int("c"), 0);
  EXPECT_EQ(Int("r"), 10);
  EXPECT_EQ(peer.Line(), "0102030405066162" "0d0a");
  EXPECT_EQ(Str("peer"), "localhost:" + std::to_string(peer.port()));
  EXPECT_EQ(uint32_t(Int("x")), 0x44332211u) << "an int waits for all four of its bytes";
  EXPECT_EQ(Int("w") & 0xFFFF, 0xBBAA);
  EXPECT_EQ(Str("s"), "line one\r\n");
  EXPECT_EQ(Int("r2"), 4 + 2 + 10);
  EXPECT_EQ(Int("i"), SCKS_CONNECTED);
}

TEST_F(ScriptInetTest, DatagramsArriveAsOneStreamAndRepliesGoToTheRemoteAddress) {
  // The script's port is chosen here so that the peer can be told it before the script runs.
  int scriptPort = FreeUdpPort();
  Peer sender(
      "import socket,time\n"
      "u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); u.bind((\"127.0.0.1\",0)); print(u.getsockname()[1])\n"
      // It sends once the script's socket is bound (a datagram before that would be lost).
      "while \"0100007F:%04X\" % " + std::to_string(scriptPort) + " not in open(\"/proc/net/udp\").read(): time.sleep(0.01)\n"
      "u.sendto(bytes([1,2]),(\"127.0.0.1\"," + std::to_string(scriptPort) + "))\n"
      "u.sendto(bytes([3,4])+b\"hi\\r\",(\"127.0.0.1\"," + std::to_string(scriptPort) + "))\n"
      "u.settimeout(50); d,_=u.recvfrom(100); print(d.hex())\n");
  CompileWith(std::string(kVars) +
                  "h = inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\n"
                  "r = inet.bind(h, " + std::to_string(scriptPort) + ");\n"
                  "r2 = inet.recv(h, 30000, &x, &s);\n"
                  "inet.SetRemoteAddress(h, \"127.0.0.1:PORT\");\n"
                  "c = inet.send(h, 1000, \"pong\");\n",
              sender.port());
  ASSERT_EQ(RunFor(60), 0);
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(BoundAddress("h"), "127.0.0.1");
  EXPECT_EQ(uint32_t(Int("x")), 0x04030201u) << "the bytes of two datagrams read as one stream";
  EXPECT_EQ(Str("s"), "hi\r");
  EXPECT_EQ(Int("r2"), 7);
  EXPECT_EQ(Int("c"), 4);
  EXPECT_EQ(sender.Line(), "706f6e67");
}

TEST_F(ScriptInetTest, ListensOnLoopbackUnlessAllInterfacesAreAllowedAndAcceptsAConnection) {
  for (int all = 0; all < 2; ++all) {
    SimHostService.inetAllowAllInterfaces = all ? +[]() { return 1; } : nullptr;
    // The script listens on a port the system picks (port 0), which no other program can take
    // first; the peer starts once the script's first accept found nobody, and the script polls
    // for it. The receive's time-out only guards against a hang: the line ends it.
    CompileWith(std::string(kVars) +
                    "h = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\n"
                    "inet.bind(h, 0);\n"
                    "r = inet.listen(h, 2);\n"
                    "c = inet.accept(h);\n"
                    "h2 = -1;\n"
                    "while(h2 < 1)\n"
                    "  wait_ms(10);\n"
                    "  h2 = inet.accept(h);\n"
                    "endwhile\n"
                    "r2 = inet.recv(h2, 30000, &s);\n",
                0);
    ASSERT_EQ(RunUntil([this] { return Int("h2") == -1; }), 0);
    const int port = ntohs(Bound("h").sin_port);
    ASSERT_NE(port, 0);
    Peer client(
        "import socket,time\n"
        "print(0)\n"
        "c=socket.create_connection((\"127.0.0.1\"," + std::to_string(port) + "))\n"
        "c.sendall(b\"hello\\r\\n\")\n"
        // Connected until the script's sockets are closed (bounded, should that never come).
        "c.settimeout(20); c.recv(1)\n");
    ASSERT_EQ(RunFor(60), 0);
    EXPECT_EQ(Int("r"), 0);
    EXPECT_EQ(BoundAddress("h"), all ? "0.0.0.0" : "127.0.0.1");
    EXPECT_EQ(Int("c"), SOCK_EWOULDBLOCK) << "no connection waiting yet";
    EXPECT_GE(Int("h2"), 1);
    EXPECT_EQ(Str("s"), "hello\r\n");
    Inet_CloseAllSockets();
  }
}

TEST_F(ScriptInetTest, HandlesSlotsAndFailedConnects) {
  // A port nobody listens on: the connect fails through its wait with "connection refused".
  int closedPort = FreePort(SOCK_STREAM);
  CompileWith(std::string(kVars) +
                  "h = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\n"
                  "inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\n"
                  "inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\n"
                  "inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\n"
                  "x = inet.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);\n"
                  "c = inet.connect(h, 2000, \"127.0.0.1:PORT\");\n"
                  "r = inet.getlasterror(0);\n"
                  "r2 = inet.getlasterror(5);\n"
                  "i = inet.getsockstate(9);\n"
                  "inet.close(2);\n"
                  "w = inet.getsockstate(2);\n"
                  "h2 = inet.socket(2, SOCK_STREAM, 0);\n",
              closedPort);
  ASSERT_EQ(RunFor(5), 0);
  EXPECT_EQ(Int("x"), SOCK_EMEMNOTAVAIL);
  EXPECT_EQ(Int("c"), SOCK_ECONNREFUSED);
  EXPECT_EQ(Int("r"), SOCK_EINVALID);
  EXPECT_EQ(Int("r2"), SOCK_EINVALID);
  EXPECT_EQ(Int("i"), SCKS_ERROR);
  EXPECT_EQ(Int("w") & 0xFFFF, 0xFFFF) << "a closed slot reads as SCKS_ERROR";
  EXPECT_EQ(Int("h2"), SOCK_ERROR) << "only internet sockets exist";
  EXPECT_EQ(Inet_Slot(2)->inUse, 0) << "a failed socket leaves its slot free";
}

TEST_F(ScriptInetTest, AConnectStillPendingAtItsDeadlineTimesOut) {
  // A listener that never accepts and whose queue is full drops further connection requests.
  Peer server(
      "import socket,time\n"
      "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen(0); p=s.getsockname()[1]\n"
      "cs=[]\n"
      "for i in range(3):\n"
      "  c=socket.socket(); c.setblocking(False)\n"
      "  try: c.connect((\"127.0.0.1\",p))\n"
      "  except BlockingIOError: pass\n"
      "  cs.append(c)\n"
      // The full listener stays a second, beyond the script's 300 ms connect: a time of the test's
      // own choosing, no state of the script's that the peer could wait for.
      "time.sleep(0.2); print(p); time.sleep(1)\n");
  CompileWith(std::string(kVars) +
                  "h = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\n"
                  "c = inet.connect(h, 300, \"127.0.0.1:PORT\");\n",
              server.port());
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunFor(3), 0);
  EXPECT_EQ(Int("c"), SOCK_ETIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
}

TEST_F(ScriptInetTest, ReceiveTimeOutsGiveTheBytesSoFarAndSendTimeOutsGiveMinusEight) {
  Peer peer(
      "import socket,time\n"
      "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen(1); print(s.getsockname()[1])\n"
      // Connected without reading for 2 s, beyond the script's receive and send waits (200 and
      // 100 ms): the peer must not take the bytes whose send is to time out, nor close before.
      "c,_=s.accept(); c.sendall(bytes([9,0,0,0])+b\"abc\"); time.sleep(2)\n");
  CompileWith(std::string(kVars) +
                  "t = \"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\";\n"
                  "for i = 1 to 5\n t = t + t;\nnext i\n"
                  "t = t + \"z\";\n"
                  "s = \"old\";\n"
                  "h = inet.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);\n"
                  "c = inet.connect(h, 2000, \"127.0.0.1:PORT\");\n"
                  "r = inet.recv(h, 200, &x, &s);\n"
                  "r2 = inet.send(h, 100, t);\n"
                  "i = inet.send(h, 100, \"\", \"\");\n",
              peer.port());
  ASSERT_EQ(RunFor(5), 0);
  EXPECT_EQ(Int("x"), 9);
  EXPECT_EQ(Str("s"), "old") << "a line without its end is left in the ring";
  EXPECT_EQ(Int("r"), 4) << "the bytes delivered so far, not a time-out";
  EXPECT_EQ(Int("r2"), SOCK_ETIMEOUT) << "2049 bytes never fit the send buffer";
  EXPECT_EQ(Int("i"), 0) << "only empty strings: nothing to send";
}

TEST(InetErrors, PlatformErrorsMapOntoTheLibraryCodes) {
  struct Case {
    int err, result;
  } cases[] = {{EWOULDBLOCK, SOCK_EWOULDBLOCK}, {EINPROGRESS, SOCK_EWOULDBLOCK}, {ECONNREFUSED, SOCK_ECONNREFUSED},
               {ECONNRESET, SOCK_ENCONNRESET}, {ENOTCONN, SOCK_ENOTCONNECTED}, {EISCONN, SOCK_EISCONNECTED},
               {ETIMEDOUT, SOCK_ETIMEOUT}, {EHOSTUNREACH, SOCK_ECONNREFUSED}, {EPIPE, SOCK_ECLOSED},
               {EADDRINUSE, SOCK_ERROR}};
  for (const Case& c : cases) EXPECT_EQ(Inet_WsaErrorToSockError(Inet_ErrnoToWsa(c.err), nullptr), c.result) << c.err;
  const char* text = nullptr;
  EXPECT_EQ(Inet_WsaErrorToSockError(10035, &text), SOCK_EWOULDBLOCK);
  EXPECT_STREQ(text, "A non-blocking socket operation could not be completed immediately");
  Inet_WsaErrorToSockError(12345, &text);
  EXPECT_STREQ(text, "unknown WSA-error-code");
}

}  // namespace
