// The LIN node's receiver and transmitter fed line bytes, breaks, sent-byte reports and requests.
#include <cstddef>
#include <cstdint>

#include "terminal/serial/lin_node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LinNode node;
  LIN_InitNode(&node, 2);   // a port without a line: nothing reaches a device
  for (int i = 0; i < 64; i++) LIN_FrameLengthTable[i] = uint8_t(i % 10);
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], value = data[i + 1];
    switch (op % 6) {
      case 0: LIN_OnByteReceived(&node, value); break;
      case 1: LIN_OnBreakDetected(&node); break;
      case 2: LIN_OnByteSent(&node); break;
      case 3: LIN_OnBreakEnd(&node); break;
      case 4: {
        uint8_t payload[8] = {value, 1, 2, 3, 4, 5, 6, 7};
        LIN_TransmitCanFrame(&node, value & 0x3F, value % 12, payload, op & 0x10);
        break;
      }
      default: {
        uint8_t payload[8] = {value};
        LIN_RegisterResponse(&node, value, payload, op % 10);
        break;
      }
    }
  }
  return 0;
}
