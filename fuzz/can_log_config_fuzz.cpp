// Logger and snooper configuration files come from memory cards and other people: any bytes, read
// as a file and line by line in store and compare mode, must leave the tables within their bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "terminal/system/can_log_codecs.h"
#include "terminal/system/can_log_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const std::string path = "/tmp/vistrel_canlog_cfg_fuzz_" + std::to_string(::getpid()) + ".clc";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CanLogReadConfig(0, path.c_str());
  SnoopReadConfig(path.c_str());
  CanLogResetParser();
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    CanLogParseLine(CANLOG_PARSE_COMPARE, line.c_str());
    CDB_Signal s;
    CDB_Message m;
    CDB_Expression e;
    CanLogParseSig(line.c_str(), &s);
    CanLogParseMsg(line.c_str(), &m);
    CanLogParseExpr(line.c_str(), &e);
    char out[400];
    CanLogFormatSig(&s, out, sizeof out);
    CanLogFormatMsg(&m, out, sizeof out);
    CanLogFormatExpr(&e, out, sizeof out);
    at = end + 1;
  }
  std::remove(path.c_str());
  return 0;
}
