// Application blocks of CAN-via-UDP as the receive thread hands them to the command protocol:
// lengths and contents of any kind, lines split over full blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/cvudp.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/terminal_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TransferState.medium = MEDIUM_UDP;
  KlvProt.cmdPortEnabled = 1;
  size_t pos = 0;
  while (pos + 2 <= size) {
    int type = data[pos] & 7;
    // Lengths up to a whole block and beyond, the 1024-byte blocks of a long line among them.
    int n = (data[pos + 1] & 0x80) ? 1024 : data[pos + 1];
    pos += 2;
    static uint8_t block[KLV_LINE_SIZE + 16];
    int have = int(size - pos) < n ? int(size - pos) : n;
    std::memset(block, 'z', sizeof block);
    std::memcpy(block, data + pos, size_t(have));
    pos += size_t(have);
    KLV_Prot_OnUdpBlock(nullptr, 0, type, n, block);
    if (std::memchr(KlvProt.line1, 0, KLV_LINE_SIZE) == nullptr) abort();
    if (std::memchr(KlvProt.line2, 0, KLV_LINE_SIZE) == nullptr) abort();
    if (KlvProt.pending.load() == 3) KlvProt.pending = 0;
  }
  KlvProt.pending = 0;
  return 0;
}
