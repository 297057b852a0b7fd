// CAN logs come from other programs and other people: any bytes, opened as a log and read to their
// end, with the reject list taken from the input too, must keep every frame within its table and
// every line within the reader's buffer (8 bytes a classic frame, 64 a CAN FD one).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "can/can_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  static const std::string path = "/tmp/vistrel_can_replay_fuzz_" + std::to_string(::getpid()) + ".asc";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // The first line, cut to the field's size, is also the reject list.
  size_t n = 0;
  while (n < size && n < sizeof CanReplay_Options.RejectList - 1 && data[n] != '\n') ++n;
  if (n) std::memcpy(CanReplay_Options.RejectList, data, n);
  CanReplay_Options.RejectList[n] = 0;
  CanReplay_ParseChannelField(CanReplay_Options.RejectList, CanReplay_Options.ChannelsForBus2, 2);
  if (CanReplay_OpenFile(path.c_str())) {
    int frames = 0;
    while (CanReplay_ReadNextFrame() && frames < 100000) {
      const CanFrame& f = CanReplay_Reader.frame;
      if (f.length > ((f.flags & CANFRAME_FLAG_FD) ? 64 : 8)) __builtin_trap();   // CAN FD lines carry up to 64 bytes
      ++frames;
    }
    CanReplay_Rewind();
    CanReplay_ReadNextFrame();
  }
  CanReplay_CloseFile();
  return 0;
}
