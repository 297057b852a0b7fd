// Records that the CAN adapters' libraries hand back, as frames: PEAK messages, NTCAN messages,
// CANLIB message fields and XL events, all from the input's bytes. No frame may claim more data
// than its format carries.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "can/kvaser_adapter.h"
#include "can/ntcan_adapter.h"
#include "can/peak_adapter.h"
#include "can/peak_api.h"
#include "can/vxl_adapter.h"
#include "can/vxl_api.h"

namespace {
template <typename T>
bool Take(const uint8_t*& data, size_t& size, T* out) {
  if (size < sizeof(T)) return false;
  std::memcpy(out, data, sizeof(T));
  data += sizeof(T);
  size -= sizeof(T);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t kind = 0;
  uint16_t status = 0;
  while (Take(data, size, &kind)) {
    CanFrame f{};
    switch (kind % 4) {
      case 0: {
        PeakMsg m;
        uint32_t ms;
        if (!Take(data, size, &m) || !Take(data, size, &ms)) return 0;
        if (PEAK_MsgToFrame(m, ms, &f) && (f.length > 8 || (f.id >> 30) != 0)) std::abort();
        break;
      }
      case 1: {
        NtcanMsg m;
        if (!Take(data, size, &m)) return 0;
        NTCAN_MsgToFrame(m, 0, &f);
        if (f.length > 8) std::abort();
        break;
      }
      case 2: {
        int32_t id, offset;
        uint32_t length, flags, time;
        uint8_t bus;
        if (!Take(data, size, &id) || !Take(data, size, &length) || !Take(data, size, &flags) ||
            !Take(data, size, &time) || !Take(data, size, &offset) || !Take(data, size, &bus))
          return 0;
        KVASER_CAN_MessageToFrame(bus, id, length, flags, time, offset, &f);
        if (f.length > ((flags & 0x10000) ? 64 : 8) || (f.id >> 30) != (bus & 3u)) std::abort();
        break;
      }
      default: {
        VxlEvent ev;
        int64_t base;
        uint8_t bus;
        if (!Take(data, size, &ev) || !Take(data, size, &base) || !Take(data, size, &bus)) return 0;
        if (base < -(int64_t(1) << 40) || base > (int64_t(1) << 40)) base = 0;   // the module's base is a clock value
        if (VXL_EventToFrame(bus, ev, base, &f) == 1 && (f.length > 8 || (f.id >> 30) != (bus & 3u))) std::abort();
        status = VXL_ChipStateBits(status, ev.tagData.chipState.busStatus);
        if (status & ~0xE0) std::abort();
        break;
      }
    }
  }
  return 0;
}
