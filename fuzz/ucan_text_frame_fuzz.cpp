// Frames written as text reach the CAN layer from a companion tool's "can_msg " command; any text
// must give at most one frame of at most 8 bytes and never overfill the receive ring.
#include <cstdint>
#include <string>

#include "can/ucan_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
  UCAN_InjectTextFrame(text.c_str());
  CanFrame f;
  while (UCAN_RxRingCount() > 0) {
    if (!UCAN_GetRxFrame(0, &f) || f.length > 8) __builtin_trap();
  }
  return 0;
}
