// Expressions evaluated per second: every display line and event condition goes through CalcSum on
// each page update, so a page of 50 lines at 10 updates a second needs well over 500 a second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/var_update.h"

namespace {
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  KLV_Init(1);
  const char* names[] = {"SPEED", "TEMP", "NAME"};
  const int types[] = {CDT_INTEGER16, CDT_REAL32, CDT_VISIBLE_STRING};
  for (int i = 0; i < 3; ++i) {
    EEP_VarDef* d = VAR_GetDef(i);
    std::memset(d->name, 0, sizeof d->name);
    std::memcpy(d->name, names[i], std::strlen(names[i]));
    d->dataType = static_cast<uint8_t>(types[i]);
    d->channel = VAR_CHANNEL_NONE;
    d->maximum = 250;
  }
  VAR_BuildNameIndex();
  VAR_GetVals(0)->intValue = 42;
  VAR_GetVals(1)->value = 21.5;
  VAR_SetStringValue(2, "hello");
  LogSourceId = 2;
}

void Evaluate(benchmark::State& state, const char* text) {
  Setup();
  int64_t sum = 0;
  for (auto _ : state) {
    IntpCursor = text;
    sum += CalcSum(0);
  }
  benchmark::DoNotOptimize(sum);
  IntpCursor = IntpResultText;
  state.SetItemsProcessed(state.iterations());
}
}  // namespace

BENCHMARK_CAPTURE(Evaluate, simple_variable, "SPEED");
BENCHMARK_CAPTURE(Evaluate, arithmetic, "(SPEED * 3 + 7) / 2 - 1.5 * TEMP");
BENCHMARK_CAPTURE(Evaluate, string, "\"ab\" + NAME + \"cd\" == \"abhellocd\"");
BENCHMARK_CAPTURE(Evaluate, component, "TEMP.ma - TEMP.mi");
