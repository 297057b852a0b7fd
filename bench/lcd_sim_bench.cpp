// Frame-buffer conversion of the LCD emulator at 800 x 480 for every depth (frames per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "terminal/display/lcd_sim.h"

static void BM_FrameBufferToBitmap(benchmark::State& state) {
  const int bpp = int(state.range(0));
  const int w = 800, h = 480;
  const int stride = bpp == 1 ? (w + 7) / 8 : w;   // bytes per line for 1 bpp, pixels per line otherwise
  std::vector<uint8_t> frame(1'280'000);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 31 + 7);
  uint8_t palette[51] = {254, 4, 16};
  for (int i = 3; i < 51; ++i) palette[i] = uint8_t(i & 15);
  LcdSim.width = w;
  LcdSim.height = h;
  LcdSim_Bitmap bmp;
  for (auto _ : state) {
    LcdSim_Convert({w, h, bpp, stride, 0, palette}, frame.data(), &bmp);
    benchmark::DoNotOptimize(bmp.pixels.data());
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameBufferToBitmap)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
