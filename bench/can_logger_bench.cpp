// The CAN logger at full load: four buses at the classic 1 Mbit/s limit (9,009 frames/s each), 128
// identifiers, 10 trigger signals decoded, in the triggered state, written into a log file. Time is
// virtual: each iteration is one simulated second of 100 ticks of 10 ms. Reported: frames through
// the receive hook, fast task and handler per second of wall time, frames lost (goal 0) and the
// handler's share of its 10 ms budget.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/core/terminal_start.h"
#include "terminal/host/sim_host.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_logger.h"

namespace {
uint32_t virtualNow = 1;
std::string folder;

void WriteConfig() {
  std::ofstream out(folder + "/logger.clc", std::ios::binary);
  out << "[Common]\r\n[CanLoggerConfig]\r\nInitTrigger=2\r\nPretrig10ms=100\r\nPosttrig10ms=100\r\n";
  for (int i = 0; i < 128; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "Msg%2.2d: id=0x%08X,bn=%d,mn=\"M%d\",nn=\"N\",wi=0\r\n", i, 0x100 + i, i % 4, i);
    out << line;
  }
  for (int i = 0; i < 10; ++i) {
    char line[200];
    // Signals of bus-0 messages, so that they share the messages' entries of the table.
    std::snprintf(line, sizeof line, "Sig%2.2d: id=0x%08X,sn=\"S%d\",ty=U,fa=1,of=0,sb=8,nb=16,bo=I\r\n", i,
                  0x100 + 4 * i, i);
    out << line;
  }
  out << "[TriggerCondition]\r\n";
  for (int i = 0; i < 10; ++i) out << "SigName" << i << "=S" << i << "\r\nActionOrCombi" << i << "=2\r\n";
}

void BM_LoggerFourBusesTriggered(benchmark::State& state) {
  folder = (std::filesystem::temp_directory_path() / ("canlog_bench_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(folder);
  SimHostService.canLoggerFolder = [] { return folder.c_str(); };
  CanLogSetClock([] { return virtualNow; });
  WriteConfig();
  // The logger records only while the terminal's power-good flag is set, as on a terminal whose
  // user answered its question (or whose application set it).
  SetPowerGoodFlag(1);
  CanLogInit();
  CanLogHdlr();
  if (CanLogState() != CANLOG_TRIGGERED) state.SkipWithError("logger did not trigger");
  constexpr int kPerBusPerSecond = 9009;
  double handlerSeconds = 0, handlerCalls = 0;
  uint64_t frames = 0;
  CanFrame f{};
  f.length = 8;
  uint32_t lostBefore = CanLogCount.lost;
  for (auto _ : state) {
    for (int tick = 0; tick < 100; ++tick) {
      // The frames of this 10 ms, evenly spread over it, round robin over the buses and identifiers.
      int count = (kPerBusPerSecond * 4 * (tick + 1)) / 100 - (kPerBusPerSecond * 4 * tick) / 100;
      for (int i = 0; i < count; ++i) {
        int n = int(frames % 128);
        f.id = uint32_t(0x100 + n) | uint32_t(n % 4) << 30;
        f.timeStamp = virtualNow + uint32_t(i * 400 / count);
        f.data[1] = uint8_t(frames);
        CanLogReceiveFrame(&f);
        ++frames;
      }
      virtualNow += 400;
      CanLogFastTask();
      auto t0 = std::chrono::steady_clock::now();
      CanLogHdlr();
      handlerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++handlerCalls;
    }
  }
  state.SetItemsProcessed(int64_t(frames));
  state.counters["lost"] = double(CanLogCount.lost - lostBefore);
  state.counters["handler_share_of_10ms_pct"] = handlerCalls ? handlerSeconds / handlerCalls / 0.010 * 100.0 : 0;
  state.counters["units_written"] = double(CanLogCount.unitsWritten);
  state.counters["frames_offered"] = double(frames);
  state.counters["frames_taken"] = double(CanLogCount.received);
  CanLogHalt();
  CanLogSetClock(nullptr);
  SimHostService.canLoggerFolder = nullptr;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoggerFourBusesTriggered)->Unit(benchmark::kMillisecond);
}  // namespace
