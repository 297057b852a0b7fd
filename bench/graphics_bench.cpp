// Drawing throughput of the graphics library at 800 x 480 per depth (its primitives draw into 8- and
// 16-bit contexts; 1- and 4-bit contexts are copy sources), a 20-point polygon fill and one full
// meter draw on the LCD at every depth.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_copy.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/meter.h"
#include "terminal/display/poly_line.h"

namespace {
constexpr int W = 800, H = 480;

// A drawing context with its own pixel memory, sized for 2 bytes per pixel so that both depths
// fit; at 8 bits half of it stays unused. The context is set up on the vector's memory, so the
// vector must not be resized afterwards.
struct Surface {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(W) * H * 2);
  GFX_Context ctx;
  explicit Surface(int bpp) {
    GFX_InitContext(&ctx, W, H, W, bpp, pixels.data());
    ctx.fgColor = 0xF800;
    ctx.bgColor = 0x001F;
    ctx.lineWidth = 1;
    ctx.linePattern = 0xFFFFFFFFu;
  }
};

// The caller passes a nominal pixel count for one iteration; the library divides the total by the
// elapsed time.
void Rate(benchmark::State& state, double pixelsPerIteration) {
  state.counters["pixels/s"] =
      benchmark::Counter(double(state.iterations()) * pixelsPerIteration, benchmark::Counter::kIsRate);
}

void BM_FillRect(benchmark::State& state) {
  Surface s(int(state.range(0)));
  for (auto _ : state) GFX_FillRect(&s.ctx, 0, 0, W - 1, H - 1, 0x07E0);
  Rate(state, double(W) * H);
}

// Lines across the screen: range(1) 0 = 1 px, 1 = 5 px, 2 = patterned 1 px.
void BM_Line(benchmark::State& state) {
  Surface s(int(state.range(0)));
  if (state.range(1) == 1) s.ctx.lineWidth = 5;
  if (state.range(1) == 2) s.ctx.linePattern = 0xF0F0F0F0u;
  for (auto _ : state)
    for (int y = 0; y < H; y += 8) GFX_Line(&s.ctx, 0, y, W - 1, H - 1 - y);
  // There are 60 lines (y = 0, 8 to 472), each crossing all 800 columns. The count is the same for
  // wide and patterned lines, so the three variants compare by line length, not by pixels set.
  Rate(state, 60.0 * W);
}

void BM_FillEllipse(benchmark::State& state) {
  Surface s(int(state.range(0)));
  for (auto _ : state) GFX_FillEllipse(&s.ctx, W / 2, H / 2, 230, 230);
  // The area of a circle of radius 230, about 166,190 pixels. Around the centre (400, 240) it
  // stays within the screen.
  Rate(state, 3.14159 * 230 * 230);
}

void BM_GradientRoundBox(benchmark::State& state) {
  Surface s(int(state.range(0)));
  for (auto _ : state) GFX_GradientRoundBox(&s.ctx, 0, 0, W - 1, H - 1, 20, 0xFFFF, 0x001F, GFX_NO_COLOR);
  Rate(state, double(W) * H);
}

// Doubles a 400 x 240 source to the full screen. The 16-bit target gets a 16-bit source, the 8-bit
// target a 1-bit one.
void BM_StretchCopyDouble(benchmark::State& state) {
  Surface s(int(state.range(0)));
  std::vector<uint16_t> src(size_t(W / 2) * (H / 2), 0x1234);
  GFX_Context from;
  GFX_InitContext(&from, W / 2, H / 2, W / 2, 16, reinterpret_cast<uint8_t*>(src.data()));
  // One bit per pixel: 400 / 8 = 50 bytes per row without padding, times 240 rows is 12,000 bytes.
  uint8_t bits[(W / 2 / 8) * (H / 2)];
  std::memset(bits, 0x5A, sizeof bits);
  GFX_Context mono;
  GFX_InitContext(&mono, W / 2, H / 2, W / 2, 1, bits);
  mono.colorTable[1] = 0xFFFF;
  const GFX_Context* source = s.ctx.bitsPerPixel == 16 ? &from : &mono;
  for (auto _ : state) GFX_StretchCopy(source, &s.ctx, nullptr, 0, 0, -1, -1, 0, 0, W - 1, H - 1);
  Rate(state, double(W) * H);
}

void BM_Text(benchmark::State& state) {
  Surface s(int(state.range(0)));
  GFX_SelectFont(&s.ctx, 8, 0);
  static const char line[] = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcd";
  for (auto _ : state)
    for (int row = 0; row < 30; ++row) GFX_DrawText(&s.ctx, 0, row * 16, 0xFFFF, 0x0000, line, 100);
  Rate(state, 30.0 * 100 * 8 * 16);
}

// FillPolygon and Meter_Draw take no context, so their target is the LCD driver's global state,
// which each run sets up again for its depth.
void SetupLcd(int bpp) {
  LCD_SetGeometry(W, H, bpp, 0);
  LCD_Init();
  LCD_SetDrawMode(0);
  LCD_SetFgColor(0xF800);
}

void BM_FillPolygon20(benchmark::State& state) {
  SetupLcd(int(state.range(0)));
  static PolyLineDef d;
  // The definition is static and outlives a run, so it is cleared before each one.
  std::memset(&d, 0, sizeof d);
  d.count = 20;
  for (int i = 0; i < 20; ++i) {
    // Steps of 18 degrees with radii alternating between 120 and 230 make a ten-pointed star, so
    // the fill meets a concave outline. Point 0 is (0, -120), straight up; point 5 is (230, 0).
    double a = i * 2 * 3.14159265 / 20, r = i % 2 ? 230 : 120;
    d.points[i] = {int32_t(std::lround(r * std::sin(a))), int32_t(std::lround(-r * std::cos(a))), 0xFFFF, 1, 0};
  }
  d.originX = W / 2;
  d.originY = H / 2;
  for (auto _ : state) FillPolygon(&d, 0, 19, 0, 0, W - 1, H - 1, 0x07E0);
}

void BM_MeterDraw(benchmark::State& state) {
  SetupLcd(int(state.range(0)));
  static EEP_DisplDef line{};
  line.width = W;
  line.height = H;
  line.fgColor = 0;
  line.bgColor = 7;
  line.bgColor2 = 10;
  line.zoomX = line.zoomY = 16;
  MeterStruct m;
  Meter_Init(&m, &line);
  ParseContext ctx;
  // The options are parsed once and the parse context is released before the loop, so only drawing
  // is timed.
  INTP_InitParseContext(&ctx, "OShape=round,BStyle=framed,ScFrame=both,SmTicks=2,LgTicks=10,A2Typ=pointer");
  Meter_ParseOptions(&ctx, &m);
  INTP_DoneParseContext(&ctx);
  float v = 0;
  for (auto _ : state) {
    Meter_Draw(&m, v);
    // The value runs from 0 to 101 in steps of 1 and then returns to 0, so successive draws never
    // show the same value.
    v = v > 100 ? 0 : v + 1;
  }
}
}  // namespace

BENCHMARK(BM_FillRect)->Arg(8)->Arg(16);
BENCHMARK(BM_Line)->ArgsProduct({{8, 16}, {0, 1, 2}});
BENCHMARK(BM_FillEllipse)->Arg(8)->Arg(16);
BENCHMARK(BM_GradientRoundBox)->Arg(8)->Arg(16);
BENCHMARK(BM_StretchCopyDouble)->Arg(8)->Arg(16);
BENCHMARK(BM_Text)->Arg(8)->Arg(16);
BENCHMARK(BM_FillPolygon20)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_MeterDraw)->Arg(1)->Arg(4)->Arg(8)->Arg(16);
