// Importing large ECUC files (10, 50 and 100 MB, written once into /tmp by
// AUTOSAR/tests/gen_ecuc.py): the times of the import through expat, the extraction of messages and
// signals and the release of the tree, and the allocator's peak blocks. The extraction time per MB
// stays about flat from 10 to 100 MB when the path and reference searches are linear.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AUTOSAR/arxml_extract.h"
#include "terminal/core/log_call.h"

namespace {

std::string EcucFile(int megabytes) {
  const std::string path = "/tmp/arxml_bench_" + std::to_string(megabytes) + "mb.arxml";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  std::string cmd = "python3 " + std::string(VISTREL_SOURCE_DIR) + "/AUTOSAR/tests/gen_ecuc.py " + path + " --megabytes " + std::to_string(megabytes);
  if (std::system(cmd.c_str()) != 0 || ::stat(path.c_str(), &st) != 0) return "";
  return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ImportEcuc(benchmark::State& state) {
  const std::string path = EcucFile(int(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("no ECUC file: python3 is needed for the generator");
    return;
  }
  struct stat st {};
  ::stat(path.c_str(), &st);
  double import = 0, extract = 0, release = 0;
  int signals = 0, messages = 0;
  int32_t peakBlocks = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ArxmlImportSlot* slot = Arxml_ImportFile(path.c_str(), 0, nullptr);
    import += Seconds(t0);
    peakBlocks = Arxml_PeakBlocks();
    auto t1 = std::chrono::steady_clock::now();
    Arxml_ExtractCanSignals(slot, nullptr, nullptr, &signals, &messages);
    extract += Seconds(t1);
    auto t2 = std::chrono::steady_clock::now();
    Arxml_ReleaseAllSlots();
    release += Seconds(t2);
  }
  const double n = double(state.iterations());
  state.counters["file_MB"] = double(st.st_size) / 1e6;
  state.counters["import_s"] = import / n;
  state.counters["extract_s"] = extract / n;
  state.counters["extract_ms_per_MB"] = extract / n * 1e3 / (double(st.st_size) / 1e6);
  state.counters["release_s"] = release / n;
  state.counters["peak_blocks"] = double(peakBlocks);
  state.counters["messages"] = messages;
  state.counters["signals"] = signals;
  state.counters["blocks_left"] = double(Arxml_BlocksInUse());
}
BENCHMARK(BM_ImportEcuc)->Arg(10)->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
