// Command lines per second into the simulated terminal: over CAN-via-UDP application blocks from a
// plain socket on loopback (one or two lines waiting for the terminal's acknowledge block), and over the CAN
// command port (frames of 8 bytes, each acknowledged by the terminal). The terminal's main timer
// runs as fast as the loop ticks it; each line is one program line that the terminal ignores.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "terminal/can/can_frame.h"
#include "link/cvudp.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/terminal_start.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/terminal_harness.h"

namespace {
const std::string kLine = "t comment=a line of a program file with some text in it";

// Lines in flight (the benchmark's argument): the sender keeps that many lines unacknowledged and
// sends the next one for each acknowledge block (one byte 0x10..0x1F) that comes back.
void BM_LinesOverCvUdp(benchmark::State& state) {
  const int window = int(state.range(0));
  uint16_t port = FreeUdpPort();
  const uint8_t any[4] = {0, 0, 0, 0}, loop[4] = {127, 0, 0, 1};
  KLV_Prot_SetUdpOverride(CVUDP_SERVER, any, 0, loop, port, "127.0.0.1");
  Harness_Boot({});
  Harness_Tick(2);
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
  // Blocks that came back since the last call: all of them, and the acknowledges among them.
  auto collect = [&](int* acks) {
    uint8_t buf[2048];
    int blocks = 0;
    for (ssize_t n; (n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) >= 4;)
      for (ssize_t at = 0; at + 4 <= n;) {
        int length = buf[at + 2] | buf[at + 3] << 8;
        if (buf[at] == 6 && length == 1 && at + 4 < n && buf[at + 4] >= 0x10 && buf[at + 4] <= 0x1F) ++*acks;
        ++blocks;
        at += 4 + length;
      }
    return blocks;
  };
  send("!comp_date!\r\n");
  int acks = 0, blocks = 0;
  for (int i = 0; i < 100000 && blocks == 0; ++i) {
    Harness_Tick(1);
    blocks = collect(&acks);
  }
  if (blocks == 0) state.SkipWithError("no answer to the first query");
  int64_t lines = 0;
  int inFlight = 0;
  for (auto _ : state) {
    while (inFlight < window) {
      send(kLine + "\r\n");
      ++inFlight;
    }
    acks = 0;
    for (int i = 0; i < 100000 && acks == 0; ++i) {
      Harness_Tick(1);
      collect(&acks);
    }
    if (acks == 0) {
      state.SkipWithError("line not acknowledged");
      break;
    }
    inFlight -= acks < inFlight ? acks : inFlight;
    lines += acks;
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  state.counters["errors"] = double(KlvProt.errors);   // lines lost to full line buffers, among others
  close(sock);
  Harness_Shutdown();
}
BENCHMARK(BM_LinesOverCvUdp)->Arg(1)->Arg(2)->ArgName("in_flight")->UseRealTime()->Unit(benchmark::kMicrosecond);

// The command port: the line in 8-byte frames, each acknowledged; the terminal serves the line on
// its next pass.
int acks;
void CountAck(const CanFrame& f) {
  if (f.id == 0x7F0 && f.length == 1) ++acks;
}

void BM_LinesOverCanCommandPort(benchmark::State& state) {
  Harness_Boot({});
  Harness_Tick(2);
  TransferState.medium = MEDIUM_CAN;
  KlvProt.cmdPortEnabled = 1;
  KlvProt.ackEnabled = 1;
  KLV_Prot_SetTxObserver(CountAck);
  std::string wire = kLine + "\r\n";
  int64_t lines = 0;
  for (auto _ : state) {
    acks = 0;
    int frames = 0;
    for (size_t off = 0; off < wire.size(); off += 8) {
      CanFrame f{};
      f.id = 0x7F1;
      f.length = uint8_t(wire.size() - off < 8 ? wire.size() - off : 8);
      std::memcpy(f.data, wire.data() + off, f.length);
      KLV_Prot_InjectCanFrame(f);
      ++frames;
    }
    Harness_Tick(1);
    if (acks != frames) {
      state.SkipWithError("a frame was not acknowledged");
      break;
    }
    ++lines;
  }
  KLV_Prot_SetTxObserver(nullptr);
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  Harness_Shutdown();
}
BENCHMARK(BM_LinesOverCanCommandPort)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace
