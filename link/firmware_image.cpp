/*
 * Loads a firmware file into a sparse byte map of two address regions and hands it out again as
 * small checksummed blocks. ReadFirmwareImage clears the map, picks a reader by file extension,
 * and both readers pass their data through StoreFirmwareByte, which also widens the region's
 * address bounds. The block functions then walk the map from the cursor FirmwareImage.sendAddress
 * and skip gaps. Everything lives in one shared image, so a new read discards the previous one and
 * puts the cursor back to 0.
 */
#include "link/firmware_image.h"

#include <cstdarg>
#include <cstdio>
#include <strings.h>
#include <cstring>
#include <new>
#include <string>

#include "platform/file_path.h"
#include "platform/safe_file.h"
#include "terminal/core/log_call.h"
#include "terminal/system/hex_record_reader.h"

FirmwareImageRec FirmwareImage;

namespace {
// A cell holds 0 to 255 for a loaded byte and a negative value for an address no record filled;
// that is why the cells are 16 bits wide. Filling the arrays with 0xFF bytes makes each cell -1.
int16_t* internalCells;
int16_t* externalCells;
// Set by the first error in the file's content. Reading may go on after it, but ReadFirmwareImage
// then returns 0 however many bytes were stored.
bool failed;
char* errorText;
int errorCapacity;

// Keeps the first message of a read: once the text is not empty, later calls do nothing. This
// relies on ReadFirmwareImage emptying the caller's buffer beforehand.
void FirstError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FirstError(const char* format, ...) {
  if (!errorText || errorCapacity <= 0 || errorText[0]) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(errorText, size_t(errorCapacity), format, args);
  va_end(args);
}

// A lowest address of 0xFFFFFFFF marks a region without data; other functions test for exactly
// this value.
void ResetBounds() {
  for (int r = 0; r < 2; ++r) {
    FirmwareImage.lowest[r] = 0xFFFFFFFF;
    FirmwareImage.highest[r] = 0;
  }
  FirmwareImage.sendAddress = 0;
  std::memset(FirmwareImage.swId, 0, sizeof FirmwareImage.swId);
  FirmwareImage.swIdFound = 0;
}

void Note(int region, uint32_t address) {
  if (address < FirmwareImage.lowest[region]) FirmwareImage.lowest[region] = address;
  if (address > FirmwareImage.highest[region]) FirmwareImage.highest[region] = address;
}

bool EndsWithBi2(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot && strcasecmp(dot, ".bi2") == 0;
}

const char* DisplayName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Returns the number of bytes stored, or -2 when the file can't be opened. An address outside both
// regions doesn't stop the loop, so the remaining records are still stored, but only the first
// such address is reported.
int ReadHex(const char* path, const char* name) {
  HEX_Reader reader;
  if (!HEX_Open(reader, path)) {
    FirstError("%s", reader.error);
    return -2;
  }
  static char line[HEX_MAX_LINE];
  static HEX_Record record;
  int stored = 0;
  for (;;) {
    int n = HEX_ReadLine(reader, line, sizeof line);
    if (n < 0) break;
    if (n == 0) continue;
    if (std::strncmp(line, ";EOF", 4) == 0) break;
    int kind = HEX_ParseLine(reader, line, record);
    if (kind == 3) break;
    if (kind != 1) continue;
    for (int i = 0; i < record.count; ++i) {
      uint32_t address = HEX_ByteAddress(record, i);
      if (StoreFirmwareByte(address, record.data[i])) {
        ++stored;
      } else if (!failed) {
        failed = true;
        FirstError("Illegal ADDRESS (0x%08lX) in %s, line %d !", static_cast<unsigned long>(address), name, reader.line);
      }
    }
  }
  if (reader.errorLine) {
    failed = true;
    FirstError("%s in %s, line %d !", reader.error, name, reader.errorLine);
  }
  HEX_Close(reader);
  return stored;
}

// Each record is a 20-byte header (SBF2, a four-character type, length and address as
// little-endian words, four more bytes) and its payload. The length includes the header: 52 means
// 32 payload bytes. All bytes read, headers too, must add up to 0 modulo 256.
int ReadBi2(const char* path, const char* name) {
  std::string why;
  FILE* f = Plat_FileOpenRegular(Plat_NativePath(path).c_str(), PLAT_CAP_APP_FILE, &why);
  if (!f) {
    LogMessage(LOG_WARNING, "Firmware file: %s", why.c_str());
    FirstError("Open-Error");
    return -2;
  }
  uint8_t sum = 0;
  int stored = 0;
  bool sawEnd = false;
  uint8_t header[20];
  static uint8_t piece[1024];
  for (;;) {
    size_t got = std::fread(header, 1, sizeof header, f);
    if (got == 0) break;
    if (got < sizeof header) {
      failed = true;
      FirstError("Illegal file structure in %s .", name);
      break;
    }
    for (uint8_t b : header) sum = uint8_t(sum + b);
    uint32_t length = Le32(header + 8), address = Le32(header + 12);
    if (length < 20 || std::memcmp(header, "SBF2", 4) != 0) {
      failed = true;
      FirstError("Illegal file structure in %s .", name);
      break;
    }
    bool data = std::memcmp(header + 4, "DATA", 4) == 0;
    // The check above guarantees at least 20, so this can't wrap around to a huge count.
    uint32_t left = length - 20;
    while (left > 0) {
      size_t want = left < sizeof piece ? left : sizeof piece;
      size_t n = std::fread(piece, 1, want, f);
      for (size_t i = 0; i < n; ++i) {
        sum = uint8_t(sum + piece[i]);
        // Payloads of other record types aren't stored, yet they have to be read and summed for
        // the checksum to come out.
        if (!data) continue;
        if (StoreFirmwareByte(address, piece[i])) {
          ++stored;
        } else if (!failed) {
          failed = true;
          FirstError("Insufficient buffers for address 0x%08lX", static_cast<unsigned long>(address));
        }
        ++address;
      }
      if (n < want) {
        failed = true;
        FirstError("Illegal file structure in %s .", name);
        left = 0;
        sawEnd = true;
        break;
      }
      left -= uint32_t(n);
    }
    if (sawEnd) break;
    if (std::memcmp(header + 4, " EOF", 4) == 0) break;
  }
  std::fclose(f);
  // After a truncated file the sum is usually wrong as well, but the structure message came first
  // and stays.
  if (sum != 0) {
    failed = true;
    FirstError("CHECKSUM ERROR in %s !!", name);
  }
  return stored;
}
}  // namespace

// Returns 1 when the byte was stored, 0 when the address is in neither region or its cells are not
// available. The external cells are allocated on the first byte that needs them. Storing to the
// same address again overwrites the cell.
int StoreFirmwareByte(uint32_t address, int value) {
  if (address < FW_INTERNAL_CELLS) {
    if (!internalCells) return 0;
    internalCells[address] = int16_t(value & 0xFF);
    Note(0, address);
    return 1;
  }
  if (address >= FW_EXTERNAL_BASE && address - FW_EXTERNAL_BASE < FW_EXTERNAL_CELLS) {
    if (!externalCells) {
      externalCells = new (std::nothrow) int16_t[FW_EXTERNAL_CELLS];
      if (!externalCells) return 0;
      std::memset(externalCells, 0xFF, FW_EXTERNAL_CELLS * sizeof(int16_t));
    }
    externalCells[address - FW_EXTERNAL_BASE] = int16_t(value & 0xFF);
    Note(1, address);
    return 1;
  }
  return 0;
}

int FirmwareCell(uint32_t address) {
  if (address < FW_INTERNAL_CELLS) return internalCells ? internalCells[address] : -1;
  if (address >= FW_EXTERNAL_BASE && address - FW_EXTERNAL_BASE < FW_EXTERNAL_CELLS)
    return externalCells ? externalCells[address - FW_EXTERNAL_BASE] : -1;
  return -1;
}

void SwapBytes16(uint8_t* p) {
  uint8_t t = p[0];
  p[0] = p[1];
  p[1] = t;
}

// Copies the first 256-byte record that starts with the marker. Empty cells inside the record are
// copied as 0xFF.
int FindSoftwareIdRecord(int region) {
  const int16_t* cells = region == 0 ? internalCells : externalCells;
  if (!cells) return 0;
  static const uint8_t marker[8] = {0xFE, 0xFE, 0xFE, 0x01, 'S', 'w', 'I', 'd'};
  // Only where the whole 256-byte record fits inside the searched cells.
  const uint32_t last = FW_INTERNAL_CELLS - 256;
  for (uint32_t i = 0; i <= last; ++i) {
    if (cells[i] != marker[0]) continue;
    int k = 1;
    while (k < 8 && cells[i + uint32_t(k)] == marker[k]) ++k;
    if (k < 8) continue;
    for (int j = 0; j < 256; ++j) FirmwareImage.swId[j] = uint8_t(cells[i + uint32_t(j)]);
    // A nonzero byte 8 selects swapping of four 16-bit fields, so the bytes 12 34 at 0x0A become
    // 34 12.
    if (FirmwareImage.swId[8] != 0) {
      for (int offset : {0x0A, 0x0C, 0x0E, 0x10}) SwapBytes16(FirmwareImage.swId + offset);
    }
    FirmwareImage.swIdFound = 1;
    return 1;
  }
  return 0;
}

// Returns the stored byte count, 0 for bad or empty content, -1 when out of memory, -2 for a null
// path or a file that can't be opened. The old image is gone in the -2 cases too.
int ReadFirmwareImage(const char* path, char* error, int errorSize) {
  errorText = error;
  errorCapacity = errorSize;
  if (error && errorSize > 0) error[0] = 0;
  failed = false;
  if (!internalCells) {
    internalCells = new (std::nothrow) int16_t[FW_INTERNAL_CELLS];
    if (!internalCells) {
      FirstError("out of memory");
      return -1;
    }
  }
  std::memset(internalCells, 0xFF, FW_INTERNAL_CELLS * sizeof(int16_t));
  if (externalCells) std::memset(externalCells, 0xFF, FW_EXTERNAL_CELLS * sizeof(int16_t));
  ResetBounds();
  if (!path) return -2;
  const char* name = DisplayName(path);
  int stored = EndsWithBi2(path) ? ReadBi2(path, name) : ReadHex(path, name);
  if (stored < 0) return stored;
  // The internal region takes precedence; the external one is searched only if it received data.
  if (!FindSoftwareIdRecord(0) && FirmwareImage.lowest[1] != 0xFFFFFFFF) FindSoftwareIdRecord(1);
  if (!failed && stored == 0) {
    failed = true;
    FirstError("No data in %s .", name);
  }
  return failed ? 0 : stored;
}

void FreeFirmwareImage() {
  delete[] internalCells;
  delete[] externalCells;
  internalCells = externalCells = nullptr;
  ResetBounds();
}

// An empty image gives 0 here and 0xFFFFFFFF from FirmwareImageBottom.
uint32_t FirmwareImageTop() {
  return FirmwareImage.lowest[1] != 0xFFFFFFFF ? FirmwareImage.highest[1] : FirmwareImage.highest[0];
}

uint32_t FirmwareImageBottom() {
  return FirmwareImage.lowest[0] != 0xFFFFFFFF ? FirmwareImage.lowest[0] : FirmwareImage.lowest[1];
}

// Builds H, D, the little-endian address, the data count, a checksum and then the data; returns
// the total length, or 0 when nothing is left. The minimum of 9 is the 8-byte header plus one data
// byte.
int NextFirmwareBlock(uint8_t* buffer, int length) {
  if (!buffer || length < 9) return 0;
  // A reference, so moving it on is what makes the next call continue after this block.
  uint32_t& a = FirmwareImage.sendAddress;
  const int16_t* cells = nullptr;
  uint32_t base = 0, end = 0;
  if (a < FW_INTERNAL_CELLS && internalCells) {
    while (a < FW_INTERNAL_CELLS && internalCells[a] < 0) ++a;
    if (a < FW_INTERNAL_CELLS) {
      cells = internalCells;
      end = FW_INTERNAL_CELLS;
    }
  }
  if (!cells) {
    if (a < FW_EXTERNAL_BASE) a = FW_EXTERNAL_BASE;
    if (externalCells && a - FW_EXTERNAL_BASE < FW_EXTERNAL_CELLS) {
      while (a - FW_EXTERNAL_BASE < FW_EXTERNAL_CELLS && externalCells[a - FW_EXTERNAL_BASE] < 0) ++a;
      if (a - FW_EXTERNAL_BASE < FW_EXTERNAL_CELLS) {
        cells = externalCells;
        base = FW_EXTERNAL_BASE;
        end = FW_EXTERNAL_BASE + FW_EXTERNAL_CELLS;
      }
    } else if (!externalCells) {
      a = FW_EXTERNAL_BASE + FW_EXTERNAL_CELLS;
    }
  }
  if (!cells) return 0;
  buffer[0] = 'H';
  buffer[1] = 'D';
  for (int i = 0; i < 4; ++i) buffer[2 + i] = uint8_t(a >> (8 * i));
  int n = 0;
  // A block ends at a gap, at 255 bytes (the count is one byte), at a full buffer or after a
  // 512-byte boundary. With a large buffer and filled cells from 0, the blocks start at 0x000,
  // 0x0FF and 0x1FE; the third holds just 2 bytes, and the next starts at 0x200.
  while (a < end && cells[a - base] >= 0 && n < 255 && n + 8 < length) {
    buffer[8 + n++] = uint8_t(cells[a - base]);
    bool boundary = (a & 0x1FF) == 0x1FF;
    ++a;
    if (boundary) break;
  }
  buffer[6] = uint8_t(n);
  // Byte 7 lies within the range being summed, so it has to be 0 until the negated sum replaces
  // it.
  buffer[7] = 0;
  buffer[7] = uint8_t(-HEX_ByteSum(buffer, n + 8));
  return n > 0 ? n + 8 : 0;
}

int FirmwareBlockForTransfer(uint8_t* buf, int capacity, uint32_t* address) {
  uint32_t start = FirmwareImage.sendAddress;
  int n = NextFirmwareBlock(buf, capacity);
  // The address is taken from the block, because the cursor may have skipped a gap after start was
  // saved.
  if (address) *address = n > 0 ? (uint32_t(buf[2]) | uint32_t(buf[3]) << 8 | uint32_t(buf[4]) << 16 | uint32_t(buf[5]) << 24) : start;
  return n;
}
