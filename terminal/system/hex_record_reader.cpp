#include "terminal/system/hex_record_reader.h"

#include <cstring>

#include "platform/file_path.h"

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void NoteError(HEX_Reader& r, const char* text) {
  if (r.errorLine) return;
  r.errorLine = r.line;
  std::snprintf(r.error, sizeof r.error, "%s", text);
}
}  // namespace

int HEX_Open(HEX_Reader& r, const char* path) {
  r = HEX_Reader{};
  r.file = path ? std::fopen(Plat_NativePath(path).c_str(), "rb") : nullptr;
  if (!r.file) {
    std::snprintf(r.error, sizeof r.error, "Open-Error");
    return 0;
  }
  return 1;
}

void HEX_Close(HEX_Reader& r) {
  if (r.file) std::fclose(r.file);
  r.file = nullptr;
}

int HEX_ReadLine(HEX_Reader& r, char* buf, int size) {
  if (!r.file || size < 1) return -1;
  int n = 0, c;
  bool cut = false;
  while ((c = std::fgetc(r.file)) != EOF && c > 13) {
    if (n < size - 1)
      buf[n++] = char(c);
    else
      cut = true;
  }
  buf[n] = 0;
  if (c == EOF && n == 0 && !cut) return -1;
  ++r.line;
  if (c != EOF) {
    int next = std::fgetc(r.file);
    if (next != EOF && (next >= 14 || next == c)) std::ungetc(next, r.file);
  }
  if (cut) {
    char text[48];
    std::snprintf(text, sizeof text, "line too long (l%d)", r.line);
    NoteError(r, text);
    return -2;
  }
  return n;
}

uint8_t HEX_ByteSum(const uint8_t* data, int n) {
  uint8_t sum = 0;
  for (int i = 0; i < n; ++i) sum = uint8_t(sum + data[i]);
  return sum;
}

int HEX_ParseLine(HEX_Reader& r, const char* line, HEX_Record& record) {
  record.count = 0;
  if (std::strncmp(line, ";EOF", 4) == 0) {
    r.endOfFile = 1;
    return 0;
  }
  if (line[0] != ':') return 0;
  int length = int(std::strlen(line));
  char text[48];
  if (length < 11 || (length - 1) % 2 != 0) {
    std::snprintf(text, sizeof text, "bad record (l%d)", r.line);
    NoteError(r, text);
    return 0;
  }
  uint8_t bytes[262];
  int count = (length - 1) / 2;
  if (count > int(sizeof bytes)) count = int(sizeof bytes);
  for (int i = 0; i < count; ++i) {
    int hi = HexDigit(line[1 + 2 * i]), lo = HexDigit(line[2 + 2 * i]);
    if (hi < 0 || lo < 0) {
      std::snprintf(text, sizeof text, "no HEX dig(%d)", r.line);
      NoteError(r, text);
      return 0;
    }
    bytes[i] = uint8_t(hi * 16 + lo);
  }
  int dataCount = bytes[0];
  if (count != dataCount + 5) {
    std::snprintf(text, sizeof text, "bad length(%d)", r.line);
    NoteError(r, text);
    return 0;
  }
  if (HEX_ByteSum(bytes, count) != 0) {
    std::snprintf(text, sizeof text, "ChkSum (l%d)?", r.line);
    NoteError(r, text);
    return 0;
  }
  uint32_t offset = uint32_t(bytes[1]) << 8 | bytes[2];
  int type = bytes[3];
  const uint8_t* data = bytes + 4;
  switch (type) {
    case 0:
      record.count = uint8_t(dataCount);
      record.address = r.base + offset;
      record.base = r.base;
      record.offset = uint16_t(offset);
      record.segment = uint8_t(r.segmentMode);
      std::memcpy(record.data, data, size_t(dataCount));
      return 1;
    case 1: r.endOfFile = 1; return 3;
    case 2:
    case 4:
      if (dataCount != 2) {
        std::snprintf(text, sizeof text, "bad length(%d)", r.line);
        NoteError(r, text);
        return 0;
      }
      r.segmentMode = type == 2;
      r.base = (uint32_t(data[0]) << 8 | data[1]) << (type == 2 ? 4 : 16);
      return 2;
    case 3:
    case 5: return 2;
    default:
      std::snprintf(text, sizeof text, "HEX-record%d??", type);
      NoteError(r, text);
      return 0;
  }
}
