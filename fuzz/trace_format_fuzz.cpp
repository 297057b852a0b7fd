// The trace history takes datagrams and serial/command-port dumps from the network and the serial
// line; formatting them must stay inside its buffers whatever the bytes are.
#include <cstdint>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char out[80];
  FormatProtocolDump(data, int(size), out, sizeof out);
  for (int outSize : {1, 13, 21, 80}) FormatProtocolDump(data, int(size), out, outSize);

  TraceHist_Clear();
  TraceHist_SetFilter(0xFFFFFFFF);
  uint32_t flags = size ? uint32_t(data[0] & 3) << 8 : 0;
  TraceHist_AddDatagram(flags, data, int(size));
  CanFrame f{};
  if (size) std::memcpy(&f, data, size < sizeof f ? size : sizeof f);
  TraceHist_AddCanFrame(f);
  for (int size2 : {1, 8, 40, 320}) {
    char line[320];
    for (int i = 0; i < 2; ++i) TraceHist_FormatEntry(i, line, size2);
  }
  return 0;
}
