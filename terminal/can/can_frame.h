// can_frame.h — one CAN or CAN FD frame as every CAN path of the program carries it (76 bytes).
#pragma once
#include <cstdint>

struct CanFrame {
  uint32_t id;          // bits 0-28 identifier, bit 29 extended frame, bits 30-31 bus 0..3
  uint32_t timeStamp;   // ticks of 25 us (40 per millisecond)
  uint8_t  remote;      // remote-frame flag
  uint8_t  length;      // data length in bytes, 0..64
  uint8_t  flags;       // CANFRAME_FLAG_*
  uint8_t  reserved;
  uint8_t  data[64];
};
static_assert(sizeof(CanFrame) == 76, "CanFrame is 76 bytes");

constexpr uint8_t CANFRAME_FLAG_SENT = 0x01;      // sent by this program
constexpr uint8_t CANFRAME_FLAG_REMOTE = 0x08;
constexpr uint8_t CANFRAME_FLAG_EXTENDED = 0x10;
constexpr uint8_t CANFRAME_FLAG_FD = 0x20;
constexpr uint8_t CANFRAME_FLAG_BRS = 0x40;       // bit-rate switch
constexpr uint8_t CANFRAME_FLAG_ERROR = 0x80;     // error state

constexpr uint32_t CANID_MASK = 0x1FFFFFFF;
constexpr uint32_t CANID_EXTENDED = 0x20000000;
inline int CanId_Bus(uint32_t id) { return int(id >> 30); }   // 0..3
