// Bytes received by the script's sockets are outside input: the line scanner over the receive ring
// must find line ends anywhere in the ring, also across its wrap, and never report more bytes than
// are buffered (a carriage return's line feed included only when it is there; a zero byte ends a line before it).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "terminal/script/script_inet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static InetSocketSlot slot;
  int readIndex = (data[0] | data[1] << 8) & (INET_RX_RING - 1);
  uint8_t terminator = data[2];
  size_t n = size - 3;
  if (n > size_t(INET_RX_RING - 1)) n = INET_RX_RING - 1;
  for (size_t i = 0; i < n; ++i) slot.rxRing[(size_t(readIndex) + i) & (INET_RX_RING - 1)] = data[3 + i];
  slot.rxRead = readIndex;
  slot.rxWrite = int((size_t(readIndex) + n) & (INET_RX_RING - 1));
  for (int maximum : {0, 1, 255, INET_RX_RING}) {
    int length = Inet_ScanLine(&slot, maximum, terminator);
    int limit = maximum < int(n) ? maximum : int(n);
    if (length < 0 || length > int(n) || length > limit + 1) abort();
    if (length > 0) {
      uint8_t last = slot.rxRing[(readIndex + length - 1) & (INET_RX_RING - 1)];
      bool beforeZero = length < int(n) && slot.rxRing[(readIndex + length) & (INET_RX_RING - 1)] == 0;
      bool endsLine = last == terminator || (terminator == 13 && last == 10) || beforeZero;
      if (!endsLine) abort();
    }
  }
  return 0;
}
