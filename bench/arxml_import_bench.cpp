// Importing ECUC files: the golden file of the tests, large files (10, 50, 100 and 200 MB, written
// once into /tmp by arxml/tests/gen_ecuc.py) and packages nested 10^3, 10^4 and 10^5 levels deep
// (written once into /tmp here): the times of the import through expat, the extraction of messages
// and signals (its path searches walk the whole tree) and the release of the tree, the allocator's
// peak, and the process's peak resident memory (getrusage; it only grows within one process, so run
// one case per process for a figure of its own, e.g. --benchmark_filter=BM_ImportEcuc/200). The
// extraction time per MB stays about flat from 10 to 200 MB, and the nesting times grow tenfold per
// tenfold depth, when the searches are linear.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arxml/arxml_extract.h"
#include "arxml/arxml_query.h"
#include "terminal/core/log_call.h"

namespace {

std::string EcucFile(int megabytes) {
  const std::string path = "/tmp/arxml_bench_" + std::to_string(megabytes) + "mb.arxml";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  std::string cmd = "python3 " + std::string(VISTREL_SOURCE_DIR) + "/arxml/tests/gen_ecuc.py " + path + " --megabytes " + std::to_string(megabytes);
  if (std::system(cmd.c_str()) != 0 || ::stat(path.c_str(), &st) != 0) return "";
  return path;
}

// <AUTOSAR><AR-PACKAGES>, then `levels` packages each inside the one before, each with a short
// name, and an ECUC collection at the bottom; about 50 bytes per level.
std::string DeepFile(int levels) {
  const std::string path = "/tmp/arxml_bench_deep_" + std::to_string(levels) + ".arxml";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return "";
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AUTOSAR><AR-PACKAGES>\n", f);
  for (int i = 0; i < levels; ++i) std::fputs("<AR-PACKAGE><SHORT-NAME>P</SHORT-NAME>\n", f);
  std::fputs("<ELEMENTS><ECUC-VALUE-COLLECTION><SHORT-NAME>C</SHORT-NAME></ECUC-VALUE-COLLECTION></ELEMENTS>\n", f);
  for (int i = 0; i < levels; ++i) std::fputs("</AR-PACKAGE>\n", f);
  std::fputs("</AR-PACKAGES></AUTOSAR>\n", f);
  if (std::fclose(f) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) return "";
  return path;
}

double PeakRssMb() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One file through import, extraction and release, with its figures as counters.
void ImportFigures(benchmark::State& state, const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  double import = 0, extract = 0, release = 0;
  int signals = 0, messages = 0;
  int32_t peakBlocks = 0, peakBytes = 0;
  for (auto _ : state) {
    Arxml_Init();   // the allocator's peaks start anew for every file
    auto t0 = std::chrono::steady_clock::now();
    ArxmlImportSlot* slot = Arxml_ImportFile(path.c_str(), 0, nullptr);
    import += Seconds(t0);
    if (!slot || slot->parseFailed) {
      state.SkipWithError("the file was not imported");
      return;
    }
    peakBlocks = Arxml_PeakBlocks();
    peakBytes = Arxml_PeakBytes();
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
  state.counters["peak_tree_MB"] = double(uint32_t(peakBytes)) / 1e6;
  state.counters["peak_rss_MB"] = PeakRssMb();
  state.counters["messages"] = messages;
  state.counters["signals"] = signals;
  state.counters["blocks_left"] = double(Arxml_BlocksInUse());
}

void BM_ImportGolden(benchmark::State& state) {
  ImportFigures(state, std::string(VISTREL_SOURCE_DIR) + "/arxml/tests/data/ecuc_golden.arxml");
}
BENCHMARK(BM_ImportGolden)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ImportDeep(benchmark::State& state) {
  const std::string path = DeepFile(int(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("cannot write the nested file into /tmp");
    return;
  }
  ImportFigures(state, path);
  // The deepest package by its reference: one step per level through the index.
  std::string reference;
  for (int64_t i = 0; i < state.range(0); ++i) reference += "/P";
  ArxmlImportSlot* slot = Arxml_ImportFile(path.c_str(), 0, nullptr);
  auto t0 = std::chrono::steady_clock::now();
  XmlNode* found = slot ? XMLNode_FindByPath(slot->root, reference.c_str()) : nullptr;
  state.counters["reference_s"] = Seconds(t0);
  state.counters["reference_found"] = found ? 1 : 0;
  Arxml_ReleaseAllSlots();
}
BENCHMARK(BM_ImportDeep)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportEcuc(benchmark::State& state) {
  const std::string path = EcucFile(int(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("no ECUC file: python3 is needed for the generator");
    return;
  }
  ImportFigures(state, path);
}
BENCHMARK(BM_ImportEcuc)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
