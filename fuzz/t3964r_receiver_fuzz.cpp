// The 3964R procedure fed line bytes, idle polls, ticks and blocks to send in any order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terminal/protocol/t3964r.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static T3964RMachine m;
  static int queued = 0;
  m.hooks.send = [](uint8_t) {};
  m.hooks.getTxBlock = [](uint8_t* buf, int cap) {
    int n = queued < cap ? queued : cap;
    for (int i = 0; i < n; i++) buf[i] = uint8_t(i);
    queued = 0;
    return n;
  };
  m.hooks.onRxBlock = [](uint8_t* block, int length) {
    if (length < 0 || length > T3964R_RX_CAPACITY) abort();
    block[length] = 0;   // the hook may terminate the block
  };
  m.hooks.onTxBlockSent = [](const uint8_t*, int length) {
    if (length < 0 || length > T3964R_TX_CAPACITY) abort();
  };
  m.init(size & 1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], value = data[i + 1];
    switch (op % 4) {
      case 0: m.step(value); break;
      case 1: for (int k = 0; k < 8 && m.step(-1); k++) {} break;
      case 2: for (int k = 0; k < value * 4; k++) m.tick(); break;
      default: queued = value * 17; break;
    }
  }
  return 0;
}
