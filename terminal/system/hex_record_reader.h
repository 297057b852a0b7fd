// hex_record_reader.h — reads firmware images record by record: Intel HEX lines (data, end of file,
// extended segment and linear address, start address records) and address-prefixed dump lines
// ("00001000: 01 02 03"). The extended address state is kept between lines; an optional address
// window (lowest..highest, both included; none when lowest >= highest) selects the bytes stored, and
// an address offset is added to every record address.
// Rules a caller must know:
// - The first error is kept with the number of its line (lines are counted as they are read); a later
//   unknown record type replaces the text. The reader never stops on an error, the caller decides.
// - Nothing is read past a line: a data record's byte count must fit the characters present.
// - A line longer than the caller's buffer is cut to it (terminated); the rest of the line is skipped.
#pragma once
#include <cstdint>
#include <cstdio>

struct HEX_Record {
  uint32_t address;      // of data[0], address offset included
  uint8_t count;
  uint8_t segment;       // 1: the 16-bit offset wraps inside its 64 KB segment (HEX_ByteAddress)
  uint8_t data[255];
  uint32_t base;
  uint16_t offset;
  uint32_t shift;        // the reader's address offset
};
// The address of data[i], segment wrap and address offset applied.
inline uint32_t HEX_ByteAddress(const HEX_Record& r, int i) {
  return r.segment ? r.base + ((r.offset + uint32_t(i)) & 0xFFFF) + r.shift : r.address + uint32_t(i);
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
  uint32_t lowest, highest;   // the address window; none when lowest >= highest
  uint32_t offset;            // added to record addresses
};

// 1 opened; 0 with "Open-Error" in reader.error.
int  HEX_Open(HEX_Reader& reader, const char* path, uint32_t lowest = 0, uint32_t highest = 0, uint32_t offset = 0);
void HEX_Close(HEX_Reader& reader);
// Next line into buf (terminated). A line ends at the first byte of value 13 or below; a CR LF pair
// counts as one end. Returns its length (0 for an empty line), -1 at the end of the file.
int  HEX_ReadLine(HEX_Reader& reader, char* buf, int size);
// The value of up to n hex digits; "'c" gives the code of c; ':' ends early; another character
// counts as 0 and records "no HEX dig(line)".
uint32_t HEX_ParseHex(HEX_Reader& reader, const char* text, int n);
// 0 nothing usable or an error, 1 data stored, 2 an address or start record, 3 end of file, 4 data
// record with bytes outside the window (those are not stored).
int  HEX_ParseLine(HEX_Reader& reader, const char* line, HEX_Record& record);
uint8_t HEX_ByteSum(const uint8_t* data, int n);
