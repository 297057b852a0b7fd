// ntcan_api.h — the message record and entry-point types of the NTCAN library as this program calls
// them (C linkage, fixed widths). Every entry returns an NTCAN result code (0 = success).
#pragma once
#include <cstdint>

extern "C" {
struct NtcanMsg {
  int32_t id;          // bit 29: 29-bit identifier
  uint8_t length;
  uint8_t reserved[3];
  uint8_t data[8];
};

struct NtcanStatus {   // board status, read once to check the board answers
  uint16_t hardware, firmware, driver, library;
  uint32_t boardStatus;
  char boardId[14];
  uint16_t features;
};

using NtcanOpenFn = uint32_t (*)(int32_t net, uint32_t flags, int32_t txQueue, int32_t rxQueue, int32_t txTimeout,
                                 int32_t rxTimeout, int32_t* handle);
using NtcanHandleFn = uint32_t (*)(int32_t handle);
using NtcanStatusFn = uint32_t (*)(int32_t handle, NtcanStatus* status);
using NtcanSetBaudFn = uint32_t (*)(int32_t handle, uint32_t code);
using NtcanGetBaudFn = uint32_t (*)(int32_t handle, uint32_t* code);
using NtcanIdFn = uint32_t (*)(int32_t handle, int32_t id);
using NtcanIdRangeFn = uint32_t (*)(int32_t handle, int32_t first, int32_t last);
using NtcanOverlappedFn = uint32_t (*)(int32_t handle, void* overlapped, int32_t* count, int32_t wait);
using NtcanMsgFn = uint32_t (*)(int32_t handle, NtcanMsg* msg, int32_t* count);
using NtcanMsgOvlFn = uint32_t (*)(int32_t handle, NtcanMsg* msg, int32_t* count, void* overlapped);
using NtcanEventFn = uint32_t (*)(int32_t handle, void* event, void* overlapped);
}

constexpr uint32_t NTCAN_SUCCESS = 0, NTCAN_INVALID_HANDLE = 6, NTCAN_INSUFFICIENT_RESOURCES = 1450,
                   NTCAN_TX_TIMEOUT = 0xE0000002, NTCAN_TX_ERROR = 0xE0000004, NTCAN_CONTR_OFF_BUS = 0xE0000005,
                   NTCAN_CONTR_BUSY = 0xE0000006, NTCAN_CONTR_WARN = 0xE0000007;
