// Decoding cost of CAN-signal variables: 255 variables on 128 identifiers (two signals on most
// identifiers, one Motorola and one Intel, one multiplexed pair), frames put into the receive FIFO
// and drained into the variables as the terminal's main task does (CanSig_ServeRx).
// Reports ns per frame and signals decoded per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "link/can_signals.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"

namespace {
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  KLV_Init(1);
  VAR_ClearAll();
  for (int n = 0; n < 255; ++n) {
    EEP_VarDef* d = VAR_GetDef(n);
    std::snprintf(d->name, sizeof d->name, "Sig%d", n);
    d->channel = VAR_CHANNEL_CAN_SIGNAL;
    d->dataType = CDT_REAL64;
    bool second = n >= 128;
    d->sig.type = second ? 'S' : 'U';
    d->sig.byteOrder = second ? 'M' : 'I';
    d->sig.firstBit = int16_t(second ? 40 : 4);
    d->sig.nbits = 12;
    d->sig.factor = 0.25f;
    d->sig.offset = -40;
    d->sig.idWord = 0x100u + uint32_t(n % 128) * 3u;
    d->sig.bus = 1;
  }
  VAR_BuildNameIndex();
  CanSig_ResetTables();
  CanSig_BuildTables(1);
  CanSig_BuildRxIdTable();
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
