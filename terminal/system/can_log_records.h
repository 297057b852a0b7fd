// can_log_records.h — the 16-byte unit of the logger's FIFO and of the log files' binary section, and
// the 512-byte binary header. Both are read and written field by field in little-endian order.
// Kinds of a unit by its first byte b0:
//   below 0x40  a CAN frame: DLC code, frame kind in bits 4-5, time bits 0-23, identifier word, 8 data bytes
//   0x40..0x7F  an event record of four letters and a 32-bit time ("\x40tim", "\x40pre", "\x40eof")
//   0x80..0xBF  a one-unit record: 0x90 empty unit, 0xA1/0xA2 GPS
//   0xC0 and up the head of a long record (0xD0..0xDF: the script-variable record)
#pragma once
#include <cstdint>

struct CanLogEntry {
  uint8_t b[16];
};
static_assert(sizeof(CanLogEntry) == 16, "CanLogEntry is 16 bytes");

constexpr uint8_t CANLOG_KIND_REMOTE = 0x10, CANLOG_KIND_SENT = 0x30;
constexpr uint8_t CANLOG_EMPTY_UNIT = 0x90, CANLOG_GPS1 = 0xA1, CANLOG_GPS2 = 0xA2, CANLOG_VARS = 0xD0;
constexpr int CANLOG_BINHDR_SIZE = 512;
constexpr uint32_t CANLOG_FIRMWARE_NUMBER = 11222;
extern const char CanLogBinHeaderText[];   // "BinaryLogfileHeader\r\nSize=512 byte\r\n"
extern const char CanLogBinHeaderEnd[];    // "\r\n<EndOfBinaryLogfileHeader>\r\n"

uint32_t CanLogGet32(const uint8_t* p);
uint16_t CanLogGet16(const uint8_t* p);
void CanLogPut32(uint8_t* p, uint32_t v);
void CanLogPut16(uint8_t* p, uint16_t v);

// Copies at most size - 1 bytes of a text and terminates it.
void CanLogCopyText(char* dst, int size, const char* src);

// A frame unit: code byte (DLC code with the kind bits), 32-bit time (its low 24 bits are kept).
CanLogEntry CanLogMakeFrameUnit(uint8_t code, uint32_t time, uint32_t id, const uint8_t* data8);
// An event record: 0x40 and three letters, time, and 8 bytes of payload (null = zeros).
CanLogEntry CanLogMakeEvent(const char letters[3], uint32_t time, const uint8_t* payload8);
CanLogEntry CanLogMakeEmptyUnit(uint32_t time);
int CanLogIsEvent(const CanLogEntry& e, const char letters[3]);
// The units a long record covers (at least 1), from its head.
int CanLogLongRecordUnits(const CanLogEntry& head);
// A frame's 32-bit time: its 24 bits joined with bits 24-31 of the last known time; with repair, a
// result below the last time gains 0x1000000 when the low 24 bits wrapped.
uint32_t CanLogJoinTime(uint32_t last, uint32_t low24, int repair);

struct CanLogBinHeader {
  uint32_t nextWrite;     // file position for the next record
  uint32_t received, interrupts, lost, lostLine;
  uint16_t loads[5];
  char buildDate[16];
  uint32_t firmware;
};
void CanLogBinHeader_Encode(const CanLogBinHeader& h, uint8_t out[CANLOG_BINHDR_SIZE]);
// 1 when the block begins with the header text (the fields are read), else 0.
int  CanLogBinHeader_Decode(const uint8_t in[CANLOG_BINHDR_SIZE], CanLogBinHeader* h);

// The date and time of this build in the form "Mmm dd yyyy".
const char* CanLogBuildDate();

// One frame read back from a log file, in the layout of the script's tCANmsg.
struct CanLogMessage {
  uint32_t id;    // identifier word with its bus bits
  uint32_t tim;   // 25 us ticks
  uint32_t len;   // DLC code in bits 0-7
  uint8_t data[8];
};
static_assert(sizeof(CanLogMessage) == 20, "CanLogMessage has the layout of a script message");
