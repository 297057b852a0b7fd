/*
 * Turns the lines of a hex file into records of bytes with addresses. A caller opens the reader,
 * alternates HEX_ReadLine and HEX_ParseLine, and closes it. HEX_Reader carries what outlives a
 * line: the line number that errors quote, and the base address and segment mode that address
 * records set for the data records after them.
 */
#include "terminal/system/hex_record_reader.h"

#include <cstring>
#include <string>

#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/log_call.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A zero errorLine means no error yet, which relies on HEX_ReadLine having counted the line to at
// least 1 before it is parsed.
void NoteError(HEX_Reader& r, const char* format, int value) {
  if (r.errorLine) return;
  r.errorLine = r.line;
  std::snprintf(r.error, sizeof r.error, format, value);
}

// Callers pass the address as the file gives it, before the reader's offset is added.
bool InWindow(const HEX_Reader& r, uint32_t address) {
  return r.lowest >= r.highest || (address >= r.lowest && address <= r.highest);
}

int IntelLine(HEX_Reader& r, const char* line, HEX_Record& record) {
  int length = int(std::strlen(line));
  int count = length >= 3 ? int(HEX_ParseHex(r, line + 1, 2)) : 0;
  // A record is the colon, ten digits for count, address, type and checksum, and two digits per
  // data byte. Characters beyond that are ignored.
  if (length < 11 || length < 11 + 2 * count) {
    NoteError(r, "bad length(%d)", r.line);
    return 0;
  }
  uint8_t bytes[255 + 5];
  for (int i = 0; i < count + 5; ++i) bytes[i] = uint8_t(HEX_ParseHex(r, line + 1 + 2 * i, 2));
  // The checksum byte brings the sum to 0 modulo 256: ":0100000041BE" adds 01 + 41 + BE = 0x100.
  if (HEX_ByteSum(bytes, count + 5) != 0) {
    NoteError(r, "ChkSum (l%d)?", r.line);
    return 0;
  }
  uint32_t offset = uint32_t(bytes[1]) << 8 | bytes[2];
  int type = bytes[3];
  const uint8_t* data = bytes + 4;
  switch (type) {
    case 0: {
      record.count = uint8_t(count);
      record.address = offset + r.base + r.offset;
      record.base = r.base;
      record.offset = uint16_t(offset);
      record.segment = uint8_t(r.segmentMode);
      record.shift = r.offset;
      // On result 4 count still covers the whole record, and the skipped entries of data keep
      // their former contents.
      int result = 1;
      for (int i = 0; i < count; ++i) {
        uint32_t address = r.segmentMode ? r.base + ((offset + uint32_t(i)) & 0xFFFF) : r.base + offset + uint32_t(i);
        if (InWindow(r, address)) record.data[i] = data[i];
        else result = 4;
      }
      return result;
    }
    case 1: r.endOfFile = 1; return 3;
    case 2:
    case 4:
      if (count != 2) {
        NoteError(r, "bad length(%d)", r.line);
        return 0;
      }
      r.segmentMode = type == 2;
      // Type 2 data 12 34 gives base 0x12340; type 4 data 08 00 gives 0x08000000.
      r.base = (uint32_t(data[0]) << 8 | data[1]) << (type == 2 ? 4 : 16);
      return 2;
    case 3:
    case 5: return 2;
    default:
      r.errorLine = r.line;
      std::snprintf(r.error, sizeof r.error, "HEX-record%d??", type);
      return 0;
  }
}

int DumpLine(HEX_Reader& r, const char* line, HEX_Record& record) {
  uint32_t address = HEX_ParseHex(r, line, 8);
  r.base = address;
  record.address = address + r.offset;
  record.base = address;
  record.offset = 0;
  record.segment = 0;
  record.shift = r.offset;
  const char* p = line + 9;
  int n = 0, stored = 0;
  while (n < 32) {
    // One space is skipped before each byte, so two in a row end the list. Testing p[0] first
    // keeps p[1] from being read past the terminator.
    if (*p == ' ') ++p;
    if (uint8_t(p[0]) <= 32 || uint8_t(p[1]) <= 32) break;
    uint8_t value = uint8_t(HEX_ParseHex(r, p, 2));
    p += 2;
    if (InWindow(r, address + uint32_t(n))) {
      record.data[n] = value;
      ++stored;
    }
    ++n;
  }
  record.count = uint8_t(n);
  return stored > 0 ? 1 : 0;
}

}  // namespace

int HEX_Open(HEX_Reader& r, const char* path, uint32_t lowest, uint32_t highest, uint32_t offset) {
  // Forgets any file the reader still holds, so close it before opening it again.
  r = HEX_Reader{};
  r.lowest = lowest;
  r.highest = highest;
  r.offset = offset;
  std::string why = "no file name";
  r.file = path ? Plat_FileOpenRegular(Plat_NativePath(path).c_str(), PLAT_CAP_APP_FILE, &why) : nullptr;
  if (!r.file) {
    LogMessage(LOG_WARNING, "Hex file: %s", why.c_str());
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
  if (!r.file || !buf || size < 1) return -1;
  int n = 0, c;
  while ((c = std::fgetc(r.file)) != EOF && c > 13)
    if (n < size - 1) buf[n++] = char(c);
  buf[n] = 0;
  if (c == EOF && n == 0) return -1;
  ++r.line;
  if (c != EOF) {
    int next = std::fgetc(r.file);
    // LF after CR is swallowed, but a repeat of the same end byte is put back, so LF LF still
    // yields an empty line.
    if (next != EOF && (next >= 14 || next == c)) std::ungetc(next, r.file);
  }
  return n;
}

uint32_t HEX_ParseHex(HEX_Reader& r, const char* text, int n) {
  if (text[0] == '\'' && uint8_t(text[1]) >= 1 && uint8_t(text[1]) <= 127) return uint8_t(text[1]);
  uint32_t value = 0;
  for (int i = 0; i < n && text[i] != ':'; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) {
      NoteError(r, "no HEX dig(%d)", r.line);
      d = 0;
    }
    value = value << 4 | uint32_t(d);
    // The terminator has been noted as a bad digit by now; stopping here keeps the loop inside the
    // string.
    if (text[i] == 0) break;
  }
  return value;
}

uint8_t HEX_ByteSum(const uint8_t* data, int n) {
  uint8_t sum = 0;
  for (int i = 0; i < n; ++i) sum = uint8_t(sum + data[i]);
  return sum;
}

int HEX_ParseLine(HEX_Reader& r, const char* line, HEX_Record& record) {
  record.count = 0;
  if (line[0] == ':') return IntelLine(r, line, record);
  if (line[0] >= '0' && line[0] <= '9' && std::strlen(line) >= 10 && line[8] == ':') return DumpLine(r, line, record);
  // This marker sets endOfFile but returns 0, not 3, so a caller has to look at the flag too.
  if (std::strncmp(line, ";EOF", 4) == 0) r.endOfFile = 1;
  return 0;
}
