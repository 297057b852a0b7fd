// The command-line argument: any bytes are a file, the first-run switch or an unknown argument.
#include <cstdint>
#include <string>

#include "shell/program_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string arg = size ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  std::string file;
  int kind = ParseCommandLineArgument(arg.c_str(), "/opt/vistrel/programs", &file);
  if (kind == CMDLINE_FILE && file.size() > 510) __builtin_trap();
  return 0;
}
