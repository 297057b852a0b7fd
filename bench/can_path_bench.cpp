// The CAN path on loopback: a CAN-via-UDP gateway in this process sends frames to the CAN layer of
// the headless terminal, whose CAN driver hands them to its receive handler.
// - CanPathThroughput: frames per second, one record per datagram or ten, read as the terminal's
//   driver reads them (UCAN_GetRxFrame).
// - CanPathLoss: buses at a given rate for 10 s into the harness's terminal, whose main timer runs
//   every 50 ms (the tick driver's burst of 10 ms ticks drains the driver), optionally with one
//   stall of 1 s in the middle. The terminal keeps its own receive handler. "received" is what the
//   program counts as received (its received-frame hook sees every frame the terminal takes from
//   the receive ring, by its receive handler or by the protocol's receive poll alike), "counted"
//   what it counts as lost, "not_sent" the frames of datagrams the sender's sendto refused. Prints
//   "can_loss_4x9009 LOST", "can_loss_4x9009_stall LOST" and "can_loss_4x20000 LOST" lines for
//   scripts, and whether sent = received + counted + not sent.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <cstdio>

#include "bench/bench_support.h"
#include "can/can_interface_settings.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
CvUDP_Instance gateway;

// Gateway server and the layer as its client, linked; false after 3 s without a link.
bool Link() {
  static bool linked = false;
  if (linked) return true;
  HarnessBootOptions options;
  options.run = false;
  Harness_Boot(options);
  linked = bench::LinkGateway(&gateway) && CanDrv_InitBus(0, 1000, 1, 0, 80) == 1;
  return linked;
}

// Sends `count` frames in datagrams of `perDatagram` records, buses 0..3 in turn; returns the frames
// of datagrams that could not be sent.
int SendFrames(uint32_t first, int count, int perDatagram) {
  int notSent = 0;
  uint8_t block[10 * CVUDP_RECORD_SIZE];
  for (int sent = 0; sent < count;) {
    int k = count - sent < perDatagram ? count - sent : perDatagram;
    std::memset(block, 0, sizeof block);
    for (int r = 0; r < k; ++r) {
      uint32_t n = first + uint32_t(sent + r);
      uint8_t* rec = block + r * CVUDP_RECORD_SIZE;
      bench::PutLe32(rec, 0x100 + (n & 0x3FF));
      bench::PutLe32(rec + 4, 8 | CVUDP_REC_FROM_BUS | ((n & 1) ? CVUDP_REC_BUS_LO : 0));
      bench::PutLe32(rec + 8, n);
      bench::PutLe32(rec + 12, n);
    }
    if (!CvUDP_SendBlock(&gateway, CVUDP_CAN_MSG, block, k * CVUDP_RECORD_SIZE)) notSent += k;
    sent += k;
  }
  return notSent;
}

int Drain(int* received) {
  CanFrame f;
  int n = 0;
  while (UCAN_GetRxFrame(0, &f)) ++n;
  *received += n;
  return n;
}

void CanPathThroughput(benchmark::State& state) {
  if (!Link()) {
    state.SkipWithError("no CAN-via-UDP link on loopback");
    return;
  }
  const int perDatagram = int(state.range(0));
  const int batch = 2000;
  int64_t frames = 0, lost = 0;
  uint32_t next = 0;
  for (auto _ : state) {
    int dropsBefore = UCAN_CvUdpInstance()->rxQueueDropped;
    SendFrames(next, batch, perDatagram);
    next += batch;
    int received = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (received < batch && std::chrono::steady_clock::now() < deadline) Drain(&received);
    frames += received;
    lost += batch - received;
    if (UCAN_CvUdpInstance()->rxQueueDropped != dropsBefore) state.SkipWithError("receive queue overflowed");
  }
  state.SetItemsProcessed(frames);
  state.counters["lost"] = double(lost);
}
BENCHMARK(CanPathThroughput)->Arg(1)->Arg(10)->UseRealTime()->MinTime(1.0);

// Every frame the terminal takes from the receive ring, as the tool's received-frame count sees it.
std::atomic<int64_t> receivedFrames{0};
void CountFrame(CanFrame*) { receivedFrames.fetch_add(1, std::memory_order_relaxed); }

// args: frames per second per bus, stall in ms (0 = none)
void CanPathLoss(benchmark::State& state) {
  if (!Link()) {
    state.SkipWithError("no CAN-via-UDP link on loopback");
    return;
  }
  const int perBus = int(state.range(0));
  const int stallMs = int(state.range(1));
  const double framesPerSecond = 4.0 * perBus;
  const int seconds = 10;
  const int64_t total = int64_t(framesPerSecond * seconds);
  for (auto _ : state) {
    CanFrame f;
    while (UCAN_GetRxFrame(0, &f)) {
    }
    uint32_t lostBefore = UCAN_RxFramesLost(-1);
    uint32_t socketBefore = UCAN_CvUdpInstance()->socketDropped;
    int queueBefore = UCAN_CvUdpInstance()->rxQueueDropped;
    receivedFrames = 0;
    UCAN_FrameHook previousHook = UCAN_RxHook;
    UCAN_RxHook = CountFrame;
    std::atomic<bool> done{false};
    std::atomic<int64_t> notSent{0};
    std::thread sender([&] {
      auto start = std::chrono::steady_clock::now();
      int64_t sent = 0;
      while (sent < total) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int64_t due = int64_t(elapsed * framesPerSecond);
        if (due > total) due = total;
        while (sent < due) {
          notSent += SendFrames(uint32_t(sent), 1, 1);
          ++sent;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      done = true;
    });
    // The main timer: one pass every 50 ms of real time, each moving the terminal's clock 50 ms.
    auto start = std::chrono::steady_clock::now();
    auto next = start;
    bool stalled = stallMs == 0;
    auto quietUntil = std::chrono::steady_clock::time_point::max();
    while (std::chrono::steady_clock::now() <= quietUntil) {
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
      if (!stalled && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds / 2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));   // a blocked GUI thread
        next = std::chrono::steady_clock::now();
        stalled = true;
      }
      Harness_Tick(1);
      if (done && quietUntil == std::chrono::steady_clock::time_point::max())
        quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    }
    sender.join();
    UCAN_RxHook = previousHook;
    int64_t received = receivedFrames.load();
    int64_t counted = int64_t(UCAN_RxFramesLost(-1) - lostBefore);
    state.counters["sent"] = double(total);
    state.counters["received"] = double(received);
    state.counters["lost"] = double(total - received);
    state.counters["counted"] = double(counted);
    state.counters["not_sent"] = double(notSent.load());
    state.counters["socket_drops"] = double(UCAN_CvUdpInstance()->socketDropped - socketBefore);
    state.counters["queue_drops"] = double(UCAN_CvUdpInstance()->rxQueueDropped - queueBefore);
    state.counters["loss_pct"] = 100.0 * double(total - received) / double(total);
    char name[64];
    std::snprintf(name, sizeof name, "can_loss_4x%d%s", perBus, stallMs ? "_stall" : "");
    std::printf("%s %lld\n", name, (long long)(total - received));
    std::printf("%s_accounted %s (sent %lld = received %lld + counted %lld + not sent %lld)\n", name,
                total == received + counted + notSent.load() ? "yes" : "no", (long long)total,
                (long long)received, (long long)counted, (long long)notSent.load());
    std::fflush(stdout);
  }
}
BENCHMARK(CanPathLoss)
    ->Args({9009, 0})
    ->Args({9009, 1000})
    ->Args({20000, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
}  // namespace
