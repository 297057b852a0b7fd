// A log file found in the logger folder is re-opened to append to it: any bytes in its text header
// and binary header must end in a compatible append, a fresh file, or a refusal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_logger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const std::string folder = "/tmp/vistrel_canlog_hdr_fuzz_" + std::to_string(::getpid());
  static int ready = 0;
  if (!ready) {
    std::filesystem::create_directories(folder);
    SimHostService.canLoggerFolder = [] { return folder.c_str(); };
    CanLogInit();
    ready = 1;
  }
  std::string path = folder + "/canlg000.cld";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CanLogOpenFile("canlg000.cld", CANLOG_OPEN_CHECK);
  if (CanLogOpenFile("canlg000.cld", CANLOG_OPEN_APPEND)) {
    CanLogEntry e = CanLogMakeFrameUnit(8, 1, 0x123, nullptr);
    CanLogWriteUnits(&e, 1);
    CanLogCloseFile(1);
  }
  std::remove(path.c_str());
  return 0;
}
