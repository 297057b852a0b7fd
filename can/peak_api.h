// peak_api.h — the records and entry-point types of the PEAK light drivers and of CAN API 2, as
// this program calls them (C linkage, fixed widths). Every entry returns a PEAK error word.
#pragma once
#include <cstdint>

extern "C" {
struct PeakMsg {
  uint32_t id;
  uint8_t type;     // bit 0 remote, bit 1 extended, bit 7 status message
  uint8_t length;
  uint8_t data[8];
};

struct PeakTime {   // receive time record of CAN API 2
  uint32_t millis;
  uint16_t millisOverflow;
  uint16_t micros;
};

// Light drivers
using PeakDngInitFn = uint32_t (*)(uint16_t busTiming, int32_t msgType, int32_t hwType, uint32_t ioPort, uint16_t irq);
using PeakUsbInitFn = uint32_t (*)(uint16_t busTiming, int32_t msgType);
using PeakVoidFn = uint32_t (*)();
using PeakLightMsgFn = uint32_t (*)(PeakMsg* msg);
using PeakTextFn = uint32_t (*)(char* text);

// CAN API 2
using PeakApiHwFn = uint32_t (*)(uint8_t hw);
using PeakApiWriteFn = uint32_t (*)(uint8_t client, uint8_t net, const PeakMsg* msg, const PeakTime* time);
using PeakApiReadFn = uint32_t (*)(uint8_t client, PeakMsg* msg, uint8_t* net, PeakTime* time);
using PeakApiRegisterClientFn = uint32_t (*)(const char* name, uint32_t window, uint8_t* client);
using PeakApiConnectFn = uint32_t (*)(uint8_t client, const char* netName, uint8_t* net);
using PeakApiRegisterMsgFn = uint32_t (*)(uint8_t client, uint8_t net, const PeakMsg* first, const PeakMsg* last);
using PeakApiClientNetFn = uint32_t (*)(uint8_t client, uint8_t net);
using PeakApiClientFn = uint32_t (*)(uint8_t client);
using PeakApiSystemTimeFn = uint32_t (*)(PeakTime* time, uint32_t* millis);
using PeakApiSetHwParamFn = uint32_t (*)(uint8_t hw, uint16_t param, uint32_t value);
using PeakApiGetParamFn = uint32_t (*)(uint8_t handle, uint16_t param, void* buffer, uint16_t length);
}

constexpr uint32_t PEAK_ERR_OK = 0, PEAK_ERR_XMTFULL = 0x0001, PEAK_ERR_OVERRUN = 0x0002,
                   PEAK_ERR_BUSLIGHT = 0x0004, PEAK_ERR_BUSHEAVY = 0x0008, PEAK_ERR_BUSOFF = 0x0010,
                   PEAK_ERR_QRCVEMPTY = 0x0020, PEAK_ERR_QOVERRUN = 0x0040, PEAK_ERR_QXMTFULL = 0x0080,
                   PEAK_ERR_REGTEST = 0x0100, PEAK_ERR_NOVXD = 0x0200, PEAK_ERR_RESOURCE = 0x2000,
                   PEAK_ERR_ILLPARAMTYPE = 0x4000, PEAK_ERR_ILLPARAMVAL = 0x8000, PEAK_ERR_FIELD = 0x1C00,
                   PEAK_ERR_HWINUSE = 0x0400, PEAK_ERR_NETINUSE = 0x0800, PEAK_ERR_ILLHW = 0x1400,
                   PEAK_ERR_ILLNET = 0x1800, PEAK_ERR_ILLCLIENT = 0x1C00;
