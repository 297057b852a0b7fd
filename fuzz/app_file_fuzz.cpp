// Application files arrive from disk, from drives and over the program transfer: any bytes, read
// line by line, must load without crashing, writing past a table or trusting a count, and what was
// loaded must save again. The first byte chooses the password callback's answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/app_file_reader.h"
#include "terminal/core/app_file_writer.h"
#include "terminal/core/storage.h"

namespace {
int answer = 1;
int Callback(const ProgFileImportInfo*) { return answer; }

std::string TempPath(const char* suffix) {
  static const std::string base = [] {
    // In memory where there is such a folder: every save syncs its file, which a disk makes slow.
    char shm[] = "/dev/shm/vistrel_app_fuzzXXXXXX";
    char tmpl[] = "/tmp/vistrel_app_fuzzXXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmpl);
    return std::string(dir ? dir : "/tmp");
  }();
  return base + "/" + suffix;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    KLV_Init(1);
    STOR_Init(1);
    ready = true;
  }
  if (size < 1) return 0;
  answer = (data[0] & 1) ? 2 : 1;

  // Line by line, as the program transfer hands lines over.
  ClearApplication();
  std::vector<char> line(4097);
  size_t start = 1;
  for (size_t i = 1; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      size_t n = i - start;
      if (n > 4096) n = 4096;
      std::memcpy(line.data(), data + start, n);
      line[n] = 0;
      if (ImportProgramLine(line.data(), 4096, data[0] & 2, 0, Callback) == 2) break;
      start = i + 1;
    }
  }
  FinishProgramImport();

  // The whole file through the loader, then saved again.
  std::string in = TempPath("in.klv"), out = TempPath("out.klv");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    if (LoadPages(2, in.c_str(), Callback, data[0] & 4) == 1) SaveProgramFile(out.c_str(), SAVE_ALL_BUT_FONT_DATA);
  }
  return 0;
}
