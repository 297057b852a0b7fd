// The CAN snooper at full load: four buses at the classic 1 Mbit/s limit (9,009 frames/s each) over
// 2048 identifiers (each new one found by binary search and inserted into the sorted index), and the
// same stream recorded into an ASC text file. Time is virtual: each iteration is one simulated second
// of 100 ticks of 10 ms. Reported: frames per second of wall time, frames lost (goal 0).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_logger.h"
#include "terminal/system/can_snooper.h"

namespace {
uint32_t virtualNow = 1;
std::string folder;

void Run(benchmark::State& state, int record) {
  folder = (std::filesystem::temp_directory_path() / ("snoop_bench_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  SimHostService.canLoggerFolder = [] { return folder.c_str(); };
  CanLogSetClock([] { return virtualNow; });
  LCD_SetGeometry(320, 240, 16, 0);
  LCD_Init();
  CanLogInit();
  SnoopStart();
  PowerGood = 1;
  if (record) {
    std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", "bench.asc");
    if (!SnoopStartRecording(SNOOP_REC_ALL)) state.SkipWithError("recording did not start");
  }
  constexpr int kPerBusPerSecond = 9009;
  uint64_t frames = 0;
  CanFrame f{};
  f.length = 8;
  uint32_t lostBefore = CanLogCount.lost;
  for (auto _ : state) {
    for (int tick = 0; tick < 100; ++tick) {
      int count = (kPerBusPerSecond * 4 * (tick + 1)) / 100 - (kPerBusPerSecond * 4 * tick) / 100;
      for (int i = 0; i < count; ++i) {
        // Scattered identifiers, so that early on most frames insert in the middle of the index.
        uint32_t n = uint32_t((frames * 2654435761u) % 2048);
        f.id = (0x100 + n) | 0x20000000u | uint32_t(frames % 4) << 30;
        f.timeStamp = virtualNow + uint32_t(i * 400 / count);
        f.data[1] = uint8_t(frames);
        CanLogReceiveFrame(&f);
        ++frames;
      }
      virtualNow += 400;
      CanLogFastTask();
      CanLogHdlr();
    }
  }
  state.SetItemsProcessed(int64_t(frames));
  state.counters["lost"] = double(CanLogCount.lost - lostBefore);
  state.counters["entries"] = double(SnoopEntryCount());
  state.counters["frames_offered"] = double(frames);
  SnoopQuit();
  CanLogSetClock(nullptr);
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}

void BM_SnooperListFourBuses2048Ids(benchmark::State& state) { Run(state, 0); }
void BM_SnooperRecordingTextFourBuses(benchmark::State& state) { Run(state, 1); }
BENCHMARK(BM_SnooperListFourBuses2048Ids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnooperRecordingTextFourBuses)->Unit(benchmark::kMillisecond);
}  // namespace
