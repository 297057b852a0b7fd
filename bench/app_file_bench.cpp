// Loading and saving the largest application the tables hold: 256 pages of 150 lines, 255
// variables, the full text array and a script of about 256 KB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/max_application.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"

namespace {
std::string Folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/vistrel_app_benchXXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}
}  // namespace

static void BM_LoadMaximalApplication(benchmark::State& state) {
  const std::string& path = Bench_MaximalApplicationFile();
  for (auto _ : state) benchmark::DoNotOptimize(LoadPages(2, path.c_str(), nullptr, 1));
}
BENCHMARK(BM_LoadMaximalApplication)->Unit(benchmark::kMillisecond);

static void BM_SaveMaximalApplication(benchmark::State& state) {
  const std::string& path = Bench_MaximalApplicationFile();
  LoadPages(2, path.c_str(), nullptr, 1);
  std::string out = Folder() + "/saved.klv";
  for (auto _ : state) benchmark::DoNotOptimize(SaveProgramFile(out.c_str(), SAVE_ALL_BUT_FONT_DATA));
}
BENCHMARK(BM_SaveMaximalApplication)->Unit(benchmark::kMillisecond);
