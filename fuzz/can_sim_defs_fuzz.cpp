// CAN simulator definitions files are passed around between users: any bytes, read as a file and as
// a text, must leave the simulator's tables within their bounds; the messages are then packed once
// from whatever layouts were read, and the definitions written and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "can/can_simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const std::string path = "/tmp/vistrel_cansim_defs_fuzz_" + std::to_string(::getpid()) + ".csv";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CanSim.running = 0;
  CanSim_LoadDefinitions(path.c_str());
  CanSim_GenerateMessages();
  CanSim_SaveDefinitions(path.c_str());
  CanSim_LoadDefinitions(path.c_str());
  CanSim_LoadDefinitionsText(reinterpret_cast<const char*>(data), int(size));
  CanSim_GenerateMessages();
  for (int s = 0; s < CanSim.signalCount; ++s) {
    CanSim_GenerateStimulus(s);
    CanSim_SetRangeFromType(s);
    CanSim_MessageIndex(s);
  }
  std::remove(path.c_str());
  return 0;
}
