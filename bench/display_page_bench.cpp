// The display page interpreter on a dense 800 x 480 page of 150 lines with texts and values: a full
// redraw of the page, and the update that redraws the one line whose value changed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/core/app_data.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

namespace {
// Both frame buffers as a number to compare between builds: a faster redraw must leave the same
// pixels.
std::string FramesHash() {
  uint64_t hash = 1469598103934665603ull;
  const size_t bytes = size_t(LCD_BytesPerRow()) * size_t(LCD_GetHeight());
  for (int which = 0; which < 2; ++which)
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ LCD_FrameBuffer(which)[i]) * 1099511628211ull;
  char text[32];
  std::snprintf(text, sizeof text, "frames %016llx", (unsigned long long)hash);
  return text;
}

void BuildDensePage() {
  LCD_SetGeometry(800, 480, 16, 1);
  LCD_Init();
  VAR_ClearAll();
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 1;
  for (int v = 0; v < 50; ++v) {
    EEP_VarDef* d = VAR_GetDef(v);
    std::snprintf(d->name, sizeof d->name, "V%02d", v);
    std::strcpy(d->unit, "rpm");
    d->dataType = v % 3 == 0 ? 8 : 4;
    d->channel = VAR_CHANNEL_NONE;
    VarVals* vals = VAR_GetVals(v);
    vals->valid = 1;
    vals->value = 1000 + v * 7.25;
    vals->intValue = 1000 + v * 7;
  }
  VAR_BuildNameIndex();
  EEP_PageDef* p = APPL_GetPage(0);
  p->header.pageNr = 0;
  std::strcpy(p->header.name, "dense");
  p->header.designWidth = 800;
  p->header.designHeight = 480;
  p->header.textColorDay = 0;
  p->header.bgColorDay = 7;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    EEP_Command* c = &p->lines[n];
    APPL_InitDisplayLine(c);
    EEP_DisplDef& d = c->u.displ;
    d.x = int16_t((n / 30) * 160);
    d.y = int16_t((n % 30) * 16);
    d.font = 2;
    d.zoomX = d.zoomY = 16;
    d.fgColor = tColor(n % 8 == 7 ? 0 : n % 8);
    int v = n / 3;
    if (n % 3 == 2) {
      std::snprintf(d.format, sizeof d.format, "Label %03d \\c4text", n);
    } else {
      std::snprintf(d.varName, sizeof d.varName, "V%02d", v);
      std::strcpy(d.format, v % 3 == 0 ? "F: ####.## \\uuu" : "V: ###### \\uuu");
    }
  }
}

void BM_FullRedraw(benchmark::State& state) {
  BuildDensePage();
  SwitchToPage(PAGE_REASON_APP, 0);
  for (auto _ : state) {
    RequestFullRedraw();
    UpdatePage(PAGE_REASON_APP);
  }
  state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * MAX_COMMANDS_PER_PAGE, benchmark::Counter::kIsRate);
  state.SetLabel(FramesHash());
}

void BM_OneValueChanged(benchmark::State& state) {
  BuildDensePage();
  SwitchToPage(PAGE_REASON_APP, 0);
  int32_t value = 0;
  for (auto _ : state) {
    VarVals* vals = VAR_GetVals(1);
    vals->intValue = ++value;
    vals->value = value;
    UpdatePage(PAGE_REASON_APP);
  }
  VarVals* vals = VAR_GetVals(1);   // the same value in every build, whatever the iterations
  vals->intValue = 4242;
  vals->value = 4242;
  UpdatePage(PAGE_REASON_APP);
  state.SetLabel(FramesHash());
}
}  // namespace

BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneValueChanged)->Unit(benchmark::kMicrosecond);
