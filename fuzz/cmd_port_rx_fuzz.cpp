// Frames on the command port's identifier: bytes of lines, acknowledges and preambles, with and
// without acknowledges enabled, received by HandleCanRxMsg.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/terminal_start.h"

// The first byte sets the port's options; the rest is a run of frames, each a header byte and its
// data, fed in order so that a line can build up across them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  KlvProt.ackEnabled = data[0] & 1;
  KlvProt.cmdPortEnabled = (data[0] >> 1) & 1;
  TransferState.medium = (data[0] & 4) ? MEDIUM_UDP : MEDIUM_CAN;
  // Bits 3 to 7, so 0 to 31: 0x2B gives acknowledges on, port on, CAN and 5 frames.
  KlvProt.framesInLine = uint16_t(data[0] >> 3);
  size_t pos = 1;
  while (pos < size) {
    CanFrame f{};
    f.id = (data[pos] & 0x80) ? 0x7F0 : 0x7F1;
    // 0 to 8 data bytes; 0x88 gives identifier 0x7F0 and length 1.
    int length = data[pos] % 9;
    ++pos;
    // A cut-off last frame shrinks to the bytes left, keeping the copy inside the input.
    if (size_t(length) > size - pos) length = int(size - pos);
    f.length = uint8_t(length);
    std::memcpy(f.data, data + pos, size_t(length));
    pos += size_t(length);
    HandleCanRxMsg(&f);
    if (KlvProt.rxLength >= KLV_LINE_SIZE) abort();
    if (KlvProt.pending.load() == 3) KlvProt.pending = 0;
  }
  if (std::memchr(KlvProt.line1, 0, KLV_LINE_SIZE) == nullptr) abort();
  // KlvProt outlives the call; a half-received line would otherwise carry over into the next
  // input.
  KlvProt.pending = 0;
  KlvProt.rxLength = 0;
  return 0;
}
