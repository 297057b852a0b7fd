// The All Pages overview: one full refresh of 256 pages (each switched to, drawn by the simulated
// terminal and reduced into the one large picture) at 320 x 240 and 800 x 480, with and without
// "Stretch view". Counters: the pages drawn per refresh (the 3200-pixel height cap may stop early)
// and pages per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "design/pages/app_checks.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_overview.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/main_window_state.h"
#include "terminal/core/app_data.h"
#include "terminal/display/display_line.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

void Boot256(int width, int height) {
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  boot.run = false;
  Harness_Boot(boot);
  TerminalConstants.display_width = width;
  TerminalConstants.display_height = height;
  UpdateLcdFromTerminalConstants();
  // 256 pages: the demo's pages again and again under their own names.
  int demoPages = 0;
  while (demoPages < APPL_GetPageCount() && APPL_PageExists(demoPages)) ++demoPages;
  if (demoPages == 0) demoPages = 1;
  APPL_GeneralSettings().nr_display_pages = OVERVIEW_MAX_PAGES;
  for (int page = demoPages; page < OVERVIEW_MAX_PAGES; ++page) {
    EEP_PageDef* p = APPL_GetPage(page);
    *p = *APPL_GetPage(page % demoPages);
    p->header.pageNr = page;
    std::snprintf(p->header.name, sizeof p->header.name, "Page%03d", page);
  }
  PageDesign_Reset();
  ApplicationStartupDone = 1;
  ChangeSuppressCount = 0;
}

void BM_OverviewRefresh(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Boot256(w, h);
  OverviewOptions options;
  options.stretch = state.range(2) != 0;
  options.viewWidth = 1200;
  OverviewPicture picture;
  OverviewCursor cursor;
  int drawn = 0;
  for (auto _ : state) {
    RefreshPageOverview(UPD_PAGE_CONTENTS | UPD_CURRENT_PAGE, options, picture, cursor);
    drawn = LastThumbPage + 1;
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.counters["pages_drawn"] = drawn;
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(drawn) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  Harness_Shutdown();
}
BENCHMARK(BM_OverviewRefresh)
    ->Args({320, 240, 1})
    ->Args({320, 240, 0})
    ->Args({800, 480, 1})
    ->Args({800, 480, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
