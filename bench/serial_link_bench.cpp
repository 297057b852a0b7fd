// Serial link: 3964R line throughput over a socat pty pair (port 1 of the terminal sending, a
// second 3964R machine on the far end receiving) and the latency from a byte written by the peer
// to the byte in port 1's receive ring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "link/ser_win.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/t3964r.h"
#include "link/tests/serial_test_support.h"
#include "terminal/system/device_io.h"

namespace {

struct Link {
  PtyPair pty;
  T3964RMachine far;
  int received = 0;
  Link() {
    SER_SetPortName(pty.a.c_str());
    SER_Init(1, 115200, 0);
    T3964R_Init(1);
    far.hooks.send = [this](uint8_t c) { (void)!write(pty.peer, &c, 1); };
    far.hooks.onRxBlock = [this](uint8_t*, int) { received++; };
    far.init(0);
  }
  ~Link() {
    SER_SetPortName("");
    SerWin_Exit();
  }
  // Sends one line from port 1 and runs both ends until the far end has it.
  bool sendLine(const std::string& line) {
    int before = received, sent = T3964R_TxCount();
    T3964R_QueueAnswer(line.data(), int(line.size()));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    while ((received == before || T3964R_TxCount() == sent) && std::chrono::steady_clock::now() < until) {
      uint8_t c;
      int more = SER_GetRxChar(&c) ? T3964R_Step(c) : T3964R_Step(-1);
      while (more) more = SER_GetRxChar(&c) ? T3964R_Step(c) : T3964R_Step(-1);
      uint8_t buf[4096];
      ssize_t n = read(pty.peer, buf, sizeof buf);
      for (ssize_t i = 0; i < n; i++)
        for (int m = far.step(buf[i]); m; m = far.step(-1)) {}
      for (int m = far.step(-1); m; m = far.step(-1)) {}
      if (std::chrono::steady_clock::now() >= nextTick) {   // the terminals' 10 ms tick
        nextTick += std::chrono::milliseconds(10);
        T3964R_Tick();
        far.tick();
      }
    }
    return received > before;
  }
};

void BM_3964RLine(benchmark::State& state) {
  Link link;
  std::string line(size_t(state.range(0)), 'x');
  for (size_t i = 0; i < line.size(); i += 7) line[i] = 0x10;   // doubled on the line
  for (auto _ : state)
    if (!link.sendLine(line)) state.SkipWithError("line not delivered");
  state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_3964RLine)->Arg(80)->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PeerByteToRing(benchmark::State& state) {
  PtyPair pty;
  SER_SetPortName(pty.a.c_str());
  SER_Init(1, 115200, 0);
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pty.send({0x5A});
    uint8_t c;
    while (!SER_GetRxChar(&c)) {}
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  SER_SetPortName("");
  SerWin_Exit();
}
BENCHMARK(BM_PeerByteToRing)->Iterations(2000)->UseRealTime();

}  // namespace
