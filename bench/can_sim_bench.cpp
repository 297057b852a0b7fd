// One tick of the CAN simulator at its limits: 256 signals with stimuli on 64 messages (four of them
// multiplexed with 18 values each, so up to 19 generation passes), every message due in every tick,
// and 200 conditional-action lines that all hold and assign a signal. The update interval this must
// fit into is 100 ms. With injection the terminal also takes every frame in (signal FIFO drained).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "can/can_simulator.h"
#include "terminal/can/can_signals.h"
#include "platform/clock.h"
#include "tests/support/terminal_harness.h"

namespace {
void AddSignal(const char* name, uint32_t id, int start, int nbits, const char* mux) {
  int s = CanSim.signalCount++;
  CANdbFileDef& d = CanSim.signalDefs[s];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "%s", name);
  std::snprintf(d.mux, sizeof d.mux, "%s", mux);
  d.idWord = id;
  d.bus = 1;
  d.startBit = int16_t(start);
  d.nbits = int16_t(nbits);
  d.byteOrder = (s % 2) ? 'M' : 'I';
  d.type = 'U';
  d.factor = 0.5f;
  d.offset = -10;
  d.maximum = 1000;
  d.cycle = 10;
  std::snprintf(CanSim.stimulus[s], CANSIM_STIMULUS_SIZE, "isin(tsim_ms/%d)/100+50", s + 1);
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  Harness_Boot({});
  CanSim.path[0] = 0;
  CanSim_Init();
  char name[16];
  for (int m = 0; m < 60; ++m)
    for (int k = 0; k < 3; ++k) {
      std::snprintf(name, sizeof name, "S%d_%d", m, k);
      AddSignal(name, 0x100u + uint32_t(m), 8 + 16 * k, 12, "");
    }
  for (int m = 0; m < 4; ++m) {
    uint32_t id = 0x200u + uint32_t(m);
    std::snprintf(name, sizeof name, "Mux%d", m);
    AddSignal(name, id, 0, 8, "");
    for (int v = 1; v <= 18; ++v) {
      char mux[24];
      std::snprintf(name, sizeof name, "M%d_%d", m, v);
      std::snprintf(mux, sizeof mux, "%d,0,8,I", v);
      AddSignal(name, id, 8 + 8 * (v % 7), 8, mux);
    }
  }
  for (int i = 0; i < CANSIM_ACTION_LINES; ++i) {
    std::snprintf(CanSim.actions[i].ifText, sizeof CanSim.actions[i].ifText, "tsim >= 0");
    std::snprintf(CanSim.actions[i].thenText, sizeof CanSim.actions[i].thenText, "sim.%s = tsim_ms %% 100",
                  CanSim.signalDefs[i].varName);
  }
  CanSim_Run();
}

void Tick() {
  Plat_AdvanceVirtualClock(100'000'000);
  CanSim_ClearUpdateRequest();
  CanSim_Tick();
}

void BM_CanSimTickAtLimits(benchmark::State& state) {
  Setup();
  CanSim.options = 0;
  uint32_t frames = CanSim.framesPassedOn;
  for (auto _ : state) Tick();
  state.counters["frames_per_tick"] =
      benchmark::Counter(double(CanSim.framesPassedOn - frames) / double(state.iterations()));
}
BENCHMARK(BM_CanSimTickAtLimits)->Unit(benchmark::kMicrosecond);

void BM_CanSimTickInjecting(benchmark::State& state) {
  Setup();
  CanSim.options = CANSIM_OPT_INJECT;
  for (auto _ : state) {
    Tick();
    CanSig_DrainRxFifo();
  }
  CanSim.options = 0;
}
BENCHMARK(BM_CanSimTickInjecting)->Unit(benchmark::kMicrosecond);
}  // namespace
