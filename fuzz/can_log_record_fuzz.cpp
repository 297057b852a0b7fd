// Log files are read back record by record by the script: any bytes behind a valid header (or a
// damaged header) must give frames with at most 8 data bytes, or the end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/system/can_log_file.h"

namespace {
// The smallest file the reader accepts: one text line, filler up to the border, the binary header.
std::string ValidHead() {
  std::string head = "[Common]\r\n";
  head += ";" + std::string(512 - head.size() - 24, '.') + "\r\n\r\n[BINARY_LOG_DATA]\r\n";
  uint8_t block[CANLOG_BINHDR_SIZE];
  CanLogBinHeader_Encode(CanLogBinHeader{}, block);
  head.append(reinterpret_cast<const char*>(block), sizeof block);
  return head;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const std::string folder = "/tmp/vistrel_canlog_rec_fuzz_" + std::to_string(::getpid());
  static const std::string head = ValidHead();
  static int ready = 0;
  if (!ready) {
    std::filesystem::create_directories(folder);
    SimHostService.canLoggerFolder = [] { return folder.c_str(); };
    ready = 1;
  }
  std::string path = folder + "/canlg000.cld";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    // An even first byte puts the records behind a valid header; otherwise the bytes are the file.
    if (size && !(data[0] & 1)) std::fwrite(head.data(), 1, head.size(), f);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (CanLogOpenForReading("canlg000.cld")) {
    CanLogMessage m;
    for (int n = 0; n < 100000 && CanLogReadRecord(&m); ++n)
      if (m.len > 15) __builtin_trap();
    CanLogCloseReading();
  }
  std::remove(path.c_str());
  return 0;
}
