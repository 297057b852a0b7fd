// The table and canvas elements at 800 x 480, 16 bpp: a full draw of a 10-column table with 30
// visible rows, a selection move with its redraw, and the copy of a full-screen canvas.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "terminal/display/canvas.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/table.h"
#include "terminal/script/script_heap.h"

namespace {

void Screen() {
  LCD_SetGeometry(800, 480, 16, 1);
  LCD_Init();
  LCD_SetFont(Font8x8);
  LCD_SetFgColor(0x0000);
  LCD_SetBgColor(0xFFFF);
}

// Ten columns, a title row and 30 data rows of 15 pixels; titles in every column.
tTable* BigTable() {
  Table_ModuleInit();
  tTable* t = Table_Default();
  t->X = 0, t->Y = 0, t->Width = 800, t->Height = 480;
  t->ColCount = 10;
  t->RowCount = 200;
  t->LineWidth = 1;
  t->FixedRowUsage = 1;
  t->FixedColumnUsage = 1;
  t->selMode = 1;
  t->FixedRowHeight = t->DataRowHeight = 14;
  for (int c = 0; c < 10; ++c) std::snprintf(t->ColTitles[c], sizeof t->ColTitles[c], "Column %d", c);
  Table_InitMetrics(t);
  Table_LayoutScrollbars(t);
  Table_LayoutColumns(t);
  t->RedrawFlags = -1;
  Table_Draw(0, t);
  return t;
}

void BM_TableFullDraw(benchmark::State& state) {
  Screen();
  tTable* t = BigTable();
  for (auto _ : state) {
    t->RedrawFlags = -1;
    Table_Draw(0, t);
  }
  state.counters["visibleRows"] = t->visibleRows;
}

void BM_TableSelectionMove(benchmark::State& state) {
  Screen();
  tTable* t = BigTable();
  int step = 0;
  for (auto _ : state) {
    Table_Select(t, 1 + step % 20, 1 + step % 7, 1);
    Table_Draw(0, t);
    ++step;
  }
}

void BM_CanvasBlit800x480(benchmark::State& state) {
  Screen();
  ScriptHeap_Reset();
  uint32_t at = ScriptHeap_Alloc(760, -99999);
  Canvas_TypeHandler(1, -99999, at);
  tCanvas* c = Canvas_At(at);
  Canvas_SetSize(c, 800, 480);
  GFX_Context gc;
  if (!Canvas_Prepare(nullptr, c, &gc)) {
    state.SkipWithError("no room for the canvas");
    return;
  }
  GFX_FillRect(&gc, 100, 100, 699, 379, 0xF800);
  for (auto _ : state) benchmark::DoNotOptimize(Canvas_Blit(c, 0, 0, 799, 479));
  state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 800 * 480, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_TableFullDraw);
BENCHMARK(BM_TableSelectionMove);
BENCHMARK(BM_CanvasBlit800x480);
