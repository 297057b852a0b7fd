// rvz_loopback — a test-only transport for the terminal's roziVOZ parts on 127.0.0.1.
//   rvz_loopback serve [seconds]      request handling: listens on a free loopback port (printed as
//                                     "port N"), feeds each accepted connection to RVZsrv_OnReceive,
//                                     sends the queued answer and closes; a few display variables exist.
//   rvz_loopback client PORT [seconds] the periodic client with its discovery aimed at 127.0.0.1:PORT;
//                                     prints the state name, the servers and the live table at the end.
// The product itself opens no roziVOZ listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "terminal/net/rozivoz.h"
#include "terminal/net/rvz_server.h"
#include "terminal/core/app_data.h"

namespace {

void Define(int n, const char* name, int dataType, int channel, const char* unit) {
  EEP_VarDef* d = VAR_GetDef(n);
  std::memset(d, 0, sizeof *d);
  std::snprintf(d->name, sizeof d->name, "%s", name);
  std::snprintf(d->unit, sizeof d->unit, "%s", unit);
  d->dataType = uint8_t(dataType);
  d->channel = uint8_t(channel);
}

int Serve(int seconds) {
  VAR_ClearAll();
  Define(0, "speed", 4, 32, "km/h");
  Define(1, "a\"b\\c", 8, 30, "V");
  Define(2, "box", 5, 255, "");
  VAR_GetVals(0)->intValue = 42;
  VAR_GetVals(1)->value = 1.5;
  RVZsrv_Init();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 8) != 0) return 1;
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::printf("port %d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < stop) {
    RVZsrv_Cycle();
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    socklen_t pl = sizeof peer;
    int s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &pl);
    if (s < 0) continue;
    RvzSrvConnection* conn = RVZsrv_Connection(0);
    uint8_t ip[4];
    std::memcpy(ip, &peer.sin_addr.s_addr, 4);
    RVZsrv_ResetConnection(conn, ip);   // a later request names its session by "SessionId"
    // Bytes until an answer is queued, the peer closes or 2 s pass.
    for (int waited = 0; conn->state != 5 && waited < 2000; waited += 10) {
      pollfd q{s, POLLIN, 0};
      if (poll(&q, 1, 10) <= 0) continue;
      char b[4096];
      ssize_t n = recv(s, b, sizeof b, 0);
      if (n <= 0) break;
      RVZsrv_OnReceive(conn, b, int(n));
    }
    const uint8_t* out;
    int n;
    while ((n = HttpSrv_TxFifoPeek(&conn->fifo, &out)) > 0) {
      ssize_t sent = send(s, out, size_t(n), MSG_NOSIGNAL);
      if (sent <= 0) break;
      HttpSrv_TxFifoConsume(&conn->fifo, int(sent));
    }
    shutdown(s, SHUT_WR);
    close(s);
  }
  close(listener);
  return 0;
}

int Client(uint16_t port, int seconds) {
  VAR_ClearAll();
  Define(0, "speed", 4, 32, "");
  RVZsrv_Init();
  const uint8_t lo[4] = {127, 0, 0, 1};
  RVZcli_SetDiscoveryTarget(lo, port);
  RVZcli_Start();
  RvzClient* c = RVZcli_Client();
  auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < stop && c->state != RVZCLI_READ_MBOX_META) {
    RVZcli();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("state %s\n", RVZcli_StateName(c->state));
  for (int i = 0; i < c->serverCount; ++i) {
    const RvzServerInfo& s = c->servers[i];
    std::printf("server %d.%d.%d.%d:%d pref=%d\n", s.address[0], s.address[1], s.address[2], s.address[3], s.port,
                s.preferred);
  }
  for (int i = 0; i < RVZ_LIVE_DEFS; ++i) {
    const RvzVarDef& e = RvzVarDef_LiveTable()[i];
    if (e.name[0]) std::printf("def %d %s\n", e.kind, e.name);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return Serve(argc >= 3 ? std::atoi(argv[2]) : 60);
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0)
    return Client(uint16_t(std::atoi(argv[2])), argc >= 4 ? std::atoi(argv[3]) : 12);
  std::fprintf(stderr, "usage: rvz_loopback serve [seconds] | client PORT [seconds]\n");
  return 2;
}
