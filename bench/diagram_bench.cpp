// The diagram's per-pass costs: sampling 12 recording channels whose rings are full, and a full Y(t)
// redraw of 12 channels over 800 columns (the whole curve is drawn on every call).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/diagram.h"
#include "terminal/display/lcd_driver.h"

namespace {
void Prepare() {
  Plat_UseVirtualClock(true);
  Plat_AdvanceVirtualClock(int64_t(100) * 1'000'000'000);
  LCD_SetGeometry(800, 480, 16, 1);
  LCD_Init();
  VAR_ClearAll();
  DIA_ResetChannels();
  DIA_Init(&Diagram);
  const char* saved = IntpCursor;
  IntpCursor = "\\dia(800,480,0,11,9,0,10,l(1,40),b(3,24))";
  DIA_Parse(&Diagram, DiaChannels, 0, 0, 800, 480, "", 0);
  IntpCursor = saved;
  DIA_SampleChannels();
  for (int c = 0; c < DIA_CHANNELS; ++c) {
    DiagramChannel& ch = DiaChannels[c];
    ch.style = uint8_t(c % 6);
    ch.colour = uint32_t(1 + c);
    std::strcpy(ch.source, "12.5*2");
    DiagramSampleBuffer& b = DiaBuffers[c];
    for (int i = 0; i < DIA_SAMPLES; ++i) b.samples[i] = float(50 + 45 * std::sin((i + 30 * c) / 25.0));
    b.count = DIA_SAMPLES;
    b.head = 0;
    b.interval = 0.1f;
    b.recording = 1;
    b.newestTime = DIA_SamplingTime();
  }
}

void BM_SampleChannelsFullRings(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    Plat_AdvanceVirtualClock(100'000'000);   // one sample due on every channel
    DIA_SampleChannels();
  }
  Plat_UseVirtualClock(false);
}
BENCHMARK(BM_SampleChannelsFullRings);

void BM_FullRedrawYt12x800(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    Diagram.redrawAll = 1;
    DIA_Draw(&Diagram, DiaChannels);
  }
  Plat_UseVirtualClock(false);
}
BENCHMARK(BM_FullRedrawYt12x800);
}  // namespace
