/*
 * Packs the logger's 16-byte units and the 512-byte file header byte by byte, so their layout
 * depends neither on the host's byte order nor on struct padding. The unit builders start from
 * zeroed bytes and write words through the little-endian put functions; the readers take them back
 * through the matching get functions. Nothing here keeps state between calls.
 */
#include "terminal/system/can_log_records.h"

#include <cstring>

const char CanLogBinHeaderText[] = "BinaryLogfileHeader\r\nSize=512 byte\r\n";
const char CanLogBinHeaderEnd[] = "\r\n<EndOfBinaryLogfileHeader>\r\n";

uint32_t CanLogGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t CanLogGet16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void CanLogPut32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void CanLogPut16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

CanLogEntry CanLogMakeFrameUnit(uint8_t code, uint32_t time, uint32_t id, const uint8_t* data8) {
  CanLogEntry e{};
  // The shift binds before the OR: the code fills byte 0 and the time's low 24 bits fill bytes
  // 1-3, so the time's top byte is lost here and CanLogJoinTime has to supply it again.
  CanLogPut32(e.b, code | (time & 0xFFFFFF) << 8);
  CanLogPut32(e.b + 4, id);
  if (data8) std::memcpy(e.b + 8, data8, 8);
  return e;
}

CanLogEntry CanLogMakeEvent(const char letters[3], uint32_t time, const uint8_t* payload8) {
  CanLogEntry e{};
  e.b[0] = 0x40;
  std::memcpy(e.b + 1, letters, 3);
  CanLogPut32(e.b + 4, time);
  if (payload8) std::memcpy(e.b + 8, payload8, 8);
  return e;
}

CanLogEntry CanLogMakeEmptyUnit(uint32_t time) {
  CanLogEntry e{};
  e.b[0] = CANLOG_EMPTY_UNIT;
  e.b[1] = 0xFF;
  CanLogPut32(e.b + 4, time);
  return e;
}

int CanLogIsEvent(const CanLogEntry& e, const char letters[3]) {
  return e.b[0] == 0x40 && std::memcmp(e.b + 1, letters, 3) == 0;
}

int CanLogLongRecordUnits(const CanLogEntry& head) {
  // A non-zero low nibble counts 16-byte units; a zero nibble means that bytes 1-2 hold the length
  // in bytes. Head 0xD3 gives 48 bytes and 3 units, 0xD0 with length 250 gives 265 / 16 = 16
  // units.
  int length = (head.b[0] & 0x0F) ? (head.b[0] & 0x0F) * 16 : CanLogGet16(head.b + 1);
  int units = (length + 15) / 16;
  return units < 1 ? 1 : units;
}

uint32_t CanLogJoinTime(uint32_t last, uint32_t low24, int repair) {
  uint32_t t = (last & 0xFF000000u) | (low24 & 0xFFFFFF);
  // With last 0x01FFFFF0 and low24 0x000010, t is first 0x01000010; bit 23 fell from 1 to 0, so t
  // becomes 0x02000010.
  if (repair && t < last && !(t & 0x800000) && (last & 0x800000)) t += 0x1000000;
  return t;
}

void CanLogBinHeader_Encode(const CanLogBinHeader& h, uint8_t out[CANLOG_BINHDR_SIZE]) {
  std::memset(out, 0, CANLOG_BINHDR_SIZE);
  // sizeof takes the terminating zero along: 37 bytes, which end before the first number at offset
  // 40.
  std::memcpy(out, CanLogBinHeaderText, sizeof CanLogBinHeaderText);
  CanLogPut32(out + 40, 0x12345678);
  CanLogPut16(out + 44, 0x1234);
  CanLogPut16(out + 46, 1);
  CanLogPut32(out + 64, h.nextWrite);
  CanLogPut32(out + 128, h.received);
  CanLogPut32(out + 132, h.interrupts);
  CanLogPut32(out + 136, h.lost);
  CanLogPut32(out + 140, h.lostLine);
  for (int i = 0; i < 5; ++i) CanLogPut16(out + 144 + 2 * i, h.loads[i]);
  std::memcpy(out + 160, h.buildDate, 15);   // byte 175 stays 0
  CanLogPut32(out + 176, h.firmware);
  std::memcpy(out + 480, CanLogBinHeaderEnd, sizeof CanLogBinHeaderEnd);
}

int CanLogBinHeader_Decode(const uint8_t in[CANLOG_BINHDR_SIZE], CanLogBinHeader* h) {
  // On a block without the text, *h stays untouched.
  if (std::memcmp(in, CanLogBinHeaderText, sizeof CanLogBinHeaderText - 1) != 0) return 0;
  *h = CanLogBinHeader{};
  h->nextWrite = CanLogGet32(in + 64);
  h->received = CanLogGet32(in + 128);
  h->interrupts = CanLogGet32(in + 132);
  h->lost = CanLogGet32(in + 136);
  h->lostLine = CanLogGet32(in + 140);
  for (int i = 0; i < 5; ++i) h->loads[i] = CanLogGet16(in + 144 + 2 * i);
  std::memcpy(h->buildDate, in + 160, 15);
  h->buildDate[15] = 0;
  h->firmware = CanLogGet32(in + 176);
  return 1;
}

const char* CanLogBuildDate() { return __DATE__; }

void CanLogCopyText(char* dst, int size, const char* src) {
  if (!dst || size <= 0) return;
  int n = 0;
  for (; src && n < size - 1 && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
}
