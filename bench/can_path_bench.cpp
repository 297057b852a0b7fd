// The CAN path on loopback: a CAN-via-UDP gateway in this process sends frames to the CAN layer,
// whose receive ring the reader empties as the simulated terminal does (UCAN_GetRxFrame).
// - CanPathThroughput: frames per second, one record per datagram or ten.
// - CanPathLoss4Buses: four buses at 9,009 frames/s each (the classic 1 Mbit/s limit) for 10 s,
//   with the reader always polling, waking every 10 ms (the terminal tick) or every 50 ms (the
//   main timer); counts what got lost.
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

#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "link/cvudp.h"
#include "tests/support/loopback_udp.h"

namespace {
CvUDP_Instance gateway;
const uint8_t kLoopback[4] = {127, 0, 0, 1};

// Gateway server and the layer as its client, linked; false after 3 s without a link.
bool Link() {
  static bool linked = false;
  if (linked) return true;
  uint16_t gatewayPort = FreeUdpPort();
  CvUDP_Init(&gateway);
  if (!CvUDP_Open(&gateway, CVUDP_SERVER, kLoopback, 0, kLoopback, gatewayPort)) return false;
  CanInterfaceSettings s;
  s.interfaceType = CANINTF_CVUDP;
  s.cvudpFlags = CANINTF_CVUDP_CLIENT;
  std::strcpy(s.localIp, "127.0.0.1");
  s.localServerPort = FreeUdpPort();
  s.remoteServerPort = gatewayPort;
  UCAN_ApplySettings(&s);
  if (!UCAN_Init(&s)) return false;
  for (int i = 0; i < 3000 && !(UCAN_IsChannelOpen(0) && gateway.linkState == CVUDP_CONNECTED); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  linked = UCAN_IsChannelOpen(0) == 1;
  return linked;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Sends `count` frames in datagrams of `perDatagram` records, buses 0..3 in turn.
void SendFrames(uint32_t first, int count, int perDatagram) {
  uint8_t block[10 * CVUDP_RECORD_SIZE];
  for (int sent = 0; sent < count;) {
    int k = count - sent < perDatagram ? count - sent : perDatagram;
    std::memset(block, 0, sizeof block);
    for (int r = 0; r < k; ++r) {
      uint32_t n = first + uint32_t(sent + r);
      uint8_t* rec = block + r * CVUDP_RECORD_SIZE;
      PutLe32(rec, 0x100 + (n & 0x3FF));
      PutLe32(rec + 4, 8 | CVUDP_REC_FROM_BUS | ((n & 1) ? CVUDP_REC_BUS_LO : 0));
      PutLe32(rec + 8, n);
      PutLe32(rec + 12, n);
    }
    CvUDP_SendBlock(&gateway, CVUDP_CAN_MSG, block, k * CVUDP_RECORD_SIZE);
    sent += k;
  }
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
  const int batch = 200;   // fits the link's receive queue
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

void CanPathLoss4Buses(benchmark::State& state) {
  if (!Link()) {
    state.SkipWithError("no CAN-via-UDP link on loopback");
    return;
  }
  const int readerPeriodMs = int(state.range(0));
  const double framesPerSecond = 4 * 9009.0;
  const int seconds = 10;
  const int64_t total = int64_t(framesPerSecond * seconds);
  for (auto _ : state) {
    CanFrame f;
    while (UCAN_GetRxFrame(0, &f)) {
    }
    int dropsBefore = UCAN_CvUdpInstance()->rxQueueDropped;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      auto start = std::chrono::steady_clock::now();
      int64_t sent = 0;
      while (sent < total) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int64_t due = int64_t(elapsed * framesPerSecond);
        if (due > total) due = total;
        while (sent < due) {
          SendFrames(uint32_t(sent), 1, 1);
          ++sent;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      done = true;
    });
    int received = 0;
    auto quietUntil = std::chrono::steady_clock::time_point::max();
    while (true) {
      Drain(&received);
      if (done && quietUntil == std::chrono::steady_clock::time_point::max())
        quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      if (std::chrono::steady_clock::now() > quietUntil) break;
      if (readerPeriodMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(readerPeriodMs));
    }
    sender.join();
    state.counters["sent"] = double(total);
    state.counters["received"] = double(received);
    state.counters["lost"] = double(total - received);
    state.counters["loss_pct"] = 100.0 * double(total - received) / double(total);
    state.counters["queue_drops"] = double(UCAN_CvUdpInstance()->rxQueueDropped - dropsBefore);
  }
}
BENCHMARK(CanPathLoss4Buses)->Arg(0)->Arg(10)->Arg(50)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}  // namespace
