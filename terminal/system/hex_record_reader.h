// hex_record_reader.h — reads Intel HEX files record by record for the firmware loader: each data
// record comes with the full address of its first byte (extended segment and linear address records
// applied). The first error is kept with its line number; the reader never stops on one, the caller
// decides. Lines are read whole (a record of 255 data bytes is 521 characters).
#pragma once
#include <cstdint>
#include <cstdio>

struct HEX_Record {
  uint32_t address;      // of data[0]
  uint8_t count;
  uint8_t segment;       // 1: the 16-bit offset wraps inside its 64 KB segment (HEX_ByteAddress)
  uint8_t data[255];
  uint32_t base;
  uint16_t offset;
};
// The address of data[i], segment wrap applied.
inline uint32_t HEX_ByteAddress(const HEX_Record& r, int i) {
  return r.segment ? r.base + ((r.offset + uint32_t(i)) & 0xFFFF) : r.address + uint32_t(i);
}

constexpr int HEX_MAX_LINE = 600;   // longer than the longest valid record

struct HEX_Reader {
  FILE* file;
  int line;              // number of the line read last, 1 for the first
  int errorLine;         // 0 = no error yet
  char error[96];
  int endOfFile;
  int segmentMode;
  uint32_t base;
};

// 1 opened; 0 with "Open-Error" in reader.error.
int  HEX_Open(HEX_Reader& reader, const char* path);
void HEX_Close(HEX_Reader& reader);
// Next line into buf (terminated). A line ends at the first byte of value 13 or below; a CR LF pair
// counts as one end. Returns its length, -1 at the end of the file, -2 when the line does not fit
// (the rest of it is skipped and the error noted).
int  HEX_ReadLine(HEX_Reader& reader, char* buf, int size);
// 0 nothing usable or an error, 1 data record, 2 an address or start record, 3 end of file.
int  HEX_ParseLine(HEX_Reader& reader, const char* line, HEX_Record& record);
uint8_t HEX_ByteSum(const uint8_t* data, int n);
