// A companion tool's messages come from another process: whatever it sends, the link's texts stay
// terminated inside their fields and injected CAN frames inside their 8 bytes. The input is a row of
// messages: one byte (0: a command, else the number of a plain text), one length byte, the bytes.
#include <cstdint>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "can/ucan_layer.h"
#include "shell/companion_link.h"
#include "terminal/core/log_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    LogSourceId = 2;
    ready = true;
  }
  CompanionLink link;
  CompanionLink_Init(&link, 77, 0, 1);
  size_t pos = 0;
  while (pos + 2 <= size) {
    uint32_t number = data[pos];
    size_t length = data[pos + 1];
    pos += 2;
    if (length > size - pos) length = size - pos;
    // A heap copy of exactly the message, so a read past it is seen.
    uint8_t* message = new uint8_t[length ? length : 1];
    if (length) std::memcpy(message, data + pos, length);
    CompanionLink_OnCopyData(&link, 0, number, static_cast<int32_t>(length), message);
    delete[] message;
    pos += length;
    if (!std::memchr(link.receivedText, 0, sizeof link.receivedText)) __builtin_trap();
    if (!std::memchr(link.argument, 0, sizeof link.argument)) __builtin_trap();
    CanFrame f;
    while (UCAN_GetRxFrame(0, &f))
      if (f.length > 8) __builtin_trap();
  }
  return 0;
}
