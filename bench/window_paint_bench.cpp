// The LCD update with the terminal's windows at 800 x 480, 16 bpp: every update repaints every
// visible window from back to front, so the cost grows with the number of windows shown.
// Windows are bordered dialogs of 160 x 100 with a caption button each.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "terminal/core/main_task.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/window_controls.h"
#include "terminal/display/window_input.h"

namespace {
MWin_Window dialogs[20];
MWin_ButtonCtrl buttons[20];

void BM_LcdUpdateWithWindows(benchmark::State& state) {
  LCD_SetGeometry(800, 480, 16, 1);
  LCD_Init();
  MWin_Terminate();
  MWin_Init();
  static const MWin_Class dialogClass = {44, 0, nullptr, 0, 0, nullptr, 0xC61A, 0x0000, 8, 0, "BenchDialog"};
  MWin_RegisterClass(&dialogClass);
  const int count = int(state.range(0));
  for (int i = 0; i < count; ++i) {
    char title[24];
    std::snprintf(title, sizeof title, "Window %d", i);
    MWin_CreateWindow(&dialogs[i], "BenchDialog", title, MWS_VISIBLE | 0x00800000, nullptr, (i % 5) * 160,
                      (i / 5) * 120, 160, 100, nullptr, 0);
    MWin_CreateButton(&buttons[i], title, 100 + i, nullptr, 0x50000000, &dialogs[i], 10, 10, 140, 30);
  }
  for (auto _ : state) LCD_Update();
  state.counters["windows"] = count;
  MWin_Terminate();
}
BENCHMARK(BM_LcdUpdateWithWindows)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
}  // namespace
