// Runs one fuzz target over files (or every file of folders) named on the command line, so that the
// normal build checks each target against its seed corpus without libFuzzer:
//   fuzz_replay <target> <file or folder>...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_targets.h"

static void RunFile(const FuzzTarget& t, const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  t.run(bytes.data(), bytes.size());
}

int main(int argc, char** argv) {
  const FuzzTarget* target = nullptr;
  for (int i = 0; argc > 1 && i < kFuzzTargetCount; ++i)
    if (std::strcmp(argv[1], kFuzzTargets[i].name) == 0) target = &kFuzzTargets[i];
  if (!target) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
    for (int i = 0; i < kFuzzTargetCount; ++i) std::fprintf(stderr, " %s", kFuzzTargets[i].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  int files = 0;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) RunFile(*target, e.path()), ++files;
    } else {
      RunFile(*target, p), ++files;
    }
  }
  // Also the empty input, which every reader must take.
  target->run(nullptr, 0);
  std::printf("%d inputs replayed\n", files + 1);
  return 0;
}
