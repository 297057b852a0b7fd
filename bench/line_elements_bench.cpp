// Bar graphs and buttons on an 800 x 480 page: 50 bars and 50 buttons drawn in a full redraw, and
// the update that redraws the one bar whose value changed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/page_state.h"

namespace {
// Replaces the global variables and pages with 50 variables, B00 to B49, and one page of 50 bar
// and button pairs. The values 0, 2 to 98 lie within the 0 to 100 written in the bar format.
void BuildElementPage() {
  LCD_SetGeometry(800, 480, 16, 1);
  LCD_Init();
  VAR_ClearAll();
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = 1;
  for (int v = 0; v < 50; ++v) {
    EEP_VarDef* d = VAR_GetDef(v);
    std::snprintf(d->name, sizeof d->name, "B%02d", v);
    d->dataType = 4;
    d->access = 2;
    d->channel = VAR_CHANNEL_NONE;
    VarVals* vals = VAR_GetVals(v);
    vals->valid = 1;
    vals->intValue = v * 2;
    vals->value = v * 2;
  }
  // The index is built from the names, so it has to come after the loop that sets them.
  VAR_BuildNameIndex();
  EEP_PageDef* p = APPL_GetPage(0);
  p->header.pageNr = 0;
  std::strcpy(p->header.name, "elements");
  p->header.designWidth = 800;
  p->header.designHeight = 480;
  p->header.textColorDay = 0;
  p->header.bgColorDay = 7;
  for (int n = 0; n < 100; ++n) {
    EEP_Command* c = &p->lines[n];
    APPL_InitDisplayLine(c);
    EEP_DisplDef& d = c->u.displ;
    int i = n / 2;
    d.x = int16_t((i % 5) * 160 + (n % 2) * 100);
    d.y = int16_t((i / 5) * 48);
    d.font = 2;
    d.zoomX = d.zoomY = 16;
    d.access = 2;
    d.fgColor = 0;
    d.bgColor = tColor(1 + n % 6);
    d.bgColor2 = d.bgColor;
    if (n % 2 == 0) {
      // Only the bars are tied to a variable, by its name; the buttons carry their number as text.
      std::snprintf(d.varName, sizeof d.varName, "B%02d", i);
      std::strcpy(d.format, "\\bar(96,40,$154,5,$BBEE,$1144,0,100)");
    } else {
      std::snprintf(d.format, sizeof d.format, "\\btn(56,40,$%d,\"B%d\",0,,op=1)", 1 + i % 4, i);
    }
  }
}

void BM_FullRedrawOfBarsAndButtons(benchmark::State& state) {
  BuildElementPage();
  RunMode = 1;
  // The page is entered before the loop, so the switch itself is not timed.
  SwitchToPage(PAGE_REASON_APP, 0);
  for (auto _ : state) {
    RequestFullRedraw();
    UpdatePage(PAGE_REASON_APP);
  }
  state.counters["elements/s"] = benchmark::Counter(double(state.iterations()) * 100, benchmark::Counter::kIsRate);
}

void BM_OneBarValueChanged(benchmark::State& state) {
  BuildElementPage();
  RunMode = 1;
  SwitchToPage(PAGE_REASON_APP, 0);
  int32_t value = 0;
  for (auto _ : state) {
    VarVals* vals = VAR_GetVals(7);
    // The value cycles through 0 to 99 and differs from the previous one on each pass, so every
    // update finds a change. Both number fields are set, as when the page was built.
    value = (value + 1) % 100;
    vals->intValue = value;
    vals->value = value;
    UpdatePage(PAGE_REASON_APP);
  }
}
}  // namespace

BENCHMARK(BM_FullRedrawOfBarsAndButtons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneBarValueChanged)->Unit(benchmark::kMicrosecond);
