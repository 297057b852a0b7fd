// Decoding cost of CAN-signal variables: 255 variables on 128 identifiers (two signals on most
// identifiers, one Motorola and one Intel, one multiplexed pair), frames put into the receive FIFO
// and drained into the variables as the terminal's main task does (CanSig_ServeRx).
// Reports ns per frame and signals decoded per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_support.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"

namespace {
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  KLV_Init(1);
  VAR_ClearAll();
  bench::DefineSignalVariables([](uint32_t n) { return 0x100u + (n % 128) * 3u; }, 1);
}

void CanSignalsDecode(benchmark::State& state) {
  Setup();
  const int batch = int(state.range(0));
  uint8_t data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  int64_t frames = 0;
  uint32_t k = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      data[0] = uint8_t(k);
      CanRxFifoPut(0x100u + (k % 128) * 3u, k, 8, data);
      ++k;
    }
    frames += CanSig_ServeRx();
  }
  state.SetItemsProcessed(frames);
  state.counters["ns_per_frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // 255 signals over 128 identifiers: 255/128 signals a frame on average.
  state.counters["signals_per_s"] = benchmark::Counter(double(frames) * 255.0 / 128.0, benchmark::Counter::kIsRate);
}
BENCHMARK(CanSignalsDecode)->Arg(1)->Arg(64)->Arg(1000);
}  // namespace
