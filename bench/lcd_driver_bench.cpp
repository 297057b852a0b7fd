// Drawing throughput of the LCD driver at 800 x 480 for each depth: full-screen box fills, glyphs
// and lines, reported as pixels per second.
#include <benchmark/benchmark.h>

#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"

namespace {
// The driver keeps its state globally, so each benchmark calls this first to replace the depth and
// colours the previous one left.
void Setup(int bpp) {
  LCD_SetGeometry(800, 480, bpp, 1);
  LCD_Init();
  LCD_SetDrawMode(0);
  LCD_SetFgColor(0xF800);
  LCD_SetBgColor(0x001F);
}

void BM_FillBox(benchmark::State& state) {
  Setup(int(state.range(0)));
  // A second argument of 1 selects alternating pattern bits, 0 a pattern with all bits set.
  uint8_t pattern = state.range(1) ? 0x55 : 0xFF;
  for (auto _ : state) benchmark::DoNotOptimize(LCD_FillBox(0, 0, 799, 479, pattern, pattern));
  state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 800 * 480, benchmark::Counter::kIsRate);
}

void BM_DrawChar(benchmark::State& state) {
  Setup(int(state.range(0)));
  LCD_SetFont(Font8x16);
  int64_t n = 0;
  for (auto _ : state) {
    // 30 rows of 100 cells of 8 x 16 cover the screen exactly. The codes cycle through the 95
    // printable ASCII characters, 32 to 126: column 95 of row 0 is a space again, and row 1 starts
    // with 37.
    for (int row = 0; row < 30; ++row)
      for (int col = 0; col < 100; ++col) LCD_DrawChar(col * 8, row * 16, uint32_t(32 + (row * 100 + col) % 95));
    n += 3000;
  }
  state.counters["pixels/s"] = benchmark::Counter(double(n) * 8 * 16, benchmark::Counter::kIsRate);
}

void BM_DrawLine(benchmark::State& state) {
  Setup(int(state.range(0)));
  int64_t n = 0;
  for (auto _ : state) {
    for (int y = 0; y < 480; y += 8) benchmark::DoNotOptimize(LCD_DrawLine(0, y, 799, 479 - y, 1, 0xFFFF, 0));
    // 60 lines, each counted as the 800 columns it crosses.
    n += 60 * 800;
  }
  state.counters["pixels/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(BM_FillBox)->ArgsProduct({{1, 4, 8, 16}, {0, 1}});
BENCHMARK(BM_DrawChar)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_DrawLine)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
