// Snooper replay files come from memory cards and other tools: any bytes, read line by line through
// the replay reader and parsed one line at a time, must give units within their bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "terminal/host/sim_host.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_snooper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const std::string folder = "/tmp";
  static const std::string name = "snf" + std::to_string(::getpid() % 100000) + ".asc";
  SimHostService.canLoggerFolder = [] { return folder.c_str(); };
  std::string path = folder + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::snprintf(SnoopCfg.replayFile, sizeof SnoopCfg.replayFile, "%s", name.c_str());
  if (SnoopStartReplay(SNOOP_PLAY_INTERNAL)) {
    CanLogEntry unit;
    for (int n = 0; n < 100000 && SnoopReadAscLine(&unit); ++n) {
    }
    SnoopStopRecordReplay();
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  CanLogEntry unit;
  SnoopParseAscLine(text.c_str(), &unit);
  SnoopAscFrame frame;
  SnoopParseAscFrame(text.c_str(), &frame);
  std::remove(path.c_str());
  SimHostService.canLoggerFolder = nullptr;
  return 0;
}
