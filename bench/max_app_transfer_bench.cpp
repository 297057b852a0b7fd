// The largest application the tables hold (256 pages of 150 lines, 255 variables, the full text
// array and a script of about 256 KB) sent into the simulated terminal as a tool sends it: after
// "!receive_program!" and the terminal's "!ready!", every line of the program file (argument
// "lines": the first 300 of them, or all).
// - CAN-via-UDP on 127.0.0.1: one application block per line from a plain socket, each waiting for
//   the terminal's acknowledge block. The terminal's main timer runs as fast as the loop ticks it,
//   against the real clock: the lines reach the terminal through its receive thread, in real time,
//   and a clock that ran ahead with the ticks would take a line still on its way for a silent peer
//   (on a busy core 30 s of terminal time passed in a few milliseconds while the receive thread
//   waited for its turn).
// - 3964R on a socat pty pair: a second 3964R machine on the far end sends one telegram per line.
// Counters: lines/s and bytes/s of the program lines (empty script lines are not sent: a 3964R
// telegram of fewer than 2 bytes carries no line).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/max_application.h"
#include "link/cvudp.h"
#include "terminal/serial/serial_port1.h"
#include "link/ser_win.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/protocol/terminal_protocol.h"
#include "link/tests/serial_test_support.h"
#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/device_io.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
// Boots the terminal with the maximal application and takes the lines a tool sends of it: the
// benchmark's argument is how many of them are sent (the first ones), *whole whether that is all.
std::vector<std::string> BootWithMaximalApplication(const benchmark::State& state, bool* whole) {
  const std::string& file = Bench_MaximalApplicationFile();
  HarnessBootOptions boot;
  boot.appFile = file.c_str();
  Harness_Boot(boot);
  Harness_Tick(2);
  std::vector<std::string> lines;
  StartProgramExport(0x7FFFDFFFu);
  while (GetNextProgramLine(0))
    if (std::strlen(ProgramLineBuffer()) >= 2) lines.push_back(ProgramLineBuffer());
  *whole = state.range(0) >= int64_t(lines.size());
  if (!*whole) lines.resize(size_t(state.range(0)));
  return lines;
}

// The terminal holds the received application: its last page has its name.
bool Arrived() { return std::strcmp(APPL_GetPage(255)->header.name, "page255") == 0; }

void Report(benchmark::State& state, const std::vector<std::string>& lines, double seconds) {
  int64_t bytes = 0;
  for (const std::string& l : lines) bytes += int64_t(l.size());
  state.counters["lines"] = double(lines.size());
  state.counters["lines/s"] = seconds > 0 ? double(lines.size()) / seconds : 0;
  state.counters["bytes/s"] = seconds > 0 ? double(bytes) / seconds : 0;
}

void BM_MaximalApplicationOverCvUdp(benchmark::State& state) {
  uint16_t port = FreeUdpPort();
  const uint8_t any[4] = {0, 0, 0, 0}, loop[4] = {127, 0, 0, 1};
  KLV_Prot_SetUdpOverride(CVUDP_SERVER, any, 0, loop, port, "127.0.0.1");
  bool whole = false;
  std::vector<std::string> lines = BootWithMaximalApplication(state, &whole);
  Harness_UseRealTime();
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto send = [&](const std::string& text) {
    std::vector<uint8_t> d = {6, 0, uint8_t(text.size()), uint8_t(text.size() >> 8)};
    d.insert(d.end(), text.begin(), text.end());
    sendto(sock, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // The next answer block of the terminal (its text), "" when none came within that many ms.
  auto answer = [&](int ms) {
    uint8_t buf[2048];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      Harness_Tick(1);
      ssize_t n = recv(sock, buf, sizeof buf, MSG_DONTWAIT);
      if (n >= 4) return std::string(reinterpret_cast<char*>(buf) + 4, size_t(n - 4)) + " ";
    }
    return std::string();
  };
  send("!comp_date!\r\n");
  bool ready = !answer(5000).empty();
  send("!receive_program!\r\n");
  for (int i = 0; ready && i < 20; ++i) {
    std::string a = answer(500);
    if (a.find("!ready!") != std::string::npos) break;
    if (i == 19) ready = false;
  }
  if (!ready) state.SkipWithError("the terminal did not get ready");
  for (auto _ : state) {
    if (!ready) break;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& l : lines) {
      send(l + "\r\n");
      if (answer(5000).empty()) {
        std::fprintf(stderr, "line %d of %zu not acknowledged: %s\n", int(&l - lines.data()), lines.size(), l.c_str());
        std::vector<std::string> log = Harness_LogLines();
        for (size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i) std::fprintf(stderr, "  %s\n", log[i].c_str());
        state.SkipWithError("line not acknowledged");
        break;
      }
    }
    Report(state, lines, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (whole && !Arrived()) state.SkipWithError("the last page did not arrive");
  }
  send("!finish_transfer!\r\n");
  answer(500);
  close(sock);
  Harness_Shutdown();
}
// The first 300 lines (the settings, the variables and the first page), then all of them.
constexpr int64_t kFirstLines = 300, kAllLines = 1 << 20;
BENCHMARK(BM_MaximalApplicationOverCvUdp)->Arg(kFirstLines)->Arg(kAllLines)->ArgName("lines")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_MaximalApplicationOver3964R(benchmark::State& state) {
  PtyPair pty;
  SER_SetPortName(pty.a.c_str());
  bool whole = false;
  std::vector<std::string> lines = BootWithMaximalApplication(state, &whole);
  SER_SetProtocol(1, 3);
  T3964R_Init(0);
  T3964RMachine far;
  std::string next;          // the telegram the far end sends next
  int sentCount = 0;
  std::string received;
  int writeFailures = 0;
  far.hooks.send = [&](uint8_t c) {
    if (write(pty.peer, &c, 1) != 1) ++writeFailures;
  };
  far.hooks.getTxBlock = [&](uint8_t* buf, int capacity) {
    if (next.empty()) return 0;
    int n = int(next.size()) < capacity ? int(next.size()) : capacity;
    std::memcpy(buf, next.data(), size_t(n));
    return n;
  };
  far.hooks.onTxBlockSent = [&](const uint8_t*, int) {
    next.clear();
    ++sentCount;
  };
  far.hooks.onRxBlock = [&](uint8_t* block, int length) { received.append(reinterpret_cast<char*>(block), size_t(length)); };
  far.init(1);
  auto nextFarTick = std::chrono::steady_clock::now(), nextPass = nextFarTick;
  // Runs both ends until `done` or about five seconds without it. The terminal's port is served as
  // its serial interrupt would, between passes; the passes (and with them the terminal's clock and
  // 3964R timers) keep real time, so that a telegram still on its way never times out.
  auto runUntil = [&](auto done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) {
      KLV_Prot_ServeSerialPort();
      uint8_t buf[4096];
      ssize_t n = read(pty.peer, buf, sizeof buf);
      for (ssize_t i = 0; i < n; i++)
        for (int m = far.step(buf[i]); m; m = far.step(-1)) {}
      for (int m = far.step(-1); m; m = far.step(-1)) {}
      auto now = std::chrono::steady_clock::now();
      if (now >= nextFarTick) {
        nextFarTick = now + std::chrono::milliseconds(10);
        far.tick();
      }
      if (now >= nextPass) {
        nextPass = now + std::chrono::milliseconds(50);
        Harness_Tick(1);
      }
    }
    return done();
  };
  fcntl(pty.peer, F_SETFL, fcntl(pty.peer, F_GETFL) | O_NONBLOCK);
  next = "!receive_program!";
  bool ready = runUntil([&] { return received.find("!ready!") != std::string::npos; });
  if (!ready) state.SkipWithError("the terminal did not get ready");
  for (auto _ : state) {
    if (!ready) break;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& l : lines) {
      next = l;
      int before = sentCount;
      if (!runUntil([&] { return sentCount > before; })) {
        std::fprintf(stderr, "line %d of %zu not delivered (%zu bytes): far state %d, errors %d, terminal state %d\n",
                     int(&l - lines.data()), lines.size(), l.size(), far.state(), int(far.errors()),
                     T3964R_Instance().state());
        std::fprintf(stderr, "  terminal errors %d, port protocol %d, bytes received %u, write failures %d\n",
                     int(T3964R_Instance().errors()), SER_GetProtocol(1), unsigned(SER_BytesReceived()), writeFailures);
        std::vector<std::string> log = Harness_LogLines();
        for (size_t i = log.size() > 12 ? log.size() - 12 : 0; i < log.size(); ++i) std::fprintf(stderr, "  %s\n", log[i].c_str());
        state.SkipWithError("line not delivered");
        break;
      }
    }
    Report(state, lines, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (whole && !Arrived()) state.SkipWithError("the last page did not arrive");
  }
  next = "!finish_transfer!";
  runUntil([&] { return next.empty(); });
  SER_SetProtocol(1, 0);
  SER_SetPortName("");
  Harness_Shutdown();
  SerWin_Exit();
}
BENCHMARK(BM_MaximalApplicationOver3964R)->Arg(kFirstLines)->Arg(kAllLines)->ArgName("lines")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}  // namespace
