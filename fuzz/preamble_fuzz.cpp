// The wake-up preamble receiver fed any bytes, also a valid preamble followed by any line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/protocol/terminal_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size && (data[0] & 1)) {
    static char preamble[300];
    int n = KLV_Prot_BuildPreamble(0xC0FFEE ^ data[0], preamble, sizeof preamble);
    for (int i = 0; i < n; ++i) RxPrnPreambleChar(uint8_t(preamble[i]), MEDIUM_CAN);
  }
  for (size_t i = 1; i < size; ++i) {
    RxPrnPreambleChar(data[i], MEDIUM_CAN);
    if (KlvProt.preLength >= KLV_LINE_SIZE) abort();
  }
  KlvProt.preState = 0;
  return 0;
}
