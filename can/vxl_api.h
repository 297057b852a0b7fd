// vxl_api.h — the records and entry-point types of the XL driver library as this program calls them
// (C linkage, fixed widths). Results are XL status codes (0 = success).
#pragma once
#include <cstdint>

extern "C" {
constexpr int VXL_MAX_CHANNELS = 64;
constexpr int VXL_NAME_SIZE = 32;

struct VxlChannelConfig {
  char name[VXL_NAME_SIZE];
  uint64_t channelMask;
  uint32_t bitRate;   // bit/s
  uint32_t reserved;
};

struct VxlDriverConfig {
  uint32_t dllVersion;
  uint32_t channelCount;
  VxlChannelConfig channel[VXL_MAX_CHANNELS];
};

struct VxlCanMsg {
  uint32_t id;       // bit 31: extended identifier
  uint16_t flags;    // 0x01 error frame, 0x10 remote, 0x40 transmit completed, 0x80 transmit request
  uint16_t length;
  uint8_t data[8];
};

struct VxlChipState {
  uint8_t busStatus;   // 0x01 bus off, 0x02 error passive, 0x04 error warning, 0x08 error active
  uint8_t txErrors, rxErrors, reserved;
};

struct VxlEvent {
  uint8_t tag;         // 1 received message, 4 chip state, 10 transmit message
  uint8_t channelIndex;
  uint16_t transactionId;
  uint16_t portHandle;
  uint8_t flags, reserved;
  uint64_t timeStamp;  // nanoseconds
  union {
    VxlCanMsg msg;
    VxlChipState chipState;
    uint8_t raw[32];
  } tagData;
};

using VxlStatusFn = int16_t (*)();
using VxlGetDriverConfigFn = int16_t (*)(VxlDriverConfig* config);
using VxlOpenPortFn = int16_t (*)(int32_t* port, const char* appName, uint64_t accessMask, uint64_t* permissionMask,
                                  uint32_t rxQueueSize, uint32_t interfaceVersion, uint32_t busType);
using VxlPortFn = int16_t (*)(int32_t port);
using VxlPortMaskFn = int16_t (*)(int32_t port, uint64_t mask);
using VxlActivateFn = int16_t (*)(int32_t port, uint64_t mask, uint32_t busType, uint32_t flags);
using VxlReceiveFn = int16_t (*)(int32_t port, uint32_t* count, VxlEvent* events);
using VxlErrorStringFn = const char* (*)(int16_t code);
using VxlSyncTimeFn = int16_t (*)(int32_t port, uint64_t* time);
using VxlPopupFn = int16_t (*)(char* callSign, uint32_t maxWaitTime);
using VxlBitrateFn = int16_t (*)(int32_t port, uint64_t mask, uint32_t bitrate);
using VxlAcceptanceFn = int16_t (*)(int32_t port, uint64_t mask, uint32_t code, uint32_t accMask, uint32_t idRange);
using VxlTransmitFn = int16_t (*)(int32_t port, uint64_t mask, uint32_t* count, void* events);
}

constexpr uint32_t VXL_EXT_ID = 0x80000000u;
constexpr uint8_t VXL_TAG_RECEIVE = 1, VXL_TAG_CHIP_STATE = 4, VXL_TAG_TRANSMIT = 10;
constexpr int VXL_ENTRY_COUNT = 84;
// The 84 entry points, in order; every one must be present.
extern const char* const VXL_EntryNames[VXL_ENTRY_COUNT];
