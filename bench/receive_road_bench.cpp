// The whole receive road of the terminal at full bus load: a CAN-via-UDP gateway in this process
// sends frames of four buses at 1 Mbit/s (9,009 frames/s each) for 10 s to the headless terminal,
// whose CAN layer takes them into its receive ring; the driver hands them to the protocol, which
// offers them to the script and puts them into the signal FIFO; the main task decodes the FIFO into
// 255 CAN-signal variables. The main timer runs every 50 ms of real time; the 10 ms ticks and the
// CAN reception run either in between, as they fall due, or only with each pass.
// Prints one "receive_road_4x9009" line with what was sent, where frames were lost (socket,
// CAN-via-UDP queue, the layer's receive ring, the signal FIFO), what reached the variables and how
// long the run and the terminal's share of it took.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench/bench_support.h"
#include "can/can_interface_settings.h"
#include "terminal/can/terminal_can_driver.h"
#include "can/ucan_layer.h"
#include "terminal/can/can_signals.h"
#include "link/cvudp.h"
#include "terminal/host/sim_host.h"
#include "terminal/protocol/terminal_protocol.h"
#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
CvUDP_Instance gateway;
constexpr int kIds = 128;

uint32_t IdOf(uint32_t n) { return 0x100u + (n % kIds) * 3u; }

bool Link() {
  static bool linked = false;
  if (linked) return true;
  HarnessBootOptions options;
  Harness_Boot(options);
  Plat_UseVirtualClock(false);
  if (!bench::LinkGateway(&gateway)) return false;
  for (int bus = 0; bus < 4; ++bus) CanDrv_InitBus(bus, 1000, 1, 0, 80);
  KLV_Prot_InstallCanRxHandler();
  // 255 signal variables on 128 identifiers of any bus: two signals on most frames.
  bench::DefineSignalVariables(IdOf, 255);
  linked = true;
  return true;
}

// Frame n: bus n % 4, identifier from the table, the counter in its data.
void SendFrame(uint32_t n) {
  uint8_t rec[CVUDP_RECORD_SIZE] = {};
  uint32_t bus = n % 4;
  bench::PutLe32(rec, IdOf(n / 4));
  bench::PutLe32(rec + 4, 8 | CVUDP_REC_FROM_BUS | ((bus & 1) ? CVUDP_REC_BUS_LO : 0) | ((bus & 2) ? CVUDP_REC_BUS_HI : 0));
  bench::PutLe32(rec + 8, n);
  bench::PutLe32(rec + 12, n);
  bench::PutLe32(rec + 16, ~n);
  CvUDP_SendBlock(&gateway, CVUDP_CAN_MSG, rec, sizeof rec);
}

void ReceiveRoadLoss(benchmark::State& state) {
  if (!Link()) {
    state.SkipWithError("no CAN-via-UDP link on loopback");
    return;
  }
  const int perBus = int(state.range(0));
  const bool pumped = state.range(1) != 0;
  const double framesPerSecond = 4.0 * perBus;
  const int seconds = 10;
  const int64_t total = int64_t(framesPerSecond * seconds);
  for (auto _ : state) {
    CvUDP_Instance* layer = UCAN_CvUdpInstance();
    uint32_t ringBefore = UCAN_RxFramesLost(-1);
    uint32_t socketBefore = layer->socketDropped;
    int queueBefore = layer->rxQueueDropped;
    uint32_t handledBefore = KlvProt.framesHandled;
    uint32_t fifoBefore = CanSig_FifoOverflows;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      auto start = std::chrono::steady_clock::now();
      int64_t sent = 0;
      while (sent < total) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int64_t due = int64_t(elapsed * framesPerSecond);
        if (due > total) due = total;
        while (sent < due) SendFrame(uint32_t(sent++));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      done = true;
    });
    // The main timer every 50 ms; between its passes the 10 ms ticks and the CAN reception as they
    // fall due (the tool's CAN/tick pump).
    auto start = std::chrono::steady_clock::now();
    auto next = start;
    auto quietUntil = std::chrono::steady_clock::time_point::max();
    double terminalSeconds = 0;
    while (std::chrono::steady_clock::now() <= quietUntil) {
      next += std::chrono::milliseconds(50);
      if (!pumped) std::this_thread::sleep_until(next);
      while (std::chrono::steady_clock::now() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto t0 = std::chrono::steady_clock::now();
        if (SimHostService.pumpCanAndTick) SimHostService.pumpCanAndTick();
        terminalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
      auto t0 = std::chrono::steady_clock::now();
      Harness_Tick(1);
      terminalSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (done && quietUntil == std::chrono::steady_clock::time_point::max())
        quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    }
    sender.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CanSig_DrainRxFifo();
    int64_t socketLost = int64_t(layer->socketDropped - socketBefore);
    int64_t queueLost = int64_t(layer->rxQueueDropped - queueBefore);
    int64_t ringLost = int64_t(UCAN_RxFramesLost(-1) - ringBefore) - socketLost - queueLost;
    int64_t handled = int64_t(KlvProt.framesHandled - handledBefore);
    int64_t fifoLost = int64_t(CanSig_FifoOverflows - fifoBefore);
    int64_t decoded = handled - fifoLost;
    int updated = 0;
    for (int n = 0; n < 255; ++n) updated += VAR_GetVals(n)->valid != 0 && VAR_GetVals(n)->receptionCounter != 0;
    int64_t unaccounted = total - socketLost - queueLost - (ringLost > 0 ? ringLost : 0) - handled;
    state.counters["sent"] = double(total);
    state.counters["socket_lost"] = double(socketLost);
    state.counters["queue_lost"] = double(queueLost);
    state.counters["ring_lost"] = double(ringLost);
    state.counters["fifo_lost"] = double(fifoLost);
    state.counters["decoded"] = double(decoded);
    state.counters["terminal_s"] = terminalSeconds;
    std::printf(
        "receive_road_4x%d%s sent %lld, lost: socket %lld, queue %lld, ring %lld, fifo %lld, uncounted %lld; "
        "reached the variables %lld (%.2f%% lost; %d of 255 variables updated); run %.1f s, terminal busy %.2f s\n",
        perBus, pumped ? "" : "_passes_only", (long long)total, (long long)socketLost, (long long)queueLost, (long long)ringLost,
        (long long)fifoLost, (long long)unaccounted, (long long)decoded,
        100.0 * double(total - decoded) / double(total), updated, wall, terminalSeconds);
    std::fflush(stdout);
  }
}
// args: frames per second per bus; 1 = CAN reception between the passes, 0 = only at each pass
BENCHMARK(ReceiveRoadLoss)->Args({9009, 1})->Args({9009, 0})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}  // namespace
