// kvaser_api.h — the entry-point types of the CANLIB library as this program calls them (C linkage,
// fixed widths). Results are CANLIB status codes (0 success, negative errors) unless said otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
using KvVoidFn = void (*)();
using KvStatusFn = int32_t (*)();
using KvHandleFn = int32_t (*)(int32_t handle);
using KvOpenFn = int32_t (*)(int32_t channel, int32_t flags);   // a handle, or a negative error
using KvSetBusParamsFn = int32_t (*)(int32_t handle, int32_t freq, uint32_t tseg1, uint32_t tseg2, uint32_t sjw,
                                     uint32_t samples, uint32_t syncMode);
using KvGetBusParamsFn = int32_t (*)(int32_t handle, int32_t* freq, uint32_t* tseg1, uint32_t* tseg2, uint32_t* sjw,
                                     uint32_t* samples, uint32_t* syncMode);
using KvSetBusParamsFdFn = int32_t (*)(int32_t handle, int32_t freq, uint32_t tseg1, uint32_t tseg2, uint32_t sjw);
using KvGetBusParamsFdFn = int32_t (*)(int32_t handle, int32_t* freq, uint32_t* tseg1, uint32_t* tseg2, uint32_t* sjw);
using KvOutputControlFn = int32_t (*)(int32_t handle, uint32_t driverType);
using KvAcceptanceFn = int32_t (*)(int32_t handle, uint32_t code, uint32_t mask, int32_t extended);
using KvReadStatusFn = int32_t (*)(int32_t handle, uint32_t* flags);
using KvWriteFn = int32_t (*)(int32_t handle, int32_t id, const void* data, uint32_t length, uint32_t flags);
using KvWriteWaitFn = int32_t (*)(int32_t handle, int32_t id, const void* data, uint32_t length, uint32_t flags,
                                  uint32_t timeoutMs);
using KvReadFn = int32_t (*)(int32_t handle, int32_t* id, void* data, uint32_t* length, uint32_t* flags,
                             uint32_t* timeMs);
using KvErrorTextFn = int32_t (*)(int32_t code, char* buffer, uint32_t size);
using KvVersionExFn = uint32_t (*)(uint32_t item);
using KvIoCtlFn = int32_t (*)(int32_t handle, uint32_t function, void* buffer, uint32_t size);
using KvReadTimerFn = uint32_t (*)(int32_t handle);
using KvChannelCountFn = int32_t (*)(int32_t* count);
using KvChannelDataFn = int32_t (*)(int32_t channel, int32_t item, void* buffer, size_t size);
}

// Frame flags
constexpr uint32_t KV_MSG_RTR = 0x1, KV_MSG_STD = 0x2, KV_MSG_EXT = 0x4, KV_MSG_ERROR_FRAME = 0x20,
                   KV_MSG_TXACK = 0x40, KV_FDMSG_FDF = 0x10000, KV_FDMSG_BRS = 0x20000, KV_FDMSG_ESI = 0x40000;
// Status flags
constexpr uint32_t KV_STAT_BUS_OFF = 0x2, KV_STAT_ERROR_WARNING = 0x4, KV_STAT_TX_PENDING = 0x10,
                   KV_STAT_RX_PENDING = 0x20, KV_STAT_TXERR = 0x80, KV_STAT_RXERR = 0x100,
                   KV_STAT_HW_OVERRUN = 0x200, KV_STAT_SW_OVERRUN = 0x400;
// The adapter returns these for its own refusals too, so they keep CANLIB's numbers and a caller
// can handle both alike. KV_ERR_PARAM is a bus or rate out of range, KV_ERR_INVHANDLE a bus that
// is not open, and KV_ERR_DYNALOAD a library or entry point that was not found. KV_ERR_NOMSG is
// the normal answer of a read with nothing to deliver, not a failure.
constexpr int32_t KV_ERR_PARAM = -1, KV_ERR_NOMSG = -2, KV_ERR_INVHANDLE = -10, KV_ERR_DYNALOAD = -16;
// Bits to be ORed into the flags of canOpenChannel. A classic channel is opened with 0x20 alone,
// which admits virtual channels as well as real ones; a CAN FD channel with 0x20 | 0x400 | 0x200 =
// 0x620. The FD bit has to be given on opening, since a handle opened without it cannot carry FD
// frames later.
constexpr int32_t KV_OPEN_ACCEPT_VIRTUAL = 0x20, KV_OPEN_CAN_FD = 0x400, KV_OPEN_ACCEPT_LARGE_DLC = 0x200;
