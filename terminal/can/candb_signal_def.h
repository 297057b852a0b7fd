// candb_signal_def.h — one row of the CAN database signal table as a fixed record of 504 bytes, the
// form in which the application file ("ms " records) and the CAN snooper's decoders carry it. The
// CANdb tab converts its table rows into it (GetCANdbFileDef); this header holds only the record.
#pragma once
#include <cstdint>

struct CANdbFileDef {
  char varName[41];
  char nodeName[41];
  char msgName[41];
  char sigName[41];
  char unit[9];
  char valueTable[256];
  char mux[41];
  uint8_t bus;          // 1..4 CAN, 5 FlexRay/Ethernet, 255 any, 0 = from the identifier word
  uint8_t type;         // 'U', 'S', 'F', 'D' or 'I'
  uint8_t byteOrder;    // 'I' Intel, 'M' Motorola
  uint8_t flags;        // bit 0: the terminal transmits the signal
  float factor;
  float offset;
  float minimum;
  float maximum;
  int16_t startBit;
  int16_t nbits;
  uint32_t idWord;      // bits 0..28 identifier, bit 29 extended, bits 30..31 bus - 1
  int32_t cycle;
};
static_assert(sizeof(CANdbFileDef) == 504);
