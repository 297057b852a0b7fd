// Frames per second through the CAN layer over each maker's stand-in library, received (poll and
// take from the ring) and sent. The stand-in's own work is part of the figure, which therefore is
// an upper bound of the layer's own cost per frame; filling and emptying the stand-in's queues is
// left out of the timing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "can/can_interface_settings.h"
#include "can/ucan_layer.h"
#include "terminal/core/log_call.h"

namespace {
const std::string kDir = std::string(VISTREL_BINARY_DIR) + "/can/tests/standins";
constexpr int kBatch = 1000;

struct Family {
  const char* name;
  int type;
  const char* file;
  uint32_t flags;   // a standard data frame in the family's flag word
};
const Family kFamilies[] = {{"NTCAN", CANINTF_NTCAN, "ntcan", 0},        {"PcanApi2", CANINTF_PCAN_API2, "CANAPI2", 0},
                            {"PcanUsb", CANINTF_PCAN_USB_LIGHT, "PCAN_USB", 0}, {"Kvaser", CANINTF_KVASER, "CANLIB32", 0x2},
                            {"Vector", CANINTF_VECTOR_XL, "vxlapi", 0}};

template <typename F>
F Ctl(const Family& f, const char* name) {
  std::string path = kDir + "/lib" + f.file + ".so";
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  void* s = dlsym(h, name);
  dlclose(h);
  return reinterpret_cast<F>(s);
}

bool Open(benchmark::State& state, const Family& f) {
  Log_Open();
  CanInterfaceSettings s;
  s.interfaceType = f.type;
  std::snprintf(s.adapterFolder, sizeof s.adapterFolder, "%s", kDir.c_str());
  UCAN_ApplySettings(&s);
  if (!UCAN_Init(&s) || !UCAN_InitCtrl(0, 500, 0)) {
    state.SkipWithError(UCAN_LastError);
    return false;
  }
  return true;
}

void BM_Receive(benchmark::State& state) {
  const Family& f = kFamilies[state.range(0)];
  state.SetLabel(f.name);
  if (!Open(state, f)) return;
  auto inject = Ctl<void (*)(int, uint32_t, uint32_t, uint32_t, const uint8_t*, uint64_t)>(f, "standin_inject");
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kBatch; ++i) inject(0, 0x100 + uint32_t(i % 64), f.flags, 8, data, 0);
    state.ResumeTiming();
    CanFrame frame;
    int got = 0;
    while (got < kBatch && UCAN_GetRxFrame(0, &frame)) ++got;
    frames += got;
  }
  state.SetItemsProcessed(frames);
  UCAN_Exit();
}

void BM_Transmit(benchmark::State& state) {
  const Family& f = kFamilies[state.range(0)];
  state.SetLabel(f.name);
  if (!Open(state, f)) return;
  auto take = Ctl<int (*)(int, uint32_t*, uint32_t*, uint32_t*, uint8_t*)>(f, "standin_take_written");
  int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      CanFrame frame{};
      frame.id = 0x200 + uint32_t(i % 64);
      frame.length = 8;
      frames += UCAN_Transmit(0, &frame);
    }
    state.PauseTiming();
    uint32_t id;
    while (take(0, &id, nullptr, nullptr, nullptr)) {
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(frames);
  UCAN_Exit();
}
}  // namespace

BENCHMARK(BM_Receive)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Transmit)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
