// The graphic page editor on a dense page of 150 display lines: one render of the picture alone (1)
// and with the element list (3) at 320 x 240 and 800 x 480, and the composed picture at a large
// stretch (the paint of every timer tick).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "design/pages/page_editor.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/page_state.h"
#include "tests/support/terminal_harness.h"

namespace {

// Boots the simulated terminal with the demo application, sets the display size and hands a
// generated page to a new editor. Both benchmarks call this before their timed loop, so only
// rendering or composing is measured, and each shuts the harness down afterwards.
std::unique_ptr<PageEditor> BootDense(int width, int height) {
  static const std::string demo = std::string(VISTREL_SOURCE_DIR) + "/examples/demo.rxb";
  HarnessBootOptions boot;
  boot.appFile = demo.c_str();
  boot.run = false;
  Harness_Boot(boot);
  TerminalConstants.display_width = width;
  TerminalConstants.display_height = height;
  UpdateLcdFromTerminalConstants();
  // Static, so the pointer given to LoadPage below stays valid after this function returns; each
  // call fills the page again.
  static EEP_PageDef page;
  page = *APPL_GetPage(0);
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    EEP_Command& l = page.lines[n];
    // Clears what the demo page had in this line, so only the fields set below are non-zero.
    std::memset(&l, 0, sizeof l);
    l.type = LINE_DISPLAY;
    // Five columns, filled row by row: at 320 x 240, n = 7 gives x = 2 * 64 = 128 and y = 1 * 8 =
    // 8.
    l.u.displ.x = static_cast<int16_t>((n % 5) * (width / 5));
    l.u.displ.y = static_cast<int16_t>((n / 5) * (height / 30));
    l.u.displ.zoomX = l.u.displ.zoomY = 16;
    l.u.displ.fgColor = static_cast<tColor>(n % 16);
    std::snprintf(l.u.displ.format, sizeof l.u.displ.format, "L%03d ****", n);
    std::strcpy(l.u.displ.varName, "Speed");
  }
  auto ed = std::make_unique<PageEditor>();
  ed->LoadPage(0, &page);
  ed->SelectElement(3, 0);
  return ed;
}

void BM_Render(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto ed = BootDense(w, h);
  int flags = static_cast<int>(state.range(2));
  for (auto _ : state) {
    ed->Render(flags);
    benchmark::DoNotOptimize(ed->Picture.data());
  }
  Harness_Shutdown();
}
// Arguments are width, height and render flags, in the order BM_Render reads them.
BENCHMARK(BM_Render)->Args({320, 240, 1})->Args({320, 240, 3})->Args({800, 480, 1})->Args({800, 480, 3})
    ->Unit(benchmark::kMillisecond);

void BM_ComposeLargestStretch(benchmark::State& state) {
  auto ed = BootDense(800, 480);
  for (auto _ : state) {
    // Zeroed inside the loop so that no pass starts with the image width left by the one before.
    ed->ImageWidth = 0;
    benchmark::DoNotOptimize(ed->ComposeImage(2560, 1440).data());
  }
  Harness_Shutdown();
}
BENCHMARK(BM_ComposeLargestStretch)->Unit(benchmark::kMillisecond);

}  // namespace
