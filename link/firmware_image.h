// firmware_image.h — a terminal's firmware image read from a ".bi2" chunk file or an Intel HEX file
// into two sparse regions (internal 0x00000000..0x000FFFFF, external 0x80000000..0x803FFFFF), the
// software-ID record found inside it, and the image cut into transfer blocks of at most 255 data
// bytes that never cross a 512-byte boundary.
// Rule a caller must know: any structure, checksum or record error makes ReadFirmwareImage fail, so
// a damaged image never reaches a terminal.
#pragma once
#include <cstdint>

constexpr uint32_t FW_INTERNAL_CELLS = 0x00100000, FW_EXTERNAL_BASE = 0x80000000, FW_EXTERNAL_CELLS = 0x00400000;

struct FirmwareImageRec {
  uint32_t lowest[2], highest[2];   // [0] internal, [1] external; lowest 0xFFFFFFFF while empty
  uint32_t sendAddress;
  uint8_t swId[256];
  int swIdFound;
};
extern FirmwareImageRec FirmwareImage;

// Bytes stored (> 0); 0 with the first error text; -1 "out of memory"; -2 file not opened.
int  ReadFirmwareImage(const char* path, char* error, int errorSize);
int  StoreFirmwareByte(uint32_t address, int value);
int  FirmwareCell(uint32_t address);             // -1 no data
int  FindSoftwareIdRecord(int region);           // 0 internal, 1 external; 1 found
int  NextFirmwareBlock(uint8_t* buffer, int length);
void SwapBytes16(uint8_t* p);
void FreeFirmwareImage();
// The block source of the transfer sequencer: the next block and the address of its first byte.
int  FirmwareBlockForTransfer(uint8_t* buf, int capacity, uint32_t* address);
// The highest address stored, of the external region when it holds data (the progress total).
uint32_t FirmwareImageTop();
uint32_t FirmwareImageBottom();
